// The wave viewer's drawing of one voice, as the desktop program draws it: a
// 32 x 34 white box with a black border and the waveform's 32 points joined
// by lines, point x on row b[x] / 8 + 1 (0 at the top, 128 on row 17, 255 on
// row 32), each line stopping short of its end point as a pen moved from point
// to point draws it.

export const WIDTH = 32;
export const HEIGHT = 34;

export const rowOf = (value) => (value >> 3) + 1;

// One byte per pixel, 1 for black, row by row.
export function wavePicture(wave) {
  const pixels = new Uint8Array(WIDTH * HEIGHT);
  const set = (x, y) => {
    if (x >= 0 && x < WIDTH && y >= 0 && y < HEIGHT) pixels[y * WIDTH + x] = 1;
  };
  for (let x = 0; x < WIDTH; ++x) {
    set(x, 0);
    set(x, HEIGHT - 1);
  }
  for (let y = 0; y < HEIGHT; ++y) {
    set(0, y);
    set(WIDTH - 1, y);
  }
  for (let x = 1; x < WIDTH; ++x) line(set, x - 1, rowOf(wave[x - 1]), x, rowOf(wave[x]));
  return pixels;
}

function line(set, x0, y0, x1, y1) {
  const dx = Math.abs(x1 - x0);
  const dy = -Math.abs(y1 - y0);
  const sx = x0 < x1 ? 1 : -1;
  const sy = y0 < y1 ? 1 : -1;
  let error = dx + dy;
  let x = x0;
  let y = y0;
  while (x !== x1 || y !== y1) {
    set(x, y);
    const twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

// The four panes one below the other, gap pixels apart, into an ImageData of
// WIDTH x (4 * HEIGHT + 3 * gap); waves holds 32 bytes per voice.
export function drawPanes(image, waves, gap) {
  const rgba = image.data;
  rgba.fill(0);
  for (let v = 0; v < 4; ++v) {
    const pixels = wavePicture(waves.subarray(32 * v, 32 * v + 32));
    const top = v * (HEIGHT + gap);
    for (let i = 0; i < pixels.length; ++i) {
      const o = ((top + Math.floor(i / WIDTH)) * WIDTH + (i % WIDTH)) * 4;
      const c = pixels[i] ? 0 : 255;
      rgba[o] = rgba[o + 1] = rgba[o + 2] = c;
      rgba[o + 3] = 255;
    }
  }
}
