// The package's entry under node: the CommonJS glue through require, and the
// wasm read from beside this file unless the caller hands it in.
import fs from 'node:fs';
import { createRequire } from 'node:module';

import { createTamzel } from './api.mjs';

export { TamzelError, SAMPLE_RATE, SAMPLES_PER_TICK, TICKS_PER_SECOND, Song, Renderer } from './api.mjs';

const require = createRequire(import.meta.url);

export async function loadTamzel({ wasm } = {}) {
  const factory = require('./tamzel.cjs');
  if (wasm === undefined) wasm = fs.readFileSync(new URL('./tamzel.wasm', import.meta.url));
  else if (wasm instanceof URL || typeof wasm === 'string') wasm = fs.readFileSync(wasm);
  return createTamzel(factory, wasm);
}
