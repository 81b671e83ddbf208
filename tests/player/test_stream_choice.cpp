// SPDX-License-Identifier: GPL-3.0-or-later
// A file with two different video streams (the second half the size, with its own frame
// numbers): the preview shows the same one the still frame, the copy cut and the re-encode take.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/job.h"
#include "engine/media_file.h"
#include "player/player.h"
#include "player/player_constants.h"
#include "tests/player/player_test_support.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_readback.h"

namespace player_test {
namespace {

constexpr double kStartSec = 2.0;
constexpr double kEndSec = 3.0;
constexpr int kFramesPerSecond = 25;
constexpr int64_t kPicturesToSee = 10;

std::string OutputPath(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "stream-choice-out" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

// The frame numbers of the pictures the preview shows.
class PictureRecorder : public PlayerObserver {
  public:
    void PicturePresented(const uint8_t* luma, int pitch, int width, int height,
                          double /*positionMs*/, int64_t /*generation*/,
                          int64_t /*checkedAtUs*/) override {
        const int frame = ReadFixtureFrameNumber(luma, pitch, width, height);
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back(frame);
    }
    void SoundHanded(const int16_t*, int, int64_t, int64_t) override {}

    std::vector<int> Frames() {
        std::lock_guard<std::mutex> guard(lock);
        return frames;
    }

  private:
    std::mutex lock;
    std::vector<int> frames;
};

int CutAndReadFirstFrame(const std::string& input, const std::string& output, Method method) {
    const JobResult result = RunJob(CutRequestFor(input, kStartSec, kEndSec, output, method));
    EXPECT_EQ(result.outcome, JobOutcome::kDone);
    return FirstFrameNumber(output);
}

bool OfTheFirstStream(int frame) {
    return frame >= 0 && frame < kSecondVideoFirstFrame;
}

}  // namespace

TEST(StreamChoice, ThePreviewShowsTheVideoStreamTheStillFrameAndTheCutsTake) {
    FixtureSpec spec;
    spec.name = "player-two-video";
    spec.extension = "mkv";
    spec.durationSec = 4;
    spec.secondVideoStream = true;
    const std::string input = MakeFixture(spec);

    StillFrameRequest request;
    request.path = input;
    request.timeSec = kStartSec;
    request.kind = StillFrameKind::kKeyFrame;  // where the copy cut starts
    const int stillFrame = StillFrameNumber(GrabStillFrame(request));
    EXPECT_TRUE(OfTheFirstStream(stillFrame)) << stillFrame;

    const int copyFrame = CutAndReadFirstFrame(input, OutputPath("copy.mkv"), Method::kStreamCopy);
    EXPECT_EQ(copyFrame, stillFrame);
    const int reEncodeFrame = CutAndReadFirstFrame(input, OutputPath("re.mp4"), Method::kReencode);
    EXPECT_TRUE(OfTheFirstStream(reEncodeFrame)) << reEncodeFrame;

    PictureRecorder recorder;
    {
        Playback playback;
        playback.player.SetObserver(&recorder);
        playback.Start(input, kStartSec * 1000);
        EXPECT_TRUE(playback.PollUntil(
            [&] { return static_cast<int64_t>(recorder.Frames().size()) >= kPicturesToSee; }, 10s));
        playback.player.Stop();
        playback.WaitForReturn(10s);
    }
    const std::vector<int> shown = recorder.Frames();
    ASSERT_FALSE(shown.empty());
    for (const int frame : shown) {
        EXPECT_TRUE(OfTheFirstStream(frame)) << frame;
    }
    // The preview starts at the position: a picture of the start's second, or just after it.
    EXPECT_GE(shown.front(), static_cast<int>(kStartSec) * kFramesPerSecond);
    EXPECT_LT(shown.front(), static_cast<int>(kEndSec) * kFramesPerSecond);
}

}  // namespace player_test
