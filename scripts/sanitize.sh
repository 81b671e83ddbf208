#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the engine and player test programs with sanitizers into build-KIND and runs their tests.
#   scripts/sanitize.sh KIND [ctest args]
# KIND is "thread" (ThreadSanitizer) or "address" (AddressSanitizer and UndefinedBehaviorSanitizer).
# SANITIZE_TARGETS names the test programs to build and run (default: test_engine test_player);
# only their tests run (each test carries its program's name as a label).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-}
case "$kind" in
    thread) option=thread ;;
    address) option=ON ;;
    *)
        echo "usage: scripts/sanitize.sh thread|address [ctest args]" >&2
        exit 2
        ;;
esac
shift
targets=${SANITIZE_TARGETS:-test_engine test_player}
build=$root/build-$kind
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTRIMBLY_SANITIZE=$option -DTRIMBLY_WERROR=ON "${launcher[@]}" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

# A report fails the test; the sanitizers' own suppressions name what the libraries do.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan_suppressions.txt ${TSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan_suppressions.txt ${LSAN_OPTIONS:-}"
labels=$(echo "$targets" | tr -s ' ' '|')
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L "^($labels)\$" "$@"
