#!/bin/sh
# coverage.sh BUILD_DIR JOBS: runs the test suite (with it the fuzz targets'
# seeds, committed corpus and regression inputs) in the coverage build, then
# writes an HTML report of the core and the library to BUILD_DIR/coverage-html
# and prints one line per folder. Exits with the suite's status.
set -u
build=$1
jobs=${2:-2}
src=$(cd "$(dirname "$0")/.." && pwd)
info=$build/coverage.info
lcov --quiet --zerocounters --directory "$build"
ctest --preset coverage -j "$jobs" >"$build/coverage-tests.log" 2>&1
status=$?
tail -n 3 "$build/coverage-tests.log"
lcov --quiet --capture --directory "$build" --base-directory "$src" --output-file "$info.all" 2>/dev/null
lcov --quiet --extract "$info.all" "$src/module/*" "$src/audio/*" "$src/replay/*" "$src/lib/*" \
    --output-file "$info" 2>/dev/null
genhtml --quiet --legend --title "Tamzel core and libtamzel" --output-directory "$build/coverage-html" "$info" \
    >/dev/null 2>&1
echo "coverage (lines, functions) of the suite and the fuzz corpus; report: $build/coverage-html/index.html"
for dir in module audio replay lib; do
    lcov --quiet --extract "$info" "$src/$dir/*" --output-file "$build/coverage-$dir.info" 2>/dev/null
    lcov --summary "$build/coverage-$dir.info" 2>&1 | awk -v d="$dir/" '
        /lines/     { lines = $2 " (" substr($3, 2) " of " $5 ")" }
        /functions/ { funcs = $2 " (" substr($3, 2) " of " $5 ")" }
        END         { printf "  %-8s lines %-22s functions %s\n", d, lines, funcs }'
done
exit $status
