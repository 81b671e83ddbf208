// SPDX-License-Identifier: GPL-3.0-or-later
// A Player's lifetime: a stop is never lost, whenever it comes during a start (before the file is
// opened, while it opens, while it waits for a previous playback, of its own Player or of
// another), and destroying a Player while it plays or is paused stops it and joins every thread.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "player/player_constants.h"
#include "tests/player/player_test_support.h"

namespace player_test {
namespace {

using StartStep = PlayerObserver::StartStep;

// The longest a stopped playback may take to close.
constexpr auto kCloseBound = 500ms;

// The process's threads.
int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// Stops its Player on the playback thread the moment the armed playback reaches `stopAt`, and
// keeps what the playbacks did: steps reached, positions and ends by playback, sound handed over.
class StopAtStep : public PlaybackRecorder, public PlayerObserver {
  public:
    explicit StopAtStep(StartStep stopAt) : stopAt_(stopAt) {}

    void Arm(Player* player, uint64_t playback) {
        std::lock_guard<std::mutex> guard(lock_);
        player_ = player;
        armedPlayback_ = playback;
    }

    void StartStepReached(StartStep step) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!player_) {
            return;
        }
        steps_.push_back(step);
        if (step == stopAt_) {
            player_->Stop();
            stoppedAt_ = Clock::now();
            stopped_ = true;
        }
    }
    void SoundHanded(const int16_t*, int, int64_t, int64_t) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopped_) {
            ++soundAfterStop_;
        }
    }
    void PositionChanged(uint64_t playback, double positionMs) override {
        PlaybackRecorder::PositionChanged(playback, positionMs);
        std::lock_guard<std::mutex> guard(lock_);
        if (playback == armedPlayback_) {
            ++armedPositions_;
        }
    }
    void MediaEnded(uint64_t playback) override {
        PlaybackRecorder::MediaEnded(playback);
        std::lock_guard<std::mutex> guard(lock_);
        armedEnded_ += playback == armedPlayback_;
    }

    std::vector<StartStep> Steps() {
        std::lock_guard<std::mutex> guard(lock_);
        return steps_;
    }
    bool Stopped() {
        std::lock_guard<std::mutex> guard(lock_);
        return stopped_;
    }
    Clock::time_point StoppedAt() {
        std::lock_guard<std::mutex> guard(lock_);
        return stoppedAt_;
    }
    int SoundAfterStop() {
        std::lock_guard<std::mutex> guard(lock_);
        return soundAfterStop_;
    }
    int ArmedPositions() {
        std::lock_guard<std::mutex> guard(lock_);
        return armedPositions_;
    }
    int ArmedEnded() {
        std::lock_guard<std::mutex> guard(lock_);
        return armedEnded_;
    }

  private:
    const StartStep stopAt_;
    std::mutex lock_;
    Player* player_ = nullptr;
    uint64_t armedPlayback_ = 0;
    std::vector<StartStep> steps_;
    bool stopped_ = false;
    Clock::time_point stoppedAt_;
    int soundAfterStop_ = 0;
    int armedPositions_ = 0;
    int armedEnded_ = 0;
};

struct StepCase {
    const char* name;
    StartStep step;
};

void PrintTo(const StepCase& c, std::ostream* out) {
    *out << c.name;
}

class StopDuringStart : public ::testing::TestWithParam<StepCase> {};

// A playback plays; Play again starts a second one on the same Player, which waits for the first
// to close, opens the file, sets up its output and starts its threads. A stop at any of these
// steps ends the second playback there: it closes at once, shows no picture, plays no sound and
// never reaches the end of the media.
TEST_P(StopDuringStart, EndsThePlaybackThere) {
    const std::string path = MakeFixture(AudioVideoSpec());
    StopAtStep watcher(GetParam().step);
    Player player(&watcher);
    player.SetObserver(&watcher);
    PlaybackRequest request;
    request.path = path;
    player.Start(request);
    const Clock::time_point deadline = Clock::now() + Slack(5s);
    while (player.PositionMs() < 300 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(player.PositionMs(), 300);

    // Armed before the second start, so its first step is seen.
    watcher.Arm(&player, player.LatestPlayback() + 1);
    const uint64_t second = player.Start(request);
    while (watcher.closedPlayback.load() != second && Clock::now() < deadline + Slack(5s)) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(watcher.closedPlayback.load(), second) << "the stopped playback did not close";
    ASSERT_TRUE(watcher.Stopped()) << "the step was never reached";
    EXPECT_LT(Seconds(watcher.closedAt.load() - watcher.StoppedAt()), SlackSec(0.5));
    EXPECT_EQ(player.Wait(), kPlaybackOk);

    const std::vector<StartStep> steps = watcher.Steps();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), GetParam().step) << "the start went on after the stop";
    EXPECT_EQ(watcher.ArmedPositions(), 0) << "the stopped playback showed a picture";
    EXPECT_EQ(watcher.ArmedEnded(), 0);
    EXPECT_EQ(watcher.SoundAfterStop(), 0) << "sound played on after the stop";
}

INSTANTIATE_TEST_SUITE_P(Steps, StopDuringStart,
                         ::testing::Values(StepCase{"WaitingForThePrevious",
                                                    StartStep::kWaitingForPrevious},
                                           StepCase{"BeforeTheFileIsOpened", StartStep::kOpening},
                                           StepCase{"FileOpen", StartStep::kSettingUpOutput},
                                           StepCase{"OutputReady", StartStep::kStartingThreads}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop that comes at once after the start, or any few milliseconds later while the playback
// opens its file and sets up, ends it: it closes within the bound and shows nothing after.
TEST(PlayerLifetime, StopSoonAfterTheStartIsNeverLost) {
    const std::string path = MakeFixture(AudioVideoSpec());
    for (const auto delay : {0ms, 0ms, 1ms, 2ms, 5ms, 10ms, 20ms, 40ms, 80ms, 160ms}) {
        Playback playback;
        playback.Start(path);
        if (delay > 0ms) {
            std::this_thread::sleep_for(delay);
        }
        const Clock::time_point stopAt = Clock::now();
        playback.player.Stop();
        const int64_t positionsAtStop = playback.recorder.positions.load();
        ASSERT_TRUE(playback.WaitForReturn(2s)) << "after " << delay.count() << " ms";
        EXPECT_LT(Seconds(playback.returnedAt - stopAt), SlackSec(0.5))
            << "after " << delay.count() << " ms";
        EXPECT_EQ(playback.result, kPlaybackOk);
        EXPECT_EQ(playback.recorder.ended.load(), 0);
        EXPECT_LE(playback.recorder.positions.load(), positionsAtStop + 1)
            << "played on after a stop " << delay.count() << " ms after the start";
    }
}

// A playback of another Player waits for SDL; a stop while it waits ends it without opening its
// file, and the playback it waited for plays on.
TEST(PlayerLifetime, StopWhileWaitingForAnotherPlayer) {
    const std::string path = MakeFixture(AudioVideoSpec());
    Playback first;
    first.Start(path);
    ASSERT_TRUE(first.PollUntil([&] { return first.PositionMs() > 300; }, 5s));

    PlaybackRecorder heard;
    Player second(&heard);
    PlaybackRequest request;
    request.path = path;
    second.Start(request);
    std::this_thread::sleep_for(200ms);
    const Clock::time_point stopAt = Clock::now();
    second.Stop();
    ASSERT_TRUE(
        second.WaitFor(std::chrono::duration_cast<std::chrono::milliseconds>(Slack(kCloseBound))));
    EXPECT_LT(Seconds(Clock::now() - stopAt), SlackSec(0.5));
    EXPECT_EQ(heard.closedResult.load(), kPlaybackOk);
    EXPECT_EQ(heard.positions.load(), 0);
    EXPECT_EQ(second.Diagnostics().fileOpened.load(), 0) << "it opened the file while waiting";

    const double before = first.PositionMs();
    ASSERT_TRUE(first.PollUntil([&] { return first.PositionMs() > before + 200; }, 2s));
    EXPECT_FALSE(first.Returned());
    first.player.Stop();
    ASSERT_TRUE(first.WaitForReturn(2s));
}

struct DestroyCase {
    const char* name;
    bool paused;
};

void PrintTo(const DestroyCase& c, std::ostream* out) {
    *out << c.name;
}

class DestroyWhile : public ::testing::TestWithParam<DestroyCase> {};

// Destroying a Player (a window that closes, a process that ends) stops its playback and joins
// every thread before its state goes: the listener hears the close before the destructor
// returns and nothing after, and the process's threads are back to what they were.
TEST_P(DestroyWhile, StopsAndJoinsEveryThread) {
    const std::string path = MakeFixture(AudioVideoSpec());
    PlaybackRecorder heard;
    // SDL makes threads of its own once, at the first playback of the process.
    {
        Player warmUp;
        PlaybackRequest request;
        request.path = path;
        warmUp.Start(request);
        const Clock::time_point shown = Clock::now() + Slack(5s);
        while (warmUp.PositionMs() < 200 && Clock::now() < shown) {
            std::this_thread::sleep_for(5ms);
        }
        warmUp.Stop();
        warmUp.Wait();
    }
    const int threadsBefore = ThreadCount();
    auto player = std::make_unique<Player>(&heard);
    PlaybackRequest request;
    request.path = path;
    player->Start(request);
    const Clock::time_point deadline = Clock::now() + Slack(5s);
    while (player->PositionMs() < 500 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(player->PositionMs(), 500);
    if (GetParam().paused) {
        player->SetPaused(true);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(player->PauseState(), kPauseStatePaused);
    }
    EXPECT_GT(ThreadCount(), threadsBefore + 2) << "the playback's threads were not running";

    const Clock::time_point destroyAt = Clock::now();
    player.reset();
    EXPECT_LT(Seconds(Clock::now() - destroyAt), SlackSec(0.5));
    EXPECT_EQ(heard.closedPlayback.load(), 1u) << "destroyed before the playback closed";
    EXPECT_EQ(heard.closedResult.load(), kPlaybackOk);
    EXPECT_EQ(heard.ended.load(), 0);
    EXPECT_EQ(ThreadCount(), threadsBefore);
    const int64_t positions = heard.positions.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(heard.positions.load(), positions) << "a thread still ran after the destructor";
}

INSTANTIATE_TEST_SUITE_P(States, DestroyWhile,
                         ::testing::Values(DestroyCase{"Playing", false},
                                           DestroyCase{"Paused", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace player_test
