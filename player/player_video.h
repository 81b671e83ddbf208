// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The picture side: the video decoding thread fills the picture queue; the event loop shows each
// picture when the master clock reaches its time.

#include <cstdint>

struct PlayerState;

void VideoDecodeThread(PlayerState& state);
// Playback thread: drops stale pictures, shows those that are due, and returns how many
// milliseconds to wait before the next one is (at most kWaitSliceMs).
double RefreshVideo(PlayerState& state);
