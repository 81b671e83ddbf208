// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The time control's value as nine digits, HH:MM:SS.mmm, apart from its drawing: limits and
// clamp, stepping with wrap, the typing rules and the parts the owner reads and writes.

#include <QString>
#include <array>

#include "controls/control_constants.h"

struct TimeDigits {
    // Hours tens, hours units, minutes tens and units, seconds tens and units, milliseconds.
    std::array<int, kTimeDigitCount> digitValues{};
    double lowerLimit = kTimeDefaultLowerLimit;  // seconds
    double upperLimit = kTimeDefaultUpperLimit;  // seconds

    // Seconds.
    double Value() const;
    // Brings the value within the limits, rewriting the digits. True when a limit applied.
    bool Clamp();
    // The digit moves by delta, wrapping within its own range; no carry. Then the clamp.
    void Step(int digit, int delta);
    // A digit typed into a place, with the rules for the tens of hours, minutes and seconds.
    // Then the clamp.
    void Type(int digit, int typed);
    // Part 0 hours, 1 minutes, 2 seconds, 3 to 8 milliseconds; others 0.
    int GetPart(int part) const;
    // Parts 0 (hours), 2 (minutes), 4 (seconds), 6 (milliseconds) set; 1, 3, 5, 7, 8 only
    // clamp; other parts and negative values are ignored. True when the clamp applied.
    bool SetPart(int part, int value);
    // The limit, then the clamp; true when the clamp applied.
    bool SetUpperLimit(int hours, int minutes, int seconds, int milliseconds);
    bool SetLowerLimit(int hours, int minutes, int seconds, int milliseconds);
    // "HH:MM:SS.mmm" of the digits.
    QString Text() const;
};
