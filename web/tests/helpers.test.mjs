// The page's plain helpers under node: the waveform raster, the WAV writer,
// the seek bar's clock, the module input checks, the step buttons' walk and
// when a renderer put on another's place takes over.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { framesBeforeTick, stepBy, takeOver, TamzelError, ERROR_STEP_NEVER_REACHED } from '../engine.mjs';
import { baseName, gunzip, InputError, isGzip, packedForm, packedMessage, sameOriginUrl } from '../module-input.mjs';
import { clockText, tickInPass } from '../song-clock.mjs';
import { HEIGHT, rowOf, wavePicture, WIDTH } from '../wave-picture.mjs';
import { wavFile } from '../wav-file.mjs';

const black = (pixels, x, y) => pixels[y * WIDTH + x] === 1;
const wave = (f) => Uint8Array.from({ length: 32 }, (_, x) => f(x));

test('waveform picture: box, centre line, ramp and row boundaries', () => {
  const flat = wavePicture(wave(() => 128));
  for (let x = 0; x < WIDTH; ++x) assert.ok(black(flat, x, 0) && black(flat, x, HEIGHT - 1), `border at x ${x}`);
  for (let y = 0; y < HEIGHT; ++y) assert.ok(black(flat, 0, y) && black(flat, WIDTH - 1, y), `border at y ${y}`);
  for (let x = 1; x < WIDTH - 1; ++x) {
    assert.ok(black(flat, x, 17), `centre line at x ${x}`);
    for (const y of [1, 16, 18, 32]) assert.ok(!black(flat, x, y), `nothing else at ${x},${y}`);
  }
  // 0, 8, ... 248: a straight diagonal from row 1 at x 0 to row 32 at x 31.
  const ramp = wavePicture(wave((x) => 8 * x));
  for (let x = 1; x < WIDTH - 1; ++x) {
    assert.ok(black(ramp, x, x + 1), `ramp at x ${x}`);
    assert.ok(!black(ramp, x, x) && !black(ramp, x, x + 2), `ramp one pixel wide at x ${x}`);
  }
  const rows = [[0, 1], [7, 1], [8, 2], [15, 2], [128, 17], [255, 32]];
  for (const [value, row] of rows) assert.equal(rowOf(value), row, `row of ${value}`);
});

test('waveform picture: a steep jump is drawn as a connected column', () => {
  const jump = wavePicture(wave((x) => (x < 16 ? 0 : 255)));
  for (let y = 1; y < 32; ++y) assert.ok(black(jump, 15, y) || black(jump, 16, y), `gap at row ${y}`);
});

function chunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  const text = (at, n) => String.fromCharCode(...bytes.subarray(at, at + n));
  assert.equal(text(0, 4), 'RIFF');
  assert.equal(view.getUint32(4, true), bytes.length - 8);
  assert.equal(text(8, 4), 'WAVE');
  const found = {};
  for (let at = 12; at < bytes.length;) {
    const size = view.getUint32(at + 4, true);
    found[text(at, 4)] = { at: at + 8, size };
    at += 8 + size + (size & 1);
    assert.ok(at <= bytes.length, 'chunk runs past the file');
  }
  return { found, view, text };
}

test('WAV file: format, title and samples, odd and even sizes', () => {
  const cases = [
    { channels: 2, title: 'Demo tune', samples: 1764 },
    { channels: 1, title: 'Odd', samples: 881 },
    { channels: 1, title: 'Even!', samples: 10 },
    { channels: 2, title: '', samples: 4 },
  ];
  for (const c of cases) {
    const samples = Uint8Array.from({ length: c.samples }, (_, i) => (i * 37) & 255);
    const title = Uint8Array.from(c.title, (ch) => ch.charCodeAt(0));
    const { found, view, text } = chunks(wavFile(samples, c.channels, title));
    const fmt = found['fmt '].at;
    assert.deepEqual(
      [view.getUint16(fmt, true), view.getUint16(fmt + 2, true), view.getUint32(fmt + 4, true),
        view.getUint32(fmt + 8, true), view.getUint16(fmt + 12, true), view.getUint16(fmt + 14, true)],
      [1, c.channels, 44100, 44100 * c.channels, c.channels, 8], `fmt of ${JSON.stringify(c)}`);
    const data = found.data;
    assert.equal(data.size, c.samples);
    assert.deepEqual(new Uint8Array(view.buffer, view.byteOffset + data.at, data.size), samples);
    if (c.title) {
      const list = found.LIST;
      assert.equal(text(list.at, 4), 'INFO');
      assert.equal(text(list.at + 4, 4), 'INAM');
      const size = view.getUint32(list.at + 8, true);
      assert.equal(size, c.title.length + 1);
      assert.equal(text(list.at + 12, c.title.length), c.title);
      assert.equal(view.getUint8(list.at + 12 + c.title.length), 0);
    } else {
      assert.equal(found.LIST, undefined);
    }
  }
});

test('seek bar clock: later passes shown where the first pass played the loop', () => {
  // One pass of 293 ticks whose loop (steps 1 to 3) starts on tick 101.
  const cases = [[0, 0], [292, 292], [293, 101], [293 + 191, 292], [293 + 192, 101], [293 + 5 * 192 + 7, 108]];
  for (const [tick, shown] of cases) assert.equal(tickInPass(tick, 293, 192), shown, `tick ${tick}`);
  assert.equal(tickInPass(500, 0, 0), 0);
  assert.equal(tickInPass(500, 300, 0), 300);
  const texts = [[0, '0:00'], [49, '0:00'], [50, '0:01'], [3000, '1:00'], [3085, '1:01'], [179999, '59:59'],
    [180000, '1:00:00'], [183050, '1:01:01']];
  for (const [ticks, text] of texts) assert.equal(clockText(ticks), text, `${ticks} ticks`);
});

test('module input: packed forms are named, modules and plain data are not', () => {
  const bytes = (head, size = 600, offset = 0) => {
    const b = new Uint8Array(size);
    b.set(typeof head === 'string' ? Uint8Array.from(head, (c) => c.charCodeAt(0)) : head, offset);
    return b;
  };
  const cases = [
    [bytes('PP20'), 'PowerPacker'],
    [bytes('XPKF'), 'XPK'],
    [bytes([0x50, 0x4b, 3, 4]), 'zip'],
    [bytes('-lh5-', 600, 2), 'LhA'],
    [bytes('ustar', 600, 257), 'tar'],
    [bytes('BZh91AY&SY'), 'bzip2'],
    [bytes('BZh9'), null],
    [bytes('-pm2-', 600, 2), 'LhA'],
    [bytes('Rar!'), 'RAR'],
    [bytes('PP2'), null],
    [bytes('My tune'), null],
    [new Uint8Array(0), null],
  ];
  for (const [b, form] of cases) assert.equal(packedForm(b), form);
  assert.ok(isGzip(gzipSync(Buffer.from('x'))));
  assert.match(packedMessage('PowerPacker'), /tamzel-cli read it/);
  assert.match(packedMessage('RAR'), /does not read/);
  assert.ok(!isGzip(bytes([0x1f, 0x8b])));
});

test('module input: gzip unpacked whole, bounded, and damage reported', async () => {
  const data = Uint8Array.from({ length: 5000 }, (_, i) => (i * 7) & 255);
  const packed = new Uint8Array(gzipSync(data));
  assert.deepEqual(await gunzip(packed), data);
  await assert.rejects(gunzip(packed, 4999), (e) => e instanceof InputError && e.message === 'Illegal filesize');
  const damaged = packed.slice(0, packed.length - 20);
  await assert.rejects(gunzip(damaged), (e) => e instanceof InputError && /damaged/.test(e.message));
});

test('module input: only URLs of the page\'s own origin', () => {
  const page = 'http://127.0.0.1:8000/index.html?module=x';
  const cases = [
    ['demo.vlm', 'http://127.0.0.1:8000/demo.vlm'],
    ['/music/a%20b.vlm', 'http://127.0.0.1:8000/music/a%20b.vlm'],
    ['http://127.0.0.1:8000/x.vlm', 'http://127.0.0.1:8000/x.vlm'],
    ['http://127.0.0.1:8001/x.vlm', null],
    ['https://example.org/x.vlm', null],
    ['//example.org/x.vlm', null],
    ['data:,abc', null],
  ];
  for (const [text, url] of cases) assert.equal(sameOriginUrl(text, page)?.href ?? null, url, text);
  const names = [['song.vlm', 'song'], ['dir/song.vlm.gz', 'song'], ['SONG.GZ', 'SONG'], ['.vlm', '.vlm'], ['', 'module']];
  for (const [name, base] of names) assert.equal(baseName(name), base, name);
});

test('step buttons: wrap around the sequence and pass over steps never played', () => {
  const walk = (steps, reached, from, delta) => {
    const tried = [];
    const renderer = {
      seekStep(step) {
        tried.push(step);
        if (!reached.includes(step)) throw new TamzelError(ERROR_STEP_NEVER_REACHED, 'never');
      },
    };
    return { ok: stepBy(renderer, steps, from, delta), tried };
  };
  assert.deepEqual(walk(5, [0, 1, 2, 3, 4], 4, 1), { ok: true, tried: [0] });
  assert.deepEqual(walk(5, [0, 1, 2, 3, 4], 0, -1), { ok: true, tried: [4] });
  assert.deepEqual(walk(5, [0, 1, 2, 3], 3, 1), { ok: true, tried: [4, 0] });
  assert.deepEqual(walk(5, [0, 1, 2, 3], 0, -1), { ok: true, tried: [4, 3] });
  assert.deepEqual(walk(3, [], 1, 1), { ok: false, tried: [2, 0, 1] });
  const other = { seekStep() { throw new TamzelError(9, 'outside'); } };
  assert.throws(() => stepBy(other, 3, 0, 1), /outside/);
});

test('take-over: on the state\'s tick when it is ahead, else after catching up, else never', () => {
  // At 44100 Hz a tick is 882 frames; tick 10 starts on frame 8820.
  const cases = [
    { what: 'a tick ahead', tick: 10, played: 8000, maxSkip: 1000, plan: { wait: 820, skip: 0 } },
    { what: 'its first frame next', tick: 10, played: 8820, maxSkip: 1000, plan: { wait: 0, skip: 0 } },
    { what: 'begun, within reach', tick: 10, played: 9000, maxSkip: 1000, plan: { wait: 0, skip: 180 } },
    { what: 'begun, just within reach', tick: 10, played: 9820, maxSkip: 1000, plan: { wait: 0, skip: 1000 } },
    { what: 'begun, out of reach', tick: 10, played: 9821, maxSkip: 1000, plan: null },
  ];
  for (const c of cases) assert.deepEqual(takeOver(c.tick, c.played, 44100, c.maxSkip), c.plan, c.what);
  // At a rate 50 does not divide, the ticks' fractions decide where a tick starts.
  const start = framesBeforeTick(3, 22050);
  assert.equal(start, 1323);
  assert.deepEqual(takeOver(3, start - 1, 22050, 0), { wait: 1, skip: 0 });
  assert.deepEqual(takeOver(3, start + 1, 22050, 0), null);
});
