#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The preview player against ffplay on a 1080p30 H.264/AAC file, headless (SDL's dummy video and
# audio drivers):
# - play to first picture: the time from PlayerRun to the first picture shown, median of
#   PLAY_START_RUNS fresh processes (each pays what the first Play after start-up pays);
# - CPU seconds (user + system) of playing 10 s in real time, trimbly-cli play against ffplay,
#   and how far the published position is from the 10 s that were played.
source "$(dirname "$0")/lib.sh"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
file=$(bench_fixture --name bench-play --size 1920x1080 --duration 10 --fps 30 --gop 2)

# Median of a column of "wall cpu" lines.
median_of() {
    sort -n -k "$1" "$2" | awk -v k="$1" '{ v[NR] = $k } END { print v[int((NR + 1) / 2)] }'
}
for ((i = 0; i < ${PLAY_START_RUNS:-7}; i++)); do
    "$bench_build/trimbly-bench-play-start" "$file" 2>/dev/null >>"$bench_work/starts.txt" || true
done
printf 'play to first picture 1080p30: median %s ms wall, %s ms CPU, over %d runs\n' \
    "$(median_of 1 "$bench_work/starts.txt")" "$(median_of 2 "$bench_work/starts.txt")" \
    "$(wc -l <"$bench_work/starts.txt")"

command -v ffplay >/dev/null || { echo "play: ffplay is missing (package ffmpeg)"; exit 0; }

# CPU seconds (user + system) of one run; the command's standard output goes to $2.
cpu_seconds() {
    local out=$bench_work/cpu.txt
    # shellcheck disable=SC2086
    /usr/bin/time -f "%U %S" -o "$out" $1 >"$2" 2>/dev/null || true
    awk '{ printf "%.2f", $1 + $2 }' "$out"
}

runs=${PLAY_BENCH_RUNS:-2}
total_a=0
total_b=0
for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    a=$(cpu_seconds "$BENCH_CLI play $file" "$bench_work/play.out")
    wall=$(awk -v ns=$(($(date +%s%N) - start)) 'BEGIN { printf "%.2f", ns / 1e9 }')
    position=$(tail -n 1 "$bench_work/play.out")
    b=$(cpu_seconds "ffplay -v error -nostats -autoexit -t 10 $file" /dev/null)
    printf 'play 1080p30 run %d: trimbly %s s CPU (%s s wall, last position %s ms, off by %s ms), ffplay %s s CPU\n' \
        "$((i + 1))" "$a" "$wall" "$position" "$((position - 10000))" "$b"
    total_a=$(awk -v x="$total_a" -v y="$a" 'BEGIN { print x + y }')
    total_b=$(awk -v x="$total_b" -v y="$b" 'BEGIN { print x + y }')
done
printf 'play 1080p30 CPU: trimbly %.2f s, ffplay %.2f s, ratio %s\n' \
    "$(awk -v x="$total_a" -v n="$runs" 'BEGIN { print x / n }')" \
    "$(awk -v x="$total_b" -v n="$runs" 'BEGIN { print x / n }')" \
    "$(bench_ratio "$total_a" "$total_b")"
