#!/usr/bin/env bash
# Installs what is missing, builds, and starts Trimbly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build=${TRIMBLY_BUILD_DIR:-$root/build}
if [[ -x "$build/trimbly" ]]; then
    exec "$build/trimbly" "$@"
fi
exec "$build/trimbly-cli" --help
