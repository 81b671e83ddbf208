// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers the preview player is built on.

#include <cstdint>

// Packet queue.
constexpr int32_t kQueueEntryOverheadBytes = 100;  // added to byteSize per entry
constexpr int32_t kQueueNotEmptyBytes = 80;        // byteSize above this: at least one entry

// The results of a playback (other failures are negative FFmpeg or engine codes).
constexpr int32_t kPlaybackOk = 0;
constexpr int32_t kPlaybackThreadFailed = 1;

// Pause state: 2 is paused, anything else playing; 1 is written when playback resumes.
constexpr int32_t kPauseStatePaused = 2;
constexpr int32_t kPauseStatePlaying = 1;

// The longest any player thread waits before it looks again at a stop, a pause, a seek or SDL's
// events.
constexpr int kWaitSliceMs = 10;

// Decoded pictures waiting for their time.
constexpr int kPictureQueueSize = 6;
// The sound of a start or a seek begins once this many pictures wait after the first one shown.
constexpr int kPicturesAheadAtStart = kPictureQueueSize - 1;
// A picture decoded this late behind the master clock is dropped before it is scaled.
constexpr double kLateDecodeDropMs = 40.0;
// A picture this close to its time (or later) is shown now.
constexpr double kPresentWithinMs = 1.0;
// After the first picture of a start or a seek, pictures wait this long at most for the sound to
// start before they go on at their own pace.
constexpr double kAudioStartWaitMs = 500.0;
constexpr double kAudioStarvedLeadMs = 1000.0;  // picture this far ahead with no audio queued

// Read-ahead and buffering limits, in seconds.
constexpr double kAudioReadAheadSec = 10.0;
constexpr double kVideoOnlyReadAheadSec = 5.0;
constexpr double kSampleFifoLimitSec = 5.0;

// The end of the media is near when the picture is this close to the duration.
constexpr double kEndMarginMs = 300.0;

// Seek by thousandths of the duration.
constexpr int32_t kPermilleMax = 1000;
// A container duration above this is not believed; the chosen stream's duration is used.
constexpr double kMaxBelievedDurationSec = 20000.0;

// A picture bigger than this is reduced to this size before it is shown.
constexpr int kPreviewWidth = 1280;
constexpr int kPreviewHeight = 720;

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
