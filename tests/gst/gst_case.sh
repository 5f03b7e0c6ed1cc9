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
  if timeout 60 gst-typefind-1.0 "$fixtures/not-a-module.vlm" | grep -q 'audio/x-velmor'; then
    fail "not-a-module.vlm found as a module"
  fi
  ;;
discoverer)
  # One pass of v3: 293 ticks of 20 ms.
  timeout 120 gst-discoverer-1.0 "$fixtures/song" > "$work/report.txt"
  grep -q 'Duration: 0:00:05.860000000' "$work/report.txt" || { cat "$work/report.txt" >&2; fail "duration"; }
  grep -q 'Seekable: yes' "$work/report.txt" || { cat "$work/report.txt" >&2; fail "seekable"; }
  ;;
not-a-module)
  for f in not-a-module.vlm:"No Velmor module" short.vlm:"No Velmor module" empty.vlm:"Empty file"; do
    file=${f%%:*} text=${f#*:}
    if timeout 120 gst-launch-1.0 filesrc location="$fixtures/$file" ! tamzeldec ! fakesink > "$work/log.txt" 2>&1; then
      fail "$file played"
    fi
    grep -q "ERROR: from element .*tamzeldec.*: $text" "$work/log.txt" || { cat "$work/log.txt" >&2; fail "$file: no \"$text\""; }
  done
  ;;
program)
  timeout 300 "$program" "$fixtures"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
