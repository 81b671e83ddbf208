#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into build/ (or $TRIMBLY_BUILD_DIR), warnings as errors. Extra arguments
# go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRIMBLY_BUILD_DIR:-$root/build}
launcher=()
if command -v ccache >/dev/null 2>&1; then
    # Paths are hashed relative to the build folder, so every checkout shares one cache.
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-/} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
type=${CMAKE_BUILD_TYPE:-RelWithDebInfo}
# The test switches (engine/test_switches.h) go into development builds, never into a release or
# the package (scripts/package.sh turns them off).
switches=ON
[[ $type == Release || $type == MinSizeRel ]] && switches=OFF
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DTRIMBLY_TEST_SWITCHES="${TRIMBLY_TEST_SWITCHES:-$switches}" \
    -DTRIMBLY_WERROR=ON "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
