// The page's audio: an AudioWorkletProcessor that runs the engine itself, on
// the browser's audio thread, so nothing the main thread does can leave a gap.
// Each call of process() renders the next 128 frames: in the exact mode at
// 44100 Hz (the page's AudioContext rate; the browser resamples to the
// device), in an Amiga model as floats at the context's own rate,
// sampleRate. The main thread sends commands through the port and gets the
// position and the voices' waveforms back once per tick. createTamzel comes
// from tamzel.js, loaded into this scope just before this module.
//
// Nothing slow happens on this thread once a song is open: seeks and steps go
// to the seek worker (seek-worker.mjs), whose answer, the state the target
// tick starts from, is restored here between two calls of process(); the old
// place plays on until it arrives. In the exact mode a switch of channel
// counts hands the state over to the other renderer, made when the song
// opened. In an Amiga model the state holds the chip's filters, which differ
// by channel count, model and LED filter: a switch of any of them asks the
// worker for the state of a tick just ahead, in the new sound, and the new
// renderer takes over on that tick's first frame (or, when the answer comes
// later, a few ticks on, where the old one stands, after rendering the
// frames between).
import {
  framesBeforeTick, openLibrary, SAMPLES_PER_TICK, takeOver, TamzelError, VOICE_COUNT, WAVEFORM_SIZE,
} from './engine.mjs';

// Milliseconds, as finely as this scope can tell them.
const now = globalThis.performance ? () => globalThis.performance.now() : () => Date.now();

// An Amiga switch asks for the state of the tick this far ahead of the one
// playing, so that the answer usually comes before it begins.
const LEAD_TICKS = 3;
// The most an answer may come late and still be caught up here: some ticks'
// rendering, well under a millisecond.
const CATCH_UP_TICKS = 12;

function soundKey(sound) {
  return sound ? `${sound.model}/${sound.led ? 1 : 0}/${sound.rate}` : 'exact';
}

class TamzelProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.library = null;
    this.song = null;
    this.songId = 0; // the page's number for the open song, which the worker's answers carry
    this.renderers = null; // by channel count: [, mono, stereo]
    this.sound = null; // an Amiga model's { model, led, rate, format } of renderers; null: the exact mode
    // Another Amiga model or LED filter asked for: its { sound, renderers },
    // which take over once the worker's state for them arrives.
    this.incoming = null;
    this.channels = 2; // the channel count asked for last
    this.renderer = null; // the one playing
    // A switch under way: the renderer that takes over once switchIn more
    // bytes of the current one are played (in an Amiga model, with the
    // renderers it belongs to).
    this.next = null;
    this.nextSet = null;
    this.switchIn = 0;
    this.worker = null; // the seek worker's port
    // Counts the seeks, steps and openings: an answer to a switch asked
    // before the latest of them is of a place left behind.
    this.place = 0;
    // An opening at a place: silence until the worker's state for it comes.
    this.holding = false;
    this.playing = false;
    this.lastTick = -1;
    this.voices = 0x0f; // the voices heard, in every renderer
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
          this.open(new Uint8Array(message.bytes), message.channels, message.song, message.sound || null,
            message.tick || 0);
          break;
        case 'sound': this.setSound(message.sound); break;
        case 'play': this.playing = !!this.renderer; break;
        case 'pause': this.playing = false; break;
        case 'seekTick': this.seek({ type: 'seekTick', tick: message.tick }); break;
        case 'step':
          if (this.renderer) this.seek({ type: 'step', step: this.renderer.readPosition().step, delta: message.delta });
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

  // The sound the worker's states must be in: the one asked for last.
  wantedSound() {
    const sound = this.incoming ? this.incoming.sound : this.sound;
    return sound ? { model: sound.model, led: sound.led, rate: sound.rate } : null;
  }

  ask(request) {
    if (!this.renderer || !this.worker) return;
    this.worker.postMessage({ ...request, song: this.songId, sound: this.wantedSound(), channels: this.channels,
      voices: this.voices, place: this.place });
  }

  // A seek or a step: a new place, played from as soon as its state comes.
  seek(request) {
    if (!this.renderer) return;
    this.place += 1;
    this.ask({ ...request, kind: 'seek' });
  }

  // The state of a tick just ahead, in the sound and channel count asked for
  // last, for a switch to them where the song is.
  askSwitch() {
    const p = this.renderer.readPosition();
    this.ask({ type: 'seekTick', tick: p.tick + (this.playing ? LEAD_TICKS : 0), kind: 'switch' });
  }

  // A state the worker computed.
  fromWorker(message) {
    if (message.song !== this.songId || !this.renderer || message.place !== this.place) return;
    if (message.type === 'failed') {
      this.holding = false;
      return;
    }
    if (message.type !== 'state') return;
    if (!this.sound) {
      // The exact mode: the renderer of the channel count wanted plays on from it, at once.
      const target = this.next || this.renderer;
      if (this.restore(target, message.bytes)) this.playFrom(target);
    } else {
      this.amigaState(message);
    }
    this.report(true);
  }

  restore(renderer, bytes) {
    try {
      renderer.restoreState(bytes);
      return true;
    } catch (e) {
      this.port.postMessage({ type: 'error', text: e instanceof TamzelError ? e.message : String(e) });
      return false;
    }
  }

  // An Amiga model's state: for a seek, played at once; for a switch, from
  // its tick, or from where the song stands if that has begun.
  amigaState(message) {
    const key = soundKey(message.sound);
    let set = null;
    if (this.incoming && key === soundKey(this.incoming.sound)) set = this.incoming.renderers;
    else if (!this.incoming && key === soundKey(this.sound)) set = this.renderers;
    // An answer for a sound or a channel count asked for before the last.
    if (!set || message.channels !== this.channels) return;
    const target = set[message.channels];
    if (message.kind === 'seek' || this.holding) {
      if (!this.restore(target, message.bytes)) return;
      this.adopt(set);
      this.playFrom(target);
      return;
    }
    const p = this.renderer.readPosition();
    const plan = takeOver(message.tick, p.samples, sampleRate, framesBeforeTick(CATCH_UP_TICKS, sampleRate));
    if (!plan) {
      this.askSwitch(); // too late to catch up here: once more, from where the song is now
      return;
    }
    if (!this.restore(target, message.bytes)) return;
    if (plan.skip > 0) target.skipFrames(plan.skip);
    if (plan.wait === 0) {
      this.adopt(set);
      this.playFrom(target);
      return;
    }
    this.next = target;
    this.nextSet = set;
    this.switchIn = plan.wait * this.renderer.frameBytes;
  }

  // The renderers of set become those that play; the ones they replace go.
  adopt(set) {
    if (set === this.renderers) return;
    for (const r of this.renderers) if (r) r.free();
    this.renderers = set;
    this.sound = this.incoming.sound;
    this.incoming = null;
  }

  // The song and a renderer for each channel count, made now, while nothing
  // plays: later switches only hand the state over. With tick, the song
  // plays from there once the worker's state for it comes, silent till then.
  open(bytes, channels, songId, sound, tick) {
    this.close();
    this.song = this.library.load(bytes);
    this.songId = songId;
    this.sound = sound ? { model: sound.model, led: !!sound.led, rate: sampleRate, format: 'f32' } : null;
    this.voices = 0x0f;
    this.channels = channels;
    this.renderers = this.makeRenderers(this.sound);
    this.renderer = this.renderers[channels];
    this.place += 1;
    if (tick > 0) {
      this.holding = true;
      this.seek({ type: 'seekTick', tick });
    }
  }

  makeRenderers(sound) {
    // They never seek: no snapshots to build for them.
    const playing = { seeks: false, sound };
    const renderers = [null, this.song.renderer(1, 0, playing), this.song.renderer(2, 0, playing)];
    for (const r of renderers) if (r) r.setVoices(this.voices);
    return renderers;
  }

  // Which voices are heard, from the next tick: this thread renders only a
  // quantum ahead of the sound, so the change is heard some milliseconds on.
  setVoices(voices) {
    this.voices = voices & 0x0f;
    for (const set of [this.renderers, this.incoming && this.incoming.renderers])
      if (set) for (const r of set) if (r) r.setVoices(this.voices);
  }

  // Another Amiga model or LED filter, from a tick just ahead.
  setSound(sound) {
    if (!this.renderer || !this.sound || !sound) return;
    const wanted = { model: sound.model, led: !!sound.led, rate: sampleRate, format: 'f32' };
    if (soundKey(wanted) === soundKey(this.wantedSound())) return;
    if (this.incoming) for (const r of this.incoming.renderers) if (r) r.free();
    this.incoming = null;
    this.next = this.nextSet = null;
    if (soundKey(wanted) !== soundKey(this.sound)) this.incoming = { sound: wanted, renderers: this.makeRenderers(wanted) };
    // Back to the sound playing, with its channel count: nothing to switch.
    if (this.incoming || this.renderer.channels !== this.channels) this.askSwitch();
  }

  close() {
    this.playing = false;
    this.holding = false;
    for (const set of [this.renderers, this.incoming && this.incoming.renderers])
      if (set) for (const r of set) if (r) r.free();
    if (this.song) this.song.free();
    this.renderers = this.renderer = this.next = this.nextSet = this.incoming = this.song = null;
    this.songId = 0;
    this.lastTick = -1;
  }

  // The other channel count: in the exact mode from the next tick on, the
  // rest of the tick that plays now played first, so nothing is skipped or
  // repeated; in an Amiga model from a tick just ahead.
  setChannels(channels) {
    if (!this.renderer) return;
    this.channels = channels;
    if (this.sound) {
      this.next = this.nextSet = null;
      if (this.incoming || this.renderer.channels !== channels) this.askSwitch();
      return;
    }
    const wanted = this.renderers[channels];
    if (wanted === (this.next || this.renderer)) return;
    if (wanted === this.renderer) {
      this.next = null; // a switch back before the first one took place
      return;
    }
    this.renderer.handOver(wanted);
    this.next = wanted;
    this.switchIn = this.renderer.bytesLeftInTick();
    if (this.switchIn === 0) this.playFrom(wanted);
  }

  playFrom(renderer) {
    this.renderer = renderer;
    this.next = this.nextSet = null;
    this.holding = false;
    // A tap is of one stretch of one renderer: it starts again.
    if (this.tap) this.tap = { ...this.tap, parts: [], size: 0, start: null };
  }

  // The switch under way, once its bytes are played.
  switchNow() {
    if (this.nextSet) this.adopt(this.nextSet);
    this.playFrom(this.next);
  }

  // Position, waveforms and the voices' peaks to the page: once per tick, and
  // after each command. `at` is the context frame on which the position's
  // next byte plays, so the page shows the tick heard on the audio clock,
  // not the one rendered. `frame` is the clock as this scope reads it: in
  // process() the call's first frame, between calls the next call's, so
  // samples - frame differs by one call's frames between the two reports
  // where samples - at does not.
  report(always) {
    if (!this.renderer) {
      if (always) this.port.postMessage({ type: 'state', open: false, playing: false });
      return;
    }
    const sound = { channels: this.renderer.channels, rate: this.renderer.sampleRate,
      sound: this.sound ? this.sound.model : 'exact', led: !!(this.sound && this.sound.led), holding: this.holding };
    if (this.holding) {
      // The renderer is not yet where the song plays on from: the page keeps
      // showing the place it asked for until the worker's state comes.
      if (always) this.port.postMessage({ type: 'state', open: true, playing: this.playing, ...sound });
      return;
    }
    const p = this.renderer.readPosition();
    if (!always && p.tick === this.lastTick) return;
    this.lastTick = p.tick;
    const waves = this.renderer.readWaveforms(new Uint8Array(VOICE_COUNT * WAVEFORM_SIZE));
    const peaks = this.renderer.readPeaks(new Uint8Array(VOICE_COUNT));
    this.port.postMessage({ type: 'state', open: true, playing: this.playing, step: p.step, row: p.row,
      tick: p.tick, samples: p.samples, frame: currentFrame, at: Math.max(this.playsAt, currentFrame), ...sound,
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
    if (!this.playing || !this.renderer || this.holding) {
      left.fill(0);
      right.fill(0);
      return;
    }
    let frame = 0;
    while (frame < left.length) {
      const frameBytes = this.renderer.frameBytes;
      let wanted = (left.length - frame) * frameBytes;
      if (this.next) wanted = Math.min(wanted, this.switchIn);
      if (this.tap) this.renderer.readPosition();
      const frames = this.sound ? this.floatsInto(left, right, frame, wanted) : this.bytesInto(left, right, frame, wanted);
      if (frames === 0) break;
      frame += frames;
      if (this.next) {
        this.switchIn -= frames * frameBytes;
        if (this.switchIn === 0) this.switchNow();
      }
    }
    left.fill(0, frame);
    right.fill(0, frame);
    // The rest of this call, if any, is silence: the next frame rendered
    // plays in the next call.
    this.playsAt = currentFrame + left.length;
    this.report(false);
  }

  // The exact mode's bytes, up to maxBytes, into the outputs from frame on; the frames written.
  bytesInto(left, right, frame, maxBytes) {
    const channels = this.renderer.channels;
    const bytes = this.renderer.render(maxBytes);
    if (this.tap && bytes.length) this.record(bytes);
    const frames = bytes.length / channels;
    if (channels === 2) {
      for (let i = 0; i < frames; ++i) {
        left[frame + i] = (bytes[2 * i] - 128) / 128;
        right[frame + i] = (bytes[2 * i + 1] - 128) / 128;
      }
    } else {
      for (let i = 0; i < frames; ++i) left[frame + i] = right[frame + i] = (bytes[i] - 128) / 128;
    }
    return frames;
  }

  // An Amiga model's floats, at the context's own rate as they are.
  floatsInto(left, right, frame, maxBytes) {
    const channels = this.renderer.channels;
    const floats = this.renderer.renderFloats(maxBytes / this.renderer.frameBytes);
    if (this.tap && floats.length) this.record(new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength));
    const frames = floats.length / channels;
    if (channels === 2) {
      for (let i = 0; i < frames; ++i) {
        left[frame + i] = floats[2 * i];
        right[frame + i] = floats[2 * i + 1];
      }
    } else {
      for (let i = 0; i < frames; ++i) left[frame + i] = right[frame + i] = floats[i];
    }
    return frames;
  }
}

registerProcessor('tamzel-player', TamzelProcessor);
