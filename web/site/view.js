// Where the 320 x 200 picture goes on the page, and how it is enlarged: 4:3 (each pixel 1.2
// times as tall as wide, as on a CRT), centred on black; first by the largest whole factor per
// axis with sharp pixels, drawn into the canvas, then by the small remainder with linear
// smoothing, which the browser's compositor does when it shows the canvas at its CSS size, so
// the page's own thread only draws the whole multiple.

export function fitPicture(width, height) {
  if (width * 3 <= height * 4) {
    const h = Math.max(1, Math.round((width * 3) / 4));
    return { x: 0, y: Math.floor((height - h) / 2), w: width, h };
  }
  const w = Math.max(1, Math.round((height * 4) / 3));
  return { x: Math.floor((width - w) / 2), y: 0, w, h: height };
}

export function wholeMultipleWithin(w, h) {
  return { w: 320 * Math.max(1, Math.floor(w / 320)), h: 200 * Math.max(1, Math.floor(h / 200)) };
}

// Sizes and places `canvas` for a page of `width` x `height` device pixels at `ratio` device
// pixels a CSS pixel. Returns true when anything changed (the canvas is then blank).
export function layoutCanvas(canvas, width, height, ratio) {
  const rect = fitPicture(width, height);
  const whole = wholeMultipleWithin(rect.w, rect.h);
  const style = canvas.style;
  const place = [`${rect.x / ratio}px`, `${rect.y / ratio}px`, `${rect.w / ratio}px`, `${rect.h / ratio}px`];
  const changed = canvas.width !== whole.w || canvas.height !== whole.h ||
    style.left !== place[0] || style.top !== place[1] || style.width !== place[2] || style.height !== place[3];
  if (canvas.width !== whole.w || canvas.height !== whole.h) {
    canvas.width = whole.w;
    canvas.height = whole.h;
  }
  [style.left, style.top, style.width, style.height] = place;
  return changed;
}

// Draws `source` (320 x 200) into the whole canvas with sharp pixels.
export function drawSharp(canvas, source) {
  const c = canvas.getContext('2d');
  c.imageSmoothingEnabled = false;
  c.drawImage(source, 0, 0, canvas.width, canvas.height);
}
