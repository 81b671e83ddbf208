#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the libFuzzer targets of the probe, the still frame and what the direct-join check reads
# (codecs and H.264 stream headers), SECONDS each (default 60), built with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz/ (or $TRIMBLY_FUZZ_BUILD_DIR).
# The bytes reach the engine through a custom AVIOContext. A crash, hang, leak or runaway memory
# found is kept as a regression input (hex text) in tests/fuzz/regressions/TARGET/, which every
# build replays (ctest -R fuzz_regressions); the script then exits 1.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRIMBLY_FUZZ_BUILD_DIR:-$root/build-fuzz}
"$root/scripts/install-deps.sh" --fuzz

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Other compilers' warnings are not this build's business: -Werror stays with the GCC builds.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRIMBLY_FUZZ=ON -DTRIMBLY_SANITIZE=ON -DTRIMBLY_WERROR=OFF "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target probe_fuzzer still_frame_fuzzer join_facts_fuzzer \
    trimbly-fixture

# Seeds: small generated files of the containers and codecs the program meets.
seeds=$build/fuzz-seeds
mkdir -p "$seeds"
fixture=("$build/trimbly-fixture" --dir "$seeds" --duration 1 --size 64x48)
"${fixture[@]}" --name seed-mp4 --ext mp4 >/dev/null
"${fixture[@]}" --name seed-mkv --ext mkv --subtitle >/dev/null
"${fixture[@]}" --name seed-avi --ext avi --vcodec mpeg4 --acodec mp3 >/dev/null
"${fixture[@]}" --name seed-ts --ext ts --start 1.5 >/dev/null
"${fixture[@]}" --name seed-mov --ext mp4 --muxer mov --acodec pcm --rotate 90 >/dev/null
"${fixture[@]}" --name seed-mjpeg --ext avi --vcodec mjpeg --acodec pcm --duration 0.2 >/dev/null
"${fixture[@]}" --name seed-mp3 --ext mp3 --vcodec none --acodec mp3 >/dev/null

status=0
for target in probe still_frame join_facts; do
    corpus=$build/fuzz-corpus/$target
    crashes=$build/fuzz-crashes/$target
    mkdir -p "$corpus" "$crashes" "$root/tests/fuzz/regressions/$target"
    echo "fuzzing $target for $seconds s" >&2
    # Leaks are looked for after every input: FFmpeg's own caches stay reachable, so a leak
    # reported is memory that no owner frees.
    if ! ASAN_OPTIONS=allocator_may_return_null=1 \
        "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=262144 -artifact_prefix="$crashes/" "$corpus" "$seeds" >&2; then
        status=1
    fi
    for crash in "$crashes"/*; do
        [[ -f $crash ]] || continue
        kept=$root/tests/fuzz/regressions/$target/$(basename "$crash").hex
        od -An -v -tx1 "$crash" | tr -d ' \n' | fold -w 64 >"$kept"
        echo >>"$kept"
        echo "kept $kept" >&2
        rm -f "$crash"
        status=1
    done
done
exit $status
