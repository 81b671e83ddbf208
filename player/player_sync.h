// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which clock leads, the position given to the listener, and the end of the media. Run by the
// playback thread, the only writer of the published position and of the external clock.

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFrame;
struct PlayerState;

// True while the sound leads: there is sound, a device plays it, and it has not run dry for good.
bool SoundLeads(const PlayerState& state);
// The master clock in absolute milliseconds; NaN while it runs from an older generation.
double MasterClockMs(const PlayerState& state, int64_t nowUs, int64_t generation);
// Follows the pause on the external clock, lets the wall clock lead when the sound has run dry,
// publishes the position, and ends the playback at the end of the media.
void UpdatePlayback(PlayerState& state);
