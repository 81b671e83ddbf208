#pragma once

// The player's output: SDL set-up for one playback, drawing of each scaled picture, and the
// audio callback that feeds the sound device from the sample FIFO.

#include <SDL2/SDL.h>

#include <cstdint>

struct PlayerState;

// Initialises SDL, opens the audio device (without one the wall clock leads) and makes the
// window, renderer and texture. Failures leave the picture or the sound out and the playback goes
// on; only SDL's events and timers are needed (a negative result without them).
int SetupOutput(PlayerState& state);
// Draws scaledPlanes letterboxed into the window.
void PresentPicture(PlayerState& state);
// Draws the last picture again (the window was exposed or resized).
void RedrawPicture(PlayerState& state);
// Releases the texture, the renderer, the window and the audio device, in that order.
void ReleaseOutput(PlayerState& state);
// SDL's audio callback.
void AudioCallback(void* userdata, Uint8* stream, int len);
// The callback's work on a buffer, callable directly (tests).
void FillAudioBuffer(PlayerState& state, uint8_t* stream, int len);
