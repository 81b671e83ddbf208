#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TRIMBLY_BUILD_DIR:-$root/build}
if [[ ${CI:-} == true ]]; then
    # The Release build a packager makes (-O3) must compile cleanly too; built, not tested.
    TRIMBLY_BUILD_DIR="$build-release" CMAKE_BUILD_TYPE=Release "$root/scripts/build.sh"
fi
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
