// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/still_frame_source.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "engine/cut_seek.h"
#include "engine/media_input.h"
#include "engine/still_picture.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A request at most this far ahead of the last picture decodes on instead of seeking: fewer
// pictures than a seek would decode from the key frame before it, unless groups are very short.
constexpr double kDecodeOnWithinSec = 1.0;

// A stream that yields no picture after this many video packets is given up, so a corrupt file
// never makes a still frame read all of a long file.
constexpr int kMaxVideoPacketsWithoutPicture = 1000;

// Later times are asked for as this one (past the end of any file), so tick counts never overflow.
constexpr double kLatestTimeSec = 1e9;

int64_t ShownTicks(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

}  // namespace

// Holds the request lock for one call. Every caller first marks itself the newest, so the request
// that runs sees it and stops; requests that were overtaken while they waited give up unrun.
class StillFrameSource::Request {
  public:
    explicit Request(StillFrameSource& source) : source_(source), ticket_(++source.newestRequest_) {
        source.superseded_ = 1;
        lock_ = std::unique_lock(source.requestMutex_);
        source.superseded_ = 0;
        source.runningRequest_ = ticket_;
    }
    bool Overtaken() const { return source_.Stopped(); }

  private:
    StillFrameSource& source_;
    uint64_t ticket_;
    std::unique_lock<std::mutex> lock_;
};

StillFrameSource::StillFrameSource() = default;

StillFrameSource::~StillFrameSource() {
    Cancel();
    const std::lock_guard lock(requestMutex_);
    Close();
}

void StillFrameSource::Cancel() {
    ++newestRequest_;
    superseded_ = 1;
}

bool StillFrameSource::Stopped() const {
    return newestRequest_.load() != runningRequest_;
}

void StillFrameSource::Close() {
    pending_.clear();
    decoder_.reset();
    input_.reset();
    videoStream_ = -1;
    SetKeyFrames({});
    decoding_ = false;
    haveCurrent_ = false;
    haveAhead_ = false;
    haveShown_ = false;
    current_ = {};
    ahead_ = {};
}

MediaRefusal StillFrameSource::Open(const std::string& path, int* code) {
    const Request request(*this);
    Close();
    const auto refuse = [&](MediaRefusal refusal, int error) {
        Close();
        if (code) {
            *code = error;
        }
        return Stopped() ? MediaRefusal::kStopped : refusal;
    };
    if (request.Overtaken()) {
        return refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    picturesDecoded_ = 0;
    int error = OpenMediaInput(path, input_, &interrupt_);
    if (error < 0) {
        return refuse(MediaRefusal::kCannotOpen, error);
    }
    if ((error = FindMediaStreamInfo(input_.get())) < 0) {
        return refuse(MediaRefusal::kNoStreamInfo, error);
    }
    videoStream_ = ChooseStreams(input_.get()).video;
    if (videoStream_ < 0) {
        return refuse(MediaRefusal::kNoVideo, 0);
    }
    decoder_ = OpenStillPictureDecoder(input_.get(), videoStream_, error);
    if (!decoder_) {
        return refuse(
            error == AVERROR(ENOMEM) ? MediaRefusal::kOutOfMemory : MediaRefusal::kDecoder, error);
    }
    // Only the pictures are read: the demuxer passes over the other streams' data.
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        if (static_cast<int>(i) != videoStream_) {
            input_->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    const AVStream* stream = input_->streams[videoStream_];
    tickSec_ = av_q2d(stream->time_base);
    rotationDegrees_ = ReadStreamRotation(stream);
    containerStartSec_ = input_->start_time != AV_NOPTS_VALUE
                             ? static_cast<double>(input_->start_time) / AV_TIME_BASE
                             : 0.0;
    if (code) {
        *code = 0;
    }
    return MediaRefusal::kNone;
}

void StillFrameSource::SetKeyFrames(std::vector<double> keyFramesSec) {
    std::sort(keyFramesSec.begin(), keyFramesSec.end());
    const std::lock_guard lock(keyFramesMutex_);
    keyFramesSec_ = std::move(keyFramesSec);
}

int64_t StillFrameSource::TicksOf(double timeSec) const {
    const double clamped = std::min(std::max(timeSec, 0.0), kLatestTimeSec);
    return static_cast<int64_t>(
        std::floor((clamped + containerStartSec_ + kStartToleranceSec) / tickSec_));
}

StillFrame StillFrameSource::PictureAt(double timeSec, StillFrameKind kind, PictureBox box) {
    const Request request(*this);
    if (request.Overtaken()) {
        return Refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    if (!input_) {
        return Refuse(MediaRefusal::kCannotOpen, AVERROR(EINVAL));
    }
    const bool fromStart = !(timeSec > 0);
    const int64_t target = fromStart ? kFileStart : TicksOf(timeSec);
    if (kind == StillFrameKind::kKeyFrame) {
        // The key frame is the first picture decoded from the seek's choice.
        if (!SeekTo(target)) {
            return RefuseAfterSeek();
        }
        Picture picture;
        if (!DecodeNext(picture)) {
            return RefuseAfterDecode();
        }
        current_ = std::move(picture);
        haveCurrent_ = true;
        return Answer(box);
    }
    return Serve(target, fromStart, box);
}

StillFrame StillFrameSource::NextPicture(PictureBox box) {
    const Request request(*this);
    if (request.Overtaken()) {
        return Refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    if (!input_) {
        return Refuse(MediaRefusal::kCannotOpen, AVERROR(EINVAL));
    }
    if (!haveShown_) {
        return Serve(kFileStart, true, box);
    }
    // Back at the picture shown (usually where the decoder is), then one on.
    if (std::optional<StillFrame> refused = MoveTo(shownPts_, false)) {
        return std::move(*refused);
    }
    if (!haveAhead_) {
        Picture next;
        if (DecodeNext(next)) {
            ahead_ = std::move(next);
            haveAhead_ = true;
        } else if (Stopped()) {
            return RefuseAfterDecode();
        }
    }
    if (haveAhead_) {
        current_ = std::move(ahead_);
        haveAhead_ = false;
    }
    return Answer(box);
}

StillFrame StillFrameSource::PreviousPicture(PictureBox box) {
    const Request request(*this);
    if (request.Overtaken()) {
        return Refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    if (!input_) {
        return Refuse(MediaRefusal::kCannotOpen, AVERROR(EINVAL));
    }
    if (!haveShown_) {
        return Serve(kFileStart, true, box);
    }
    // The last picture shown before it: at or before one tick earlier.
    return Serve(shownPts_ - 1, false, box);
}

std::optional<StillFrame> StillFrameSource::MoveTo(int64_t target, bool fromStart) {
    if (fromStart || !DecodesOnTo(target)) {
        if (!SeekTo(target)) {
            return RefuseAfterSeek();
        }
    }
    // Pictures come in the order shown: take them while they are shown at or before the target;
    // the first one after it is kept for the next request.
    while (!haveAhead_ || ahead_.pts <= target || !haveCurrent_) {
        if (Stopped()) {
            return RefuseAfterDecode();
        }
        Picture next;
        if (haveAhead_) {
            next = std::move(ahead_);
            haveAhead_ = false;
        } else if (!DecodeNext(next)) {
            if (Stopped() || !haveCurrent_) {
                return RefuseAfterDecode();
            }
            break;  // the last picture of the file is the one
        }
        if (!haveCurrent_ || next.pts <= target) {
            current_ = std::move(next);
            haveCurrent_ = true;
        } else {
            ahead_ = std::move(next);
            haveAhead_ = true;
        }
    }
    return std::nullopt;
}

StillFrame StillFrameSource::Serve(int64_t target, bool fromStart, PictureBox box) {
    std::optional<StillFrame> refused = MoveTo(target, fromStart);
    return refused ? std::move(*refused) : Answer(box);
}

bool StillFrameSource::DecodesOnTo(int64_t target) const {
    if (!decoding_ || !haveCurrent_ || target < current_.pts) {
        return false;
    }
    if ((haveAhead_ && target < ahead_.pts) ||
        static_cast<double>(target - current_.pts) * tickSec_ <= kDecodeOnWithinSec) {
        return true;
    }
    // In the same group of pictures: the key frame before the target is at or before the
    // decoder's picture, so a seek would decode more.
    const double targetSec = static_cast<double>(target) * tickSec_ - containerStartSec_;
    const double currentSec = static_cast<double>(current_.pts) * tickSec_ - containerStartSec_;
    const std::lock_guard lock(keyFramesMutex_);
    const auto after = std::upper_bound(keyFramesSec_.begin(), keyFramesSec_.end(), targetSec);
    return after != keyFramesSec_.begin() && *(after - 1) <= currentSec + kStartToleranceSec;
}

bool StillFrameSource::SeekTo(int64_t target) {
    avcodec_flush_buffers(decoder_.get());
    pending_.clear();
    keyPtsFed_.clear();
    decoding_ = false;
    inputEnded_ = false;
    pictureAfterEnd_ = false;
    keyShown_ = false;
    dropping_ = false;
    haveCurrent_ = false;
    haveAhead_ = false;
    current_ = {};
    ahead_ = {};
    lastError_ = 0;
    AVFormatContext* input = input_.get();
    const AVRational timeBase = input->streams[videoStream_]->time_base;
    if (target == kFileStart || static_cast<double>(target) * tickSec_ <= containerStartSec_) {
        // From the first picture of the file, whatever its time.
        SeekToKeyFrameAtOrBefore(input, videoStream_, containerStartSec_, 0);
        decoding_ = !Stopped();
        return decoding_;
    }
    // The key frame chosen as a cut from the target chooses it; the packets read past it wait in
    // `pending_`. The seek's own tolerance is taken off: the target is already in ticks.
    const double targetSec = static_cast<double>(target) * tickSec_ - kStartToleranceSec;
    // A failed seek reads on from where the input is (its start), which finds it as well.
    SeekToKeyFrameAtOrBefore(input, videoStream_, targetSec, 0);
    KeyFrameAtOrBefore keyFrame(targetSec, timeBase);
    for (int read = 0; read < kMaxVideoPacketsWithoutPicture;) {
        AVPacketPtr packet;
        if (!ReadPacket(packet)) {
            if (Stopped() || !keyFrame.Finish()) {
                pending_.clear();
                return false;
            }
            break;
        }
        ++read;
        const KeyFrameAtOrBefore::Step step = keyFrame.Offer(packet.get());
        if (step == KeyFrameAtOrBefore::Step::kSkip) {
            continue;
        }
        if (step == KeyFrameAtOrBefore::Step::kCandidate) {
            pending_.clear();
        }
        pending_.push_back(std::move(packet));
        if (step == KeyFrameAtOrBefore::Step::kChosen) {
            break;
        }
    }
    if (pending_.empty()) {
        return false;
    }
    dropBeforePts_ = keyFrame.ChosenPts();
    dropping_ = true;
    decoding_ = true;
    return true;
}

bool StillFrameSource::ReadPacket(AVPacketPtr& packet) {
    if (!pending_.empty()) {
        packet = std::move(pending_.front());
        pending_.pop_front();
        return true;
    }
    packet.reset(av_packet_alloc());
    if (!packet) {
        lastError_ = AVERROR(ENOMEM);
        return false;
    }
    while (!Stopped()) {
        const int result = av_read_frame(input_.get(), packet.get());
        if (result < 0) {
            lastError_ = result == AVERROR_EOF ? lastError_ : result;
            return false;
        }
        if (packet->stream_index == videoStream_) {
            return true;
        }
        av_packet_unref(packet.get());
    }
    return false;
}

bool StillFrameSource::DecodeNext(Picture& picture) {
    if (pictureAfterEnd_) {
        return false;
    }
    AVFramePtr frame(av_frame_alloc());
    if (!frame) {
        lastError_ = AVERROR(ENOMEM);
        return false;
    }
    for (int packets = 0; !Stopped();) {
        const int received = avcodec_receive_frame(decoder_.get(), frame.get());
        if (received == 0) {
            picturesDecoded_.fetch_add(1, std::memory_order_relaxed);
            int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                pts = haveCurrent_ ? current_.pts + 1 : 0;  // placed right after the last one
            }
            if (dropping_ && pts < dropBeforePts_) {
                // A leading picture of an open group: it refers to pictures never decoded.
                av_frame_unref(frame.get());
                continue;
            }
            dropping_ = false;
            // Key frames are shown in the order they are decoded.
            while (!keyPtsFed_.empty() && keyPtsFed_.front() <= pts) {
                lastKeyShownPts_ = keyPtsFed_.front();
                keyShown_ = true;
                keyPtsFed_.pop_front();
            }
            if (!keyShown_) {
                lastKeyShownPts_ = pts;  // the first picture after a seek starts from a key frame
                keyShown_ = true;
            }
            picture.frame = std::move(frame);
            picture.pts = pts;
            picture.keyPts = lastKeyShownPts_;
            return true;
        }
        if (received == AVERROR_EOF || inputEnded_) {
            pictureAfterEnd_ = true;
            return false;
        }
        if (received != AVERROR(EAGAIN)) {
            lastError_ = received;  // a damaged picture: the decoder goes on with the next packet
        }
        AVPacketPtr packet;
        if (!ReadPacket(packet)) {
            if (Stopped()) {
                return false;
            }
            avcodec_send_packet(decoder_.get(), nullptr);  // the decoder gives what it holds
            inputEnded_ = true;
            continue;
        }
        if (++packets > kMaxVideoPacketsWithoutPicture) {
            pictureAfterEnd_ = true;
            return false;
        }
        if ((packet->flags & AV_PKT_FLAG_KEY) && ShownTicks(packet.get()) != AV_NOPTS_VALUE) {
            keyPtsFed_.push_back(ShownTicks(packet.get()));
        }
        const int sent = avcodec_send_packet(decoder_.get(), packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            lastError_ = sent;  // a damaged packet is passed over, as the engine does
        }
    }
    return false;
}

StillFrame StillFrameSource::Answer(PictureBox box) {
    StillPicture picture;
    picture.frame.reset(av_frame_clone(current_.frame.get()));
    if (!picture.frame) {
        return Refuse(MediaRefusal::kOutOfMemory, AVERROR(ENOMEM));
    }
    picture.rotationDegrees = rotationDegrees_;
    picture.pictureTimeSec = static_cast<double>(current_.pts) * tickSec_ - containerStartSec_;
    picture.keyFrameTimeSec = static_cast<double>(current_.keyPts) * tickSec_ - containerStartSec_;
    shownPts_ = current_.pts;
    haveShown_ = true;
    return StillFrameFromPicture(picture, box.maxWidth, box.maxHeight);
}

StillFrame StillFrameSource::Refuse(MediaRefusal refusal, int code) {
    StillFrame frame;
    frame.refusal = refusal;
    frame.code = code;
    return frame;
}

StillFrame StillFrameSource::RefuseAfterSeek() {
    decoding_ = false;
    if (Stopped()) {
        return Refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    return Refuse(MediaRefusal::kNoPicture, lastError_);
}

StillFrame StillFrameSource::RefuseAfterDecode() {
    // A stopped request may leave the demuxer mid-read: the next one seeks afresh.
    decoding_ = false;
    haveCurrent_ = false;
    haveAhead_ = false;
    if (Stopped()) {
        return Refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    return Refuse(MediaRefusal::kNoPicture, lastError_);
}
