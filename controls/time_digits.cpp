// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/time_digits.h"

#include <cmath>

namespace {

constexpr int kHoursTens = 0;
constexpr int kHoursUnits = 1;
constexpr int kMinutesTens = 2;
constexpr int kSecondsTens = 4;
constexpr int kMillisecondsHundreds = 6;
// Half a millisecond, so the digits of a clamped value are not lost to rounding.
constexpr double kHalfMillisecond = 0.0005;

double LimitSeconds(int hours, int minutes, int seconds, int milliseconds) {
    // Example: 1 h, 2 min, 3 s and 500 ms give 3723.5 seconds.
    return hours * 3600.0 + minutes * 60.0 + seconds + milliseconds / 1000.0;
}

}  // namespace

double TimeDigits::Value() const {
    double value = 0;
    // Each place adds its digit times its weight from kTimeDigitWeights.
    for (int i = 0; i < kTimeDigitCount; ++i) {
        value += digitValues[i] * kTimeDigitWeights[i];
    }
    return value;
}

bool TimeDigits::Clamp() {
    double value = Value();
    // A value within the limits returns false and leaves the digits alone. Below lowerLimit the
    // value takes lowerLimit even when that lies above upperLimit, because the lower limit is
    // tested first.
    if (value < lowerLimit) {
        value = lowerLimit;
    } else if (value > upperLimit) {
        value = upperLimit;
    } else {
        return false;
    }
    double sum = 0;
    for (int i = 0; i < kTimeDigitCount; ++i) {
        // Each place takes as many of its weight as fit into what the earlier places left. The
        // half millisecond keeps a limit like 3723.5 from coming out just under, and the modulus
        // keeps each digit within its place.
        const int digit =
            static_cast<int>(std::trunc((value + kHalfMillisecond - sum) / kTimeDigitWeights[i]));
        sum += digit * kTimeDigitWeights[i];
        digitValues[i] = digit % kTimeDigitModuli[i];
    }
    return true;
}

void TimeDigits::Step(int digit, int delta) {
    if (digit < 0 || digit >= kTimeDigitCount) {
        return;
    }
    const int modulus = kTimeDigitModuli[digit];
    // The double modulus keeps a negative sum in range: digit 0 stepped by -1 with modulus 10
    // gives (-1 % 10 + 10) % 10 = 9.
    digitValues[digit] = ((digitValues[digit] + delta) % modulus + modulus) % modulus;
    // The clamp may then rewrite every digit; a step past the upper limit gives the limit itself.
    Clamp();
}

void TimeDigits::Type(int digit, int typed) {
    if (digit < 0 || digit >= kTimeDigitCount) {
        return;
    }
    switch (digit) {
        case kHoursTens:
            // Hours up to 25 only: with units above 4 the tens can only be 1.
            if (digitValues[kHoursUnits] > 4) {
                digitValues[digit] = 1;
            } else if (typed <= 2) {
                digitValues[digit] = typed;
            }
            break;
        case kMinutesTens:
        case kSecondsTens:
            // The tens of minutes and of seconds take only 0 to 5; a larger key keeps the old
            // digit, though the clamp still runs.
            if (typed <= 5) {
                digitValues[digit] = typed;
            }
            break;
        default:
            digitValues[digit] = typed;
            break;
    }
    Clamp();
}

int TimeDigits::GetPart(int part) const {
    // Parts 0 to 2 join the digit pair starting at 2 * part, so part 1 reads digits 2 and 3. Parts
    // 3 to 8 all give the milliseconds: digits 0, 4 and 5 give 45.
    if (part >= 0 && part <= 2) {
        return digitValues[2 * part] * 10 + digitValues[2 * part + 1];
    }
    if (part >= 3 && part <= 8) {
        return digitValues[6] * 100 + digitValues[7] * 10 + digitValues[8];
    }
    return 0;
}

bool TimeDigits::SetPart(int part, int value) {
    if (part < 0 || part >= kTimeDigitCount || value < 0) {
        return false;
    }
    switch (part) {
        case kHoursTens:
        case kMinutesTens:
        case kSecondsTens:
            // The part names the tens place: 7 becomes 0 and 7, and 42 becomes 4 and 2, with the
            // tens taken modulo that place's modulus.
            if (value < 10) {
                digitValues[part] = 0;
                digitValues[part + 1] = value;
            } else {
                digitValues[part] = value / 10 % kTimeDigitModuli[part];
                digitValues[part + 1] = value % 10;
            }
            break;
        case kMillisecondsHundreds:
            // Examples: 345 gives 3, 4, 5; 45 gives 0, 4, 5; 7 gives 0, 0, 7; 1234 keeps its last
            // three digits, 2, 3, 4.
            if (value >= 100) {
                digitValues[6] = value / 100 % 10;
                digitValues[7] = value % 100 / 10;
                digitValues[8] = value % 10;
            } else if (value < 10) {
                digitValues[6] = 0;
                digitValues[7] = 0;
                digitValues[8] = value;
            } else {
                digitValues[6] = 0;
                digitValues[7] = value / 10;
                digitValues[8] = value % 10;
            }
            break;
        default:
            break;
    }
    // The result is the clamp's, not whether a part was set; parts 1, 3, 5, 7 and 8 arrive here
    // with the digits unchanged.
    return Clamp();
}

bool TimeDigits::SetUpperLimit(int hours, int minutes, int seconds, int milliseconds) {
    upperLimit = LimitSeconds(hours, minutes, seconds, milliseconds);
    return Clamp();
}

bool TimeDigits::SetLowerLimit(int hours, int minutes, int seconds, int milliseconds) {
    lowerLimit = LimitSeconds(hours, minutes, seconds, milliseconds);
    return Clamp();
}

QString TimeDigits::Text() const {
    QString text;
    for (int i = 0; i < kTimeDigitCount; ++i) {
        // One character per place; the separators after places 1, 3 and 5 give HH:MM:SS.mmm.
        text += QString::number(digitValues[i] % kTimeDigitModuli[i]);
        if (i == 1 || i == 3) {
            text += QLatin1Char(':');
        } else if (i == 5) {
            text += QLatin1Char('.');
        }
    }
    return text;
}
