#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# trimbly-cli cut --reencode against the ffmpeg command line doing the same job: 20 s of a 1080p
# H.264/AAC file (48 kHz) into 1280x720 H.264 at 3000 kbps (preset veryfast, no B-frames, fast
# bilinear scaling into a letterbox) with AAC 128 kbps, 44100 Hz stereo, on all processors.
BENCH_RUNS=${BENCH_RUNS:-3}
source "$(dirname "$0")/lib.sh"

file=$(bench_fixture --name bench-reencode --size 1920x1080 --duration 20 --fps 25 --gop 2 \
    --rate 48000)
threads=$(nproc)
trimbly="$BENCH_CLI cut $file --start 0 --end 20 --output $bench_work/trimbly.mp4 --quiet \
--reencode --size 1280*720 --video-bitrate 3000 --audio-bitrate 128 --sample-rate 44100 \
--channels 2"
# The filter chain goes through a file: its commas would break the timing table.
filter=$bench_work/scale-pad.txt
printf '%s' "scale=1280:720:force_original_aspect_ratio=decrease:flags=fast_bilinear," \
    "pad=1280:720:(ow-iw)/2:(oh-ih)/2:black" >"$filter"
ffmpeg="ffmpeg -v error -nostdin -y -i $file -t 20 -filter_script:v $filter -c:v libx264 -preset veryfast \
-b:v 3000k -bf 0 -threads $threads -c:a aac -b:a 128k -ar 44100 -ac 2 $bench_work/ffmpeg.mp4"
bench_time "re-encode 1080p to 720p" "$trimbly" "$ffmpeg"
bench_memory "re-encode 1080p to 720p" "$trimbly" "$ffmpeg"

# Wall time with the runs of both commands taking turns, so a load that comes and goes during the
# benchmark weighs on both alike.
wall_seconds() {
    local start end
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    $1 >/dev/null 2>&1 || true
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
sum_a=0
sum_b=0
for ((run = 0; run < BENCH_RUNS; run++)); do
    sum_a=$(awk -v s="$sum_a" -v t="$(wall_seconds "$trimbly")" 'BEGIN { print s + t }')
    sum_b=$(awk -v s="$sum_b" -v t="$(wall_seconds "$ffmpeg")" 'BEGIN { print s + t }')
done
printf 're-encode 1080p to 720p, runs taking turns: trimbly %.4f s, ffmpeg %.4f s, ratio %s\n' \
    "$(awk -v s="$sum_a" -v n="$BENCH_RUNS" 'BEGIN { print s / n }')" \
    "$(awk -v s="$sum_b" -v n="$BENCH_RUNS" 'BEGIN { print s / n }')" "$(bench_ratio "$sum_a" "$sum_b")"

# Processor time (user + system) of one run each: steadier than wall time on a busy machine.
cpu_seconds() {
    # shellcheck disable=SC2086
    /usr/bin/time -f '%U %S' -o "$bench_work/cpu.txt" $1 >/dev/null 2>&1 || true
    awk '{ printf "%.2f", $1 + $2 }' "$bench_work/cpu.txt"
}
if [[ -x /usr/bin/time ]]; then
    a=$(cpu_seconds "$trimbly")
    b=$(cpu_seconds "$ffmpeg")
    printf 're-encode 1080p to 720p processor time: trimbly %s s, ffmpeg %s s, ratio %s\n' \
        "$a" "$b" "$(bench_ratio "$a" "$b")"
fi
