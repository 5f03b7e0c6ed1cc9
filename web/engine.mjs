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
export const ERROR_INVALID_ARGUMENT = 8;
export const ERROR_STEP_NEVER_REACHED = 10;

// The Amiga models' choices, as tamzel_sound spells them. An Amiga model
// renders at any rate from 8000 to 192000 Hz, in 16-bit integers, 32-bit
// integers (24 bits, left-justified) or floats.
const SOUND_MODELS = { exact: 0, a500: 1, a1200: 2 };
const SOUND_CLOCKS = { pal: 0, ntsc: 1 };
const SAMPLE_FORMATS = { s16: 2, s32: 3, f32: 4 };
const SAMPLE_BYTES = { s16: 2, s32: 4, f32: 4 };
export const AMIGA_MIN_RATE = 8000;
export const AMIGA_MAX_RATE = 192000;
export const AMIGA_DEFAULT_RATE = 48000;

// Sample frames before tick number tick at rate: tick t ends after
// (t + 1) * rate / 50 frames, rounded down (exact for any tick a song reaches).
export function framesBeforeTick(tick, rate) {
  return Math.floor(tick / TICKS_PER_SECOND) * rate + Math.floor(((tick % TICKS_PER_SECOND) * rate) / TICKS_PER_SECOND);
}

// How a renderer that has just been put on the state tick `tick` starts
// from takes over from the one playing, which has handed out `played` frames
// of the song, at `rate`: after `wait` more frames of the one playing, when
// the state's tick has not begun; or at once, after dropping the `skip`
// frames of its own that the one playing has already handed out, when that
// is at most maxSkip. Null when it is more: a state for a later tick is needed.
export function takeOver(tick, played, rate, maxSkip) {
  const start = framesBeforeTick(tick, rate);
  if (played <= start) return { wait: start - played, skip: 0 };
  if (played - start <= maxSkip) return { wait: 0, skip: played - start };
  return null;
}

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

  // The step's four tracks as the tracks panel shows them: each voice's track
  // number and transpositions (signed), and the 16 rows' cells in tracker
  // notation ("C-2 1 F0A"), rows[r][v].
  stepRows(step) {
    const lib = this.library;
    const size = 4 * VOICE_COUNT + 16 * VOICE_COUNT * 9;
    const out = lib.wasm._malloc(size);
    if (!out) throw new TamzelError(5, latin1(lib.errorText(5)));
    try {
      lib.wasm._tamzel_web_step_rows(this.handle, step, out, size);
      const bytes = lib.heap().slice(out, out + size);
      const signed = (b) => (b > 127 ? b - 256 : b);
      const tracks = [];
      for (let v = 0; v < VOICE_COUNT; ++v)
        tracks.push({ track: bytes[4 * v] + 256 * bytes[4 * v + 1], soundTranspose: signed(bytes[4 * v + 2]),
          noteTranspose: signed(bytes[4 * v + 3]) });
      const rows = [];
      for (let r = 0; r < 16; ++r) {
        const cells = [];
        for (let v = 0; v < VOICE_COUNT; ++v) {
          const at = 4 * VOICE_COUNT + (r * VOICE_COUNT + v) * 9;
          cells.push(latin1(bytes.subarray(at, at + 9)));
        }
        rows.push(cells);
      }
      return { tracks, rows };
    } finally {
      lib.wasm._free(out);
    }
  }

  // channels 1 or 2; passes 0 plays for ever, as the desktop player does.
  // With seeks false the renderer is made without the snapshots that seeks
  // land from (a seek builds them then): for one that only plays on from
  // restored states, made in a millisecond where they take tens.
  //
  // With sound, an Amiga model: { model: 'a500' | 'a1200', led, separation
  // (0..100), clock: 'pal' | 'ntsc', rate, format: 's16' | 's32' | 'f32' },
  // each but model optional (no LED filter, 100, PAL, 48000 Hz, 's16'). Its
  // seeks render up to where they land the first time (this build has no
  // thread to build its snapshots ahead on).
  renderer(channels, passes, { seeks = true, sound = null } = {}) {
    const lib = this.library;
    const w = lib.wasm;
    if (sound && sound.model !== 'exact') return this.amigaRenderer(channels, passes, sound, seeks);
    const error = seeks ? w._tamzel_renderer_new(this.handle, channels, passes, lib.scratch)
      : w._tamzel_web_renderer_new_without_snapshots(this.handle, channels, passes, 0, lib.scratch);
    if (error !== 0) throw new TamzelError(error, latin1(lib.errorText(error)));
    return new Renderer(lib, w.HEAPU32[lib.scratch >> 2], channels);
  }

  amigaRenderer(channels, passes, sound, seeks) {
    const lib = this.library;
    const w = lib.wasm;
    const format = sound.format ?? 's16';
    const rate = sound.rate ?? AMIGA_DEFAULT_RATE;
    const fields = [SOUND_MODELS[sound.model], sound.led ? 1 : 0, sound.separation ?? 100, SOUND_CLOCKS[sound.clock ?? 'pal'],
      rate, SAMPLE_FORMATS[format]];
    if (fields.some((f) => f === undefined)) throw new TamzelError(8, latin1(lib.errorText(8)));
    const struct = w._malloc(32);
    if (!struct) throw new TamzelError(5, latin1(lib.errorText(5)));
    let error;
    try {
      w._tamzel_sound_init(struct);
      const h32 = w.HEAPU32;
      fields.forEach((f, i) => {
        h32[(struct >> 2) + 1 + i] = f;
      });
      const make = seeks ? w._tamzel_renderer_new_with_sound : w._tamzel_web_renderer_new_without_snapshots;
      error = make(this.handle, channels, passes, struct, lib.scratch);
    } finally {
      w._free(struct);
    }
    if (error !== 0) throw new TamzelError(error, latin1(lib.errorText(error)));
    return new Renderer(lib, w.HEAPU32[lib.scratch >> 2], channels, { rate, sampleBytes: SAMPLE_BYTES[format], format });
  }

  free() {
    if (this.handle) this.library.wasm._tamzel_module_free(this.handle);
    this.handle = 0;
  }
}

// Bytes of four ticks in stereo at the renderer's rate and sample size;
// render() hands out at most this many bytes a call, and allocates nothing
// after construction.
function pieceBytes(rate, sampleBytes) {
  return (Math.ceil(rate / TICKS_PER_SECOND) + 1) * 2 * sampleBytes * 4;
}

export class Renderer {
  // The exact mode's renderer unless amiga gives the rate, the bytes of one
  // sample and the format ('s16', 's32' or 'f32') of an Amiga model's.
  constructor(library, handle, channels, amiga = null) {
    this.library = library;
    this.handle = handle;
    this.channels = channels;
    this.amiga = amiga !== null;
    this.sampleRate = amiga ? amiga.rate : SAMPLE_RATE;
    this.sampleFormat = amiga ? amiga.format : 'u8';
    this.frameBytes = channels * (amiga ? amiga.sampleBytes : 1);
    this.pieceBytes = pieceBytes(this.sampleRate, amiga ? amiga.sampleBytes : 1);
    const w = library.wasm;
    this.buffer = w._malloc(this.pieceBytes);
    this.positionPointer = w._malloc(24);
    this.wavePointer = w._malloc(VOICE_COUNT * WAVEFORM_SIZE);
    this.peaksPointer = w._malloc(VOICE_COUNT);
    this.stateSize = w._tamzel_web_state_size(handle);
    this.statePointer = w._malloc(this.stateSize);
    this.position = { step: 0, row: 0, tick: 0, samples: 0 };
  }

  // The next bytes of the song, up to maxBytes (at most this.pieceBytes): a
  // view into the wasm memory, valid until the next call. Empty once the
  // passes end.
  render(maxBytes) {
    const n = this.library.wasm._tamzel_render(this.handle, this.buffer, Math.min(maxBytes, this.pieceBytes));
    return this.library.heap().subarray(this.buffer, this.buffer + n);
  }

  // An Amiga model's floats: up to maxFrames frames (at most a quarter of
  // this.pieceBytes' worth) as a view into the wasm memory, valid until the
  // next call; interleaved in stereo. Empty once the passes end.
  renderFloats(maxFrames) {
    const n = this.library.wasm._tamzel_render(this.handle, this.buffer,
      Math.min(maxFrames * this.frameBytes, this.pieceBytes));
    return new Float32Array(this.library.heap().buffer, this.buffer, n >> 2);
  }

  // Renders the next frames and drops them; false if the passes end first.
  skipFrames(frames) {
    for (let left = frames * this.frameBytes; left > 0;) {
      const n = this.render(left).length;
      if (n === 0) return false;
      left -= n;
    }
    return true;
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

  // The voices' peaks (0..128) in the tick rendered last, into out (4 bytes).
  readPeaks(out) {
    const w = this.library.wasm;
    w._tamzel_web_voice_peaks(this.handle, this.peaksPointer);
    out.set(this.library.heap().subarray(this.peaksPointer, this.peaksPointer + VOICE_COUNT));
    return out;
  }

  // Which voices are heard (bit v: voice v + 1), from the next tick.
  setVoices(voices) {
    this.check(this.library.wasm._tamzel_renderer_set_voices(this.handle, voices));
  }

  seekTick(tick) {
    this.check(this.library.wasm._tamzel_renderer_seek_tick(this.handle, BigInt(Math.max(0, Math.floor(tick)))));
  }

  seekStep(step) {
    this.check(this.library.wasm._tamzel_renderer_seek_step(this.handle, step));
  }

  // Seeks to tick and gives the state that tick starts from: bytes that a
  // renderer of the same song in another instance restores to play on from
  // there: in the exact mode whatever its channel count, in an Amiga model
  // one of the same model, LED filter, clock, rate and channel count.
  seekState(tick) {
    const w = this.library.wasm;
    const n = w._tamzel_web_seek_state(this.handle, BigInt(Math.max(0, Math.floor(tick))), this.statePointer,
      this.stateSize);
    return this.library.heap().slice(this.statePointer, this.statePointer + n);
  }

  // Puts this renderer where a state from seekState() stands; it plays that tick next.
  restoreState(bytes) {
    // Bytes of another length are no state of this renderer's kind, and
    // would not fit the buffer they are copied into.
    if (bytes.length !== this.stateSize) this.check(ERROR_INVALID_ARGUMENT);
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
    w._free(this.peaksPointer);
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
