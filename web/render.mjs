#!/usr/bin/env node
// Renders a module with the WebAssembly build, as `tamzel-cli render --format
// raw` does: 44100 Hz unsigned 8-bit, stereo with the left byte first or mono;
// one pass of the song, or N ticks with --ticks N.
//
//   node render.mjs MODULE OUT [--mono] [--ticks N]     (OUT - : standard output)
//
// The wasm build is looked for beside this file (build/web holds a copy of
// it), then in ../build/web from the source tree.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

import { openLibrary, TamzelError, SAMPLES_PER_TICK } from './engine.mjs';

const usage = 'usage: render.mjs MODULE OUT [--mono] [--ticks N]';

function parse(argv) {
  const files = [];
  let channels = 2;
  let ticks = null;
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--mono') channels = 1;
    else if (a === '--ticks') {
      const text = argv[++i];
      if (text === undefined || !/^\d+$/.test(text)) return null;
      ticks = Number(text);
    } else if (a.startsWith('--')) return null;
    else files.push(a);
  }
  return files.length === 2 ? { module: files[0], out: files[1], channels, ticks } : null;
}

function findBuild() {
  const here = path.dirname(fileURLToPath(import.meta.url));
  for (const dir of [here, path.join(here, '..', 'build', 'web')]) {
    if (fs.existsSync(path.join(dir, 'tamzel.js')) && fs.existsSync(path.join(dir, 'tamzel.wasm'))) return dir;
  }
  return null;
}

// The song's bytes, pass by pass or tick by tick, handed to write as they come.
function render(song, channels, ticks, write) {
  const renderer = song.renderer(channels, ticks === null ? 1 : 0);
  try {
    let left = ticks === null ? Infinity : ticks * SAMPLES_PER_TICK * channels;
    while (left > 0) {
      const piece = renderer.render(Math.min(left, 65536));
      if (piece.length === 0) break;
      write(piece);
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
    render(song, args.channels, args.ticks, (piece) => {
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
