// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reencode_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/output_selection.h"

namespace {

// Two time bases the MPEG-4 encoder is given for 29.97 and 23.976 fps sources that store their
// rate with a 32768 numerator, and the exact fractions that replace them.
constexpr Ratio kMpeg4Rate2997Raw{32768, 982057};
constexpr Ratio kMpeg4Rate2997{100, 2997};
constexpr Ratio kMpeg4Rate23976Raw{32768, 785645};
constexpr Ratio kMpeg4Rate23976{1001, 24000};

// The rate taken when neither the stream nor the decoder states one.
constexpr Ratio kFallbackTimeBase{1, 25};

// A time gap longer than this is left as a longer display of the picture before it instead of
// being filled with repeats (a broken timestamp must not make the encoder run for hours).
constexpr double kMaxRepeatSec = 10.0;

bool IsValid(Ratio r) {
    return r.num > 0 && r.den > 0;
}

bool SameRatio(Ratio a, Ratio b) {
    return a.num == b.num && a.den == b.den;
}

}  // namespace

// Any non-positive size gives an all-zero box, which callers see as a zero-sized picture.
Letterbox FitLetterbox(int sourceWidth, int sourceHeight, int outWidth, int outHeight) {
    Letterbox box;
    if (sourceWidth <= 0 || sourceHeight <= 0 || outWidth <= 0 || outHeight <= 0) {
        return box;
    }
    // The shapes are compared by cross-multiplying in 64 bits instead of dividing; a > b means the
    // source is wider than the frame, so its width fills the frame. Example: 1920x1080 into
    // 640x480 gives a=921600, b=691200, so width 640, height 691200/1920=360 and padY 60.
    const int64_t a = static_cast<int64_t>(sourceWidth) * outHeight;
    const int64_t b = static_cast<int64_t>(sourceHeight) * outWidth;
    int64_t width = 0;
    int64_t height = 0;
    if (a > b) {
        width = outWidth;
        height = b / sourceWidth;
    } else {
        height = outHeight;
        width = a / sourceHeight;
    }
    // Clamped to the frame, then cleared to even; because the divisions truncate, the picture
    // never exceeds the frame.
    box.scaledWidth = static_cast<int>(std::min<int64_t>(width, outWidth)) & ~1;
    box.scaledHeight = static_cast<int>(std::min<int64_t>(height, outHeight)) & ~1;
    // The margin is halved and then made even, so an odd margin leaves its extra lines on the
    // right or bottom.
    box.padX = ((outWidth - box.scaledWidth) / 2) & ~1;
    box.padY = ((outHeight - box.scaledHeight) / 2) & ~1;
    return box;
}

Ratio RoundRateToTwoDecimals(Ratio rate) {
    if (!IsValid(rate)) {
        return rate;
    }
    // The rate goes through float and two-decimal text. Example: 30000/1001 prints "29.97", which
    // reads back as 2997 hundredths, giving 2997/100.
    const float value = static_cast<float>(rate.num) / static_cast<float>(rate.den);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    // Rounded, not truncated: "29.97" read back is just below 29.97 and would become 29.96.
    const double hundredths = std::round(std::strtod(text, nullptr) * 100.0);
    return Ratio{static_cast<int>(hundredths), 100};
}

VideoRateChoice ChooseVideoRate(const VideoRateInput& input) {
    VideoRateChoice choice;
    // A chosen rate with a table entry wins outright. A chosen rate without one only sets the
    // reported rate, and the time base still comes from the source.
    if (input.chosenRate > 0) {
        if (const auto entry = FrameRateEntryFor(input.chosenRate)) {
            choice.timeBase = Ratio{entry->timeBaseNum, entry->timeBaseDen};
            choice.reportedRate = input.chosenRate;
            return choice;
        }
    }

    Ratio decoderRate = input.decoderRate;
    if (decoderRate.num > kMaxRateTerm) {
        decoderRate = RoundRateToTwoDecimals(decoderRate);
    }
    Ratio timeBase = kFallbackTimeBase;
    // The time base is the rate inverted, so 25/1 fps gives 1/25, and the stream average is
    // preferred to the decoder's guess.
    if (IsValid(input.streamAverageRate)) {
        timeBase = Ratio{input.streamAverageRate.den, input.streamAverageRate.num};
    } else if (IsValid(decoderRate)) {
        timeBase = Ratio{decoderRate.den, decoderRate.num};
    }
    // The exact MPEG-4 fractions first: rounding would turn 23.976 into 23.98.
    if (input.codecId == kCodecIdMpeg4) {
        if (SameRatio(timeBase, kMpeg4Rate2997Raw)) {
            timeBase = kMpeg4Rate2997;
        } else if (SameRatio(timeBase, kMpeg4Rate23976Raw)) {
            timeBase = kMpeg4Rate23976;
        }
    }
    // A time base is checked on its denominator, the rate's numerator. It is inverted to round as
    // a rate and inverted back.
    if (timeBase.den > kMaxRateTerm) {
        const Ratio rounded = RoundRateToTwoDecimals(Ratio{timeBase.den, timeBase.num});
        timeBase = Ratio{rounded.den, rounded.num};
    }
    // Truncated to whole frames per second: a 100/2997 time base gives 29. If the table has an
    // entry for 29, that entry's time base replaces the exact fraction.
    const int wholeRate = timeBase.den / timeBase.num;
    choice.reportedRate = input.chosenRate > 0 ? input.chosenRate : wholeRate;
    if (const auto entry = FrameRateEntryFor(wholeRate)) {
        timeBase = Ratio{entry->timeBaseNum, entry->timeBaseDen};
    }
    choice.timeBase = timeBase;
    return choice;
}

void TurnPlaneClockwise(const uint8_t* source, int sourceStride, int width, int height,
                        uint8_t* target, int targetStride, int quarterTurns) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = source + static_cast<ptrdiff_t>(y) * sourceStride;
        for (int x = 0; x < width; ++x) {
            int targetX = x;
            int targetY = y;
            // Only the low two bits count, so four turns act as none and -1 acts as three.
            switch (quarterTurns & 3) {
                case 1:
                    // One clockwise turn sends source column x to target row x, and the source's
                    // bottom row to the target's left column; the target stride must hold `height`
                    // bytes.
                    targetX = height - 1 - y;
                    targetY = x;
                    break;
                case 2:
                    targetX = width - 1 - x;
                    targetY = height - 1 - y;
                    break;
                case 3:
                    targetX = y;
                    targetY = width - 1 - x;
                    break;
                default:
                    break;
            }
            target[static_cast<ptrdiff_t>(targetY) * targetStride + targetX] = row[x];
        }
    }
}

int64_t PicturePlacer::NearestTick(double seconds) const {
    // Timestamps are rounded to their stream's ticks: a picture a hair before half a tick still
    // counts as half way.
    constexpr double kTickTolerance = 1e-6;
    // Example: at 1/25 s ticks, 0.02 s is exactly half a tick and goes to tick 1; 0.0199 s is
    // 0.4975 of a tick and goes to tick 0.
    return static_cast<int64_t>(std::floor(seconds / TickSeconds() + 0.5 + kTickTolerance));
}

PicturePlacer::Span PicturePlacer::ShowUntil(double untilSeconds) {
    Span span;
    span.from = nextTick_;
    // The next tick never moves back, so a picture timed at or before the tick already reached
    // gets an empty span.
    const int64_t end = std::max(nextTick_, NearestTick(untilSeconds));
    const int64_t maxTicks = static_cast<int64_t>(kMaxRepeatSec / TickSeconds());
    span.to = std::min(end, span.from + maxTicks);
    // The next tick takes the full end even when the span is capped (250 ticks at 1/25), so later
    // pictures still land on their own ticks.
    nextTick_ = end;
    return span;
}

SampleSpan KeepSamples(double secondsFromOrigin, int samples, int rate, double lengthSec) {
    SampleSpan span;
    if (samples <= 0 || rate <= 0) {
        return span;
    }
    int64_t skip = 0;
    if (secondsFromOrigin < 0) {
        // Example: a 1024-sample block at 48000 Hz starting 0.01 s before the origin skips 480
        // samples and keeps 544.
        skip = std::min<int64_t>(samples, std::llround(-secondsFromOrigin * rate));
    }
    int64_t end = samples;
    if (lengthSec > 0) {
        // A block wholly past the end clamps to 0 and is dropped; a skip beyond the end also
        // leaves a count of 0.
        end = std::clamp<int64_t>(std::llround((lengthSec - secondsFromOrigin) * rate), 0, samples);
    }
    span.skip = static_cast<int>(skip);
    span.count = static_cast<int>(std::max<int64_t>(0, end - skip));
    return span;
}

int64_t PlausibleVideoBitRate(int64_t streamRate, int64_t containerRate, int64_t audioRate,
                              int width, int height) {
    // A declared stream rate counts on its own when the container states none.
    if (streamRate > 0 && (containerRate <= 0 || streamRate < containerRate)) {
        return streamRate;
    }
    if (containerRate > 0 && containerRate > audioRate) {
        // A negative audio rate is subtracted as 0. Example from the picture size: 640x480 gives
        // 921600 b/s.
        return containerRate - std::max<int64_t>(audioRate, 0);
    }
    if (width > 0 && height > 0) {
        return static_cast<int64_t>(width) * height * kDefaultBitsPerPixelSecond;
    }
    return 0;
}
