// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The still frame: one video picture of the job's `inputPath` at `clipStartSec[currentFile]`,
// turned upright and written as a JPEG at `thumbnailPath` ("image.jpg" for the main window).
// Runs on the user-interface thread and never while a job runs: it shares `streamCursor`,
// `lastError`, `packetStream`, `decodedFrame`, `containerStartSec` and `seekByBytes` with the
// worker.

#include <stop_token>
#include <string>

#include "engine/media_file.h"

struct AVFrame;
struct ConversionJob;

// Results of GrabThumbnail and WriteThumbnailJpeg.
constexpr int kThumbnailWritten = 0;
constexpr int kThumbnailNotWritten = -1;

// The JPEG encoder's time base (one picture, so only its validity matters).
constexpr int kThumbnailTimeBaseNum = 1;
constexpr int kThumbnailTimeBaseDen = 25;
// JPEG quality as an encoder quantiser (2 best .. 31 worst).
constexpr int kThumbnailJpegQuantiser = 3;

// What happens to a file already at `thumbnailPath`: the main window's own still frame
// ("image.jpg") is replaced; any other still frame goes to that name or, when it is taken, to the
// next free counter name (still(0).jpg), never over an existing file.
enum class ThumbnailTarget { kReplace, kNewFile };

// Decodes the key frame at or before `clipStartSec[currentFile]` (the first picture of the file
// when that time is 0) and writes it to `thumbnailPath`: the key frame a copy cut from that time
// starts at (one seek and one choice, engine/cut_seek.h). The time is file time: the container's
// start time is added to it, as the worker does, without rewriting the record. Returns
// kThumbnailWritten when the JPEG was written; otherwise nothing at `thumbnailPath` changes (no
// video stream, an unreadable file, no decodable picture) and `lastError` keeps the last FFmpeg
// code (or the reason the picture could not be written). The name written goes to
// `thumbnailWritten` (empty when none).
int GrabThumbnail(ConversionJob* job, ThumbnailTarget target = ThumbnailTarget::kReplace);

// Encodes one decoded picture, of any pixel format, as a full-range 4:2:0 JPEG at `path`, turned
// clockwise by `rotationDegrees` (the stream's "rotate" convention: 90, -90, 180, 270). The file
// appears whole or not at all: it is written to a hidden file beside `path` and moved to its name
// as `target` says; the name written goes to `placed` when given. Returns kThumbnailWritten or
// kThumbnailNotWritten.
int WriteThumbnailJpeg(const AVFrame* picture, int rotationDegrees, const std::string& path,
                       ThumbnailTarget target = ThumbnailTarget::kReplace,
                       std::string* placed = nullptr);

// Whether an output name asks for an image the still frame can be written as: JPEG for ".jpg" and
// ".jpeg", PNG for ".png" (any letter case).
bool IsStillImageName(const std::string& path);

// A still frame written as an image file, or why none was.
struct WrittenStillFrame {
    MediaRefusal refusal = MediaRefusal::kNone;  // why no picture could be taken
    int code = 0;         // the FFmpeg or engine error (kErrorImageName for a name refused)
    std::string written;  // the name written; empty when nothing was
    double pictureTimeSec = -1;
    double keyFrameTimeSec = -1;
    bool ok() const { return !written.empty(); }
};

// The still frame the request asks for (engine/media_file.h), written as the image its name asks
// for (see IsStillImageName), upright, at the picture's own size (the request's box is for
// pictures in memory), whole or not at all as WriteThumbnailJpeg writes. The JPEG is made from
// the decoder's picture itself, so its colours are the source's even where RGB cannot show them.
WrittenStillFrame WriteStillFrameImage(const StillFrameRequest& request, const std::string& path,
                                       ThumbnailTarget target, std::stop_token stop = {});
