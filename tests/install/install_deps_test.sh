#!/usr/bin/env bash
# scripts/install-deps.sh on a machine whose package manager was left half-way,
# played by stand-ins for id, dpkg, dpkg-query and apt-get on PATH: each logs its
# call, so the order of the calls is checked without touching the real system.
#
# usage: install_deps_test.sh SOURCE_DIR
set -uo pipefail

source_dir=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tamzel-deps.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

passes=0
failures=0
pass() { echo "ok   - $1"; passes=$((passes + 1)); }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }

# stubs UID AUDIT_TEXT MISSING_PACKAGE: writes the stand-ins into $tmp/bin.
stubs() {
    local uid=$1 audit=$2 missing=$3
    rm -rf "$tmp/bin" && mkdir -p "$tmp/bin"
    : >"$tmp/log"
    cat >"$tmp/bin/id" <<STUB
#!/bin/sh
echo $uid
STUB
    cat >"$tmp/bin/dpkg" <<STUB
#!/bin/sh
echo "dpkg \$*" >>"$tmp/log"
if [ "\$1" = --audit ]; then printf '%s' "$audit"; fi
exit 0
STUB
    cat >"$tmp/bin/dpkg-query" <<STUB
#!/bin/sh
for last; do :; done
if [ "\$last" = "$missing" ]; then exit 1; fi
printf 'install ok installed'
STUB
    cat >"$tmp/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$tmp/log"
STUB
    chmod +x "$tmp/bin/"*
}
run() { (cd "$source_dir" && PATH="$tmp/bin:$PATH" scripts/install-deps.sh) >"$tmp/out" 2>&1; }
first_line_of() { grep -n -m1 -- "$1" "$tmp/log" | cut -d: -f1; }

# Root, one package half-configured, one missing: configure first, then install.
stubs 0 'The following packages are only half configured: libfoo' cmake
if run; then pass "half-configured machine: install-deps succeeds"; else fail "half-configured machine: install-deps succeeds"; cat "$tmp/out"; fi
configure=$(first_line_of 'dpkg --configure -a')
install=$(first_line_of 'apt-get.* install ')
if [[ -n "$configure" && -n "$install" && "$configure" -lt "$install" ]]; then
    pass "dpkg --configure -a runs before apt-get install"
else
    fail "dpkg --configure -a runs before apt-get install"; cat "$tmp/log"
fi
grep -q 'apt-get.* install .* cmake' "$tmp/log" && pass "the missing package is installed" || fail "the missing package is installed"

# Root, a sound package manager, nothing missing: no repair and no apt-get.
stubs 0 '' none-missing
run
grep -q -- '--configure' "$tmp/log" && fail "a sound package manager is left alone" || pass "a sound package manager is left alone"
grep -q 'apt-get' "$tmp/log" && fail "nothing missing: no apt-get" || pass "nothing missing: no apt-get"

# Root, a half-configured package that is none of ours and nothing missing:
# install-deps has no apt-get to run, so it leaves the package manager alone.
stubs 0 'half configured: someone-elses' none-missing
run
grep -q -- '--configure' "$tmp/log" && fail "nothing to install: dpkg is left alone" || pass "nothing to install: dpkg is left alone"

# Not root: no repair attempted, the sudo line is printed and the script fails.
stubs 1000 'half configured: libfoo' cmake
if run; then fail "not root: install-deps stops"; else pass "not root: install-deps stops"; fi
grep -q -- '--configure' "$tmp/log" && fail "not root: dpkg is not touched" || pass "not root: dpkg is not touched"
grep -q 'sudo apt-get install -y cmake' "$tmp/out" && pass "not root: prints the sudo line" || fail "not root: prints the sudo line"

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
