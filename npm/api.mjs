// The package's API over one instance of the WebAssembly engine: modules
// opened from bytes, rendered, sought to the sample, with their name, length
// and position. Built on the web player's engine.mjs (copied in beside this
// file), so every byte is the one `tamzel-cli render --format raw` writes.
import { openLibrary, TamzelError, SAMPLE_RATE, SAMPLES_PER_TICK, TICKS_PER_SECOND }
  from './engine.mjs';

export { TamzelError, SAMPLE_RATE, SAMPLES_PER_TICK, TICKS_PER_SECOND };

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('expected a Uint8Array, an ArrayBuffer or another view of bytes');
}

// What emscripten's factory takes for each way a caller hands us the wasm.
export function wasmOptions(wasm) {
  if (typeof WebAssembly === 'object' && wasm instanceof WebAssembly.Module) return { wasmModule: wasm };
  return { wasmBinary: asBytes(wasm) };
}

export async function createTamzel(factory, wasm) {
  const library = await openLibrary(factory, wasmOptions(wasm));
  const version = library.cString(library.wasm._tamzel_version());
  return {
    version: String.fromCharCode(...version),
    open(bytes) {
      return new Song(library.load(asBytes(bytes)));
    },
  };
}

export class Song {
  constructor(song) {
    this.song = song;
    this.name = song.name;
    this.nameBytes = song.nameBytes;
    this.format = song.format;
    this.steps = song.steps;
    this.durationTicks = song.durationTicks;
    this.durationSeconds = song.durationTicks / TICKS_PER_SECOND;
  }

  ticksForPasses(passes) {
    return this.song.ticksForPasses(passes);
  }

  // channels 2 (stereo, left byte first) or 1; passes of the song, 0 for ever.
  renderer({ channels = 2, passes = 1 } = {}) {
    return new Renderer(this.song.renderer(channels, passes), channels);
  }

  free() {
    this.song.free();
  }
}

export class Renderer {
  constructor(renderer, channels) {
    this.renderer = renderer;
    this.channels = channels;
  }

  // Fills out with the next bytes (unsigned 8-bit, 128 silence) and returns
  // how many it wrote: out.length, or fewer once the passes end.
  render(out) {
    let written = 0;
    while (written < out.length) {
      const piece = this.renderer.render(out.length - written);
      if (piece.length === 0) break;
      out.set(piece, written);
      written += piece.length;
    }
    return written;
  }

  // Where the next byte lies: step, row, tick and sample frame of the song.
  get position() {
    const p = this.renderer.readPosition();
    return { step: p.step, row: p.row, tick: p.tick, samples: p.samples };
  }

  get seconds() {
    return this.position.samples / SAMPLE_RATE;
  }

  seekTick(tick) {
    this.renderer.seekTick(tick);
  }

  // To the sample frame itself: its tick, then the frames before it rendered
  // and dropped. Past the end of the passes: their end.
  seekFrame(frame) {
    const f = Math.max(0, Math.floor(frame));
    this.renderer.seekTick(Math.floor(f / SAMPLES_PER_TICK));
    this.render(new Uint8Array((f % SAMPLES_PER_TICK) * this.channels));
  }

  // To the sample nearest the time.
  seekSeconds(seconds) {
    this.seekFrame(Math.round(Math.max(0, seconds) * SAMPLE_RATE));
  }

  free() {
    this.renderer.free();
  }
}

