// SPDX-License-Identifier: GPL-3.0-or-later
// Time from Player::Start to the first picture on the screen, for one playback of FILE (SDL's dummy
// drivers when the environment names them). Prints the wall milliseconds and the CPU
// milliseconds the process spent meanwhile (which a loaded machine does not stretch). One
// playback per process, so each pays what the first Play after start-up pays.

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "player/player.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1.0e6;
}

class FirstPicture : public PlayerObserver {
  public:
    void PicturePresented(const uint8_t*, int, int, int, double, int64_t, int64_t) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (!shown_) {
            shownAt_ = Clock::now();
            cpuAtShown_ = CpuMs();
            shown_ = true;
            changed_.notify_all();
        }
    }

    // The moment of the first picture; false when none came within the timeout.
    bool Wait(Clock::time_point& at, double& cpuMs) {
        std::unique_lock<std::mutex> guard(lock_);
        const bool shown =
            changed_.wait_for(guard, std::chrono::seconds(10), [this] { return shown_; });
        at = shownAt_;
        cpuMs = cpuAtShown_;
        return shown;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool shown_ = false;
    Clock::time_point shownAt_;
    double cpuAtShown_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: trimbly-bench-play-start FILE\n");
        return 2;
    }
    FirstPicture observer;
    Player player;
    player.SetObserver(&observer);
    PlaybackRequest request;
    request.path = argv[1];
    const Clock::time_point start = Clock::now();
    const double cpuAtStart = CpuMs();
    player.Start(request);
    Clock::time_point shownAt;
    double cpuAtShown = 0;
    const bool shown = observer.Wait(shownAt, cpuAtShown);
    player.Stop();
    player.Wait();
    if (!shown) {
        std::fprintf(stderr, "no picture was shown\n");
        return 1;
    }
    std::printf("%.1f %.1f\n", std::chrono::duration<double, std::milli>(shownAt - start).count(),
                cpuAtShown - cpuAtStart);
    return 0;
}
