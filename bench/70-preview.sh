#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window's preview under Xvfb, on a 1080p30 H.264/AAC file: from the drop of the file to
# its still frame painted, and from Play to the player's first picture on the screen; medians of
# BENCH_RUNS runs. Aim: 150 ms each. The peer is ffmpeg writing the first picture of the same file
# as a JPEG (process start included), the command line's shortest way to the same still frame.
source "$(dirname "$0")/lib.sh"

driver=$bench_build/trimbly-bench-preview
[[ -x "$driver" ]] || { echo "bench: $driver is not built (run scripts/build.sh)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "preview: xvfb-run is missing (package xvfb)"; exit 0; }

file=$(bench_fixture --name bench-preview --size 1920x1080 --duration 10 --fps 30 --gop 2)

out=$bench_work/preview.txt
QT_QPA_PLATFORM=xcb SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$driver" "$file" "$BENCH_RUNS" >"$out" 2>/dev/null
cat "$out"
still_ms=$(sed -n 's/^median drop to still frame: \([0-9.]*\) ms$/\1/p' "$out")
play_ms=$(sed -n 's/^median Play to first picture: \([0-9.]*\) ms$/\1/p' "$out")

peers=$bench_work/peers.txt
for ((i = 0; i < BENCH_RUNS + 1; i++)); do
    start=$(date +%s%N)
    ffmpeg -v error -y -i "$file" -frames:v 1 "$bench_work/still.jpg" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
done | tail -n +2 | sort -n >"$peers"
peer_ms=$(awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }' "$peers")

printf 'preview drop to still frame (median of %d): trimbly %s ms (aim 150 ms), ffmpeg first picture to JPEG %s ms, ratio %s\n' \
    "$BENCH_RUNS" "$still_ms" "$peer_ms" "$(bench_ratio "$still_ms" "$peer_ms")"
printf 'preview Play to first picture (median of %d): trimbly %s ms (aim 150 ms), ratio to the same peer %s\n' \
    "$BENCH_RUNS" "$play_ms" "$(bench_ratio "$play_ms" "$peer_ms")"
