// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading the packets of an input, for every loop that reads one: the end of the file is not an
// error, and an error is not the end of the file.

struct AVFormatContext;
struct AVPacket;

enum class ReadResult {
    kPacket,  // a packet was read
    kEnd,     // the input has no more packets
    kError,   // the input cannot be read on (the FFmpeg code is given back)
};

// Reads the next packet into `packet`. A demuxer that asks to be called again is called again a
// few times before its answer counts as an error.
ReadResult ReadInputPacket(AVFormatContext* input, AVPacket* packet, int& error);
