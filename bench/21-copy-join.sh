#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# trimbly-cli join by stream copy against the ffmpeg tool's concat demuxer: two generated 1080p
# H.264/AAC files of 30 s each.
source "$(dirname "$0")/lib.sh"

first=$(bench_fixture --name bench-join-a --size 1920x1080 --duration 30 --fps 25 --gop 2 \
    --vbitrate 6000000)
second=$(bench_fixture --name bench-join-b --size 1920x1080 --duration 30 --fps 25 --gop 2 \
    --vbitrate 6000000)
list=$bench_work/parts.txt
printf "file '%s'\nfile '%s'\n" "$first" "$second" >"$list"
# Every trimbly run writes a new name (an existing output is never overwritten).
bench_time "copy join 2 x 30 s of 1080p" \
    "$BENCH_CLI join $first $second --output $bench_work/join.mp4 --quiet" \
    "ffmpeg -v error -y -f concat -safe 0 -i $list -c copy $bench_work/join-ffmpeg.mp4"
bench_memory "copy join 2 x 30 s of 1080p" \
    "$BENCH_CLI join $first $second --output $bench_work/join.mp4 --quiet" \
    "ffmpeg -v error -y -f concat -safe 0 -i $list -c copy $bench_work/join-ffmpeg.mp4"
