#!/bin/bash
# The desktop program in a session, driven from outside through real clients
# (playerctl and gdbus) on a private session bus: what it shows of the playing
# module, the transport and the status that follows, next and previous over a
# directory, an opening that fails, one program per session, file names that
# are not UTF-8, a separate program on request, quitting, a start while the
# session's program ends, and a start without any bus.
# Usage (under dbus-run-session):
#   session_test.sh TAMZEL FIRST_MODULE SECOND_MODULE BUS_NAME_HOLDER
set -u
tamzel=$1
first=$2
second=$3
holder=$4

work=$(mktemp -d)
pids=()
# The programs that are still running are killed outright: SIGKILL needs no
# cooperation, and one left behind would hold the test's output open.
cleanup() {
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen QT_QPA_PLATFORMTHEME= SDL_AUDIODRIVER=dummy
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
# Settings of its own, so no run reads what another left.
export XDG_CONFIG_HOME=$work/config

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Every client call is bounded, so a program that stops answering fails the
# test instead of holding it.
mpris() { timeout 5 playerctl -p "$1" "${@:2}" 2>/dev/null; }
call() { # service method [args...]
    timeout 5 gdbus call --session -d "org.mpris.MediaPlayer2.$1" -o /org/mpris/MediaPlayer2 -m "$2" "${@:3}"
}

# Waits up to 5 s for `mpris PLAYER WHAT...` to print the expected text.
expect() { # description expected player what...
    local description=$1 expected=$2 got=""
    for _ in $(seq 50); do
        got=$(mpris "${@:3}")
        [ "$got" = "$expected" ] && return 0
        sleep 0.1
    done
    fail "$description: expected '$expected', got '$got'"
}

players() { timeout 5 playerctl -l 2>/dev/null | sort | tr '\n' ' '; }

wait_for_player() { # name
    for _ in $(seq 100); do
        case " $(players)" in *" $1 "*) return 0 ;; esac
        sleep 0.05
    done
    fail "no player $1 on the bus: $(players)"
}

# Waits up to `limit` seconds for a child to end; its exit status goes to $code.
ended_within() { # pid limit
    local deadline=$(($(date +%s%N) + $2 * 1000000000))
    while kill -0 "$1" 2>/dev/null; do
        [ "$(date +%s%N)" -ge $deadline ] && return 1
        sleep 0.02
    done
    wait "$1"
    code=$?
}

# What a program wrote apart from the offscreen platform's notes.
own_messages() { grep -v "This plugin does not support" "$1"; }

module_name() { head -c 26 "$1" | tr -d '\0'; }

# A directory with a sub-directory and a file that is no module between two modules.
music=$work/music
mkdir -p "$music/sub"
cp "$first" "$music/a-first.vlm"
echo "not music" >"$music/b-notes.txt"
cp "$second" "$music/c-second.vlm"
# Another directory, for a file handed over from a second start.
other=$work/other
mkdir -p "$other"
cp "$second" "$other/x.vlm"
cp "$first" "$other/y.vlm"
# Latin-1 names: their bytes E9 and EF are no UTF-8.
latin=$work/latin
mkdir -p "$latin"
cafe=$latin/$'caf\xe9.vlm'
naive=$latin/$'na\xefve.vlm'
cp "$second" "$cafe"
cp "$first" "$naive"
title_a=$(module_name "$music/a-first.vlm")
title_c=$(module_name "$music/c-second.vlm")
[ "$title_a" != "$title_c" ] || fail "the two fixture modules need different names"

echo "--- a playing module"
# Started elsewhere: the browser goes to the file's directory.
(cd "$work" && exec "$tamzel" music/a-first.vlm 2>"$work/main.err") &
main=$!
pids+=("$main")
wait_for_player tamzel
expect "title" "$title_a" tamzel metadata xesam:title
expect "url" "file://$music/a-first.vlm" tamzel metadata xesam:url
expect "status" Playing tamzel status
length=$(mpris tamzel metadata mpris:length)
[ "${length:-0}" -gt 0 ] 2>/dev/null || fail "mpris:length is '$length'"
identity=$(timeout 5 gdbus call --session -d org.mpris.MediaPlayer2.tamzel -o /org/mpris/MediaPlayer2 \
    -m org.freedesktop.DBus.Properties.Get org.mpris.MediaPlayer2 Identity)
[ "$identity" = "(<'Tamzel'>,)" ] || fail "Identity is $identity"

echo "--- play, pause and stop"
# The session's controls follow the signal, not polling.
timeout 10 gdbus monitor --session -d org.mpris.MediaPlayer2.tamzel >"$work/signals" 2>&1 &
monitor=$!
pids+=("$monitor")
sleep 0.3
for step in "pause Paused" "play Playing" "play-pause Paused" "play-pause Playing" "stop Stopped" \
    "pause Stopped" "play Playing"; do
    set -- $step
    mpris tamzel "$1" || fail "$1 was refused"
    expect "after $1" "$2" tamzel status
done
expect "the module after play from stopped" "$title_a" tamzel metadata xesam:title
sleep 0.3
kill "$monitor" 2>/dev/null
for status in Paused Stopped Playing; do
    grep -A3 "PropertiesChanged" "$work/signals" | grep -q "'PlaybackStatus': <'$status'>" ||
        fail "no PropertiesChanged to $status: $(cat "$work/signals")"
done

echo "--- seeking"
timeout 10 gdbus monitor --session -d org.mpris.MediaPlayer2.tamzel >"$work/seeks" 2>&1 &
monitor=$!
pids+=("$monitor")
sleep 0.3
mpris tamzel position 20 || fail "setting the position was refused"
position=$(mpris tamzel position)
awk -v p="${position:-0}" 'BEGIN { exit !(p >= 19.9 && p < 21) }' || fail "position after SetPosition: $position"
mpris tamzel position 5- || fail "seeking back was refused"
position=$(mpris tamzel position)
awk -v p="${position:-0}" 'BEGIN { exit !(p >= 14.9 && p < 16) }' || fail "position after Seek -5 s: $position"
# A stale track id is ignored.
call tamzel org.mpris.MediaPlayer2.Player.SetPosition /org/tamzel/Tamzel/Track/999 1000000 >/dev/null ||
    fail "SetPosition with a stale track id was refused"
position=$(mpris tamzel position)
awk -v p="${position:-0}" 'BEGIN { exit !(p >= 14.9 && p < 17) }' || fail "a stale SetPosition moved to $position"
# The far ends of a 64-bit offset: the start, and past the end, which is the next module.
call tamzel org.mpris.MediaPlayer2.Player.Seek -- -9223372036854775808 >/dev/null || fail "Seek by INT64_MIN was refused"
position=$(mpris tamzel position)
awk -v p="${position:-9}" 'BEGIN { exit !(p < 1) }' || fail "position after Seek by INT64_MIN: $position"
mpris tamzel position 10 || fail "setting the position was refused"
call tamzel org.mpris.MediaPlayer2.Player.Seek 9223372036854775807 >/dev/null || fail "Seek by INT64_MAX was refused"
expect "title after Seek by INT64_MAX" "$title_c" tamzel metadata xesam:title
mpris tamzel previous || fail "previous after Seek by INT64_MAX was refused"
expect "title after previous" "$title_a" tamzel metadata xesam:title
sleep 0.3
kill "$monitor" 2>/dev/null
grep -q "Seeked (int64 20000000,)" "$work/seeks" || fail "no Seeked signal: $(cat "$work/seeks")"
expect "status after seeking" Playing tamzel status

echo "--- next and previous in the directory"
mpris tamzel next || fail "next was refused"
expect "title after next" "$title_c" tamzel metadata xesam:title
expect "status after next" Playing tamzel status
# The last module: nothing further (playerctl reads CanGoNext), and Next does not wrap.
mpris tamzel next && fail "next was offered at the last module"
call tamzel org.mpris.MediaPlayer2.Player.Next >/dev/null || fail "Next at the last module failed"
expect "title after Next at the last module" "$title_c" tamzel metadata xesam:title
mpris tamzel previous || fail "previous was refused"
expect "title after previous" "$title_a" tamzel metadata xesam:title
mpris tamzel previous && fail "previous was offered at the first module"
call tamzel org.mpris.MediaPlayer2.Player.Previous >/dev/null || fail "Previous at the first module failed"
expect "title after Previous at the first module" "$title_a" tamzel metadata xesam:title
expect "status after previous" Playing tamzel status

echo "--- an opening that fails"
if out=$(call tamzel org.mpris.MediaPlayer2.Player.OpenUri "file://$music/b-notes.txt" 2>&1); then
    fail "OpenUri of a file that is no module succeeded: $out"
fi
case $out in *"No Velmor module"*) ;; *) fail "OpenUri error without the loader's message: $out" ;; esac
# Its message box now waits for the user; the window keeps answering.
expect "status after the failed opening" Stopped tamzel status
call tamzel org.mpris.MediaPlayer2.Player.OpenUri "file://$music/c-second.vlm" >/dev/null ||
    fail "OpenUri of a module after a failed one"
expect "title after OpenUri" "$title_c" tamzel metadata xesam:title
expect "status after OpenUri" Playing tamzel status

echo "--- a second start hands its file over"
start=$(date +%s%N)
(cd "$work" && timeout 5 "$tamzel" other/x.vlm 2>"$work/second.err")
status=$?
took=$((($(date +%s%N) - start) / 1000000))
[ $status -eq 0 ] || fail "the second start ended with $status"
[ $took -le 2000 ] || fail "the second start took $took ms"
expect "title after the hand-over" "$title_c" tamzel metadata xesam:title
expect "url after the hand-over" "file://$other/x.vlm" tamzel metadata xesam:url
expect "status after the hand-over" Playing tamzel status
# The browser went with it: next is the module beside it there.
mpris tamzel next || fail "next after the hand-over was refused"
expect "title after next in the handed-over file's directory" "$title_a" tamzel metadata xesam:title
expect "url after next in the handed-over file's directory" "file://$other/y.vlm" tamzel metadata xesam:url
[ "$(players)" = "tamzel " ] || fail "players after the hand-over: $(players)"
kill -0 "$main" 2>/dev/null || fail "the first program ended"
timeout 5 "$tamzel" 2>/dev/null
[ $? -eq 0 ] || fail "a start without a file did not hand over"

echo "--- names that are not UTF-8"
# Handed over, the name crosses the bus percent-encoded byte by byte.
(cd "$latin" && timeout 5 "$tamzel" $'caf\xe9.vlm' 2>/dev/null) || fail "handing over a Latin-1 name ended with $?"
expect "title after handing over a Latin-1 name" "$title_c" tamzel metadata xesam:title
expect "url after handing over a Latin-1 name" "file://$latin/caf%E9.vlm" tamzel metadata xesam:url
call tamzel org.mpris.MediaPlayer2.Player.OpenUri "file://$latin/na%EFve.vlm" >/dev/null ||
    fail "OpenUri of a Latin-1 name"
expect "title after OpenUri of a Latin-1 name" "$title_a" tamzel metadata xesam:title
expect "url after OpenUri of a Latin-1 name" "file://$latin/na%EFve.vlm" tamzel metadata xesam:url
# The browser knows where it stands among such names.
mpris tamzel previous || fail "previous among Latin-1 names was refused"
expect "title after previous among Latin-1 names" "$title_c" tamzel metadata xesam:title

echo "--- a separate program on request"
# Its file named on the command line in Latin-1.
"$tamzel" --new-instance "$cafe" 2>/dev/null &
separate=$!
pids+=("$separate")
wait_for_player "tamzel.instance$separate"
expect "the separate program's title" "$title_c" "tamzel.instance$separate" metadata xesam:title
expect "the separate program's url" "file://$latin/caf%E9.vlm" "tamzel.instance$separate" metadata xesam:url
expect "the first program's title" "$title_c" tamzel metadata xesam:title

echo "--- quit"
call "tamzel.instance$separate" org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit was refused"
code=none
ended_within "$separate" 1 || fail "the separate program did not end within a second of Quit"
[ "$code" = 0 ] || fail "the separate program ended with $code"
# The first program still shows the failed opening's box: Quit ends it all the same.
call tamzel org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit was refused"
code=none
ended_within "$main" 1 || fail "the program did not end within a second of Quit"
[ "$code" = 0 ] || fail "the program ended with $code after Quit"

echo "--- a start while the session's program ends"
# The holder keeps the name for a while and takes no hand-over, as a Tamzel
# in the middle of its Quit does. A start meanwhile must end up under the
# name once it is free, so that the next start hands over to it.
"$holder" org.mpris.MediaPlayer2.tamzel 700 >"$work/holder.out" &
ending=$!
pids+=("$ending")
for _ in $(seq 100); do
    grep -q held "$work/holder.out" && break
    sleep 0.05
done
grep -q held "$work/holder.out" || fail "the holder did not take the name"
(cd "$music" && exec "$tamzel" a-first.vlm 2>"$work/late.err") &
late=$!
pids+=("$late")
code=none
ended_within "$ending" 5 || fail "the holder did not end"
owner=none
for _ in $(seq 100); do
    owner=$(timeout 5 gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.GetConnectionUnixProcessID org.mpris.MediaPlayer2.tamzel 2>/dev/null)
    [ "$owner" = "(uint32 $late,)" ] && break
    sleep 0.05
done
[ "$owner" = "(uint32 $late,)" ] || fail "the start during the ending is not the session's program: $owner, $(players)"
expect "title of the start during the ending" "$title_a" tamzel metadata xesam:title
(cd "$other" && timeout 5 "$tamzel" x.vlm 2>/dev/null) || fail "the start after the ending ended with $?"
expect "title after the start after the ending" "$title_c" tamzel metadata xesam:title
[ "$(players)" = "tamzel " ] || fail "players after the ending: $(players)"
call tamzel org.mpris.MediaPlayer2.Quit >/dev/null || fail "Quit was refused"
code=none
ended_within "$late" 2 || fail "the start during the ending did not end on Quit"

echo "--- no session bus"
nobus=$work/nobus
mkdir -m 700 "$nobus"
alone=()
for i in 1 2; do
    env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$nobus" DISPLAY= "$tamzel" "$music/a-first.vlm" \
        2>"$work/alone$i.err" &
    alone+=($!)
    pids+=($!)
done
sleep 1.5
for i in 0 1; do
    kill -0 "${alone[$i]}" 2>/dev/null || fail "start $((i + 1)) without a bus ended"
    own_messages "$work/alone$((i + 1)).err" && fail "a start without a bus wrote the lines above"
    kill -TERM "${alone[$i]}"
    code=none
    ended_within "${alone[$i]}" 1 || fail "start $((i + 1)) without a bus did not end on SIGTERM"
    [ "$code" = 143 ] || fail "start $((i + 1)) without a bus ended with $code on SIGTERM"
done

own_messages "$work/main.err" && echo "(the program wrote the lines above)"
echo "$failures failure(s)"
[ $failures -eq 0 ]
