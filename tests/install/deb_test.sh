#!/usr/bin/env bash
# Installs the Debian packages that `make deb` built onto this machine with
# apt-get, checks each from the system paths (the player plug-ins through
# the installed players), and removes them again, also when a check fails.
# Needs root; without it, or without the packages built, or with one of them
# already installed from elsewhere, it says so and skips (status 77). It runs
# alone (RUN_SERIAL), so a system-wide tamzeldec or player plug-in never
# meets the build tree's in another test.
#
# usage: deb_test.sh DEB_DIR EXAMPLES_DIR WRITE_PACKED PCM_COMPARE
set -uo pipefail
deb_dir=$1
examples=$2
write_packed=$3
compare=$4
module=$examples/demo.vlm

packages=(tamzel libtamzel1 libtamzel-dev gstreamer1.0-tamzel audacious-plugin-tamzel vlc-plugin-tamzel)
skip() { echo "SKIP: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "installing the packages needs root"
debs=()
for package in "${packages[@]}"; do
    deb=$(ls "$deb_dir/${package}"_*.deb 2>/dev/null | head -n 1)
    [[ -n $deb ]] || skip "no $package package in $deb_dir (make deb builds them)"
    debs+=("$(realpath "$deb")")
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        skip "a $package package is installed already; not touching it"
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-deb.XXXXXX")
chmod 755 "$tmp"
# Other users of the machine's package manager wait on this lock, and apt-get
# waits for dpkg's own lock when someone holds it without ours.
apt() { flock /tmp/apt.lock env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; }
cleanup() {
    apt purge -y -qq "${packages[@]}" >"$tmp/purge.log" 2>&1 || cat "$tmp/purge.log"
    rm -rf "$tmp"
}
trap cleanup EXIT

source "$(dirname "$0")/checks.sh"
# Only the system's paths: nothing of the build tree or the caller's setup.
system() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$tmp/home" LANG=C.UTF-8 \
        XDG_DATA_HOME="$tmp/home/.local/share" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_DIRS=/usr/share \
        XDG_CURRENT_DESKTOP=X-Generic GST_REGISTRY="$tmp/registry.bin" "$@"
}
mkdir -p "$tmp/home" "$tmp/files" "$tmp/out"
chmod 777 "$tmp/out"

# --- what the programs' package brings along ------------------------------------------
# Everything installing tamzel alone would pull in, followed through every
# dependency: neither player nor anything of their plug-ins' own.
tamzel_deb=${debs[0]}
deps=$(dpkg-deb -f "$tamzel_deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g' | sort -u)
# shellcheck disable=SC2086
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $deps 2>/dev/null | grep -v '^ ' | sort -u)
players=$(grep -E '^(audacious|libaud|vlc|libvlc|gstreamer1.0-plugins|audacious-plugin-tamzel|vlc-plugin-tamzel)' \
    <<<"$closure" | tr '\n' ' ')
check "installing tamzel alone brings no player and no plug-in's dependency" test -z "$players"
check "tamzel depends on no other package of ours" \
    test -z "$(dpkg-deb -f "$tamzel_deb" Depends | grep -E 'tamzel|gstreamer|libaudcore|libvlccore')"

if out=$(apt install -y -qq --no-install-recommends "${debs[@]}" 2>&1); then
    pass "apt-get install the six packages"
else
    fail "apt-get install the six packages"
    printf '%s\n' "$out" | sed 's/^/       /'
    exit 1
fi

# --- tamzel ---------------------------------------------------------------------------
check "tamzel-cli is /usr/bin/tamzel-cli" test "$(system sh -c 'command -v tamzel-cli')" = /usr/bin/tamzel-cli
check "tamzel-cli --version names the MIT License" grep -q 'MIT License' <(system tamzel-cli --version)
check "the installed tamzel-cli plays through its SDL plug-in" \
    system env SDL_AUDIODRIVER=dummy tamzel-cli play --ticks 2 "$module"
cp "$module" "$tmp/song"
check "xdg-mime: a module without extension is audio/x-velmor" \
    test "$(system xdg-mime query filetype "$tmp/song")" = audio/x-velmor
"$write_packed" gzip "$module" "$tmp/song.vlm.gz"
check "the installed tamzel-cli reads a compressed module" system tamzel-cli info "$tmp/song.vlm.gz"

# --- libtamzel1 and libtamzel-dev: a program built and run against them --------------
cat >"$tmp/consumer.c" <<'C'
#include <stdio.h>
#include <tamzel/tamzel.h>
int main(int argc, char** argv)
{
    tamzel_module* module;
    if (argc != 2 || tamzel_load_file(argv[1], &module) != TAMZEL_OK) return 1;
    printf("%s\n%s\n", tamzel_version(), tamzel_module_name(module));
    tamzel_module_free(module);
    return 0;
}
C
check "a C program builds with pkg-config's flags for tamzel" \
    system sh -c "cc -o '$tmp/consumer' '$tmp/consumer.c' \$(pkg-config --cflags --libs tamzel)"
check "it runs against the system's libtamzel.so.1" grep -Eq "libtamzel.so.1 => (/usr)?/lib/" <(system ldd "$tmp/consumer")
consumer_out=$(system "$tmp/consumer" "$module" 2>&1)
check "it loads the demo and reads its name" test "$(sed -n 2p <<<"$consumer_out")" = "Tamzel demo: Northbound"
check "pkg-config's version is the library's" \
    test "$(system pkg-config --modversion tamzel)" = "$(sed -n 1p <<<"$consumer_out")"

# --- gstreamer1.0-tamzel ------------------------------------------------------------
check "gst-inspect-1.0 finds tamzeldec" system gst-inspect-1.0 tamzeldec

# --- audacious-plugin-tamzel, through the installed Audacious ------------------------
for name in demo example; do
    cp "$examples/$name.vlm" "$tmp/files/$name.vlm"
    system tamzel-cli render --quiet --force --format raw -o "$tmp/$name.raw" "$tmp/files/$name.vlm"
done
chmod 644 "$tmp/files/"*
config=$tmp/home/.config/audacious
mkdir -p "$config"
printf '[audacious]\noutput_bit_depth=16\n\n[filewriter]\nfileext=0\nfile_path=file://%s\nsave_original=FALSE\nfilenamefromtags=FALSE\nuse_suffix=FALSE\nprependnumber=FALSE\n' \
    "$tmp/out" >"$config/config"
wait_for_audacious='for i in $(seq 100); do audtool version >/dev/null 2>&1 && break; sleep 0.1; done'
for attempt in 1 2 3; do
    system timeout 120 dbus-run-session -- sh -c "audacious -H & $wait_for_audacious
        for i in \$(seq 100); do audtool plugin-enable filewriter on; audtool plugin-is-enabled filewriter && break; sleep 0.1; done
        audtool shutdown; wait" >"$tmp/audacious.log" 2>&1
    grep -A9 'filewriter.so' "$config/plugin-registry" 2>/dev/null | grep -q 'enabled 1' && break
done
check "Audacious registers the plug-in from its system folder" \
    grep -qx "input $(pkg-config --variable=plugin_dir audacious)/Input/tamzel.so" "$config/plugin-registry"
system timeout 120 dbus-run-session -- audacious -H -q "$tmp/files/demo.vlm" >"$tmp/audacious.log" 2>&1
check "the installed Audacious plays the demo exactly" "$compare" "$tmp/out/demo.wav" "$tmp/demo.raw" 0

# --- vlc-plugin-tamzel, through the installed VLC (which will not run as root) -------
mkdir -p "$tmp/vlchome"
check "the installed VLC plays the example exactly with --demux tamzel" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin HOME="$tmp/vlchome" \
    sh -c "timeout 120 vlc -I dummy --play-and-exit --no-video --demux tamzel --aout afile \
        --audiofile-file '$tmp/out/example-vlc.wav' --audiofile-format s16 '$tmp/files/example.vlm' >/dev/null 2>&1 &&
        '$compare' '$tmp/out/example-vlc.wav' '$tmp/example.raw' 0"

# --- removal ------------------------------------------------------------------------------
cleanup
trap - EXIT
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-deb.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
check "removing the packages takes tamzel-cli away" test ! -e /usr/bin/tamzel-cli
for file in libgsttamzel.so libtamzel.so.1 libtamzel_plugin.so; do
    check "removing the packages takes $file away" test -z "$(find /usr/lib -name "$file" 2>/dev/null)"
done
check "removing the packages takes the Audacious plug-in away" \
    test ! -e "$(pkg-config --variable=plugin_dir audacious)/Input/tamzel.so"
check "removing the packages takes the header away" test ! -e /usr/include/tamzel/tamzel.h
for package in "${packages[@]}"; do
    check "$package is gone from dpkg's database" \
        test -z "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -v 'not-installed')"
done

finish_checks
