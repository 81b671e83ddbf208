// SPDX-License-Identifier: GPL-3.0-or-later
// The audio callback on a prepared sample FIFO: what it plays, the silence after it, the audio
// clock it sets (the time of the sound at the device), and sound left from before a seek.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "player/player_audio.h"
#include "player/player_clock.h"
#include "player/player_constants.h"
#include "player/player_state.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace {

constexpr int kCallbackBytes = kAudioCallbackSamples * kOutputBytesPerSample;  // 16384
constexpr int16_t kSampleValue = 1000;
constexpr double kFifoStartMs = 2000.0;

class AudioCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        generation_ = state_.seek.generation.load();
        state_.playback = 1;  // a playback that runs: not stopped
        state_.pauseState = kPauseStatePlaying;
        state_.obtainedSpec.format = AUDIO_S16SYS;
        state_.audioClock.Reset();
        std::lock_guard<std::mutex> guard(state_.fifoLock);
        state_.sampleFifo.reset(
            av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, kOutputChannels, kAudioCallbackSamples));
        ASSERT_TRUE(state_.sampleFifo);
        state_.fifoSerial = generation_;
        state_.fifoStartMs = kFifoStartMs;
    }
    void TearDown() override {
        std::lock_guard<std::mutex> guard(state_.fifoLock);
        state_.sampleFifo.reset();
        state_.fifoSerial = -1;
        state_.pauseState = 0;
        state_.audioClock.Reset();
    }

    void WriteSamples(int count) {
        std::vector<int16_t> samples(static_cast<size_t>(count) * kOutputChannels, kSampleValue);
        void* planes[] = {samples.data()};
        std::lock_guard<std::mutex> guard(state_.fifoLock);
        ASSERT_EQ(av_audio_fifo_write(state_.sampleFifo.get(), planes, count), count);
    }

    int FifoSize() {
        std::lock_guard<std::mutex> guard(state_.fifoLock);
        return av_audio_fifo_size(state_.sampleFifo.get());
    }

    // The buffer filled, and the steady time just before the call.
    std::vector<uint8_t> Callback(int64_t* calledAtUs = nullptr) {
        std::vector<uint8_t> buffer(kCallbackBytes, 0x55);
        if (calledAtUs) {
            *calledAtUs = NowUs();
        }
        FillAudioBuffer(state_, buffer.data(), kCallbackBytes);
        return buffer;
    }

    PlayerState state_{nullptr};
    int64_t generation_ = 0;
};

TEST_F(AudioCallbackTest, ShortFifoPlaysWhatItHasThenSilence) {
    WriteSamples(1000);
    int64_t calledAtUs = 0;
    const std::vector<uint8_t> buffer = Callback(&calledAtUs);
    std::vector<int16_t> values(kCallbackBytes / 2);
    std::memcpy(values.data(), buffer.data(), buffer.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // 4000 bytes of sound (1000 frames of 2 channels), then 12384 bytes of silence.
        ASSERT_EQ(values[i], i < 2000 ? kSampleValue : 0) << "at sample " << i;
    }
    // The device holds all of it: the clock reads the buffer's start now, its end once played.
    const double playedMs = 1000.0 * 1000.0 / kOutputSampleRate;
    EXPECT_NEAR(state_.audioClock.Read(calledAtUs, generation_), kFifoStartMs, 1.0);
    EXPECT_DOUBLE_EQ(state_.audioClock.Read(calledAtUs + 1000000, generation_),
                     kFifoStartMs + playedMs);
    EXPECT_TRUE(std::isnan(state_.audioClock.Read(calledAtUs, generation_ + 1)))
        << "a clock of one generation is not read as the time of another";
}

TEST_F(AudioCallbackTest, PausedPlaysSilenceAndTheClockStandsStill) {
    WriteSamples(kAudioCallbackSamples);
    state_.audioClock.Set(500.0, NowUs() - 1000000, 0, generation_);
    state_.pauseState = kPauseStatePaused;
    for (int call = 0; call < 3; ++call) {
        const std::vector<uint8_t> buffer = Callback();
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), kCallbackBytes);
    }
    EXPECT_EQ(state_.audioClock.Read(NowUs() + 500000, generation_), 500.0);
    EXPECT_EQ(FifoSize(), kAudioCallbackSamples);
}

TEST_F(AudioCallbackTest, SoundFromBeforeTheLatestSeekIsDropped) {
    WriteSamples(kAudioCallbackSamples);
    {
        std::lock_guard<std::mutex> guard(state_.fifoLock);
        state_.fifoSerial = generation_ - 1;
    }
    const std::vector<uint8_t> buffer = Callback();
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), kCallbackBytes);
    EXPECT_EQ(FifoSize(), 0);
    EXPECT_EQ(state_.audioClock.Serial(), -1) << "the clock is not set from stale sound";
}

// A stop is heard at once: the callback plays silence before the playback's threads wind down.
TEST_F(AudioCallbackTest, StoppedPlaysSilenceAtOnce) {
    WriteSamples(kAudioCallbackSamples);
    StopThrough(state_, 1);
    const std::vector<uint8_t> buffer = Callback();
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), kCallbackBytes);
    EXPECT_EQ(FifoSize(), kAudioCallbackSamples);
}

}  // namespace
