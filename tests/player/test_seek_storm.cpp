// SPDX-License-Identifier: GPL-3.0-or-later
// A seek storm, as dragging the seek slider makes one: seeks to random places posted from another
// thread every 20 to 50 ms, first while playing, then with the player paused before each. The
// player must never deadlock, never show a picture from before the target of the seek it
// belongs to, never show a picture of a seek once a newer one was asked for, never jump to 0, end
// within 100 ms of the last target, and join every thread at the stop.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "player/player.h"
#include "player/player_clock.h"
#include "player/player_constants.h"
#include "tests/player/player_test_support.h"

namespace player_test {
namespace {

constexpr int kSeeksPerPhase = 200;
constexpr double kFrameMs = 40.0;  // 25 fps
constexpr double kFirstTargetMs = 500;
constexpr double kLastTargetMs = 8000;  // of a 10 s file: no seek lands near its end

FixtureSpec StormSpec() {
    FixtureSpec spec;
    spec.name = "player-storm";
    spec.durationSec = 10.0;
    return spec;
}

struct Shown {
    int frame;
    int64_t generation;
    int64_t checkedAtUs;
};

class PictureRecorder : public PlayerObserver {
  public:
    void PicturePresented(const uint8_t* luma, int pitch, int width, int height,
                          double /*positionMs*/, int64_t generation, int64_t checkedAtUs) override {
        const int frame = ReadFixtureFrameNumber(luma, pitch, width, height);
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back({frame, generation, checkedAtUs});
    }
    void SoundHanded(const int16_t*, int, int64_t, int64_t) override {}

    std::mutex lock;
    std::vector<Shown> shown;
};

struct Posted {
    double targetMs;
    int64_t postedAtUs;  // after the call returned
};

TEST(SeekStorm, NoStalePictureNoJumpToZeroAndEveryThreadJoined) {
    PictureRecorder recorder;
    Playback playback;
    playback.player.SetObserver(&recorder);
    playback.Start(MakeFixture(StormSpec()));
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > kFirstTargetMs; }, 5s));

    std::map<int64_t, Posted> seeks;  // by generation; written by the storm thread only
    std::atomic<bool> stormDone{false};
    std::thread storm([&] {
        std::mt19937 random(16);
        std::uniform_real_distribution<double> target(kFirstTargetMs, kLastTargetMs);
        std::uniform_int_distribution<int> pause(20, 50);
        for (int i = 0; i < 2 * kSeeksPerPhase; ++i) {
            if (i >= kSeeksPerPhase && playback.player.PauseState() != kPauseStatePaused) {
                playback.player.TogglePause();
            }
            const double targetMs = std::round(target(random));
            const int64_t generation = playback.player.SeekGeneration() + 1;
            playback.player.SeekToMs(targetMs);
            seeks[generation] = {targetMs, NowUs()};
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        }
        stormDone.store(true);
    });
    // The position read far more often than a window would.
    double lowestMs = INFINITY;
    while (!stormDone.load()) {
        lowestMs = std::min(lowestMs, playback.PositionMs());
        std::this_thread::sleep_for(2ms);
    }
    storm.join();
    EXPECT_FALSE(playback.Returned()) << "the playback ended during the storm";
    EXPECT_GE(lowestMs, kFirstTargetMs - kFrameMs) << "the position jumped towards 0";

    // The last seek lands: its first picture is shown and the position is at its target.
    const int64_t last = seeks.rbegin()->first;
    const double lastTargetMs = seeks.rbegin()->second.targetMs;
    ASSERT_TRUE(playback.PollUntil(
        [&] { return playback.Diagnostics().lastShownGeneration.load() == last; }, 5s));
    EXPECT_NEAR(playback.PositionMs(), lastTargetMs, 100.0);

    const Clock::time_point stopAt = Clock::now();
    playback.player.Stop();
    ASSERT_TRUE(playback.WaitForReturn(5s)) << "the playback did not stop: a deadlock";
    EXPECT_LT(Seconds(playback.returnedAt - stopAt), SlackSec(1.0));
    EXPECT_EQ(playback.Diagnostics().threadsRunning.load(), 0);

    int checked = 0;
    for (const Shown& picture : recorder.shown) {
        ASSERT_GE(picture.frame, 0) << "a picture without its frame number";
        const auto seek = seeks.find(picture.generation);
        if (seek == seeks.end()) {
            continue;  // before the storm
        }
        ++checked;
        EXPECT_GE(picture.frame * kFrameMs, seek->second.targetMs)
            << "frame " << picture.frame << " shown after a seek to " << seek->second.targetMs;
        const auto newer = seeks.find(picture.generation + 1);
        if (newer != seeks.end()) {
            EXPECT_LT(picture.checkedAtUs, newer->second.postedAtUs)
                << "frame " << picture.frame << " of seek " << picture.generation
                << " shown after the next seek was asked for";
        }
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace player_test
