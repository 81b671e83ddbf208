// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/media_readback.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"
#include "tests/support/media_fixtures.h"

const ReadBackStream* ReadBackMedia::First(int mediaType) const {
    for (const ReadBackStream& stream : streams) {
        if (stream.mediaType == mediaType) {
            return &stream;
        }
    }
    return nullptr;
}

const ReadBackStream* ReadBackMedia::Video() const {
    return First(AVMEDIA_TYPE_VIDEO);
}

const ReadBackStream* ReadBackMedia::Audio() const {
    return First(AVMEDIA_TYPE_AUDIO);
}

namespace {

constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();

double Seconds(int64_t ticks, AVRational timeBase) {
    return ticks == AV_NOPTS_VALUE ? kMissing : static_cast<double>(ticks) * av_q2d(timeBase);
}

}  // namespace

double StreamReadback::FirstPts() const {
    double first = std::numeric_limits<double>::infinity();
    for (const PacketTimes& packet : packets) {
        if (!std::isnan(packet.pts)) {
            first = std::min(first, packet.pts);
        }
    }
    return first;
}

double StreamReadback::EndSec() const {
    double end = -std::numeric_limits<double>::infinity();
    for (const PacketTimes& packet : packets) {
        if (!std::isnan(packet.pts)) {
            end = std::max(end, packet.pts + packet.duration);
        }
    }
    return end;
}

const StreamReadback* MediaReadback::FirstOf(int kind) const {
    for (const StreamReadback& stream : streams) {
        if (stream.kind == kind) {
            return &stream;
        }
    }
    return nullptr;
}

int MediaReadback::CountOf(int kind) const {
    return static_cast<int>(
        std::count_if(streams.begin(), streams.end(),
                      [kind](const StreamReadback& s) { return s.kind == kind; }));
}

MediaReadback ReadPacketTimes(const std::string& path) {
    MediaReadback media;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return media;
    }
    media.opened = true;
    media.formatName = input->iformat->name;
    media.durationSec = Seconds(input->duration, AV_TIME_BASE_Q);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        StreamReadback& out = media.streams.emplace_back();
        out.kind = stream->codecpar->codec_type;
        out.codecId = stream->codecpar->codec_id;
        out.width = stream->codecpar->width;
        out.height = stream->codecpar->height;
        out.sampleRate = stream->codecpar->sample_rate;
        out.channels = stream->codecpar->ch_layout.nb_channels;
        out.frameRateNum = stream->avg_frame_rate.num;
        out.frameRateDen = stream->avg_frame_rate.den;
        out.rotation = ReadStreamRotation(stream);
        out.startSec = Seconds(stream->start_time, stream->time_base);
    }
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVRational timeBase = input->streams[packet->stream_index]->time_base;
        PacketTimes times;
        times.pts = Seconds(packet->pts, timeBase);
        times.dts = Seconds(packet->dts, timeBase);
        times.duration = Seconds(packet->duration, timeBase);
        times.key = packet->flags & AV_PKT_FLAG_KEY;
        times.size = packet->size;
        media.streams[static_cast<size_t>(packet->stream_index)].packets.push_back(times);
        av_packet_unref(packet.get());
    }
    return media;
}

ReadBackMedia ReadBackMediaFile(const std::string& path) {
    const MediaReadback packets = ReadPacketTimes(path);
    ReadBackMedia media;
    media.opened = packets.opened;
    media.formatName = packets.formatName;
    media.containerDurationSec = std::isnan(packets.durationSec) ? 0 : packets.durationSec;
    for (const StreamReadback& stream : packets.streams) {
        ReadBackStream info;
        info.index = static_cast<int>(media.streams.size());
        info.mediaType = stream.kind;
        info.codecId = stream.codecId;
        info.width = stream.width;
        info.height = stream.height;
        info.sampleRate = stream.sampleRate;
        info.channels = stream.channels;
        info.frameRateNum = stream.frameRateNum;
        info.frameRateDen = stream.frameRateDen;
        info.rotation = stream.rotation;
        for (const PacketTimes& packet : stream.packets) {
            info.packets += std::isnan(packet.pts) ? 0 : 1;
        }
        if (info.packets > 0) {
            info.startSec = stream.FirstPts();
            info.endSec = stream.EndSec();
        }
        media.streams.push_back(info);
    }
    return media;
}

std::vector<ReadBackPicture> DecodePictures(const std::string& path, int step, int limit,
                                            int* decodedCount) {
    std::vector<ReadBackPicture> pictures;
    int count = 0;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return pictures;
    }
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return pictures;
    }
    const AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return pictures;
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    auto take = [&]() {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
            if (count % step == 0 && static_cast<int>(pictures.size()) < limit) {
                ReadBackPicture picture;
                picture.width = frame->width;
                picture.height = frame->height;
                picture.timeSec = frame->best_effort_timestamp * av_q2d(stream->time_base);
                picture.luma.resize(static_cast<size_t>(frame->width) * frame->height);
                picture.chromaU.resize(static_cast<size_t>(frame->width / 2) * (frame->height / 2));
                for (int y = 0; y < frame->height; ++y) {
                    std::copy_n(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                                frame->width,
                                picture.luma.begin() + static_cast<ptrdiff_t>(y) * frame->width);
                }
                for (int y = 0; y < frame->height / 2; ++y) {
                    std::copy_n(
                        frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1],
                        frame->width / 2,
                        picture.chromaU.begin() + static_cast<ptrdiff_t>(y) * (frame->width / 2));
                }
                pictures.push_back(std::move(picture));
            }
            ++count;
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            avcodec_send_packet(decoder.get(), packet.get());
            take();
        }
        av_packet_unref(packet.get());
        if (!decodedCount && static_cast<int>(pictures.size()) >= limit) {
            return pictures;
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    if (decodedCount) {
        *decodedCount = count;
    }
    return pictures;
}

int FirstFrameNumber(const std::string& path) {
    const std::vector<ReadBackPicture> first = DecodePictures(path, 1, 1);
    if (first.empty()) {
        return -1;
    }
    const ReadBackPicture& picture = first.front();
    return ReadFixtureFrameNumber(picture.luma.data(), picture.width, picture.width,
                                  picture.height);
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
