#!/usr/bin/env python3
"""Latency through a real sound server: how long after `tamzel-cli play`
starts the demo's first note reaches the sink (the tune's own lead-in left
out), how long after a seek key the new place is heard in play, and the same
for the desktop program's MPRIS seek (with any stale sound heard between).

Each run starts a private PulseAudio (or PipeWire with pipewire-pulse) with a
null sink and times the arrival of parec's chunks from its monitor, so every
figure includes parec's own 5 ms or so.

Usage: dbus-run-session -- bench/server_latency.py [BUILD_DIR] [pulseaudio|pipewire] [RUNS]
"""

import os
import pty
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "sound_server"))
import sound_servers as ss  # noqa: E402

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
kind = sys.argv[2] if len(sys.argv) > 2 else "pulseaudio"
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
cli = os.path.join(build, "cli", "tamzel-cli")
desktop = os.path.join(build, "app", "tamzel")
module = os.path.join(here, "..", "examples", "demo.vlm")

FRAME = ss.FRAME_BYTES
CHUNK = 441 * FRAME  # 10 ms


def render(secs):
    out = subprocess.run([cli, "render", "--format", "raw", "--seconds", str(secs), "-q", "-o", "-", module],
                         capture_output=True, check=True)
    return ss.samples_from_bytes(out.stdout)


def song_at(song, data, offset, near=None):
    """Where in the song the 10 ms of capture at offset lie (bytes), or None."""
    chunk = data[offset:offset + CHUNK]
    if len(chunk) < CHUNK or chunk == bytes(CHUNK):
        return None
    if near is not None:
        lo = max(0, near - 2 * ss.RATE * FRAME)
        at = ss.find_frames(song[lo:near + 2 * ss.RATE * FRAME], chunk)
        return None if at is None else lo + at
    return ss.find_frames(song, chunk)


def offset_at(stamps, t):
    """The capture's byte offset that arrived at time t."""
    for end, at in stamps:
        if at >= t:
            return end
    return stamps[-1][0]


def seek_heard(song, data, stamps, asked, jump):
    """After a seek asked at `asked` that moves the song by `jump` bytes: when
    the new place was first heard, and how much sound of neither place came
    between (stale sound), in seconds."""
    start = offset_at(stamps, asked) - 2 * CHUNK
    start -= start % FRAME
    before = None
    for o in range(start, start - 40 * CHUNK, -CHUNK):
        before = song_at(song, data, o)
        if before is not None:
            before -= o  # song offset = capture offset + before
            break
    if before is None:
        return None, None
    stale = 0
    for o in range(start, len(data) - CHUNK, CHUNK):
        at = song_at(song, data, o)
        if at is None:
            continue
        drift = at - (o + before)
        if abs(drift - jump) < ss.RATE * FRAME // 2:
            return capture_arrival(stamps, o) - asked, stale / (ss.RATE * FRAME)
        if abs(drift) > FRAME * 64:
            stale += CHUNK
    return None, None


def capture_arrival(stamps, offset):
    for end, at in stamps:
        if end > offset:
            return at
    return stamps[-1][1]


def first_note(server, song):
    lead_in = ss.first_sound(song) / FRAME / ss.RATE
    capture = ss.Capture(server)
    time.sleep(2.5)  # a new stream on an unrecorded null sink stalls at first
    started = time.monotonic()
    p = subprocess.Popen([cli, "play", "--seconds", "1.5", module], env=server.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.wait(timeout=30)
    data, stamps = capture.snapshot()
    capture.stop()
    first = ss.first_sound(data, offset_at(stamps, started) - CHUNK)
    return capture_arrival(stamps, first) - started - lead_in


def play_seek(server, song):
    capture = ss.Capture(server)
    time.sleep(2.5)
    controller, terminal = pty.openpty()
    p = subprocess.Popen([cli, "play", "--seconds", "30", module], env=server.env, stdin=terminal,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(terminal)
    time.sleep(3.0)
    asked = time.monotonic()
    os.write(controller, b"\x1b[C")  # right arrow: 10 s on
    time.sleep(1.5)
    os.write(controller, b"q")
    p.wait(timeout=30)
    os.close(controller)
    data, stamps = capture.snapshot()
    capture.stop()
    return seek_heard(song, data, stamps, asked, 10 * ss.RATE * FRAME)


def desktop_seek(server, song):
    env = dict(server.env, QT_QPA_PLATFORM="offscreen", QT_QPA_PLATFORMTHEME="")
    capture = ss.Capture(server)
    time.sleep(2.5)
    app = subprocess.Popen([desktop, "--new-instance", module], env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            r = subprocess.run(["playerctl", "-p", "tamzel", "status"], env=env, capture_output=True, text=True)
            if r.stdout.strip() == "Playing":
                break
            time.sleep(0.05)
        time.sleep(3.0)
        position = subprocess.run(["playerctl", "-p", "tamzel", "position"], env=env, capture_output=True,
                                  text=True).stdout.strip()
        target = float(position) + 10
        asked = time.monotonic()
        subprocess.run(["playerctl", "-p", "tamzel", "position", f"{target:.3f}"], env=env)
        time.sleep(1.5)
    finally:
        app.kill()
        app.wait()
    data, stamps = capture.snapshot()
    capture.stop()
    return seek_heard(song, data, stamps, asked, 10 * ss.RATE * FRAME)


def summary(name, values, unit=1000, suffix="ms"):
    values = [v for v in values if v is not None]
    if not values:
        print(f"{name}: not measured")
        return
    print(f"{name}: median {statistics.median(values) * unit:.0f} {suffix}, "
          f"best {min(values) * unit:.0f}, worst {max(values) * unit:.0f} ({len(values)} runs)")


def main():
    song = render(40)
    server = ss.SoundServer(kind)
    server.start()
    try:
        notes, seeks, desk, stale = [], [], [], []
        for _ in range(runs):
            notes.append(first_note(server, song))
            heard, _ = play_seek(server, song)
            seeks.append(heard)
            if os.path.exists(desktop):
                heard, old = desktop_seek(server, song)
                desk.append(heard)
                stale.append(old)
        print(f"{kind}, SDL's pulseaudio driver, parec's latency included:")
        summary("first note after play starts (lead-in excluded)", notes)
        summary("play: a seek key to the new place heard", seeks)
        summary("desktop: an MPRIS seek to the new place heard", desk)
        summary("desktop: stale sound heard between", stale)
    finally:
        server.close()


if __name__ == "__main__":
    main()
