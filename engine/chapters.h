// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Chapters kept by a stream copy: a cut keeps those of its clip, cut to the clip and moved with
// it; a join keeps every part's, moved to where the part starts in the output.

#include <cstdint>
#include <vector>

#include "engine/ffmpeg_ptr.h"

struct AVFormatContext;

// A chapter of the output, in microseconds of output time.
struct OutputChapter {
    int64_t startUs = 0;
    int64_t endUs = 0;
    AVDictionaryPtr metadata;  // its title and the rest, as the input had them
};

// A span [start, end) clipped to [from, to) and moved by `shift`: false when nothing of it lies
// inside. All in the same unit.
bool ClipSpan(int64_t start, int64_t end, int64_t from, int64_t to, int64_t shift,
              int64_t& clippedStart, int64_t& clippedEnd);

// The input's chapters that overlap [fromUs, toUs) of input time (its timestamps), clipped to it
// and moved by `shiftUs` onto the output's time line; appended to `chapters`. Returns 0 or
// AVERROR(ENOMEM).
int AppendClippedChapters(const AVFormatContext* input, int64_t fromUs, int64_t toUs,
                          int64_t shiftUs, std::vector<OutputChapter>& chapters);

// Gives the output its chapters, numbered from 1, just before its trailer (every muxer that keeps
// chapters writes them from there). `chapters` is emptied. Returns 0 or AVERROR(ENOMEM).
int AddOutputChapters(AVFormatContext* output, std::vector<OutputChapter>& chapters);
