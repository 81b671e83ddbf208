// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Time-line state of the stream copy (cut and join), part of the worker's state. Owned by the
// worker thread.

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "engine/chapters.h"
#include "engine/ffmpeg_ptr.h"

// The record keeps three clocks per kind (videoClockSec, videoClock2Sec, videoClock3Sec, ...).
constexpr int kCopyClocksPerKind = 3;
// No dts written yet on an output stream.
constexpr int64_t kNoDtsWritten = std::numeric_limits<int64_t>::min();

// One output stream of the copy. Made at entry 0; a join carries it from entry to entry.
struct CopyOutputTrack {
    int kind = -1;  // AVMediaType of the stream
    int timeBaseNum = 0;
    int timeBaseDen = 1;
    int clock = -1;                   // 0..2: which of the record's clocks of its kind it drives
    int64_t lastDts = kNoDtsWritten;  // dts of the last packet written (kept increasing)
    int64_t endTicks = 0;             // largest pts + duration written: where this stream ends
    int64_t partBase = 0;             // join: added to every packet of the entry in work

    // Cut, per entry.
    bool ended = false;  // a packet at or after the end point was read
    // Video packets from the first one shown after the end point (decoded before it) on: when the
    // stream ends, those up to the last one shown before the end point are written (with the
    // references they need), the rest dropped.
    std::vector<AVPacketPtr> heldTail;
};

struct StreamCopyState {
    std::vector<CopyOutputTrack> tracks;  // by output stream index
    // The output's chapters, gathered entry by entry; given to the output before its trailer.
    std::vector<OutputChapter> chapters;
    int64_t partStartUs = 0;  // join: where the entry in work starts in the output

    // Per entry.
    int anchorInput = -1;             // cut: the input stream whose first key frame sets the offset
    bool anchorKnown = false;         // cut: the offset is known
    int64_t anchorTicks = 0;          // cut: that key frame's pts, in its input stream's time base
    int anchorTimeBaseNum = 0;        // cut: the anchor stream's time base
    int anchorTimeBaseDen = 1;        //
    double anchorSec = 0;             // cut: input time of that key frame
    double startSec = 0;              // cut: input time of the chosen start point
    double endSec = 0;                // cut: input time of the chosen end point
    int64_t originUs = 0;             // join: the entry's start time, taken off every packet
    std::deque<AVPacketPtr> pending;  // cut: packets read before the offset was known
    bool firstVideoSeen = false;
    bool firstAudioSeen = false;

    void ResetForJob() { *this = StreamCopyState{}; }
    // Per-entry markers and anchors, cleared at the head of every entry.
    void ResetForEntry() {
        anchorInput = -1;
        anchorKnown = false;
        anchorTicks = 0;
        anchorTimeBaseNum = 0;
        anchorTimeBaseDen = 1;
        anchorSec = 0;
        startSec = 0;
        endSec = 0;
        originUs = 0;
        pending.clear();
        firstVideoSeen = false;
        firstAudioSeen = false;
        for (CopyOutputTrack& track : tracks) {
            track.ended = false;
            track.heldTail.clear();
        }
    }
};
