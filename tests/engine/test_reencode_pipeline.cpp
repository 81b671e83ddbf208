// SPDX-License-Identifier: GPL-3.0-or-later
// Re-encode cuts and joins as jobs, with the outputs read back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/job.h"
#include "engine/output_selection.h"
#include "engine/reencode_rules.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

namespace {

std::string OutputPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "reencode-out";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / (name + ".mp4");
    std::filesystem::remove(path);
    return path.string();
}

// A cut as the window asks for it with the re-encode method.
CutRequest ReencodeCut(const std::string& input, const std::string& output, double start,
                       double end) {
    return CutRequestFor(input, start, end, output, Method::kReencode);
}

// A re-encoded join at the first file's size, each file at its own bit rate.
JoinRequest ReencodeJoin(const std::vector<std::string>& inputs, const std::string& output) {
    return JoinRequestFor(inputs, output, Method::kReencode);
}

FixtureSpec Source(const char* name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    return spec;
}

// One picture of `fps`.
double Frame(double fps) {
    return 1.0 / fps;
}

void ExpectEndsTogether(const ReadBackMedia& media) {
    ASSERT_TRUE(media.Video());
    ASSERT_TRUE(media.Audio());
    EXPECT_NEAR(media.Video()->endSec, media.Audio()->endSec, 0.05);
}

}  // namespace

TEST(ReencodeCut, KeepsTheSourceSizeRateAndLength) {
    FixtureSpec spec = Source("re-src-720", 4);
    spec.width = 1280;
    spec.height = 720;
    spec.frameRateNum = 30000;
    spec.frameRateDen = 1001;
    const std::string output = OutputPath("cut-keep");
    const JobResult result = RunJob(ReencodeCut(MakeFixture(spec), output, 0, 3));
    EXPECT_EQ(result.outcome, JobOutcome::kDone);
    // What was used is told apart from what was asked for (the source's).
    EXPECT_EQ(result.widthUsed, 1280);
    EXPECT_EQ(result.heightUsed, 720);
    EXPECT_DOUBLE_EQ(result.frameRateUsed, 29);
    EXPECT_GT(result.videoBitRateUsed, 0);

    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.Video());
    EXPECT_EQ(media.Video()->codecId, AV_CODEC_ID_H264);
    EXPECT_EQ(media.Video()->width, 1280);
    EXPECT_EQ(media.Video()->height, 720);
    EXPECT_NEAR(static_cast<double>(media.Video()->frameRateNum) / media.Video()->frameRateDen,
                30000.0 / 1001, 0.01);
    EXPECT_NEAR(media.Video()->durationSec(), 3.0, Frame(29.97));
    ASSERT_TRUE(media.Audio());
    EXPECT_EQ(media.Audio()->codecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(media.Audio()->sampleRate, 44100);
    EXPECT_EQ(media.Audio()->channels, 2);
    ExpectEndsTogether(media);
}

TEST(ReencodeCut, LetterboxesIntoTheChosenSize) {
    struct Case {
        const char* name;
        int sw, sh, ow, oh;
        int scaledWidth, scaledHeight, padX, padY;
        int pixelFormat = AV_PIX_FMT_YUV420P;
    };
    const Case cases[] = {
        {"wide", 1920, 1080, 640, 480, 640, 360, 0, 60},
        {"portrait", 1080, 1920, 1280, 720, 404, 720, 438, 0},
        {"odd", 853, 480, 0, 0, 852, 480, 0, 0},
        // Same size, another pixel format: converted by the scaler, no border.
        {"422", 320, 240, 0, 0, 320, 240, 0, 0, AV_PIX_FMT_YUV422P},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec = Source(c.name, 1);
        spec.name = std::string("re-box-") + c.name;
        spec.width = c.sw;
        spec.height = c.sh;
        spec.audioCodec = 0;
        spec.pixelFormat = c.pixelFormat;
        if (c.sw % 2) {
            spec.videoCodec = AV_CODEC_ID_MPEG4;  // H.264 takes no odd sizes
        }
        const std::string output = OutputPath(spec.name);
        CutRequest request = ReencodeCut(MakeFixture(spec), output, 0, 1);
        request.encoding.width = c.ow;
        request.encoding.height = c.oh;
        EXPECT_EQ(RunJob(request).outcome, JobOutcome::kDone);
        // Where the picture sits is read from the picture itself below.
        const int width = c.ow ? c.ow : RoundUpEven(c.sw);
        const int height = c.oh ? c.oh : RoundUpEven(c.sh);
        const auto pictures = DecodePictures(output, 1, 1);
        ASSERT_EQ(pictures.size(), 1u);
        const ReadBackPicture& p = pictures[0];
        ASSERT_EQ(p.width, width);
        ASSERT_EQ(p.height, height);
        // Black borders, the picture's colour inside them (sampled below the number bars).
        const int midY = c.padY + c.scaledHeight * 3 / 4;
        const int midX = c.padX + c.scaledWidth / 2;
        const FixtureColour colour = FixtureColourForSecond(0);
        EXPECT_NEAR(p.Y(midX, midY), colour.y, 6);
        EXPECT_NEAR(p.U(midX / 2, midY / 2), colour.u, 6);
        if (c.padY > 0) {
            EXPECT_NEAR(p.Y(midX, c.padY / 2), 16, 3);
            EXPECT_NEAR(p.Y(midX, height - c.padY / 2), 16, 3);
            EXPECT_NEAR(p.U(midX / 2, c.padY / 4), 128, 3);
        }
        if (c.padX > 0) {
            EXPECT_NEAR(p.Y(c.padX / 2, midY), 16, 3);
            EXPECT_NEAR(p.Y(width - c.padX / 2, midY), 16, 3);
        }
        if (width - c.padX - c.scaledWidth == 2) {
            EXPECT_NEAR(p.Y(width - 1, midY), 16, 8);  // the column on the right
        }
    }
}

TEST(ReencodeCut, FromTenSecondsDropsEarlierPicturesAndSamples) {
    FixtureSpec spec = Source("re-src-14s", 14);
    spec.audioSampleRate = 48000;
    const std::string output = OutputPath("cut-from-10");
    EXPECT_EQ(RunJob(ReencodeCut(MakeFixture(spec), output, 10, 12)).outcome, JobOutcome::kDone);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    EXPECT_NEAR(media.Video()->startSec, 0, 1e-6);
    EXPECT_NEAR(media.Video()->durationSec(), 2.0, Frame(25));
    EXPECT_EQ(media.Video()->packets, 50);
    ExpectEndsTogether(media);
    const auto pictures = DecodePictures(output, 1, 1);
    ASSERT_EQ(pictures.size(), 1u);
    // The first picture is the one of second 10.
    const FixtureColour colour = FixtureColourForSecond(10);
    EXPECT_NEAR(pictures[0].Y(pictures[0].width / 2, pictures[0].height * 3 / 4), colour.y, 6);
}

TEST(ReencodeCut, AnotherFrameRateKeepsTheSpeed) {
    struct Case {
        double rate;
        int packets;
    };
    const Case cases[] = {{15.0, 45}, {50.0, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        FixtureSpec spec = Source("re-src-4s", 4);
        const std::string output = OutputPath("cut-rate-" + std::to_string(c.packets));
        CutRequest request = ReencodeCut(MakeFixture(spec), output, 0, 3);
        request.encoding.frameRate = c.rate;
        EXPECT_EQ(RunJob(request).outcome, JobOutcome::kDone);
        const ReadBackMedia media = ReadBackMediaFile(output);
        ASSERT_TRUE(media.Video());
        EXPECT_EQ(media.Video()->packets, c.packets);
        EXPECT_NEAR(media.Video()->durationSec(), 3.0, Frame(c.rate));
        ExpectEndsTogether(media);
        // The picture at 2.5 s still shows second 2.
        const int index = static_cast<int>(2.5 * c.rate);
        const auto pictures = DecodePictures(output, index, 2);
        ASSERT_EQ(pictures.size(), 2u);
        const FixtureColour colour = FixtureColourForSecond(2);
        EXPECT_NEAR(pictures[1].Y(pictures[1].width / 2, pictures[1].height * 3 / 4), colour.y, 6);
    }
}

TEST(ReencodeCut, ResamplesMonoAndCarriesTheRotation) {
    FixtureSpec spec = Source("re-src-mono-rot", 2);
    spec.audioSampleRate = 22050;
    spec.audioChannels = 1;
    spec.rotation = 90;
    const std::string output = OutputPath("cut-mono-rot");
    EXPECT_EQ(RunJob(ReencodeCut(MakeFixture(spec), output, 0, 2)).outcome, JobOutcome::kDone);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Audio());
    EXPECT_EQ(media.Audio()->channels, 2);
    EXPECT_EQ(media.Audio()->sampleRate, 44100);
    ASSERT_TRUE(media.Video());
    EXPECT_EQ(media.Video()->rotation, 90);
    ExpectEndsTogether(media);
}

TEST(ReencodeJoin, TwentyFiveAndThirtyFpsOnOneTimeLine) {
    FixtureSpec a = Source("re-join-25", 2);
    FixtureSpec b = Source("re-join-30", 2);
    b.frameRateNum = 30;
    b.audioSampleRate = 48000;
    const std::string output = OutputPath("join-25-30");
    std::vector<JobProgress> progress;
    const JobResult result =
        RunJob(ReencodeJoin({MakeFixture(a), MakeFixture(b)}, output), &progress);
    EXPECT_EQ(result.outcome, JobOutcome::kDone);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>(2, EntryOutcome::kDone));
    // The first file's size and the source's rate were used.
    EXPECT_EQ(result.widthUsed, 320);
    EXPECT_EQ(result.heightUsed, 240);
    EXPECT_GT(result.videoBitRateUsed, 0);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    EXPECT_EQ(media.Video()->packets, 50 + 60);
    EXPECT_NEAR(media.Video()->durationSec(), 4.0, 0.05);
    ExpectEndsTogether(media);
    // One progress over the whole output: the second entry starts where the first ends (half
    // of it) and runs to the end.
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back().totalPercent, 95);
    EXPECT_EQ(progress.back().entry, 1);
    for (const JobProgress& told : progress) {
        if (told.entry == 1) {
            EXPECT_GE(told.totalPercent, 45);
        }
    }
}

TEST(ReencodeJoin, AChosenRateAppliesToEveryPart) {
    FixtureSpec a = Source("re-join-25", 2);
    FixtureSpec b = Source("re-join-30", 2);
    b.frameRateNum = 30;
    b.audioSampleRate = 48000;
    const std::string output = OutputPath("join-at-15");
    JoinRequest request = ReencodeJoin({MakeFixture(a), MakeFixture(b)}, output);
    request.encoding.frameRate = 15.0;
    request.encoding.width = 640;
    request.encoding.height = 480;
    EXPECT_EQ(RunJob(request).outcome, JobOutcome::kDone);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    EXPECT_EQ(media.Video()->width, 640);
    EXPECT_EQ(media.Video()->packets, 60);
    EXPECT_NEAR(media.Video()->durationSec(), 4.0, Frame(15));
    ExpectEndsTogether(media);
}

TEST(ReencodeCut, ResamplesFortyEightKilohertzIntoWholeAacFrames) {
    FixtureSpec spec = Source("re-src-48k", 2);
    spec.audioSampleRate = 48000;
    const std::string output = OutputPath("cut-48k");
    EXPECT_EQ(RunJob(ReencodeCut(MakeFixture(spec), output, 0, 2)).outcome, JobOutcome::kDone);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Audio());
    EXPECT_EQ(media.Audio()->sampleRate, 44100);
    // 2 s at 44100 Hz in frames of 1024 samples (and the encoder's priming frame).
    EXPECT_GE(media.Audio()->packets, 87);
    EXPECT_LE(media.Audio()->packets, 89);
    EXPECT_NEAR(media.Audio()->durationSec(), 2.0, 1024.0 / 44100 + 0.001);
}

TEST(ReencodeFailure, AnEncoderThatRefusesTheSettingsEndsTheJob) {
    // H.263 takes only its standard picture sizes; 320x240 is not one of them.
    FixtureSpec a = Source("re-join-25", 2);
    const std::string output = OutputPath("join-h263");
    JoinRequest request = ReencodeJoin({MakeFixture(a), MakeFixture(a)}, output);
    request.encoding.videoCodecId = kCodecIdH263;
    const JobResult result = RunJob(request);
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result.entries,
              (std::vector<EntryOutcome>{EntryOutcome::kFailed, EntryOutcome::kPending}));
    EXPECT_EQ(result.failedEntry, 0);
    EXPECT_EQ(result.step, WorkerFailure::kEncoder);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(ReencodeFailure, ACorruptStretchMidFileNeverGivesAFalseSuccess) {
    FixtureSpec spec = Source("re-src-corrupt", 4);
    const std::string clean = MakeFixture(spec);
    const std::string damaged = OutputPath("corrupt-source");
    std::filesystem::copy_file(clean, damaged, std::filesystem::copy_options::overwrite_existing);
    {
        // Garbage over a stretch in the middle of the media data.
        const auto size = std::filesystem::file_size(damaged);
        std::FILE* file = std::fopen(damaged.c_str(), "r+b");
        ASSERT_TRUE(file);
        std::fseek(file, static_cast<long>(size / 2), SEEK_SET);
        for (int i = 0; i < 3000; ++i) {
            std::fputc((i * 7919) & 0xff, file);
        }
        std::fclose(file);
    }
    const std::string output = OutputPath("cut-corrupt");
    const JobResult result = RunJob(ReencodeCut(damaged, output, 0, 4));
    ASSERT_NE(result.outcome, JobOutcome::kStopped);
    // A failed entry leaves nothing; a done one plays to the end.
    if (result.outcome == JobOutcome::kFailed) {
        EXPECT_EQ(result.failedEntry, 0);
        EXPECT_FALSE(std::filesystem::exists(output));
        return;
    }
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.Video());
    EXPECT_NEAR(media.Video()->durationSec(), 4.0, 0.1);
}

TEST(ReencodeStop, AStoppedCutThatKeepsThePartLeavesAPlayableOutput) {
    FixtureSpec spec = Source("re-src-long", 20);
    spec.width = 640;
    spec.height = 480;
    const std::string output = OutputPath("cut-stopped");
    HoldInTheMiddle hold(5);
    const std::unique_ptr<Job> job =
        Job::StartCut(ReencodeCut(MakeFixture(spec), output, 0, 20), hold.Observer());
    hold.StopInTheMiddle(*job, StopLeaves::kFinishedPart);
    const JobResult& result = job->Wait();
    EXPECT_EQ(result.outcome, JobOutcome::kStopped);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kPending});
    EXPECT_EQ(result.written, output);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.Video());
    EXPECT_GT(media.Video()->packets, 0);
    EXPECT_LT(media.Video()->durationSec(), 19.0);
}

TEST(ReencodeCut, AClipOfNoLengthEncodesNothing) {
    const std::string output = OutputPath("cut-empty");
    std::vector<JobProgress> progress;
    const JobResult result =
        RunJob(ReencodeCut(MakeFixture(Source("re-src-4s", 4)), output, 1, 1), &progress);
    for (const JobProgress& told : progress) {
        EXPECT_EQ(told.percent, 0);
    }
    // A file without a picture is no clip: the entry fails with that reason, and nothing is
    // left under the name.
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kFailed});
    EXPECT_EQ(result.step, WorkerFailure::kNothingWritten);
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A whole file re-encoded shows each of its pictures once, the first at the start and the last
// kept, whatever its codec and container: the pictures of these sources stand a fraction of a
// frame after their sound (B-frame delay, an encoder's sound delay, Matroska's millisecond times),
// which once showed the first picture twice and lost the last. The sound stays with the picture
// as the source has them, within one frame of the re-encoded sound.
TEST(ReencodeCut, EverySourcesPicturesOnceAndTheSoundWithThem) {
    struct Case {
        const char* name;
        const char* extension;
        int video;
        int audio;
        int width;
        double seconds;
    };
    const Case cases[] = {
        {"re-whole-hevc", "mkv", AV_CODEC_ID_HEVC, AV_CODEC_ID_AC3, 320, 2},
        {"re-whole-vp9", "webm", AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS, 320, 2},
        {"re-whole-av1", "mkv", AV_CODEC_ID_AV1, AV_CODEC_ID_OPUS, 320, 2},
        {"re-whole-mpeg2-ts", "ts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 320, 2},
        {"re-whole-mpeg2-ps", "mpg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 320, 2},
        {"re-whole-4k", "mkv", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2, 3840, 1.2},
    };
    constexpr double kAudioFrameSec = 1024.0 / 44100;
    constexpr double kMeasureSec = 0.003;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec = Source(c.name, c.seconds);
        spec.extension = c.extension;
        spec.videoCodec = c.video;
        spec.audioCodec = c.audio;
        spec.audioSampleRate = c.audio == AV_CODEC_ID_OPUS ? 48000 : 44100;
        spec.width = c.width;
        spec.height = c.width * 9 / 16;
        const std::string input = MakeFixture(spec);
        const PictureNumbers source = ReadPictureNumbers(input);
        const std::string output = OutputPath(c.name);
        const JobResult result = RunJob(ReencodeCut(input, output, 0, c.seconds));
        ASSERT_EQ(result.outcome, JobOutcome::kDone) << DescribeJobFailure(result, {input}, output);
        const PictureNumbers pictures = ReadPictureNumbers(output);
        EXPECT_EQ(pictures.decodeErrors, 0);
        EXPECT_EQ(pictures.First(), source.First());
        EXPECT_EQ(pictures.Last(), source.Last());
        EXPECT_EQ(pictures.numbers.size(), source.numbers.size());
        EXPECT_EQ(pictures.Repeats(), 0);
        EXPECT_EQ(pictures.Gaps(), 0);
        if (c.seconds >= 2) {
            const double sourceLead = MeasureSoundLeadSec(input, 25);
            const double lead = MeasureSoundLeadSec(output, 25);
            ASSERT_FALSE(std::isnan(sourceLead));
            ASSERT_FALSE(std::isnan(lead));
            EXPECT_LE(std::abs(lead - sourceLead), kAudioFrameSec + kMeasureSec)
                << "source " << sourceLead << ", re-encoded " << lead;
        }
    }
}

// Parts turned differently (one filmed upright) are joined by re-encoding with each part turned
// upright itself: the joined file has no rotation of its own, the upright part keeps its size and
// the turned part stands upright in the middle, its numbers readable once turned back.
TEST(ReencodeJoin, EveryPartIsTurnedUpright) {
    FixtureSpec flat = Source("re-join-flat", 1);
    FixtureSpec turned = Source("re-join-turned", 1);
    turned.rotation = 90;
    const std::string output = OutputPath("join-turned");
    const JobResult result = RunJob(ReencodeJoin({MakeFixture(flat), MakeFixture(turned)}, output));
    ASSERT_EQ(result.outcome, JobOutcome::kDone);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    EXPECT_EQ(media.Video()->rotation, 0);
    EXPECT_EQ(media.Video()->width, 320);
    EXPECT_EQ(media.Video()->height, 240);
    const std::vector<ReadBackPicture> pictures = DecodePictures(output, 1, 100);
    ASSERT_EQ(pictures.size(), 50u);
    EXPECT_EQ(ReadFixtureFrameNumber(pictures[10].luma.data(), 320, 320, 240), 10);
    // The turned part: 240x320 upright, scaled to 180x240 in the middle of 320x240; turned back
    // counter-clockwise it reads as the source drew it.
    const ReadBackPicture& upright = pictures[35];
    constexpr int kInnerWidth = 180;
    constexpr int kPad = (320 - kInnerWidth) / 2;
    std::vector<uint8_t> inner(static_cast<size_t>(kInnerWidth) * 240);
    for (int y = 0; y < 240; ++y) {
        for (int x = 0; x < kInnerWidth; ++x) {
            inner[static_cast<size_t>(y) * kInnerWidth + x] = upright.Y(kPad + x, y);
        }
    }
    std::vector<uint8_t> back(inner.size());
    TurnPlaneClockwise(inner.data(), kInnerWidth, kInnerWidth, 240, back.data(), 240, 3);
    EXPECT_EQ(ReadFixtureFrameNumber(back.data(), 240, 240, kInnerWidth), 10);
}

TEST(TurnPlane, QuarterTurnsMoveEveryByte) {
    // 3 x 2:  a b c      1 turn: d a   2 turns: f e d   3 turns: c f
    //         d e f              e b            c b a            b e
    //                            f c                             a d
    const uint8_t plane[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    const struct {
        int turns;
        const char* expected;
    } cases[] = {{0, "abcdef"}, {1, "daebfc"}, {2, "fedcba"}, {3, "cfbead"}};
    for (const auto& c : cases) {
        std::string turned(6, '?');
        const int width = c.turns % 2 ? 2 : 3;
        TurnPlaneClockwise(plane, 3, 3, 2, reinterpret_cast<uint8_t*>(turned.data()), width,
                           c.turns);
        EXPECT_EQ(turned, c.expected) << c.turns;
    }
}
