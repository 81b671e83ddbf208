// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers the custom controls are built on. Add new controls' numbers at the end.

#include <QColor>
#include <cstdint>

// Windows colours are 0x00BBGGRR; the owners keep the program's colours in that form.
inline QColor ColourFromColorref(uint32_t colorref) {
    return QColor::fromRgb(static_cast<int>(colorref & 0xFF),
                           static_cast<int>((colorref >> 8) & 0xFF),
                           static_cast<int>((colorref >> 16) & 0xFF));
}

// Notifications to the parent window, delivered queued like posted messages, carrying (control
// id, value). The numbers name them; the signals are the delivery.
inline constexpr int kMsgSliderMoving = 10449;  // seek slider dragged: the new position
inline constexpr int kMsgSliderMoved = 10450;   // released or moved by a key: the position
inline constexpr int kMsgTimeChanged = 1074;    // time control edited: whole seconds

// ---- Seek slider ----
inline constexpr int kSliderDefaultRangeMin = 0;
inline constexpr int kSliderDefaultRangeMax = 100;
inline constexpr int kSliderDefaultPageStep = 20;
inline constexpr int kSliderMarkerNone = 0;   // no marker set
inline constexpr int kSliderMarkerStart = 1;  // the start marker was set last
inline constexpr int kSliderMarkerEnd = 2;    // the end marker was set last
// Key colour meaning "the colour of the picture's pixel at (keyX, keyY)".
inline constexpr uint32_t kKeyColourFromPixel = 0xFF000000;

// ---- Spin arrows ----
inline constexpr int kSpinStepUpperHalf = -1;  // the upper arrow reports -1
inline constexpr int kSpinStepLowerHalf = +1;  // the lower arrow reports +1
inline constexpr uint32_t kSpinDefaultBackColorref = 0xFFFFFF;

// ---- Time control ----
inline constexpr int kTimeDigitCount = 9;  // HH:MM:SS.mmm
inline constexpr int kTimeDigitModuli[kTimeDigitCount] = {3, 10, 6, 10, 6, 10, 10, 10, 10};
inline constexpr double kTimeDigitWeights[kTimeDigitCount] = {36000, 3600, 600,  60,   10,
                                                              1,     0.1,  0.01, 0.001};
inline constexpr double kTimeDefaultLowerLimit = 0;      // seconds
inline constexpr double kTimeDefaultUpperLimit = 90000;  // seconds, 25 hours
inline constexpr uint32_t kTimeDefaultTextColorref = 0x000000;
inline constexpr uint32_t kTimeDefaultBackColorref = 0xFFFFFF;
inline constexpr uint32_t kTimeHighlightColorref = 0xC56A31;  // red 49, green 106, blue 197
inline constexpr int kTimeFirstDigitX = 5;                    // where the first digit is drawn
inline constexpr int kTimeSpinId = 1051;
inline constexpr int kTimeSpinCreateWidth = 20;
inline constexpr int kTimeSpinCreateHeight = 19;
inline constexpr int kTimeSpinInset = 19;         // the spin's left edge from the right edge
inline constexpr int kTimeSpinWidth = 18;         // after a resize; 1 px inside top and bottom
inline constexpr int kTimeSpinRedrawMargin = 20;  // right part left out of a clamp's redraw

// ---- Skinned button ----
inline constexpr int kButtonHoverDelayMs = 1;  // rest time before the hover picture shows
// Buttons whose plate carries no text get their caption drawn over it, in white.
inline constexpr uint32_t kButtonTextColorref = 0xFFFFFF;

// ---- Link label ----
inline constexpr uint32_t kLinkColorref = 0xEE0000;         // red 0, green 0, blue 238
inline constexpr uint32_t kLinkVisitedColorref = 0x8B1A55;  // red 85, green 26, blue 139
inline constexpr uint32_t kLinkHoverColorref = 0x0000FF;    // red 255
inline constexpr int kLinkUnderlineOnHover = -1;
inline constexpr int kLinkUnderlineNever = 0;
inline constexpr int kLinkUnderlineAlways = 1;
inline constexpr int kLinkHoverPeriodMs = 100;
// Opening a target gives the shell's result: above this, success; otherwise an error code.
inline constexpr int kShellOpenLastError = 32;
inline constexpr int kShellOpenSucceeded = 33;
inline constexpr int kShellErrorOutOfResources = 0;
inline constexpr int kShellErrorFileNotFound = 2;
inline constexpr int kShellErrorPathNotFound = 3;
inline constexpr int kShellErrorAccessDenied = 5;
inline constexpr int kShellErrorOutOfMemory = 8;
inline constexpr int kShellErrorBadFormat = 11;
inline constexpr int kShellErrorShare = 26;
inline constexpr int kShellErrorAssocIncomplete = 27;
inline constexpr int kShellErrorDdeTimeout = 28;
inline constexpr int kShellErrorDdeFail = 29;
inline constexpr int kShellErrorDdeBusy = 30;
inline constexpr int kShellErrorNoAssociation = 31;
inline constexpr int kShellErrorDllNotFound = 32;

// ---- Check-box list ----
inline constexpr int kHeaderImageEmpty = 0;
inline constexpr int kHeaderImageUnchecked = 1;
inline constexpr int kHeaderImageChecked = 2;
inline constexpr int kHeaderCheckColumn = 0;
