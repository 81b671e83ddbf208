#include "tests/support/media_readback.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"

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

ReadBackMedia ReadBackMediaFile(const std::string& path) {
    ReadBackMedia media;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return media;
    }
    media.opened = true;
    media.formatName = input->iformat->name;
    if (input->duration != AV_NOPTS_VALUE) {
        media.containerDurationSec = static_cast<double>(input->duration) / AV_TIME_BASE;
    }
    std::vector<double> starts(input->nb_streams, std::numeric_limits<double>::max());
    std::vector<double> ends(input->nb_streams, std::numeric_limits<double>::lowest());
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        ReadBackStream info;
        info.index = static_cast<int>(i);
        info.mediaType = stream->codecpar->codec_type;
        info.codecId = stream->codecpar->codec_id;
        info.width = stream->codecpar->width;
        info.height = stream->codecpar->height;
        info.sampleRate = stream->codecpar->sample_rate;
        info.channels = stream->codecpar->ch_layout.nb_channels;
        info.frameRateNum = stream->avg_frame_rate.num;
        info.frameRateDen = stream->avg_frame_rate.den;
        info.rotation = ReadStreamRotation(stream);
        media.streams.push_back(info);
    }
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const int index = packet->stream_index;
        if (index >= 0 && index < static_cast<int>(media.streams.size()) &&
            packet->pts != AV_NOPTS_VALUE) {
            const double tb = av_q2d(input->streams[index]->time_base);
            starts[index] = std::min(starts[index], packet->pts * tb);
            ends[index] = std::max(ends[index], (packet->pts + packet->duration) * tb);
            media.streams[index].packets += 1;
        }
        av_packet_unref(packet.get());
    }
    for (ReadBackStream& stream : media.streams) {
        if (stream.packets > 0) {
            stream.startSec = starts[stream.index];
            stream.endSec = ends[stream.index];
        }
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
    }
    avcodec_send_packet(decoder.get(), nullptr);
    take();
    if (decodedCount) {
        *decodedCount = count;
    }
    return pictures;
}
