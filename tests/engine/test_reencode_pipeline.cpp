// SPDX-License-Identifier: GPL-3.0-or-later
// Re-encode cuts and joins through the engine, with the outputs read back.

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

#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/output_selection.h"
#include "engine/reencode_rules.h"
#include "tests/support/job_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

namespace {

// Runs a job on the calling thread.
void RunJob(ConversionJob& job) {
    ConversionWorker(&job);
}

std::string OutputPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "reencode-out";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / (name + ".mp4");
    std::filesystem::remove(path);
    return path.string();
}

// A cut job as the main window fills it for the re-encode method.
std::unique_ptr<ConversionJob> ReencodeCutJob(const std::string& input, const std::string& output,
                                              double start, double end) {
    return CutJob(input, start, end, output, true);
}

std::unique_ptr<ConversionJob> JoinJob(const std::vector<std::string>& inputs,
                                       const std::string& output, double totalSec) {
    auto job = std::make_unique<ConversionJob>();
    job->fileCount = static_cast<int>(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        job->inputPaths[i] = inputs[i];
        job->outputPaths[i] = output;
    }
    job->isJoin = 1;
    job->joinTotalSec = static_cast<int32_t>(totalSec);
    job->reEncode = 1;
    job->videoCodecId = kCodecIdH264;
    job->audioCodecId = kCodecIdAac;
    job->videoBitRate = -1000;
    job->keepSourceBitRate = 1;
    job->outWidth = -1;
    job->outHeight = -1;
    job->outFrameRate = 0;
    job->audioBitRate = 128000;
    job->audioSampleRate = 44100;
    job->audioChannels = 2;
    return job;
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
    auto job = ReencodeCutJob(MakeFixture(spec), output, 0, 3);
    RunJob(*job);
    EXPECT_EQ(job->fileResults[0], kFileDone);
    // What was used goes to fields of its own; the choices stay as they were written.
    EXPECT_EQ(job->outWidthUsed, 1280);
    EXPECT_EQ(job->outHeightUsed, 720);
    EXPECT_DOUBLE_EQ(job->outFrameRateUsed, 29);
    EXPECT_EQ(job->outWidth, 0);
    EXPECT_EQ(job->outHeight, 0);
    EXPECT_DOUBLE_EQ(job->outFrameRate, 0);
    EXPECT_EQ(job->videoBitRate, 0);
    EXPECT_GT(job->videoBitRateUsed, 0);
    EXPECT_FALSE(job->scaler);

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
        auto job = ReencodeCutJob(MakeFixture(spec), output, 0, 1);
        job->outWidth = c.ow;
        job->outHeight = c.oh;
        RunJob(*job);
        EXPECT_EQ(job->fileResults[0], kFileDone);
        EXPECT_EQ(job->scaledWidth, c.scaledWidth);
        EXPECT_EQ(job->scaledHeight, c.scaledHeight);
        EXPECT_EQ(job->padX, c.padX);
        EXPECT_EQ(job->padY, c.padY);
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
    auto job = ReencodeCutJob(MakeFixture(spec), output, 10, 12);
    RunJob(*job);
    EXPECT_EQ(job->fileResults[0], kFileDone);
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
        auto job = ReencodeCutJob(MakeFixture(spec), output, 0, 3);
        job->outFrameRate = c.rate;
        RunJob(*job);
        EXPECT_EQ(job->fileResults[0], kFileDone);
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
    auto job = ReencodeCutJob(MakeFixture(spec), output, 0, 2);
    RunJob(*job);
    EXPECT_EQ(job->fileResults[0], kFileDone);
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
    auto job = JoinJob({MakeFixture(a), MakeFixture(b)}, output, 4);
    RunJob(*job);
    EXPECT_EQ(job->fileResults[0], kFileDone);
    EXPECT_EQ(job->fileResults[1], kFileDone);
    // The first file's size and the source's rate were used; the choices stay as written.
    EXPECT_EQ(job->outWidthUsed, 320);
    EXPECT_EQ(job->outHeightUsed, 240);
    EXPECT_GT(job->videoBitRateUsed, 0);
    EXPECT_EQ(job->outWidth, -1);
    EXPECT_EQ(job->videoBitRate, -1000);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    EXPECT_EQ(media.Video()->packets, 50 + 60);
    EXPECT_NEAR(media.Video()->durationSec(), 4.0, 0.05);
    ExpectEndsTogether(media);
    EXPECT_EQ(job->progressPercent, 100);
}

TEST(ReencodeJoin, AChosenRateAppliesToEveryPart) {
    FixtureSpec a = Source("re-join-25", 2);
    FixtureSpec b = Source("re-join-30", 2);
    b.frameRateNum = 30;
    b.audioSampleRate = 48000;
    const std::string output = OutputPath("join-at-15");
    auto job = JoinJob({MakeFixture(a), MakeFixture(b)}, output, 4);
    job->outFrameRate = 15.0;
    job->outWidth = 640;
    job->outHeight = 480;
    RunJob(*job);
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
    auto job = ReencodeCutJob(MakeFixture(spec), output, 0, 2);
    RunJob(*job);
    EXPECT_EQ(job->fileResults[0], kFileDone);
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
    auto job = JoinJob({MakeFixture(a), MakeFixture(a)}, output, 4);
    job->videoCodecId = kCodecIdH263;
    RunJob(*job);
    EXPECT_EQ(job->fileResults[0], kFileFailed);
    EXPECT_EQ(job->fileResults[1], kFilePending);
    EXPECT_EQ(job->currentFile, 0);
    EXPECT_EQ(job->failureStep, WorkerFailure::kEncoder);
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
    auto job = ReencodeCutJob(damaged, output, 0, 4);
    RunJob(*job);
    const uint8_t result = job->fileResults[0];
    ASSERT_TRUE(result == kFileDone || result == kFileFailed);
    // Either way the output is a whole file: a failed entry of the last file still gets its
    // trailer, and a done one plays to the end.
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.Video());
    if (result == kFileDone) {
        EXPECT_NEAR(media.Video()->durationSec(), 4.0, 0.1);
    }
}

TEST(ReencodeStop, AStoppedCutKeepsAPlayableOutput) {
    FixtureSpec spec = Source("re-src-long", 20);
    spec.width = 640;
    spec.height = 480;
    const std::string output = OutputPath("cut-stopped");
    auto job = ReencodeCutJob(MakeFixture(spec), output, 0, 20);
    std::thread worker = StartConversion(job.get());
    while (job->progressPercent < 5 && job->currentFile < 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    job->stopRequested = 1;
    worker.join();
    EXPECT_EQ(job->fileResults[0], kFilePending);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.Video());
    EXPECT_GT(media.Video()->packets, 0);
    EXPECT_LT(media.Video()->durationSec(), 19.0);
}

TEST(ReencodeCut, AClipOfNoLengthEncodesNothing) {
    const std::string output = OutputPath("cut-empty");
    auto job = ReencodeCutJob(MakeFixture(Source("re-src-4s", 4)), output, 1, 1);
    RunJob(*job);
    EXPECT_EQ(job->progressPercent, 0);
    // A file without a picture is no clip: the entry fails with that reason, and nothing is
    // left under the name.
    EXPECT_EQ(job->fileResults[0], kFileFailed);
    EXPECT_EQ(job->failureStep, WorkerFailure::kNothingWritten);
    EXPECT_FALSE(std::filesystem::exists(output));
}
