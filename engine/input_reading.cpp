// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/input_reading.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// A demuxer's "try again" answers in a row before reading is given up.
constexpr int kMaxTryAgain = 100;

}  // namespace

ReadResult ReadInputPacket(AVFormatContext* input, AVPacket* packet, int& error) {
    for (int tries = 0;; ++tries) {
        error = av_read_frame(input, packet);
        if (error >= 0) {
            return ReadResult::kPacket;
        }
        if (error == AVERROR_EOF) {
            return ReadResult::kEnd;
        }
        if (error != AVERROR(EAGAIN) || tries >= kMaxTryAgain) {
            return ReadResult::kError;
        }
    }
}
