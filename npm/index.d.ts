// Types of the tamzel package: Velmor modules (four-voice Amiga music)
// rendered by the WebAssembly engine, in node and in browsers.

/** 44100 sample frames a second. */
export const SAMPLE_RATE: 44100;
/** 50 ticks a second. */
export const TICKS_PER_SECOND: 50;
/** 882 sample frames a tick. */
export const SAMPLES_PER_TICK: 882;

/** A failure of the engine: code is libtamzel's error number, message its text. */
export class TamzelError extends Error {
  readonly code: number;
}

export interface LoadOptions {
  /**
   * The engine's wasm. Left out: tamzel.wasm beside the package's module
   * (read from disk in node, fetched in a browser). A URL or string is read
   * or fetched from there; bytes or a compiled module are used as they are.
   */
  wasm?: URL | string | ArrayBuffer | ArrayBufferView | WebAssembly.Module;
}

export interface Position {
  /** The step of the sequence being played. */
  step: number;
  /** Its row, 0 to 15. */
  row: number;
  /** Ticks since the start of the song. */
  tick: number;
  /** Sample frames since the start of the song. */
  samples: number;
}

export interface RendererOptions {
  /** 2 (stereo, the left byte first; the default) or 1. */
  channels?: 1 | 2;
  /** Passes of the song before the renderer ends; 0 plays for ever. 1 by default. */
  passes?: number;
}

export class Renderer {
  readonly channels: 1 | 2;
  /**
   * Fills out with the next bytes of the song, 44100 Hz unsigned 8-bit (128
   * is silence), and returns how many it wrote: out.length, or fewer once
   * the passes end (0 after that).
   */
  render(out: Uint8Array): number;
  /** Where the next byte lies. */
  readonly position: Position;
  /** The time of the next byte, in seconds. */
  readonly seconds: number;
  /** To the sample frame nearest the time; past the end, to the end. */
  seekSeconds(seconds: number): void;
  /** To the sample frame itself. */
  seekFrame(frame: number): void;
  /** To the start of a tick (1/50 s). */
  seekTick(tick: number): void;
  /** Releases the renderer's memory in the engine. */
  free(): void;
}

export class Song {
  /** The module's name, its 8-bit text one character a byte. */
  readonly name: string;
  readonly nameBytes: Uint8Array;
  /** The version the file had: "V.3", "V.2" or "KVRN". */
  readonly format: string;
  readonly steps: number;
  /** One pass of the song, in ticks and in seconds. */
  readonly durationTicks: number;
  readonly durationSeconds: number;
  /** Ticks up to the end of pass number passes. */
  ticksForPasses(passes: number): number;
  renderer(options?: RendererOptions): Renderer;
  /** Releases the module; free its renderers first. */
  free(): void;
}

export interface Tamzel {
  /** The engine's libtamzel version. */
  readonly version: string;
  /** A song from a module file's bytes (bare modules; gzip is for the caller to undo). Throws TamzelError. */
  open(bytes: ArrayBuffer | ArrayBufferView): Song;
}

/** Loads one instance of the engine. */
export function loadTamzel(options?: LoadOptions): Promise<Tamzel>;
