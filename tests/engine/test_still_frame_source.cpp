// SPDX-License-Identifier: GPL-3.0-or-later
// The still-frame source of a loaded file: the picture at any time, jumping back and forth through
// one open decoder, steps one picture on and back, and a newer request stopping an older one.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/cut_seek.h"
#include "engine/still_frame_source.h"
#include "engine/test_switches.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/slow_reads.h"

namespace {

constexpr int kRate = 25;
constexpr double kFrameSec = 1.0 / kRate;

struct GroupCase {
    const char* name;
    const char* extension;
    double keyFrameIntervalSec;
    double durationSec;
};

FixtureSpec SpecFor(const GroupCase& c) {
    FixtureSpec spec;
    spec.name = c.name;
    spec.extension = c.extension;
    spec.durationSec = c.durationSec;
    spec.keyFrameIntervalSec = c.keyFrameIntervalSec;
    return spec;
}

// The picture shown at `timeSec` in a fixture: the last one whose time is at or before it.
int FrameShownAt(double timeSec, double durationSec) {
    const int last = static_cast<int>(std::lround(durationSec * kRate)) - 1;
    return std::clamp(static_cast<int>(std::floor((timeSec + kStartToleranceSec) * kRate)), 0,
                      last);
}

int KeyFrameOf(int frame, double intervalSec) {
    const int group = static_cast<int>(std::lround(intervalSec * kRate));
    return frame / group * group;
}

// `offsetSec`: the file time of the first picture (a transport stream's sound starts first).
void ExpectPicture(const StillFrame& still, int frame, int keyFrame, double offsetSec = 0) {
    ASSERT_TRUE(still.ok()) << MediaRefusalText(still.refusal, still.code);
    EXPECT_EQ(StillFrameNumber(still), frame);
    EXPECT_NEAR(still.pictureTimeSec, frame * kFrameSec + offsetSec, 1e-3);
    EXPECT_NEAR(still.keyFrameTimeSec, keyFrame * kFrameSec + offsetSec, 1e-3);
}

const GroupCase kGroupCases[] = {
    {"source-1s", "mp4", 1, 12},
    {"source-2s", "mp4", 2, 12},
    {"source-10s", "mp4", 10, 24},
    {"source-10s-ts", "ts", 10, 24},  // no index: every seek is by the packets' times
};

}  // namespace

// Twenty times in an order that jumps back and forth and steps a little ahead (where the source
// decodes on instead of seeking): each answer is the picture shown at that time, with the key
// frame a direct cut from it starts at.
TEST(StillFrameSource, ShowsThePictureAtEachTimeWhateverCameBefore) {
    for (const GroupCase& c : kGroupCases) {
        SCOPED_TRACE(c.name);
        const std::string input = MakeFixture(SpecFor(c));
        StillFrameSource source;
        ASSERT_EQ(source.Open(input), MediaRefusal::kNone);
        const StillFrame first = source.PictureAt(0);
        ExpectPicture(first, 0, 0, first.pictureTimeSec);
        const double offsetSec = first.pictureTimeSec;
        EXPECT_LT(offsetSec, 0.05);
        std::vector<double> times;
        for (int i = 0; i < 20; ++i) {
            // A spread of times over the file, every third one just after the one before.
            const double spread = std::fmod(i * 0.6180339887 * c.durationSec, c.durationSec);
            times.push_back(i % 3 == 2 ? times.back() + 0.37 : spread);
        }
        times[4] = c.keyFrameIntervalSec;                  // on a key frame
        times[7] = c.keyFrameIntervalSec - kFrameSec / 2;  // just before one
        times[10] = c.durationSec + 5;                     // past the end: the last picture
        times[13] = 0;                                     // the first picture
        for (const double t : times) {
            SCOPED_TRACE(t);
            const int frame = FrameShownAt(t - offsetSec, c.durationSec);
            const int keyFrame = KeyFrameOf(frame, c.keyFrameIntervalSec);
            ExpectPicture(source.PictureAt(t), frame, keyFrame, offsetSec);
            ExpectPicture(source.PictureAt(t, StillFrameKind::kKeyFrame), keyFrame, keyFrame,
                          offsetSec);
        }
    }
}

// Steps across key frames both ways give consecutive pictures with their own times; at the ends
// a step gives the same picture again.
TEST(StillFrameSource, StepsOnePictureOnAndBack) {
    const GroupCase c = {"source-steps", "mp4", 1, 4};
    const std::string input = MakeFixture(SpecFor(c));
    StillFrameSource source;
    ASSERT_EQ(source.Open(input), MediaRefusal::kNone);
    ExpectPicture(source.PictureAt(0.8), 20, 0);
    for (int frame = 21; frame <= 56; ++frame) {
        SCOPED_TRACE(frame);
        ExpectPicture(source.NextPicture(), frame, KeyFrameOf(frame, 1));
    }
    for (int frame = 55; frame >= 18; --frame) {
        SCOPED_TRACE(frame);
        ExpectPicture(source.PreviousPicture(), frame, KeyFrameOf(frame, 1));
    }
    ExpectPicture(source.PictureAt(0.05), 1, 0);
    ExpectPicture(source.PreviousPicture(), 0, 0);
    ExpectPicture(source.PreviousPicture(), 0, 0);
    ExpectPicture(source.NextPicture(), 1, 0);
    ExpectPicture(source.PictureAt(100), 99, 75);
    ExpectPicture(source.NextPicture(), 99, 75);
    ExpectPicture(source.PreviousPicture(), 98, 75);
    // A key-frame answer is a place to step from as well.
    ExpectPicture(source.PictureAt(2.5, StillFrameKind::kKeyFrame), 50, 50);
    ExpectPicture(source.NextPicture(), 51, 50);
    ExpectPicture(source.PreviousPicture(), 50, 50);
    ExpectPicture(source.PreviousPicture(), 49, 25);
}

// Open groups: the pictures shown just before a recovery key frame are decoded after it. Steps
// across such key frames both ways still give every picture once, in order.
TEST(StillFrameSource, StepsAcrossOpenGroups) {
    constexpr int kOpenRate = 24;
    FixtureSpec spec;
    spec.name = "source-open-gop";
    spec.durationSec = 3;
    spec.openGop = true;
    spec.frameRateNum = kOpenRate;
    spec.audioCodec = 0;
    const std::string input = MakeFixture(spec);
    StillFrameSource source;
    ASSERT_EQ(source.Open(input), MediaRefusal::kNone);
    const auto expect = [&](const StillFrame& still, int frame) {
        ASSERT_TRUE(still.ok()) << MediaRefusalText(still.refusal, still.code);
        EXPECT_EQ(StillFrameNumber(still), frame);
        EXPECT_NEAR(still.pictureTimeSec, static_cast<double>(frame) / kOpenRate, 1e-3);
        EXPECT_NEAR(still.keyFrameTimeSec, static_cast<double>(frame / kOpenRate), 1e-3);
    };
    expect(source.PictureAt(1.5), 36);
    for (int frame = 37; frame <= 60; ++frame) {
        SCOPED_TRACE(frame);
        expect(source.NextPicture(), frame);
    }
    for (int frame = 59; frame >= 20; --frame) {
        SCOPED_TRACE(frame);
        expect(source.PreviousPicture(), frame);
    }
    expect(source.PictureAt(47.5 / kOpenRate), 47);
    expect(source.PictureAt(2.2), 52);
}

// The decoder stays where it is: a step on decodes at most the next picture, a request a little
// ahead only the pictures in between, and one in the same group far ahead does not go back to the
// group's key frame once the key frames are known.
TEST(StillFrameSource, DecodesOnlyThePicturesInBetween) {
    const GroupCase c = {"source-decodes", "mp4", 10, 20};
    const std::string input = MakeFixture(SpecFor(c));
    StillFrameSource source;
    ASSERT_EQ(source.Open(input), MediaRefusal::kNone);
    ExpectPicture(source.PictureAt(5), 125, 0);
    uint64_t before = source.PicturesDecoded();
    EXPECT_GE(before, 126u);  // from the key frame at 0
    ExpectPicture(source.NextPicture(), 126, 0);
    EXPECT_LE(source.PicturesDecoded() - before, 1u);

    before = source.PicturesDecoded();
    ExpectPicture(source.PictureAt(5.6), 140, 0);
    EXPECT_LE(source.PicturesDecoded() - before, 15u);

    source.SetKeyFrames({0, 10});
    before = source.PicturesDecoded();
    ExpectPicture(source.PictureAt(9), 225, 0);
    EXPECT_LE(source.PicturesDecoded() - before, 86u);

    // Back means from the key frame again.
    before = source.PicturesDecoded();
    ExpectPicture(source.PictureAt(8.9), 222, 0);
    EXPECT_GE(source.PicturesDecoded() - before, 223u);
}

// A request made while another runs stops it; whichever came later gets its picture, and the
// source serves later requests as before.
TEST(StillFrameSource, ANewerRequestStopsTheOlderOne) {
    if (!TestSwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    FixtureSpec spec;
    spec.name = "source-stop";
    spec.durationSec = 10;
    spec.width = 640;
    spec.height = 480;
    spec.videoBitRate = 4000000;
    const std::string input = MakeFixture(spec);
    const SlowReads slow(200);  // every read of the file waits this long first
    StillFrameSource source;
    ASSERT_EQ(source.Open(input), MediaRefusal::kNone);

    // Cancel stops the request that runs, at once, wherever it waits.
    std::atomic<bool> done{false};
    StillFrame stopped;
    const auto start = std::chrono::steady_clock::now();
    std::thread older([&] {
        stopped = source.PictureAt(8.5);
        done = true;
    });
    while (!done) {
        source.Cancel();
        std::this_thread::yield();
    }
    older.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(stopped.refusal, MediaRefusal::kStopped);
    EXPECT_LT(seconds, 0.5);  // unstopped, its reads take seconds

    // Two requests at once: the one that came later is served, the other ends stopped.
    StillFrame first;
    StillFrame second;
    std::thread one([&] { first = source.PictureAt(7.0); });
    second = source.PictureAt(3.0);
    one.join();
    ASSERT_TRUE(first.ok() || second.ok());
    EXPECT_NE(first.ok(), second.ok());
    const StillFrame& served = first.ok() ? first : second;
    const StillFrame& overtaken = first.ok() ? second : first;
    EXPECT_EQ(overtaken.refusal, MediaRefusal::kStopped);
    EXPECT_EQ(StillFrameNumber(served), first.ok() ? 175 : 75);

    ExpectPicture(source.PictureAt(4.0), 100, 100);
    ExpectPicture(source.NextPicture(), 101, 100);
}

TEST(StillFrameSource, RefusesWhatHasNoPicture) {
    FixtureSpec audio;
    audio.name = "source-audio-only";
    audio.extension = "m4a";
    audio.videoCodec = 0;
    StillFrameSource source;
    EXPECT_EQ(source.Open(MakeFixture(audio)), MediaRefusal::kNoVideo);
    EXPECT_EQ(source.PictureAt(1).refusal, MediaRefusal::kCannotOpen);
    int code = 0;
    EXPECT_EQ(source.Open("/nonexistent/file.mp4", &code), MediaRefusal::kCannotOpen);
    EXPECT_LT(code, 0);
}
