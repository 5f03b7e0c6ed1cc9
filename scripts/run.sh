#!/usr/bin/env bash
# The main job of `make run`: play the bundled demo tune (or the small example
# when the demo is not there). Where no sound device opens, render it to a WAV
# file instead and say where it is. Never waits for a terminal that is not there.
set -uo pipefail
cli=$(realpath "${1:?usage: scripts/run.sh PATH-TO-tamzel-cli}")
cd "$(dirname "$0")/.." || exit 1
module=examples/demo.vlm
[[ -f $module ]] || module=examples/example.vlm

if [[ -t 0 ]]; then
  "$cli" play "$module"
  status=$?
else
  # No keys without a terminal: one pass, with a bound in case the sound
  # system itself hangs.
  timeout --kill-after=5 600 "$cli" play "$module" </dev/null
  status=$?
fi
[[ $status -eq 3 ]] || exit $status

out="$(dirname "$cli")/../$(basename "${module%.vlm}").wav"
echo "No sound device here: rendering $module to a WAV file instead." >&2
"$cli" render "$module" -o "$out" --force -q || exit $?
echo "Wrote $(realpath "$out")" >&2
