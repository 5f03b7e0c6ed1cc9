// The page's audio: an AudioWorkletProcessor that runs the engine itself, on
// the browser's audio thread, so nothing the main thread does can leave a gap.
// Each call of process() renders the next 128 frames at 44100 Hz (the page's
// AudioContext rate; the browser resamples to the device). The main thread
// sends commands through the port and gets the position and the voices'
// waveforms back once per tick. createTamzel comes from tamzel.js, loaded into
// this scope just before this module.
//
// Nothing slow happens on this thread once a song is open: seeks and steps go
// to the seek worker (seek-worker.mjs), whose answer, the state the target
// tick starts from, is restored here at once; a switch of channel counts
// hands the state over to the other renderer, made when the song opened.
//
// In an Amiga model (the page's AudioContext then runs at the device's own
// rate, and the processor renders floats at that rate, sampleRate) the seeks,
// steps and switches of channel count are done here: the Amiga renderers'
// state cannot be carried between instances. A seek past the farthest point
// reached so far renders the song up to it, on this thread (some 180 ms for
// five minutes of a busy song, a gap in the sound); later ones within it take
// about a millisecond.
import {
  framesBeforeTick, openLibrary, SAMPLES_PER_TICK, stepBy, TamzelError, VOICE_COUNT, WAVEFORM_SIZE,
} from './engine.mjs';

// Milliseconds, as finely as this scope can tell them.
const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();

class TamzelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.library = null;
    this.song = null;
    this.songId = 0; // the page's number for the open song, which the worker's answers carry
    this.renderers = null; // by channel count: [, mono, stereo]
    this.sound = null; // an Amiga model's { model, led, rate, format }; null: the exact mode
    this.renderer = null; // the one playing
    // A switch of channel counts under way: the renderer that takes over once
    // switchIn more bytes of the current one's tick are played.
    this.next = null;
    this.switchIn = 0;
    this.worker = null; // the seek worker's port
    this.playing = false;
    this.lastTick = -1;
    this.voices = 0x0f; // the voices heard, in both renderers
    this.peaks = new Uint8Array(VOICE_COUNT);
    this.playsAt = 0; // the context frame the next byte rendered plays on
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
    if (message.type === 'worker') {
      this.worker = message.port;
      this.worker.onmessage = (event) => {
        const start = now();
        this.fromWorker(event.data);
        this.timed(start);
      };
      return;
    }
    if (!this.library) {
      this.queue.push(message);
      return;
    }
    try {
      switch (message.type) {
        case 'open':
          this.open(new Uint8Array(message.bytes), message.channels, message.song, message.sound || null);
          break;
        case 'sound': this.setSound(message.sound); break;
        case 'play': this.playing = !!this.renderer; break;
        case 'pause': this.playing = false; break;
        case 'seekTick':
          if (this.sound) this.seekHere(message.tick);
          else this.ask({ type: 'seekTick', tick: message.tick });
          break;
        case 'step':
          if (this.sound && this.renderer) {
            stepBy(this.renderer, this.song.steps, this.renderer.readPosition().step, message.delta);
            this.playFrom(this.renderer);
          } else if (this.renderer) {
            this.ask({ type: 'step', step: this.renderer.readPosition().step, delta: message.delta });
          }
          break;
        case 'channels': this.setChannels(message.channels); break;
        case 'voices': this.setVoices(message.voices); break;
        case 'tap': this.tap = { ticks: message.ticks, id: message.id, parts: [], size: 0, start: null }; break;
        case 'close': this.close(); break;
      }
    } catch (e) {
      this.port.postMessage({ type: 'error', text: e instanceof TamzelError ? e.message : String(e) });
    }
    this.report(true);
  }

  ask(request) {
    if (this.renderer && this.worker) this.worker.postMessage({ ...request, song: this.songId });
  }

  // A state the worker computed: the renderer of the channel count wanted
  // plays on from it, at once.
  fromWorker(message) {
    if (message.type !== 'state' || message.song !== this.songId || !this.renderer) return;
    const target = this.next || this.renderer;
    try {
      target.restoreState(message.bytes);
    } catch (e) {
      this.port.postMessage({ type: 'error', text: e instanceof TamzelError ? e.message : String(e) });
      return;
    }
    this.playFrom(target);
    this.report(true);
  }

  // The song and a renderer for each channel count, made now, while nothing
  // plays: later switches only hand the state over.
  open(bytes, channels, songId, sound) {
    this.close();
    this.song = this.library.load(bytes);
    this.songId = songId;
    this.sound = sound ? { model: sound.model, led: !!sound.led, rate: sampleRate, format: 'f32' } : null;
    this.voices = 0x0f;
    this.makeRenderers(channels);
  }

  makeRenderers(channels) {
    // They never seek in the exact mode: no snapshots to build for them.
    const playing = { seeks: false, sound: this.sound };
    this.renderers = [null, this.song.renderer(1, 0, playing), this.song.renderer(2, 0, playing)];
    this.renderer = this.renderers[channels];
    for (const r of this.renderers) if (r) r.setVoices(this.voices);
  }

  // Which voices are heard, from the next tick: this thread renders only a
  // quantum ahead of the sound, so the change is heard some milliseconds on.
  setVoices(voices) {
    this.voices = voices & 0x0f;
    if (this.renderers) for (const r of this.renderers) if (r) r.setVoices(this.voices);
  }

  // Another Amiga model or LED filter, from the tick that plays now.
  setSound(sound) {
    if (!this.renderer || !this.sound || !sound) return;
    const tick = this.renderer.readPosition().tick;
    const channels = this.renderer.channels;
    for (const r of this.renderers) if (r) r.free();
    this.sound = { ...this.sound, model: sound.model, led: !!sound.led };
    this.makeRenderers(channels);
    this.next = null;
    this.seekHere(tick);
  }

  // An Amiga model's seek, here.
  seekHere(tick) {
    if (!this.renderer) return;
    this.renderer.seekTick(tick);
    this.playFrom(this.renderer);
  }

  close() {
    this.playing = false;
    if (this.renderers) for (const r of this.renderers) if (r) r.free();
    if (this.song) this.song.free();
    this.renderers = this.renderer = this.next = this.song = null;
    this.songId = 0;
    this.lastTick = -1;
  }

  // The other channel count from the next tick on: the rest of the tick that
  // plays now is played first, so nothing is skipped or repeated.
  setChannels(channels) {
    if (!this.renderer) return;
    const wanted = this.renderers[channels];
    if (wanted === (this.next || this.renderer)) return;
    if (wanted === this.renderer) {
      this.next = null; // a switch back before the first one took place
      return;
    }
    if (this.sound) {
      // The other renderer seeks to the frame this one plays next.
      const p = this.renderer.readPosition();
      wanted.seekTick(p.tick);
      const skip = (p.samples - framesBeforeTick(p.tick, this.sound.rate)) * wanted.frameBytes;
      for (let left = skip; left > 0;) {
        const n = wanted.render(left).length;
        if (n === 0) break;
        left -= n;
      }
      this.playFrom(wanted);
      return;
    }
    this.renderer.handOver(wanted);
    this.next = wanted;
    this.switchIn = this.renderer.bytesLeftInTick();
    if (this.switchIn === 0) this.playFrom(wanted);
  }

  playFrom(renderer) {
    this.renderer = renderer;
    this.next = null;
    // A tap is of one stretch of one renderer: it starts again.
    if (this.tap) this.tap = { ...this.tap, parts: [], size: 0, start: null };
  }

  // Position, waveforms and the voices' peaks to the page: once per tick, and
  // after each command. `at` is the context frame on which the position's
  // next byte plays, so the page shows the tick heard on the audio clock,
  // not the one rendered.
  report(always) {
    if (!this.renderer) {
      if (always) this.port.postMessage({ type: 'state', open: false, playing: false });
      return;
    }
    const p = this.renderer.readPosition();
    if (!always && p.tick === this.lastTick) return;
    this.lastTick = p.tick;
    const waves = this.renderer.readWaveforms(new Uint8Array(VOICE_COUNT * WAVEFORM_SIZE));
    const peaks = this.renderer.readPeaks(new Uint8Array(VOICE_COUNT));
    this.port.postMessage({ type: 'state', open: true, playing: this.playing, step: p.step, row: p.row,
      tick: p.tick, samples: p.samples, frame: currentFrame, at: Math.max(this.playsAt, currentFrame),
      channels: this.renderer.channels, rate: this.renderer.sampleRate, sound: this.sound ? this.sound.model : 'exact',
      waves, peaks, voices: this.voices }, [waves.buffer, peaks.buffer]);
  }

  // A copy of the bytes this processor plays next, for a check against a
  // render of the same song elsewhere.
  record(bytes) {
    const t = this.tap;
    if (t.start === null) t.start = this.renderer.position.samples;
    t.parts.push(bytes.slice());
    t.size += bytes.length;
    const wanted = this.sound ? framesBeforeTick(t.ticks, this.sound.rate) * this.renderer.frameBytes
      : t.ticks * SAMPLES_PER_TICK * this.renderer.channels;
    if (t.size < wanted) return;
    const all = new Uint8Array(t.size);
    let at = 0;
    for (const part of t.parts) {
      all.set(part, at);
      at += part.length;
    }
    this.port.postMessage({ type: 'tap', id: t.id, startFrame: t.start, channels: this.renderer.channels,
      rate: this.renderer.sampleRate, format: this.renderer.sampleFormat, bytes: all.subarray(0, wanted) });
    this.tap = null;
  }

  process(inputs, outputs) {
    const start = now();
    this.play(outputs[0]);
    this.timed(start);
    return true;
  }

  play(out) {
    const left = out[0];
    const right = out[1] || out[0];
    if (!this.playing || !this.renderer) {
      left.fill(0);
      right.fill(0);
      return;
    }
    if (this.sound) {
      this.playFloats(left, right);
      return;
    }
    let frame = 0;
    while (frame < left.length) {
      const channels = this.renderer.channels;
      let wanted = (left.length - frame) * channels;
      if (this.next) wanted = Math.min(wanted, this.switchIn);
      if (this.tap) this.renderer.readPosition();
      const bytes = this.renderer.render(wanted);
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
      if (this.next) {
        this.switchIn -= bytes.length;
        if (this.switchIn === 0) this.playFrom(this.next);
      }
    }
    left.fill(0, frame);
    right.fill(0, frame);
    this.playsAt = currentFrame + frame;
    this.report(false);
  }

  // An Amiga model's floats, at the context's own rate as they are.
  playFloats(left, right) {
    let frame = 0;
    while (frame < left.length) {
      const channels = this.renderer.channels;
      if (this.tap) this.renderer.readPosition();
      const floats = this.renderer.renderFloats(left.length - frame);
      if (floats.length === 0) break;
      if (this.tap) this.record(new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength));
      const frames = floats.length / channels;
      if (channels === 2) {
        for (let i = 0; i < frames; ++i) {
          left[frame + i] = floats[2 * i];
          right[frame + i] = floats[2 * i + 1];
        }
      } else {
        for (let i = 0; i < frames; ++i) left[frame + i] = right[frame + i] = floats[i];
      }
      frame += frames;
    }
    left.fill(0, frame);
    right.fill(0, frame);
    this.report(false);
  }
}

registerProcessor('tamzel-player', TamzelProcessor);
