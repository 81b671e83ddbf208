// SPDX-License-Identifier: GPL-3.0-or-later
// Files with a long empty tail (a pre-allocated download, a recording cut short): zeros after the
// data of Matroska and MPEG-TS files, or anything without transport packets after an MPEG-TS
// file's data. The playable part is used, the tail is never read through, and a note says so.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/job.h"
#include "engine/media_file.h"
#include "tests/support/job_requests.h"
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
        const ProbeOutcome probe = ProbeFile(input);
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        ASSERT_TRUE(probe.usable()) << MediaRefusalText(probe.refusal, probe.code);
        EXPECT_NEAR(static_cast<double>(probe.media.durationUs) / 1e6, 3.0, 0.1);
        EXPECT_GE(probe.media.emptyTailBytes, tail - (int64_t{1} << 20));
        EXPECT_LE(probe.media.emptyTailBytes, tail);

        // The still frame of the last second: its key frame.
        start = std::chrono::steady_clock::now();
        const StillFrame still = GrabStillFrame({input, 2.9, StillFrameKind::kKeyFrame});
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        ASSERT_TRUE(still.ok()) << MediaRefusalText(still.refusal, still.code);
        EXPECT_EQ(StillFrameNumber(still), 50);

        // A cut to the end of the media: every picture to the last, and the note.
        start = std::chrono::steady_clock::now();
        const JobResult cut = RunJob(
            CutRequestFor(input, 1, 3, (Folder() / (std::string("cut.") + c.extension)).string()));
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        ASSERT_EQ(cut.outcome, JobOutcome::kDone);
        const PictureNumbers cutPictures = ReadPictureNumbers(cut.written);
        EXPECT_LE(cutPictures.First(), 25);  // a key frame at or before 1 s
        EXPECT_EQ(cutPictures.First() % 25, 0);
        EXPECT_EQ(cutPictures.Last(), 74);
        EXPECT_EQ(cutPictures.Gaps(), 0);
        ASSERT_EQ(cut.notes.size(), 1u);
        EXPECT_NE(cut.notes[0].find("hold no media"), std::string::npos) << cut.notes[0];

        // A join of the file with itself: both parts whole.
        start = std::chrono::steady_clock::now();
        const JobResult join = RunJob(JoinRequestFor(
            {input, input}, (Folder() / (std::string("join.") + c.extension)).string()));
        EXPECT_LT(SecondsSince(start), SlackSec(kBoundSec));
        ASSERT_EQ(join.outcome, JobOutcome::kDone);
        const PictureNumbers joinedPictures = ReadPictureNumbers(join.written);
        EXPECT_EQ(joinedPictures.numbers.size(), 150u);
        EXPECT_EQ(joinedPictures.decodeErrors, 0);
    }
}
