#!/usr/bin/env node
// Assembles the npm package from the web build's engine (tamzel.js,
// tamzel.wasm, engine.mjs) and this folder's entries, and packs it with
// `npm pack`:   node build.mjs SITE_DIR OUT_DIR VERSION LICENSE
// Writes OUT_DIR/package/ and OUT_DIR/tamzel-VERSION.tgz.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const [site, out, version, licence] = process.argv.slice(2);
if (!licence) {
  process.stderr.write('usage: build.mjs SITE_DIR OUT_DIR VERSION LICENSE\n');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const dir = path.join(out, 'package');
fs.rmSync(dir, { recursive: true, force: true });
fs.mkdirSync(dir, { recursive: true });

for (const name of ['api.mjs', 'node.mjs', 'browser.mjs', 'index.d.ts', 'README.md']) {
  fs.copyFileSync(path.join(here, name), path.join(dir, name));
}
fs.copyFileSync(licence, path.join(dir, 'LICENSE'));
fs.copyFileSync(path.join(site, 'engine.mjs'), path.join(dir, 'engine.mjs'));
fs.copyFileSync(path.join(site, 'tamzel.wasm'), path.join(dir, 'tamzel.wasm'));
// The package is "type": "module", so the CommonJS glue needs its own ending.
const glue = fs.readFileSync(path.join(site, 'tamzel.js'), 'utf8');
fs.writeFileSync(path.join(dir, 'tamzel.cjs'), glue);
// The same glue as an ES module for browsers: its CommonJS export goes into
// a local `module` (so it sets no global) and leaves as the default export.
fs.writeFileSync(path.join(dir, 'tamzel-glue.mjs'),
  '// emscripten\'s MODULARIZE glue of the engine, as an ES module.\n' +
  'const module = { exports: {} };\nconst exports = module.exports;\n' + glue +
  '\nexport default module.exports;\n');

const manifest = {
  name: 'tamzel',
  version,
  description: 'Velmor modules (four-voice Amiga music) rendered by WebAssembly, byte for byte as tamzel-cli',
  license: 'MIT',
  type: 'module',
  keywords: ['amiga', 'music', 'module', 'tracker', 'audio', 'webassembly'],
  types: './index.d.ts',
  main: './node.mjs',
  browser: './browser.mjs',
  exports: {
    '.': {
      types: './index.d.ts',
      node: './node.mjs',
      browser: './browser.mjs',
      default: './browser.mjs',
    },
    './browser': { types: './index.d.ts', default: './browser.mjs' },
    './tamzel.wasm': './tamzel.wasm',
    './package.json': './package.json',
  },
  files: ['api.mjs', 'node.mjs', 'browser.mjs', 'engine.mjs', 'tamzel.cjs', 'tamzel-glue.mjs', 'tamzel.wasm',
    'index.d.ts', 'README.md', 'LICENSE'],
  sideEffects: false,
  engines: { node: '>=18' },
};
fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify(manifest, null, 2) + '\n');

const packed = execFileSync('npm', ['pack', '--silent', '--pack-destination', path.resolve(out)],
  { cwd: dir, encoding: 'utf8', env: { ...process.env, npm_config_update_notifier: 'false' } }).trim();
process.stdout.write(path.join(out, packed.split('\n').pop()) + '\n');
