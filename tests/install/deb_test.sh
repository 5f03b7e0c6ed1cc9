#!/usr/bin/env bash
# Installs the Debian package that `make deb` built onto this machine with
# apt-get, checks it from the system paths, and removes it again, also when a
# check fails. Needs root; without it, or without a package built, or with
# tamzel already installed from elsewhere, it says so and skips (status 77).
# It runs alone (RUN_SERIAL), so a system-wide tamzeldec never meets the
# GStreamer tests' build-tree one.
#
# usage: deb_test.sh DEB_DIR MODULE WRITE_PACKED
set -uo pipefail
deb_dir=$1
module=$2
write_packed=$3

skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "installing the package needs root"
shopt -s nullglob
debs=("$deb_dir"/tamzel_*.deb)
[[ ${#debs[@]} -eq 1 ]] || skip "no package in $deb_dir (make deb builds it)"
deb=$(realpath "${debs[0]}")
if dpkg-query -W -f='${Status}' tamzel 2>/dev/null | grep -q 'install ok installed'; then
    skip "a tamzel package is installed already; not touching it"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-deb.XXXXXX")
# Other users of the machine's package manager wait on this lock, and apt-get
# waits for dpkg's own lock when someone holds it without ours.
apt() { flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() {
    apt purge -y -qq tamzel >"$tmp/purge.log" 2>&1 || cat "$tmp/purge.log"
    rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "$0")/checks.sh"
# Only the system's paths: nothing of the build tree or the caller's setup.
system() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$tmp/home" LANG=C.UTF-8 \
        XDG_DATA_HOME="$tmp/home/.local/share" XDG_DATA_DIRS=/usr/share XDG_CURRENT_DESKTOP=X-Generic \
        GST_REGISTRY="$tmp/registry.bin" "$@"
}
mkdir -p "$tmp/home"

if out=$(apt install -y -qq --no-install-recommends "$deb" 2>&1); then
    pass "apt-get install ./$(basename "$deb")"
else
    fail "apt-get install ./$(basename "$deb")"
    printf '%s\n' "$out" | sed 's/^/       /'
    exit 1
fi

check "tamzel-cli is /usr/bin/tamzel-cli" test "$(system sh -c 'command -v tamzel-cli')" = /usr/bin/tamzel-cli
check "tamzel-cli --version names the MIT License" grep -q 'MIT License' <(system tamzel-cli --version)
check "gst-inspect-1.0 finds tamzeldec" system gst-inspect-1.0 tamzeldec
check "the installed tamzel-cli plays through its SDL plug-in" \
    system env SDL_AUDIODRIVER=dummy tamzel-cli play --ticks 2 "$module"
cp "$module" "$tmp/song"
check "xdg-mime: a module without extension is audio/x-velmor" \
    test "$(system xdg-mime query filetype "$tmp/song")" = audio/x-velmor
check "pkg-config --modversion tamzel is 1.1.0" test "$(system pkg-config --modversion tamzel)" = 1.1.0
"$write_packed" gzip "$module" "$tmp/song.vlm.gz"
check "the installed tamzel-cli reads a compressed module" system tamzel-cli info "$tmp/song.vlm.gz"

cleanup
trap - EXIT
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
check "removing the package takes tamzel-cli away" test ! -e /usr/bin/tamzel-cli
check "removing the package takes the plug-in away" test -z "$(find /usr/lib -name libgsttamzel.so 2>/dev/null)"

finish_checks
