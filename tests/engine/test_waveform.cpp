// SPDX-License-Identifier: GPL-3.0-or-later
// The sound strip's peaks: loud seconds are loud, quiet ones quiet, computed once and then read
// from the cache, recomputed when the file changes, nothing for a file without sound.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/waveform.h"
#include "tests/support/media_fixtures.h"

namespace {

// A cache folder of the test's own, empty at the start.
std::string FreshCacheFolder(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(FixtureDir()) / "peaks" / name;
    std::filesystem::remove_all(folder);
    return folder.string();
}

// The loudest peak of second s, leaving out the edges where a lossy codec smears one second into
// the next.
float LoudestIn(const std::vector<float>& peaks, int second) {
    constexpr int kEdgeBuckets = 5;
    const int perSecond = static_cast<int>(1 / kWaveformBucketSec);
    float loudest = 0;
    for (int b = second * perSecond + kEdgeBuckets;
         b < (second + 1) * perSecond - kEdgeBuckets && b < static_cast<int>(peaks.size()); ++b) {
        loudest = std::max(loudest, peaks[static_cast<size_t>(b)]);
    }
    return loudest;
}

const std::vector<double> kLevels = {0.05, 0.9, 0.05, 0.5, 0.0, 0.05, 0.9, 0.2};

FixtureSpec TonesSpec(const std::string& name) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = static_cast<double>(kLevels.size());
    spec.toneLevels = kLevels;
    spec.width = 160;
    spec.height = 120;
    return spec;
}

}  // namespace

TEST(Waveform, PeaksAreInTheSecondsOfTheLoudTones) {
    struct Case {
        const char* name;
        const char* extension;
        const char* muxer;
        int audioCodec;
        double tolerance;  // lossy codecs give a little more or less than the level
    };
    const Case cases[] = {
        {"peaks-aac", "mp4", "", 86018, 0.08},
        {"peaks-mp3", "avi", "", 86017, 0.08},
        {"peaks-pcm", "mov", "mov", 65536, 0.002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec = TonesSpec(c.name);
        spec.extension = c.extension;
        spec.muxer = c.muxer;
        spec.audioCodec = c.audioCodec;
        if (c.audioCodec == 86017) {
            spec.videoCodec = 12;
        }
        WaveformRequest request;
        request.path = MakeFixture(spec);
        request.cacheFolder = FreshCacheFolder(c.name);
        std::vector<double> progress;
        const Waveform waveform =
            ComputeWaveform(request, {}, [&](double done) { progress.push_back(done); });
        ASSERT_TRUE(waveform.ok());
        EXPECT_TRUE(waveform.hasSound);
        EXPECT_FALSE(waveform.fromCache);
        EXPECT_NEAR(static_cast<double>(waveform.peaks.size()) * kWaveformBucketSec,
                    static_cast<double>(kLevels.size()), 0.1);
        for (size_t s = 0; s < kLevels.size(); ++s) {
            EXPECT_NEAR(LoudestIn(waveform.peaks, static_cast<int>(s)), kLevels[s], c.tolerance)
                << "second " << s;
        }
        // The loudest bucket of all lies in a loud second.
        const auto loudest = std::max_element(waveform.peaks.begin(), waveform.peaks.end());
        const auto second = static_cast<int>(static_cast<double>(loudest - waveform.peaks.begin()) *
                                             kWaveformBucketSec);
        EXPECT_TRUE(second == 1 || second == 6) << second;
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    }
}

// The second load reads the cache: it answers even with its stop already asked for, which a
// decoding could not. A changed file is decoded again; a damaged cache file is not believed.
TEST(Waveform, IsCachedPerFileAndReadBackWithoutDecoding) {
    const std::string folder = FreshCacheFolder("cache");
    const std::filesystem::path copy = std::filesystem::path(folder) / "copy.mp4";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(MakeFixture(TonesSpec("peaks-cached")), copy);
    WaveformRequest request;
    request.path = copy.string();
    request.cacheFolder = folder;
    std::stop_source stopped;
    stopped.request_stop();

    EXPECT_EQ(ComputeWaveform(request, stopped.get_token()).refusal, MediaRefusal::kStopped);
    const std::string cachePath = WaveformCachePath(request.path, folder);
    ASSERT_FALSE(cachePath.empty());
    EXPECT_FALSE(std::filesystem::exists(cachePath));  // a stopped computation leaves nothing

    const Waveform computed = ComputeWaveform(request);
    ASSERT_TRUE(computed.ok());
    EXPECT_FALSE(computed.fromCache);
    EXPECT_TRUE(std::filesystem::exists(cachePath));

    const Waveform cached = ComputeWaveform(request, stopped.get_token());
    ASSERT_TRUE(cached.ok());
    EXPECT_TRUE(cached.fromCache);
    EXPECT_TRUE(cached.hasSound);
    ASSERT_EQ(cached.peaks.size(), computed.peaks.size());
    for (size_t i = 0; i < cached.peaks.size(); ++i) {
        ASSERT_NEAR(cached.peaks[i], computed.peaks[i], 1.0 / 65535) << i;
    }

    // A damaged cache file is decoded again and replaced.
    std::filesystem::resize_file(cachePath, std::filesystem::file_size(cachePath) - 3);
    EXPECT_EQ(ComputeWaveform(request, stopped.get_token()).refusal, MediaRefusal::kStopped);
    EXPECT_FALSE(ComputeWaveform(request).fromCache);
    EXPECT_TRUE(ComputeWaveform(request).fromCache);

    // The same file, modified: another identity, so decoded again.
    std::filesystem::last_write_time(
        copy, std::filesystem::last_write_time(copy) + std::chrono::seconds(10));
    EXPECT_NE(WaveformCachePath(request.path, folder), cachePath);
    EXPECT_EQ(ComputeWaveform(request, stopped.get_token()).refusal, MediaRefusal::kStopped);
    EXPECT_FALSE(ComputeWaveform(request).fromCache);
}

TEST(Waveform, NoSoundGivesNoStripAndNoError) {
    FixtureSpec spec;
    spec.name = "peaks-silent-file";
    spec.audioCodec = 0;
    WaveformRequest request;
    request.path = MakeFixture(spec);
    request.cacheFolder = FreshCacheFolder("no-sound");
    const Waveform waveform = ComputeWaveform(request);
    EXPECT_TRUE(waveform.ok());
    EXPECT_FALSE(waveform.hasSound);
    EXPECT_TRUE(waveform.peaks.empty());

    request.path = "/nonexistent/peaks.mp4";
    EXPECT_EQ(ComputeWaveform(request).refusal, MediaRefusal::kCannotOpen);
}

// Damaged sound packets are passed over: the seconds around them keep their peaks.
TEST(Waveform, PassesOverDamagedSound) {
    FixtureSpec spec = TonesSpec("peaks-damaged");
    spec.damagedAudioFromSec = 2.2;
    spec.damagedAudioToSec = 2.6;
    WaveformRequest request;
    request.path = MakeFixture(spec);
    request.cacheFolder = FreshCacheFolder("damaged");
    const Waveform waveform = ComputeWaveform(request);
    ASSERT_TRUE(waveform.ok());
    for (const int s : {1, 3, 6}) {
        EXPECT_NEAR(LoudestIn(waveform.peaks, s), kLevels[static_cast<size_t>(s)], 0.08) << s;
    }
}

TEST(Waveform, TheUsersCacheFolder) {
    const char* savedCache = getenv("XDG_CACHE_HOME");
    const std::string restoreCache = savedCache ? savedCache : "";
    const char* savedHome = getenv("HOME");
    const std::string restoreHome = savedHome ? savedHome : "";
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_CACHE_HOME", "/var/cache/someone", 1);
    EXPECT_EQ(UserCacheFolder(), "/var/cache/someone/trimbly");
    setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(UserCacheFolder(), "/home/someone/.cache/trimbly");
    unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(UserCacheFolder(), "/home/someone/.cache/trimbly");
    savedCache ? setenv("XDG_CACHE_HOME", restoreCache.c_str(), 1) : unsetenv("XDG_CACHE_HOME");
    savedHome ? setenv("HOME", restoreHome.c_str(), 1) : unsetenv("HOME");
}

TEST(Waveform, ColumnsTakeTheLoudestBucketTheyCover) {
    // 1 s of buckets: quiet, with one loud bucket at 0.50 s.
    std::vector<float> peaks(100, 0.1f);
    peaks[50] = 0.8f;
    struct Case {
        double fromSec, toSec;
        int columns;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {0, 1, 4, {0.1f, 0.1f, 0.8f, 0.1f}},
        {0, 1, 1, {0.8f}},
        {0, 2, 4, {0.1f, 0.8f, 0.0f, 0.0f}},  // past the sound's end
        {0.5, 0.505, 2, {0.8f, 0.8f}},        // narrower than a bucket
        {0, 1, 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WaveformColumns(peaks, c.fromSec, c.toSec, c.columns), c.expected)
            << c.fromSec << "-" << c.toSec << " in " << c.columns;
    }
}
