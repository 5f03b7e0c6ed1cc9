#!/bin/sh
# run_fuzzer.sh FUZZER CORPUS SEEDS ARTIFACTS [SHARE [COMMITTED]]: runs one
# libFuzzer target for $FUZZ_SECONDS seconds (60 by default), or SHARE percent
# of that when $FUZZ_SHARE is set (as make test does), starting from the seed
# corpus (and the committed corpus COMMITTED, outside make test) and keeping
# what it learns in CORPUS. A
# crash, leak or slow input fails the run and is kept under ARTIFACTS for a
# regression test.
set -eu
fuzzer=$1
corpus=$2
seeds=$3
artifacts=$4
share=${5:-100}
committed=${6:-}
seconds=${FUZZ_SECONDS:-60}
if [ -n "${FUZZ_SHARE:-}" ]; then
    seconds=$(( seconds * share / 100 ))
    [ "$seconds" -ge 1 ] || seconds=1
fi
mkdir -p "$corpus" "$artifacts"
set -- "$corpus" "$seeds"
# make test's short runs start from the seeds alone: replaying a campaign's
# corpus would take much of their few seconds.
if [ -n "$committed" ] && [ -d "$committed" ] && [ -z "${FUZZ_SHARE:-}" ]; then
    set -- "$@" "$committed"
fi
exec "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$@"
