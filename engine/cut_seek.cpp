#include "engine/cut_seek.h"

#include <algorithm>
#include <cmath>

#include "engine/ffmpeg_ptr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Tries before the seek is taken as it is.
constexpr int kMaxSeekTries = 6;
// Packets read while looking for the first key frame after a seek.
constexpr int kMaxPacketsToKeyFrame = 2000;
// How much earlier the next try starts, doubled with each try.
constexpr double kRetreatSec = 1.0;

// The pts of the first key frame of `video` read from the current position; AV_NOPTS_VALUE
// when none comes (or it has no time).
int64_t NextKeyFramePts(AVFormatContext* input, int video) {
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        return AV_NOPTS_VALUE;
    }
    for (int read = 0; read < kMaxPacketsToKeyFrame; ++read) {
        if (av_read_frame(input, packet.get()) < 0) {
            return AV_NOPTS_VALUE;
        }
        const bool key = packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY);
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        av_packet_unref(packet.get());
        if (key) {
            return pts;
        }
    }
    return AV_NOPTS_VALUE;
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
    int64_t target = static_cast<int64_t>(std::floor(startSec / tick));
    const int64_t earliest =
        stream->start_time != AV_NOPTS_VALUE ? stream->start_time : std::min<int64_t>(target, 0);
    target = std::max(target, earliest);
    int64_t seekTo = target;
    double retreatSec = kRetreatSec;
    for (int attempt = 0; attempt < kMaxSeekTries; ++attempt) {
        const int result = av_seek_frame(input, video, seekTo, AVSEEK_FLAG_BACKWARD);
        if (result < 0) {
            if (attempt == 0) {
                return av_seek_frame(input, -1, static_cast<int64_t>(startSec * AV_TIME_BASE),
                                     AVSEEK_FLAG_BACKWARD);
            }
            break;
        }
        const int64_t keyPts = NextKeyFramePts(input, video);
        if (keyPts == AV_NOPTS_VALUE || keyPts <= target || seekTo <= earliest) {
            break;
        }
        seekTo = std::max(earliest, std::min(seekTo, keyPts) -
                                        static_cast<int64_t>(std::ceil(retreatSec / tick)));
        retreatSec *= 2;
    }
    return av_seek_frame(input, video, seekTo, AVSEEK_FLAG_BACKWARD);
}
