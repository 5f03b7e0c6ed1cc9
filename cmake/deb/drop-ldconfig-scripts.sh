#!/usr/bin/env bash
# CPack writes postinst and postrm scripts that call ldconfig into every
# package holding a library under /usr/lib. The package's "activate-noawait
# ldconfig" trigger already does that work, the way Debian's tools do it, so
# the scripts are taken out again: only scripts that do nothing else.
set -euo pipefail
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -R "$deb" "$work/root"
changed=0
for script in postinst postrm; do
  file=$work/root/DEBIAN/$script
  [[ -f $file ]] || continue
  # What is left once the shell's frame and the ldconfig call are gone.
  rest=$(grep -v -E '^(#!/bin/sh|set -e|if \[ "\$1" = "(configure|remove)" \]; then|[[:space:]]*ldconfig|fi|[[:space:]]*)$' "$file" || true)
  if [[ -z $rest ]]; then
    rm "$file"
    changed=1
  fi
done
if (( changed )); then
  dpkg-deb --root-owner-group -Zxz -b "$work/root" "$deb" >/dev/null
fi
