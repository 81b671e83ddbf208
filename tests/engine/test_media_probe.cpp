// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/conversion_job.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/media_probe.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int32_t kUntouched = 1234;

FixtureSpec Spec(const char* name) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = 2;
    return spec;
}

// A record of its own per test (the process-wide one keeps state between tests).
std::unique_ptr<ConversionJob> JobFor(const std::string& path) {
    auto job = std::make_unique<ConversionJob>();
    job->inputPath = path;
    return job;
}

AVInputFormatContextPtr OpenWithStreamInfo(const std::string& path) {
    AVInputFormatContextPtr input;
    EXPECT_EQ(OpenMediaInput(path, input), 0);
    EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    return input;
}

int64_t ContainerBitRate(const std::string& path) {
    return OpenWithStreamInfo(path)->bit_rate;
}

}  // namespace

TEST(MediaProbe, ReportsTheFieldsOfAnH264AacFile) {
    FixtureSpec spec = Spec("probe");
    spec.audioSampleRate = 48000;
    spec.audioChannels = 1;
    const std::string path = MakeFixture(spec);
    auto job = JobFor(path);
    job->pcmAudio = 1;

    ASSERT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_EQ(job->srcWidth, 320);
    EXPECT_EQ(job->srcHeight, 240);
    EXPECT_EQ(job->srcFrameRateNum, 25);
    EXPECT_EQ(job->srcFrameRateDen, 1);
    EXPECT_EQ(job->audioSampleRate, 48000);
    EXPECT_EQ(job->audioChannels, 1);
    EXPECT_GT(job->audioBitRate, 0);
    EXPECT_EQ(job->videoProfile, FF_PROFILE_H264_MAIN);
    EXPECT_EQ(job->pcmAudio, 0);
    EXPECT_NEAR(job->durationUs, 2000000, 50000);
    EXPECT_EQ(job->rangeStartUs, 0);
    EXPECT_EQ(job->rangeEndUs, job->durationUs);
    EXPECT_GE(job->lastError, 0);
    EXPECT_EQ(job->streamCursor, 1);  // the last stream examined: the chosen sound
    EXPECT_TRUE(IsProbedMediaUsable(kProbeOk, *job));
}

TEST(MediaProbe, VideoProfileFollowsThePixelFormat) {
    struct Case {
        int pixelFormat;
        int profile;
    };
    for (const Case& c : {Case{AV_PIX_FMT_YUV422P, FF_PROFILE_H264_HIGH_422},
                          Case{AV_PIX_FMT_YUV420P10LE, FF_PROFILE_H264_HIGH_10}}) {
        FixtureSpec spec = Spec("yuv422");
        spec.pixelFormat = c.pixelFormat;
        auto job = JobFor(MakeFixture(spec));
        ASSERT_EQ(ProbeMedia(job.get()), kProbeOk);
        EXPECT_EQ(job->videoProfile, c.profile) << c.pixelFormat;
    }
}

TEST(MediaProbe, PcmAudioCountsOnlyInAnMp4NameInAnyCase) {
    struct Case {
        const char* extension;
        int audioCodec;
        uint8_t pcmAudio;
    };
    const Case cases[] = {
        {"mp4", AV_CODEC_ID_PCM_S16LE, 1},
        {"MP4", AV_CODEC_ID_PCM_S16LE, 1},
        {"mov", AV_CODEC_ID_PCM_S16LE, 0},
        {"mp4", AV_CODEC_ID_AAC, 0},
    };
    for (const Case& c : cases) {
        FixtureSpec spec = Spec("pcm");
        spec.muxer = "mov";
        spec.extension = c.extension;
        spec.audioCodec = c.audioCodec;
        auto job = JobFor(MakeFixture(spec));
        ASSERT_EQ(ProbeMedia(job.get()), kProbeOk) << c.extension;
        EXPECT_EQ(job->pcmAudio, c.pcmAudio) << c.extension << " codec " << c.audioCodec;
    }
}

TEST(MediaProbe, ACoverPictureIsNeverTheVideo) {
    // Sound with cover art, next to one or two audio tracks: no video to cut.
    for (const int tracks : {1, 2}) {
        FixtureSpec spec = Spec("cover");
        spec.coverPicture = true;
        spec.videoCodec = 0;
        spec.audioTracks = tracks;
        auto job = JobFor(MakeFixture(spec));
        job->srcWidth = kUntouched;
        job->srcHeight = kUntouched;

        EXPECT_EQ(ProbeMedia(job.get()), kProbeNotOpenedOrNoVideo) << tracks;
        EXPECT_EQ(job->srcWidth, 0) << tracks;
        EXPECT_EQ(job->srcHeight, 0) << tracks;
        EXPECT_EQ(job->audioSampleRate, 44100) << tracks;
    }
}

TEST(MediaProbe, MjpegCoverOfTheVideoFileDoesNotReplaceThePictureSize) {
    FixtureSpec spec = Spec("cover");
    spec.coverPicture = true;
    auto job = JobFor(MakeFixture(spec));
    EXPECT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_EQ(job->srcWidth, 320);
    EXPECT_EQ(job->srcHeight, 240);
}

TEST(MediaProbe, MjpegVideoInAFileOfTwoStreamsIsTheVideo) {
    // A camera's motion-JPEG clip with its sound.
    FixtureSpec spec = Spec("mjpeg-video");
    spec.extension = "avi";
    spec.videoCodec = AV_CODEC_ID_MJPEG;
    spec.audioCodec = AV_CODEC_ID_MP3;
    auto job = JobFor(MakeFixture(spec));
    EXPECT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_EQ(job->srcWidth, 320);
    EXPECT_EQ(job->srcHeight, 240);
}

TEST(MediaProbe, AudioOnlyFileIsRefused) {
    FixtureSpec spec = Spec("audioonly");
    spec.videoCodec = 0;
    auto job = JobFor(MakeFixture(spec));
    job->srcWidth = kUntouched;
    const int result = ProbeMedia(job.get());
    EXPECT_EQ(result, kProbeNotOpenedOrNoVideo);
    EXPECT_GE(job->lastError, 0);
    EXPECT_EQ(job->srcWidth, 0);
    EXPECT_EQ(job->audioSampleRate, 44100);
    EXPECT_FALSE(IsProbedMediaUsable(result, *job));
}

TEST(MediaProbe, UnknownAverageFrameRateReportsTheGuessedRate) {
    FixtureSpec spec = Spec("nofps");
    spec.extension = "mkv";
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.unknownAverageFrameRate = true;
    spec.frameRateNum = 30;
    const std::string path = MakeFixture(spec);
    ASSERT_EQ(OpenWithStreamInfo(path)->streams[0]->avg_frame_rate.den, 0);
    auto job = JobFor(path);
    ASSERT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_EQ(job->srcFrameRateNum, 30);
    EXPECT_EQ(job->srcFrameRateDen, 1);
}

TEST(MediaProbe, VideoBitRateFallsBackToTheContainers) {
    // Matroska stores no per-stream bit rate; MP4 does.
    FixtureSpec spec = Spec("bitrate");
    spec.extension = "mkv";
    std::string path = MakeFixture(spec);
    auto job = JobFor(path);
    ASSERT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_GT(job->videoBitRate, 0);
    // The container's rate, less the sound's where the file states it.
    EXPECT_LE(job->videoBitRate, ContainerBitRate(path));

    spec.extension = "mp4";
    path = MakeFixture(spec);
    job = JobFor(path);
    ASSERT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_GT(job->videoBitRate, 0);
    EXPECT_NE(job->videoBitRate, ContainerBitRate(path));
}

TEST(MediaProbe, ContainerStartTimeDoesNotMoveTheRange) {
    FixtureSpec spec = Spec("start");
    spec.extension = "ts";
    spec.startTimeSec = 1.5;
    auto job = JobFor(MakeFixture(spec));
    ASSERT_EQ(ProbeMedia(job.get()), kProbeOk);
    EXPECT_EQ(job->rangeStartUs, 0);
    EXPECT_NEAR(job->rangeEndUs, 2000000, 100000);
}

TEST(MediaProbe, UnreadableFilesKeepNothingOfTheFileBefore) {
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "probe-bad";
    std::filesystem::create_directories(dir);
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a video\n";
    const std::string empty = (dir / "empty.mp4").string();
    std::ofstream{empty};

    for (const std::string& path : {(dir / "missing.mp4").string(), text, empty, dir.string()}) {
        auto job = JobFor(path);
        job->durationUs = 5000000;
        job->rangeEndUs = 5000000;
        job->pcmAudio = 1;
        job->srcWidth = kUntouched;
        job->videoBitRate = kUntouched;
        job->audioSampleRate = kUntouched;
        const int result = ProbeMedia(job.get());
        EXPECT_EQ(result, kProbeNotOpenedOrNoVideo) << path;
        EXPECT_LT(job->lastError, 0) << path;
        EXPECT_EQ(job->rangeEndUs, 0) << path;
        EXPECT_EQ(job->durationUs, 0) << path;
        EXPECT_EQ(job->srcWidth, 0) << path;
        EXPECT_EQ(job->videoBitRate, 0) << path;
        EXPECT_EQ(job->audioSampleRate, 0) << path;
        EXPECT_EQ(job->pcmAudio, 0) << path;
        EXPECT_FALSE(IsProbedMediaUsable(result, *job)) << path;
    }
}

TEST(MediaProbe, UsableRuleRefusesNegativeResultsAndEmptyRanges) {
    struct Case {
        int result;
        int64_t rangeStartUs;
        int64_t rangeEndUs;
        bool usable;
    };
    const Case cases[] = {
        {kProbeOk, 0, 1, true},
        {kProbeOk, 0, 0, false},
        {kProbeOk, -1, 1000000, false},
        {kProbeOk, 0, AV_NOPTS_VALUE, false},
        {kProbeNoStreamInfo, 0, 1000000, false},
        {AVERROR(EINVAL), 0, 1000000, false},
    };
    auto job = std::make_unique<ConversionJob>();
    for (const Case& c : cases) {
        job->rangeStartUs = c.rangeStartUs;
        job->rangeEndUs = c.rangeEndUs;
        EXPECT_EQ(IsProbedMediaUsable(c.result, *job), c.usable)
            << c.result << " " << c.rangeStartUs << " " << c.rangeEndUs;
    }
}
