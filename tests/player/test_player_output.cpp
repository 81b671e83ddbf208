// The audio callback on a prepared sample FIFO: what it plays, the silence after it, the clock.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "player/player_constants.h"
#include "player/player_output.h"
#include "player/player_state.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace {

constexpr int kCallbackBytes = kAudioCallbackSamples * kOutputBytesPerSample;  // 16384
constexpr int16_t kSampleValue = 1000;

class AudioCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_.host = &host_;
        state_.startMs = 0;
        state_.audioClockMs = 0;
        state_.inputEnded = 0;
        state_.stopAll = 0;
        state_.pauseState = kPauseStatePlaying;
        state_.videoStreamIndex = -1;
        state_.obtainedSpec.format = AUDIO_S16SYS;
        state_.fifoLock.reset(SDL_CreateMutex());
        state_.sampleFifo.reset(
            av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, kOutputChannels, kAudioCallbackSamples));
        ASSERT_TRUE(state_.fifoLock && state_.sampleFifo);
    }
    void TearDown() override {
        state_.sampleFifo.reset();
        state_.fifoLock.reset();
        state_.host = nullptr;
        state_.pauseState = 0;
        state_.audioClockMs = 0;
        state_.inputEnded = 0;
        state_.stopAll = 0;
    }

    void WriteSamples(int count) {
        std::vector<int16_t> samples(static_cast<size_t>(count) * kOutputChannels, kSampleValue);
        void* planes[] = {samples.data()};
        ASSERT_EQ(av_audio_fifo_write(state_.sampleFifo.get(), planes, count), count);
    }

    std::vector<uint8_t> Callback() {
        std::vector<uint8_t> buffer(kCallbackBytes, 0x55);
        FillAudioBuffer(state_, buffer.data(), kCallbackBytes);
        return buffer;
    }

    PlayerState& state_ = GetPlayerState();
    PlayerHost host_;
};

TEST_F(AudioCallbackTest, ShortFifoPlaysWhatItHasThenSilence) {
    WriteSamples(1000);
    const std::vector<uint8_t> buffer = Callback();
    std::vector<int16_t> values(kCallbackBytes / 2);
    std::memcpy(values.data(), buffer.data(), buffer.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // 4000 bytes of sound (1000 frames of 2 channels), then 12384 bytes of silence.
        ASSERT_EQ(values[i], i < 2000 ? kSampleValue : 0) << "at sample " << i;
    }
    EXPECT_DOUBLE_EQ(state_.audioClockMs.load(), 1000.0 * 1000.0 / kOutputSampleRate);
    EXPECT_DOUBLE_EQ(host_.currentPositionMs.load(), state_.audioClockMs.load());
    EXPECT_EQ(host_.playbackEnded.load(), 0) << "the input has not ended";
}

TEST_F(AudioCallbackTest, PausedPlaysSilenceAndTheClockStandsStill) {
    WriteSamples(kAudioCallbackSamples);
    state_.audioClockMs = 500.0;
    state_.pauseState = kPauseStatePaused;
    for (int call = 0; call < 3; ++call) {
        const std::vector<uint8_t> buffer = Callback();
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), kCallbackBytes);
    }
    EXPECT_EQ(state_.audioClockMs.load(), 500.0);
    EXPECT_EQ(av_audio_fifo_size(state_.sampleFifo.get()), kAudioCallbackSamples);
}

TEST_F(AudioCallbackTest, EndsThePlaybackOnceTheEndedInputHasPlayedOut) {
    WriteSamples(kAudioCallbackSamples + 10);
    state_.inputEnded = 1;
    Callback();
    EXPECT_EQ(host_.playbackEnded.load(), 0) << "10 sample frames are still to play";
    Callback();
    EXPECT_EQ(host_.playbackEnded.load(), 1);
    EXPECT_EQ(state_.stopAll.load(), 1);
}

}  // namespace
