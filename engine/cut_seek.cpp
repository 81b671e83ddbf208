// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cut_seek.h"

#include <algorithm>
#include <cmath>

#include "engine/ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Tries before the file's start is taken instead.
constexpr int kMaxSeekTries = 6;
// Packets read while looking for the first key frame after a seek.
constexpr int kMaxPacketsToKeyFrame = 2000;
// How much earlier the next try starts, doubled with each try.
constexpr double kRetreatSec = 1.0;

int64_t ShowTicks(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}
int64_t DecodeTicks(const AVPacket* packet) {
    return packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
}

struct FirstKeyFrame {
    bool found = false;
    int64_t pts = AV_NOPTS_VALUE;
    int64_t dts = AV_NOPTS_VALUE;
};

// The first key frame of `video` read from the current position (not found at the end of the
// input or after too many packets).
FirstKeyFrame ReadFirstKeyFrame(AVFormatContext* input, int video) {
    FirstKeyFrame first;
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        return first;
    }
    for (int read = 0; read < kMaxPacketsToKeyFrame; ++read) {
        if (av_read_frame(input, packet.get()) < 0) {
            return first;
        }
        if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY)) {
            first.found = true;
            first.pts = ShowTicks(packet.get());
            first.dts = DecodeTicks(packet.get());
            return first;
        }
        av_packet_unref(packet.get());
    }
    return first;
}

// Back to the first packet of the file: by byte where the format allows, since a timestamp seek
// of a file without an index (MPEG-TS) can land after the first key frame.
int SeekToFileStart(AVFormatContext* input) {
    if (!(input->iformat->flags & AVFMT_NO_BYTE_SEEK) &&
        av_seek_frame(input, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
        return 0;
    }
    const int64_t startUs = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    return av_seek_frame(input, -1, startUs, AVSEEK_FLAG_BACKWARD);
}

}  // namespace

int SeekToKeyFrameAtOrBefore(AVFormatContext* input, int video, double startSec, double leadSec) {
    startSec -= std::max(leadSec, 0.0);
    if (video < 0 || video >= static_cast<int>(input->nb_streams)) {
        return av_seek_frame(input, -1, static_cast<int64_t>(startSec * AV_TIME_BASE),
                             AVSEEK_FLAG_BACKWARD);
    }
    const AVStream* stream = input->streams[video];
    const double tick = av_q2d(stream->time_base);
    const int64_t target = static_cast<int64_t>(std::floor((startSec + kStartToleranceSec) / tick));
    const int64_t earliest =
        stream->start_time != AV_NOPTS_VALUE ? stream->start_time : std::min<int64_t>(target, 0);
    // The last time of the stream: a seek past its last key frame finds none.
    int64_t latest = target;
    if (input->duration > 0) {
        const int64_t fileStartUs = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
        latest = std::min(
            latest, av_rescale_q(fileStartUs + input->duration, AV_TIME_BASE_Q, stream->time_base));
    }
    int64_t seekTo = target;
    double retreatSec = kRetreatSec;
    for (int attempt = 0; attempt < kMaxSeekTries && seekTo > earliest; ++attempt) {
        const int result = av_seek_frame(input, video, seekTo, AVSEEK_FLAG_BACKWARD);
        if (result < 0) {
            if (attempt == 0) {
                return av_seek_frame(input, -1, static_cast<int64_t>(startSec * AV_TIME_BASE),
                                     AVSEEK_FLAG_BACKWARD);
            }
            break;
        }
        const FirstKeyFrame key = ReadFirstKeyFrame(input, video);
        if (key.found && (key.pts == AV_NOPTS_VALUE || key.pts <= target)) {
            // Landed well: back to the same place for the reader.
            return av_seek_frame(input, video, seekTo, AVSEEK_FLAG_BACKWARD);
        }
        // A key frame shown after the target, or none (past the last key frame): from earlier,
        // before that key frame's decoding time, which is what some demuxers' indexes hold.
        int64_t before = std::min(seekTo, latest);
        if (key.found && key.dts != AV_NOPTS_VALUE) {
            before = std::min(before, key.dts);
        }
        seekTo = std::max(earliest, before - static_cast<int64_t>(std::ceil(retreatSec / tick)));
        retreatSec *= 2;
    }
    return SeekToFileStart(input);
}

KeyFrameAtOrBefore::KeyFrameAtOrBefore(double startSec, AVRational timeBase)
    : limitSec_(startSec + kStartToleranceSec), timeBase_(timeBase) {}

KeyFrameAtOrBefore::Step KeyFrameAtOrBefore::Offer(const AVPacket* packet) {
    const int64_t show = ShowTicks(packet);
    const int64_t decode = DecodeTicks(packet);
    const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    const double tick = av_q2d(timeBase_);
    if (key && show != AV_NOPTS_VALUE && static_cast<double>(show) * tick <= limitSec_) {
        known_ = true;
        pts_ = show;
        return Step::kCandidate;
    }
    if (known_) {
        const bool pastStart =
            decode != AV_NOPTS_VALUE && static_cast<double>(decode) * tick > limitSec_;
        return pastStart ? Step::kChosen : Step::kKeep;
    }
    if (!key) {
        return Step::kSkip;
    }
    // The video starts after the start point (or the key frame has no time): it is the start.
    known_ = true;
    pts_ = show == AV_NOPTS_VALUE ? 0 : show;
    return Step::kChosen;
}
