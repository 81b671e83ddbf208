// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "engine/conversion_job.h"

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
