// SPDX-License-Identifier: GPL-3.0-or-later
// A/V sync measured on what the player hands out: a generated 10 s file whose pictures carry
// their frame number and whose sound carries each sample's index (16-bit PCM, so the marks
// survive exactly). When a picture is shown, the sound at the device is the time of the last
// buffer handed to it plus the time since, within that buffer's length; the picture's mark must
// agree with it.
//
// Sound device: SDL's dummy driver (tests/CMakeLists.txt sets SDL_AUDIODRIVER=dummy). It runs the
// callback on SDL's audio thread and then waits one buffer's duration before asking for the next,
// as a real device asks for the next buffer when it has played the one before: the same pull and
// the same timing, with the buffer handed over at the moment it starts to play. The disk driver
// with SDL_DISKAUDIODELAY=0 asks for buffers as fast as they come, which is not real time, so
// sync measured on it would say nothing about what a user hears.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "player/player.h"
#include "player/player_clock.h"
#include "player/player_constants.h"
#include "tests/player/player_test_support.h"

namespace player_test {
namespace {

constexpr double kMeanLimitMs = 20.0;
constexpr double kWorstLimitMs = 45.0;

FixtureSpec TimeCodedSpec() {
    FixtureSpec spec;
    spec.name = "player-av-sync";
    spec.extension = "mov";
    spec.durationSec = 10.0;
    spec.bFrames = false;     // no reordering delay the container would have to shift
    spec.audioCodec = 65536;  // PCM S16LE
    spec.timeCodedAudio = true;
    return spec;
}

class SyncRecorder : public PlayerObserver {
  public:
    struct Buffer {
        int64_t atUs;
        int64_t firstSample;
        int frames;
    };
    struct Picture {
        int64_t atUs;
        int frame;
    };

    void PicturePresented(const uint8_t* luma, int pitch, int width, int height,
                          double /*positionMs*/, int64_t /*generation*/,
                          int64_t /*checkedAtUs*/) override {
        const int frame = ReadFixtureFrameNumber(luma, pitch, width, height);
        std::lock_guard<std::mutex> guard(lock);
        pictures.push_back({NowUs(), frame});
    }
    void SoundHanded(const int16_t* samples, int sampleFrames, int64_t /*generation*/,
                     int64_t atUs) override {
        std::lock_guard<std::mutex> guard(lock);
        buffers.push_back({atUs, ReadFixtureSampleIndex(samples[0], samples[1]), sampleFrames});
    }

    std::mutex lock;
    std::vector<Buffer> buffers;
    std::vector<Picture> pictures;
};

TEST(AvSync, PicturesMeetTheirSoundAtTheDevice) {
    const FixtureSpec spec = TimeCodedSpec();
    const std::string path = MakeFixture(spec);
    SyncRecorder recorder;
    Playback playback;
    playback.player.SetObserver(&recorder);
    playback.Start(path);
    const bool ended = playback.WaitForReturn(30s);
    ASSERT_TRUE(ended);
    ASSERT_EQ(playback.Diagnostics().audioDeviceOpen.load(), 1);

    const double frameMs = 1000.0 * spec.frameRateDen / spec.frameRateNum;
    std::vector<double> offsets;
    for (const SyncRecorder::Picture& picture : recorder.pictures) {
        ASSERT_GE(picture.frame, 0) << "a picture without its frame number";
        // The last buffer handed over before the picture: the sound playing at that moment.
        auto after = std::upper_bound(
            recorder.buffers.begin(), recorder.buffers.end(), picture.atUs,
            [](int64_t atUs, const SyncRecorder::Buffer& b) { return atUs < b.atUs; });
        if (after == recorder.buffers.begin()) {
            continue;  // no sound has reached the device yet
        }
        const SyncRecorder::Buffer& buffer = *(after - 1);
        const double bufferMs = buffer.frames * 1000.0 / kOutputSampleRate;
        const double sinceMs = static_cast<double>(picture.atUs - buffer.atUs) / 1000.0;
        const double soundMs =
            buffer.firstSample * 1000.0 / kOutputSampleRate + std::min(sinceMs, bufferMs);
        offsets.push_back(picture.frame * frameMs - soundMs);
        if (std::abs(offsets.back()) > kMeanLimitMs) {
            std::printf("frame %d shown %.1f ms off its sound\n", picture.frame, offsets.back());
        }
    }
    // Most of the 250 pictures are measured: only the first is shown before its sound (the sound
    // starts with the device's next buffer after it), and a picture is skipped when the player
    // was held up and the next one was due as well.
    ASSERT_GE(offsets.size(), 200u);
    double sum = 0;
    double worst = 0;
    for (const double offset : offsets) {
        sum += std::abs(offset);
        worst = std::max(worst, std::abs(offset));
    }
    const double mean = sum / static_cast<double>(offsets.size());
    EXPECT_LE(mean, kMeanLimitMs);
    EXPECT_LE(worst, kWorstLimitMs);
    std::printf("A/V offset over %zu pictures: mean %.1f ms, worst %.1f ms\n", offsets.size(), mean,
                worst);
}

}  // namespace
}  // namespace player_test
