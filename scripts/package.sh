#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and writes the Debian package
# build/trimbly_<version>_<arch>.deb (or into $TRIMBLY_BUILD_DIR) from the installed tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The package never holds the test switches.
TRIMBLY_TEST_SWITCHES=OFF "$root/scripts/build.sh"
build=${TRIMBLY_BUILD_DIR:-$root/build}
cpack --config "$build/CPackConfig.cmake" -B "$build" >/dev/null
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
package="$build/trimbly_${version}_$(dpkg --print-architecture).deb"
[[ -f "$package" ]] || { echo "package.sh: $package was not written" >&2; exit 1; }
echo "$package"
