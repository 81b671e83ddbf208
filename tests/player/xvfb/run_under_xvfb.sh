#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test program in a private X server. Exits 77 (reported as skipped) when xvfb-run is
# missing.
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is missing (package xvfb): skipped"
    exit 77
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
