// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/key_frames.h"

#include <algorithm>
#include <cstring>

#include "engine/cut_seek.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/read_interrupt.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Video packets read after a seek while looking for the index entry's own packet.
constexpr int kMaxPacketsToIndexedKeyFrame = 64;

// Demuxers whose index lists every sample of a stream with its key-frame flag, read from the
// file's own tables (not built up while packets are read).
bool IndexListsEveryPicture(const AVFormatContext* input) {
    const char* name = input->iformat->name;
    return std::strncmp(name, "mov,", 4) == 0 || std::strcmp(name, "avi") == 0;
}

int64_t ShownTicks(const AVPacket* packet) {
    return packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
}

// Reads video packets from the input's position until the one stored at `position`; its shown
// time minus `indexTicks` (an index may hold decode times) is the offset from index to shown
// time. False when the packet is not met.
bool IndexToShownOffset(AVFormatContext* input, int video, int64_t position, int64_t indexTicks,
                        int64_t& offset) {
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        return false;
    }
    for (int read = 0; read < kMaxPacketsToIndexedKeyFrame;) {
        if (av_read_frame(input, packet.get()) < 0) {
            return false;
        }
        if (packet->stream_index != video) {
            av_packet_unref(packet.get());
            continue;
        }
        ++read;
        const bool found = packet->pos == position && ShownTicks(packet.get()) != AV_NOPTS_VALUE;
        if (found) {
            offset = ShownTicks(packet.get()) - indexTicks;
            return true;
        }
        av_packet_unref(packet.get());
    }
    return false;
}

// The key frames from the index, in stream ticks; empty when the index cannot be trusted. An
// index by decode time is moved to shown time by the offset of its first key frame, and the last
// key frame is read to check that the offset holds to the end.
std::vector<int64_t> KeyTicksFromIndex(AVFormatContext* input, int video) {
    AVStream* stream = input->streams[video];
    std::vector<const AVIndexEntry*> keys;
    const int count = avformat_index_get_entries_count(stream);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
        if (entry && (entry->flags & AVINDEX_KEYFRAME) && !(entry->flags & AVINDEX_DISCARD_FRAME) &&
            entry->timestamp != AV_NOPTS_VALUE) {
            keys.push_back(entry);
        }
    }
    if (keys.empty()) {
        return {};
    }
    // Copied out now: a seek may rebuild the index.
    std::vector<int64_t> ticks;
    ticks.reserve(keys.size());
    for (const AVIndexEntry* entry : keys) {
        ticks.push_back(entry->timestamp);
    }
    const int64_t firstPos = keys.front()->pos;
    const int64_t lastPos = keys.back()->pos;
    const int64_t lastTicks = ticks.back();
    int64_t firstOffset = 0;
    int64_t lastOffset = 0;
    if (SeekToKeyFrameAtOrBefore(input, video, 0, 0) < 0 ||
        !IndexToShownOffset(input, video, firstPos, ticks.front(), firstOffset)) {
        return {};
    }
    if (ticks.size() > 1) {
        // Sought by its shown time, which every demuxer's seek takes to that key frame (whether
        // it seeks by decode or shown time, the next key frame comes a whole group later).
        if (av_seek_frame(input, video, lastTicks + firstOffset, AVSEEK_FLAG_BACKWARD) < 0 ||
            !IndexToShownOffset(input, video, lastPos, lastTicks, lastOffset) ||
            lastOffset != firstOffset) {
            return {};
        }
    }
    for (int64_t& tick : ticks) {
        tick += firstOffset;
    }
    return ticks;
}

}  // namespace

KeyFrameList ListKeyFrames(const std::string& path, std::stop_token stop) {
    KeyFrameList list;
    const ReadInterrupt interrupt(std::move(stop));
    const auto refuse = [&](MediaRefusal refusal, int code) {
        list.refusal = interrupt.Requested() ? MediaRefusal::kStopped : refusal;
        list.code = code;
        list.timesSec.clear();
        return list;
    };
    AVInputFormatContextPtr input;
    int error = OpenMediaInput(path, input, &interrupt);
    if (error < 0) {
        return refuse(MediaRefusal::kCannotOpen, error);
    }
    if ((error = FindMediaStreamInfo(input.get())) < 0) {
        return refuse(MediaRefusal::kNoStreamInfo, error);
    }
    const int video = ChooseStreams(input.get()).video;
    if (video < 0) {
        return refuse(MediaRefusal::kNoVideo, 0);
    }
    AVStream* stream = input->streams[video];
    const double tick = av_q2d(stream->time_base);
    const double startSec = input->start_time != AV_NOPTS_VALUE
                                ? static_cast<double>(input->start_time) / AV_TIME_BASE
                                : 0.0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (static_cast<int>(i) != video) {
            input->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    std::vector<int64_t> ticks;
    if (IndexListsEveryPicture(input.get())) {
        ticks = KeyTicksFromIndex(input.get(), video);
        list.fromIndex = !ticks.empty();
    }
    if (interrupt.Requested()) {
        return refuse(MediaRefusal::kStopped, AVERROR_EXIT);
    }
    if (ticks.empty()) {
        // The packets' own flags, from the first packet; a damaged packet is passed over. Only a
        // tried index has moved the input since the stream information was read.
        if (list.fromIndex || IndexListsEveryPicture(input.get())) {
            SeekToKeyFrameAtOrBefore(input.get(), video, startSec, 0);
        }
        AVPacketPtr packet(av_packet_alloc());
        if (!packet) {
            return refuse(MediaRefusal::kOutOfMemory, AVERROR(ENOMEM));
        }
        while (true) {
            const int result = av_read_frame(input.get(), packet.get());
            if (result < 0) {
                if (interrupt.Requested()) {
                    return refuse(MediaRefusal::kStopped, result);
                }
                break;  // the end, or a read error: the key frames up to there
            }
            if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY) &&
                !(packet->flags & AV_PKT_FLAG_CORRUPT) &&
                ShownTicks(packet.get()) != AV_NOPTS_VALUE) {
                ticks.push_back(ShownTicks(packet.get()));
            }
            av_packet_unref(packet.get());
        }
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    list.timesSec.reserve(ticks.size());
    for (const int64_t t : ticks) {
        list.timesSec.push_back(static_cast<double>(t) * tick - startSec);
    }
    return list;
}

double DirectCutStartSec(const std::vector<double>& keyFramesSec, double startSec) {
    if (keyFramesSec.empty()) {
        return startSec;
    }
    const auto after =
        std::upper_bound(keyFramesSec.begin(), keyFramesSec.end(), startSec + kStartToleranceSec);
    return after == keyFramesSec.begin() ? keyFramesSec.front() : *(after - 1);
}
