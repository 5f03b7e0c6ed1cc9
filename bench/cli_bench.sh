#!/bin/sh
# Whole-process figures of tamzel-cli, each with hyperfine:
#   - info on the slow module (65535 steps at speed 255: the song-length scan),
#   - the dense five-minute module rendered raw to a file (real-time factor),
#     with the 8-bit Mixer and in an Amiga model (A500 with the LED filter,
#     48 kHz 16-bit stereo),
#   - 200 copies of the demo rendered to WAV with the default -j, also on a
#     disk whose syncs take 20 ms (the commit tests' sync interposer, preloaded).
# Usage: bench/cli_bench.sh [BUILD_DIR [BASELINE_CLI]]   (default build/default)
# With BASELINE_CLI (a tamzel-cli of an older tree), each case runs it too, side
# by side, and hyperfine says which is faster.
# Writes its files under a temporary directory on the same file system as
# $TMPDIR (the batch's syncs wait for that disk).
set -eu
build=${1:-build/default}
cli=$build/cli/tamzel-cli
baseline=${2:-}
slow_sync=$build/tests/cli/libsync_interposer.so
dense=$build/bench/dense.vlm
slow=$build/bench/slow.vlm
demo=$(dirname "$0")/../examples/demo.vlm
for f in "$cli" "$dense" "$slow"; do
    [ -e "$f" ] || { echo "missing $f: build the default preset first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian package hyperfine)" >&2; exit 1; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# hyperfine OPTIONS... on LINE, a command line that starts with CLI: once with
# our program and, given a baseline, once with the baseline's.
compare() {
    line=$1
    shift
    ours=$(echo "$line" | sed "s|CLI|$cli|")
    theirs=$(echo "$line" | sed "s|CLI|$baseline|")
    hyperfine "$@" "$ours" ${baseline:+"$theirs"}
}

compare "CLI info $slow" -N -w 3 -r 30

seconds=$("$cli" info "$dense" | sed -n 's/.*ticks (\([0-9.]*\) s).*/\1/p')
# realtime JSON WHAT: the song's length over the mean time of our command.
realtime() {
    mean=$(sed -n 's/.*"mean": *\([0-9.e-]*\).*/\1/p' "$1" | head -n 1)
    echo "$2: $seconds s of audio; $(echo "$seconds / $mean" | bc -l | cut -d. -f1)x real time (mean)"
}
compare "CLI render $dense -o $tmp/dense.raw --force -q" -N -w 3 -r 30 --export-json "$tmp/render.json"
realtime "$tmp/render.json" "dense module"
compare "CLI render $dense --sound a500 --led -o $tmp/dense-a500.raw --force -q" -N -w 3 -r 30 \
    --export-json "$tmp/amiga.json"
realtime "$tmp/amiga.json" "dense module, A500 with the LED filter"

mkdir -p "$tmp/in" "$tmp/out"
i=1
while [ $i -le 200 ]; do cp "$demo" "$tmp/in/demo$i.vlm"; i=$((i + 1)); done
compare "CLI render $tmp/in/*.vlm -o $tmp/out -q" -w 1 -r 5 --prepare "rm -f $tmp/out/*; sync"
if [ -e "$slow_sync" ]; then
    echo "the same where each sync takes 20 ms:"
    compare "env LD_PRELOAD=$slow_sync TAMZEL_TEST_SYNC_DELAY_MS=20 CLI render $tmp/in/*.vlm -o $tmp/out -q" \
        -w 1 -r 3 --prepare "rm -f $tmp/out/*; sync"
fi
