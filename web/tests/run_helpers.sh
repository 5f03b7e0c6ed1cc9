#!/bin/sh
# The page's helpers under node as the site serves them, its generated
# signature list included: the site's modules and the test copied side by
# side into a scratch folder first.
# Usage: run_helpers.sh SCRATCH SITE TEST NODE
set -eu
rm -rf "$1"
mkdir -p "$1/tests"
cp "$2"/*.mjs "$1"
cp "$3" "$1/tests/"
exec "$4" --test "$1/tests/$(basename "$3")"
