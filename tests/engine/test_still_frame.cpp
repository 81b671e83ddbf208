// SPDX-License-Identifier: GPL-3.0-or-later
// The still frame in memory: the picture shown at a time and the key frame a direct cut starts
// from, upright, reduced to a box, many at once, and ended by a stop.

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/media_file.h"
#include "engine/test_switches.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/slow_reads.h"

namespace {

constexpr double kFrameSec = 1.0 / 25;

FixtureSpec Spec(const std::string& name, double seconds = 3) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    return spec;
}

StillFrame Grab(const std::string& path, double timeSec, StillFrameKind kind,
                std::stop_token stop = {}) {
    StillFrameRequest request;
    request.path = path;
    request.timeSec = timeSec;
    request.kind = kind;
    return GrabStillFrame(request, std::move(stop));
}

}  // namespace

// Key frames every second at 25 pictures a second, with B-frames: the picture shown at a time is
// the last one shown at or before it, decoded forward from the key frame before it.
TEST(StillFrame, ShowsThePictureAtTheTimeOrTheKeyFrameBeforeIt) {
    struct Case {
        double timeSec;
        int shownFrame;
        int keyFrame;
    };
    const Case cases[] = {
        {0, 0, 0},       // the first picture, no seek
        {0.5, 12, 0},    // 0.48 is shown at 0.5
        {0.52, 13, 0},   // on a picture's own time
        {0.99, 24, 0},   // just before a key frame
        {1.0, 25, 25},   // on a key frame
        {1.5, 37, 25},   //
        {2.2, 55, 50},   //
        {2.96, 74, 50},  // the last picture's time
        {30, 74, 50},    // past the end: the last picture, the last key frame
        {1e30, 74, 50},  // far past the end
    };
    const std::string input = MakeFixture(Spec("still-times"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeSec);
        const StillFrame shown = Grab(input, c.timeSec, StillFrameKind::kShownAt);
        ASSERT_TRUE(shown.ok()) << MediaRefusalText(shown.refusal, shown.code);
        EXPECT_EQ(shown.width, 320);
        EXPECT_EQ(shown.height, 240);
        EXPECT_EQ(shown.stride, 320 * 3);
        EXPECT_EQ(shown.rgb.size(), 320u * 3 * 240);
        EXPECT_EQ(StillFrameNumber(shown), c.shownFrame);
        EXPECT_NEAR(shown.pictureTimeSec, c.shownFrame * kFrameSec, 1e-3);
        EXPECT_NEAR(shown.keyFrameTimeSec, c.keyFrame * kFrameSec, 1e-3);

        const StillFrame key = Grab(input, c.timeSec, StillFrameKind::kKeyFrame);
        ASSERT_TRUE(key.ok());
        EXPECT_EQ(StillFrameNumber(key), c.keyFrame);
        EXPECT_NEAR(key.pictureTimeSec, c.keyFrame * kFrameSec, 1e-3);
        EXPECT_NEAR(key.keyFrameTimeSec, c.keyFrame * kFrameSec, 1e-3);
    }
}

// An open group's B-frames shown before its key frame refer to the group before, which a seek
// skipped; a transport stream with a start time seeks roughly. Neither moves the picture.
TEST(StillFrame, OpenGroupsAndUnindexedFilesShowTheSamePictures) {
    struct Case {
        double timeSec;
        int shownFrame;
        int keyFrame;
    };
    FixtureSpec open = Spec("still-open-gop");
    open.openGop = true;
    open.frameRateNum = 24;
    open.audioCodec = 0;
    FixtureSpec ts = Spec("still-ts", 4);
    ts.extension = "ts";
    ts.startTimeSec = 1.5;
    // The transport stream's pictures start one sound frame (23 ms) after the file.
    const std::pair<FixtureSpec, std::vector<Case>> files[] = {
        {open, {{1.5, 36, 24}, {2.2, 52, 48}, {0.5, 12, 0}}},
        {ts, {{0.5, 11, 0}, {1.2, 29, 25}, {2.5, 61, 50}, {60, 99, 75}}},
    };
    for (const auto& [spec, cases] : files) {
        const std::string input = MakeFixture(spec);
        const double frameSec = 1.0 / spec.frameRateNum;
        for (const Case& c : cases) {
            SCOPED_TRACE(spec.name + " at " + std::to_string(c.timeSec));
            const StillFrame shown = Grab(input, c.timeSec, StillFrameKind::kShownAt);
            EXPECT_EQ(StillFrameNumber(shown), c.shownFrame);
            EXPECT_LE(shown.pictureTimeSec, c.timeSec);
            EXPECT_NEAR(shown.pictureTimeSec - shown.keyFrameTimeSec,
                        (c.shownFrame - c.keyFrame) * frameSec, 2e-3);
            const StillFrame key = Grab(input, c.timeSec, StillFrameKind::kKeyFrame);
            EXPECT_EQ(StillFrameNumber(key), c.keyFrame);
            EXPECT_NEAR(key.pictureTimeSec, shown.keyFrameTimeSec, 1e-6);
        }
    }
}

TEST(StillFrame, IsUprightAndFitsTheBox) {
    struct Case {
        int rotation;
        int maxWidth;
        int maxHeight;
        int width;
        int height;
    };
    const Case cases[] = {
        {0, 0, 0, 640, 360},       {90, 0, 0, 360, 640},    {-90, 0, 0, 360, 640},
        {180, 0, 0, 640, 360},     {0, 320, 320, 320, 180}, {90, 320, 320, 180, 320},
        {0, 1000, 1000, 640, 360},  // never enlarged
        {0, 160, 0, 160, 90},       // one side bounded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + " in " + std::to_string(c.maxWidth) + "x" +
                     std::to_string(c.maxHeight));
        FixtureSpec spec = Spec("still-upright", 2);
        spec.width = 640;
        spec.height = 360;
        spec.rotation = c.rotation;
        spec.audioCodec = 0;
        StillFrameRequest request;
        request.path = MakeFixture(spec);
        request.timeSec = 1.0;
        request.maxWidth = c.maxWidth;
        request.maxHeight = c.maxHeight;
        const StillFrame still = GrabStillFrame(request);
        ASSERT_TRUE(still.ok());
        EXPECT_EQ(still.width, c.width);
        EXPECT_EQ(still.height, c.height);
        EXPECT_EQ(still.stride, c.width * 3);
        if (c.maxWidth == 0 && c.maxHeight == 0) {
            // Turned back, the picture reads as frame 25 (its bars read differently mirrored).
            StillFrame unturned = still;
            const int turns = ((c.rotation % 360 + 360) % 360) / 90;
            for (int k = 0; k < (4 - turns) % 4; ++k) {
                StillFrame next = unturned;
                next.width = unturned.height;
                next.height = unturned.width;
                next.stride = next.width * 3;
                for (int y = 0; y < unturned.height; ++y) {
                    for (int x = 0; x < unturned.width; ++x) {
                        // Clockwise: (x, y) goes to (height - 1 - y, x).
                        const int tx = unturned.height - 1 - y;
                        const int ty = x;
                        for (int b = 0; b < 3; ++b) {
                            next.rgb[static_cast<size_t>(ty) * next.stride + tx * 3 + b] =
                                unturned.rgb[static_cast<size_t>(y) * unturned.stride + x * 3 + b];
                        }
                    }
                }
                unturned = std::move(next);
            }
            EXPECT_EQ(StillFrameNumber(unturned), 25);
        }
    }
}

TEST(StillFrame, RefusesFilesWithoutAPictureSayingWhy) {
    FixtureSpec audio = Spec("still-audio", 1);
    audio.videoCodec = 0;
    const StillFrame none = Grab(MakeFixture(audio), 0, StillFrameKind::kShownAt);
    EXPECT_EQ(none.refusal, MediaRefusal::kNoVideo);
    EXPECT_TRUE(none.rgb.empty());
    const StillFrame missing =
        Grab(FixtureDir() + "/still-missing.mp4", 0, StillFrameKind::kShownAt);
    EXPECT_EQ(missing.refusal, MediaRefusal::kCannotOpen);
    EXPECT_FALSE(MediaRefusalText(missing.refusal, missing.code).empty());
}

// Nothing is shared between still frames: many at once, each of its own file and time, each
// shows its own picture.
TEST(StillFrame, ManyAtOnceEachShowTheirOwnPicture) {
    const std::string a = MakeFixture(Spec("still-many-a"));
    FixtureSpec other = Spec("still-many-b");
    other.width = 176;
    other.height = 144;
    const std::string b = MakeFixture(other);
    constexpr int kThreads = 6;
    std::vector<int> frames(kThreads, -2);
    std::vector<int> widths(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            const StillFrame still =
                Grab(i % 2 == 0 ? a : b, 0.44 * (i + 1), StillFrameKind::kShownAt);
            frames[i] = StillFrameNumber(still);
            widths[i] = still.width;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i], 11 * (i + 1));
        EXPECT_EQ(widths[i], i % 2 == 0 ? 320 : 176);
    }
}

TEST(StillFrame, AStopEndsItWhereverItWaits) {
    const std::string input = MakeFixture(Spec("still-stop"));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(Grab(input, 1.5, StillFrameKind::kShownAt, stopped.get_token()).refusal,
              MediaRefusal::kStopped);
    if (!TestSwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    SlowReads slow(300);
    std::stop_source stop;
    const auto start = std::chrono::steady_clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    const StillFrame still = Grab(input, 1.5, StillFrameKind::kShownAt, stop.get_token());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopper.join();
    EXPECT_EQ(still.refusal, MediaRefusal::kStopped);
    EXPECT_LT(seconds, 0.3);
}
