#pragma once

// The numbers the preview player is built on.

#include <cstdint>

// Packet queue.
constexpr int32_t kQueueEntryOverheadBytes = 100;  // added to byteSize per entry
constexpr int32_t kQueueNotEmptyBytes = 80;        // byteSize above this: at least one entry

// Player results (other failures are negative FFmpeg codes).
constexpr int32_t kPlayerRunOk = 0;
constexpr int32_t kPlayerRunThreadFailed = 1;

// Pause state: 2 is paused, anything else playing; 1 is written when playback resumes.
constexpr int32_t kPauseStatePaused = 2;
constexpr int32_t kPauseStatePlaying = 1;

// The refresh event: SDL_USEREVENT + 1, pushed without registering a type.
constexpr uint32_t kRefreshEventType = 0x8001;

// Fixed sleeps, in milliseconds.
constexpr int kRefreshPeriodMs = 5;
constexpr int kReadThreadStartDelayMs = 400;
constexpr int kDisplayPausedSleepMs = 40;
constexpr int kDisplayNoPacketSleepMs = 30;
constexpr int kReadQueueFullSleepMs = 40;
constexpr int kReadEndSleepMs = 80;
constexpr int kAudioWaitSleepMs = 10;
constexpr int kAudioIdleSleepMs = 30;
constexpr int kEventWaitTimeoutMs = 10;  // a blocked wait on a wrapped X window never wakes

// Pacing: a frame early by more than a step sleeps that step, once.
constexpr int kPacingStepsMs[] = {160, 80, 40};
constexpr double kAudioStarvedLeadMs = 1000.0;  // picture this far ahead with no audio queued

// Read-ahead and buffering limits, in seconds.
constexpr double kAudioReadAheadSec = 10.0;
constexpr double kVideoOnlyReadAheadSec = 5.0;
constexpr double kSampleFifoLimitSec = 5.0;
constexpr double kSeekGiveUpAudioSec = 2.0;

// The end of the media is near when the picture is this close to the duration.
constexpr double kEndMarginMs = 300.0;

// Seek by thousandths of the duration.
constexpr int32_t kPermilleMax = 1000;
// A container duration above this is not believed; the chosen stream's duration is used.
constexpr double kMaxBelievedDurationSec = 20000.0;

// The preview picture every frame is scaled to.
constexpr int kPreviewWidth = 1280;
constexpr int kPreviewHeight = 720;
constexpr int kPreviewAlign = 2;

// Output sound: 44100 Hz, signed 16-bit, stereo, 4096 sample frames per callback.
constexpr int kOutputSampleRate = 44100;
constexpr int kOutputChannels = 2;
constexpr int kOutputBytesPerSample = 4;
constexpr int kAudioCallbackSamples = 4096;
constexpr int kSampleFifoInitialSamples = 409600;
constexpr int kMixMaxVolume = 128;

// The player's own window (when the host gives none) fits in this size.
constexpr int kOwnWindowMaxWidth = 1280;
constexpr int kOwnWindowMaxHeight = 720;
// Left and Right keys in the player's own window seek by this much.
constexpr double kKeySeekStepMs = 5000.0;
