// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Decodes a file's pictures for picture-by-picture comparison with its source: each picture's
// time, drawn frame number, a digest of its samples and its luma samples, and the errors the
// decoder logged. Also plays a file through GStreamer's demuxer, parser and FFmpeg-based decoder,
// the second decoder chain an output must satisfy.

#include <string>
#include <vector>

struct ComparedPicture {
    double timeSec = 0;  // presentation time as the file states it
    int frameNumber = -1;
    std::string digest;     // MD5 of all planes, tightly packed
    int bitDepth = 8;       // of the luma samples below
    std::vector<int> luma;  // width x height samples
    int width = 0;
    int height = 0;
};

struct PictureDecode {
    bool opened = false;
    double containerStartSec = 0;           // file time 0 in the file's own times
    std::vector<ComparedPicture> pictures;  // in display order
    int decoderErrors = 0;                  // errors the video decoder logged or returned
    std::string firstError;
    // The time the first sound is heard: the first audio packet not marked to be discarded, plus
    // the samples its side data says to skip. NaN without sound.
    double firstSoundSec = 0;
    double soundFrameSec = 0;  // one audio frame of the first audio stream
};

// Decodes every picture of the first video stream (and reads the audio stream's first packets).
PictureDecode DecodePicturesForComparison(const std::string& path);

// Peak signal-to-noise ratio of the luma planes, dB (infinity when identical).
double LumaPsnr(const ComparedPicture& a, const ComparedPicture& b);

struct GStreamerPlay {
    bool available = false;  // gst-launch-1.0 and the elements are installed
    bool ok = false;         // played to its end without an error or warning
    int pictures = 0;        // pictures the decoder handed to the sink
    std::string output;      // what gst-launch printed
};

// Plays the file's video through GStreamer: filesrc ! <demuxer> ! <parser> ! <decoder> ! fakesink.
GStreamerPlay PlayWithGStreamer(const std::string& path, const std::string& demuxer,
                                const std::string& parser, const std::string& decoder);
