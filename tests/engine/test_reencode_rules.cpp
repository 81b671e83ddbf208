// SPDX-License-Identifier: GPL-3.0-or-later
// The arithmetic of the re-encode pipelines and the output selection tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/output_selection.h"
#include "engine/reencode_rules.h"

namespace {

TEST(Letterbox, FitsThePictureWithEvenSizesAndOffsets) {
    struct Case {
        int sw, sh, ow, oh;
        int width, height, padX, padY;
    };
    const Case cases[] = {
        {1920, 1080, 640, 480, 640, 360, 0, 60},    // wide into 4:3: bars above and below
        {1080, 1920, 1280, 720, 404, 720, 438, 0},  // portrait: 405 made even
        {853, 480, 854, 480, 852, 480, 0, 0},       // odd width: a 2-pixel column on the right
        {1280, 720, 1280, 720, 1280, 720, 0, 0},   {640, 480, 1920, 1080, 1440, 1080, 240, 0},
        {320, 240, 320, 240, 320, 240, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.ow << "x" << c.oh);
        const Letterbox box = FitLetterbox(c.sw, c.sh, c.ow, c.oh);
        EXPECT_EQ(box.scaledWidth, c.width);
        EXPECT_EQ(box.scaledHeight, c.height);
        EXPECT_EQ(box.padX, c.padX);
        EXPECT_EQ(box.padY, c.padY);
        EXPECT_EQ(box.padX % 2, 0);
        EXPECT_EQ(box.padY % 2, 0);
        EXPECT_LE(box.padX + box.scaledWidth, c.ow);
        EXPECT_LE(box.padY + box.scaledHeight, c.oh);
    }
    EXPECT_EQ(FitLetterbox(0, 480, 640, 480).scaledWidth, 0);
    EXPECT_EQ(RoundUpEven(853), 854);
    EXPECT_EQ(RoundUpEven(854), 854);
}

TEST(VideoRate, ChoosesTheEncoderTimeBase) {
    struct Case {
        const char* what;
        double chosen;
        Ratio decoder, average;
        int codec;
        Ratio timeBase;
        double reported;
    };
    const Case cases[] = {
        {"29.97 source kept", 0, {30000, 1001}, {30000, 1001}, kCodecIdH264, {1001, 30000}, 29},
        {"25 source kept: table entry", 0, {25, 1}, {25, 1}, kCodecIdH264, {1001, 25025}, 25},
        {"decoder 1000 fps, average 25", 0, {1000, 1}, {25, 1}, kCodecIdH264, {1001, 25025}, 25},
        {"no average: decoder rate", 0, {24, 1}, {0, 0}, kCodecIdH264, {1001, 24024}, 24},
        {"large terms rounded",
         0,
         {2997003, 100000},
         {2997003, 100000},
         kCodecIdH264,
         {100, 2997},
         29},
        {"MPEG-4 29.97 replacement",
         0,
         {982057, 32768},
         {982057, 32768},
         kCodecIdMpeg4,
         {100, 2997},
         29},
        {"MPEG-4 23.976 replacement",
         0,
         {785645, 32768},
         {785645, 32768},
         kCodecIdMpeg4,
         {1001, 24000},
         23},
        {"chosen 15", 15.0, {25, 1}, {25, 1}, kCodecIdH264, {1001, 15015}, 15.0},
        {"chosen 14.985", 14.985, {25, 1}, {25, 1}, kCodecIdH264, {1001, 15000}, 14.985},
        {"chosen 29.97", 29.97, {25, 1}, {25, 1}, kCodecIdH264, {1001, 30000}, 29.97},
        {"chosen 60", 60.0, {25, 1}, {25, 1}, kCodecIdH264, {1, 60}, 60.0},
        {"nothing known", 0, {0, 1}, {0, 0}, kCodecIdH264, {1001, 25025}, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VideoRateInput input;
        input.chosenRate = c.chosen;
        input.decoderRate = c.decoder;
        input.streamAverageRate = c.average;
        input.codecId = c.codec;
        const VideoRateChoice choice = ChooseVideoRate(input);
        EXPECT_EQ(choice.timeBase.num, c.timeBase.num);
        EXPECT_EQ(choice.timeBase.den, c.timeBase.den);
        EXPECT_DOUBLE_EQ(choice.reportedRate, c.reported);
    }
    EXPECT_EQ(RoundRateToTwoDecimals({30000, 1001}).num, 2997);
    EXPECT_EQ(RoundRateToTwoDecimals({30000, 1001}).den, 100);
}

// Pictures of a `sourceFps` stream over `seconds`, placed at `outputTimeBase` as the pipeline
// does: for each tick, the number of the picture it shows.
std::vector<int> ShownPictures(double sourceFps, double seconds, Ratio outputTimeBase,
                               double offsetSec = 0) {
    PicturePlacer placer(outputTimeBase);
    std::vector<int> shown;
    const int pictures = static_cast<int>(sourceFps * seconds + 0.5);
    auto show = [&](int picture, PicturePlacer::Span span) {
        for (int64_t t = span.from; t < span.to; ++t) {
            EXPECT_EQ(t, static_cast<int64_t>(shown.size()));
            shown.push_back(picture);
        }
    };
    for (int i = 0; i < pictures; ++i) {
        const double time = i / sourceFps + offsetSec;
        if (i == 0) {
            show(0, placer.ShowUntil(time));  // the first picture covers the ticks before it
        } else {
            show(i - 1, placer.ShowUntil(time));
        }
    }
    // The last one until its end (or the clip's).
    show(pictures - 1, placer.ShowUntil(std::min(pictures / sourceFps + offsetSec, seconds)));
    return shown;
}

// A source whose pictures lie off the output's ticks by a fraction of a tick, as a stream that
// starts a few milliseconds after the clip (B-frame delay, an encoder's sound delay, Matroska's
// millisecond times) does: every picture once, the first one at the first tick, none lost at the
// end.
TEST(PicturePlacer, AStreamOffTheTicksByAFractionNeitherRepeatsNorLosesAPicture) {
    for (const double offset : {0.006, 0.0109, 0.019, -0.015, -0.0199}) {
        SCOPED_TRACE(offset);
        const std::vector<int> shown = ShownPictures(25, 2.0, {1, 25}, offset);
        ASSERT_EQ(shown.size(), 50u);
        for (size_t k = 0; k < shown.size(); ++k) {
            ASSERT_EQ(shown[k], static_cast<int>(k));
        }
    }
}

TEST(PicturePlacer, EveryPictureGoesToTheTickNearestItsTime) {
    struct Case {
        double sourceFps;
        Ratio timeBase;
        size_t ticks;  // 10 s of output
    };
    const Case cases[] = {
        {25, {1001, 15015}, 150},  // fewer pictures: some dropped
        {25, {1001, 10010}, 100},
        {10, {1001, 15015}, 150},  // more pictures: some repeated
        {25, {1001, 25025}, 250},  // same rate: one to one
        {30000.0 / 1001, {1001, 30000}, 300},
        {24, {1, 60}, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.sourceFps << " fps into " << c.timeBase.num << "/" << c.timeBase.den);
        const std::vector<int> shown = ShownPictures(c.sourceFps, 10.0, c.timeBase);
        ASSERT_EQ(shown.size(), c.ticks);
        const double tickSec = static_cast<double>(c.timeBase.num) / c.timeBase.den;
        for (size_t k = 0; k < shown.size(); ++k) {
            // The latest picture whose nearest tick is this one or an earlier one.
            int expected = 0;
            while (std::floor((expected + 1) / c.sourceFps / tickSec + 0.5 + 1e-6) <=
                   static_cast<double>(k)) {
                ++expected;
            }
            ASSERT_EQ(shown[k], expected) << "tick " << k;
        }
    }
}

TEST(PicturePlacer, ABrokenTimestampJumpIsNotFilledForHours) {
    PicturePlacer placer({1, 25});
    EXPECT_EQ(placer.ShowUntil(0.04).to, 1);
    const PicturePlacer::Span jump = placer.ShowUntil(3600.0);
    EXPECT_EQ(jump.from, 1);
    EXPECT_LE(jump.to - jump.from, 250);
    EXPECT_EQ(placer.nextTick(), 90000);  // later pictures still go to their own time
    const PicturePlacer::Span late = placer.ShowUntil(1.0);
    EXPECT_EQ(late.from, late.to);  // a picture no tick starts in is dropped
}

TEST(KeepSamples, TrimsToTheClip) {
    struct Case {
        double from;
        int samples;
        double length;
        int skip, count;
    };
    const Case cases[] = {
        {0.0, 1024, 0, 0, 1024},       // a join keeps everything
        {-0.01, 1024, 5.0, 441, 583},  // starts 10 ms before the start point
        {-1.0, 1024, 5.0, 1024, 0},    // wholly before the start
        {4.99, 1024, 5.0, 0, 441},     // runs past the end
        {5.0, 1024, 5.0, 0, 0},        // after the end
        {1.0, 1024, 5.0, 0, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const SampleSpan span = KeepSamples(c.from, c.samples, 44100, c.length);
        EXPECT_EQ(span.skip, c.skip);
        EXPECT_EQ(span.count, c.count);
    }
}

TEST(OutputSelection, FormatTableGivesTheCodecNames) {
    ASSERT_TRUE(OutputFormatCodecs(0));
    EXPECT_EQ(OutputFormatCodecs(0)->videoCodecName, "H.264");
    EXPECT_EQ(OutputFormatCodecs(0)->audioCodecName, "AAC");
    EXPECT_EQ(OutputFormatCodecs(4)->audioCodecName, "WMA8");
    EXPECT_EQ(OutputFormatCodecs(6)->audioCodecName, "VORBIS");
    EXPECT_FALSE(OutputFormatCodecs(7));
    EXPECT_FALSE(OutputFormatCodecs(-1));
}

TEST(OutputSelection, EachHandlerKnowsItsCodecNames) {
    struct Case {
        const char* name;
        std::optional<int> cut, join;
    };
    const Case cases[] = {
        {"H.264", 27, 27},  {"MPEG4", 12, 12},     {"MPEG2VIDEO", 2, 2},  {"H.263", {}, 4},
        {"DivX", {}, 16},   {"MPEG1VIDEO", {}, 1}, {"AAC", 86018, 86018}, {"WMA8", 86024, 86024},
        {"MP2", 86016, {}}, {"WMA7", {}, 86023},   {"h.264", {}, {}},     {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodecIdForName(c.name, CodecHandler::kCut), c.cut);
        EXPECT_EQ(CodecIdForName(c.name, CodecHandler::kJoin), c.join);
    }
}

}  // namespace
