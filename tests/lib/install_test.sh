#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the library from there
# as another project would: through tamzel.pc, through find_package(Tamzel)
# with the shared and the static library, and the plug-in through GStreamer.
# usage: install_test.sh BUILD_DIR CONSUMER_DIR MODULE CMAKE CC WITH_GST(0|1)
set -euo pipefail
build=$1 consumer=$2 module=$3 cmake=$4 cc=$5 with_gst=$6

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-lib-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
run() { "$@" > "$tmp/out.txt" 2>&1 || { cat "$tmp/out.txt" >&2; return 1; }; }

run "$cmake" --install "$build" --prefix "$prefix" || { echo "FAILED: cmake --install" >&2; exit 1; }
pcdir=$(dirname "$(find "$prefix" -name tamzel.pc | head -n 1)")
libdir=$(dirname "$pcdir")
[[ -f $prefix/include/tamzel/tamzel.h ]] || fail "no header"
for f in libtamzel.so libtamzel.a cmake/Tamzel/TamzelConfig.cmake cmake/Tamzel/TamzelTargets.cmake; do
  [[ -e $libdir/$f ]] || fail "no $f in $libdir"
done
# Only the C API leaves the shared library.
if nm -D --defined-only "$libdir/libtamzel.so" | awk '{print $3}' | grep -v '^tamzel_' | grep -q .; then
  fail "libtamzel.so exports more than tamzel_*"
fi

# pkg-config, strict C99 with warnings as errors. 1.1 added the Amiga models
# to the same SONAME.
export PKG_CONFIG_PATH=$pcdir
pkg-config --atleast-version 1.1 tamzel || fail "pkg-config says tamzel $(pkg-config --modversion tamzel), not 1.1 or later"
readelf -d "$libdir/libtamzel.so" | grep -q 'SONAME.*\[libtamzel\.so\.1\]' || fail "the SONAME is not libtamzel.so.1"
flags=$(pkg-config --cflags --libs tamzel)
if run "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o "$tmp/pc-consumer" "$consumer/consumer.c" $flags; then
  LD_LIBRARY_PATH=$libdir run "$tmp/pc-consumer" "$module" || fail "pkg-config consumer"
else
  fail "pkg-config consumer does not build"
fi

# find_package(Tamzel), shared and static.
if run "$cmake" -S "$consumer" -B "$tmp/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
     -DCMAKE_C_STANDARD=99 -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" &&
   run "$cmake" --build "$tmp/consumer-build"; then
  LD_LIBRARY_PATH=$libdir run "$tmp/consumer-build/consumer_shared" "$module" || fail "CMake shared consumer"
  run "$tmp/consumer-build/consumer_static" "$module" || fail "CMake static consumer"
  if ldd "$tmp/consumer-build/consumer_static" | grep -q libtamzel; then fail "static consumer needs libtamzel.so"; fi
else
  fail "CMake consumer does not build"
fi

# The installed plug-in stands alone.
if [[ $with_gst == 1 ]]; then
  plugin=$libdir/gstreamer-1.0/libgsttamzel.so
  [[ -f $plugin ]] || fail "no plug-in at $plugin"
  if ldd "$plugin" | grep -q libtamzel; then fail "the plug-in needs libtamzel.so"; fi
  GST_PLUGIN_PATH=$libdir/gstreamer-1.0 GST_REGISTRY=$tmp/registry.bin run gst-inspect-1.0 tamzeldec ||
    fail "gst-inspect-1.0 does not find the installed tamzeldec"
fi

[[ $failures == 0 ]] && echo "installed library: all checks passed"
exit $((failures != 0))
