// The page's seeks, off the audio thread. Making a renderer that seeks takes
// tens of milliseconds (it builds the snapshots seeks land from: 80 ms for a
// busy five-minute song), and a seek past them more, far more than the audio
// thread has between two calls: here it takes what it takes while the
// worklet plays on. This worker keeps its own instance of the engine with its
// own copy of the song; the worklet asks it through a port of their own and
// gets back the state the target tick starts from, which it restores at once
// (instances share no memory, so a renderer cannot move between them, but its
// state as bytes can).
//
// In the exact mode one renderer serves every request: its states suit
// either channel count. In an Amiga model a state holds the chip's filters,
// which differ by model, LED filter, rate and channel count, and what the
// voices heard put into them: each request names the sound, the channel
// count and the voices heard, and the worker renders in them, a renderer per
// channel count (its snapshots built on the way, as far as the seeks go),
// made again when the sound changes. A new Amiga renderer builds its
// snapshots ahead over the song's first pass, a slice at a time between
// requests, so that a later far seek or switch is answered at once.
//
// From the page: { type: 'start', wasmModule, port } once, then 'open' (song,
// bytes, and the sound and channel count the worklet plays) and 'close'. From the worklet,
// on port: 'seekTick' (tick) and 'step' (step, delta), each with song, sound
// (null, or the Amiga model's { model, led, rate }), channels, voices, and
// what the worklet wants echoed (kind, place); answered on port with
// { type: 'state', song, bytes, tick, sound, channels, kind, place }, or
// { type: 'failed', song, place } when no state could be made. Requests for
// an earlier song than the open one are dropped; those for a later one (the
// page's 'open' may arrive after them) wait for it.
import './tamzel.js';
import { openLibrary, stepBy, TamzelError } from './engine.mjs';

let library = null;
let worklet = null;
// { id, song, exact: renderer or null, amiga: { key, renderers: [, mono, stereo] } or null }
let open = null;
let early = []; // the worklet's requests for a song not open yet
const waiting = [];
let ahead = null; // { renderer, tick }: the renderer building its snapshots ahead, and how far they go
const AHEAD_TICKS = 500; // a slice: some 20 ms of a busy song's rendering

function soundKey(sound) {
  return sound ? `${sound.model}/${sound.led ? 1 : 0}/${sound.separation ?? 100}/${sound.rate}` : 'exact';
}

function freeAmiga() {
  if (open && open.amiga) for (const r of open.amiga.renderers) if (r) r.free();
  if (open) open.amiga = null;
}

function close() {
  if (open) {
    freeAmiga();
    if (open.exact) open.exact.free();
    open.song.free();
  }
  open = null;
}

function fromPage(message) {
  switch (message.type) {
    case 'open': {
      close();
      const song = library.load(new Uint8Array(message.bytes));
      open = { id: message.song, song, exact: null, amiga: null };
      // The exact mode's renderer has one channel: it only seeks, and its
      // states suit either count. Made now, with its snapshots, as the
      // Amiga model's is with its first slice.
      if (message.sound) rendererFor({ sound: message.sound, channels: message.channels });
      else open.exact = song.renderer(1, 0);
      const kept = early.filter((m) => m.song === open.id);
      early = [];
      for (const m of kept) guarded(fromWorklet, m);
      break;
    }
    case 'close':
      close();
      break;
  }
}

// The renderer that answers message: the exact mode's, or the Amiga model's
// of the sound, channel count and voices asked.
function rendererFor(message) {
  const { song } = open;
  if (!message.sound) {
    if (!open.exact) open.exact = song.renderer(1, 0);
    return open.exact;
  }
  const key = soundKey(message.sound);
  if (!open.amiga || open.amiga.key !== key) {
    freeAmiga();
    open.amiga = { key, renderers: [] };
  }
  const channels = message.channels === 1 ? 1 : 2;
  let renderer = open.amiga.renderers[channels];
  if (!renderer) {
    // 16-bit samples: a state holds nothing of the format it was rendered in.
    renderer = song.renderer(channels, 0, { sound: { ...message.sound, format: 's16' } });
    open.amiga.renderers[channels] = renderer;
    ahead = { renderer, tick: 0 };
    setTimeout(buildAhead, 0);
  }
  renderer.setVoices(message.voices ?? 0x0f);
  return renderer;
}

// One slice of the snapshots ahead; the next once the requests waiting now
// have been answered.
function buildAhead() {
  const a = ahead;
  if (!a || !open || !open.amiga || !open.amiga.renderers.includes(a.renderer)) return;
  a.tick += AHEAD_TICKS;
  if (a.tick > open.song.durationTicks + AHEAD_TICKS) {
    ahead = null;
    return;
  }
  guarded(() => a.renderer.seekTick(a.tick));
  setTimeout(buildAhead, 0);
}

function fromWorklet(message) {
  if (!open || message.song > open.id) {
    if (early.length < 16) early.push(message);
    return;
  }
  if (message.song < open.id) return;
  const renderer = rendererFor(message);
  let bytes;
  if (message.type === 'seekTick') {
    bytes = renderer.seekState(message.tick);
  } else if (message.type === 'step') {
    if (!stepBy(renderer, open.song.steps, message.step, message.delta)) return;
    bytes = renderer.seekState(renderer.readPosition().tick);
  } else {
    return;
  }
  if (bytes.length === 0) throw new TamzelError(5, 'The seek found no state to play from.');
  worklet.postMessage({ type: 'state', song: open.id, bytes, tick: renderer.readPosition().tick, sound: message.sound,
    channels: message.channels, kind: message.kind, place: message.place }, [bytes.buffer]);
}

function guarded(handle, message) {
  try {
    handle(message);
  } catch (e) {
    postMessage({ type: 'error', text: e instanceof TamzelError ? e.message : String(e) });
    if (handle === fromWorklet && worklet) worklet.postMessage({ type: 'failed', song: message.song, place: message.place });
  }
}

onmessage = (event) => {
  const message = event.data;
  if (message.type === 'start') {
    worklet = message.port;
    worklet.onmessage = (e) => (library ? guarded(fromWorklet, e.data) : waiting.push([fromWorklet, e.data]));
    openLibrary(globalThis.createTamzel, { wasmModule: message.wasmModule }).then(
      (opened) => {
        library = opened;
        for (const [handle, m] of waiting.splice(0)) guarded(handle, m);
      },
      (e) => postMessage({ type: 'error', text: `The seeking engine could not start: ${e}` }));
    return;
  }
  if (library) guarded(fromPage, message);
  else waiting.push([fromPage, message]);
};
