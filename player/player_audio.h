// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sound side: the audio decoding thread converts decoded sound into the sample FIFO; the
// device's callback takes it from there and sets the audio clock.

#include <cstdint>

struct PlayerState;

void AudioDecodeThread(PlayerState& state);
// The audio callback's work on one device buffer of `len` bytes (callable directly in tests).
void FillAudioBuffer(PlayerState& state, uint8_t* stream, int len);
