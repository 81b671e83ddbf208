#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what benchmarks need (ffmpeg command line, hyperfine), builds, and runs every
# bench/NN-*.sh entry in name order, side by side with the ffmpeg tools. Arguments select entries
# whose name contains them ("scripts/bench.sh probe").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --bench
"$root/scripts/build.sh"
export TRIMBLY_BUILD_DIR=${TRIMBLY_BUILD_DIR:-$root/build}

status=0
for entry in "$root"/bench/*.sh; do
    name=$(basename "$entry")
    [[ "$name" == lib.sh ]] && continue
    if [[ $# -gt 0 ]]; then
        selected=0
        for pattern in "$@"; do
            [[ "$name" == *"$pattern"* ]] && selected=1
        done
        [[ $selected -eq 1 ]] || continue
    fi
    echo "== $name"
    bash "$entry" || { echo "$name failed" >&2; status=1; }
done
exit $status
