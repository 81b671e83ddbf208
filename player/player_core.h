// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview player: one per process, at most one playback at a time. PlayerRun plays the
// host's file on the calling thread and returns when the playback has ended and is closed; the
// other calls steer it from any thread and never block.

#include <atomic>
#include <cstdint>

#include "player/player_host.h"

// Opens the host's file, plays it and closes it. Waits first for a previous playback to close.
// 0 after a playback; 1 when a player thread cannot be made; a negative FFmpeg code when the file
// cannot be played (no path, cannot be opened, no stream to play, out of memory). Everything it
// made is released and every thread it started is joined on every path.
int32_t PlayerRun(PlayerHost* host);

// Pauses a playing player, resumes a paused one.
void PlayerTogglePause();
// Seeks to a position in milliseconds from the beginning of the file. Pauses at once; the player
// plays again when the seek is done. Ignored while no file is open.
void PlayerSeekToMs(double ms);
// Seeks to thousandths of the duration (0 to 1000).
void PlayerSeekToPermille(int32_t permille);
// Asks the playback to end and returns at once; PlayerRun closes it on its own thread.
void PlayerStop();

// 2 while paused.
int32_t PlayerPauseState();
// The generation of the latest seek call: each seek call takes the next number.
int64_t PlayerSeekGeneration();

// What the playback showed, for tests and diagnostics. Reset by PlayerRun.
struct PlayerDiagnostics {
    std::atomic<int64_t> framesPresented{0};
    std::atomic<int64_t> framesDropped{0};  // late, with the next picture due as well
    // Position (ms from the beginning) of the first frame shown after the last seek; -1 none.
    std::atomic<double> firstFrameAfterSeekMs{-1};
    std::atomic<int32_t> audioDeviceOpen{0};
    std::atomic<int32_t> windowMade{0};
    std::atomic<int64_t> lastShownGeneration{-1};  // of the last picture shown
    std::atomic<int32_t> threadsRunning{0};        // player threads not yet ended
};
const PlayerDiagnostics& GetPlayerDiagnostics();

// Sees what a playback hands to the screen and to the sound device, on the player's threads, for
// tests and measurements. Set it while no playback runs; it must return quickly.
class PlayerObserver {
  public:
    virtual ~PlayerObserver() = default;
    // A picture is shown: its luma plane (the decoded size, or the preview size when it was
    // bigger), its position (ms from the beginning), its seek generation, and the steady time
    // (av_gettime_relative) at which the player checked, just before showing it, that no newer
    // seek had been asked for.
    virtual void PicturePresented(const uint8_t* luma, int pitch, int width, int height,
                                  double positionMs, int64_t generation, int64_t checkedAtUs) = 0;
    // Interleaved 16-bit stereo sound handed to the device at `atUs`, which plays it from then.
    virtual void SoundHanded(const int16_t* samples, int sampleFrames, int64_t generation,
                             int64_t atUs) = 0;
};
void SetPlayerObserver(PlayerObserver* observer);
