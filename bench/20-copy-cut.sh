#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# trimbly-cli cut by stream copy against the ffmpeg tool doing the same: 20 s from the middle of a
# generated 1080p H.264/AAC file (seek before the input, a length, stream copy).
source "$(dirname "$0")/lib.sh"

file=$(bench_fixture --name bench-copy --size 1920x1080 --duration 60 --fps 25 --gop 2 \
    --vbitrate 6000000)
# Every trimbly run writes a new name (an existing output is never overwritten).
bench_time "copy cut 20 s of 1080p" \
    "$BENCH_CLI cut $file --start 20 --end 40 --output $bench_work/cut.mp4 --quiet" \
    "ffmpeg -v error -y -ss 20 -i $file -t 20 -c copy $bench_work/cut-ffmpeg.mp4"
bench_memory "copy cut 20 s of 1080p" \
    "$BENCH_CLI cut $file --start 20 --end 40 --output $bench_work/cut.mp4 --quiet" \
    "ffmpeg -v error -y -ss 20 -i $file -t 20 -c copy $bench_work/cut-ffmpeg.mp4"
