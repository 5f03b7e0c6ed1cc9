// libtamzel's C API in JavaScript terms, over one instance of the WebAssembly
// build (the emscripten module that createTamzel gives). The page, its audio
// worklet and render.mjs all go through here, so each of them plays exactly
// the bytes the library renders. Nothing here touches the DOM, fetch or
// TextDecoder: an AudioWorkletGlobalScope has none of them.

export const SAMPLE_RATE = 44100;
export const TICKS_PER_SECOND = 50;
export const SAMPLES_PER_TICK = 882;
export const VOICE_COUNT = 4;
export const WAVEFORM_SIZE = 32;

// tamzel_error values the page tells apart.
export const ERROR_STEP_NEVER_REACHED = 10;

export class TamzelError extends Error {
  constructor(code, text) {
    super(text);
    this.code = code;
  }
}

// Bytes of 8-bit text as stored, one character each (module names are not UTF-8).
function latin1(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; ++i) text += String.fromCharCode(bytes[i]);
  return text;
}

function u64(heap32, index) {
  return heap32[index] + heap32[index + 1] * 4294967296;
}

export class Library {
  constructor(wasm) {
    this.wasm = wasm;
    // One scratch word for out-parameters; calls into one library never overlap.
    this.scratch = wasm._malloc(32);
  }

  heap() {
    // Read afresh: growing the memory replaces the buffer under the views.
    return this.wasm.HEAPU8;
  }

  errorText(code) {
    return this.cString(this.wasm._tamzel_error_text(code));
  }

  cString(pointer) {
    const heap = this.heap();
    let end = pointer;
    while (heap[end] !== 0) ++end;
    return heap.subarray(pointer, end);
  }

  // A copy of bytes inside the wasm memory, for the duration of fn.
  withBytes(bytes, fn) {
    const w = this.wasm;
    const pointer = w._malloc(Math.max(bytes.length, 1));
    if (!pointer) throw new TamzelError(5, this.errorText(5));
    try {
      this.heap().set(bytes, pointer);
      return fn(pointer);
    } finally {
      w._free(pointer);
    }
  }

  // The format tag's verdict: 0 none, 1 V.3, 2 V.2, 3 KVRN.
  probe(bytes) {
    const head = bytes.subarray(0, 512);
    return this.withBytes(head, (p) => this.wasm._tamzel_probe(p, head.length));
  }

  // A Song for a whole module file; throws TamzelError with the loader's text.
  load(bytes) {
    const w = this.wasm;
    const error = this.withBytes(bytes, (p) => w._tamzel_load_memory(p, bytes.length, this.scratch));
    if (error !== 0) throw new TamzelError(error, latin1(this.errorText(error)));
    return new Song(this, w.HEAPU32[this.scratch >> 2]);
  }
}

export class Song {
  constructor(library, handle) {
    this.library = library;
    this.handle = handle;
    const w = library.wasm;
    this.nameBytes = library.cString(w._tamzel_module_name(handle)).slice();
    this.name = latin1(this.nameBytes);
    this.format = latin1(library.cString(w._tamzel_format_name(w._tamzel_module_format(handle))));
    this.steps = w._tamzel_module_steps(handle);
    this.durationTicks = Number(w._tamzel_module_duration_ticks(handle));
  }

  ticksForPasses(passes) {
    return Number(this.library.wasm._tamzel_module_ticks_for_passes(this.handle, passes));
  }

  // channels 1 or 2; passes 0 plays for ever, as the desktop player does.
  // With seeks false the renderer is made without the snapshots that seeks
  // land from (a seek builds them then): for one that only plays on from
  // restored states, made in a millisecond where they take tens.
  renderer(channels, passes, { seeks = true } = {}) {
    const lib = this.library;
    const make = seeks ? lib.wasm._tamzel_renderer_new : lib.wasm._tamzel_web_renderer_new_without_snapshots;
    const error = make(this.handle, channels, passes, lib.scratch);
    if (error !== 0) throw new TamzelError(error, latin1(lib.errorText(error)));
    return new Renderer(lib, lib.wasm.HEAPU32[lib.scratch >> 2], channels);
  }

  free() {
    if (this.handle) this.library.wasm._tamzel_module_free(this.handle);
    this.handle = 0;
  }
}

// Frames of one tick in both channel counts; render() hands out at most this
// many bytes a call, and allocates nothing after construction.
const PIECE_BYTES = SAMPLES_PER_TICK * 2 * 4;

export class Renderer {
  constructor(library, handle, channels) {
    this.library = library;
    this.handle = handle;
    this.channels = channels;
    const w = library.wasm;
    this.buffer = w._malloc(PIECE_BYTES);
    this.positionPointer = w._malloc(24);
    this.wavePointer = w._malloc(VOICE_COUNT * WAVEFORM_SIZE);
    this.stateSize = w._tamzel_web_state_size();
    this.statePointer = w._malloc(this.stateSize);
    this.position = { step: 0, row: 0, tick: 0, samples: 0 };
  }

  // The next bytes of the song, up to maxBytes (at most PIECE_BYTES): a view
  // into the wasm memory, valid until the next call. Empty once the passes end.
  render(maxBytes) {
    const n = this.library.wasm._tamzel_render(this.handle, this.buffer, Math.min(maxBytes, PIECE_BYTES));
    return this.library.heap().subarray(this.buffer, this.buffer + n);
  }

  // Where the next byte lies; updates and returns this.position.
  readPosition() {
    const w = this.library.wasm;
    w._tamzel_renderer_position(this.handle, this.positionPointer);
    const h32 = w.HEAPU32;
    const i = this.positionPointer >> 2;
    const p = this.position;
    p.step = h32[i];
    p.row = h32[i + 1];
    p.tick = u64(h32, i + 2);
    p.samples = u64(h32, i + 4);
    return p;
  }

  // The voices' waveforms into out (128 bytes: voice v at 32 * v).
  readWaveforms(out) {
    const w = this.library.wasm;
    w._tamzel_renderer_waveforms(this.handle, this.wavePointer);
    out.set(this.library.heap().subarray(this.wavePointer, this.wavePointer + out.length));
    return out;
  }

  seekTick(tick) {
    this.check(this.library.wasm._tamzel_renderer_seek_tick(this.handle, BigInt(Math.max(0, Math.floor(tick)))));
  }

  seekStep(step) {
    this.check(this.library.wasm._tamzel_renderer_seek_step(this.handle, step));
  }

  // Seeks to tick and gives the state that tick starts from: bytes that a
  // renderer of the same song in another instance restores to play on from
  // there, whatever its channel count.
  seekState(tick) {
    const w = this.library.wasm;
    const n = w._tamzel_web_seek_state(this.handle, BigInt(Math.max(0, Math.floor(tick))), this.statePointer,
      this.stateSize);
    return this.library.heap().slice(this.statePointer, this.statePointer + n);
  }

  // Puts this renderer where a state from seekState() stands; it plays that tick next.
  restoreState(bytes) {
    this.library.heap().set(bytes, this.statePointer);
    this.check(this.library.wasm._tamzel_web_restore_state(this.handle, this.statePointer, bytes.length));
  }

  // Makes other, a renderer of the same song in this instance, go on from
  // where this one will stand once the tick it holds is used up. Nothing is
  // allocated: the audio thread switches channel counts with it.
  handOver(other) {
    const w = this.library.wasm;
    w._tamzel_web_save_state(this.handle, this.statePointer, this.stateSize);
    other.check(w._tamzel_web_restore_state(other.handle, this.statePointer, this.stateSize));
  }

  // Bytes left of the tick this renderer holds, after which handOver's state begins.
  bytesLeftInTick() {
    const p = this.readPosition();
    return (SAMPLES_PER_TICK - (p.samples - p.tick * SAMPLES_PER_TICK)) * this.channels;
  }

  check(error) {
    if (error !== 0) throw new TamzelError(error, latin1(this.library.errorText(error)));
  }

  free() {
    const w = this.library.wasm;
    if (this.handle) w._tamzel_renderer_free(this.handle);
    w._free(this.buffer);
    w._free(this.positionPointer);
    w._free(this.wavePointer);
    w._free(this.statePointer);
    this.handle = 0;
  }
}

// Moves renderer one step forward (delta 1) or back (-1) from step, wrapping
// around the sequence as the desktop player's buttons do, and passing over
// steps the song never enters (there is no state to play them from). False
// when no step can be entered.
export function stepBy(renderer, steps, step, delta) {
  for (let k = 1; k <= steps; ++k) {
    const target = (((step + delta * k) % steps) + steps) % steps;
    try {
      renderer.seekStep(target);
      return true;
    } catch (e) {
      if (!(e instanceof TamzelError) || e.code !== ERROR_STEP_NEVER_REACHED) throw e;
    }
  }
  return false;
}

// A Library from the emscripten factory: with the wasm bytes, or with a
// compiled WebAssembly.Module (instantiated at once, as a worklet must).
export async function openLibrary(createTamzel, { wasmBinary, wasmModule } = {}) {
  const options = {};
  if (wasmModule) {
    options.instantiateWasm = (imports, done) => {
      done(new WebAssembly.Instance(wasmModule, imports), wasmModule);
      return {};
    };
  } else {
    options.wasmBinary = wasmBinary;
  }
  return new Library(await createTamzel(options));
}
