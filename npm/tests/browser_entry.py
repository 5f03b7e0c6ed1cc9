#!/usr/bin/env python3
"""The package's browser entry in headless chromium: the tarball unpacked into
a static site, imported as an ES module, its wasm found three ways (beside
the module, from a URL given, from bytes given), each rendering the demo to
the bytes of tamzel-cli render --format raw (compared by length and hash).

usage: browser_entry.py TARBALL TAMZEL_CLI DEMO WORK_DIR"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile

PAGE = """<!doctype html><meta charset="utf-8"><title>npm entry</title><pre id="out">pending</pre>
<script type="module">
import { loadTamzel } from './tamzel/browser.mjs';
const out = document.getElementById('out');
try {
  const wasmUrl = new URL('./elsewhere/engine.wasm', location.href);
  const ways = [['beside', () => ({})], ['url', () => ({ wasm: wasmUrl })],
    ['bytes', async () => ({ wasm: await (await fetch(wasmUrl)).arrayBuffer() })]];
  const demo = new Uint8Array(await (await fetch('./demo.vlm')).arrayBuffer());
  const results = {};
  for (const [how, options] of ways) {
    const tamzel = await loadTamzel(await options());
    const song = tamzel.open(demo);
    const renderer = song.renderer();
    const buffer = new Uint8Array(65536);
    let hash = 2166136261, length = 0, n;
    while ((n = renderer.render(buffer)) > 0) {
      for (let i = 0; i < n; ++i) hash = Math.imul(hash ^ buffer[i], 16777619) >>> 0;
      length += n;
    }
    results[how] = { name: song.name, length, hash };
  }
  results.leaked = typeof globalThis.createTamzel;
  out.textContent = JSON.stringify(results);
} catch (e) {
  out.textContent = 'error: ' + e;
}
</script>
"""


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    tarball, cli, demo, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    site = os.path.join(work, 'site')
    os.makedirs(os.path.join(site, 'elsewhere'))
    with tarfile.open(tarball) as t:
        t.extractall(work)
    os.rename(os.path.join(work, 'package'), os.path.join(site, 'tamzel'))
    shutil.copy(os.path.join(site, 'tamzel', 'tamzel.wasm'), os.path.join(site, 'elsewhere', 'engine.wasm'))
    shutil.copy(demo, os.path.join(site, 'demo.vlm'))
    with open(os.path.join(site, 'index.html'), 'w') as f:
        f.write(PAGE)
    raw = os.path.join(work, 'demo.raw')
    subprocess.run([cli, 'render', '--quiet', '--force', '--format', 'raw', '-o', raw, demo], check=True)
    with open(raw, 'rb') as f:
        want = f.read()

    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        port = s.getsockname()[1]
    server = subprocess.Popen([sys.executable, '-m', 'http.server', str(port), '--bind', '127.0.0.1'],
                              cwd=site, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    profile = tempfile.mkdtemp(dir=work)
    try:
        for _ in range(50):
            try:
                socket.create_connection(('127.0.0.1', port), timeout=0.2).close()
                break
            except OSError:
                subprocess.run(['sleep', '0.1'])
        dom = subprocess.run(['chromium', '--headless=new', '--no-sandbox', '--disable-gpu',
                              f'--user-data-dir={profile}', '--virtual-time-budget=20000', '--dump-dom',
                              f'http://127.0.0.1:{port}/index.html'],
                             capture_output=True, text=True, timeout=120).stdout
    finally:
        server.terminate()
        server.wait()
    text = dom.split('<pre id="out">', 1)[-1].split('</pre>', 1)[0]
    try:
        results = json.loads(text)
    except ValueError:
        print(f'the page says: {text[:500]}')
        return 1
    failures = 0
    for how in ('beside', 'url', 'bytes'):
        got = results.get(how, {})
        ok = got.get('length') == len(want) and got.get('hash') == fnv1a(want) and \
            got.get('name') == 'Tamzel demo: Northbound'
        print(f'{"ok  " if ok else "FAIL"} - wasm {how}: {got}')
        failures += not ok
    ok = results.get('leaked') == 'undefined'
    print(f'{"ok  " if ok else "FAIL"} - the glue sets no global createTamzel')
    failures += not ok
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
