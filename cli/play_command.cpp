// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli play FILE [--start TIME]: the preview player in a window of its own, with sound.
// Space pauses and resumes, Left and Right seek by 5 s, Escape or closing the window stops.
// With SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy it plays headless, in real time.

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_command.h"
#include "engine/media_errors.h"
#include "player/player_core.h"
#include "player/player_host.h"

namespace {

// How often the command looks at the published end of the media, as the main window's timer does.
constexpr auto kEndPollPeriod = std::chrono::milliseconds(50);

volatile std::sig_atomic_t interrupted = 0;

void StopOnSignal(int /*signal*/) {
    interrupted = 1;
    PlayerStop();  // atomic stores only
}

int RunPlay(const std::vector<std::string>& args) {
    std::string path;
    bool havePath = false;
    double startSec = 0;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--start") {
            const std::optional<double> time =
                i + 1 < args.size() ? ParseCliTime(args[i + 1]) : std::nullopt;
            if (!time || *time < 0) {
                std::fprintf(stderr, "trimbly-cli play: --start needs a TIME\n");
                return kExitUsage;
            }
            startSec = *time;
            ++i;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "trimbly-cli play: unknown option '%s'\n", arg.c_str());
            return kExitUsage;
        } else if (havePath) {
            std::fprintf(stderr, "trimbly-cli play: one FILE only\n");
            return kExitUsage;
        } else {
            path = arg;
            havePath = true;
        }
    }
    if (!havePath || path.empty()) {
        std::fprintf(stderr, "usage: trimbly-cli play FILE [--start TIME]\n");
        return kExitUsage;
    }

    PlayerHost host;
    host.path = path;
    host.startPositionMs = startSec * 1000.0;
    PlayerPauseState();  // makes the player's state before a signal can reach it
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);

    // The player publishes the end of the media; its host stops it (as the main window does).
    std::atomic<bool> finished{false};
    std::thread watcher([&host, &finished] {
        while (!finished.load()) {
            if (host.playbackEnded.load()) {
                PlayerStop();
            }
            std::this_thread::sleep_for(kEndPollPeriod);
        }
    });
    const int32_t result = PlayerRun(&host);
    finished.store(true);
    watcher.join();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    if (result != 0) {
        std::fprintf(
            stderr, "trimbly-cli: %s cannot be played: %s\n", path.c_str(),
            result < 0 ? MediaErrorText(result).c_str() : "a player thread cannot be made");
        return kExitFailed;
    }
    std::printf("%" PRId64 "\n", static_cast<int64_t>(host.currentPositionMs.load()));
    return interrupted ? kExitInterrupted : kExitOk;
}

const CliCommandRegistration kPlay({
    "play",
    60,
    "play FILE [--start TIME]",
    "play FILE in a window with sound (Space pause, Left/Right 5 s, Escape stop); prints the last "
    "position in ms",
    "trimbly-cli play holiday.mp4 --start 1:30",
    RunPlay,
});

}  // namespace
