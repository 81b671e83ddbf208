// SPDX-License-Identifier: GPL-3.0-or-later
// The player on generated 3 s files, headless (SDL's dummy video and audio drivers), in real time.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

#include "player/player.h"
#include "player/player_constants.h"
#include "tests/player/player_test_support.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace player_test {
namespace {

constexpr double kFixtureMs = 3000.0;
constexpr double kFrameMs = 40.0;  // 25 fps

struct EndCase {
    const char* name;
    FixtureSpec spec;
    bool picture;
};

void PrintTo(const EndCase& c, std::ostream* out) {
    *out << c.name;
}

class PlayToEnd : public ::testing::TestWithParam<EndCase> {};

// The file plays to its end by itself, in real time, and publishes a position near its duration.
TEST_P(PlayToEnd, EndsByItselfInRealTime) {
    const EndCase& c = GetParam();
    const std::string path = MakeFixture(c.spec);
    Playback playback;
    playback.Start(path);
    ASSERT_TRUE(playback.WaitForReturn());
    EXPECT_EQ(playback.result, kPlaybackOk);
    EXPECT_EQ(playback.recorder.ended.load(), 1);
    EXPECT_NEAR(playback.PositionMs(), kFixtureMs, kEndMarginMs);
    // The file's 3 s, the read thread's start delay, device latency and the host's polling.
    const double wallSec = Seconds(playback.returnedAt - playback.started);
    EXPECT_GT(wallSec, 2.6);
    EXPECT_LT(wallSec, SlackSec(5.0));
    const int64_t frames = playback.Diagnostics().framesPresented.load();
    if (c.picture) {
        // Every frame of the 75 is taken; one is skipped only when it was late with the next one
        // due as well (a loaded machine).
        EXPECT_GE(frames + playback.Diagnostics().framesDropped.load(), 60);
        EXPECT_LE(frames, 75);
    } else {
        EXPECT_EQ(frames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PlayToEnd,
                         ::testing::Values(EndCase{"AudioAndVideo", AudioVideoSpec(), true},
                                           EndCase{"VideoOnly", VideoOnlySpec(), true},
                                           EndCase{"AudioOnly", AudioOnlySpec(), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerCore, PauseHoldsThePositionWhileTheAudioClockLeads) {
    Playback playback;
    playback.Start(MakeFixture(AudioVideoSpec()));
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > 600; }, 5s));
    playback.player.TogglePause();
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePaused);
    std::this_thread::sleep_for(300ms);  // a callback already under way may still play
    const double pausedAt = playback.PositionMs();
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(playback.PositionMs(), pausedAt);
    EXPECT_EQ(playback.recorder.ended.load(), 0);
    playback.player.TogglePause();
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePlaying);
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > pausedAt + 200; }, 2s));
    ASSERT_TRUE(playback.WaitForReturn());
    EXPECT_EQ(playback.recorder.ended.load(), 1);
    EXPECT_NEAR(playback.PositionMs(), kFixtureMs, kEndMarginMs);
}

struct SeekCase {
    const char* name;
    FixtureSpec spec;
};

void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.name;
}

class SeekWhilePaused : public ::testing::TestWithParam<SeekCase> {};

// A seek between key frames while paused: the player plays again, the first frame shown is the
// first one at or after the target, and the position follows from there.
TEST_P(SeekWhilePaused, ResumesAtTheFirstFrameAtOrAfterTheTarget) {
    constexpr double kTargetMs = 1620;
    Playback playback;
    playback.Start(MakeFixture(GetParam().spec));
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > 200; }, 5s));
    playback.player.TogglePause();
    std::this_thread::sleep_for(200ms);
    // The call pauses at once, but the read thread takes the seek at once too and plays again, so
    // only the end state is checked (SeekWithoutAnOpenFileOnlyPauses shows the pause).
    playback.player.SeekToMs(kTargetMs);
    ASSERT_TRUE(playback.PollUntil(
        [&] { return playback.Diagnostics().firstFrameAfterSeekMs.load() >= 0; }, 2s));
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePlaying)
        << "a seek always leaves the player playing";
    const double firstShown = playback.Diagnostics().firstFrameAfterSeekMs.load();
    EXPECT_GE(firstShown, kTargetMs);
    EXPECT_LT(firstShown, kTargetMs + kFrameMs);
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > kTargetMs; }, 2s));
    EXPECT_LT(playback.PositionMs(), kTargetMs + 600);
    ASSERT_TRUE(playback.WaitForReturn());
    EXPECT_EQ(playback.recorder.ended.load(), 1);
    // Ended about 1.4 s after the seek, not 3 s: the seek skipped the middle.
    EXPECT_LT(Seconds(playback.returnedAt - playback.started), SlackSec(4.0));
}

INSTANTIATE_TEST_SUITE_P(Files, SeekWhilePaused,
                         ::testing::Values(SeekCase{"AudioAndVideo", AudioVideoSpec()},
                                           SeekCase{"VideoOnly", VideoOnlySpec()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Matroska written through a pipe states no duration; the permille seeks measure it.
FixtureSpec StreamedMatroskaSpec() {
    FixtureSpec spec = AudioVideoSpec();
    spec.name = "player-streamed";
    spec.extension = "mkv";
    spec.unseekableOutput = true;
    return spec;
}

// Seeks that reach or pass the end end the playback; a seek to 0 goes back to the first frame.
struct TargetCase {
    const char* name;
    FixtureSpec spec;
    bool permille;
    double target;  // milliseconds or thousandths
    bool ends;
};

void PrintTo(const TargetCase& c, std::ostream* out) {
    *out << c.name;
}

class SeekTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SeekTarget, LandsOrEnds) {
    const TargetCase& c = GetParam();
    Playback playback;
    playback.Start(MakeFixture(c.spec));
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > 1000; }, 5s));
    const Clock::time_point seekAt = Clock::now();
    if (c.permille) {
        playback.player.SeekToPermille(static_cast<int32_t>(c.target));
    } else {
        playback.player.SeekToMs(c.target);
    }
    if (c.ends) {
        ASSERT_TRUE(playback.WaitForReturn(3s)) << "the playback did not end after the seek";
        EXPECT_EQ(playback.recorder.ended.load(), 1);
        EXPECT_LT(Seconds(playback.returnedAt - seekAt), SlackSec(1.5));
        EXPECT_NEAR(playback.PositionMs(), kFixtureMs, kEndMarginMs);
        return;
    }
    ASSERT_TRUE(playback.PollUntil(
        [&] { return playback.Diagnostics().firstFrameAfterSeekMs.load() >= 0; }, 2s));
    EXPECT_LT(playback.Diagnostics().firstFrameAfterSeekMs.load(), kFrameMs);
    EXPECT_LT(playback.PositionMs(), 600);
    playback.player.Stop();
    ASSERT_TRUE(playback.WaitForReturn(2s));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SeekTarget,
    ::testing::Values(TargetCase{"PastTheEnd", AudioVideoSpec(), false, 10000, true},
                      TargetCase{"PastTheEndVideoOnly", VideoOnlySpec(), false, 10000, true},
                      TargetCase{"Permille1000", AudioVideoSpec(), true, 1000, true},
                      TargetCase{"Permille0", AudioVideoSpec(), true, 0, false},
                      TargetCase{"Permille1000Streamed", StreamedMatroskaSpec(), true, 1000, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures that SDL cannot take as they are (4:2:2, 10 bits) are converted into 8-bit 4:2:0 of
// their own size: every picture shown carries its readable frame number, in order.
struct FormatCase {
    const char* name;
    int pixelFormat;
};

void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownFrames : public PlayerObserver {
  public:
    void PicturePresented(const uint8_t* luma, int pitch, int width, int height, double, int64_t,
                          int64_t) override {
        std::lock_guard<std::mutex> guard(lock);
        frames.push_back(ReadFixtureFrameNumber(luma, pitch, width, height));
        sizes.emplace_back(width, height);
    }
    void SoundHanded(const int16_t*, int, int64_t, int64_t) override {}

    std::mutex lock;
    std::vector<int> frames;
    std::vector<std::pair<int, int>> sizes;
};

class PictureFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PictureFormat, IsShownConvertedAtItsOwnSize) {
    FixtureSpec spec = VideoOnlySpec();
    spec.name = std::string("player-format-") + GetParam().name;
    spec.pixelFormat = GetParam().pixelFormat;
    ShownFrames shown;
    Playback playback;
    playback.player.SetObserver(&shown);
    playback.Start(MakeFixture(spec));
    ASSERT_TRUE(playback.WaitForReturn());
    EXPECT_EQ(playback.recorder.ended.load(), 1);
    EXPECT_GE(
        static_cast<int64_t>(shown.frames.size()) + playback.Diagnostics().framesDropped.load(),
        60);
    int previous = -1;
    for (size_t i = 0; i < shown.frames.size(); ++i) {
        EXPECT_GT(shown.frames[i], previous) << "picture " << i;
        previous = shown.frames[i];
        EXPECT_EQ(shown.sizes[i], std::make_pair(spec.width, spec.height)) << "picture " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFormat,
                         ::testing::Values(FormatCase{"Yuv422", AV_PIX_FMT_YUV422P},
                                           FormatCase{"Yuv420TenBit", AV_PIX_FMT_YUV420P10LE}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a picture the position follows the seek target.
TEST(PlayerCore, AudioOnlyPositionFollowsASeek) {
    Playback playback;
    playback.Start(MakeFixture(AudioOnlySpec()));
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > 300; }, 5s));
    playback.player.SeekToMs(2000);
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() >= 2000; }, 1s));
    EXPECT_LT(playback.PositionMs(), 2400);
    ASSERT_TRUE(playback.WaitForReturn(3s));
    EXPECT_EQ(playback.recorder.ended.load(), 1);
}

TEST(PlayerCore, StartPositionIsSoughtBeforePlaying) {
    Playback playback;
    playback.Start(MakeFixture(AudioVideoSpec()), 2000);
    ASSERT_TRUE(playback.WaitForReturn());
    EXPECT_EQ(playback.recorder.ended.load(), 1);
    const double firstShown = playback.Diagnostics().firstFrameAfterSeekMs.load();
    EXPECT_GE(firstShown, 2000);
    EXPECT_LT(firstShown, 2000 + kFrameMs);
    EXPECT_LT(Seconds(playback.returnedAt - playback.started), SlackSec(3.0));
}

// A stop returns promptly with every thread joined, also while the threads are still starting.
TEST(PlayerCore, StopReturnsPromptly) {
    for (const auto delay : {100ms, 1200ms}) {
        Playback playback;
        playback.Start(MakeFixture(AudioVideoSpec()));
        std::this_thread::sleep_for(delay);
        const Clock::time_point stopAt = Clock::now();
        playback.player.Stop();
        ASSERT_TRUE(playback.WaitForReturn(3s));
        EXPECT_LT(Seconds(playback.returnedAt - stopAt), SlackSec(0.5))
            << "stopped after " << delay.count();
        EXPECT_EQ(playback.result, kPlaybackOk);
        EXPECT_EQ(playback.recorder.ended.load(), 0);
    }
}

// SDL is one per process: a playback of a second Player waits for the first to close, and then
// plays in full.
TEST(PlayerCore, AnotherPlayersPlaybackWaitsForTheFirstToClose) {
    const std::string path = MakeFixture(AudioVideoSpec());
    Playback first;
    first.Start(path);
    ASSERT_TRUE(first.PollUntil([&] { return first.PositionMs() > 300; }, 5s));
    Playback second;
    second.Start(path);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(second.recorder.positions.load(), 0) << "two playbacks at once";
    EXPECT_FALSE(first.Returned());
    first.player.Stop();
    ASSERT_TRUE(first.WaitForReturn(2s));
    ASSERT_TRUE(second.WaitForReturn());
    EXPECT_EQ(second.result, kPlaybackOk);
    EXPECT_EQ(second.recorder.ended.load(), 1);
    EXPECT_NEAR(second.PositionMs(), kFixtureMs, kEndMarginMs);
    EXPECT_GT(Seconds(second.returnedAt - first.returnedAt), 2.8);
}

// Positions of one playback, for a listener that keeps them apart.
class PositionsByPlayback : public PlaybackRecorder {
  public:
    void PositionChanged(uint64_t playback, double positionMs) override {
        std::lock_guard<std::mutex> guard(lock);
        positionsOf[playback].push_back(positionMs);
    }
    std::vector<double> Of(uint64_t playback) {
        std::lock_guard<std::mutex> guard(lock);
        return positionsOf[playback];
    }

    std::mutex lock;
    std::map<uint64_t, std::vector<double>> positionsOf;
};

// Starting again on the same Player ends the playback that runs; the new one waits for it to
// close, plays in full from its own start, and nothing of the old one is told after it began.
TEST(PlayerCore, StartingAgainReplacesTheRunningPlayback) {
    const std::string path = MakeFixture(AudioVideoSpec());
    PositionsByPlayback heard;
    Player player(&heard);
    PlaybackRequest request;
    request.path = path;
    const uint64_t first = player.Start(request);
    const Clock::time_point deadline = Clock::now() + Slack(5s);
    while (player.PositionMs() < 1500 && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(player.PositionMs(), 1500);
    const uint64_t second = player.Start(request);
    EXPECT_EQ(second, first + 1);
    const Clock::time_point restarted = Clock::now();
    EXPECT_EQ(player.Wait(), kPlaybackOk);
    EXPECT_GT(Seconds(Clock::now() - restarted), 2.8) << "the second playback did not play in full";
    EXPECT_EQ(heard.ended.load(), 1) << "only the second playback reached the end";
    const std::vector<double> positions = heard.Of(second);
    ASSERT_FALSE(positions.empty());
    EXPECT_LT(positions.front(), 500) << "the second playback began where the first was";
    EXPECT_NEAR(positions.back(), kFixtureMs, kEndMarginMs);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST(PlayerCore, FilesThatCannotBePlayedReturnPromptly) {
    const std::filesystem::path dir = FixtureDir();
    const std::string text = (dir / "player-not-media.mp4").string();
    std::ofstream(text) << "this is not a media file\n";
    for (const std::string& path : {std::string(), (dir / "player-missing.mp4").string(), text}) {
        Playback playback;
        playback.Start(path);
        ASSERT_TRUE(playback.WaitForReturn(2s)) << path;
        EXPECT_LT(playback.result, 0) << path;
        EXPECT_LT(Seconds(playback.returnedAt - playback.started), SlackSec(1.5)) << path;
        EXPECT_EQ(playback.recorder.ended.load(), 0);
    }
}

TEST(PlayerCore, SeekBeforeAnyPlaybackOnlyPauses) {
    Playback playback;
    playback.player.SeekToMs(1000);
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePaused);
    playback.player.SeekToPermille(500);
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePaused);
    // The first playback is not held up by it, and begins at the beginning.
    playback.Start(MakeFixture(AudioVideoSpec()));
    ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > 300; }, 3s));
    EXPECT_EQ(playback.Diagnostics().firstFrameAfterSeekMs.load(), -1);
    playback.player.Stop();
    ASSERT_TRUE(playback.WaitForReturn(2s));
}

// A seek asked for while the playback is still opening its file is made first thing; so is a
// permille seek, whose duration is known only once the file is open.
TEST(PlayerCore, SeekBeforeTheFileIsOpenIsMade) {
    for (const bool permille : {false, true}) {
        Playback playback;
        playback.Start(MakeFixture(AudioVideoSpec()));
        if (permille) {
            playback.player.SeekToPermille(600);
        } else {
            playback.player.SeekToMs(1800);
        }
        EXPECT_EQ(playback.player.PauseState(), kPauseStatePaused);
        ASSERT_TRUE(playback.PollUntil(
            [&] { return playback.Diagnostics().firstFrameAfterSeekMs.load() >= 0; }, 5s));
        EXPECT_GE(playback.Diagnostics().firstFrameAfterSeekMs.load(), 1800);
        EXPECT_LT(playback.Diagnostics().firstFrameAfterSeekMs.load(), 1800 + kFrameMs);
        EXPECT_EQ(playback.player.PauseState(), kPauseStatePlaying);
        ASSERT_TRUE(playback.WaitForReturn(3s));
        EXPECT_EQ(playback.recorder.ended.load(), 1);
    }
}

// A pause asked for after a seek (or before the playback began) holds: the seek being done does
// not resume the player.
TEST(PlayerCore, PauseAfterASeekHolds) {
    Playback playback;
    playback.Start(MakeFixture(AudioVideoSpec()));
    playback.player.SetPaused(true);
    std::this_thread::sleep_for(800ms);
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePaused);
    EXPECT_LT(playback.PositionMs(), 100) << "a pause asked for at the start was lost";
    playback.player.SeekToMs(1200);
    playback.player.SetPaused(true);
    ASSERT_TRUE(playback.PollUntil(
        [&] { return playback.Diagnostics().firstFrameAfterSeekMs.load() >= 0; }, 3s));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(playback.player.PauseState(), kPauseStatePaused);
    const double pausedAt = playback.PositionMs();
    EXPECT_NEAR(pausedAt, 1200, kFrameMs);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(playback.PositionMs(), pausedAt);
    playback.player.SetPaused(false);
    ASSERT_TRUE(playback.WaitForReturn(3s));
    EXPECT_EQ(playback.recorder.ended.load(), 1);
}

}  // namespace
}  // namespace player_test

namespace player_test {
namespace {

void PushKey(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// Tells when the player has shown a picture. The playback thread sets up SDL (its event queue
// too) before its first picture, so a test that waits here pushes events into a set-up queue:
// the wait orders the two threads, where polling the published position would not.
class FirstPicture : public PlayerObserver {
  public:
    void PicturePresented(const uint8_t*, int, int, int, double, int64_t, int64_t) override {
        {
            std::lock_guard<std::mutex> guard(lock_);
            shown_ = true;
        }
        changed_.notify_all();
    }
    void SoundHanded(const int16_t*, int, int64_t, int64_t) override {}

    bool Wait(Clock::duration timeout) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, Slack(timeout), [this] { return shown_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool shown_ = false;
};

// In its own window the player takes the keys: Space pauses and resumes, Right and Left seek by
// 5 s, Escape stops; closing the window stops too.
TEST(PlayerCore, OwnWindowKeysSteerThePlayback) {
    {
        // Declared first, so the observer outlives the playback.
        FirstPicture ready;
        Playback playback;
        playback.player.SetObserver(&ready);
        playback.Start(MakeFixture(AudioVideoSpec()));
        ASSERT_TRUE(ready.Wait(5s));
        ASSERT_TRUE(playback.PollUntil([&] { return playback.PositionMs() > 300; }, 5s));
        EXPECT_EQ(playback.Diagnostics().windowMade.load(), 1);

        PushKey(SDLK_SPACE);
        ASSERT_TRUE(playback.PollUntil(
            [&] { return playback.player.PauseState() == kPauseStatePaused; }, 1s));
        PushKey(SDLK_SPACE);
        ASSERT_TRUE(playback.PollUntil(
            [&] { return playback.player.PauseState() == kPauseStatePlaying; }, 1s));

        // From about 0.4 s, 5 s on is past the end of the 3 s file: the playback ends.
        PushKey(SDLK_RIGHT);
        ASSERT_TRUE(playback.WaitForReturn(3s));
        EXPECT_EQ(playback.recorder.ended.load(), 1);
    }

    for (const Uint32 stopEvent : {Uint32{SDL_KEYDOWN}, Uint32{SDL_QUIT}}) {
        FirstPicture ready;
        Playback again;
        again.player.SetObserver(&ready);
        again.Start(MakeFixture(AudioVideoSpec()));
        ASSERT_TRUE(ready.Wait(5s));
        if (stopEvent == SDL_KEYDOWN) {
            PushKey(SDLK_ESCAPE);
        } else {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
        const Clock::time_point pushed = Clock::now();
        ASSERT_TRUE(again.WaitForReturn(2s));
        EXPECT_LT(Seconds(again.returnedAt - pushed), SlackSec(0.5));
        EXPECT_EQ(again.recorder.ended.load(), 0);
    }
}

}  // namespace
}  // namespace player_test
