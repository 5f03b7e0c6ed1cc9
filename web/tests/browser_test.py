#!/usr/bin/python3
"""The web player in a real browser: headless chromium driven through the
DevTools protocol against the page served by python's http.server.

It opens the demo by ?module=, checks the name, watches step and row advance
while it plays, reads non-silent samples out of the worklet and checks the
bytes the worklet plays against tamzel-cli's render, checks the worklet keeps
time while the main thread is busy, seeks with the bar and the keys, steps,
pauses, switches to mono, seeks far into a dense module and switches it to
mono while timing the worklet's calls on the audio thread, saves the WAV and compares its samples with the
command line's, takes a screenshot, and opens a gzip file, a packed file, a
file that is no module, a drop, and a module from another origin. In the
Amiga models it checks the samples after a change of sound, a seek, a step
and a switch of channels, at the device's rate and at another, and the
audio thread's longest call around a far seek and a switch on the dense
module.

Every wait is bounded; the browser and the server are ended by their process
ids whatever happens.
"""
import argparse
import base64
import gzip
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

import websocket  # Debian's python3-websocket

SAMPLES_PER_TICK = 882
OVERALL_SECONDS = 180
DENSE_SEEK = 14000
# A 128-frame call has 2.9 ms of sound to fill; the work of one stays far
# below (the worklet's clock counts whole milliseconds; some room for a loaded machine).
BUSY_LIMIT_MS = 5


class Failure(Exception):
    pass


class Devtools:
    """One DevTools websocket: calls with bounded waits, events kept aside."""

    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=30, suppress_origin=True)
        self.next_id = 0
        self.events = []

    def call(self, method, params=None, timeout=30):
        self.next_id += 1
        ident = self.next_id
        self.ws.send(json.dumps({"id": ident, "method": method, "params": params or {}}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"{method}: no answer in {timeout} s")
            self.ws.settimeout(left)
            message = json.loads(self.ws.recv())
            if message.get("id") == ident:
                if "error" in message:
                    raise Failure(f"{method}: {message['error']}")
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def evaluate(self, expression, timeout=30):
        result = self.call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                                "returnByValue": True}, timeout)
        if "exceptionDetails" in result:
            raise Failure(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what, timeout=15):
        deadline = time.monotonic() + timeout
        last_error = None
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except Failure as e:  # a page between two documents
                last_error, value = e, None
            if value:
                return value
            time.sleep(0.1)
        raise Failure(f"timed out after {timeout} s waiting for {what} ({expression}); last error: {last_error}")

    def close(self):
        self.ws.close()


def free_server(site, log):
    """python's http.server on a port the system picks, bound to 127.0.0.1."""
    server = subprocess.Popen(
        [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site],
        stdout=subprocess.PIPE, stderr=log, text=True)
    ready, _, _ = select.select([server.stdout], [], [], 15)
    line = server.stdout.readline() if ready else ""
    # "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
    words = line.split()
    if "port" not in words:
        server.kill()
        raise Failure(f"http.server did not start: {line!r}")
    return server, int(words[words.index("port") + 1])


def start_chromium(profile, log, autoplay=True):
    flags = [
        "--headless=new", "--disable-gpu", "--remote-debugging-port=0", f"--user-data-dir={profile}",
        "--no-first-run", "--no-default-browser-check",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--disable-default-apps", "--disable-breakpad", "--metrics-recording-only",
        "--password-store=basic", "--use-mock-keychain", "--window-size=1100,900",
        "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
        "--disable-dev-shm-usage",  # containers often give /dev/shm only 64 MB
    ]
    if autoplay:
        flags.append("--autoplay-policy=no-user-gesture-required")
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # chromium refuses to start its sandbox as root
    browser = subprocess.Popen([shutil.which("chromium") or "chromium", *flags, "about:blank"],
                               stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
    # With port 0 chromium picks a free port and writes it into the profile.
    active = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if browser.poll() is not None:
            raise Failure(f"chromium exited with {browser.returncode}")
        if os.path.exists(active):
            lines = open(active).read().split("\n")
            if len(lines) >= 2 and lines[1]:
                return browser, int(lines[0]), lines[1]
        time.sleep(0.1)
    raise Failure("chromium did not open its DevTools port in 30 s")


def stop(process, group=False):
    if process is None or process.poll() is not None:
        return
    try:
        if group:
            os.killpg(process.pid, signal.SIGTERM)
        else:
            process.terminate()
        process.wait(timeout=10)
    except (subprocess.TimeoutExpired, ProcessLookupError):
        if group:
            os.killpg(process.pid, signal.SIGKILL)
        else:
            process.kill()
        process.wait(timeout=10)


def cli_render(cli, module, out, mono=False):
    args = [cli, "render", module, "--format", "raw", "-o", out, "--force", "-q"] + (["--mono"] if mono else [])
    subprocess.run(args, check=True, timeout=60)
    with open(out, "rb") as f:
        return f.read()


def cli_amiga_render(cli, module, out, model, rate, ticks, led=False, mono=False):
    """The command line's floats of an Amiga model for ticks ticks."""
    args = [cli, "render", module, "--format", "raw", "-o", out, "--force", "-q", "--sound", model,
            "--rate", str(rate), "--sample-format", "f32", "--ticks", str(ticks)] + \
        (["--led"] if led else []) + (["--mono"] if mono else [])
    subprocess.run(args, check=True, timeout=60)
    with open(out, "rb") as f:
        data = f.read()
    return struct.unpack(f"<{len(data) // 4}f", data)


def check_amiga_tap(page, reference, what, channels=2):
    """20 ticks the worklet plays in an Amiga model, within one 16-bit step of the command line's floats."""
    tap = page.evaluate(TAP % 20, timeout=20)
    raw = base64.b64decode(tap["bytes"])
    got = struct.unpack(f"<{len(raw) // 4}f", raw)
    start = tap["startFrame"] * channels
    want = reference[start:start + len(got)]
    worst = max((abs(a - b) for a, b in zip(got, want)), default=1)
    check(tap["channels"] == channels and len(got) > 0 and len(got) == len(want) and worst <= 1 / 32768,
          f"{what}: the worklet plays the command line's samples from frame {tap['startFrame']} "
          f"({len(got)} samples, at most {worst * 32768:.3f} of a 16-bit step apart)")


def module_name(path):
    """The name as the file stores it: up to 26 bytes before the version tag."""
    with open(path, "rb") as f:
        return f.read(26).split(b"\0")[0].decode("latin-1")


def wav_parts(data):
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure("the saved file is no WAV")
    chunks, at = {}, 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks[name] = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    return chunks


def check(condition, what):
    if not condition:
        raise Failure(what)
    print(f"ok {what}")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


TAP = """tamzelPage.tap(%d).then(t => {
  let s = '';
  for (let i = 0; i < t.bytes.length; i += 8192) s += String.fromCharCode(...t.bytes.subarray(i, i + 8192));
  return { startFrame: t.startFrame, channels: t.channels, bytes: btoa(s) };
})"""

STATE = "tamzelPage.state()"
FIELDS = "({ name: el('name').textContent, step: el('step').textContent, row: el('row').textContent, " \
         "elapsed: el('elapsed').textContent, total: el('total').textContent, message: el('message').textContent })"


def check_tap(page, reference, channels, what):
    tap = page.evaluate(TAP % 20, timeout=20)
    got = base64.b64decode(tap["bytes"])
    start = tap["startFrame"] * channels
    want = reference[start:start + len(got)]
    check(tap["channels"] == channels and len(got) == 20 * SAMPLES_PER_TICK * channels and got == want,
          f"{what}: the worklet plays the command line's bytes from frame {tap['startFrame']} "
          f"(first difference at {first_difference(got, want)} of {len(got)})")
    return tap


def fields(page):
    return page.evaluate(f"(() => {{ const el = (id) => document.getElementById(id); return {FIELDS}; }})()")


def run(args, work):
    os.makedirs(work, exist_ok=True)
    site = os.path.join(work, "site")
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(args.site, site)
    with open(args.demo, "rb") as f:
        demo_bytes = f.read()
    with open(os.path.join(site, "demo.vlm.gz"), "wb") as f:
        f.write(gzip.compress(demo_bytes))
    with open(os.path.join(site, "packed.pp20"), "wb") as f:
        f.write(b"PP20" + bytes(2000))
    bad = os.path.join(work, "not-a-module.vlm")
    with open(bad, "wb") as f:
        f.write(bytes(range(256)) * 4)
    downloads = os.path.join(work, "downloads")
    shutil.rmtree(downloads, ignore_errors=True)
    os.makedirs(downloads)

    name = module_name(args.demo)
    stereo_ref = cli_render(args.cli, args.demo, os.path.join(work, "demo-stereo.raw"))
    mono_ref = cli_render(args.cli, args.demo, os.path.join(work, "demo-mono.raw"), mono=True)
    pass_ticks = len(stereo_ref) // (2 * SAMPLES_PER_TICK)
    dense = os.path.join(site, "dense.vlm")
    subprocess.run([args.dense_tool, dense], check=True, timeout=30)
    dense_stereo = cli_render(args.cli, dense, os.path.join(work, "dense-stereo.raw"))
    dense_mono = cli_render(args.cli, dense, os.path.join(work, "dense-mono.raw"), mono=True)

    log = open(os.path.join(work, "processes.log"), "w")
    server = browser = None
    profile = tempfile.mkdtemp(prefix="tamzel-chromium-", dir=work)
    second_profile = tempfile.mkdtemp(prefix="tamzel-chromium-", dir=work)
    try:
        server, port = free_server(site, log)
        browser, devtools_port, browser_path = start_chromium(profile, log)
        origin = f"http://127.0.0.1:{port}"
        control = Devtools(f"ws://127.0.0.1:{devtools_port}{browser_path}")
        control.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads,
                                                     "eventsEnabled": True})
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{devtools_port}/json/list", timeout=10))
        target = next(t for t in targets if t["type"] == "page")
        page = Devtools(target["webSocketDebuggerUrl"])
        for domain in ("Page", "Runtime", "Network"):
            page.call(f"{domain}.enable")

        def load(query, settle):
            page.call("Page.navigate", {"url": f"{origin}/index.html{query}"})
            page.wait_for("document.documentElement?.dataset.ready === 'true'", "the page to start")
            return page.wait_for(settle, f"the page to settle after {query}")

        # --- The demo by ?module=, playing ---
        load("?module=demo.vlm", "tamzelPage.state().playing && tamzelPage.state().tick > 10")
        f = fields(page)
        check(f["name"] == name, f"the name field shows {name!r}")
        check(f["total"] == "%d:%02d" % divmod(pass_ticks // 50, 60), f"the total time is one pass ({f['total']})")
        seen = []
        for _ in range(12):
            f = fields(page)
            seen.append((int(f["step"]), int(f["row"])))
            time.sleep(0.25)
        check(all(a <= b for a, b in zip(seen, seen[1:])) and len(set(seen)) >= 4,
              f"step and row advance while playing: {seen[0]} .. {seen[-1]}, {len(set(seen))} rows seen")
        started, before = time.monotonic(), page.evaluate(STATE)
        time.sleep(2.0)
        after, seconds = page.evaluate(STATE), time.monotonic() - started
        rate = (after["tick"] - before["tick"]) / seconds
        check(35 <= rate <= 65, f"about 50 ticks a second reach the page ({rate:.1f} a second)")
        level = page.wait_for("tamzelPage.outputLevel() > 0.02 && tamzelPage.outputLevel()",
                              "sound out of the worklet", timeout=10)
        check(level > 0.02, f"the worklet's output is not silent (peak {level:.3f})")
        check_tap(page, stereo_ref, 2, "stereo")
        waves = page.evaluate("""(() => {
            const c = document.getElementById('waves');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const black = (x, y) => d[(y * c.width + x) * 4] === 0 && d[(y * c.width + x) * 4 + 3] === 255;
            let boxes = 0, inner = 0;
            for (let v = 0; v < 4; ++v) {
              const top = v * 38;
              if (black(0, top) && black(31, top) && black(0, top + 33) && black(31, top + 33)) ++boxes;
              for (let y = top + 1; y < top + 33; ++y) for (let x = 1; x < 31; ++x) inner += black(x, y);
            }
            return { boxes, inner };
        })()""")
        check(waves["boxes"] == 4 and waves["inner"] > 4 * 30, f"four waveform panes drawn ({waves})")
        box = page.evaluate("(() => { const r = document.getElementById('player').getBoundingClientRect(); "
                            "return { x: r.x, y: r.y, width: r.width, height: r.height }; })()")
        clip = {"x": max(box["x"] - 16, 0), "y": max(box["y"] - 16, 0), "width": box["width"] + 32,
                "height": box["height"] + 32, "scale": 1}
        shot = page.call("Page.captureScreenshot", {"format": "png", "clip": clip})
        os.makedirs(os.path.dirname(os.path.abspath(args.screenshot)), exist_ok=True)
        with open(args.screenshot, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        print(f"ok screenshot in {args.screenshot}")

        # --- The tracks panel: the heard step's rows, in time with the audio clock ---
        song = json.loads(subprocess.run([args.cli, "info", "--song", "--json", args.demo], check=True,
                                         capture_output=True, text=True, timeout=30).stdout)
        page.wait_for("tamzelPage.tracks().step >= 0", "the tracks panel to show the heard step")
        panel_seen = []
        for _ in range(12):
            t = page.evaluate("(() => ({ panel: tamzelPage.tracks(), rendered: tamzelPage.state().tick }))()")
            p = t["panel"]
            panel_seen.append((p["step"], p["row"]))
            check_rows = song["sequence"][p["step"]]
            for v, cell in enumerate(p["heard"][1:]):
                want = song["tracks"][str(check_rows[v]["track"])][p["row"]]
                rest = "%X %X%02X" % (want["instrument"], want["effect"], want["param"])
                if cell[4:] != rest or (cell[:3] == "---") != (want["note"] == 0):
                    raise Failure(f"step {p['step']} row {p['row']} voice {v + 1}: the panel shows {cell!r}, "
                                  f"the song holds {want}")
            for v, header in enumerate(p["headers"]):
                if not header.startswith(f"{v + 1} Track {check_rows[v]['track']}+") and \
                        not header.startswith(f"{v + 1} Track {check_rows[v]['track']}-"):
                    raise Failure(f"voice {v + 1}'s header {header!r} names track {check_rows[v]['track']}")
            lag = t["rendered"] - p["tick"]
            if not 0 <= lag <= 25:
                raise Failure(f"the panel's tick {p['tick']} is heard behind the rendered {t['rendered']} "
                              f"by {lag} ticks, not the output's latency")
            time.sleep(0.25)
        check(all(a <= b for a, b in zip(panel_seen, panel_seen[1:])) and len(set(panel_seen)) >= 4,
              f"the tracks panel advances with the song, its rows and headers the song's: "
              f"{panel_seen[0]} .. {panel_seen[-1]}")
        clock = page.evaluate("""(() => { const c = document.querySelector('table.tracks'); return !!c; })()""")
        check(clock, "the panel is under the player")

        def click(selector):
            box = page.evaluate(f"(() => {{ const r = document.querySelector({selector!r}).getBoundingClientRect(); "
                                "return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()")
            for kind in ("mousePressed", "mouseReleased"):
                page.call("Input.dispatchMouseEvent", {"type": kind, "x": box["x"], "y": box["y"],
                                                       "button": "left", "clickCount": 1})

        click('button.voice[data-voice="0"]')
        page.wait_for("tamzelPage.tracks().voices === 14 && tamzelPage.tracks().headers[0].includes('muted')",
                      "a click on voice 1's header to mute it")
        muted_ref = os.path.join(work, "demo-muted.raw")
        subprocess.run([args.cli, "render", args.demo, "--format", "raw", "-o", muted_ref, "--force", "-q",
                        "--mute", "1"], check=True, timeout=60)
        with open(muted_ref, "rb") as f:
            muted_bytes = f.read()
        time.sleep(0.1)  # past the tick that was mixed when the click came
        check_tap(page, muted_bytes, 2, "voice 1 muted by a click on its header")
        time.sleep(0.5)
        box = page.evaluate("(() => { const r = document.getElementById('tracks').getBoundingClientRect(); "
                            "return { x: r.x, y: r.y, width: r.width, height: r.height }; })()")
        shot = page.call("Page.captureScreenshot", {"format": "png", "clip": {
            "x": max(box["x"] - 8, 0), "y": max(box["y"] - 8, 0), "width": box["width"] + 16,
            "height": box["height"] + 16, "scale": 1}, "captureBeyondViewport": True})
        panel_shot = os.path.join(os.path.dirname(os.path.abspath(args.screenshot)), "tracks.png")
        with open(panel_shot, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        print(f"ok screenshot of the tracks panel in {panel_shot}")
        click('button.voice[data-voice="0"]')
        page.wait_for("tamzelPage.tracks().voices === 15", "a second click to unmute it")
        time.sleep(0.1)
        check_tap(page, stereo_ref, 2, "voice 1 heard again")

        # --- A busy main thread leaves no gap: the worklet renders a frame for every frame played ---
        # The lead: frames rendered less the context frame the next one plays
        # on, the same whether the worklet reported from a render call or
        # from a message between two.
        lead = page.evaluate("(() => { const s = tamzelPage.state(); return s.samples - s.at; })()")
        page.evaluate("(() => { const t = performance.now(); while (performance.now() - t < 1500) {} })()")
        time.sleep(0.3)
        s = page.evaluate(STATE)
        check(s["samples"] - s["at"] == lead and s["playing"],
              f"1.5 s of a busy main thread: the worklet kept pace (lead {lead} -> {s['samples'] - s['at']})")

        # --- Seeking with the bar, the keys; steps; pause ---
        target_tick = pass_ticks // 2
        page.evaluate(f"""(() => {{ const s = document.getElementById('seek'); s.value = '{target_tick}';
            s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); }})()""")
        s = page.wait_for(f"(() => {{ const s = tamzelPage.state(); return s.tick <= {target_tick} + 60 && "
                          f"s.tick >= {target_tick} && s; }})()", "the seek to land on its tick")
        # The fields are drawn on the animation frame after the state arrives;
        # the seek lands on the tick itself, maybe a tick before a new step.
        f = page.wait_for("(() => { const s = tamzelPage.state(); const f = document.getElementById('step').textContent; "
                          "return f === String(s.step) && { step: f, tick: s.tick }; })()", "the step field to follow the seek")
        check(f is not None, f"after the seek to tick {target_tick}: step {f['step']} at tick {f['tick']}")
        check_tap(page, stereo_ref, 2, "after the seek")

        # How far the frames rendered lead the context's: constant while the
        # song plays on without a gap, a skip or a repeat.
        def lead():
            return page.evaluate("(() => { const s = tamzelPage.state(); return s.samples - s.at; })()")

        def seek_bar(tick):
            page.evaluate(f"""(() => {{ const s = document.getElementById('seek'); s.value = '{tick}';
                s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); }})()""")

        def key(name, code, vk, text=""):
            for kind in ("keyDown", "keyUp"):
                params = {"type": kind, "key": name, "code": code, "windowsVirtualKeyCode": vk}
                if text and kind == "keyDown":
                    params["text"] = text
                page.call("Input.dispatchKeyEvent", params)

        here = page.evaluate(STATE)["tick"]
        key("ArrowLeft", "ArrowLeft", 37)
        page.wait_for(f"tamzelPage.state().tick < {here} - 100", "the left arrow to seek back")
        check(True, "the left arrow seeks back")
        here = page.evaluate(STATE)["tick"]
        key("ArrowRight", "ArrowRight", 39)
        page.wait_for(f"tamzelPage.state().tick > {here} + 100", "the right arrow to seek on")
        check(True, "the right arrow seeks on")
        key(" ", "Space", 32, " ")
        page.wait_for("!tamzelPage.state().playing", "space to pause")
        paused_at = page.evaluate(STATE)["tick"]
        time.sleep(0.5)
        check(page.evaluate(STATE)["tick"] == paused_at, "space pauses: the position stands still")
        # Stepping while paused: nothing else moves the step, so the test sees
        # only what + and - do, whatever the load on the machine.
        step_before = page.evaluate(STATE)["step"]
        key("+", "Equal", 187, "+")
        s = page.wait_for(f"(() => {{ const s = tamzelPage.state(); return s.step !== {step_before} && s; }})()",
                          "the + key to step")
        check(s["step"] == step_before + 1 and s["row"] == 0, f"+ moves from step {step_before} to {s['step']}, row 0")
        page.evaluate("document.getElementById('back').click()")
        s = page.wait_for(f"(() => {{ const s = tamzelPage.state(); return s.step === {step_before} && s; }})()",
                          "the - button to step back")
        check(s["row"] == 0, f"- moves back to step {step_before}")
        paused_at = page.evaluate(STATE)["tick"]
        key(" ", "Space", 32, " ")
        page.wait_for(f"tamzelPage.state().playing && tamzelPage.state().tick > {paused_at}", "space to play on")
        check(True, "space plays on")

        # --- Mono ---
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 1", "mono")
        check_tap(page, mono_ref, 1, "mono")
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 2", "stereo again")

        # --- The Amiga models: floats at the context's own rate, the command line's samples ---
        def choose(model, led=None):
            page.evaluate(f"""(() => {{ const s = document.getElementById('sound'); s.value = '{model}';
                s.dispatchEvent(new Event('change')); }})()""")
            if led is not None:
                page.evaluate(f"""(() => {{ const l = document.getElementById('led'); l.checked = {str(led).lower()};
                    l.dispatchEvent(new Event('change')); }})()""")
            # The LED filter too: a change of model and one of the filter
            # right after it are two switches, and the second must be done.
            # A new context's worklet holds (silent, no place of its own)
            # until the worker's state for the place comes.
            led_wanted = "" if led is None else f" && tamzelPage.state().led === {str(led).lower()}"
            page.wait_for(f"tamzelPage.state().sound === '{model}' && tamzelPage.state().playing && "
                          f"!tamzelPage.state().holding{led_wanted}", f"sound {model}")

        here = page.evaluate(STATE)["tick"]
        choose("a500", led=True)
        s = page.evaluate(STATE)
        own_rate = page.evaluate("(() => { const c = new AudioContext(); const r = c.sampleRate; c.close(); "
                                 "return r; })()")
        check(s["rate"] == own_rate, f"an Amiga model plays at the context's own rate ({s['rate']} Hz, "
                                     f"the device's {own_rate} Hz)")
        check(here <= s["tick"] <= here + 100, f"the change of sound keeps the place (tick {here} -> {s['tick']})")
        reference_ticks = pass_ticks + 200
        a500 = cli_amiga_render(args.cli, args.demo, os.path.join(work, "demo-a500.raw"), "a500", s["rate"],
                                reference_ticks, led=True)
        check_amiga_tap(page, a500, "Amiga 500 with the LED filter")
        page.evaluate(f"""(() => {{ const s = document.getElementById('seek'); s.value = '{target_tick}';
            s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); }})()""")
        page.wait_for(f"(() => {{ const s = tamzelPage.state(); return s.tick <= {target_tick} + 60 && "
                      f"s.tick >= {target_tick} && s; }})()", "an Amiga model's seek to land")
        check_amiga_tap(page, a500, "Amiga 500 after a seek")
        # A step and the switches to mono and back: each lands on the samples
        # of a render that played up to there (done by the seek worker).
        step_before = page.evaluate(STATE)["step"]
        key("+", "Equal", 187, "+")
        s = page.wait_for(f"(() => {{ const s = tamzelPage.state(); return s.step === {step_before} + 1 && s; }})()",
                          "the + key to step in an Amiga model")
        check_amiga_tap(page, a500, f"Amiga 500 after a step to {s['step']}")
        a500_mono = cli_amiga_render(args.cli, args.demo, os.path.join(work, "demo-a500-mono.raw"), "a500", s["rate"],
                                     reference_ticks, led=True, mono=True)
        before = lead()
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 1", "mono in an Amiga model")
        after = lead()
        check(after == before, f"the switch to mono in an Amiga model neither skips nor repeats (lead {before} -> {after})")
        check_amiga_tap(page, a500_mono, "Amiga 500 in mono", channels=1)
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 2", "stereo again in an Amiga model")
        check_amiga_tap(page, a500, "Amiga 500 in stereo again")
        before = lead()
        choose("a1200", led=False)
        after = lead()
        check(after == before, f"the change of model neither skips nor repeats (lead {before} -> {after})")
        a1200 = cli_amiga_render(args.cli, args.demo, os.path.join(work, "demo-a1200.raw"), "a1200", s["rate"],
                                 reference_ticks)
        check_amiga_tap(page, a1200, "Amiga 1200")
        choose("exact")
        check(page.evaluate(STATE)["rate"] == 44100, "the exact mode plays at 44100 Hz again")
        check_tap(page, stereo_ref, 2, "exact after the Amiga models")
        # Another rate than the device's: a context made at a fixed rate, for this check.
        other_rate = 44100 if own_rate == 48000 else 48000
        page.evaluate(f"tamzelPage.useAmigaRate({other_rate})")
        choose("a1200", led=True)
        check(page.evaluate(STATE)["rate"] == other_rate,
              f"an Amiga model plays at {other_rate} Hz in a context of that rate")
        a1200_other = cli_amiga_render(args.cli, args.demo, os.path.join(work, "demo-a1200-other.raw"), "a1200",
                                       other_rate, reference_ticks, led=True)
        check_amiga_tap(page, a1200_other, f"Amiga 1200 with the LED filter at {other_rate} Hz")
        seek_bar(target_tick // 3)
        page.wait_for(f"(() => {{ const s = tamzelPage.state(); return s.tick <= {target_tick // 3} + 60 && "
                      f"s.tick >= {target_tick // 3} && s; }})()", f"a seek at {other_rate} Hz to land")
        check_amiga_tap(page, a1200_other, f"Amiga 1200 at {other_rate} Hz after a seek")
        page.evaluate("tamzelPage.useAmigaRate(undefined)")
        choose("exact")

        # --- Save as WAV ---
        page.evaluate("document.getElementById('save').click()")
        wav_path = os.path.join(downloads, "demo.wav")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and not (
                os.path.exists(wav_path) and not any(n.endswith(".crdownload") for n in os.listdir(downloads))):
            time.sleep(0.2)
        check(os.path.exists(wav_path), "Save as WAV saves demo.wav")
        with open(wav_path, "rb") as w:
            chunks = wav_parts(w.read())
        fmt = struct.unpack("<HHIIHH", chunks[b"fmt "][:16])
        check(fmt == (1, 2, 44100, 88200, 2, 8), f"the WAV is 8-bit stereo PCM at 44100 Hz {fmt}")
        info = chunks.get(b"LIST", b"")
        check(info[:4] == b"INFO" and info[4:8] == b"INAM" and
              info[12:12 + len(name)].decode("latin-1") == name, "the WAV's title is the module's name")
        data = chunks[b"data"]
        check(data == stereo_ref, f"the WAV's samples are the command line's render "
                                  f"({len(data)} bytes, first difference at {first_difference(data, stereo_ref)})")

        # --- The dense module: a far seek and a switch of channels leave the audio thread free ---
        # The first seek into a long, busy song and a switch to the other channel
        # count are the heaviest things the player does; the audio thread must not
        # be the one doing them, or the sound drops out.
        page.evaluate("tamzelPage.longest()")
        load("?module=dense.vlm", "tamzelPage.state().playing && tamzelPage.state().tick > 10")
        open_ms = page.evaluate("tamzelPage.longest()")
        dense_ticks = len(dense_stereo) // (2 * SAMPLES_PER_TICK)
        check(dense_ticks > DENSE_SEEK + 100, f"the dense module is {dense_ticks} ticks long")
        page.evaluate("tamzelPage.longest()")
        time.sleep(0.5)
        playing_ms = page.evaluate("tamzelPage.longest()")
        page.evaluate(f"""(() => {{ const s = document.getElementById('seek'); s.value = '{DENSE_SEEK}';
            s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change')); }})()""")
        page.wait_for(f"(() => {{ const t = tamzelPage.state().tick; return t >= {DENSE_SEEK} && t <= {DENSE_SEEK} + 60; }})()",
                      "the seek into the dense module to land")
        check_tap(page, dense_stereo, 2, f"after a seek to tick {DENSE_SEEK} of the dense module")
        seek_ms = page.evaluate("tamzelPage.longest()")
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 1", "mono on the dense module")
        check_tap(page, dense_mono, 1, "the dense module after the switch to mono")
        switch_ms = page.evaluate("tamzelPage.longest()")
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 2", "stereo again")
        print(f"audio thread, longest call: {open_ms:.2f} ms around the opening, {playing_ms:.2f} ms playing, {seek_ms:.2f} ms around the seek, "
              f"{switch_ms:.2f} ms around the switch to mono")
        check(open_ms < BUSY_LIMIT_MS and seek_ms < BUSY_LIMIT_MS and switch_ms < BUSY_LIMIT_MS,
              f"the opening, the seek and the switch keep every call of the audio thread under {BUSY_LIMIT_MS} ms "
              f"({open_ms:.2f}, {seek_ms:.2f} and {switch_ms:.2f} ms)")

        # --- The same in an Amiga model: the worker renders the chip up to the place ---
        # Opened afresh in the model, so that the far seek comes before the
        # worker has built its snapshots that far.
        choose("a500", led=True)
        amiga_rate = page.evaluate(STATE)["rate"]
        page.evaluate("tamzelPage.longest()")
        document = page.call("DOM.getDocument")
        node = page.call("DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": "#file"})
        page.call("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [dense]})
        page.wait_for("tamzelPage.state().playing && tamzelPage.state().tick < 100 && tamzelPage.state().sound === 'a500'",
                      "the dense module to open afresh in an Amiga model")
        amiga_open_ms = page.evaluate("tamzelPage.longest()")
        dense_a500 = cli_amiga_render(args.cli, dense, os.path.join(work, "dense-a500.raw"), "a500", amiga_rate,
                                      DENSE_SEEK + 200, led=True)
        dense_a500_mono = cli_amiga_render(args.cli, dense, os.path.join(work, "dense-a500-mono.raw"), "a500",
                                           amiga_rate, DENSE_SEEK + 200, led=True, mono=True)
        page.evaluate("tamzelPage.longest()")
        time.sleep(0.3)
        amiga_playing_ms = page.evaluate("tamzelPage.longest()")
        seek_bar(DENSE_SEEK)
        page.wait_for(f"(() => {{ const t = tamzelPage.state().tick; return t >= {DENSE_SEEK} && t <= {DENSE_SEEK} + 60; }})()",
                      "an Amiga seek into the dense module to land", timeout=30)
        check_amiga_tap(page, dense_a500, f"Amiga 500 after a seek to tick {DENSE_SEEK} of the dense module")
        amiga_seek_ms = page.evaluate("tamzelPage.longest()")
        before = lead()
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 1", "mono on the dense module in an Amiga model", timeout=30)
        after = lead()
        check(after == before, f"the switch to mono on the dense module neither skips nor repeats (lead {before} -> {after})")
        check_amiga_tap(page, dense_a500_mono, "the dense module in mono, Amiga 500", channels=1)
        amiga_switch_ms = page.evaluate("tamzelPage.longest()")
        page.evaluate("document.getElementById('stereo').click()")
        page.wait_for("tamzelPage.state().channels === 2", "stereo again in an Amiga model", timeout=30)
        choose("exact")
        print(f"audio thread in an Amiga model, longest call: {amiga_open_ms:.2f} ms around the opening, "
              f"{amiga_playing_ms:.2f} ms playing, {amiga_seek_ms:.2f} ms around the far seek, "
              f"{amiga_switch_ms:.2f} ms around the switch to mono")
        check(amiga_open_ms <= BUSY_LIMIT_MS and amiga_seek_ms <= BUSY_LIMIT_MS and amiga_switch_ms <= BUSY_LIMIT_MS,
              f"in an Amiga model the opening, the far seek and the switch keep every call of the audio thread "
              f"within {BUSY_LIMIT_MS} ms ({amiga_open_ms:.2f}, {amiga_seek_ms:.2f} and {amiga_switch_ms:.2f} ms)")

        # --- Other ways in, and refusals ---
        load("?module=demo.vlm.gz", "tamzelPage.state().playing")
        check(fields(page)["name"] == name, "a gzip file opens as the module it holds")
        load("?module=packed.pp20", "document.getElementById('message').textContent.includes('PowerPacker')")
        f = fields(page)
        check("tamzel-cli" in f["message"] and not page.evaluate(STATE)["playing"],
              f"a PowerPacker file is named and sent to the other programs: {f['message']!r}")
        document = page.call("DOM.getDocument")
        node = page.call("DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": "#file"})
        page.call("DOM.setFileInputFiles", {"nodeId": node["nodeId"], "files": [bad]})
        page.wait_for("document.getElementById('message').textContent.includes('No Velmor module')",
                      "the loader's message for a file that is no module")
        check(True, "opening a file that is no module shows \"No Velmor module\"")
        example_name = module_name(os.path.join(os.path.dirname(args.demo), "example.vlm"))
        page.evaluate("""fetch('example.vlm').then(r => r.blob()).then(b => {
            const dt = new DataTransfer();
            dt.items.add(new File([b], 'example.vlm'));
            document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
        })""")
        page.wait_for(f"document.getElementById('name').textContent === {json.dumps(example_name)}", "the drop")
        check(True, "a dropped module opens")
        load(f"?module=http://localhost:{port}/demo.vlm",
             "document.getElementById('message').textContent.includes('own site')")
        check(not page.evaluate(STATE)["playing"], "a module on another origin is refused")

        # --- Nothing beyond the page's own files, and no script errors ---
        urls = {e["params"]["request"]["url"] for e in page.events if e["method"] == "Network.requestWillBeSent"}
        foreign = sorted(u for u in urls if not u.startswith(origin + "/") and not u.startswith(("blob:", "data:")))
        check(not foreign, f"every request stays on the page's origin ({len(urls)} URLs)")
        errors = [e["params"] for e in page.events if e["method"] == "Runtime.exceptionThrown"]
        check(not errors, f"no script errors {errors[:1]}")
        page.close()
        control.close()
        stop(browser, group=True)

        # --- A browser that holds sound back until the user clicks, as browsers do by default ---
        browser, devtools_port, _ = start_chromium(second_profile, log, autoplay=False)
        targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{devtools_port}/json/list", timeout=10))
        page = Devtools(next(t for t in targets if t["type"] == "page")["webSocketDebuggerUrl"])
        page.call("Page.navigate", {"url": f"{origin}/index.html?module=demo.vlm"})
        page.wait_for("document.getElementById('message').textContent.includes('Press Play')",
                      "the page to ask for a click")
        check(page.evaluate("document.getElementById('play').textContent") == "Play" and
              page.evaluate("tamzelPage.outputLevel()") == 0, "without a click the page waits, silent, showing Play")
        box = page.evaluate("(() => { const r = document.getElementById('play').getBoundingClientRect(); "
                            "return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()")
        for kind in ("mousePressed", "mouseReleased"):
            page.call("Input.dispatchMouseEvent", {"type": kind, "x": box["x"], "y": box["y"], "button": "left",
                                                   "clickCount": 1})
        page.wait_for("document.getElementById('play').textContent === 'Pause' && tamzelPage.outputLevel() > 0.02",
                      "the click on Play to start the sound")
        check(True, "a click on Play starts the sound")
        page.close()
    finally:
        stop(browser, group=True)
        stop(server)
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(second_profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--demo", required=True)
    parser.add_argument("--dense-tool", required=True, help="make-dense-module of the default build")
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot", required=True)
    args = parser.parse_args()
    for path, what in ((args.cli, "the native tamzel-cli (make build)"),
                       (args.dense_tool, "make-dense-module (make build)"),
                       (os.path.join(args.site, "tamzel.wasm"), "the web build (make web)")):
        if not os.path.exists(path):
            print(f"browser_test: missing {what}: {path}", file=sys.stderr)
            return 1
    def out_of_time(*_):
        raise Failure(f"the whole test took over {OVERALL_SECONDS} s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(OVERALL_SECONDS)
    try:
        run(args, os.path.abspath(args.work))
    except (Failure, websocket.WebSocketException, OSError, subprocess.SubprocessError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
