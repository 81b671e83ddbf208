// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Plays generated files with a Player of the test's own and hears what it tells.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "player/player.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_timing.h"

namespace player_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The generated 3 s files the playback tests use.
inline FixtureSpec AudioVideoSpec() {
    FixtureSpec spec;
    spec.name = "player-av";
    return spec;
}
inline FixtureSpec VideoOnlySpec() {
    FixtureSpec spec;
    spec.name = "player-video";
    spec.audioCodec = 0;
    return spec;
}
inline FixtureSpec AudioOnlySpec() {
    FixtureSpec spec;
    spec.name = "player-audio";
    spec.videoCodec = 0;
    return spec;
}

inline double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Hears a Player's playbacks: counts the ends of the media and records when each closed.
class PlaybackRecorder : public PlaybackListener {
  public:
    void PositionChanged(uint64_t /*playback*/, double /*positionMs*/) override {
        positions.fetch_add(1);
    }
    void MediaEnded(uint64_t /*playback*/) override { ended.fetch_add(1); }
    void PlaybackClosed(uint64_t playback, int32_t result) override {
        closedResult.store(result);
        closedAt.store(Clock::now());
        closedPlayback.store(playback);
    }

    std::atomic<int64_t> positions{0};
    std::atomic<int32_t> ended{0};
    std::atomic<int32_t> closedResult{-9999};
    std::atomic<Clock::time_point> closedAt{};
    std::atomic<uint64_t> closedPlayback{0};
};

// One playback of a Player of its own, started as the main window starts one.
class Playback {
  public:
    Playback() = default;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void Start(const std::string& path, double startPositionMs = 0, uintptr_t window = 0) {
        PlaybackRequest request;
        request.path = path;
        request.startPositionMs = startPositionMs;
        request.nativeWindow = window;
        started = Clock::now();
        number = player.Start(request);
    }

    bool Returned() const { return recorder.closedPlayback.load() == number && number != 0; }

    // Polls until `done` holds (true) or the timeout passes (false; the timeout stretches in a
    // sanitizer build).
    bool PollUntil(const std::function<bool()>& done, Clock::duration timeout) {
        const Clock::time_point deadline = Clock::now() + Slack(timeout);
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    // Waits for the playback to close; false on a timeout, after which it is stopped. Joined
    // either way.
    bool WaitForReturn(Clock::duration timeout = 15s) {
        const bool ok = PollUntil([this] { return Returned(); }, timeout);
        if (!ok) {
            player.Stop();
        }
        result = player.Wait();
        returnedAt = recorder.closedAt.load();
        return ok;
    }

    double PositionMs() const { return player.PositionMs(); }
    const PlayerDiagnostics& Diagnostics() const { return player.Diagnostics(); }

    PlaybackRecorder recorder;  // declared before the player: it outlives the playback
    Player player{&recorder};
    uint64_t number = 0;
    int32_t result = -9999;
    Clock::time_point started;
    Clock::time_point returnedAt;
};

}  // namespace player_test
