#pragma once

// The seek at the start of a cut: reading starts at the key frame at or before the start point.

struct AVFormatContext;

// Seeks `input` so that the first picture read of its first video stream is the key frame shown
// at or before `startSec` (input time, container start time included). Some demuxers land on a
// key frame shown after the target (their index is by decode time) or on a picture that is not
// a key frame; the seek is then repeated from earlier. An input without video is sought by its
// default stream. Returns 0 or the FFmpeg error of the seek.
int SeekToKeyFrameAtOrBefore(AVFormatContext* input, double startSec);
