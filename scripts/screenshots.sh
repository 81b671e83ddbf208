#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pictures of the real main window under Xvfb, for review by eye: starts `trimbly` with a chosen
# language and mode and writes a PNG of the whole window into <build>/screenshots/.
#   screenshots.sh                      the standard set (English, Arabic, Japanese, Tamil and
#                                       Russian in cut mode, English in join mode)
#   screenshots.sh LANGUAGE MODE        one picture; LANGUAGE is a language file's stem
#                                       ("english"), MODE is cut or join
# QT_SCALE_FACTOR is passed on (2 gives the window at twice the size). With TRIMBLY_SCREENSHOT_VIDEO
# set, cut mode opens that video, steps to 5.04 s and sets the start point there (the key-frame
# ticks, the sound strip and the time a direct cut starts at show), and points at the slider (the
# hover picture shows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TRIMBLY_BUILD_DIR:-$root/build}
if [[ -z ${TRIMBLY_SCREENSHOTS_INNER:-} ]]; then
    "$root/scripts/install-deps.sh" --screenshots
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
    cmake --build "$build" --target trimbly trimbly_program_files
    mkdir -p "$build/screenshots"
    if [[ $# -eq 0 ]]; then
        set -- english cut arabic cut japanese cut tamil cut russian cut english join
    fi
    scale=${QT_SCALE_FACTOR:-1}
    # The screen is as large as the window, so the window (centred) fills it exactly.
    width=$(( 826 * scale )); height=$(( 679 * scale ))
    export TRIMBLY_SCREENSHOTS_INNER=1
    exec xvfb-run -a -s "-screen 0 ${width}x${height}x24" "$0" "$@"
fi

# Inside the X server: one program folder per picture, so the user's setting.ini is not touched.
scale=${QT_SCALE_FACTOR:-1}
suffix=""
[[ $scale != 1 ]] && suffix="_x$scale"
while [[ $# -ge 2 ]]; do
    language=$1 mode=$2
    shift 2
    folder=$(mktemp -d)
    cp "$build/trimbly" "$folder/"
    cp -r "$build/languages" "$folder/languages"
    sed "s/^file=.*/file=$language.ini/" "$root/resources/setting.ini" >"$folder/setting.ini"
    out="$build/screenshots/${language}_${mode}${suffix}.png"
    video=()
    [[ $mode == cut && -n ${TRIMBLY_SCREENSHOT_VIDEO:-} ]] && video=("$TRIMBLY_SCREENSHOT_VIDEO")
    (cd "$folder" && TRIMBLY_REPORT_FIRST_PAINT=1 XDG_CACHE_HOME="$folder/cache" \
        ./trimbly "${video[@]}" >"$folder/stdout" 2>"$folder/stderr") &
    pid=$!
    for _ in $(seq 100); do
        grep -q "first paint" "$folder/stdout" 2>/dev/null && break
        sleep 0.1
    done
    if [[ $mode == join ]]; then
        # The join-mode button, 11287, at its place (dialog units 38,22 16x15, 9 pt font).
        xdotool mousemove $(( (67 + 14) * scale )) $(( (41 + 14) * scale )) click 1
    fi
    if [[ ${#video[@]} -gt 0 ]]; then
        sleep 2
        xdotool mousemove $(( 5 * scale )) $(( 670 * scale )) key Right period i
        sleep 1
        # Over the seek slider, a third of the way along.
        xdotool mousemove $(( 300 * scale )) $(( ${TRIMBLY_SCREENSHOT_SLIDER_Y:-545} * scale ))
    else
        # Away from every control, so no hover picture or tooltip shows.
        xdotool mousemove $(( 5 * scale )) $(( 670 * scale ))
    fi
    sleep 1
    ffmpeg -loglevel error -y -f x11grab -video_size "$(( 826 * scale ))x$(( 679 * scale ))" \
        -i "$DISPLAY+0,0" -frames:v 1 "$out"
    # The close button, 1096, ends the program the orderly way.
    xdotool mousemove $(( (784 + 20) * scale )) $(( (2 + 12) * scale )) click 1
    status=0
    wait $pid || status=$?
    if [[ $status -ne 0 ]]; then
        echo "trimbly ended with $status for $language $mode" >&2
        cat "$folder/stderr" >&2
    fi
    rm -rf "$folder"
    echo "$out"
done
