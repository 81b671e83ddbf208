// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Time-line state of the re-encode pipelines, part of the worker's state.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "engine/ffmpeg_ptr.h"
#include "engine/reencode_rules.h"

// Per entry: cleared at the head of every entry.
struct ReencodeEntry {
    // Where this entry starts on the output time line, in output stream ticks of the video.
    int64_t videoOffsetTicks = 0;
    bool videoOffsetKnown = false;
    Ratio videoTimeBase;                  // the entry's video encoder time base
    std::optional<PicturePlacer> placer;  // pictures onto encoder ticks
    int64_t lastVideoDts = 0;             // last valid dts the encoder produced (encoder ticks)
    std::array<AVFramePtr, 2> padded;     // letterboxed output pictures, used in turn
    int nextPadded = 0;
    AVFramePtr heldPicture;        // the latest picture, placed once the next one's time is known
    double heldPictureEndSec = 0;  // where the held picture's own time ends
    int scalerWidth = 0;           // the picture size and format the scaler was made for
    int scalerHeight = 0;
    int scalerFormat = -1;
    // Join: clockwise quarter turns that make this entry's pictures upright (parts may be turned
    // differently; the joined file has no rotation of its own).
    int quarterTurns = 0;
    AVFramePtr unturned;     // a turned entry's picture, scaled, before it is turned into place
    bool videoDone = false;  // cut: a picture beyond the clip's end was met
    bool audioDone = false;  // cut: a sound block beyond the clip's end was met
    bool firstAudioBlock = true;  // the next kept sound block is the entry's first
    bool firstVideoPacket = true;
    bool firstAudioPacket = true;
    int audioSamplesCapacity = 0;  // samples per plane the job's audioSamples hold
    bool writeFailed = false;      // a packet could not be written (the job ends)
    bool encodeFailed = false;     // an encoder or the scaler refused a picture or sound
    // Damaged packets: input time of the first one rejected since the stream last decoded (NaN
    // while it decodes), and whether any was rejected or anything decoded in this entry.
    double videoRejectedSinceSec = NAN;
    double audioRejectedSinceSec = NAN;
    bool videoRejected = false;
    bool audioRejected = false;
    bool videoDecoded = false;
    bool audioDecoded = false;
};

struct ReencodeState {
    // Per job. The sound has one encoder, one FIFO and one sample count for the whole job, so a
    // joined sound runs on without gaps or priming between entries.
    AVCodecContextPtr audioEncoder;
    AVAudioFifoPtr audioFifo;
    int64_t samplesSent = 0;     // samples handed to the audio encoder: the next frame's pts
    double chosenFrameRate = 0;  // the job's frame rate as given (0 = each source's own)
    double entryStartSec = 0;    // where the entry in work starts on the output time line
    double videoEndSec = 0;      // end of the last picture on the output time line
    int64_t lastWrittenVideoDts = INT64_MIN;  // output ticks, keeps the joined dts rising
    int outputWidth = 0;  // the output's picture size, set at entry 0 and kept for every entry
    int outputHeight = 0;

    ReencodeEntry entry;

    void ResetForJob() { *this = ReencodeState{}; }
    void ResetForEntry() { entry = ReencodeEntry{}; }
};
