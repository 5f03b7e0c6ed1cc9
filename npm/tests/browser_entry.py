#!/usr/bin/env python3
"""The package's browser entry in headless chromium: the tarball unpacked into
a static site, imported as an ES module, its wasm found three ways (beside
the module, from a URL given, from bytes given), each rendering the demo to
the bytes of tamzel-cli render --format raw (compared by length and hash).

usage: browser_entry.py TARBALL TAMZEL_CLI DEMO WORK_DIR"""
import functools
import http.server
import json
import os
import queue
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading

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
  out.textContent = JSON.stringify({ error: String(e) });
}
await fetch('./result', { method: 'POST', body: out.textContent });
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

    # The page posts what it found to /result; the server hands it over.
    results = queue.Queue()

    class Handler(http.server.SimpleHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers['Content-Length'])).decode()
            self.send_response(204)
            self.end_headers()
            results.put(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Handler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.mkdtemp(dir=work)
    browser = subprocess.Popen(['chromium', '--headless=new', '--no-sandbox', '--disable-gpu',
                                f'--user-data-dir={profile}',
                                f'http://127.0.0.1:{server.server_address[1]}/index.html'],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        text = results.get(timeout=120)
    except queue.Empty:
        text = 'nothing within 120 s'
    finally:
        browser.terminate()
        browser.wait()
        server.shutdown()
    try:
        results = json.loads(text)
    except ValueError:
        results = {'error': text}
    if 'error' in results:
        print(f'the page says: {results["error"][:500]}')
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
