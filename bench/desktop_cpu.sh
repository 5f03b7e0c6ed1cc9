#!/usr/bin/env bash
# CPU time of the desktop program and of `tamzel-cli play` while a module
# plays, and of the desktop program while nothing plays. Each case runs the
# program under Xvfb (with twm when it is installed), with SDL's dummy sound
# driver, lets it settle, then counts the CPU time all its threads use over
# SECONDS of wall time, and how often its threads were woken (context
# switches, voluntary or not: on a virtual machine each costs tens of µs).
# Not a test: the figures depend on the machine.
#
#   bench/desktop_cpu.sh [BUILD_DIR] [SECONDS] [MODULE]
#
# With THREADS=1 each case also lists its threads: name, wake-ups a second
# and CPU.
#
# Needs Xvfb and xdotool (apt-get install xvfb xdotool; twm and xfonts-base
# for a window manager). Prints one line per case: CPU seconds and % of a core.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build/default}" && pwd)
seconds=${2:-30}
module=$(realpath "${3:-$here/examples/demo.vlm}")
app=$build/app/tamzel
cli=$build/cli/tamzel-cli
settle=3

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "desktop_cpu: $tool is missing" >&2; exit 2; }
done
[[ -x $app && -x $cli ]] || { echo "desktop_cpu: build $build first" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec 7<> <(:)
Xvfb -displayfd 7 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&7 || { echo "desktop_cpu: Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$display
if command -v twm >/dev/null; then
  # Placed at once, never by hand: the benchmark has nobody to click.
  # Fonts named: without xfonts-75dpi twm's defaults do not exist.
  printf 'RandomPlacement\nNoGrabServer\nTitleFont "fixed"\nResizeFont "fixed"\nMenuFont "fixed"\nIconFont "fixed"\nIconManagerFont "fixed"\n' >"$work/twmrc"
  twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
  pids+=($!)
  sleep 1
fi

export SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work
export QT_QPA_PLATFORMTHEME=

# Nanoseconds of CPU the live threads of a process have used.
cpu_ns() {
  local total=0 run
  for f in /proc/"$1"/task/*/schedstat; do
    read -r run _ <"$f" 2>/dev/null || continue
    total=$((total + run))
  done
  echo "$total"
}

window_of() { # pid name: waits for a window of the process with that name
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1 || true)
    [[ -n $id ]] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "desktop_cpu: no window \"$2\"" >&2
  return 1
}

# One line per live thread: tid, CPU ns, context switches, name.
threads_of() {
  local t run switches name
  for t in /proc/"$1"/task/*; do
    read -r run _ <"$t/schedstat" 2>/dev/null || continue
    switches=$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' "$t/status" 2>/dev/null) || continue
    name=$(cat "$t/comm" 2>/dev/null) || continue
    echo "${t##*/} $run $switches ${name// /_}"
  done
}

measure() { # label pid
  local before after
  before=$(threads_of "$2")
  sleep "$seconds"
  kill -0 "$2" 2>/dev/null || { echo "desktop_cpu: $1: the program ended early" >&2; return 1; }
  after=$(threads_of "$2")
  # Threads that came or went within the window count from zero or not at all.
  awk -v label="$1" -v s="$seconds" -v verbose="${THREADS:-0}" '
    FNR == NR { run[$1] = $2; sw[$1] = $3; next }
    { dr = $2 - run[$1]; ds = $3 - sw[$1]; ns += dr; wakes += ds
      line[++n] = sprintf("    %-20s %8.1f wake-ups/s %8.3f s CPU", $4, ds / s, dr / 1e9) }
    END {
      printf "%-34s %8.3f s CPU in %d s  %6.2f %% of a core  %7.1f wake-ups/s\n", label, ns / 1e9, s, ns / 1e7 / s, wakes / s
      if (verbose == "1") for (i = 1; i <= n; ++i) print line[i]
    }' <(echo "$before") <(echo "$after")
}

# SIGTERM, as a session logout sends it; a program that ignores it is killed
# after 2 s and said so.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 20); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then
    echo "  (still running 2 s after SIGTERM: killed)"
    kill -KILL "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}

cd "$(dirname "$module")"
name=$(basename "$module")

"$app" "$name" >"$work/app1.log" 2>&1 &
pid=$!; pids+=($pid)
window_of "$pid" 'Tamzel' >/dev/null; sleep "$settle"
measure "tamzel playing, viewer closed" "$pid"
main=$(window_of "$pid" 'Tamzel')
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --window "$main" alt+h Return
window_of "$pid" '^FUN$' >/dev/null; sleep "$settle"
measure "tamzel playing, viewer open" "$pid"
stop "$pid"

"$app" "$name" >"$work/app4.log" 2>&1 &
pid=$!; pids+=($pid)
main=$(window_of "$pid" 'Tamzel')
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --window "$main" alt+h Down Return
window_of "$pid" '^Tracks$' >/dev/null
# The window that takes the focus on the key's press is left with the key
# held as the server sees it, repeating 25 times a second: let go of it.
xdotool keyup Return Down 2>/dev/null || true
sleep "$settle"
measure "tamzel playing, Tracks open" "$pid"
stop "$pid"

SDL_AUDIODRIVER=no-such-driver "$app" "$name" >"$work/app2.log" 2>&1 &
pid=$!; pids+=($pid)
box=$(window_of "$pid" '^ERROR$')
xdotool windowfocus --sync "$box" 2>/dev/null || true
xdotool key Return
for _ in $(seq 50); do
  xdotool search --onlyvisible --pid "$pid" --name '^ERROR$' >/dev/null 2>&1 || break
  sleep 0.1
done
sleep "$settle"
measure "tamzel after a failed start" "$pid"
stop "$pid"

"$app" >"$work/app3.log" 2>&1 &
pid=$!; pids+=($pid)
window_of "$pid" 'Tamzel' >/dev/null; sleep "$settle"
measure "tamzel with no module" "$pid"
stop "$pid"

"$cli" play --loops 0 "$module" </dev/null >"$work/cli.log" 2>&1 &
pid=$!; pids+=($pid)
sleep "$settle"
measure "tamzel-cli play" "$pid"
stop "$pid"
