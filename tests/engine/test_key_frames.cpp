// SPDX-License-Identifier: GPL-3.0-or-later
// The key frames a direct cut can start at, from the container's index or the packets' flags, and
// the time a direct cut from any point really starts from.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/key_frames.h"
#include "engine/media_file.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavutil/avutil.h>
}

TEST(KeyFrames, AreTheFilesOwnKeyFrames) {
    struct Case {
        const char* name;
        const char* extension;
        double intervalSec;
        double durationSec;
        bool indexAtFront;
        bool fromIndex;  // the index names every picture: no packet is scanned
    };
    const Case cases[] = {
        {"keys-mp4-2s", "mp4", 2, 13, false, true},
        {"keys-mp4-1s-front", "mp4", 1, 5, true, true},
        {"keys-mov-10s", "mov", 10, 25, false, true},
        {"keys-ts-10s", "ts", 10, 25, false, false},  // no index at all
        {"keys-mkv-2s", "mkv", 2, 9, false, false},   // cues need not name every key frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec;
        spec.name = c.name;
        spec.extension = c.extension;
        spec.keyFrameIntervalSec = c.intervalSec;
        spec.durationSec = c.durationSec;
        spec.indexAtFront = c.indexAtFront;
        const std::string input = MakeFixture(spec);
        const KeyFrameList list = ListKeyFrames(input);
        ASSERT_TRUE(list.ok()) << MediaRefusalText(list.refusal, list.code);
        EXPECT_EQ(list.fromIndex, c.fromIndex);

        // The file as written: a key frame every interval, and the packets say so. Times are
        // file times: in a transport stream the sound starts a little before the pictures.
        const MediaReadback readBack = ReadPacketTimes(input);
        const StreamReadback* video = readBack.FirstOf(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(video, nullptr);
        std::vector<double> flagged;
        for (const PacketTimes& packet : video->packets) {
            if (packet.key) {
                flagged.push_back(packet.pts - video->FirstPts());
            }
        }
        std::sort(flagged.begin(), flagged.end());
        const auto groups = static_cast<size_t>(std::ceil(c.durationSec / c.intervalSec));
        ASSERT_EQ(list.timesSec.size(), groups) << ::testing::PrintToString(list.timesSec);
        ASSERT_EQ(flagged.size(), groups);
        const double firstSec = list.timesSec.front();
        EXPECT_GE(firstSec, 0);
        EXPECT_LT(firstSec, c.fromIndex ? 1e-3 : 0.05);
        for (size_t k = 0; k < groups; ++k) {
            EXPECT_NEAR(list.timesSec[k] - firstSec, static_cast<double>(k) * c.intervalSec, 1e-3)
                << k;
            EXPECT_NEAR(list.timesSec[k] - firstSec, flagged[k], 1e-3) << k;
        }

        // A direct cut starts where the key-frame still frame (the cut's own choice) says.
        for (const double t : {0.0, c.intervalSec - 0.01, c.intervalSec, c.durationSec - 0.5}) {
            StillFrameRequest request;
            request.path = input;
            request.timeSec = t;
            request.kind = StillFrameKind::kKeyFrame;
            const StillFrame key = GrabStillFrame(request);
            ASSERT_TRUE(key.ok());
            EXPECT_NEAR(DirectCutStartSec(list.timesSec, t), key.keyFrameTimeSec, 1e-3) << t;
        }
    }
}

TEST(KeyFrames, StopAndRefusals) {
    FixtureSpec spec;
    spec.name = "keys-stop";
    spec.extension = "ts";
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(ListKeyFrames(MakeFixture(spec), stop.get_token()).refusal, MediaRefusal::kStopped);

    FixtureSpec audio;
    audio.name = "keys-audio-only";
    audio.extension = "m4a";
    audio.videoCodec = 0;
    EXPECT_EQ(ListKeyFrames(MakeFixture(audio)).refusal, MediaRefusal::kNoVideo);
    EXPECT_EQ(ListKeyFrames("/nonexistent/keys.mp4").refusal, MediaRefusal::kCannotOpen);
}

TEST(KeyFrames, ADirectCutStartsAtTheLastKeyFrameAtOrBeforeIt) {
    const std::vector<double> keys = {0.5, 2.0, 4.0, 6.0};
    struct Case {
        double startSec;
        double expectedSec;
    };
    const Case cases[] = {
        {0.0, 0.5},     // before the first key frame: the video starts there
        {0.5, 0.5},     //
        {1.999, 0.5},   //
        {1.9996, 2.0},  // within the cut's tolerance of a key frame: at it
        {2.0, 2.0},     //
        {7.25, 6.0},    // after the last key frame
        {100.0, 6.0},   //
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(DirectCutStartSec(keys, c.startSec), c.expectedSec) << c.startSec;
    }
    EXPECT_DOUBLE_EQ(DirectCutStartSec({}, 7.25), 7.25);
}
