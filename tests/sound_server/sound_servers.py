"""Real sound servers for tests and benchmarks, each private to its caller.

PulseAudio, or PipeWire with its session manager and its pulse server, run
as children in a temporary runtime folder of their own with a null sink
(sinkA) as the default output; parec records the sink's monitor. Killing a
server with SIGKILL and starting it again in the same folder is what a crash
and a restart look like to a client. Nothing here touches the user's own
servers: every path and socket lives under the temporary folder.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

RATE = 44100
FRAME_BYTES = 4  # signed 16-bit stereo


class Unavailable(Exception):
    """The server cannot run here: the caller skips, saying why."""


class SoundServer:
    def __init__(self, kind):
        if kind not in ("pulseaudio", "pipewire"):
            raise ValueError(kind)
        self.kind = kind
        programs = ["pulseaudio"] if kind == "pulseaudio" else ["pipewire", "wireplumber", "pipewire-pulse"]
        for program in programs + ["pactl", "parec"]:
            if shutil.which(program) is None:
                raise Unavailable(f"{program} is not installed (scripts/install-deps.sh installs it)")
        self.root = tempfile.mkdtemp(prefix=f"tamzel-{kind}-")
        self.runtime = os.path.join(self.root, "run")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ)
        self.env.update(
            XDG_RUNTIME_DIR=self.runtime,
            XDG_CONFIG_HOME=os.path.join(self.root, "config"),
            XDG_STATE_HOME=os.path.join(self.root, "state"),
            HOME=self.root,
            PULSE_RUNTIME_PATH=os.path.join(self.runtime, "pulse"),
            PULSE_SERVER="unix:" + os.path.join(self.runtime, "pulse", "native"),
            SDL_AUDIODRIVER="pulseaudio",
        )
        self.env.pop("PULSE_PROP", None)
        self.processes = []
        if kind == "pulseaudio":
            self.config = os.path.join(self.root, "default.pa")
            with open(self.config, "w") as f:
                f.write(".include /etc/pulse/default.pa\n"
                        ".nofail\nunload-module module-suspend-on-idle\n.fail\n"
                        "load-module module-null-sink sink_name=sinkA rate=44100\n"
                        "set-default-sink sinkA\n")
        else:
            conf = os.path.join(self.root, "config", "pipewire", "pipewire.conf.d")
            os.makedirs(conf)
            with open(os.path.join(conf, "rate.conf"), "w") as f:
                f.write("context.properties = { default.clock.rate = 44100 }\n")

    def log(self, name):
        return open(os.path.join(self.root, name + ".log"), "ab")

    def _spawn(self, args, name):
        p = subprocess.Popen(args, env=self.env, stdout=self.log(name), stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def pactl(self, *args, timeout=5):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=timeout)

    def up(self):
        try:
            return self.pactl("info", timeout=2).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def start(self):
        if self.kind == "pulseaudio":
            self._spawn(["pulseaudio", "-n", "-F", self.config, "--daemonize=no", "--exit-idle-time=-1"],
                        "pulseaudio")
        else:
            if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
                raise Unavailable("PipeWire needs a session bus: run under dbus-run-session")
            self._spawn(["pipewire"], "pipewire")
            time.sleep(0.3)
            self._spawn(["wireplumber"], "wireplumber")
            self._spawn(["pipewire-pulse"], "pipewire-pulse")
        deadline = time.monotonic() + 10
        while not self.up():
            if time.monotonic() > deadline:
                self.kill()
                raise Unavailable(f"{self.kind} did not start; see {self.root}")
            time.sleep(0.05)
        if self.kind == "pipewire":
            self.pactl("load-module", "module-null-sink", "rate=44100", "sink_name=sinkA")
            self.pactl("set-default-sink", "sinkA")
        deadline = time.monotonic() + 10
        while "sinkA" not in self.pactl("list", "short", "sinks").stdout:
            if time.monotonic() > deadline:
                raise Unavailable(f"{self.kind} gave no null sink; see {self.root}")
            time.sleep(0.05)

    def kill(self):
        """SIGKILL to every server process: a crash, as the clients see it."""
        for p in self.processes:
            if p.poll() is None:
                p.send_signal(signal.SIGKILL)
        for p in self.processes:
            p.wait()
        self.processes = []

    def close(self):
        self.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def sink_inputs(self):
        return self.pactl("list", "sink-inputs").stdout


class Capture:
    """parec from the null sink's monitor, each chunk stamped with its arrival
    on the monotonic clock (parec is asked for 5 ms of latency)."""

    def __init__(self, server):
        self.process = subprocess.Popen(
            ["parec", "-d", "sinkA.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
             "--latency-msec=5"], env=server.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.data = bytearray()
        self.stamps = []  # (byte offset of the chunk's end, arrival time)
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.process.stdout.read1(4096)
            if not chunk:
                return
            now = time.monotonic()
            with self.lock:
                self.data += chunk
                self.stamps.append((len(self.data), now))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        self.reader.join(5)
        with self.lock:
            data = bytes(self.data)
            self.data = bytearray(data[: len(data) - len(data) % FRAME_BYTES])
        return bytes(self.data)

    def snapshot(self):
        with self.lock:
            return bytes(self.data), list(self.stamps)

    def arrival(self, offset, stamps):
        """When the byte at offset arrived."""
        for end, at in stamps:
            if end > offset:
                return at
        return None


def samples_from_bytes(raw_u8):
    """The Mixer's unsigned bytes as the device plays them: (x - 128) * 256, little-endian."""
    table = [((x - 128) * 256).to_bytes(2, "little", signed=True) for x in range(256)]
    return b"".join(table[x] for x in raw_u8)


def first_sound(data, start=0):
    """The byte offset of the first frame that is not silence, or None."""
    for i in range(start - start % FRAME_BYTES, len(data) - FRAME_BYTES + 1, FRAME_BYTES):
        if data[i:i + FRAME_BYTES] != b"\0\0\0\0":
            return i
    return None


def last_sound_end(data):
    """The byte offset just past the last frame that is not silence, or None."""
    end = len(data) - len(data) % FRAME_BYTES
    while end >= FRAME_BYTES and data[end - FRAME_BYTES:end] == b"\0\0\0\0":
        end -= FRAME_BYTES
    return end if end > 0 else None


def song_offset_at_end(data, end, song, start=0, chunk=4410 * FRAME_BYTES, back=0.5):
    """The song's offset matching capture offset `end`: the nearest 25 ms of
    capture before it that is found in the song (searched from start),
    carried on to `end`. A server killed mid-buffer can leave its last few
    milliseconds garbled; up to `back` seconds are stepped over. None when
    nothing there is the song's."""
    for at in range(end - chunk, max(0, end - chunk - int(back * RATE) * FRAME_BYTES) - 1, -chunk // 4):
        at -= at % FRAME_BYTES
        found = find_frames(song, data[at:at + chunk], start)
        if found is not None:
            return found + (end - at)
    return None


def song_offset_at_start(data, begin, song, start=0, chunk=4410 * FRAME_BYTES, ahead=0.5):
    """The song's offset matching capture offset `begin`: the first 25 ms of
    capture from it that is found in the song (searched from start), carried
    back to `begin`. A stream's first milliseconds can be garbled by a server
    under load; up to `ahead` seconds are stepped over. None when nothing
    there is the song's."""
    for at in range(begin, min(len(data) - chunk, begin + int(ahead * RATE) * FRAME_BYTES) + 1, chunk // 4):
        at -= at % FRAME_BYTES
        found = find_frames(song, data[at:at + chunk], start)
        if found is not None and found >= at - begin:
            return found - (at - begin)
    return None


def find_frames(haystack, needle, start=0):
    """The first frame-aligned offset of needle in haystack at or after start."""
    at = haystack.find(needle, start)
    while at >= 0 and at % FRAME_BYTES:
        at = haystack.find(needle, at + 1)
    return None if at < 0 else at


def matching_run(a, a_from, b, b_from):
    """How many bytes from a_from in a equal those from b_from in b, in whole frames."""
    n = 0
    step = 4096
    while a_from + n < len(a) and b_from + n < len(b):
        x = a[a_from + n:a_from + n + step]
        y = b[b_from + n:b_from + n + step]
        if x == y[: len(x)] and len(x) == len(y[: len(x)]):
            n += len(x)
            continue
        for i in range(min(len(x), len(y))):
            if x[i] != y[i]:
                return (n + i) - (n + i) % FRAME_BYTES
        return n + min(len(x), len(y)) - (n + min(len(x), len(y))) % FRAME_BYTES
    return n - n % FRAME_BYTES


def full_scale_run(data, samples):
    """Whether data holds a run of this many samples of -32768 (full-scale negative)."""
    needle = b"\x00\x80" * samples
    at = data.find(needle)
    while at >= 0 and at % 2:
        at = data.find(needle, at + 1)
    return at >= 0
