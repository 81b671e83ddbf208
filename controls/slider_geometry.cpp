// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/slider_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "controls/control_constants.h"

namespace {

// Truncates like the integer conversion, without the undefined behaviour for values that do
// not fit.
int TruncateToInt(double value) {
    // NaN is the only value unequal to itself, so a NaN result becomes 0 instead of reaching the
    // conversion.
    if (!(value == value)) {
        return 0;
    }
    // Limiting to int's range before truncating keeps the cast defined; an infinity ends at
    // INT_MIN or INT_MAX.
    const double limited = std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                                      static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(std::trunc(limited));
}

}  // namespace

int ValueToPixel(const SliderGeometry& g, int value) {
    const double span = static_cast<double>(g.rangeMax) - g.rangeMin;
    // Example: range 0 to 100, channel 200, margins 10 and 10, thumb 20 give a travel of 160, and
    // value 50 gives fraction 0.5, so 10 + 80 + 10 = 100. The span is taken in double so rangeMax
    // - rangeMin cannot overflow.
    const double fraction = span == 0 ? 0.0 : (static_cast<double>(value) - g.rangeMin) / span;
    return g.marginLeft + TruncateToInt(g.Travel() * fraction) + g.thumbWidth / 2;
}

int PixelToValue(const SliderGeometry& g, int x) {
    const int travel = g.Travel();
    if (travel <= 0) {
        return g.rangeMin;
    }
    // The inverse of ValueToPixel: with the same numbers, x = 100 gives offset 80, and 80/160 of
    // the span is 50. The result is not clamped, so x = 0 gives -12.
    const double offset = static_cast<double>(x) - g.marginLeft - g.thumbWidth / 2;
    return TruncateToInt(g.rangeMin +
                         offset / travel * (static_cast<double>(g.rangeMax) - g.rangeMin));
}

int ClampThumbCentre(const SliderGeometry& g, int x) {
    const int lowest = g.marginLeft + g.thumbWidth / 2;
    // When the channel is narrower than the margins plus the thumb, highest falls below lowest,
    // and the max taken last gives lowest.
    const int highest = g.channelWidth - g.marginRight - g.thumbWidth / 2;
    return std::max(std::min(x, highest), lowest);
}

int ClampSliderValue(int value, int rangeMin, int rangeMax) {
    return std::max(std::min(value, rangeMax), rangeMin);
}

int NormaliseMarkerMode(int mode) {
    return mode < kSliderMarkerNone || mode > kSliderMarkerEnd ? kSliderMarkerNone : mode;
}

std::vector<ChannelPiece> ChannelPieces(const SliderGeometry& g, int markerMode, int startMarker,
                                        int endMarker, bool hasActiveChannel, bool sliderEnabled) {
    const int width = g.channelWidth;
    if (!hasActiveChannel || !sliderEnabled) {
        // Without an active picture or while switched off, the channel is one plain piece across
        // its whole width.
        return {{0, width, false}};
    }
    const int s = ValueToPixel(g, startMarker);
    const int e = ValueToPixel(g, endMarker);
    switch (NormaliseMarkerMode(markerMode)) {
        case kSliderMarkerStart:
            // A start marker of exactly 0 means there is no plain lead-in, so the whole channel is
            // active.
            if (startMarker == 0) {
                return {{0, width, true}};
            }
            return {{0, s, false}, {s, width, true}};
        case kSliderMarkerEnd: {
            std::vector<ChannelPiece> pieces;
            if (startMarker != 0) {
                pieces.push_back({0, s, false});
            }
            const int from = startMarker == 0 ? 0 : s;
            // Example, with the numbers above: start 0 and end 50 give the plain tail {100, 200}
            // first, then the active stretch {0, 100}. An end marker at rangeMax instead runs the
            // active stretch to the channel's edge.
            if (endMarker == g.rangeMax) {
                pieces.push_back({from, width, true});
            } else {
                pieces.push_back({e, width, false});
                pieces.push_back({from, e, true});
            }
            return pieces;
        }
        // Mode none, and any mode normalised to it, draws the whole channel active.
        default:
            return {{0, width, true}};
    }
}
