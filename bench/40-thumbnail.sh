#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The still frame at 20 s of a 1080p H.264/AAC file (key frames every 2 s, so both sides decode
# the key frame at 20 s) against `ffmpeg -ss 20 -i FILE -frames:v 1 out.jpg`: first as programs
# (both pay process start-up), then the engine inside one process, as the main window calls it.
source "$(dirname "$0")/lib.sh"

engine_tool=$bench_build/trimbly-bench-thumbnail
[[ -x "$engine_tool" ]] || { echo "bench: $engine_tool is not built (run scripts/build.sh)" >&2; exit 1; }

file=$(bench_fixture --name bench-thumbnail --size 1920x1080 --duration 30 --fps 25 --gop 2)
trimbly="$BENCH_CLI thumbnail $file --output $bench_work/trimbly.jpg --at 20"
peer="ffmpeg -v error -y -ss 20 -i $file -frames:v 1 $bench_work/ffmpeg.jpg"

bench_time "still frame at 20 s, 1080p" "$trimbly" "$peer"
bench_memory "still frame at 20 s, 1080p" "$trimbly" "$peer"

engine=$("$engine_tool" "$file" 20 "$BENCH_RUNS" "$bench_work/engine.jpg")
ffmpeg_mean=$(bench_mean_by_loop "$peer")
printf 'still frame at 20 s, 1080p, engine in one process: trimbly %.4f s, ffmpeg %.4f s, ratio %s\n' \
    "$engine" "$ffmpeg_mean" "$(bench_ratio "$engine" "$ffmpeg_mean")"

# The picture shown between key frames: 9.9 s into a group of 10 s, decoded forward from the key
# frame at 0 on both sides (ffmpeg seeks exactly after an input -ss).
long_gop=$(bench_fixture --name bench-thumbnail-gop10 --size 1920x1080 --duration 12 --fps 25 --gop 10)
trimbly="$BENCH_CLI thumbnail $long_gop --output $bench_work/trimbly-gop.jpg --at 9.9"
peer="ffmpeg -v error -y -ss 9.9 -i $long_gop -frames:v 1 $bench_work/ffmpeg-gop.jpg"
bench_time "still frame at 9.9 s of a 10 s group, 1080p" "$trimbly" "$peer"
engine=$("$engine_tool" "$long_gop" 9.9 "$BENCH_RUNS" "$bench_work/engine-gop.jpg")
ffmpeg_mean=$(bench_mean_by_loop "$peer")
printf 'still frame at 9.9 s of a 10 s group, engine in one process: trimbly %.4f s, ffmpeg %.4f s, ratio %s\n' \
    "$engine" "$ffmpeg_mean" "$(bench_ratio "$engine" "$ffmpeg_mean")"
