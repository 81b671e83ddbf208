#pragma once

// The key-frame seek shared by the cut and the still frame: reading starts at a key frame at or
// before the start point.

struct AVFormatContext;

// How much of the file before the key frame a stream-copy cut reads in formats that interleave
// sound ahead of the pictures (MPEG program and transport streams): they store the sound of the
// clip's first moments before its first key frame.
constexpr double kCopySeekLeadSec = 1.0;

// Seeks `input` so that the first key frame read of `videoStream` is shown at or before
// `startSec - leadSec` (input time, container start time included). Some demuxers land on a key
// frame shown after the target (their index is by decode time, or they seek roughly); the seek is
// then repeated from earlier. Readers take the last key frame at or before the start point from
// there on. An input without video (`videoStream` < 0) is sought by its default stream. Returns
// 0 or the FFmpeg error of the seek.
int SeekToKeyFrameAtOrBefore(AVFormatContext* input, int videoStream, double startSec,
                             double leadSec);
