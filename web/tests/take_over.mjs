// The audio worklet's switches of Amiga model, LED filter and channel count,
// whatever the timing of the seek worker's answers: the worklet itself
// (player-worklet.mjs, with the real engine) driven call by call on a
// simulated audio clock, its worker answered here, on time, late, too late
// or after a newer request. Whatever the timing, what it plays is one
// unbroken render of the old sound up to some frame and of the new sound
// from that frame on: no frame skipped, repeated or left silent. And the
// lead it reports (frames rendered less the frame the next one plays on)
// stays the same through every switch, from a render call or a message.
//   node take_over.mjs SITE_DIR EXAMPLES_DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [site, examples] = process.argv.slice(2);
if (!examples) {
  console.error('usage: take_over.mjs SITE_DIR EXAMPLES_DIR');
  process.exit(2);
}

const QUANTUM = 128;
const RATE = 48000;
const TICK_FRAMES = RATE / 50;
const TOTAL_CALLS = 700; // about 93 ticks

// The AudioWorkletGlobalScope, as far as the worklet uses it. As in the
// browser, currentFrame is a call's first frame inside process() and the
// next call's between calls.
globalThis.createTamzel = createRequire(import.meta.url)(path.resolve(site, 'tamzel.js'));
globalThis.sampleRate = RATE;
// Each instance of the engine listens for node's uncaught errors: one per run here.
process.setMaxListeners(64);
globalThis.currentFrame = 0;
class Port {
  constructor() {
    this.sent = [];
    this.onmessage = null;
  }

  postMessage(message) {
    this.sent.push(message);
  }

  deliver(message) {
    this.onmessage({ data: message });
  }
}
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = new Port();
  }
};
let Processor = null;
globalThis.registerProcessor = (name, processor) => {
  Processor = processor;
};
await import(pathToFileURL(path.resolve(site, 'player-worklet.mjs')).href);
const { framesBeforeTick, openLibrary } = await import(pathToFileURL(path.resolve(site, 'engine.mjs')).href);

const wasmBinary = fs.readFileSync(path.join(site, 'tamzel.wasm'));
const wasmModule = new WebAssembly.Module(wasmBinary);
const demo = fs.readFileSync(path.join(examples, 'demo.vlm'));
const library = await openLibrary(globalThis.createTamzel, { wasmBinary });
const song = library.load(demo);

const key = (s) => `${s.model}/${s.led ? 1 : 0}/${s.channels}`;

// A straight render of each sound from the start, as floats: what the
// worklet's output must be made of.
const references = new Map();
function reference(s) {
  if (!references.has(key(s))) {
    const r = song.renderer(s.channels, 0, { sound: { model: s.model, led: s.led, rate: RATE, format: 'f32' } });
    const floats = new Float32Array(TOTAL_CALLS * QUANTUM * s.channels);
    for (let at = 0; at < floats.length;) {
      const piece = r.renderFloats((floats.length - at) / s.channels);
      assert.ok(piece.length > 0, 'the reference render stopped');
      floats.set(piece, at);
      at += piece.length;
    }
    r.free();
    references.set(key(s), floats);
  }
  return references.get(key(s));
}

// The seek worker's answer to a request, made as the worker makes it: in
// another instance of the engine, rendering 16-bit samples.
const seeker = await openLibrary(globalThis.createTamzel, { wasmBinary });
const seekSong = seeker.load(demo);
const seekers = new Map();
function answer(request) {
  const s = { ...request.sound, channels: request.channels };
  if (!seekers.has(key(s))) {
    seekers.set(key(s), seekSong.renderer(request.channels, 0, { sound: { ...request.sound, format: 's16' } }));
  }
  const r = seekers.get(key(s));
  r.setVoices(request.voices);
  const bytes = r.seekState(request.tick);
  return { type: 'state', song: request.song, bytes, tick: r.readPosition().tick, sound: request.sound,
    channels: request.channels, kind: request.kind, place: request.place };
}

// One run: the song opened in `from`, played for `before` calls, then the
// script's steps: ['call', n] renders n calls; ['page', message] is a
// command from the page; ['answer', i] gives the worker's answer to its
// i-th request (0: the first). Returns the output, left and right, and the
// leads of the worklet's reports.
async function run(from, script) {
  globalThis.currentFrame = 0;
  const processor = new Processor({ processorOptions: { wasmModule } });
  const page = processor.port;
  for (let i = 0; i < 100 && !page.sent.some((m) => m.type === 'ready'); ++i) await new Promise((r) => setImmediate(r));
  assert.ok(page.sent.some((m) => m.type === 'ready'), 'the worklet did not start');
  const worker = new Port();
  page.deliver({ type: 'worker', port: worker });
  page.deliver({ type: 'open', bytes: new Uint8Array(demo).buffer, channels: from.channels, song: 1,
    sound: { model: from.model, led: from.led } });
  page.deliver({ type: 'play' });
  const left = new Float32Array(TOTAL_CALLS * QUANTUM);
  const right = new Float32Array(TOTAL_CALLS * QUANTUM);
  let calls = 0;
  const call = () => {
    const out = [left.subarray(calls * QUANTUM, (calls + 1) * QUANTUM), right.subarray(calls * QUANTUM, (calls + 1) * QUANTUM)];
    processor.process([], [out]);
    globalThis.currentFrame += QUANTUM;
    calls += 1;
  };
  for (const [what, value] of script) {
    if (what === 'call') for (let i = 0; i < value; ++i) call();
    else if (what === 'page') page.deliver(value);
    else if (what === 'answer') worker.deliver(answer(worker.sent[value]));
  }
  while (calls < TOTAL_CALLS) call();
  processor.port.deliver({ type: 'close' });
  const errors = page.sent.filter((m) => m.type === 'error');
  assert.deepEqual(errors, [], 'the worklet reported errors');
  const leads = new Set(page.sent.filter((m) => m.type === 'state' && m.open && m.samples !== undefined)
    .map((m) => m.samples - m.at));
  return { left, right, leads, requests: worker.sent.length };
}

// The output is each sound's render in turn, from the frame the one before
// it stopped on: the first from the start, the last to the end. The frames
// each one starts on.
function checkSeamless(out, sounds) {
  const refs = sounds.map(reference);
  const frames = out.left.length;
  const same = (k, i) => {
    const s = sounds[k];
    const ref = refs[k];
    return s.channels === 2 ? out.left[i] === ref[2 * i] && out.right[i] === ref[2 * i + 1]
      : out.left[i] === ref[i] && out.right[i] === ref[i];
  };
  const starts = [0];
  let k = 0;
  for (let i = 0; i < frames; ++i) {
    if (same(k, i)) continue;
    if (k + 1 < sounds.length && same(k + 1, i)) {
      starts.push(i);
      k += 1;
      continue;
    }
    assert.fail(`frame ${i} (tick ${(i / TICK_FRAMES).toFixed(2)}) is none of the sounds' it could be, after ` +
      `${key(sounds[k])} from frame ${starts[k]}`);
  }
  assert.equal(k, sounds.length - 1, `${key(sounds[sounds.length - 1])} never played`);
  assert.ok(out.left.subarray(starts[k]).some((v) => v !== 0), 'silence after the switch');
  assert.equal(out.leads.size, 1, `the lead changed: ${[...out.leads]}`);
  return starts.slice(1);
}

const a500 = { model: 'a500', led: true, channels: 2 };
const sound = (model, led) => ({ type: 'sound', sound: { model, led } });
// Played for 50 calls (6.7 ticks) first; a switch asks for the tick 3 ahead.
const cases = [
  { what: 'a change of model answered at once', to: { model: 'a1200', led: true, channels: 2 },
    script: [['call', 50], ['page', sound('a1200', true)], ['call', 1], ['answer', 0]] },
  { what: 'a change of model answered a tick after its tick began', to: { model: 'a1200', led: true, channels: 2 },
    script: [['call', 50], ['page', sound('a1200', true)], ['call', 30], ['answer', 0]] },
  { what: 'a change of model answered too late to catch up: asked again', to: { model: 'a1200', led: true, channels: 2 },
    requests: 2, script: [['call', 50], ['page', sound('a1200', true)], ['call', 130], ['answer', 0], ['call', 1],
      ['answer', 1]] },
  { what: 'model and LED filter, the first answered after the second was asked, the second late',
    to: { model: 'a1200', led: false, channels: 2 },
    script: [['call', 50], ['page', sound('a1200', true)], ['call', 2], ['page', sound('a1200', false)], ['call', 2],
      ['answer', 0], ['call', 30], ['answer', 1]] },
  { what: 'model and LED filter, the first waiting for its tick when the second is asked',
    to: { model: 'a1200', led: false, channels: 2 },
    script: [['call', 50], ['page', sound('a1200', true)], ['answer', 0], ['call', 3], ['page', sound('a1200', false)],
      ['call', 25], ['answer', 1]] },
  { what: 'model and LED filter, the first taken over late, the second on time',
    through: { model: 'a1200', led: true, channels: 2 }, to: { model: 'a1200', led: false, channels: 2 },
    script: [['call', 50], ['page', sound('a1200', true)], ['call', 30], ['answer', 0], ['page', sound('a1200', false)],
      ['call', 1], ['answer', 1]] },
  // Back to the sound playing: it plays on untouched.
  { what: 'a change of model and back before its answer', requests: 1,
    script: [['call', 50], ['page', sound('a1200', true)], ['call', 2], ['page', sound('a500', true)], ['call', 2],
      ['answer', 0]] },
  { what: 'mono answered late', to: { model: 'a500', led: true, channels: 1 },
    script: [['call', 50], ['page', { type: 'channels', channels: 1 }], ['call', 30], ['answer', 0]] },
  { what: 'mono with a change of model, answered in turn and late', to: { model: 'a1200', led: true, channels: 1 },
    script: [['call', 50], ['page', { type: 'channels', channels: 1 }], ['page', sound('a1200', true)], ['call', 28],
      ['answer', 0], ['call', 2], ['answer', 1]] },
];

let failed = 0;
for (const c of cases) {
  try {
    const out = await run(a500, c.script);
    if (c.requests !== undefined) assert.equal(out.requests, c.requests, 'the requests to the worker');
    const starts = checkSeamless(out, [a500, ...(c.through ? [c.through] : []), ...(c.to ? [c.to] : [])]);
    const ticks = starts.map((x) => `frame ${x} (tick ${(x / TICK_FRAMES).toFixed(2)})`);
    console.log(`ok ${c.what}: ${ticks.length ? `the next sound from ${ticks.join(', then ')}` : 'the same sound throughout'}`);
  } catch (e) {
    ++failed;
    console.error(`FAILED ${c.what}: ${e.message}`);
  }
}
process.exit(failed ? 1 : 0);
