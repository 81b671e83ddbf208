// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/still_picture.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "engine/cut_seek.h"
#include "engine/media_input.h"
#include "engine/read_interrupt.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A stream that yields no picture after this many video packets is given up, so a corrupt file
// never makes a still frame read all of a long file.
constexpr int kMaxVideoPacketsWithoutPicture = 1000;

// Later times are sought as this one (past the end of any file), so the microsecond count of the
// seek never overflows.
constexpr double kLatestSeekSec = 1e9;

StillPicture Refused(MediaRefusal refusal, int code) {
    StillPicture picture;
    picture.refusal = refusal;
    picture.code = code;
    return picture;
}

// Which of the decoded pictures is taken, fed with the pictures in the order they are shown.
class PictureChoice {
  public:
    // `fromKeyPts`: pictures shown before it are leading pictures of an open group (they refer to
    // pictures the decoder never saw) and are passed over; AV_NOPTS_VALUE takes every picture.
    // `targetTicks`: the time asked for (kShownAt), in stream ticks.
    PictureChoice(StillFrameKind kind, bool firstPicture, int64_t fromKeyPts, int64_t targetTicks)
        : kind_(kind),
          firstPicture_(firstPicture),
          fromKeyPts_(fromKeyPts),
          targetTicks_(targetTicks) {}

    // Takes the picture over when it may be the one; true once the choice is final.
    bool Offer(AVFrame* picture) {
        const int64_t shown = picture->best_effort_timestamp;
        if (fromKeyPts_ != AV_NOPTS_VALUE && shown != AV_NOPTS_VALUE && shown < fromKeyPts_) {
            av_frame_unref(picture);
            return false;
        }
        const bool first = !best_;
        if (kind_ == StillFrameKind::kKeyFrame || firstPicture_ || shown == AV_NOPTS_VALUE) {
            // The key frame is the first picture from it on; a picture without a time cannot be
            // placed, so the search ends with it (or with the picture before it).
            if (first) {
                Take(picture);
            }
            return true;
        }
        if (shown <= targetTicks_) {
            Take(picture);  // shown at or before the time: the latest such is the one
            return false;
        }
        if (first) {
            Take(picture);  // the pictures start after the time
        }
        return true;
    }

    AVFramePtr Chosen() { return std::move(best_); }
    bool HasPicture() const { return best_ != nullptr; }

  private:
    void Take(AVFrame* picture) {
        if (!best_) {
            best_.reset(av_frame_alloc());
            if (!best_) {
                return;
            }
        }
        av_frame_unref(best_.get());
        av_frame_move_ref(best_.get(), picture);
    }

    StillFrameKind kind_;
    bool firstPicture_;
    int64_t fromKeyPts_;
    int64_t targetTicks_;
    AVFramePtr best_;
};

}  // namespace

// Opens the decoder of the chosen stream; null with the error in `error` when it cannot be opened.
AVCodecContextPtr OpenStillPictureDecoder(AVFormatContext* input, int streamIndex, int& error) {
    AVStream* stream = input->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        error = AVERROR(ENOMEM);
        return nullptr;
    }
    if ((error = avcodec_parameters_to_context(decoder.get(), stream->codecpar)) < 0) {
        return nullptr;
    }
    decoder->framerate = av_guess_frame_rate(input, stream, nullptr);
    decoder->pkt_timebase = stream->time_base;
    LimitDecoderPictures(decoder.get());
    if ((error = avcodec_open2(decoder.get(), codec, nullptr)) < 0) {
        return nullptr;
    }
    return decoder;
}

bool StillPictureDecoder::Open(const std::string& path, StillPicture& failure) {
    const auto stopped = [this] { return interrupt_ && interrupt_->Requested(); };
    int error = OpenMediaInput(path, input_, interrupt_);
    if (error < 0) {
        failure = Refused(stopped() ? MediaRefusal::kStopped : MediaRefusal::kCannotOpen, error);
        return false;
    }
    if ((error = FindMediaStreamInfo(input_.get())) < 0) {
        failure = Refused(stopped() ? MediaRefusal::kStopped : MediaRefusal::kNoStreamInfo, error);
        input_.reset();
        return false;
    }
    // The stream the probe, the worker and the player take.
    videoStream_ = ChooseStreams(input_.get()).video;
    if (videoStream_ < 0) {
        failure = Refused(MediaRefusal::kNoVideo, 0);
        input_.reset();
        return false;
    }
    decoder_ = OpenStillPictureDecoder(input_.get(), videoStream_, error);
    if (!decoder_) {
        failure = Refused(
            error == AVERROR(ENOMEM) ? MediaRefusal::kOutOfMemory : MediaRefusal::kDecoder, error);
        input_.reset();
        return false;
    }
    rotationDegrees_ = ReadStreamRotation(input_->streams[videoStream_]);
    containerStartSec_ = input_->start_time != AV_NOPTS_VALUE
                             ? static_cast<double>(input_->start_time) / AV_TIME_BASE
                             : 0.0;
    av_dump_format(input_.get(), 0, path.c_str(), 0);
    return true;
}

StillPicture StillPictureDecoder::At(double timeSec, StillFrameKind kind) {
    if (!input_ || !decoder_) {
        return Refused(MediaRefusal::kCannotOpen, AVERROR(EINVAL));
    }
    AVFormatContext* input = input_.get();
    const AVStream* stream = input->streams[videoStream_];
    const AVRational timeBase = stream->time_base;
    const auto stopped = [this] { return interrupt_ && interrupt_->Requested(); };
    avcodec_flush_buffers(decoder_.get());

    // File time: the container's start time is added here.
    const bool fromStart = !(timeSec > 0);
    const double targetSec = std::min(std::max(timeSec, 0.0), kLatestSeekSec) + containerStartSec_;
    const auto targetTicks =
        static_cast<int64_t>((targetSec + kStartToleranceSec) / av_q2d(timeBase));
    if (fromStart && used_) {
        SeekToKeyFrameAtOrBefore(input, videoStream_, containerStartSec_, 0);
    }
    used_ = true;

    // After a key-frame seek the packets are kept from the candidate key frame on until the
    // choice is known (the key frame a cut from the same time starts at), then decoded.
    std::deque<AVPacketPtr> kept;
    int64_t keyPts = AV_NOPTS_VALUE;
    int readError = 0;
    if (!fromStart) {
        // A failed seek reads on from where the input is (its start), which finds it as well.
        SeekToKeyFrameAtOrBefore(input, videoStream_, targetSec, 0);
        KeyFrameAtOrBefore keyFrame(targetSec, timeBase);
        bool chosen = false;
        for (int read = 0; !chosen && read < kMaxVideoPacketsWithoutPicture;) {
            if (stopped()) {
                return Refused(MediaRefusal::kStopped, AVERROR_EXIT);
            }
            AVPacketPtr packet(av_packet_alloc());
            if (!packet) {
                return Refused(MediaRefusal::kOutOfMemory, AVERROR(ENOMEM));
            }
            const int result = av_read_frame(input, packet.get());
            if (result < 0) {
                if (stopped()) {
                    return Refused(MediaRefusal::kStopped, result);
                }
                readError = result;
                if (!keyFrame.Finish()) {
                    return Refused(MediaRefusal::kNoPicture, result);
                }
                break;
            }
            if (packet->stream_index != videoStream_) {
                continue;
            }
            ++read;
            switch (keyFrame.Offer(packet.get())) {
                case KeyFrameAtOrBefore::Step::kSkip:
                    break;
                case KeyFrameAtOrBefore::Step::kCandidate:
                    kept.clear();
                    kept.push_back(std::move(packet));
                    break;
                case KeyFrameAtOrBefore::Step::kKeep:
                    kept.push_back(std::move(packet));
                    break;
                case KeyFrameAtOrBefore::Step::kChosen:
                    kept.push_back(std::move(packet));
                    chosen = true;
                    break;
            }
        }
        if (kept.empty()) {
            return Refused(MediaRefusal::kNoPicture, readError);
        }
        keyPts = keyFrame.ChosenPts();
    }

    PictureChoice choice(kind, fromStart, keyPts, targetTicks);
    AVFramePtr frame(av_frame_alloc());
    AVPacketPtr readPacket(av_packet_alloc());
    if (!frame || !readPacket) {
        return Refused(MediaRefusal::kOutOfMemory, AVERROR(ENOMEM));
    }
    int lastError = readError;
    // Takes the pictures the decoder has; true once the choice is final.
    const auto receive = [&]() {
        while (true) {
            const int received = avcodec_receive_frame(decoder_.get(), frame.get());
            if (received < 0) {
                lastError =
                    received == AVERROR(EAGAIN) || received == AVERROR_EOF ? lastError : received;
                return false;
            }
            if (choice.Offer(frame.get())) {
                return true;
            }
            av_frame_unref(frame.get());
        }
    };
    // Feeds one packet (nullptr: the end of the input); true once the choice is final. A packet
    // the decoder refuses (corrupt data) is passed over, so a stream whose first packets are
    // damaged still gives a picture.
    const auto feed = [&](const AVPacket* packet) {
        int sent = avcodec_send_packet(decoder_.get(), packet);
        if (sent == AVERROR(EAGAIN)) {
            if (receive()) {
                return true;
            }
            sent = avcodec_send_packet(decoder_.get(), packet);
        }
        if (sent < 0 && sent != AVERROR_EOF) {
            lastError = sent;
        }
        return receive();
    };

    bool done = false;
    while (!done && !kept.empty()) {
        if (stopped()) {
            return Refused(MediaRefusal::kStopped, AVERROR_EXIT);
        }
        done = feed(kept.front().get());
        kept.pop_front();
    }
    // Reads on (when the input has not ended) until the choice is final.
    for (int sinceLastPicture = 0; !done && readError == 0;) {
        if (stopped()) {
            return Refused(MediaRefusal::kStopped, AVERROR_EXIT);
        }
        const int result = av_read_frame(input, readPacket.get());
        if (result < 0) {
            if (stopped()) {
                return Refused(MediaRefusal::kStopped, result);
            }
            readError = result;
            break;
        }
        if (readPacket->stream_index != videoStream_) {
            av_packet_unref(readPacket.get());
            continue;
        }
        const bool hadPicture = choice.HasPicture();
        done = feed(readPacket.get());
        av_packet_unref(readPacket.get());
        sinceLastPicture = choice.HasPicture() && !hadPicture ? 0 : sinceLastPicture + 1;
        if (!choice.HasPicture() && sinceLastPicture >= kMaxVideoPacketsWithoutPicture) {
            break;
        }
    }
    if (!done) {
        // The end of the input: the decoder gives up the pictures it still holds.
        feed(nullptr);
    }
    if (readError != 0 && readError != AVERROR_EOF) {
        lastError = readError;
    }
    StillPicture picture;
    picture.frame = choice.Chosen();
    if (!picture.frame) {
        return Refused(MediaRefusal::kNoPicture, lastError < 0 ? lastError : 0);
    }
    picture.rotationDegrees = rotationDegrees_;
    const int64_t shown = picture.frame->best_effort_timestamp;
    if (shown != AV_NOPTS_VALUE) {
        picture.pictureTimeSec = static_cast<double>(shown) * av_q2d(timeBase) - containerStartSec_;
    }
    if (keyPts != AV_NOPTS_VALUE) {
        picture.keyFrameTimeSec =
            static_cast<double>(keyPts) * av_q2d(timeBase) - containerStartSec_;
    } else {
        picture.keyFrameTimeSec = picture.pictureTimeSec;
    }
    return picture;
}
