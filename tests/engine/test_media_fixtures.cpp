// The generated media is what the other tests rely on: check that each kind reads back with the
// layout, timing and content it promises.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

AVInputFormatContextPtr OpenFixture(const std::string& path) {
    AVInputFormatContextPtr input;
    EXPECT_EQ(OpenMediaInput(path, input), 0) << path;
    if (input) {
        EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    }
    return input;
}

struct VideoPacketInfo {
    std::vector<double> keyFrameSec;
    bool reordered = false;  // some packet's pts differs from its dts (B-frames)
    int count = 0;
};

VideoPacketInfo ReadVideoPackets(AVFormatContext* input, int streamIndex) {
    VideoPacketInfo info;
    AVPacketPtr packet(av_packet_alloc());
    const AVStream* stream = input->streams[streamIndex];
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            ++info.count;
            if (packet->flags & AV_PKT_FLAG_KEY) {
                info.keyFrameSec.push_back(packet->pts * av_q2d(stream->time_base));
            }
            info.reordered |= packet->pts != packet->dts;
        }
        av_packet_unref(packet.get());
    }
    return info;
}

// Decodes the first picture of the video stream.
AVFramePtr DecodeFirstPicture(AVFormatContext* input, int streamIndex) {
    const AVStream* stream = input->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            avcodec_send_packet(decoder.get(), packet.get());
            if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                return frame;
            }
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
        return frame;
    }
    return nullptr;
}

}  // namespace

TEST(MediaFixtures, H264AacMp4HasKeyFramesEveryIntervalAndBFrames) {
    FixtureSpec spec;
    spec.name = "basic";
    spec.durationSec = 4;
    spec.keyFrameIntervalSec = 2;
    const std::string path = MakeFixture(spec);
    EXPECT_EQ(path, MakeFixture(spec));  // reused, same name

    AVInputFormatContextPtr input = OpenFixture(path);
    ASSERT_TRUE(input);
    ASSERT_EQ(input->nb_streams, 2u);
    const AVCodecParameters* video = input->streams[0]->codecpar;
    const AVCodecParameters* audio = input->streams[1]->codecpar;
    EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    EXPECT_EQ(audio->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(audio->sample_rate, 44100);
    EXPECT_EQ(audio->ch_layout.nb_channels, 2);
    EXPECT_NEAR(input->duration / double(AV_TIME_BASE), 4.0, 0.1);
    EXPECT_EQ(av_q2d(input->streams[0]->avg_frame_rate), 25.0);

    const VideoPacketInfo packets = ReadVideoPackets(input.get(), 0);
    EXPECT_EQ(packets.count, 100);
    EXPECT_TRUE(packets.reordered);
    ASSERT_EQ(packets.keyFrameSec.size(), 2u);
    EXPECT_NEAR(packets.keyFrameSec[0], 0.0, 0.05);
    EXPECT_NEAR(packets.keyFrameSec[1], 2.0, 0.05);
}

TEST(MediaFixtures, PictureShowsTheColourOfItsSecondAndItsFrameNumber) {
    FixtureSpec spec;
    spec.name = "basic";
    spec.durationSec = 4;
    spec.keyFrameIntervalSec = 2;
    AVInputFormatContextPtr input = OpenFixture(MakeFixture(spec));
    ASSERT_TRUE(input);
    AVFramePtr frame = DecodeFirstPicture(input.get(), 0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(
        ReadFixtureFrameNumber(frame->data[0], frame->linesize[0], frame->width, frame->height), 0);
    const FixtureColour colour = FixtureColourForSecond(0);
    const int middle = frame->height / 2;
    EXPECT_NEAR(frame->data[0][middle * frame->linesize[0] + frame->width / 2], colour.y, 4);
    EXPECT_NEAR(frame->data[1][middle / 2 * frame->linesize[1] + frame->width / 4], colour.u, 4);
}
