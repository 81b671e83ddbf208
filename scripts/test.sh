#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest. With CI=true it then runs
# the player tests under ThreadSanitizer, and the engine and player tests under AddressSanitizer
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
    # ThreadSanitizer slows the player several times over, past the real-time bounds of most
    # player tests; it runs those that stress its threads: the queue, the sound callback and the
    # seek storm.
    SANITIZE_TARGETS="test_player" "$root/scripts/sanitize.sh" thread \
        -R '^(PacketQueueTest|AudioCallbackTest|SeekStorm)\.'
    # The A/V sync measure is a timing test, not a memory one; it runs in the plain suite.
    SANITIZE_TARGETS="test_engine test_player" "$root/scripts/sanitize.sh" address
fi
