#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Files written by other programs than our fixture writer: the ffmpeg command line (Matroska and
# WebM through a pipe: no cues, no duration; -live WebM; timestamps moved late; a transport stream
# copied into Matroska), mkvmerge and GStreamer (matroskamux, webmmux, mp4mux, oggmux) where they
# are installed. For each: the probed duration, the still frame at the start of the middle third,
# and a copy and a re-encode of the middle third, measured against what the cut promises (copy:
# from the last key frame at or before the start to the end point; re-encode: the third itself),
# in frames of 1/25 s, both streams present, and decode errors of the output (against the source).
# A measure, not a timing: it prints one line per file and never fails on a number.
source "$(dirname "$0")/lib.sh"

command -v ffprobe >/dev/null || { echo "bench: ffprobe is missing (install-deps.sh --bench)" >&2; exit 1; }
src=$(bench_fixture --name muxers-source --duration 6)
ts=$(bench_fixture --name muxers-source-ts --ext ts --start 2.5 --duration 6)
files=$bench_work/files
mkdir -p "$files"

ff() { ffmpeg -v error -y "$@"; }
ff -i "$src" -c copy -f matroska pipe:1 >"$files/ffmpeg-pipe.mkv"
ff -i "$src" -c copy -output_ts_offset 10 "$files/ffmpeg-late.mkv"
ff -i "$src" -c copy -output_ts_offset 10 -f matroska pipe:1 >"$files/ffmpeg-late-pipe.mkv"
ff -i "$ts" -c copy "$files/ffmpeg-from-ts.mkv"
ff -copyts -i "$ts" -c copy "$files/ffmpeg-copyts.mkv"
encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
if [[ "$encoders" == *libvpx* && "$encoders" == *libopus* ]]; then
    ff -i "$src" -c:v libvpx -b:v 1M -g 25 -c:a libvorbis -f webm pipe:1 >"$files/ffmpeg-pipe.webm"
    ff -i "$src" -c:v libvpx -b:v 1M -g 25 -c:a libopus -live 1 "$files/ffmpeg-live.webm"
fi
if command -v mkvmerge >/dev/null; then
    mkvmerge -q -o "$files/mkvmerge.mkv" "$src" || true
    mkvmerge -q -o "$files/mkvmerge-from-ts.mkv" "$ts" || true
    mkvmerge -q --no-cues -o "$files/mkvmerge-no-cues.mkv" "$src" || true
fi
if command -v gst-launch-1.0 >/dev/null; then
    video="videotestsrc num-buffers=150 pattern=ball ! video/x-raw,width=320,height=240,framerate=25/1"
    audio="audiotestsrc num-buffers=260 ! audio/x-raw,rate=44100,channels=2 ! audioconvert"
    gst() { gst-launch-1.0 -q -e "$@" >/dev/null 2>&1 || true; }
    # shellcheck disable=SC2086
    {
        gst $video ! x264enc key-int-max=25 bframes=2 ! queue ! matroskamux name=m streamable=true \
            ! filesink location="$files/gst-stream.mkv" $audio ! lamemp3enc ! queue ! m.
        gst $video ! x264enc key-int-max=25 bframes=2 ! queue ! matroskamux name=m \
            ! filesink location="$files/gst.mkv" $audio ! lamemp3enc ! queue ! m.
        gst $video ! x264enc key-int-max=25 bframes=2 ! queue ! mp4mux name=m \
            ! filesink location="$files/gst.mp4" $audio ! lamemp3enc ! queue ! m.
        gst $video ! vp8enc keyframe-max-dist=25 ! queue ! webmmux name=m streamable=true \
            ! filesink location="$files/gst-stream.webm" $audio ! vorbisenc ! queue ! m.
        gst $video ! vp8enc keyframe-max-dist=25 ! queue ! webmmux name=m \
            ! filesink location="$files/gst.webm" $audio ! audioresample ! opusenc ! queue ! m.
        gst $video ! theoraenc keyframe-force=25 ! queue ! oggmux name=m \
            ! filesink location="$files/gst.ogg" $audio ! vorbisenc ! queue ! m.
    }
fi

# Shown times (pts, else dts) of a stream's packets: "shown end key" per line.
packets() {
    ffprobe -v error -select_streams "$2:0" -show_entries packet=pts_time,dts_time,duration_time,flags \
        -of csv=p=0 "$1" | awk -F, '{ t = ($1 == "N/A") ? $2 : $1; if (t == "N/A") next;
        d = ($3 == "N/A") ? 0 : $3; print t, t + d, (index($4, "K") ? 1 : 0) }'
}
span() { packets "$1" "$2" | awk 'NR == 1 { lo = $1; hi = $2 } { if ($1 < lo) lo = $1; if ($2 > hi) hi = $2 }
    END { if (NR) printf "%.3f", hi - lo; else print "none" }'; }
errors() { ffmpeg -v error -i "$1" -f null - 2>&1 | wc -l; }
frames() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "none") print "none"; else printf "%+.1f", (a - b) * 25 }'; }

printf '%-24s %7s %6s | %-26s | %-26s | %s\n' file probed still "copy: promised v a (frames)" \
    "re-encode: v a (frames)" "decode errors out/source"
for file in "$files"/*; do
    name=$(basename "$file")
    ext=${name##*.}
    probe=$("$BENCH_CLI" probe "$file" --json 2>/dev/null || true)
    duration=$(sed -n 's/.*"durationUs": *\([0-9]*\).*/\1/p' <<<"$probe")
    if [[ -z "$duration" || "$duration" -le 0 ]]; then
        printf '%-24s refused by the probe\n' "$name"
        continue
    fi
    start=$(awk -v d="$duration" 'BEGIN { printf "%.3f", d / 3e6 }')
    end=$(awk -v d="$duration" 'BEGIN { printf "%.3f", 2 * d / 3e6 }')
    offset=$(ffprobe -v error -show_entries format=start_time -of csv=p=0 "$file")
    [[ "$offset" == N/A || -z "$offset" ]] && offset=0
    key=$(packets "$file" v | awk -v t="$(awk -v o="$offset" -v s="$start" 'BEGIN { print o + s + 0.0005 }')" \
        '$3 == 1 && (first == "" || $1 < first) { first = $1 } $3 == 1 && $1 <= t && $1 > best { best = $1; found = 1 }
        END { print found ? best : first }')
    promised=$(awk -v o="$offset" -v e="$end" -v k="$key" 'BEGIN { printf "%.3f", o + e - k }')
    still=ok
    "$BENCH_CLI" thumbnail "$file" --output "$bench_work/$name.jpg" --at "$start" >/dev/null 2>&1 || still=FAILED
    copy=$bench_work/$name.copy.$ext
    reencoded=$bench_work/$name.re.mp4
    copyText=FAILED
    if "$BENCH_CLI" cut "$file" --start "$start" --end "$end" --output "$copy" --quiet >/dev/null 2>&1; then
        copyText="$promised $(frames "$(span "$copy" v)" "$promised") $(frames "$(span "$copy" a)" "$promised")"
    fi
    reText=FAILED
    third=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')
    if "$BENCH_CLI" cut "$file" --start "$start" --end "$end" --output "$reencoded" --quiet \
        --reencode >/dev/null 2>&1; then
        reText="$(frames "$(span "$reencoded" v)" "$third") $(frames "$(span "$reencoded" a)" "$third")"
    fi
    copyErrors=$([[ -f "$copy" ]] && errors "$copy" || echo -)
    printf '%-24s %6.3fs %6s | %-26s | %-26s | %s/%s\n' "$name" "$(awk -v d="$duration" 'BEGIN { print d / 1e6 }')" \
        "$still" "$copyText" "$reText" "$copyErrors" "$(errors "$file")"
done
