// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A text subtitle stream written in another text format (SubRip or ASS as MP4's mov_text,
// mov_text as Matroska's SubRip, any as WebM's WebVTT), so that a stream copy into a container
// that has its own text format keeps the subtitles. Only the text changes: each packet keeps its
// times.

#include "engine/ffmpeg_ptr.h"

struct AVCodecParameters;
struct AVPacket;

class TextSubtitleConverter {
  public:
    // Opens a decoder for `input` and an encoder of `targetCodecId`, and fills `output` with the
    // encoder's parameters (its style header). 0 or an FFmpeg error.
    int Open(const AVCodecParameters* input, int targetCodecId, AVCodecParameters* output);

    // Replaces the packet's text with the same text in the target format. 1 when done, 0 when the
    // packet holds no text (it is then not written), negative when it cannot be converted.
    int Convert(AVPacket* packet);

    int targetCodecId() const { return targetCodecId_; }

  private:
    AVCodecContextPtr decoder_;
    AVCodecContextPtr encoder_;
    int targetCodecId_ = 0;
};
