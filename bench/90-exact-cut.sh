#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The exact cut against the ffmpeg command line re-encoding the same range: 20 s of a generated
# 1080p30 H.264/AAC file with a key frame every 4 s, from a start point inside a group (libx264,
# the same preset and bit rate as the exact cut's head, sound copied). Then the cost of reading an
# output back: a direct cut of 20 s, and the check of what it wrote.
BENCH_RUNS=${BENCH_RUNS:-3}
source "$(dirname "$0")/lib.sh"

driver=$bench_build/trimbly-bench-exact
[[ -x "$driver" ]] || { echo "bench: $driver is not built (run scripts/build.sh)" >&2; exit 1; }
file=$(bench_fixture --name bench-exact --size 1920x1080 --duration 60 --fps 30 --gop 4 \
    --vbitrate 8000000 --threads 0)
start=21.5
end=41.5

read -r exact_sec head_rate < <("$driver" exact "$file" $start $end "$bench_work/exact.mp4" \
    "$BENCH_RUNS")
ffmpeg="ffmpeg -v error -nostdin -y -ss $start -i $file -t 20 -c:v libx264 -preset veryfast \
-b:v $head_rate -bf 0 -c:a copy $bench_work/ffmpeg.mp4"
wall_seconds() {
    local begin finish
    begin=$(date +%s%N)
    # shellcheck disable=SC2086
    $1 >/dev/null 2>&1 || true
    finish=$(date +%s%N)
    awk -v ns=$((finish - begin)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
$ffmpeg >/dev/null 2>&1 || true  # warms the file cache
sum=0
for ((run = 0; run < BENCH_RUNS; run++)); do
    sum=$(awk -v s="$sum" -v t="$(wall_seconds "$ffmpeg")" 'BEGIN { print s + t }')
done
ffmpeg_sec=$(awk -v s="$sum" -v n="$BENCH_RUNS" 'BEGIN { printf "%.4f", s / n }')
printf 'exact cut 20 s of 1080p30 (head at %d kb/s): trimbly %.4f s, ffmpeg re-encode %.4f s, ratio %s\n' \
    $((head_rate / 1000)) "$exact_sec" "$ffmpeg_sec" "$(bench_ratio "$exact_sec" "$ffmpeg_sec")"

read -r cut_sec check_sec < <("$driver" check "$file" 20 40 "$bench_work/direct.mp4" "$BENCH_RUNS")
printf 'reading back a direct cut of 20 s of 1080p30: cut %.4f s, check %.4f s, ratio %s (%s%% added)\n' \
    "$cut_sec" "$check_sec" "$(bench_ratio "$check_sec" "$cut_sec")" \
    "$(awk -v a="$check_sec" -v b="$cut_sec" 'BEGIN { printf "%.0f", 100 * a / b }')"
