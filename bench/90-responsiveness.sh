#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How responsive the main window stays while it reads files: the longest gap between two ticks of
# a 10 ms timer on the user-interface thread while the window loads a 720p file, makes still
# frames on ten slider releases and runs the Merge check over two files, every read of the engine
# slowed by BENCH_READ_DELAY_MS (default 20, a slow network share). Aim: 50 ms at most, whatever
# the delay. The same work without the delay is timed against the ffmpeg tools doing it (ffprobe
# for the load and each file of the Merge check, ffmpeg for each still frame).
source "$(dirname "$0")/lib.sh"

driver=$bench_build/trimbly-bench-responsiveness
[[ -x "$driver" ]] || { echo "bench: $driver is not built (run scripts/build.sh)" >&2; exit 1; }
delay=${BENCH_READ_DELAY_MS:-20}

file=$(bench_fixture --name bench-responsive --size 1280x720 --duration 20 --fps 30 --gop 5)

run_driver() {
    QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        TRIMBLY_TEST_READ_DELAY_MS=$1 "$driver" "$file"
}

slow=$bench_work/slow.txt
run_driver "$delay" >"$slow"
cat "$slow"
if ! grep -q "^read delay: $delay ms" "$slow"; then
    echo "responsiveness: this build reads no test switches (build without Release)" >&2
    exit 1
fi
gap_ms=$(sed -n 's/^longest gap between two ticks of a 10 ms timer: \([0-9.]*\) ms$/\1/p' "$slow")

fast=$bench_work/fast.txt
run_driver 0 >"$fast"
work_ms=$(sed -n 's/^load .*, all \([0-9.]*\) ms$/\1/p' "$fast")
fast_gap_ms=$(sed -n 's/^longest gap between two ticks of a 10 ms timer: \([0-9.]*\) ms$/\1/p' "$fast")

start=$(date +%s%N)
ffprobe -v error -show_streams "$file" >/dev/null
for release in 1 2 3 4 5 6 7 8 9 10; do
    at=$(awk -v r="$release" 'BEGIN { printf "%.3f", r * 0.09 * 20 }')
    ffmpeg -v error -y -ss "$at" -i "$file" -frames:v 1 "$bench_work/still.jpg" >/dev/null 2>&1
done
ffprobe -v error -show_streams "$file" >/dev/null
ffprobe -v error -show_streams "$file" >/dev/null
end=$(date +%s%N)
peer_ms=$(((end - start) / 1000000))

printf 'responsiveness, reads slowed by %d ms: longest gap %s ms (aim 50 ms), ratio to the aim %s\n' \
    "$delay" "$gap_ms" "$(bench_ratio "$gap_ms" 50)"
printf 'responsiveness, reads not slowed: longest gap %s ms; the work %s ms, ffmpeg tools %s ms, ratio %s\n' \
    "$fast_gap_ms" "$work_ms" "$peer_ms" "$(bench_ratio "$work_ms" "$peer_ms")"
