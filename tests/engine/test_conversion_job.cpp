#include <gtest/gtest.h>

#include "engine/conversion_job.h"

TEST(ConversionJob, FirstCallInitialisesAndLaterCallsKeepTheRecord) {
    ConversionJob* job = GetConversionJob();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->currentFile, kNoCurrentFile);
    EXPECT_EQ(job->progressPercent, 0);
    EXPECT_TRUE(job->inputPath.empty());

    job->inputPath = "/tmp/a.mp4";
    job->currentFile = 3;
    ConversionJob* again = GetConversionJob();
    EXPECT_EQ(again, job);
    EXPECT_EQ(again->inputPath, "/tmp/a.mp4");
    EXPECT_EQ(again->currentFile, 3);

    job->inputPath.clear();
    job->currentFile = kNoCurrentFile;
}
