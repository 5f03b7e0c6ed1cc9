# Sourced by the install tests: numbered checks that go on after a failure
# and a summary at the end (finish_checks gives the script's status).
passes=0
failures=0
pass() { echo "ok   - $1"; passes=$((passes + 1)); }
fail() { echo "FAIL - $1"; failures=$((failures + 1)); }
# check DESCRIPTION COMMAND...: passes when the command succeeds; shows its output otherwise.
check() {
    local what=$1 out
    shift
    if out=$("$@" 2>&1); then pass "$what"; else fail "$what"; printf '%s\n' "$out" | sed 's/^/       /'; fi
}
# quiet DESCRIPTION COMMAND...: passes when the command succeeds and prints nothing.
quiet() {
    local what=$1 out
    shift
    if out=$("$@" 2>&1) && [[ -z "$out" ]]; then pass "$what"; else fail "$what"; printf '%s\n' "$out" | sed 's/^/       /'; fi
}
finish_checks() {
    echo "$passes passed, $failures failed"
    [[ $failures -eq 0 ]]
}
