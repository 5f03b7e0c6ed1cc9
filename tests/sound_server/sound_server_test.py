"""tamzel-cli play and the desktop program against a real sound server that
the test starts in a private runtime folder: the stream's name and role, a
server killed mid-song and started again (the capture after the restart is
the song going on from where the sound stopped), a server that never comes
back (play ends with exit 3 and the reason within its 10 s), the desktop's
MPRIS status while the server is gone and after, and the end of the stream
(no run of full-scale samples when the device closes).

Usage: sound_server_test.py SERVER DRIVER TAMZEL_CLI TAMZEL|- MODULE
SERVER is pulseaudio or pipewire (with pipewire-pulse; run it under
dbus-run-session), DRIVER the SDL audio driver to play through. Exit 77
(a skip, with the reason) where the server cannot start here.
"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_servers as ss  # noqa: E402

SKIP = 77
failures = []


def fail(what):
    print("FAIL:", what, flush=True)
    failures.append(what)


def check(ok, what):
    if not ok:
        fail(what)
    return ok


def seconds(offset):
    return offset / ss.FRAME_BYTES / ss.RATE


def render(cli, module, secs):
    out = subprocess.run([cli, "render", "--format", "raw", "--seconds", str(secs), "-q", "-o", "-", module],
                         capture_output=True, timeout=60)
    if out.returncode != 0:
        raise SystemExit(f"render failed: {out.stderr.decode()}")
    return ss.samples_from_bytes(out.stdout)


def play(server, cli, driver, module, *args):
    env = dict(server.env, SDL_AUDIODRIVER=driver)
    err = open(os.path.join(server.root, "play.err"), "w+")
    p = subprocess.Popen([cli, "play", *args, module], env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=err)
    return p, err


def stderr_of(err):
    err.flush()
    err.seek(0)
    return err.read()


def started(kind):
    server = ss.SoundServer(kind)
    server.start()
    return server


def restart_goes_on(kind, driver, cli, module):
    """A server killed mid-song and started again: play tells of both, and the
    song goes on from where it stopped, bit for bit, to its end."""
    server = started(kind)
    try:
        song = render(cli, module, 12)
        capture = ss.Capture(server)
        time.sleep(2.5)  # a new stream on a null sink nobody recorded stalls at first
        p, err = play(server, cli, driver, module, "--seconds", "9")
        time.sleep(1.5)
        streams = server.sink_inputs()
        check('application.name = "Tamzel"' in streams, f"the stream is named Tamzel: {streams}")
        check('media.role = "music"' in streams, f"the stream's role is music: {streams}")
        time.sleep(2.0)
        server.kill()
        before = capture.stop()
        time.sleep(1.0)
        server.start()
        capture = ss.Capture(server)
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            code = "still running"
        time.sleep(0.5)  # what the close sends
        after = capture.stop()
        text = stderr_of(err)
        check(code == 0, f"play ends as usual after the server came back: {code}\n{text}")
        lines = text.splitlines()
        check(lines.count("The sound device was lost; playback holds until it is back") == 1 and
              lines.count("The sound device is back; playback goes on") == 1,
              f"one line when the sound goes, one when it is back: {text!r}")

        # Before the kill: the song from its start.
        s1 = ss.first_sound(before)
        if not check(s1 is not None, "sound before the kill"):
            return
        at1 = ss.find_frames(song, before[s1:s1 + 8820])
        if not check(at1 == ss.first_sound(song), f"the capture starts with the song's first sound: {at1}"):
            return
        # Where it stopped: the sound last heard before the kill, found in the song.
        e1 = ss.last_sound_end(before)
        stopped = ss.song_offset_at_end(before, e1, song, at1)
        if not check(stopped is not None, "the sound until the kill is the song's"):
            return
        check(seconds(stopped) > 2.5, f"the song played until the kill: {seconds(stopped):.3f} s")

        # After the restart: the song going on from about there, to the end of the 9 s.
        s2 = ss.first_sound(after)
        if not check(s2 is not None, "sound after the restart"):
            return
        at2 = ss.song_offset_at_start(after, s2, song, max(0, stopped - ss.RATE * ss.FRAME_BYTES))
        if not check(at2 is not None, "the sound after the restart is the song's"):
            return
        gap = seconds(at2 - stopped)
        print(f"{kind}/{driver}: the song stopped at {seconds(stopped):.3f} s and went on at "
              f"{seconds(at2):.3f} s (lost with the server: {gap * 1000:.0f} ms)")
        check(-0.01 <= gap <= 0.5, f"it goes on where the sound stopped, nothing repeated: {gap:.3f} s")
        e2 = ss.last_sound_end(after)
        ended = ss.song_offset_at_end(after, e2, song, at2, back=0.1)
        check(ended is not None and abs(seconds(ended) - 9.0) < 0.03,
              f"and plays to the end of its 9 s: {ended and seconds(ended)}")
        if kind == "pulseaudio" and driver == "pulseaudio":
            # Through PulseAudio every sample is the song's, exactly. (A monitor
            # recorded through pipewire-pulse skips a few ms now and then, on
            # one side or the other: always with SDL's own pipewire driver, and
            # about one run in four with its pulse driver on a busy machine.)
            # (The last few ms before the kill may be the dying server's.)
            check(ss.matching_run(before, s1, song, at1) >= e1 - s1 - 2205 * ss.FRAME_BYTES,
                  "bit-exact until the kill")
            check(ss.matching_run(after, s2, song, at2) == e2 - s2, "bit-exact after the restart")
        check(not ss.full_scale_run(before + after, 32), "no run of full-scale samples, at the close or anywhere")
    finally:
        server.close()


def gone_for_good(kind, driver, cli, module):
    """A server that never comes back: play gives up after 10 s with exit 3 and the reason."""
    server = started(kind)
    try:
        capture = ss.Capture(server)
        time.sleep(2.5)
        p, err = play(server, cli, driver, module, "--loops", "0")
        time.sleep(2.0)
        server.kill()
        capture.stop()
        killed = time.monotonic()
        try:
            code = p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            code = "still running"
        took = time.monotonic() - killed
        text = stderr_of(err)
        check(code == 3, f"exit 3, no sound device: {code}\n{text}")
        check(9.5 <= took <= 12.0, f"gives up 10 s after the loss: {took:.1f} s")
        check("did not come back within 10 s: " in text, f"and says why: {text!r}")
    finally:
        server.close()


def desktop_status(kind, driver, desktop, module):
    """The desktop program's MPRIS status: Paused while the server is gone, Playing again after."""
    if shutil.which("playerctl") is None:
        fail("playerctl is not installed (scripts/install-deps.sh installs it)")
        return
    server = started(kind)
    env = dict(server.env, SDL_AUDIODRIVER=driver, QT_QPA_PLATFORM="offscreen", QT_QPA_PLATFORMTHEME="")
    app = None
    try:
        capture = ss.Capture(server)
        time.sleep(2.5)
        app = subprocess.Popen([desktop, "--no-settings", "--new-instance", module], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=server.log("tamzel"))

        def status():
            r = subprocess.run(["playerctl", "-p", "tamzel", "status"], env=env, capture_output=True, text=True,
                               timeout=5)
            return r.stdout.strip()

        def becomes(want, limit):
            deadline = time.monotonic() + limit
            got = status()
            while got != want and time.monotonic() < deadline:
                time.sleep(0.05)
                got = status()
            return got

        got = becomes("Playing", 15)
        if not check(got == "Playing", f"the desktop program plays: {got}"):
            return
        time.sleep(1.0)
        streams = server.sink_inputs()
        check('application.name = "Tamzel"' in streams and 'media.role = "music"' in streams,
              f"the desktop's stream is Tamzel's music too: {streams}")
        server.kill()
        capture.stop()
        lost = time.monotonic()
        got = becomes("Paused", 3)
        check(got == "Paused", f"MPRIS says Paused while the server is gone: {got}")
        print(f"{kind}/{driver}: the desktop said Paused {time.monotonic() - lost:.2f} s after the kill")
        time.sleep(1.0)
        server.start()
        back = time.monotonic()
        got = becomes("Playing", 6)
        check(got == "Playing", f"and Playing again once it is back: {got}")
        print(f"{kind}/{driver}: Playing again {time.monotonic() - back:.2f} s after the restart")
        check(app.poll() is None, "the program never gives up while it runs")
    finally:
        if app is not None:
            app.kill()
            app.wait()
        server.close()


def main():
    kind, driver, cli, desktop, module = sys.argv[1:6]
    try:
        restart_goes_on(kind, driver, cli, module)
        gone_for_good(kind, driver, cli, module)
        if desktop != "-":
            desktop_status(kind, driver, desktop, module)
    except ss.Unavailable as why:
        if failures:
            raise SystemExit(1)
        print(f"SKIP: {why}")
        return SKIP
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
