#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test through CTest. With CI=true it then runs
# every player test under ThreadSanitizer, and the engine and player tests under AddressSanitizer
# and UndefinedBehaviorSanitizer (scripts/sanitize.sh builds only those test programs).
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
if [[ "${CI:-}" == true ]]; then
    # Every player test once under ThreadSanitizer, the A/V sync measure too (its small fixture
    # plays in real time under the sanitizer); timed tests stretch their upper bounds in a
    # sanitizer build (tests/support/test_timing.h).
    SANITIZE_TARGETS="test_player test_player_sync" "$root/scripts/sanitize.sh" thread
    SANITIZE_TARGETS="test_engine test_player" "$root/scripts/sanitize.sh" address
fi
