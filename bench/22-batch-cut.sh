#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# trimbly-cli batch: the same direct cut (10 s from the middle) of 20 generated 720p H.264/AAC
# files in one run, against the ffmpeg tool making the same 20 stream-copy cuts one after another.
source "$(dirname "$0")/lib.sh"

file=$(bench_fixture --name bench-batch --size 1280x720 --duration 30 --fps 25 --gop 2 \
    --vbitrate 4000000)
mkdir -p "$bench_work/in"
for ((i = 0; i < 20; i++)); do
    cp "$file" "$bench_work/in/take$i.mp4"
done
# Each run starts from an empty output folder, so both write the same 20 new files.
cat >"$bench_work/trimbly-batch.sh" <<SCRIPT
rm -rf "$bench_work/out-trimbly" && mkdir "$bench_work/out-trimbly"
exec "$BENCH_CLI" batch --start 10 --end 20 --output-dir "$bench_work/out-trimbly" --quiet \
    "$bench_work"/in/*.mp4
SCRIPT
cat >"$bench_work/ffmpeg-batch.sh" <<SCRIPT
rm -rf "$bench_work/out-ffmpeg" && mkdir "$bench_work/out-ffmpeg"
for f in "$bench_work"/in/*.mp4; do
    ffmpeg -v error -y -ss 10 -i "\$f" -t 10 -c copy "$bench_work/out-ffmpeg/\${f##*/}" || exit 1
done
SCRIPT
bench_time "batch copy cut of 20 files (10 s of 720p each)" \
    "bash $bench_work/trimbly-batch.sh" "bash $bench_work/ffmpeg-batch.sh"
