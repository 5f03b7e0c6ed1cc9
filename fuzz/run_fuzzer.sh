#!/bin/sh
# run_fuzzer.sh FUZZER CORPUS SEEDS ARTIFACTS: runs one libFuzzer target for
# $FUZZ_SECONDS seconds (60 by default), starting from the seed corpus and
# keeping what it learns in CORPUS. A crash, leak or slow input fails the run
# and is kept under ARTIFACTS for a regression test.
set -eu
fuzzer=$1
corpus=$2
seeds=$3
artifacts=$4
mkdir -p "$corpus" "$artifacts"
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds"
