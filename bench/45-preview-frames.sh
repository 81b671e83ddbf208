#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The preview's exact pictures and its sound strip. On a 1080p H.264 file with key frames every
# 2 s: the picture shown after a jump into the middle of a group (aim: at most half of
# `ffmpeg -ss T -i FILE -frames:v 1`, which decodes forward from the same key frame, and under
# 80 ms on an idle machine) and one picture forward (aim: under 30 ms), medians over the same
# times. The peaks of a 30-minute file's sound (aim: under 3 s) against ffmpeg decoding the same
# sound to nothing.
source "$(dirname "$0")/lib.sh"

tool=$bench_build/trimbly-bench-preview-frames
[[ -x "$tool" ]] || { echo "bench: $tool is not built (run scripts/build.sh)" >&2; exit 1; }

median_ms() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

file=$(bench_fixture --name bench-preview-frames --size 1920x1080 --duration 60 --fps 25 --gop 2)
# Times inside groups, in an order that jumps back and forth.
times=()
for ((i = 0; i < BENCH_RUNS; i++)); do
    times+=("$(awk -v i="$i" 'BEGIN { printf "%.3f", (i * 37.7) % 58 + 0.9 }')")
done
out=$("$tool" jumps "$file" "${times[@]}")
jump_ms=$(sed -n 's/^jump //p' <<<"$out")
step_ms=$(sed -n 's/^step //p' <<<"$out")
step_max_ms=$(sed -n 's/^step-max //p' <<<"$out")

ffmpeg -v error -y -ss "${times[0]}" -i "$file" -frames:v 1 "$bench_work/warm.jpg" >/dev/null 2>&1
peer_ms=$(for t in "${times[@]}"; do
    start=$(date +%s%N)
    ffmpeg -v error -y -ss "$t" -i "$file" -frames:v 1 "$bench_work/peer.jpg" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.2f\n", ns / 1e6 }'
done | median_ms)
printf 'picture after a jump, 1080p, 2 s groups (median): trimbly %.1f ms, ffmpeg %.1f ms, ratio %s\n' \
    "$jump_ms" "$peer_ms" "$(bench_ratio "$jump_ms" "$peer_ms")"
printf 'one picture forward (median): trimbly %.1f ms (longest %.1f ms), ffmpeg from the key frame %.1f ms, ratio %s\n' \
    "$step_ms" "$step_max_ms" "$peer_ms" "$(bench_ratio "$step_ms" "$peer_ms")"

long=$(bench_fixture --name bench-waveform-30min --size 160x120 --duration 1800 --fps 5 --gop 10)
out=$("$tool" waveform "$long" "$bench_work/peaks")
wave_ms=$(sed -n 's/^waveform //p' <<<"$out")
cached_ms=$(sed -n 's/^cached //p' <<<"$out")
start=$(date +%s%N)
ffmpeg -v error -i "$long" -map 0:a:0 -f null - >/dev/null 2>&1
end=$(date +%s%N)
peer_wave_ms=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')
printf 'sound strip of 30 minutes: trimbly %.0f ms (from the cache %.1f ms), ffmpeg decoding the sound %.0f ms, ratio %s\n' \
    "$wave_ms" "$cached_ms" "$peer_wave_ms" "$(bench_ratio "$wave_ms" "$peer_wave_ms")"
