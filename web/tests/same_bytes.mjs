// The WebAssembly build renders the bytes of the native command line:
// render.mjs against `tamzel-cli render --format raw` for the bundled modules,
// stereo and mono, one pass and a tick count that runs past the pass into the
// loop; the Amiga models' samples within one 16-bit step of the command
// line's (float and 16-bit, at rates that 50 divides and does not); render.mjs
// refuses what it cannot render without leaving a file; and a seek's state
// carried from one instance of the engine to another, in the exact mode and
// in an Amiga model.
//   node same_bytes.mjs SITE_DIR TAMZEL_CLI EXAMPLES_DIR WORK_DIR
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [site, cli, examples, work] = process.argv.slice(2);
if (!work) {
  console.error('usage: same_bytes.mjs SITE_DIR TAMZEL_CLI EXAMPLES_DIR WORK_DIR');
  process.exit(2);
}
if (!fs.existsSync(cli)) {
  console.error(`same_bytes: no native tamzel-cli at ${cli}: build the default preset first (make build)`);
  process.exit(1);
}
fs.rmSync(work, { recursive: true, force: true });
fs.mkdirSync(work, { recursive: true });
const renderScript = path.join(site, 'render.mjs');

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'latin1', timeout: 60000 });
  if (r.error) throw r.error;
  return r;
}

const cases = [
  { module: 'demo.vlm', args: [] },
  { module: 'demo.vlm', args: ['--mono'] },
  { module: 'example.vlm', args: [] },
  { module: 'example.vlm', args: ['--mono'] },
  // Past the end of the first pass: the song plays on into its loop.
  { module: 'example.vlm', args: ['--ticks', '400'] },
  { module: 'demo.vlm', args: ['--mono', '--ticks', '3500'] },
  { module: 'demo.vlm', args: ['--ticks', '1'] },
];
// The case rendered by render.mjs and by the command line: their two files' bytes.
function renderBoth(c) {
  const input = path.join(examples, c.module);
  const web = path.join(work, `${c.module}${c.args.join('')}.web.raw`);
  const native = path.join(work, `${c.module}${c.args.join('')}.cli.raw`);
  const w = run(process.execPath, [renderScript, input, web, ...c.args]);
  const n = run(cli, ['render', input, '--format', 'raw', '-o', native, '--force', '-q', ...c.args]);
  assert.equal(w.status, 0, `render.mjs: ${w.stderr}`);
  assert.equal(n.status, 0, `tamzel-cli: ${n.stderr}`);
  return [fs.readFileSync(web), fs.readFileSync(native)];
}

let failed = 0;
for (const c of cases) {
  const name = `${c.module} ${c.args.join(' ')}`.trim();
  try {
    const [a, b] = renderBoth(c);
    assert.ok(b.length > 0, 'the command line rendered nothing');
    const first = a.findIndex((byte, i) => byte !== b[i]);
    assert.ok(a.length === b.length && first < 0,
      `${a.length} bytes against ${b.length}, first difference at ${first < 0 ? Math.min(a.length, b.length) : first}`);
    console.log(`ok ${name}: ${a.length} bytes`);
  } catch (e) {
    ++failed;
    console.error(`FAILED ${name}: ${e.message}`);
  }
}

// The Amiga models: each sample within one 16-bit step of the command line's
// (the engine's float arithmetic may round otherwise in WebAssembly).
const amigaCases = [
  { module: 'demo.vlm', args: ['--sound', 'a500', '--ticks', '600'], format: 's16' },
  { module: 'demo.vlm', args: ['--sound', 'a1200', '--led', '--separation', '30', '--rate', '44100',
    '--sample-format', 'f32', '--ticks', '600'], format: 'f32' },
  { module: 'example.vlm', args: ['--sound', 'a500', '--led', '--clock', 'ntsc', '--mono', '--rate', '22050',
    '--sample-format', 'f32'], format: 'f32' },
  { module: 'example.vlm', args: ['--sound', 'a1200', '--rate', '11025', '--ticks', '333'], format: 's16' },
];
function samples(bytes, format) {
  const copy = new Uint8Array(bytes).buffer;
  return format === 's16' ? Array.from(new Int16Array(copy)) : Array.from(new Float32Array(copy), (x) => x * 32768);
}
for (const c of amigaCases) {
  const name = `${c.module} ${c.args.join(' ')}`;
  try {
    const [web, native] = renderBoth(c);
    const a = samples(web, c.format);
    const b = samples(native, c.format);
    assert.ok(b.length > 0 && b.some((x) => x !== 0), 'the command line rendered silence');
    assert.equal(a.length, b.length, `${a.length} samples against ${b.length}`);
    let worst = 0;
    for (let i = 0; i < a.length; ++i) worst = Math.max(worst, Math.abs(a[i] - b[i]));
    assert.ok(worst <= 1, `samples up to ${worst} 16-bit steps apart`);
    console.log(`ok ${name}: ${a.length} samples, at most ${worst} of a 16-bit step apart`);
  } catch (e) {
    ++failed;
    console.error(`FAILED ${name}: ${e.message}`);
  }
}

// Refusals: the loader's own message, status 1 or 2, and no output file.
const notModule = path.join(work, 'not-a-module.vlm');
fs.writeFileSync(notModule, Buffer.alloc(1000, 0x41));
const refusals = [
  { args: [notModule], status: 1, says: 'No Velmor module' },
  { args: [path.join(work, 'missing.vlm')], status: 1, says: 'cannot read' },
  { args: [path.join(examples, 'demo.vlm'), '--ticks'], status: 2, says: 'usage' },
  { args: [path.join(examples, 'demo.vlm'), '--ticks', '-5'], status: 2, says: 'usage' },
  { args: [path.join(examples, 'demo.vlm'), '--led'], status: 2, says: 'usage' }, /* exact has no LED filter */
  { args: [path.join(examples, 'demo.vlm'), '--sound', 'a500', '--rate', '7999'], status: 2, says: 'usage' },
  { args: [path.join(examples, 'demo.vlm'), '--sound', 'a500', '--mono', '--separation', '50'], status: 2,
    says: 'usage' },
];
for (const r of refusals) {
  const out = path.join(work, 'refused.raw');
  const args = r.args.length === 1 ? [r.args[0], out] : [r.args[0], out, ...r.args.slice(1)];
  const result = run(process.execPath, [renderScript, ...args]);
  try {
    assert.equal(result.status, r.status, result.stderr);
    assert.match(result.stderr, new RegExp(r.says));
    assert.deepEqual(fs.readdirSync(work).filter((f) => f.startsWith('refused')), []);
    console.log(`ok refuses ${path.basename(r.args[0])} ${r.args.slice(1).join(' ')}`);
  } catch (e) {
    ++failed;
    console.error(`FAILED refusal ${r.args.join(' ')}: ${e.message}`);
  }
}
// A seek done by one instance of the engine (the page's seek worker) plays on
// in another (the audio worklet's): the state carried as bytes, into a
// renderer of either channel count, gives the command line's bytes from the
// seek's tick on. Bytes that are no state of the song are refused.
const { openLibrary, SAMPLES_PER_TICK } = await import(pathToFileURL(path.resolve(site, 'engine.mjs')).href);
const createTamzel = createRequire(import.meta.url)(path.resolve(site, 'tamzel.js'));
const wasmBinary = fs.readFileSync(path.join(site, 'tamzel.wasm'));
const seeker = await openLibrary(createTamzel, { wasmBinary });
const player = await openLibrary(createTamzel, { wasmBinary });
const demo = fs.readFileSync(path.join(examples, 'demo.vlm'));
const seekSong = seeker.load(demo);
const playSong = player.load(demo);
const seekRenderer = seekSong.renderer(1, 0);
const heardTicks = 40;
// The start, inside a row, far into the pass, and past it into the loop.
const seekTicks = [0, 3, 1777, seekSong.durationTicks + 250];
const referenceTicks = seekTicks[seekTicks.length - 1] + heardTicks;
for (const channels of [2, 1]) {
  const native = path.join(work, `demo-${channels}.state.raw`);
  const n = run(cli, ['render', path.join(examples, 'demo.vlm'), '--format', 'raw', '-o', native, '--force', '-q',
    '--ticks', String(referenceTicks), ...(channels === 1 ? ['--mono'] : [])]);
  const reference = fs.readFileSync(native);
  // As the worklet makes its renderers: without seek snapshots.
  const renderer = playSong.renderer(channels, 0, { seeks: false });
  for (const tick of seekTicks) {
    const name = `a state for tick ${tick} from another instance, ${channels === 2 ? 'stereo' : 'mono'}`;
    try {
      assert.equal(n.status, 0, `tamzel-cli: ${n.stderr}`);
      renderer.restoreState(seekRenderer.seekState(tick));
      assert.equal(renderer.readPosition().tick, tick);
      const want = reference.subarray(tick * SAMPLES_PER_TICK * channels, (tick + heardTicks) * SAMPLES_PER_TICK * channels);
      const got = new Uint8Array(want.length);
      for (let at = 0; at < got.length;) {
        const piece = renderer.render(got.length - at);
        assert.ok(piece.length > 0, 'the renderer stopped');
        got.set(piece, at);
        at += piece.length;
      }
      const first = got.findIndex((byte, i) => byte !== want[i]);
      assert.ok(first < 0, `first difference at ${first} of ${got.length}`);
      console.log(`ok ${name}`);
    } catch (e) {
      ++failed;
      console.error(`FAILED ${name}: ${e.message}`);
    }
  }
  renderer.free();
}
try {
  const renderer = playSong.renderer(2, 0);
  const good = seekRenderer.seekState(100);
  const otherSong = player.load(fs.readFileSync(path.join(examples, 'example.vlm')));
  const other = otherSong.renderer(2, 0);
  for (const [what, target, bytes] of [
    ['a state one byte short', renderer, good.subarray(1)],
    ['a state one byte long', renderer, Uint8Array.of(...good, 0)],
    ['bytes of nothing', renderer, new Uint8Array(good.length)],
    ['a state of another song', other, good],
  ]) {
    assert.throws(() => target.restoreState(bytes), /invalid argument/i, what);
    assert.equal(target.readPosition().tick, 0, `${what} moved the renderer`);
  }
  other.free();
  otherSong.free();
  renderer.free();
  console.log('ok a state that is not one of the song is refused');
} catch (e) {
  ++failed;
  console.error(`FAILED refusing a state: ${e.message}`);
}
// The same in an Amiga model: a seek or a step done by one instance (the
// seek worker, rendering 16-bit samples) plays on in another (the worklet,
// rendering floats) sample for sample as a straight render of that sound,
// in either channel count (a switch of channels is a state of the other
// count). A state of another sound or mode is refused.
const { framesBeforeTick, stepBy } = await import(pathToFileURL(path.resolve(site, 'engine.mjs')).href);
const amigaSound = { model: 'a500', led: true, rate: 48000 };
const amigaTicks = [0, 3, 1777, seekSong.durationTicks + 250, 1000];
function renderAll(renderer, bytes) {
  for (let at = 0; at < bytes.length;) {
    const piece = renderer.render(bytes.length - at);
    if (piece.length === 0) throw new Error('the renderer stopped');
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}
for (const channels of [2, 1]) {
  const count = channels === 2 ? 'stereo' : 'mono';
  const seeking = seekSong.renderer(channels, 0, { sound: { ...amigaSound, format: 's16' } });
  const playing = playSong.renderer(channels, 0, { seeks: false, sound: { ...amigaSound, format: 'f32' } });
  const straight = playSong.renderer(channels, 0, { sound: { ...amigaSound, format: 'f32' } });
  const frameBytes = playing.frameBytes;
  const reference = renderAll(straight, new Uint8Array(framesBeforeTick(Math.max(...amigaTicks) + heardTicks + 200,
    amigaSound.rate) * frameBytes));
  straight.free();
  const heardFrom = (tick, what) => {
    const from = framesBeforeTick(tick, amigaSound.rate) * frameBytes;
    const want = reference.subarray(from, framesBeforeTick(tick + heardTicks, amigaSound.rate) * frameBytes);
    assert.equal(playing.readPosition().tick, tick, `${what}: the tick`);
    const got = renderAll(playing, new Uint8Array(want.length));
    const first = got.findIndex((byte, i) => byte !== want[i]);
    assert.ok(first < 0, `${what}: first difference at byte ${first} of ${got.length}`);
  };
  for (const tick of amigaTicks) {
    const name = `an A500 LED state for tick ${tick} from another instance, ${count}`;
    try {
      playing.restoreState(seeking.seekState(tick));
      heardFrom(tick, name);
      console.log(`ok ${name}`);
    } catch (e) {
      ++failed;
      console.error(`FAILED ${name}: ${e.message}`);
    }
  }
  const name = `an A500 LED step from another instance, ${count}`;
  try {
    assert.ok(stepBy(seeking, seekSong.steps, 5, 1));
    const tick = seeking.readPosition().tick;
    playing.restoreState(seeking.seekState(tick));
    assert.equal(playing.readPosition().step, 6, 'the step');
    heardFrom(tick, name);
    console.log(`ok ${name} (to step 6, tick ${tick})`);
  } catch (e) {
    ++failed;
    console.error(`FAILED ${name}: ${e.message}`);
  }
  seeking.free();
  playing.free();
}
try {
  const a500 = seekSong.renderer(2, 0, { sound: amigaSound });
  const amigaState = a500.seekState(100);
  const exactState = seekRenderer.seekState(100);
  const cases = [
    ['an Amiga state into the exact mode', playSong.renderer(2, 0, { seeks: false }), amigaState],
    ['an exact state into an Amiga model', playSong.renderer(2, 0, { sound: amigaSound }), exactState],
    ['an A500 state into an A1200', playSong.renderer(2, 0, { sound: { ...amigaSound, model: 'a1200' } }), amigaState],
    ['a state with the LED filter into one without', playSong.renderer(2, 0, { sound: { ...amigaSound, led: false } }),
      amigaState],
    ['a 48000 Hz state into 44100 Hz', playSong.renderer(2, 0, { sound: { ...amigaSound, rate: 44100 } }), amigaState],
    ['a stereo state into mono', playSong.renderer(1, 0, { sound: amigaSound }), amigaState],
  ];
  for (const [what, target, bytes] of cases) {
    assert.throws(() => target.restoreState(bytes), /invalid argument/i, what);
    assert.equal(target.readPosition().tick, 0, `${what} moved the renderer`);
    target.free();
  }
  a500.free();
  console.log('ok a state of another sound or mode is refused');
} catch (e) {
  ++failed;
  console.error(`FAILED refusing an Amiga state: ${e.message}`);
}
process.exit(failed ? 1 : 0);
