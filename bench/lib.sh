# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers of the bench/NN-*.sh entries (sourced, not run).
#   bench_fixture ARGS...            writes a generated file with trimbly-fixture, prints its path
#   bench_time NAME CMD_A CMD_B      wall time of trimbly (A) against the ffmpeg tool (B)
#   bench_memory NAME CMD_A CMD_B    peak resident memory of A against B
# Commands are strings split on spaces (keep paths free of spaces). BENCH_RUNS sets the number of
# timed runs (default 10).

set -euo pipefail

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=${TRIMBLY_BUILD_DIR:-$bench_root/build}
BENCH_CLI=$bench_build/trimbly-cli
BENCH_RUNS=${BENCH_RUNS:-10}
export TRIMBLY_FIXTURE_DIR=${BENCH_FIXTURE_DIR:-$bench_build/bench-fixtures}
bench_work=$(mktemp -d)
trap 'rm -rf "$bench_work"' EXIT

for tool in "$BENCH_CLI" "$bench_build/trimbly-fixture"; do
    [[ -x "$tool" ]] || { echo "bench: $tool is not built (run scripts/build.sh)" >&2; exit 1; }
done

bench_fixture() {
    "$bench_build/trimbly-fixture" "$@"
}

# Mean wall time in seconds of a command, by repeated runs (when hyperfine is missing).
bench_mean_by_loop() {
    local command=$1 start end i
    # shellcheck disable=SC2086
    $command >/dev/null 2>&1 || true
    start=$(date +%s%N)
    for ((i = 0; i < BENCH_RUNS; i++)); do
        # shellcheck disable=SC2086
        $command >/dev/null 2>&1 || true
    done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v runs="$BENCH_RUNS" 'BEGIN { printf "%.4f", ns / runs / 1e9 }'
}

bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'
}

bench_time() {
    local name=$1 trimbly=$2 peer=$3 a b
    if command -v hyperfine >/dev/null; then
        # Warm-up runs first; hyperfine then times all runs of one command before the other.
        hyperfine -N --style none --warmup 2 --runs "$BENCH_RUNS" -i \
            --export-csv "$bench_work/times.csv" "$trimbly" "$peer" >/dev/null
        a=$(awk -F, 'NR == 2 { print $2 }' "$bench_work/times.csv")
        b=$(awk -F, 'NR == 3 { print $2 }' "$bench_work/times.csv")
    else
        a=$(bench_mean_by_loop "$trimbly")
        b=$(bench_mean_by_loop "$peer")
    fi
    printf '%s: trimbly %.4f s, ffmpeg %.4f s, ratio %s\n' "$name" "$a" "$b" "$(bench_ratio "$a" "$b")"
}

# Peak resident set in kilobytes (GNU time).
bench_peak_kb() {
    local out=$bench_work/time.txt
    # shellcheck disable=SC2086
    /usr/bin/time -f %M -o "$out" $1 >/dev/null 2>&1 || true
    tail -n 1 "$out"
}

bench_memory() {
    local name=$1 a b
    if [[ ! -x /usr/bin/time ]]; then
        echo "$name memory: /usr/bin/time is missing (package time)"
        return
    fi
    a=$(bench_peak_kb "$2")
    b=$(bench_peak_kb "$3")
    printf '%s peak memory: trimbly %d KB, ffmpeg %d KB, ratio %s\n' "$name" "$a" "$b" \
        "$(bench_ratio "$a" "$b")"
}
