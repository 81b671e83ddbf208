// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The exact cut: a clip of an H.264 or HEVC file that starts at the exact picture, with the
// source's pictures copied wherever possible.
//
// The head (from the first picture at or after the start point to the picture before the next
// clean random-access point) is decoded from the key frame before it and encoded again with
// settings that splice with the copied rest: the source's size, sample aspect ratio, pixel format,
// colour description, profile and level, the source's time base, one closed group that starts
// with an IDR picture and has no reordering, and at least the source's plausible bit rate. Each
// part carries its parameter sets in the stream, so every decoder switches at the seam (the MP4
// and MOV sample entries are "avc3"/"hev1", which allow that). Where the copied part starts with
// an open group, its leading pictures (shown in the head) are left out and the group is closed:
// an HEVC CRA picture becomes a BLA picture, an H.264 recovery-point picture an IDR picture with
// the pictures after it renumbered (engine/h264_slices.h).
//
// The sound starts with the first picture (in MP4 and MOV exactly, through the edit list; in
// Matroska and MPEG-TS at the first sound frame from it) and is copied. The clip ends after the
// last picture shown before the end point; where that falls inside a group with B-frames, the
// pictures that cannot be copied without a later one (the tail) are encoded again the same way.
//
// When the file cannot be spliced (another codec, another container, interlaced coding, an
// encoder that refuses the settings, coding the rewrite cannot carry), nothing usable is written
// and the caller makes the clip another way.

#include <cstdint>
#include <functional>
#include <string>

#include "engine/worker_failure.h"

// Why a file cannot be spliced.
enum class SpliceRefusal {
    kNone,
    kCodec,         // the video is neither H.264 nor HEVC
    kContainer,     // the output container is not MP4, MOV, Matroska or MPEG-TS
    kStreamLayout,  // the file has more than one video stream
    kCarriage,      // the output container cannot hold one of its picture or sound streams
    kInterlaced,    // the pictures are coded as interlaced fields
    kOpenGroup,     // the copied part starts in an open group that cannot be closed
    kDecoder,       // the video decoder cannot be opened
    kEncoder,       // the encoder refuses the source's settings or a picture
};

struct ExactCutRequest {
    std::string input;    // UTF-8 path
    double startSec = 0;  // file times (0 is the file's first moment)
    double endSec = 0;
    std::string outputName;  // the output's name: its extension picks the container
    std::string outputUrl;   // where the bytes go (a hidden temporary file); empty: outputName
};

struct ExactCutHooks {
    std::function<void(double share)> progressed;  // 0..1 of the clip, from the job's thread
    std::function<bool()> stopRequested;           // polled between packets
};

enum class ExactCutOutcome {
    kDone,           // the clip is written and closed
    kNotSpliceable,  // nothing usable was written; `refusal` says why
    kFailed,         // reading or writing failed (`step`, `code`)
    kStopped,        // stopped on request: the output is incomplete
};

struct ExactCutResult {
    ExactCutOutcome outcome = ExactCutOutcome::kFailed;
    SpliceRefusal refusal = SpliceRefusal::kNone;
    WorkerFailure step = WorkerFailure::kNone;
    int code = 0;
    int headPictures = 0;        // encoded at the start (all of them when no copy point was found)
    int copiedPictures = 0;      // copied from the source
    int tailPictures = 0;        // encoded at the end
    int skippedPackets = 0;      // packets the decoder rejected as damaged
    int64_t encodedBitRate = 0;  // the rate the head and tail were encoded at, bit/s
    double firstPictureSec = 0;  // file time of the clip's first picture
    double lengthSec = 0;        // from the first picture to the end of the last
};

ExactCutResult RunExactCut(const ExactCutRequest& request, const ExactCutHooks& hooks = {});

// Why a file cannot be spliced, in plain English for a person (the CLI, a log).
const char* SpliceRefusalText(SpliceRefusal refusal);
