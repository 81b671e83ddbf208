#!/usr/bin/env bash
# trimbly-cli play against ffplay: 10 s of a 1080p30 H.264/AAC file played headless in real time
# (SDL's dummy video and audio drivers). Compares CPU seconds (user + system), and shows how far
# the published position is from the 10 s that were played (A/V clock accuracy).
source "$(dirname "$0")/lib.sh"

command -v ffplay >/dev/null || { echo "play: ffplay is missing (package ffmpeg)"; exit 0; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

file=$(bench_fixture --name bench-play --size 1920x1080 --duration 10 --fps 30 --gop 2)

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
