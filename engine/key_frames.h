// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a direct cut can start: the times of the key frames of a file's video stream (the stream
// every part uses), and the time a direct cut from any point really starts from.

#include <stop_token>
#include <string>
#include <vector>

#include "engine/media_file.h"

struct KeyFrameList {
    MediaRefusal refusal = MediaRefusal::kNone;
    int code = 0;                  // the FFmpeg or engine error behind the refusal
    std::vector<double> timesSec;  // file times at which key frames are shown, ascending
    bool fromIndex = false;        // taken from the container's index, no packet scanned
    bool ok() const { return refusal == MediaRefusal::kNone; }
};

// The key frames of the file. Formats whose index names every picture (MP4, MOV, AVI) answer from
// the index; the others (MPEG-TS, Matroska, a damaged index) by reading the video packets' flags
// without decoding anything. A stop ends the scan at once with kStopped.
KeyFrameList ListKeyFrames(const std::string& path, std::stop_token stop = {});

// The time a direct cut from `startSec` starts at: the last key frame shown at or before it (the
// same tolerance as the cut itself), the first key frame when the video starts after it, and
// `startSec` itself when no key frame is known.
double DirectCutStartSec(const std::vector<double>& keyFramesSec, double startSec);
