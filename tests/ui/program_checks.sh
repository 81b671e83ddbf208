#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The program from the outside: --version without a display, one clear line and a non-zero exit
# without one, and a start that paints the window and closes it with exit code 0.
# Usage: program_checks.sh PATH_TO_TRIMBLY
program=$1
fail() { echo "FAIL: $*"; exit 1; }

out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) ||
    fail "--version exited $?"
case $(echo "$out" | head -n 1) in "trimbly "[0-9]*) ;; *) fail "--version printed '$out'" ;; esac
echo "$out" | grep -q "^License GPL-3.0-or-later: " || fail "--version states no licence: '$out'"

for session in "" "WAYLAND_DISPLAY=wayland-0"; do
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM $session "$program" 2>&1 >/dev/null)
    status=$?
    [ $status -ne 0 ] || fail "no display ($session): exit code 0"
    [ "$err" = "no display: set DISPLAY or run trimbly-cli" ] ||
        fail "no display ($session): printed '$err'"
done

err=$(env -u DISPLAY -u WAYLAND_DISPLAY DISPLAY=:98765 QT_QPA_PLATFORM= "$program" 2>&1 >/dev/null)
status=$?
[ $status -ne 0 ] || fail "unreachable display: exit code 0"
[ "$err" = "no display: set DISPLAY or run trimbly-cli" ] || fail "unreachable display: '$err'"

out=$(QT_QPA_PLATFORM=offscreen TRIMBLY_REPORT_FIRST_PAINT=exit "$program" 2>/dev/null) ||
    fail "start and close exited $?"
case $out in "first paint: "*" ms") ;; *) fail "start and close printed '$out'" ;; esac
echo "PASS"
