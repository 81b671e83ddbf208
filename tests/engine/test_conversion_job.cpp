// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's private record and the window's one record of it, which the window fills until it
// moves onto the typed interface (engine/job.h): the only test of the record itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/conversion_job.h"
#include "engine/thumbnail.h"
#include "tests/support/media_fixtures.h"

TEST(ConversionJob, FirstCallInitialisesAndLaterCallsKeepTheRecord) {
    ConversionJob* job = GetConversionJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->currentFile, kNoCurrentFile);
    EXPECT_EQ(job->progressPercent, 0);
    EXPECT_TRUE(job->inputPath.empty());
    EXPECT_EQ(job->lastError, 0);
    EXPECT_EQ(job->stopRequested, 0);
    EXPECT_EQ(job->pcmAudio, 0);
    EXPECT_EQ(job->keepSourceBitRate, 0);

    job->inputPath = "/tmp/a.mp4";
    job->currentFile = 3;
    ConversionJob* again = GetConversionJob();
    EXPECT_EQ(again, job);
    EXPECT_EQ(again->inputPath, "/tmp/a.mp4");
    EXPECT_EQ(again->currentFile, 3);

    job->inputPath.clear();
    job->currentFile = kNoCurrentFile;
}

// The record's entry index comes from the window; an index outside the arrays is refused.
TEST(ConversionJob, TheStillFrameRefusesAnEntryOutsideTheRecord) {
    FixtureSpec spec;
    spec.name = "thumb-times";
    spec.durationSec = 4;
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "record-entry";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto job = std::make_unique<ConversionJob>();
    job->inputPath = MakeFixture(spec);
    job->thumbnailPath = (dir / "image.jpg").string();
    for (int entry : {-1, kMaxJobFiles}) {
        job->currentFile = entry;
        EXPECT_EQ(GrabThumbnail(job.get()), kThumbnailNotWritten);
        EXPECT_FALSE(std::filesystem::exists(job->thumbnailPath));
    }
    job->currentFile = 0;
    EXPECT_EQ(GrabThumbnail(job.get()), kThumbnailWritten);
    EXPECT_EQ(job->thumbnailWritten, job->thumbnailPath);
}
