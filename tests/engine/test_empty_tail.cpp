// SPDX-License-Identifier: GPL-3.0-or-later
// Files with a long empty tail (a pre-allocated download, a recording cut short): zeros after the
// data of Matroska and MPEG-TS files, or anything without transport packets after an MPEG-TS
// file's data. The playable part is used, the tail is never read through, and a note says so.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/media_probe.h"
#include "engine/thumbnail.h"
#include "tests/support/job_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/support/test_timing.h"

namespace fs = std::filesystem;

namespace {

// Far longer than reading the media of these files takes, far shorter than reading their tails.
constexpr double kBoundSec = 2.0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

fs::path Folder() {
    const fs::path dir = fs::path(FixtureDir()) / "empty-tail" / std::to_string(::getpid());
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST(EmptyTail, TheMediaBeforeItIsProbedShownCutAndJoinedWithoutReadingTheTail) {
    struct Case {
        const char* name;
        const char* extension;
        int64_t zeros;  // a hole: no disk space
        int64_t junk;
    };
    const Case cases[] = {
        {"tail-mkv-zeros", "mkv", int64_t{8} << 30, 0},
        {"tail-ts-zeros", "ts", int64_t{80} << 20, 0},
        {"tail-ts-junk", "ts", 0, int64_t{70} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec;
        spec.name = c.name;
        spec.extension = c.extension;
        spec.durationSec = 3;
        spec.emptyTailBytes = c.zeros;
        spec.junkTailBytes = c.junk;
        std::string input;
        std::string error;
        ASSERT_TRUE(TryMakeFixture(spec, input, error)) << error;
        const int64_t tail = c.zeros + c.junk;

        // The probe: the playable length, and the tail noted.
        auto start = std::chrono::steady_clock::now();
        auto probe = std::make_unique<ConversionJob>();
        probe->inputPath = input;
        ASSERT_EQ(ProbeMedia(probe.get()), kProbeOk);
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        EXPECT_TRUE(IsProbedMediaUsable(kProbeOk, *probe));
        EXPECT_NEAR(static_cast<double>(probe->durationUs) / 1e6, 3.0, 0.1);
        EXPECT_GE(probe->emptyTailBytes, tail - (int64_t{1} << 20));
        EXPECT_LE(probe->emptyTailBytes, tail);

        // The still frame of the last second.
        start = std::chrono::steady_clock::now();
        auto still = std::make_unique<ConversionJob>();
        still->inputPath = input;
        still->currentFile = 0;
        still->clipStartSec[0] = 2.9;
        still->thumbnailPath = (Folder() / "still.jpg").string();
        ASSERT_EQ(GrabThumbnail(still.get(), ThumbnailTarget::kNewFile), kThumbnailWritten);
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        EXPECT_EQ(ReadPictureNumbers(still->thumbnailWritten).First(), 50);

        // A cut to the end of the media: every picture to the last, and the note.
        start = std::chrono::steady_clock::now();
        auto cut = CutJob(input, 1, 3, (Folder() / (std::string("cut.") + c.extension)).string());
        ConversionWorker(cut.get());
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        ASSERT_EQ(cut->fileResults[0], kFileDone);
        const PictureNumbers cutPictures = ReadPictureNumbers(cut->outputWritten);
        EXPECT_LE(cutPictures.First(), 25);  // a key frame at or before 1 s
        EXPECT_EQ(cutPictures.First() % 25, 0);
        EXPECT_EQ(cutPictures.Last(), 74);
        EXPECT_EQ(cutPictures.Gaps(), 0);
        ASSERT_EQ(cut->notes.size(), 1u);
        EXPECT_NE(cut->notes[0].find("hold no media"), std::string::npos) << cut->notes[0];

        // A join of the file with itself: both parts whole.
        start = std::chrono::steady_clock::now();
        auto join = std::make_unique<ConversionJob>();
        join->isJoin = 1;
        join->fileCount = join->filesShown = 2;
        const std::string joined = (Folder() / (std::string("join.") + c.extension)).string();
        for (size_t i = 0; i < 2; ++i) {
            join->inputPaths[i] = input;
            join->outputPaths[i] = joined;
        }
        join->joinTotalSec = 6;
        join->currentFile = kNoCurrentFile;
        ConversionWorker(join.get());
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        ASSERT_EQ(join->fileResults[1], kFileDone);
        const PictureNumbers joinedPictures = ReadPictureNumbers(join->outputWritten);
        EXPECT_EQ(joinedPictures.numbers.size(), 150u);
        EXPECT_EQ(joinedPictures.decodeErrors, 0);
    }
}
