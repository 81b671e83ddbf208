// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The key-frame seek shared by the cut and the still frame: reading starts at a key frame at or
// before the start point, and the last key frame shown at or before it is the one taken.

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFormatContext;
struct AVPacket;

// How much of the file before the key frame a stream-copy cut reads in formats that interleave
// sound ahead of the pictures (MPEG program and transport streams): they store the sound of the
// clip's first moments before its first key frame.
constexpr double kCopySeekLeadSec = 1.0;

// A key frame shown this little after the start point is taken as at it (the start point is in
// whole milliseconds, the key frame's time in its stream's ticks).
constexpr double kStartToleranceSec = 0.0005;

// Seeks `input` so that the first key frame read of `videoStream` is shown at or before
// `startSec - leadSec` (input time, container start time included). Some demuxers land on a key
// frame shown after the target (their index is by decode time, or they seek roughly), or past the
// last key frame; the seek is then repeated from earlier. A target at or before the file's start
// goes back to its first byte where the format allows (a timestamp seek of a transport stream
// can land after its first key frame). The first key frame read need not be the last one at or
// before the start: readers pick that with KeyFrameAtOrBefore. An input without video
// (`videoStream` < 0) is sought by its default stream. Returns 0 or the FFmpeg error of the seek.
int SeekToKeyFrameAtOrBefore(AVFormatContext* input, int videoStream, double startSec,
                             double leadSec);

// Picks, from the video packets read after SeekToKeyFrameAtOrBefore, the key frame a clip or a
// still frame at `startSec` starts from: the last key frame shown at or before the start point
// (within kStartToleranceSec). It is known once a packet decoded after the start point comes,
// since no later packet can be a key frame shown before it. When no key frame at or before the
// start is read (the video starts after it), the first key frame read is taken.
class KeyFrameAtOrBefore {
  public:
    enum class Step {
        kSkip,       // a picture before any usable key frame: it cannot be decoded, drop it
        kCandidate,  // the key frame to start from so far: drop what was kept before it
        kKeep,       // after the candidate, before the choice is known: keep it
        kChosen,     // ChosenPts() is final; this packet follows it (or is it)
    };

    KeyFrameAtOrBefore(double startSec, AVRational timeBase);

    // One packet of the video stream, in file order.
    Step Offer(const AVPacket* packet);
    // At the end of the input: true when a candidate was read (it is then the choice).
    bool Finish() const { return known_; }
    // The presentation time (stream ticks) of the key frame chosen or the candidate.
    int64_t ChosenPts() const { return pts_; }

  private:
    double limitSec_;
    AVRational timeBase_;
    bool known_ = false;
    int64_t pts_ = 0;
};
