// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The host of a playback: the main window's record (or the command line's), which names the file
// and the surface, and receives the position and the end of the media.

#include <atomic>
#include <cstdint>
#include <string>

struct PlayerHost {
    // Read once by PlayerRun.
    std::string path;            // UTF-8
    uintptr_t nativeWindow = 0;  // X11 window to draw into; 0: see openOwnWindow
    bool openOwnWindow = true;   // without nativeWindow: a window of the player's own, or none
    double startPositionMs = 0;  // where the playback begins (0: the beginning)

    // Written by the player threads, polled by the host; relaxed.
    std::atomic<double> currentPositionMs{0};
    std::atomic<int32_t> playbackEnded{0};  // 1 at the end of the media; the host clears it
};
