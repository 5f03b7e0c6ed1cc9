#!/usr/bin/env python3
"""tamzel-cli play --tracks in a real terminal (tmux): the rows advance with
the sound, the heard row sits in the middle, marked; the headers and rows are
the step's tracks as the song holds them (`info --song --json`), the drawing
fits the terminal and follows a resize, a voice key marks the voice muted,
and without a terminal the output is the usual one.

Usage: play_tracks_test.py TAMZEL_CLI MODULE"""
import json
import re
import subprocess
import sys
import time

CLI, MODULE = sys.argv[1], sys.argv[2]
SESSION = "tamzel-tracks-%d" % __import__("os").getpid()
ESC = re.compile(r"\x1b\[[0-9;]*m")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def tmux(*args):
    return subprocess.run(["tmux", *args], check=True, capture_output=True, text=True).stdout


def screen():
    """The pane's lines with their escapes (-e), and the heard row's label."""
    raw = tmux("capture-pane", "-p", "-e", "-t", SESSION).split("\n")
    lines = [ESC.sub("", l) for l in raw]
    marked = [i for i, l in enumerate(raw) if "\x1b[7m" in l]
    return lines, marked


song = json.loads(subprocess.run([CLI, "info", "--song", "--json", MODULE], check=True,
                                 capture_output=True, text=True).stdout)


def cell(row):
    note = "---" if row["note"] == 0 else None
    return note, "%X %X%02X" % (row["instrument"], row["effect"], row["param"])


def check_drawing(lines, marked, height, width):
    status = next((l for l in lines if "Step " in l), None)
    check(status is not None, "a status line")
    if status is None:
        return None
    m = re.search(r"Step (\d+)/\d+\s+Position (\d+)", status)
    step, row = int(m.group(1)), int(m.group(2))
    check(all(len(l) <= width for l in lines), "every line fits %d columns" % width)
    check(len(marked) == 1, "one row marked as heard (%d)" % len(marked))
    rows = [(i, l) for i, l in enumerate(lines) if re.match(r"^[0-9A-F]{2} \|", l)]
    if not marked or not rows:
        return step, row
    label = lines[marked[0]][:2]
    check(int(label, 16) == row, "the marked row %s is the status's row %02d" % (label, row))
    header = next(l for l in lines if re.match(r"^   \|[ x]\d{3} ", l))
    tracks = [int(t) for t in re.findall(r"\|[ x](\d{3}) ", header)]
    entries = song["sequence"][step]
    check(tracks[:len(tracks)] == [e["track"] for e in entries][:len(tracks)],
          "headers name step %d's tracks %s" % (step, tracks))
    for _, l in rows:
        r = int(l[:2], 16)
        for v, text in enumerate(re.findall(r"\| (.{9})", l)):
            want = song["tracks"][str(entries[v]["track"])][r]
            note, rest = cell(want)
            check(text[4:] == rest, "step %d row %02X voice %d: %r holds %r" % (step, r, v + 1, text, rest))
            check((text[:3] == "---") == (want["note"] == 0), "step %d row %02X voice %d note %r" % (step, r, v + 1, text))
    # The heard row in the middle of the rows shown (blank lines past the track's ends).
    first_row_line = next(i for i, l in enumerate(lines) if i > lines.index(header) + 1)
    shown = min(height - 3, 16)
    check(marked[0] - first_row_line == (shown - 1) // 2, "the heard row in the middle")
    return step, row


try:
    tmux("new-session", "-d", "-s", SESSION, "-x", "72", "-y", "24",
         "%s play --device null --tracks --seconds 20 %s; sleep 30" % (CLI, MODULE))
    seen = []
    deadline = time.time() + 4
    while time.time() < deadline:
        lines, marked = screen()
        if any("Step " in l for l in lines) and marked:
            got = check_drawing(lines, marked, 24, 72)
            if got and (not seen or seen[-1] != got):
                seen.append(got)
        time.sleep(0.15)
    check(len(seen) >= 5, "the rows advance (%s)" % seen)
    order = [s * 16 + r for s, r in seen]
    check(order == sorted(order), "in the song's order (%s)" % seen)

    tmux("send-keys", "-t", SESSION, "2")
    time.sleep(0.4)
    lines, _ = screen()
    check(any("Voices 1-34" in l for l in lines), "the status shows voice 2 off")
    check(any(re.match(r"^   \| \d{3} .*\|x\d{3} ", l) for l in lines), "voice 2's header marked muted")
    tmux("resize-window", "-t", SESSION, "-x", "44", "-y", "12")
    time.sleep(0.5)
    lines, marked = screen()
    check_drawing(lines, marked, 12, 44)
    check(sum(1 for l in lines if re.match(r"^[0-9A-F]{2} \|", l)) <= 9, "no more rows than fit 12 lines")

    tmux("send-keys", "-t", SESSION, "q")
finally:
    subprocess.run(["tmux", "kill-session", "-t", SESSION], capture_output=True)

plain = subprocess.run([CLI, "play", "--device", "null", "--tracks", "--ticks", "20", MODULE],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
check(plain.returncode == 0, "plays with standard output not a terminal")
check(plain.stdout.startswith("Playing ") and "\x1b" not in plain.stdout,
      "the usual output without a terminal: %r" % plain.stdout[:200])

print("%d failure(s)" % len(failures))
sys.exit(1 if failures else 0)
