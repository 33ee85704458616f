// Where the picture (320 x 200, or the x-ray view on show at its own size) goes on the page,
// and how it is enlarged: the place and the whole multiple are the window's own
// (view_geometry.h, through WebAssembly). The canvas holds the picture enlarged by the whole
// multiple with sharp pixels, and is shown at the picture's size, so the browser's compositor
// smooths only the small remainder and the page's own thread only draws the whole multiple.

// Sizes and places `canvas` for a page at `ratio` device pixels a CSS pixel: `place` is the
// picture's rectangle in device pixels, `whole` the canvas's size. Returns true when anything
// changed (the canvas is then blank).
export function layoutCanvas(canvas, place, whole, ratio) {
  const style = canvas.style;
  const at = [place.x, place.y, place.w, place.h].map((v) => `${v / ratio}px`);
  const changed = canvas.width !== whole.w || canvas.height !== whole.h ||
    style.left !== at[0] || style.top !== at[1] || style.width !== at[2] || style.height !== at[3];
  if (canvas.width !== whole.w || canvas.height !== whole.h) {
    canvas.width = whole.w;
    canvas.height = whole.h;
  }
  [style.left, style.top, style.width, style.height] = at;
  return changed;
}

// Draws `source` (the picture or the view) into the whole canvas with sharp pixels.
export function drawSharp(canvas, source) {
  const c = canvas.getContext('2d');
  c.imageSmoothingEnabled = false;
  c.drawImage(source, 0, 0, canvas.width, canvas.height);
}
