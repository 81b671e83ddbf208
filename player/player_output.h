// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The player's output: SDL set-up for one playback, drawing of each picture, and the
// audio callback that feeds the sound device from the sample FIFO.

#include <SDL2/SDL.h>

#include <cstdint>

struct AVFrame;
struct PlayerState;

// Initialises SDL, opens the audio device (without one the wall clock leads) and makes the
// window, renderer and texture. Failures leave the picture or the sound out and the playback goes
// on; only SDL's events and timers are needed (a negative result without them).
int SetupOutput(PlayerState& state);
// Draws a planar YUV 4:2:0 picture letterboxed into the window; the texture follows its size.
void PresentPicture(PlayerState& state, const AVFrame* picture);
// Draws the last picture again (the window was exposed or resized).
void RedrawPicture(PlayerState& state);
// Releases the texture, the renderer, the window and the audio device, in that order.
void ReleaseOutput(PlayerState& state);
// SDL's audio callback (FillAudioBuffer does its work).
void AudioCallback(void* userdata, Uint8* stream, int len);
