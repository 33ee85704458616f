// Where the 320 x 200 picture goes on the page, and how it is enlarged: 4:3 (each pixel 1.2
// times as tall as wide, as on a CRT), centred on black; first by the largest whole factor per
// axis with sharp pixels, then by the small remainder with linear smoothing.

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

// Draws `source` (320 x 200) onto `canvas` through the `step` canvas.
export function drawSharp(canvas, step, source) {
  const rect = fitPicture(canvas.width, canvas.height);
  const whole = wholeMultipleWithin(rect.w, rect.h);
  if (step.width !== whole.w || step.height !== whole.h) {
    step.width = whole.w;
    step.height = whole.h;
  }
  const s = step.getContext('2d');
  s.imageSmoothingEnabled = false;
  s.drawImage(source, 0, 0, whole.w, whole.h);
  const c = canvas.getContext('2d');
  c.fillStyle = '#000';
  c.fillRect(0, 0, canvas.width, canvas.height);
  c.imageSmoothingEnabled = true;
  c.imageSmoothingQuality = 'low';
  c.drawImage(step, rect.x, rect.y, rect.w, rect.h);
}
