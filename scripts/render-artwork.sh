#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders resources/images/*.png from their SVG sources in resources/images/src/ with Qt's own
# SVG renderer (the one the program uses). With --sheet FILE it also draws a contact sheet of
# all artwork, with the windows put together from their pictures, for a visual check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool_dir=$(mktemp -d)
trap 'rm -rf "$tool_dir"' EXIT
g++ -std=c++20 -fPIC -O1 "$root/scripts/render_artwork.cpp" -o "$tool_dir/render_artwork" \
    $(pkg-config --cflags --libs Qt6Svg Qt6Gui Qt6Core)
export QT_QPA_PLATFORM=offscreen
"$tool_dir/render_artwork" "$root" skins
if [[ ${1:-} == --sheet ]]; then
    "$tool_dir/render_artwork" "$root" sheet "${2:?--sheet needs a file name}"
fi
