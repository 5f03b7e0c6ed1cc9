#!/usr/bin/env bash
# One tamzeldec check with the GStreamer tools, against the plug-in in the
# build tree and a registry of its own (no install, no sound device).
# Usage: gst_case.sh PLUGIN_DIR FIXTURE_DIR CLI_RENDER_DIR CASE [PROGRAM]
set -euo pipefail
plugin_dir=$1 fixtures=$2 cli_renders=$3 case_name=$4 program=${5:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-gst-XXXXXX")
trap 'rm -rf "$work"' EXIT
export GST_PLUGIN_PATH=$plugin_dir
export GST_REGISTRY=$work/registry.bin
unset GST_PLUGIN_PATH_1_0 GST_REGISTRY_1_0

fail() { echo "FAILED: $*" >&2; exit 1; }
same() { cmp "$1" "$2" || fail "$1 differs from $2"; }
launch() { timeout 120 gst-launch-1.0 -q "$@"; }

# gst-launch on FILE must end within 20 s with tamzeldec's TEXT and status 1
# (its status for an error). Its 1.22 release quits its main loop from the
# bus's sync handler, so an error that comes before that loop runs (a small
# file errs within milliseconds) is printed but leaves it idle in the loop,
# the pipeline never torn down; GStreamer's own typefind does the same on an
# empty file. Seen for 2 s (the error printed, the pipeline set going, no
# teardown begun), that wait gets an interrupt, as a user would send, which
# must end it with the same status. A teardown that hangs, or a wait without
# the error, still fails. stdout is line-buffered so the log shows each step
# as it happens.
refused_launch() {
  local file=$1 text=$2 log=$work/log.txt pid status=0 polls=0 idle=0 interrupted=
  stdbuf -oL gst-launch-1.0 filesrc location="$fixtures/$file" ! tamzeldec ! fakesink > "$log" 2>&1 &
  pid=$!
  while kill -0 $pid 2> /dev/null; do
    if (( polls++ >= 200 )); then
      kill -KILL $pid
      cat "$log" >&2
      fail "$file: gst-launch still runs after 20 s"
    fi
    if [[ -z $interrupted ]] && grep -q "doesn't want to preroll" "$log" &&
      grep -q "Pipeline is PREROLLING" "$log" && ! grep -q "Setting pipeline to NULL" "$log" &&
      (( ++idle >= 20 )); then
      echo "NOTE: $file: gst-launch idles after the error (its own lost quit); interrupting it" >&2
      kill -INT $pid
      interrupted=1
    fi
    sleep 0.1
  done
  wait $pid || status=$?
  (( status == 1 )) || { cat "$log" >&2; fail "$file: gst-launch ended with status $status"; }
  grep -q "ERROR: from element .*tamzeldec.*: $text" "$log" || { cat "$log" >&2; fail "$file: no \"$text\""; }
}

case $case_name in
launch)
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec ! filesink location="$work/out.raw"
  same "$work/out.raw" "$cli_renders/v3-stereo.raw"
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec mono=true ! filesink location="$work/mono.raw"
  same "$work/mono.raw" "$cli_renders/v3-mono.raw"
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec loops=2 ! filesink location="$work/loops.raw"
  same "$work/loops.raw" "$cli_renders/v3-loops2.raw"
  launch filesrc location="$fixtures/v2.vlm" ! tamzeldec ! filesink location="$work/v2.raw"
  same "$work/v2.raw" "$cli_renders/v2-stereo.raw"
  ;;
amiga)
  # The Amiga models: the command line's samples, in the format and at the rate
  # downstream asks for; S16LE at 48000 Hz when it leaves them open.
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=a500 ! filesink location="$work/a500.raw"
  same "$work/a500.raw" "$cli_renders/v3-a500.raw"
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=a1200 led=true clock=ntsc separation=50 ! \
    audio/x-raw,format=F32LE,rate=96000 ! filesink location="$work/f32.raw"
  same "$work/f32.raw" "$cli_renders/v3-a1200-led-ntsc-f32.raw"
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=a500 mono=true loops=2 ! \
    audio/x-raw,format=S24LE,rate=11025 ! filesink location="$work/s24.raw"
  same "$work/s24.raw" "$cli_renders/v3-a500-s24-11025-mono.raw"
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=a1200 separation=0 ! audio/x-raw,rate=44100 ! \
    filesink location="$work/s16.raw"
  same "$work/s16.raw" "$cli_renders/v3-a1200-44100.raw"
  launch filesrc location="$fixtures/kvrn.vlm" ! tamzeldec sound=a500 led=true mono=true ! \
    audio/x-raw,format=F32LE,rate=22050 ! filesink location="$work/kvrn.raw"
  same "$work/kvrn.raw" "$cli_renders/kvrn-a500-led-f32-mono.raw"
  # Through audioconvert, whose caps pass the rate and format asked for on to the element.
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=a1200 led=true clock=ntsc separation=50 ! \
    audioconvert ! audio/x-raw,format=F32LE,rate=96000 ! filesink location="$work/converted.raw"
  same "$work/converted.raw" "$cli_renders/v3-a1200-led-ntsc-f32.raw"
  # The exact mode stays U8 at 44100 Hz whatever the Amiga properties say.
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=exact led=true separation=20 clock=ntsc ! \
    filesink location="$work/exact.raw"
  same "$work/exact.raw" "$cli_renders/v3-stereo.raw"
  # What a model cannot give is refused when linking: U8 in an Amiga model, another rate in the exact mode.
  if timeout 60 gst-launch-1.0 -q filesrc location="$fixtures/v3.vlm" ! tamzeldec sound=a500 ! \
    audio/x-raw,format=U8 ! fakesink > "$work/u8.txt" 2>&1; then
    fail "an Amiga model gave U8"
  fi
  grep -q "could not link" "$work/u8.txt" || { cat "$work/u8.txt" >&2; fail "U8 in an Amiga model: no refusal"; }
  if timeout 60 gst-launch-1.0 -q filesrc location="$fixtures/v3.vlm" ! tamzeldec ! audio/x-raw,rate=48000 ! \
    fakesink > "$work/exact48.txt" 2>&1; then
    fail "the exact mode gave 48000 Hz"
  fi
  grep -q "could not link" "$work/exact48.txt" || { cat "$work/exact48.txt" >&2; fail "48000 Hz exact: no refusal"; }
  ;;
packed)
  # A compressed module given to the element: unpacked, and played as the bare one.
  launch filesrc location="$fixtures/v3.vlm.gz" ! tamzeldec ! filesink location="$work/out.raw"
  same "$work/out.raw" "$cli_renders/v3-stereo.raw"
  ;;
endless)
  # loops=0 plays on past the passes; identity ends it after some 600 ticks,
  # of which the first two passes (485 ticks) are the command line's.
  launch filesrc location="$fixtures/v3.vlm" ! tamzeldec loops=0 ! identity eos-after=600 ! \
    filesink location="$work/endless.raw"
  size=$(stat -c %s "$work/endless.raw")
  (( size >= 590 * 1764 )) || fail "endless stopped after $size bytes"
  head -c $((485 * 1764)) "$work/endless.raw" > "$work/two-passes.raw"
  same "$work/two-passes.raw" "$cli_renders/v3-loops2.raw"
  ;;
decodebin)
  # "song" has no .vlm ending: only the type finder can route it.
  launch filesrc location="$fixtures/song" ! decodebin ! filesink location="$work/out.raw"
  same "$work/out.raw" "$cli_renders/v3-stereo.raw"
  ;;
uridecodebin)
  launch uridecodebin uri="file://$fixtures/song" ! filesink location="$work/out.raw"
  same "$work/out.raw" "$cli_renders/v3-stereo.raw"
  ;;
typefind)
  for f in v3.vlm v2.vlm kvrn.vlm song; do
    timeout 60 gst-typefind-1.0 "$fixtures/$f" | grep -q 'audio/x-velmor' || fail "$f is not found as audio/x-velmor"
  done
  # Text that happens to carry "V.3" at byte 26: its header describes far more
  # than the file holds, so text wins.
  { printf 'Notes on the V.3 release: V.3'; for i in $(seq 200); do printf ' of the tool ships today.'; done; } \
    > "$work/tagged.txt"
  timeout 60 gst-typefind-1.0 "$work/tagged.txt" > "$work/tagged.out" 2>&1 || true
  grep -q 'tagged.txt - text/plain' "$work/tagged.out" || { cat "$work/tagged.out" >&2; fail "tagged text is not text"; }
  # A verdict, not just the absence of audio/x-velmor: a hang or a crash prints
  # neither. Its reason is not checked: gst-typefind 1.22 looks for the error
  # message without waiting, and under load it may say "unknown error".
  timeout 60 gst-typefind-1.0 "$fixtures/not-a-module.vlm" > "$work/typefind.txt" 2>&1 ||
    { cat "$work/typefind.txt" >&2; fail "gst-typefind on not-a-module.vlm did not finish"; }
  grep -q 'not-a-module.vlm - FAILED: ' "$work/typefind.txt" ||
    { cat "$work/typefind.txt" >&2; fail "not-a-module.vlm: no verdict, or found as a type"; }
  ;;
discoverer)
  # One pass of v3: 293 ticks of 20 ms.
  timeout 120 gst-discoverer-1.0 "$fixtures/song" > "$work/report.txt"
  grep -q 'Duration: 0:00:05.860000000' "$work/report.txt" || { cat "$work/report.txt" >&2; fail "duration"; }
  grep -q 'Seekable: yes' "$work/report.txt" || { cat "$work/report.txt" >&2; fail "seekable"; }
  ;;
not-a-module)
  refused_launch not-a-module.vlm "No Velmor module"
  refused_launch short.vlm "No Velmor module"
  refused_launch empty.vlm "Empty file"
  ;;
program)
  timeout 300 "$program" "$fixtures"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
