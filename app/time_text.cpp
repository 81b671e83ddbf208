// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/time_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// Splits ms into fields: 3723456 gives 1 hour, then 3723 s whose remainder within the hour is 123
// s (2 min 3 s), then 456 ms, so "01:02:03.456".
QString FormatTimeText(int ms) {
    // Clamping to 0 keeps every division and remainder below non-negative.
    ms = std::max(ms, 0);
    const int hours = ms / 3600000;
    const int withinHour = ms / 1000 % 3600;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(hours, 2, 10, QLatin1Char('0'))
        .arg(withinHour / 60, 2, 10, QLatin1Char('0'))
        .arg(withinHour % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

namespace {

constexpr int64_t kReadLimit = int64_t{1} << 40;  // far beyond any int, and no overflow

// Reads like _wtoi: optional white space and sign, then the leading digits.
int64_t ReadInteger(const QString& text, qsizetype from) {
    if (from < 0) {
        return 0;
    }
    qsizetype i = from;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int64_t value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Value never exceeds 2^40 before this step, so value*10+9 stays far inside int64 and the
        // cap then holds it.
        value = std::min(value * 10 + (text[i].unicode() - '0'), kReadLimit);
    }
    return negative ? -value : value;
}

}  // namespace

int ParseTimeText(const QString& text) {
    const qsizetype firstColon = text.indexOf(QLatin1Char(':'));
    const qsizetype lastColon = text.lastIndexOf(QLatin1Char(':'));
    const qsizetype firstDot = text.indexOf(QLatin1Char('.'));
    // Without any ':' the leading number still counts as hours.
    const int64_t hours = ReadInteger(text, 0);
    // The minutes are the two characters after the first ':', whatever the hours' width.
    const int64_t minutes = firstColon < 0 ? 0 : ReadInteger(text.mid(firstColon + 1, 2), 0);
    // Reading stops at the first non-digit, so in "01:02:03.456" the seconds read "03.456" as 3.
    const int64_t seconds = lastColon < 0 ? 0 : ReadInteger(text, lastColon + 1);
    const int64_t milliseconds = firstDot < 0 ? 0 : ReadInteger(text, firstDot + 1);
    // Each part is at most 2^40, so hours*3600000 stays under about 4e18 and the int64 sum cannot
    // overflow before the clamp; "01:02:03.456" sums to 3723456.
    const int64_t total = (hours * 3600 + minutes * 60 + seconds) * 1000 + milliseconds;
    return static_cast<int>(std::clamp<int64_t>(total, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}
