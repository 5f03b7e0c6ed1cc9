// The page's audio: an AudioWorkletProcessor that runs the engine itself, on
// the browser's audio thread, so nothing the main thread does can leave a gap.
// Each call of process() renders the next 128 frames at 44100 Hz (the page's
// AudioContext rate; the browser resamples to the device). The main thread
// sends commands through the port and gets the position and the voices'
// waveforms back once per tick. createTamzel comes from tamzel.js, loaded into
// this scope just before this module.
import { openLibrary, stepBy, TamzelError, VOICE_COUNT, WAVEFORM_SIZE } from './engine.mjs';

// Milliseconds, as finely as this scope can tell them.
const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();

class TamzelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.library = null;
    this.song = null;
    this.renderer = null;
    this.playing = false;
    this.lastTick = -1;
    this.tap = null;
    this.queue = [];
    // The longest the audio thread spent in one call here (a process() or a
    // message): what a seek or a switch costs the sound.
    this.longest = 0;
    this.port.onmessage = (event) => {
      const start = now();
      this.command(event.data);
      this.timed(start);
    };
    // The page compiled the wasm; instantiating it here needs no fetch.
    openLibrary(globalThis.createTamzel, { wasmModule: options.processorOptions.wasmModule }).then(
      (library) => {
        this.library = library;
        for (const message of this.queue.splice(0)) this.command(message);
        this.port.postMessage({ type: 'ready' });
      },
      (e) => this.port.postMessage({ type: 'error', text: String(e) }));
  }

  timed(start) {
    this.longest = Math.max(this.longest, now() - start);
  }

  command(message) {
    if (message.type === 'longest') {
      this.port.postMessage({ type: 'longest', id: message.id, ms: this.longest });
      this.longest = 0;
      return;
    }
    if (!this.library) {
      this.queue.push(message);
      return;
    }
    try {
      switch (message.type) {
        case 'open': this.open(new Uint8Array(message.bytes), message.channels); break;
        case 'play': this.playing = !!this.renderer; break;
        case 'pause': this.playing = false; break;
        case 'seekTick': this.renderer && this.renderer.seekTick(message.tick); break;
        case 'step': this.renderer && stepBy(this.renderer, this.song.steps, this.renderer.readPosition().step, message.delta); break;
        case 'channels': this.setChannels(message.channels); break;
        case 'tap': this.tap = { ticks: message.ticks, id: message.id, parts: [], size: 0, start: null }; break;
        case 'close': this.close(); break;
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', text: e instanceof TamzelError ? e.message : String(e) });
    }
    this.report(true);
  }

  open(bytes, channels) {
    this.close();
    this.song = this.library.load(bytes);
    this.renderer = this.song.renderer(channels, 0);
  }

  close() {
    this.playing = false;
    if (this.renderer) this.renderer.free();
    if (this.song) this.song.free();
    this.renderer = this.song = null;
    this.lastTick = -1;
  }

  // A renderer with the other channel count, on at the place the old one played.
  setChannels(channels) {
    if (!this.renderer || this.renderer.channels === channels) return;
    const tick = this.renderer.readPosition().tick;
    const next = this.song.renderer(channels, 0);
    next.seekTick(tick);
    this.renderer.free();
    this.renderer = next;
  }

  // Position and waveforms to the page: once per tick, and after each command.
  report(always) {
    if (!this.renderer) {
      if (always) this.port.postMessage({ type: 'state', open: false, playing: false });
      return;
    }
    const p = this.renderer.readPosition();
    if (!always && p.tick === this.lastTick) return;
    this.lastTick = p.tick;
    const waves = this.renderer.readWaveforms(new Uint8Array(VOICE_COUNT * WAVEFORM_SIZE));
    this.port.postMessage({ type: 'state', open: true, playing: this.playing, step: p.step, row: p.row,
      tick: p.tick, samples: p.samples, frame: currentFrame, channels: this.renderer.channels, waves },
    [waves.buffer]);
  }

  // A copy of the bytes this processor plays next, for a check against a
  // render of the same song elsewhere.
  record(bytes) {
    const t = this.tap;
    if (t.start === null) t.start = this.renderer.position.samples;
    t.parts.push(bytes.slice());
    t.size += bytes.length;
    const wanted = t.ticks * 882 * this.renderer.channels;
    if (t.size < wanted) return;
    const all = new Uint8Array(t.size);
    let at = 0;
    for (const part of t.parts) {
      all.set(part, at);
      at += part.length;
    }
    this.port.postMessage({ type: 'tap', id: t.id, startFrame: t.start, channels: this.renderer.channels,
      bytes: all.subarray(0, wanted) });
    this.tap = null;
  }

  process(inputs, outputs) {
    const start = now();
    const more = this.play(outputs);
    this.timed(start);
    return more;
  }

  play(outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    if (!this.playing || !this.renderer) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const channels = this.renderer.channels;
    let frame = 0;
    while (frame < left.length) {
      if (this.tap) this.renderer.readPosition();
      const bytes = this.renderer.render((left.length - frame) * channels);
      if (bytes.length === 0) break;
      if (this.tap) this.record(bytes);
      const frames = bytes.length / channels;
      if (channels === 2) {
        for (let i = 0; i < frames; ++i) {
          left[frame + i] = (bytes[2 * i] - 128) / 128;
          right[frame + i] = (bytes[2 * i + 1] - 128) / 128;
        }
      } else {
        for (let i = 0; i < frames; ++i) left[frame + i] = right[frame + i] = (bytes[i] - 128) / 128;
      }
      frame += frames;
    }
    left.fill(0, frame);
    right.fill(0, frame);
    this.report(false);
    return true;
  }
}

registerProcessor('tamzel-player', TamzelProcessor);
