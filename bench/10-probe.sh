#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# trimbly-cli probe against ffprobe reading the streams of the same 1080p H.264/AAC file.
source "$(dirname "$0")/lib.sh"

file=$(bench_fixture --name bench-probe --size 1920x1080 --duration 10 --fps 25 --gop 2)
bench_time "probe 1080p" "$BENCH_CLI probe --json $file" \
    "ffprobe -v error -show_format -show_streams -of json $file"
bench_memory "probe 1080p" "$BENCH_CLI probe --json $file" \
    "ffprobe -v error -show_format -show_streams -of json $file"
