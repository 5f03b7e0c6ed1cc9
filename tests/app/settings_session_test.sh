#!/bin/bash
# The remembered settings across real restarts of the program, under a
# temporary config home: the play mode, shuffle and volume set through
# playerctl come back at the next start; --no-settings neither reads nor
# writes them; a damaged settings file is ignored with one line on stderr.
# Usage (under dbus-run-session): settings_session_test.sh TAMZEL MODULE
set -u
tamzel=$1
module=$2

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= SDL_AUDIODRIVER=dummy
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
ini=$work/config/tamzel/tamzel.ini
mkdir -p "$work/music"
cp "$module" "$work/music/a.vlm"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
mpris() { timeout 5 playerctl -p tamzel "$@" 2>/dev/null; }
expect() { # description expected what...
    local description=$1 expected=$2 got=""
    for _ in $(seq 50); do
        got=$(mpris "${@:3}")
        [ "$got" = "$expected" ] && return 0
        sleep 0.1
    done
    fail "$description: expected '$expected', got '$got'"
}
start() { # stderr-file arguments...
    (cd "$work" && exec "$tamzel" "${@:2}" 2>"$1") &
    main=$!
    pids+=("$main")
    for _ in $(seq 100); do
        mpris status >/dev/null && return 0
        sleep 0.05
    done
    fail "no player on the bus"
}
quit() {
    timeout 5 gdbus call --session -d org.mpris.MediaPlayer2.tamzel -o /org/mpris/MediaPlayer2 \
        -m org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit was refused"
    for _ in $(seq 100); do
        kill -0 "$main" 2>/dev/null || break
        sleep 0.05
    done
    wait "$main"
    code=$?
    [ $code = 0 ] || fail "the program ended with $code"
}
own_messages() { grep -v "This plugin does not support" "$1"; }

echo "--- set through the bus, kept across a restart"
start "$work/first.err" music/a.vlm
expect "loop at the first start" Track loop
mpris loop Playlist
mpris shuffle On
mpris volume 0.3
expect "loop after setting it" Playlist loop
quit
grep -q "playMode=repeat-the-folder" "$ini" || fail "no play mode in $(cat "$ini" 2>&1)"
start "$work/second.err"
expect "loop after the restart" Playlist loop
expect "shuffle after the restart" On shuffle
expect "volume after the restart" 0.300000 volume
quit
[ -z "$(own_messages "$work/second.err")" ] || fail "messages at the restart: $(cat "$work/second.err")"

echo "--- --no-settings neither reads nor writes"
cp "$ini" "$work/before.ini"
start "$work/none.err" --no-settings music/a.vlm
expect "loop without settings" Track loop
mpris loop None
quit
cmp -s "$ini" "$work/before.ini" || fail "--no-settings changed the file: $(cat "$ini")"

echo "--- a damaged file is ignored with one line"
# Bytes that are no text, and a section that never closes.
printf '\x89PNG\r\n\x1a\n\x00\x00[General\nvolume=abc\n' >"$ini"
start "$work/damaged.err" music/a.vlm
expect "loop with a damaged file" Track loop
expect "status with a damaged file" Playing status
quit
lines=$(own_messages "$work/damaged.err" | grep -c .)
[ "$lines" = 1 ] || fail "expected one line on stderr, got: $(cat "$work/damaged.err")"
grep -q "ignoring the settings in $ini" "$work/damaged.err" || fail "the line does not name the file: $(cat "$work/damaged.err")"

echo "--- an unreadable one too"
rm -f "$ini"
mkdir "$ini"
start "$work/unreadable.err" music/a.vlm
expect "loop with an unreadable file" Track loop
quit
lines=$(own_messages "$work/unreadable.err" | grep -c .)
[ "$lines" = 1 ] || fail "expected one line on stderr, got: $(cat "$work/unreadable.err")"
grep -q "ignoring the settings in $ini: it cannot be read" "$work/unreadable.err" ||
    fail "the line does not say why: $(cat "$work/unreadable.err")"
[ -d "$ini" ] || fail "the folder in the settings' place was replaced"

[ $failures = 0 ] && echo "all passed"
exit $((failures > 0))
