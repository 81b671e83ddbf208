// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The stream copy (method 1), called by the conversion worker at the steps of each entry:
// compressed packets are read, moved onto the output's time line and written, without decoding.
//
// A cut moves every stream by one common offset, the time of the first video key frame it
// writes, so audio and video keep the source's relative timing; the clip runs from that key
// frame to the chosen end point of the source. A join lays each entry after the one before:
// every stream of an entry starts where the longest stream of the entries before ended, so the
// audio of each part starts with its video.

#include <cstdint>
#include <vector>

#include "engine/stream_copy_state.h"

struct AVCodecParameters;
struct AVOutputFormat;
struct ConversionJob;
struct WorkerState;

enum class StreamCopyLoopEnd {
    kEntryEnded,   // end of input, read error, end point reached or stop request
    kWriteFailed,  // a packet could not be written: the job ends
    kReadFailed,   // the input could not be read to its end point: the entry fails
};

// Entry 0: one output stream per copied input stream, in input order. Negative: the streams
// cannot be made (no header is written).
int StreamCopySetupOutputs(ConversionJob& job, WorkerState& state);

// At the head of every entry of a join after the first: every stream of the next entry starts
// where the longest stream ended.
void StreamCopyAdvanceTimeline(ConversionJob& job, WorkerState& state);

// The packet loop of one entry.
StreamCopyLoopEnd StreamCopyPacketLoop(ConversionJob& job, WorkerState& state);

// The tag a copied stream gets in the output container: the input's own where the container
// knows it for the same codec, else 0 (the muxer's choice); length-prefixed H.264 becomes "avc1"
// where the container knows that tag.
uint32_t OutputCodecTag(const AVOutputFormat& format, const AVCodecParameters& input);

// Join time line, apart from the packets: the start of the next part in microseconds (the end of
// the stream that ended last, rounded up), and each track's base for it (rounded up, so no
// stream steps back).
int64_t JoinNextPartStartUs(const std::vector<CopyOutputTrack>& tracks);
void SetJoinPartBases(std::vector<CopyOutputTrack>& tracks, int64_t partStartUs);
