#!/usr/bin/env node
// Renders a module with the WebAssembly build, as `tamzel-cli render --format
// raw` does: 44100 Hz unsigned 8-bit, stereo with the left byte first or mono;
// one pass of the song, or N ticks with --ticks N. With --sound a500 or a1200,
// an Amiga model as the command line renders it: little-endian s16, s24 (3
// bytes) or f32 samples at --rate HZ.
//
//   node render.mjs MODULE OUT [--mono] [--ticks N]     (OUT - : standard output)
//        [--sound exact|a500|a1200 [--led] [--separation P] [--clock pal|ntsc]
//         [--rate HZ] [--sample-format s16|s24|f32]]
//
// The wasm build is looked for beside this file (build/web holds a copy of
// it), then in ../build/web from the source tree.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import {
  openLibrary, TamzelError, SAMPLES_PER_TICK, AMIGA_MIN_RATE, AMIGA_MAX_RATE, framesBeforeTick,
} from './engine.mjs';

const usage = 'usage: render.mjs MODULE OUT [--mono] [--ticks N] [--sound exact|a500|a1200 [--led] ' +
  '[--separation P] [--clock pal|ntsc] [--rate HZ] [--sample-format s16|s24|f32]]';

function number(text, low, high) {
  if (text === undefined || !/^\d+$/.test(text)) return null;
  const n = Number(text);
  return n >= low && n <= high ? n : null;
}

// The options, or null for a usage error: those of an Amiga model go with
// --sound a500 or a1200 only, and a separation not with --mono, as the
// command line has it.
function parse(argv) {
  const files = [];
  let channels = 2;
  let ticks = null;
  let model = 'exact';
  const amiga = {};
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--mono') channels = 1;
    else if (a === '--ticks') {
      ticks = number(argv[++i], 0, Number.MAX_SAFE_INTEGER);
      if (ticks === null) return null;
    } else if (a === '--sound') {
      model = argv[++i];
      if (!['exact', 'a500', 'a1200'].includes(model)) return null;
    } else if (a === '--led') amiga.led = true;
    else if (a === '--separation') {
      amiga.separation = number(argv[++i], 0, 100);
      if (amiga.separation === null) return null;
    } else if (a === '--clock') {
      amiga.clock = argv[++i];
      if (!['pal', 'ntsc'].includes(amiga.clock)) return null;
    } else if (a === '--rate') {
      amiga.rate = number(argv[++i], AMIGA_MIN_RATE, AMIGA_MAX_RATE);
      if (amiga.rate === null) return null;
    } else if (a === '--sample-format') {
      amiga.format = argv[++i];
      if (!['s16', 's24', 'f32'].includes(amiga.format)) return null;
    } else if (a.startsWith('--')) return null;
    else files.push(a);
  }
  if (model === 'exact' && Object.keys(amiga).length > 0) return null;
  if (channels === 1 && amiga.separation !== undefined) return null;
  const sound = model === 'exact' ? null : { model, ...amiga };
  return files.length === 2 ? { module: files[0], out: files[1], channels, ticks, sound } : null;
}

function findBuild() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  for (const dir of [here, path.join(here, '..', 'build', 'web')]) {
    if (fs.existsSync(path.join(dir, 'tamzel.js')) && fs.existsSync(path.join(dir, 'tamzel.wasm'))) return dir;
  }
  return null;
}

// The library's 32-bit samples (24 bits, left-justified) as 3-byte ones.
function packed24(piece) {
  const out = new Uint8Array((piece.length >> 2) * 3);
  for (let i = 0, j = 0; i + 4 <= piece.length; i += 4, j += 3) {
    out[j] = piece[i + 1];
    out[j + 1] = piece[i + 2];
    out[j + 2] = piece[i + 3];
  }
  return out;
}

// The song's bytes, pass by pass or tick by tick, handed to write as they come.
function render(song, channels, ticks, sound, write) {
  const s24 = sound !== null && sound.format === 's24';
  const asked = sound === null ? null : { ...sound, format: s24 ? 's32' : sound.format };
  const renderer = song.renderer(channels, ticks === null ? 1 : 0, { sound: asked });
  try {
    let left = ticks === null ? Infinity
      : sound === null ? ticks * SAMPLES_PER_TICK * channels
        : framesBeforeTick(ticks, renderer.sampleRate) * renderer.frameBytes;
    while (left > 0) {
      const piece = renderer.render(Math.min(left, 65536));
      if (piece.length === 0) break;
      write(s24 ? packed24(piece) : piece);
      left -= piece.length;
    }
  } finally {
    renderer.free();
  }
}

async function main() {
  const args = parse(process.argv.slice(2));
  if (!args) {
    process.stderr.write(usage + '\n');
    return 2;
  }
  const dir = findBuild();
  if (!dir) {
    process.stderr.write('render.mjs: no WebAssembly build found; run `make web` first\n');
    return 1;
  }
  let bytes;
  try {
    bytes = fs.readFileSync(args.module);
  } catch (e) {
    process.stderr.write(`render.mjs: ${args.module}: cannot read: ${e.message}\n`);
    return 1;
  }
  const createTamzel = createRequire(import.meta.url)(path.join(dir, 'tamzel.js'));
  const library = await openLibrary(createTamzel, { wasmBinary: fs.readFileSync(path.join(dir, 'tamzel.wasm')) });
  let song;
  try {
    song = library.load(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.length));
  } catch (e) {
    if (!(e instanceof TamzelError)) throw e;
    process.stderr.write(`render.mjs: ${args.module}: ${e.message}\n`);
    return 1;
  }
  // Written beside the output and renamed at the end, so a failed render
  // leaves nothing under the output's name.
  const toStdout = args.out === '-';
  const partial = toStdout ? null : `${args.out}.part-${process.pid}`;
  const fd = toStdout ? 1 : fs.openSync(partial, 'w');
  try {
    render(song, args.channels, args.ticks, args.sound, (piece) => {
      let done = 0;
      while (done < piece.length) done += fs.writeSync(fd, piece, done, piece.length - done);
    });
    if (!toStdout) {
      fs.closeSync(fd);
      fs.renameSync(partial, args.out);
    }
  } catch (e) {
    if (!toStdout) {
      try {
        fs.closeSync(fd);
      } catch {}
      fs.rmSync(partial, { force: true });
    }
    process.stderr.write(`render.mjs: ${args.out}: ${e.message}\n`);
    return 1;
  } finally {
    song.free();
  }
  return 0;
}

process.exitCode = await main();
