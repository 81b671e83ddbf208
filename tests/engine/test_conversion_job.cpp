// SPDX-License-Identifier: GPL-3.0-or-later
// The worker's private record, which each Job (engine/job.h) fills: the only test of the record
// itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/conversion_job.h"
#include "engine/thumbnail.h"
#include "tests/support/media_fixtures.h"

// The record's entry index comes from its filler; an index outside the arrays is refused.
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
