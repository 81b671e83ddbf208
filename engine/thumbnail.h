#pragma once

// The still frame: one video picture of the job's `inputPath` at `clipStartSec[currentFile]`,
// turned upright and written as a JPEG at `thumbnailPath` ("image.jpg" for the main window).
// Runs on the user-interface thread and never while a job runs: it shares `streamCursor`,
// `lastError`, `packetStream`, `decodedFrame`, `containerStartSec` and `seekByBytes` with the
// worker.

#include <string>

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

// Decodes the key frame at or before `clipStartSec[currentFile]` (the first picture of the file
// when that time is 0) and writes it to `thumbnailPath`. The time is file time: the container's
// start time is added to it, as the worker does, without rewriting the record. Returns
// kThumbnailWritten when the JPEG was written; otherwise nothing at `thumbnailPath` changes (no
// video stream, an unreadable file, no decodable picture) and `lastError` keeps the last FFmpeg
// code.
int GrabThumbnail(ConversionJob* job);

// Encodes one decoded picture, of any pixel format, as a full-range 4:2:0 JPEG at `path`, turned
// clockwise by `rotationDegrees` (the stream's "rotate" convention: 90, -90, 180, 270). The file
// appears whole or not at all: it is written beside `path` and renamed over it. Returns
// kThumbnailWritten or kThumbnailNotWritten.
int WriteThumbnailJpeg(const AVFrame* picture, int rotationDegrees, const std::string& path);
