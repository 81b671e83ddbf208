// SPDX-License-Identifier: GPL-3.0-or-later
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

// Open failures are recorded as test failures and the pointer is still returned, so each caller's
// ASSERT_TRUE decides whether to go on; stream info is only read when a context was opened.
AVInputFormatContextPtr OpenFixture(const std::string& path) {
    AVInputFormatContextPtr input;
    EXPECT_EQ(OpenMediaInput(path, input), 0) << path;
    if (input) {
        EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    }
    return input;
}

// One pass over a single stream's packets: key-frame times in seconds, whether decode and display
// order differ, and how many packets the stream had.
struct VideoPacketInfo {
    std::vector<double> keyFrameSec;
    bool reordered = false;  // some packet's pts differs from its dts (B-frames)
    int count = 0;
};

// Reads to the end of the file, so the context is used up afterwards. Other streams' packets are
// read and dropped. Times are raw pts in seconds, not shifted by the stream's start: pts 25600 in
// a 1/12800 time base gives 2.0 s.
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
            // A single unequal packet is enough to set the flag, and it never clears again.
            info.reordered |= packet->pts != packet->dts;
        }
        // Every packet read is released before the next read reuses it, whether or not it belonged
        // to the stream.
        av_packet_unref(packet.get());
    }
    return info;
}

// Decodes the first picture of the video stream.
AVFramePtr DecodeFirstPicture(AVFormatContext* input, int streamIndex) {
    const AVStream* stream = input->streams[streamIndex];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    // The decoder takes the stream's parameters before it is opened; a failed open gives null,
    // which the caller's ASSERT_TRUE stops on.
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return nullptr;
    }
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    while (av_read_frame(input, packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            // One packet is sent and at most one frame asked for per loop; a decoder that holds
            // pictures back just fails the receive, and reading goes on.
            avcodec_send_packet(decoder.get(), packet.get());
            if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                return frame;
            }
        }
        av_packet_unref(packet.get());
    }
    // Sending null drains the decoder, so a picture still held back when the file ends is returned
    // here; if none comes, the result is null.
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
    // Video is stream 0 and audio stream 1 by default, and the indexes below rely on that.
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
    // 4 s at 25 fps is 100 pictures, and a key frame every 2 s gives exactly two, near 0 and 2 s.
    EXPECT_EQ(packets.count, 100);
    // The default encode must produce B-frames, so at least one packet's pts and dts differ.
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
    // In 4:2:0 the chroma plane is half the width and height, so row middle/2 and column width/4
    // hit the same centre point: for 320x240, luma (120, 160) and chroma (60, 80). A tolerance of
    // 4 absorbs compression loss.
    const int middle = frame->height / 2;
    EXPECT_NEAR(frame->data[0][middle * frame->linesize[0] + frame->width / 2], colour.y, 4);
    EXPECT_NEAR(frame->data[1][middle / 2 * frame->linesize[1] + frame->width / 4], colour.u, 4);
}

namespace {

// A row of the table: the fixture to generate, the codec expected at each stream position, and an
// optional extra check.
struct FixtureKind {
    const char* label;
    FixtureSpec spec;
    std::vector<AVCodecID> streams;  // codec of each stream, in file order
    // Further checks on the opened file.
    void (*check)(AVFormatContext* input) = nullptr;
};

FixtureSpec Spec(const char* name) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = 2;
    return spec;
}

// duration is counted in the stream's time base: 25600 ticks at 1/12800 are 2.0 s.
double StreamDurationSec(const AVStream* stream) {
    return stream->duration * av_q2d(stream->time_base);
}

// add copies the spec, so a spec changed after an add leaves the earlier row as it was: the two
// rotated rows differ only in rotation.
std::vector<FixtureKind> FixtureKinds() {
    std::vector<FixtureKind> kinds;
    auto add = [&](const char* label, FixtureSpec spec, std::vector<AVCodecID> streams,
                   void (*check)(AVFormatContext*) = nullptr) {
        kinds.push_back({label, std::move(spec), std::move(streams), check});
    };
    {
        FixtureSpec s = Spec("avi");
        s.extension = "avi";
        s.videoCodec = AV_CODEC_ID_MPEG4;
        s.audioCodec = AV_CODEC_ID_MP3;
        add("MPEG-4/MP3 AVI", s, {AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3});
    }
    {
        FixtureSpec s = Spec("mkv");
        s.extension = "mkv";
        s.subtitleTrack = true;
        s.audioTracks = 2;
        add("Matroska with subtitles and two audio tracks", s,
            {AV_CODEC_ID_H264, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_AAC, AV_CODEC_ID_AAC});
    }
    {
        FixtureSpec s = Spec("pcm");
        // The muxer is set apart from the extension, so the file keeps the default name while the
        // check confirms a mov-family demuxer read it.
        s.muxer = "mov";
        s.audioCodec = AV_CODEC_ID_PCM_S16LE;
        add("MOV-muxed PCM in an .mp4 name", s, {AV_CODEC_ID_H264, AV_CODEC_ID_PCM_S16LE},
            [](AVFormatContext* input) {
                EXPECT_NE(std::string(input->iformat->name).find("mov"), std::string::npos);
            });
    }
    {
        FixtureSpec s = Spec("rotated");
        s.rotation = 90;
        add("rotated 90", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
            [](AVFormatContext* input) { EXPECT_EQ(ReadStreamRotation(input->streams[0]), 90); });
        s.rotation = -90;
        add("rotated -90", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
            [](AVFormatContext* input) { EXPECT_EQ(ReadStreamRotation(input->streams[0]), -90); });
    }
    {
        FixtureSpec s = Spec("portrait");
        s.durationSec = 1;
        s.width = 1080;
        s.height = 1920;
        // A codec of 0 leaves that kind of stream out, so one stream is expected.
        s.audioCodec = 0;
        add("portrait 1080x1920", s, {AV_CODEC_ID_H264}, [](AVFormatContext* input) {
            EXPECT_EQ(input->streams[0]->codecpar->width, 1080);
            EXPECT_EQ(input->streams[0]->codecpar->height, 1920);
        });
    }
    {
        FixtureSpec s = Spec("odd");
        s.width = 853;
        s.height = 480;
        s.videoCodec = AV_CODEC_ID_MPEG4;
        add("odd size 853x480", s, {AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
            [](AVFormatContext* input) {
                EXPECT_EQ(input->streams[0]->codecpar->width, 853);
                EXPECT_EQ(input->streams[0]->codecpar->height, 480);
            });
    }
    {
        FixtureSpec s = Spec("videoonly");
        s.audioCodec = 0;
        add("video only", s, {AV_CODEC_ID_H264});
    }
    {
        FixtureSpec s = Spec("audioonly");
        s.videoCodec = 0;
        add("audio only", s, {AV_CODEC_ID_AAC});
    }
    {
        FixtureSpec s = Spec("start");
        s.extension = "ts";
        s.startTimeSec = 1.5;
        add("MPEG-TS starting at 1.5 s", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
            [](AVFormatContext* input) {
                // start_time is in AV_TIME_BASE units, so 1.5 s reads back near 1500000.
                EXPECT_NEAR(input->start_time / double(AV_TIME_BASE), 1.5, 0.1);
            });
    }
    {
        FixtureSpec s = Spec("nofps");
        s.extension = "mkv";
        s.videoCodec = AV_CODEC_ID_MPEG4;
        s.unknownAverageFrameRate = true;
        add("unknown average frame rate", s, {AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC},
            [](AVFormatContext* input) {
                // A zero denominator marks the average rate unknown; av_guess_frame_rate must
                // still arrive at 25 from the stream's other timing.
                EXPECT_EQ(input->streams[0]->avg_frame_rate.den, 0);
                EXPECT_EQ(av_q2d(av_guess_frame_rate(input, input->streams[0], nullptr)), 25.0);
            });
    }
    {
        FixtureSpec s = Spec("cover");
        s.coverPicture = true;
        add("MJPEG cover picture", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC, AV_CODEC_ID_MJPEG},
            [](AVFormatContext* input) {
                EXPECT_TRUE(input->streams[2]->disposition & AV_DISPOSITION_ATTACHED_PIC);
            });
        // Video is dropped from the same spec while the cover stays, so the cover follows both
        // audio tracks as stream 2.
        s.videoCodec = 0;
        s.audioTracks = 2;
        add("audio with a cover picture", s, {AV_CODEC_ID_AAC, AV_CODEC_ID_AAC, AV_CODEC_ID_MJPEG});
    }
    {
        FixtureSpec s = Spec("yuv422");
        s.pixelFormat = AV_PIX_FMT_YUV422P;
        add("4:2:2", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}, [](AVFormatContext* input) {
            EXPECT_EQ(input->streams[0]->codecpar->format, AV_PIX_FMT_YUV422P);
        });
        s.pixelFormat = AV_PIX_FMT_YUV420P10LE;
        add("10-bit", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}, [](AVFormatContext* input) {
            EXPECT_EQ(input->streams[0]->codecpar->format, AV_PIX_FMT_YUV420P10LE);
        });
    }
    {
        FixtureSpec s = Spec("rates");
        s.audioSampleRate = 48000;
        add("48000 Hz stereo", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}, [](AVFormatContext* input) {
            EXPECT_EQ(input->streams[1]->codecpar->sample_rate, 48000);
            EXPECT_EQ(input->streams[1]->codecpar->ch_layout.nb_channels, 2);
        });
        s.audioChannels = 1;
        add("48000 Hz mono", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC}, [](AVFormatContext* input) {
            EXPECT_EQ(input->streams[1]->codecpar->ch_layout.nb_channels, 1);
        });
    }
    {
        FixtureSpec s = Spec("shortaudio");
        // Audio stops a second before the 2 s of video, so the two stream durations read back near
        // 2.0 and 1.0 s.
        s.audioShorterBySec = 1;
        add("audio ends a second early", s, {AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
            [](AVFormatContext* input) {
                EXPECT_NEAR(StreamDurationSec(input->streams[0]), 2.0, 0.1);
                EXPECT_NEAR(StreamDurationSec(input->streams[1]), 1.0, 0.1);
            });
    }
    {
        FixtureSpec s = Spec("audiofirst");
        s.audioFirst = true;
        add("audio stream first", s, {AV_CODEC_ID_AAC, AV_CODEC_ID_H264});
    }
    return kinds;
}

}  // namespace

// The stream count is asserted before the per-stream loop, so a missing or extra stream ends that
// kind before kind.streams is indexed past its end.
TEST(MediaFixtures, EveryKindReadsBackWithItsLayout) {
    for (const FixtureKind& kind : FixtureKinds()) {
        SCOPED_TRACE(kind.label);
        AVInputFormatContextPtr input = OpenFixture(MakeFixture(kind.spec));
        ASSERT_TRUE(input);
        ASSERT_EQ(input->nb_streams, kind.streams.size());
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            EXPECT_EQ(input->streams[i]->codecpar->codec_id, kind.streams[i]) << "stream " << i;
        }
        if (kind.check) {
            kind.check(input.get());
        }
    }
}
