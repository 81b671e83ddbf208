// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs a playback on its own thread, as the main window does, and polls the host record the way
// its playback timer does.

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "player/player_core.h"
#include "player/player_host.h"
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

class Playback {
  public:
    Playback() = default;
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;
    ~Playback() {
        if (thread_.joinable()) {
            PlayerStop();
            thread_.join();
        }
    }

    void Start(const std::string& path, double startPositionMs = 0, uintptr_t window = 0) {
        host.path = path;
        host.startPositionMs = startPositionMs;
        host.nativeWindow = window;
        started = Clock::now();
        thread_ = std::thread([this] {
            result = PlayerRun(&host);
            returnedAt = Clock::now();
            returned.store(true);
        });
    }

    // Polls until `done` holds (true) or the timeout passes (false; the timeout stretches in a
    // sanitizer build). Like the main window's timer, it stops the player when the end of the
    // media is published.
    bool PollUntil(const std::function<bool()>& done, Clock::duration timeout,
                   bool stopAtEnd = true) {
        const Clock::time_point deadline = Clock::now() + Slack(timeout);
        while (!done()) {
            if (Clock::now() > deadline) {
                return false;
            }
            if (stopAtEnd && host.playbackEnded.load()) {
                PlayerStop();
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // Waits for PlayerRun to return (stopping at the end of the media); false on a timeout, after
    // which the playback is stopped and joined.
    bool WaitForReturn(Clock::duration timeout = 15s) {
        const bool ok = PollUntil([this] { return returned.load(); }, timeout);
        if (!ok) {
            PlayerStop();
        }
        thread_.join();
        return ok;
    }

    double PositionMs() const { return host.currentPositionMs.load(); }

    PlayerHost host;
    std::atomic<bool> returned{false};
    int32_t result = -9999;
    Clock::time_point started;
    Clock::time_point returnedAt;

  private:
    std::thread thread_;
};

}  // namespace player_test
