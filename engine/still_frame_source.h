// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The still frames of one loaded file, for a preview that steps and jumps through it: the file's
// demuxer and video decoder stay open between requests, so a request a little ahead of the last
// picture (within its group of pictures, or the next second) decodes only the pictures in between,
// and a step forward often none at all (the decoder has already given the next picture).
//
// Threads: any method may be called from any thread. Requests run one at a time; a request made
// while another runs stops the older one, which returns kStopped at its next packet or read, so
// the newest request is served first. Cancel() stops the running request without making a new one.

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_file.h"
#include "engine/read_interrupt.h"
#include "engine/relaxed_atomic.h"

// The box a returned picture is reduced to (aspect kept); a side of 0 does not bound.
struct PictureBox {
    int maxWidth = 0;
    int maxHeight = 0;
};

class StillFrameSource {
  public:
    StillFrameSource();
    ~StillFrameSource();
    StillFrameSource(const StillFrameSource&) = delete;
    StillFrameSource& operator=(const StillFrameSource&) = delete;

    // Opens the file and its video decoder (the stream every part uses); a file opened before is
    // closed. Returns kNone when pictures can be asked for, else why not (with `code`).
    MediaRefusal Open(const std::string& path, int* code = nullptr);

    // The key frames of the file (engine/key_frames.h, file times), when known: a request ahead of
    // the last picture but behind the next key frame then always decodes on instead of seeking.
    // Does not stop the request that runs; opening a file forgets them.
    void SetKeyFrames(std::vector<double> keyFramesSec);

    // The picture of `kind` at file time `timeSec` (engine/media_file.h): kShownAt the last
    // picture shown at or before it (the first picture for a time at or before the file's start,
    // the last one past its end), kKeyFrame the key frame a direct cut from it starts at.
    StillFrame PictureAt(double timeSec, StillFrameKind kind = StillFrameKind::kShownAt,
                         PictureBox box = {});
    // The picture after / before the one returned last (the first picture when none was); at the
    // file's end or start the same picture again.
    StillFrame NextPicture(PictureBox box = {});
    StillFrame PreviousPicture(PictureBox box = {});

    // Stops the request that runs (it returns kStopped); safe from any thread.
    void Cancel();

    // How many pictures the decoder has given since the file was opened (what a request cost).
    uint64_t PicturesDecoded() const { return picturesDecoded_.load(std::memory_order_relaxed); }

  private:
    struct Picture {
        AVFramePtr frame;
        int64_t pts = 0;     // stream ticks
        int64_t keyPts = 0;  // the key frame shown last at or before it
    };
    class Request;

    // A target before any picture: the file's first picture.
    static constexpr int64_t kFileStart = INT64_MIN;

    bool Stopped() const;
    int64_t TicksOf(double timeSec) const;
    // The last picture shown at or before `target` (stream ticks), decoding on from the picture
    // the decoder is at when that is cheaper than a seek.
    StillFrame Serve(int64_t target, bool fromStart, PictureBox box);
    // As Serve, without making the answer: a refusal, or nothing when current_ is the picture.
    std::optional<StillFrame> MoveTo(int64_t target, bool fromStart);
    bool DecodesOnTo(int64_t target) const;
    // Seeks to the key frame a direct cut from `target` starts at; the decoder starts afresh.
    bool SeekTo(int64_t target);
    // The next picture in the order shown; false at the end, on a stop, or for a stream that
    // gives no more pictures.
    bool DecodeNext(Picture& picture);
    bool ReadPacket(AVPacketPtr& packet);
    StillFrame Answer(PictureBox box);
    static StillFrame Refuse(MediaRefusal refusal, int code);
    StillFrame RefuseAfterSeek();
    StillFrame RefuseAfterDecode();
    void Close();

    std::mutex requestMutex_;  // held by the request that runs; guards every field below
    // Written by every caller before it waits for the lock, read by the running request.
    std::atomic<uint64_t> newestRequest_{0};
    // Set by a newer request or Cancel, cleared by the request that starts; read by FFmpeg's
    // interrupt callback (any thread) so that a blocking read ends too.
    RelaxedAtomic<uint8_t> superseded_{0};
    ReadInterrupt interrupt_{superseded_};
    uint64_t runningRequest_ = 0;
    mutable std::mutex keyFramesMutex_;  // guards keyFramesSec_ (set from any thread)
    std::vector<double> keyFramesSec_;   // ascending file times; empty when unknown
    // Written by the running request, read by any thread.
    std::atomic<uint64_t> picturesDecoded_{0};

    AVInputFormatContextPtr input_;
    AVCodecContextPtr decoder_;
    int videoStream_ = -1;
    double tickSec_ = 0;  // the video stream's time base
    double containerStartSec_ = 0;
    int rotationDegrees_ = 0;

    // The decoding position: pictures come on in the order shown while `decoding_` holds.
    bool decoding_ = false;
    bool inputEnded_ = false;       // the decoder was told the input ended
    bool pictureAfterEnd_ = false;  // the decoder has given its last picture
    int64_t dropBeforePts_ = 0;     // leading pictures of an open group before the sought key frame
    bool dropping_ = false;
    std::deque<AVPacketPtr> pending_;  // read past the seek's key-frame choice, not yet decoded
    std::deque<int64_t> keyPtsFed_;    // key frames sent to the decoder and not yet shown
    int64_t lastKeyShownPts_ = 0;
    bool keyShown_ = false;
    int lastError_ = 0;
    Picture current_;  // the last picture taken from the decoder
    bool haveCurrent_ = false;
    Picture ahead_;  // the picture after current_, already decoded
    bool haveAhead_ = false;

    // The picture returned last (kept across a stopped request, so a step knows where it was).
    bool haveShown_ = false;
    int64_t shownPts_ = 0;
};
