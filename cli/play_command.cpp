// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli play FILE [--start TIME]: the preview player in a window of its own, with sound.
// Space pauses and resumes, Left and Right seek by 5 s, Escape or closing the window stops.
// With SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy it plays headless, in real time.

#include <atomic>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "engine/media_errors.h"
#include "player/player.h"

namespace {

// A signal's exit status is this plus its number (130 for SIGINT, 143 for SIGTERM, 129 for
// SIGHUP), as a shell reports a program the signal ended.
constexpr int kExitSignalBase = 128;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t stopSignal = 0;
// The player a signal stops; set while it plays.
std::atomic<Player*> signalledPlayer{nullptr};
static_assert(std::atomic<Player*>::is_always_lock_free);

// A display to open the window on: X or Wayland, or a video driver SDL was told to use (the dummy
// driver plays without a window).
bool HasDisplayToPlayIn() {
    for (const char* variable : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value) {
            return true;
        }
    }
    return false;
}

void StopOnSignal(int signal) {
    stopSignal = signal;
    if (Player* player = signalledPlayer.load()) {
        player->Stop();  // atomic operations only
    }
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
    if (!HasDisplayToPlayIn()) {
        std::fprintf(stderr,
                     "trimbly-cli play: there is no display to play %s in (neither DISPLAY nor "
                     "WAYLAND_DISPLAY is set; SDL_VIDEODRIVER=dummy plays without a window)\n",
                     path.c_str());
        return kExitFailed;
    }

    PlaybackRequest request;
    request.path = path;
    request.startPositionMs = startSec * 1000.0;
    // The playback ends by itself at the end of the media, or at a signal.
    Player player;
    signalledPlayer.store(&player);
    for (const int signal : kStopSignals) {
        std::signal(signal, StopOnSignal);
    }
    player.Start(request);
    if (stopSignal != 0) {
        player.Stop();  // a signal that came before the start
    }
    const int32_t result = player.Wait();
    for (const int signal : kStopSignals) {
        std::signal(signal, SIG_DFL);
    }
    signalledPlayer.store(nullptr);

    if (result != 0) {
        std::fprintf(
            stderr, "trimbly-cli: %s cannot be played: %s\n", path.c_str(),
            result < 0 ? MediaErrorText(result).c_str() : "a player thread cannot be made");
        return kExitFailed;
    }
    std::printf("%" PRId64 "\n", static_cast<int64_t>(player.PositionMs()));
    return stopSignal != 0 ? kExitSignalBase + stopSignal : kExitOk;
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
