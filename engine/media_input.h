// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/ffmpeg_ptr.h"

class ReadInterrupt;

// Opens a media file for reading. Every module that opens media (worker, probe, still frame,
// player, join check) opens it here, so all of them take the same files:
// - the path is a path, taken literally (a name with a colon is not a protocol);
// - only a regular file is opened (a FIFO, socket, device or folder would block or never end);
// - the file is read by our own reader (large reads, no protocol), and anything it refers to only
//   through the "file" protocol;
// - only with a demuxer that reads this one file: playlists, manifests and concat lists, which
//   would pull other files of the folder into a clip, are refused (kErrorReadsOtherFiles); a
//   picture named like an image sequence ("frame%d.png") is that one picture;
// - every read of it asks `interrupt` (when given; it must outlive the input) whether to end, so a
//   stalled file can be given up; an interrupted open returns AVERROR_EXIT;
// - a long tail that holds no media (zeros after the data of a pre-allocated download or a
//   recording cut short; for a transport stream, anything without its packets) is not read: for
//   the demuxers that look for packets byte by byte, the file ends where its media ends.
// Returns 0 or an FFmpeg or engine error (engine/media_errors.h); on failure `input` stays empty.
int OpenMediaInput(const std::string& utf8Path, AVInputFormatContextPtr& input,
                   const ReadInterrupt* interrupt = nullptr);

// Bytes at the end of the input's file that hold no media and are not read; 0 when there are
// none.
int64_t EmptyTailBytes(const AVFormatContext* input);

// avformat_find_stream_info with the decoders' picture bound (engine/media_limits.h). Where the
// file states no duration (Matroska or WebM written as a stream), or states its last timestamp as
// the duration (FFmpeg's Matroska writer, timestamps not starting at 0), the duration is measured
// from its last packets: end minus start time, as for every other format. Returns the result of
// avformat_find_stream_info, or kErrorPictureTooLarge when a video stream's pictures exceed the
// bound.
int FindMediaStreamInfo(AVFormatContext* input);

// Bounds the pictures a decoder may allocate; call before avcodec_open2.
void LimitDecoderPictures(AVCodecContext* decoder);

// Whether a demuxer reads only the one file it is given.
bool IsSingleFileDemuxer(const char* demuxerName, int demuxerFlags);

// For tests and fuzzing: while set, opening `name` reads these bytes instead of a file (through
// a custom AVIOContext, with every other rule above). The bytes must outlive their use; `data`
// null forgets the name. With `unreadableFrom` at or above 0, reads of the bytes from there on
// fail with an I/O error (a bad sector).
void SetMediaInputBytes(const std::string& name, const uint8_t* data, size_t size,
                        int64_t unreadableFrom = -1);

// Counts the errors FFmpeg logs for the decoders attached to it (through their `opaque` field,
// which the copies a frame-threaded decoder makes share), so a check can tell whether a stream
// decoded cleanly even where the decoder hides damage it concealed.
class DecoderErrorCounter {
  public:
    DecoderErrorCounter();
    ~DecoderErrorCounter();
    DecoderErrorCounter(const DecoderErrorCounter&) = delete;
    DecoderErrorCounter& operator=(const DecoderErrorCounter&) = delete;

    // Before avcodec_open2; the decoder must not outlive the counter. A quiet counter keeps its
    // decoders' errors out of the log (they are expected, and counted all the same).
    void Attach(AVCodecContext* decoder);
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }
    // Messages holding this text are not errors of the stream (set before decoding).
    void IgnoreMessage(std::string text) { ignored_.push_back(std::move(text)); }
    int errors() const;
    std::string firstError() const;  // the first error's line, FFmpeg's prefix left out

    // From the log callback.
    void Count(const char* line);

  private:
    mutable std::mutex mutex_;
    int errors_ = 0;
    std::string first_;
    bool quiet_ = false;
    std::vector<std::string> ignored_;
};

// While it lives, the last error FFmpeg logs on this thread is kept, so a failure FFmpeg explains
// only in its log (a muxer refusing a stream) can be told to a person. Captures nest.
class FfmpegErrorCapture {
  public:
    FfmpegErrorCapture();
    ~FfmpegErrorCapture();
    FfmpegErrorCapture(const FfmpegErrorCapture&) = delete;
    FfmpegErrorCapture& operator=(const FfmpegErrorCapture&) = delete;
    // The first error since the capture began (the cause; later ones tend to be advice), without
    // FFmpeg's "[component @ address]" prefix or its line break.
    const std::string& FirstError() const { return first_; }
    void Keep(std::string message) {
        if (first_.empty()) {
            first_ = std::move(message);
        }
    }

  private:
    std::string first_;
    FfmpegErrorCapture* outer_;
};

// Routes FFmpeg's log through one callback: the level is taken from TRIMBLY_FFMPEG_LOG
// ("quiet", "error", "warning", "info", "debug"), default "error". Safe to call more than once.
void InstallFfmpegLog();
