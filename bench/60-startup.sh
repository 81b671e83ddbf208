#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up of the desktop program: time from the process's start to the main window's first
# paint under Xvfb (the program prints it when TRIMBLY_REPORT_FIRST_PAINT asks, and with "exit"
# then closes), median of BENCH_RUNS runs. Aim: 300 ms. The peer is `ffmpeg -version`, which
# loads the same FFmpeg libraries and does nothing else: the floor any program on them starts at.
source "$(dirname "$0")/lib.sh"

program=$bench_build/trimbly
[[ -x "$program" ]] || { echo "bench: $program is not built (run scripts/build.sh)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "startup: xvfb-run is missing (package xvfb)"; exit 0; }

median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One X server for all runs, so its own start is not counted.
paints=$bench_work/paints.txt
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    for ((i = 0; i < '"$BENCH_RUNS"' + 1; i++)); do
        TRIMBLY_REPORT_FIRST_PAINT=exit "$0" 2>/dev/null | sed -n "s/^first paint: \([0-9]*\) ms$/\1/p"
    done' "$program" | tail -n +2 >"$paints"
[[ -s "$paints" ]] || { echo "startup: no first paint was reported" >&2; exit 1; }
trimbly_ms=$(median <"$paints")

peers=$bench_work/peers.txt
for ((i = 0; i < BENCH_RUNS + 1; i++)); do
    start=$(date +%s%N)
    ffmpeg -version >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
done | tail -n +2 >"$peers"
peer_ms=$(median <"$peers")

printf 'startup to first paint (median of %d): trimbly %s ms (aim 300 ms), ffmpeg -version %s ms, ratio %s\n' \
    "$BENCH_RUNS" "$trimbly_ms" "$peer_ms" "$(bench_ratio "$trimbly_ms" "$peer_ms")"
