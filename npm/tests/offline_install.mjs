// The packed tarball installed into a scratch project with no network (an
// empty cache and a registry nobody answers at), then used there as a user
// would: `import 'tamzel'` renders the demo to the bytes of tamzel-cli
// render --format raw, seeks to the sample, reads name and length, and
// refuses a damaged module with the loader's message.
//
//   node offline_install.mjs TARBALL TAMZEL_CLI EXAMPLES_DIR WORK_DIR
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const [tarball, cli, examples, work] = process.argv.slice(2).map((p) => path.resolve(p));
fs.rmSync(work, { recursive: true, force: true });
const project = path.join(work, 'project');
fs.mkdirSync(project, { recursive: true });
fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'scratch', version: '1.0.0', private: true }));

execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', path.resolve(tarball)], {
  cwd: project,
  stdio: ['ignore', 'ignore', 'inherit'],
  env: {
    ...process.env,
    npm_config_cache: path.join(work, 'empty-cache'),
    npm_config_registry: 'http://127.0.0.1:9/',
    npm_config_update_notifier: 'false',
  },
});
const installed = path.join(project, 'node_modules', 'tamzel');
for (const name of ['index.d.ts', 'LICENSE', 'README.md', 'tamzel.wasm']) {
  assert.ok(fs.existsSync(path.join(installed, name)), `the package installs ${name}`);
}
assert.match(fs.readFileSync(path.join(installed, 'LICENSE'), 'utf8'), /MIT License/);

const raw = (args, name) => {
  const out = path.join(work, name);
  execFileSync(cli, ['render', '--quiet', '--force', '--format', 'raw', ...args, '-o', out,
    path.join(examples, 'demo.vlm')]);
  return fs.readFileSync(out);
};
const stereo = raw([], 'demo.raw');
const mono = raw(['--mono', '--loops', '2'], 'demo-mono2.raw');

// The user's script, run from inside the scratch project.
const script = path.join(project, 'use.mjs');
fs.writeFileSync(script, `
import fs from 'node:fs';
import { loadTamzel, TamzelError } from 'tamzel';
const [demo, outDir] = process.argv.slice(2);
const tamzel = await loadTamzel();
const song = tamzel.open(fs.readFileSync(demo));
function all(renderer, piece) {
  const parts = [];
  for (;;) {
    const buffer = new Uint8Array(piece);
    const n = renderer.render(buffer);
    if (n === 0) break;
    parts.push(buffer.subarray(0, n));
  }
  renderer.free();
  return Buffer.concat(parts);
}
fs.writeFileSync(outDir + '/stereo.raw', all(song.renderer(), 65536));
fs.writeFileSync(outDir + '/mono2.raw', all(song.renderer({ channels: 1, passes: 2 }), 1001));
const seeking = song.renderer();
seeking.seekSeconds(12.345);
const position = seeking.position;
fs.writeFileSync(outDir + '/seek.raw', all(seeking, 4096));
let refused = null;
try { tamzel.open(fs.readFileSync(demo).subarray(0, 300)); } catch (e) { refused = e instanceof TamzelError && e.message; }
console.log(JSON.stringify({ name: song.name, seconds: song.durationSeconds, ticks: song.durationTicks,
  version: tamzel.version, position, refused }));
song.free();
`);
const report = JSON.parse(execFileSync(process.execPath, [script, path.join(examples, 'demo.vlm'), work],
  { cwd: project, encoding: 'utf8' }));

const same = (file, want, what) => {
  const got = fs.readFileSync(path.join(work, file));
  assert.equal(got.length, want.length, `${what}: ${got.length} bytes, wanted ${want.length}`);
  assert.ok(got.equals(want), `${what}: the bytes differ from tamzel-cli render's`);
};
same('stereo.raw', stereo, 'one pass in stereo');
same('mono2.raw', mono, 'two passes in mono, rendered in odd pieces');
// 12.345 s is frame 544414.5: the nearest, rounding halves up, is 544415.
same('seek.raw', stereo.subarray(544415 * 2), 'after a seek to 12.345 s');
assert.equal(report.position.samples, 544415);
assert.equal(report.name, 'Tamzel demo: Northbound');
assert.equal(report.ticks * 882 * 2, stereo.length);
assert.equal(report.seconds, report.ticks / 50);
assert.equal(report.refused, 'No Velmor module');
const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
assert.equal(report.version, manifest.version, 'the package carries the engine\'s version');
console.log('ok: the tarball installs offline and renders tamzel-cli\'s bytes');
