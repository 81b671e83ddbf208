#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every custom control in its key states to PNG files in <build>/snapshots/ (build/ or
# $TRIMBLY_BUILD_DIR) on the offscreen platform, with contact_sheet.png showing them all, for
# review by eye.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRIMBLY_BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" --target trimbly-snapshots
out="$build/snapshots"
rm -f "$out"/*.png
QT_QPA_PLATFORM=offscreen "$build/trimbly-snapshots" "$out"
echo "Snapshots in $out"
