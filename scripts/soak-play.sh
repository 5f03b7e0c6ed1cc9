#!/bin/sh
# soak-play.sh BUILD_DIR [SECONDS]: plays the demo tune for SECONDS (600) in
# real time through SDL's disk driver, which plays at the sound card's pace
# like the dummy driver and also keeps every byte it played, and checks that
# the capture holds the offline render of the same seconds without a dropped,
# late or repeated frame.
set -eu
build=$1
seconds=${2:-600}
src=$(cd "$(dirname "$0")/.." && pwd)
out=$build/soak
mkdir -p "$out"
rm -f "$out/captured.raw" "$out/rendered.raw"
"$build/cli/tamzel-cli" render "$src/examples/demo.vlm" --seconds "$seconds" --format raw -o "$out/rendered.raw" -q
start=$(date +%s)
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$out/captured.raw" \
    "$build/cli/tamzel-cli" play "$src/examples/demo.vlm" --seconds "$seconds" --device sdl </dev/null >"$out/play.log" 2>&1
end=$(date +%s)
echo "played $seconds s in $(( end - start )) s of wall time"
"$build/tests/soak/stream_compare" "$out/captured.raw" "$out/rendered.raw"
