// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The seek slider's geometry, apart from its painting: where a value puts the thumb's centre,
// which value a thumb centre stands for, and which columns of the channel are drawn from the
// plain and from the active picture.

#include <vector>

struct SliderGeometry {
    int rangeMin = 0;
    int rangeMax = 100;
    int channelWidth = 0;
    int thumbWidth = 0;
    int marginLeft = 0;
    int marginRight = 0;

    // Pixels the thumb's centre travels from the lowest to the highest value.
    int Travel() const { return channelWidth - marginLeft - marginRight - thumbWidth; }
};

// The thumb's centre for value v (fractions truncated). An empty range puts it at the start.
int ValueToPixel(const SliderGeometry& geometry, int value);
// The value for a thumb centre at x (truncated). A travel of 0 or less gives rangeMin.
int PixelToValue(const SliderGeometry& geometry, int x);
// A dragged thumb's centre kept where the whole thumb stays inside the margins.
int ClampThumbCentre(const SliderGeometry& geometry, int x);
// At most rangeMax, then at least rangeMin (so an inverted range gives rangeMin).
int ClampSliderValue(int value, int rangeMin, int rangeMax);
// Marker modes other than none, start and end are taken as none.
int NormaliseMarkerMode(int mode);

struct ChannelPiece {
    int left;   // first column
    int right;  // one past the last column
    bool active;

    bool operator==(const ChannelPiece&) const = default;
};

// The pieces of the channel, in drawing order, for the markers and the marker mode (the one
// the owner set last). The selected stretch between the markers is active.
std::vector<ChannelPiece> ChannelPieces(const SliderGeometry& geometry, int markerMode,
                                        int startMarker, int endMarker, bool hasActiveChannel,
                                        bool sliderEnabled);
