#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs, only those that are missing.
#   install-deps.sh          build, run, test and package
#   install-deps.sh --bench  also the ffmpeg command line and hyperfine for benchmarks
#   install-deps.sh --fuzz   also clang and libFuzzer (scripts/fuzz.sh)
#   install-deps.sh --screenshots  also what scripts/screenshots.sh drives and grabs Xvfb with
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config clang-format ccache
    libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswresample-dev libswscale-dev
    libsdl2-dev libx11-dev
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
    libgtest-dev libgmock-dev
    xvfb xauth libxtst-dev
    # Packaging and the checks of the installed files.
    dpkg-dev file desktop-file-utils appstream shared-mime-info groff-base man-db lintian
    # Fonts for every language of the window: Latin, Cyrillic and Arabic; Tamil; Simplified and
    # Traditional Chinese; Japanese.
    fonts-dejavu-core fonts-lohit-taml fonts-wqy-microhei fonts-ipafont-gothic
)
if [[ "${1:-}" == "--bench" ]]; then
    packages+=(ffmpeg hyperfine libbenchmark-dev time)
    # Other programs' muxers, for bench/80-other-muxers.sh.
    packages+=(mkvtoolnix gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
        gstreamer1.0-plugins-ugly)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
    packages+=(clang libclang-rt-dev)
fi
if [[ "${1:-}" == "--screenshots" ]]; then
    packages+=(ffmpeg xdotool)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "installing: ${missing[*]}" >&2
sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
