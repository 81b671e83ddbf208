// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The still frame's decoding: one picture of a file's video stream at a time, as the decoder gives
// it (before it is turned upright or converted). GrabStillFrame (engine/media_file.h) and the job
// record's JPEG still frame (engine/thumbnail.h) are both made from it. StillPictureDecoder holds
// the opened input and decoder, so that one object could serve several times of one file.

#include <string>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_file.h"

class ReadInterrupt;
struct AVFormatContext;

// A decoded picture, or why there is none.
struct StillPicture {
    MediaRefusal refusal = MediaRefusal::kNone;
    int code = 0;             // the FFmpeg or engine error behind the refusal; 0 when there is none
    AVFramePtr frame;         // the decoder's picture, any pixel format
    int rotationDegrees = 0;  // the stream's display rotation (clockwise)
    double pictureTimeSec = -1;   // file time of the picture
    double keyFrameTimeSec = -1;  // file time of the key frame it was decoded from
    bool ok() const { return refusal == MediaRefusal::kNone; }
};

// The picture upright as 8-bit RGB rows, reduced to fit the box (a side of 0 does not bound).
StillFrame StillFrameFromPicture(const StillPicture& picture, int maxWidth, int maxHeight);

// Opens the decoder of a file's video stream as every still frame decodes it; null with the error
// in `error` when it cannot be opened.
AVCodecContextPtr OpenStillPictureDecoder(AVFormatContext* input, int streamIndex, int& error);

class StillPictureDecoder {
  public:
    // `interrupt` (may be null) must outlive the object.
    explicit StillPictureDecoder(const ReadInterrupt* interrupt) : interrupt_(interrupt) {}

    // Opens the file and the decoder of its video stream (the stream every part uses). On failure
    // the refusal is given back in `failure` and false returned.
    bool Open(const std::string& path, StillPicture& failure);

    // The picture of `kind` at file time `timeSec` (engine/media_file.h). A time at or before 0
    // gives the file's first picture; a time past the end its last key frame (kKeyFrame) or its
    // last picture (kShownAt).
    StillPicture At(double timeSec, StillFrameKind kind);

  private:
    const ReadInterrupt* interrupt_;
    AVInputFormatContextPtr input_;
    AVCodecContextPtr decoder_;
    int videoStream_ = -1;
    double containerStartSec_ = 0;
    int rotationDegrees_ = 0;
    bool used_ = false;  // a picture was read: the next one from the start seeks back first
};
