#!/bin/sh
# fuzz-campaign.sh FUZZ_BUILD_DIR: runs every fuzz target at once for
# $FUZZ_CAMPAIGN_SECONDS (3600 by default) on $FUZZ_CAMPAIGN_JOBS cores (all of
# them by default), shared out among the targets (each gets at least one),
# each in libFuzzer's fork mode from the seeds and its committed corpus. Then
# merges what each learnt into a minimised corpus under fuzz/corpus/TARGET,
# copies every finding to fuzz/regressions/TARGET, where make test runs it,
# and adds a table of the campaign's figures to fuzz/README.md.
set -eu
build=$1
src=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_CAMPAIGN_SECONDS:-3600}
jobs=${FUZZ_CAMPAIGN_JOBS:-$(nproc)}
work=$build/campaign
seeds=$build/seeds
rm -rf "$work"
mkdir -p "$work"
"$build/make-seed-corpus" "$seeds" >/dev/null

targets=$(cd "$build" && ls *_fuzzer)
count=$(echo "$targets" | wc -w)
share=$(( jobs / count ))
extra=$(( jobs % count ))
pin=""
if [ "$share" -lt 1 ]; then
    # Fewer cores than targets: one worker each, all held to the last $jobs
    # cores, where they take turns.
    share=1
    extra=0
    last=$(( $(nproc) - 1 ))
    pin="taskset -c $(( last - jobs + 1 ))-$last"
fi

echo "fuzz campaign: $count targets, $jobs cores, $seconds s"
pids=""
n=0
for t in $targets; do
    workers=$share
    [ "$n" -lt "$extra" ] && workers=$(( workers + 1 ))
    n=$(( n + 1 ))
    mkdir -p "$work/$t/corpus" "$work/$t/artifacts" "$src/fuzz/corpus/$t" "$src/fuzz/regressions/$t"
    echo "$workers" > "$work/$t/workers"
    # Fork mode keeps going past a finding, so one crash does not end the
    # campaign for the other inputs; each finding is kept as an artifact.
    $pin "$build/$t" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -artifact_prefix="$work/$t/artifacts/" \
        "$work/$t/corpus" "$seeds" "$src/fuzz/corpus/$t" > "$work/$t/log" 2>&1 &
    pids="$pids $!"
done
status=0
for p in $pids; do wait "$p" || status=1; done

date=$(date -u +%Y-%m-%d)
table=$work/table.md
{
    echo
    echo "### Campaign of $date: $jobs cores, $seconds s"
    echo
    echo "| target | workers | executions | exec/s | edges | features | corpus files | findings | slow inputs |"
    echo "|---|---|---|---|---|---|---|---|---|"
} > "$table"
total=0
for t in $targets; do
    # The last progress line of fork mode: "#EXECS: cov: E ft: F corp: C exec/s: S ...".
    line=$(grep -E '^#[0-9]+: cov:' "$work/$t/log" | tail -n 1 || true)
    execs=$(echo "$line" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    cov=$(echo "$line" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    ft=$(echo "$line" | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
    : "${execs:=0}" "${cov:=?}" "${ft:=?}"
    rate=$(( execs / seconds ))
    # Crashes, leaks, time-outs and running out of memory are findings; a slow
    # unit (ten seconds or more, often only a loaded machine) is counted apart.
    findings=0
    slow=0
    for f in "$work/$t/artifacts"/*; do
        [ -f "$f" ] || continue
        case $(basename "$f") in
        slow-unit-*) slow=$(( slow + 1 )) ;;
        *) cp "$f" "$src/fuzz/regressions/$t/"; findings=$(( findings + 1 )) ;;
        esac
    done
    # A minimised corpus: the smallest set of inputs that keeps every feature.
    merged=$work/$t/merged
    mkdir -p "$merged"
    "$build/$t" -merge=1 -rss_limit_mb=2048 "$merged" "$src/fuzz/corpus/$t" "$work/$t/corpus" \
        > "$work/$t/merge.log" 2>&1 || status=1
    find "$src/fuzz/corpus/$t" -type f ! -name '.*' -delete
    cp "$merged"/* "$src/fuzz/corpus/$t/" 2>/dev/null || true
    files=$(find "$src/fuzz/corpus/$t" -type f ! -name '.*' | wc -l)
    echo "| $t | $(cat "$work/$t/workers") | $execs | $rate | $cov | $ft | $files | $findings | $slow |" >> "$table"
    total=$(( total + execs ))
    [ "$findings" -eq 0 ] || status=1
done
echo "| all | $jobs | $total | $(( total / seconds )) | | | $(du -sk --apparent-size "$src/fuzz/corpus" | cut -f1) KB | | |" >> "$table"
cat "$table"

# The campaign's table goes in before the "## Running total" section, whose
# paragraph is counted again from every campaign's "all" row; the sections
# after it stay as they are.
readme=$src/fuzz/README.md
if [ -f "$readme" ] && grep -q '^## Running total' "$readme"; then
    sum=$(cat "$readme" "$table" | grep -E '^\| all \|' | awk -F'|' '{ s += $4 } END { print s + 0 }')
    campaigns=$(cat "$readme" "$table" | grep -cE '^\| all \|')
    awk -v table="$table" -v sum="$sum" -v campaigns="$campaigns" '
        /^## Running total/ {
            while ((getline line < table) > 0) print line
            print ""
            print $0
            print ""
            print sum " executions in " campaigns " campaigns (the aim is 10^8)."
            print ""
            skip = 1
            next
        }
        skip && /^## / { skip = 0 }
        !skip { print }
    ' "$readme" > "$work/readme"
    cp "$work/readme" "$readme"
fi
exit $status
