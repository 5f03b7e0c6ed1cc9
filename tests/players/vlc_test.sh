#!/usr/bin/env bash
# The VLC module in the real program, headless: VLC with our module folder
# added and --demux tamzel forced, so no other demuxer or decoder reads the
# files, writing through its file audio output (afile, in real time) into
# 16-bit WAV. VLC refuses to run as root, so as root it runs as nobody.
#
# usage: vlc_test.sh MODULE_DIR TAMZEL_CLI EXAMPLES_DIR PCM_COMPARE
set -uo pipefail
modules=$(realpath "$1")
cli=$2
examples=$3
compare=$4

skip() { echo "SKIP: $*"; exit 77; }
command -v vlc >/dev/null || skip "vlc is not installed"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-vlc.XXXXXX")
trap '[[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
source "$(dirname "$0")/../install/checks.sh"

# Everything VLC reads is a copy in $tmp, readable by the user it runs as;
# it may write only into out/, and its HOME is read-only to it.
chmod 755 "$tmp"
mkdir -p "$tmp/modules" "$tmp/files" "$tmp/out" "$tmp/home"
cp "$modules"/*.so "$tmp/modules/"
chmod 777 "$tmp/out"
as_player=()
if [[ $(id -u) -eq 0 ]]; then
    as_player=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
vlc() {
    "${as_player[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$tmp/home" VLC_PLUGIN_PATH="$tmp/modules" \
        timeout 200 vlc --no-video --demux tamzel "$@"
}
play_to() {
    local out=$1
    shift
    vlc -I dummy --play-and-exit --aout afile --audiofile-file "$tmp/out/$out" --audiofile-format s16 "$@" \
        >"$tmp/log" 2>&1
}

for name in demo example; do
    cp "$examples/$name.vlm" "$tmp/files/$name.vlm"
    "$cli" render --quiet --force --format raw -o "$tmp/$name.raw" "$tmp/files/$name.vlm"
done
gzip -c "$tmp/files/example.vlm" >"$tmp/files/packed.vlm"
head -c 300 "$tmp/files/demo.vlm" >"$tmp/files/cut.vlm"
cp "$tmp/files/demo.vlm" "$tmp/files/untagged.vlm"
printf 'XXXX' | dd of="$tmp/files/untagged.vlm" bs=1 seek=26 conv=notrunc status=none
chmod 644 "$tmp/files/"*

# --- from the start, after damaged files ------------------------------------------
play_to example.wav "$tmp/files/cut.vlm" "$tmp/files/untagged.vlm" "$tmp/files/example.vlm"
check "VLC plays the example, exactly, after two damaged files" \
    "$compare" "$tmp/out/example.wav" "$tmp/example.raw" 0
for name in cut untagged; do
    check "$name.vlm: VLC reports the loader's message" grep -q "$name.vlm: No Velmor module" "$tmp/log"
done
play_to packed.wav "$tmp/files/packed.vlm"
check "VLC plays a compressed module as the bare one" "$compare" "$tmp/out/packed.wav" "$tmp/example.raw" 0

# --- --start-time ----------------------------------------------------------------------
# 55.123 s is frame 2430924.3, inside a tick: VLC's microseconds round to
# frame 2430924, and the song's last 6.6 s follow exactly.
play_to start.wav --start-time=55.123 "$tmp/files/demo.vlm"
check "--start-time 55.123 plays on from frame 2430924, exactly" \
    "$compare" "$tmp/out/start.wav" "$tmp/demo.raw" 2430924

# --- an Amiga model, every option away from its default ---------------------------
# 55.123 s at 22050 Hz is frame 1215462.15.
"$cli" render --quiet --force --format raw --sound a1200 --led --separation 50 --clock ntsc --rate 22050 \
    -o "$tmp/demo-a1200.raw" "$tmp/files/demo.vlm"
play_to a1200.wav --tamzel-sound a1200 --tamzel-led --tamzel-separation 50 --tamzel-clock ntsc --tamzel-rate 22050 \
    --start-time=55.123 "$tmp/files/demo.vlm"
check "Amiga 1200 (LED, separation 50, NTSC, 22050 Hz) from 55.123 s: frame 1215462 on, exactly" \
    "$compare" "$tmp/out/a1200.wav" "$tmp/demo-a1200.raw" 1215462 --s16 22050
vlc -p tamzel --advanced >"$tmp/help" 2>/dev/null
for option in loops sound led separation clock rate; do
    check "vlc --help lists --tamzel-$option" grep -q -- "--tamzel-$option" "$tmp/help"
done

# --- title and length through the rc interface ---------------------------------------
{
    echo "add $tmp/files/demo.vlm"
    sleep 2
    echo get_title
    echo get_length
    echo quit
} | vlc -I oldrc --rc-fake-tty --aout adummy >"$tmp/rc" 2>/dev/null
tr -d '\r' <"$tmp/rc" >"$tmp/rc.txt"
ticks=$(( $(stat -c %s "$tmp/demo.raw") / 2 / 882 ))
check "get_title gives the module's name" grep -qx 'Tamzel demo: Northbound' "$tmp/rc.txt"
check "get_length gives one pass, in whole seconds" grep -qx "$(( ticks / 50 ))" "$tmp/rc.txt"

finish_checks
