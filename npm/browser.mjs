// The package's entry in a browser (and any other host without node's
// require): the glue as a module of its own, the wasm fetched from beside
// this file, from the URL given, or taken as the bytes or compiled module
// the caller hands in.
import factory from './tamzel-glue.mjs';
import { createTamzel } from './api.mjs';

export { TamzelError, SAMPLE_RATE, SAMPLES_PER_TICK, TICKS_PER_SECOND, Song, Renderer } from './api.mjs';

export async function loadTamzel({ wasm } = {}) {
  if (wasm === undefined) wasm = new URL('./tamzel.wasm', import.meta.url);
  if (wasm instanceof URL || typeof wasm === 'string') {
    const response = await fetch(wasm);
    if (!response.ok) throw new Error(`${wasm}: ${response.status} ${response.statusText}`);
    wasm = await response.arrayBuffer();
  }
  return createTamzel(factory, wasm);
}
