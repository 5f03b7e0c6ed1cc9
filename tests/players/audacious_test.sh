#!/usr/bin/env bash
# The Audacious input plug-in in the real program, headless: a private copy of
# audacious that loads our input plug-in and no other (the system's output,
# container and general plug-ins beside it), writing through FileWriter into
# 16-bit WAV files. Checks the samples against tamzel-cli's raw render,
# Audacious's conversion of unsigned 8-bit being (x - 128) * 256 exactly.
#
# usage: audacious_test.sh PLUGIN TAMZEL_CLI EXAMPLES_DIR PCM_COMPARE
set -uo pipefail
plugin=$(realpath "$1")
cli=$2
examples=$3
compare=$4

skip() { echo "SKIP: $*"; exit 77; }
command -v audacious >/dev/null || skip "audacious is not installed"
command -v audtool >/dev/null || skip "audtool is not installed"
command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-audacious.XXXXXX")
trap '[[ -n ${KEEP:-} ]] || rm -rf "$tmp"' EXIT
source "$(dirname "$0")/../install/checks.sh"

# A copy (not a link) of the program finds its plug-ins beside itself.
system_plugins=$(pkg-config --variable=plugin_dir audacious)
prefix=$tmp/prefix
mkdir -p "$prefix/bin"
cp "$(command -v audacious)" "$prefix/bin/audacious"
plugins=$prefix/${system_plugins#/usr/}
for dir in "$system_plugins"/*/; do
    type=$(basename "$dir")
    mkdir -p "$plugins/$type"
    [[ $type == Input ]] && continue
    ln -s "$dir"* "$plugins/$type/"
done
ln -s "$plugin" "$plugins/Input/tamzel.so"

export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_CONFIG_HOME/audacious" "$XDG_RUNTIME_DIR" "$tmp/out" "$tmp/files"
chmod 700 "$XDG_RUNTIME_DIR"
config=$XDG_CONFIG_HOME/audacious
cat >"$config/config" <<CONF
[audacious]
output_bit_depth=16

[filewriter]
fileext=0
file_path=file://$tmp/out
save_original=FALSE
filenamefromtags=FALSE
use_suffix=FALSE
prependnumber=FALSE
CONF

# Runs a shell command line under a private session bus, Audacious's output
# kept in $tmp/log.
session() {
    timeout 120 dbus-run-session -- sh -c "$1" >"$tmp/log" 2>&1
}
wait_for_audacious='for i in $(seq 100); do audtool version >/dev/null 2>&1 && break; sleep 0.1; done'
audacious=$prefix/bin/audacious

# FileWriter is chosen once and kept in the plug-in registry.
# On a busy machine the first call may come before Audacious takes calls:
# ask until it says so, and try again from the start if the registry lacks it.
filewriter_enabled() { grep -A9 'filewriter.so' "$config/plugin-registry" 2>/dev/null | grep -q 'enabled 1'; }
for attempt in 1 2 3; do
    session "$audacious -H & $wait_for_audacious
        for i in \$(seq 100); do audtool plugin-enable filewriter on; audtool plugin-is-enabled filewriter && break; sleep 0.1; done
        audtool shutdown; wait"
    filewriter_enabled && break
done
check "FileWriter is the output" filewriter_enabled
# Without it Audacious would play to a sound card that is not there.
filewriter_enabled || { finish_checks; exit 1; }
check "no input plug-in but ours is registered" \
    test "$(grep -c '^input ' "$config/plugin-registry")" = 1

for name in demo example; do
    cp "$examples/$name.vlm" "$tmp/files/$name.vlm"
    "$cli" render --quiet --force --format raw -o "$tmp/$name.raw" "$tmp/files/$name.vlm"
done
# Packed: gzip under the module's extension, and under gzip's own.
gzip -c "$tmp/files/example.vlm" >"$tmp/files/packed.vlm"
gzip -c "$tmp/files/example.vlm" >"$tmp/files/zipped.gz"
# Damaged: cut short within the header, and with the version tag overwritten.
head -c 300 "$tmp/files/demo.vlm" >"$tmp/files/cut.vlm"
cp "$tmp/files/demo.vlm" "$tmp/files/untagged.vlm"
printf 'XXXX' | dd of="$tmp/files/untagged.vlm" bs=1 seek=26 conv=notrunc status=none

# --- whole songs, with damaged files between them --------------------------------
session "$audacious -H -q $tmp/files/demo.vlm $tmp/files/cut.vlm $tmp/files/untagged.vlm $tmp/files/example.vlm \
    $tmp/files/packed.vlm $tmp/files/zipped.gz"
check "Audacious plays the list through the damaged files" test -f "$tmp/out/example.wav"
for name in demo example; do
    check "$name: Audacious writes the samples of tamzel-cli render" \
        "$compare" "$tmp/out/$name.wav" "$tmp/$name.raw" 0
done
for name in packed zipped; do
    check "$name: a compressed module plays as the bare one" \
        "$compare" "$tmp/out/$name.wav" "$tmp/example.raw" 0
done
for name in cut untagged; do
    check "$name.vlm: Audacious shows the loader's message" \
        grep -q "$name.vlm: No Velmor module" "$tmp/log"
    check "$name.vlm: nothing is written for it" test ! -e "$tmp/out/$name.wav"
done

# --- title and length ---------------------------------------------------------------
rm -rf "$config/playlists" "$config/playlist-state"
session "$audacious -H & $wait_for_audacious
    audtool playlist-addurl file://$tmp/files/demo.vlm
    for i in \$(seq 100); do [ -n \"\$(audtool playlist-tuple-data title 1)\" ] && break; sleep 0.1; done
    audtool playlist-tuple-data title 1 >$tmp/title
    audtool playlist-tuple-data codec 1 >$tmp/codec
    audtool playlist-song-length-frames 1 >$tmp/length
    audtool shutdown; wait"
check "audtool reads the module's name as the title" test "$(cat "$tmp/title")" = "Tamzel demo: Northbound"
check "audtool reads Tamzel as the codec" test "$(cat "$tmp/codec")" = Tamzel
ticks=$(( $(stat -c %s "$tmp/demo.raw") / 2 / 882 ))
check "audtool reads one pass's length ($ticks ticks of 20 ms)" test "$(cat "$tmp/length")" = $(( ticks * 20 ))

# --- seeks ------------------------------------------------------------------------------
# Playback resumes paused at 3 s; a seek to 12.345 s (frame 544414.5, inside
# a tick) must go on from frame 544415, the nearest, exactly.
rm -f "$tmp/out/"*
sed -i 's/^output_bit_depth=16$/&\nresume_playback_on_startup=TRUE/' "$config/config"
printf 'active 0\nplaying 0\nplaylist 0\nposition 0\nresume-state 1\nresume-time 3000\n' >"$config/playlist-state"
mkdir -p "$config/playlists"
printf 'title=Seek\nuri=file://%s\n' "$tmp/files/demo.vlm" >"$config/playlists/1000.audpl"
printf '1000' >"$config/playlists/order"
session "$audacious -H -q & $wait_for_audacious
    for i in \$(seq 100); do [ \"\$(audtool playback-status)\" = paused ] && break; sleep 0.1; done
    audtool playback-seek 12.345; audtool playback-pause; wait"
check "a seek to 12.345 s plays on from frame 544415, exactly" \
    "$compare" "$tmp/out/demo.wav" "$tmp/demo.raw" 544415

# --- an Amiga model, every option away from its default ---------------------------
# Settings as the preferences page stores them; a seek there lands on the tick
# and renders the frames before it: 12.345 s at 22050 Hz is frame 272207.25.
"$cli" render --quiet --force --format raw --sound a500 --led --separation 50 --clock ntsc --rate 22050 \
    -o "$tmp/demo-a500.raw" "$tmp/files/demo.vlm"
printf '\n[tamzel]\nsound=1\nled=TRUE\nseparation=50\nclock=1\nrate=22050\n' >>"$config/config"
rm -f "$tmp/out/"*
printf 'active 0\nplaying 0\nplaylist 0\nposition 0\nresume-state 1\nresume-time 3000\n' >"$config/playlist-state"
session "$audacious -H -q & $wait_for_audacious
    for i in \$(seq 100); do [ \"\$(audtool playback-status)\" = paused ] && break; sleep 0.1; done
    audtool playback-seek 12.345; audtool playback-pause; wait"
check "Amiga 500 (LED, separation 50, NTSC, 22050 Hz): a seek to 12.345 s plays on from frame 272207, exactly" \
    "$compare" "$tmp/out/demo.wav" "$tmp/demo-a500.raw" 272207 --s16 22050
sed -i 's/^resume_playback_on_startup=TRUE$/resume_playback_on_startup=FALSE/' "$config/config"
rm -f "$tmp/out/"* "$config/playlist-state"
rm -rf "$config/playlists"
session "$audacious -H -q $tmp/files/demo.vlm"
check "Amiga 500: the whole song, exactly" "$compare" "$tmp/out/demo.wav" "$tmp/demo-a500.raw" 0 --s16 22050

finish_checks
