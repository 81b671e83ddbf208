#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Throughput of a direct cut at scale: 10 minutes from the middle of a 30-minute 1080p H.264/AAC
# file (about 460 MB of the 1.4 GB), side by side with `cp` of the same bytes (the clip itself)
# with dd reading and writing the same bytes through user space in 1 MB blocks (cp may copy inside
# the kernel with copy_file_range, which no demuxing program can), and with the ffmpeg tool doing
# the same cut. Prints the median wall and processor times of each and the ratios.
source "$(dirname "$0")/lib.sh"

# A minute of real bit rate (noise over the picture), joined 30 times by stream copy.
part=$(bench_fixture --name bench-throughput-part --size 1920x1080 --duration 60 --fps 25 \
    --gop 2 --vbitrate 6000000 --grain)
long=$TRIMBLY_FIXTURE_DIR/bench-throughput-30min.mp4
if [[ ! -f $long ]]; then
    parts=()
    for ((i = 0; i < 30; i++)); do parts+=("$part"); done
    "$BENCH_CLI" join "${parts[@]}" --output "$bench_work/long.mp4" --quiet >/dev/null
    mv "$bench_work/long.mp4" "$long"
fi
clip=$bench_work/clip.mp4
"$BENCH_CLI" cut "$long" --start 600 --end 1200 --output "$clip" --quiet >/dev/null
cat "$long" >/dev/null  # every command reads from the page cache

out=$bench_work/out
mkdir -p "$out"
hyperfine -N --style none --warmup 1 --runs "$BENCH_RUNS" -i \
    --prepare "rm -rf $out/trimbly.mp4 $out/cp.mp4 $out/dd.mp4 $out/ffmpeg.mp4" \
    --export-csv "$bench_work/throughput.csv" \
    "$BENCH_CLI cut $long --start 600 --end 1200 --output $out/trimbly.mp4 --quiet" \
    "cp $clip $out/cp.mp4" \
    "dd if=$clip of=$out/dd.mp4 bs=1M status=none" \
    "ffmpeg -v error -y -ss 600 -i $long -t 600 -c copy $out/ffmpeg.mp4" >/dev/null

# CSV columns: command, mean, stddev, median, user, system, min, max.
awk -F, -v bytes="$(stat -c %s "$clip")" '
    NR == 2 { tw = $4; tc = $5 + $6 }
    NR == 3 { cw = $4; cc = $5 + $6 }
    NR == 4 { dw = $4; dc = $5 + $6 }
    NR == 5 { fw = $4; fc = $5 + $6 }
    END {
        printf "copy cut of 10 min of 30 min 1080p (%.0f MB): median wall trimbly %.3f s, cp %.3f s, dd %.3f s, ffmpeg %.3f s\n", bytes / 1048576, tw, cw, dw, fw
        printf "  wall ratio trimbly/cp %.2f, trimbly/dd %.2f, ffmpeg/cp %.2f, trimbly/ffmpeg %.2f\n", tw / cw, tw / dw, fw / cw, tw / fw
        printf "  processor time trimbly %.3f s, cp %.3f s, ffmpeg %.3f s; ratio trimbly/cp %.2f, trimbly/ffmpeg %.2f\n", tc, cc, fc, tc / cc, tc / fc
    }' "$bench_work/throughput.csv"
