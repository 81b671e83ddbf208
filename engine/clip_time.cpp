// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clip_time.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kMaxTimeFields = 3;  // hours, minutes, seconds
constexpr double kSecondsPerMinute = 60;
constexpr double kMillisecondsPerSecond = 1000.0;
constexpr int64_t kMillisecondsPerMinute = 60000;
constexpr int64_t kMillisecondsPerHour = 3600000;
constexpr int64_t kMillisecondsPerSecondWhole = 1000;

// Accepts only digits with at most one dot, so signs, exponents, spaces, empty text and a lone "."
// are refused; "5." and ".5" are read by strtod.
std::optional<double> ParseNonNegativeNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
        return std::nullopt;
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

std::optional<double> ParseClipTime(const std::string& text) {
    // Up to three fields separated by ':'; the last may carry a fraction.
    std::vector<std::string> fields;
    size_t begin = 0;
    while (true) {
        const size_t colon = text.find(':', begin);
        // When no colon is left, colon - begin is huge and substr takes the rest; "1::2" gives an
        // empty field, refused later.
        fields.push_back(text.substr(begin, colon - begin));
        if (colon == std::string::npos) {
            break;
        }
        begin = colon + 1;
    }
    if (fields.size() > kMaxTimeFields) {
        return std::nullopt;
    }
    double seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        if (!last && fields[i].find('.') != std::string::npos) {
            return std::nullopt;
        }
        const auto value = ParseNonNegativeNumber(fields[i]);
        if (!value) {
            return std::nullopt;
        }
        // Only the first field may reach 60 or more, so "90:00" is 5400 seconds.
        if (i > 0 && *value >= kSecondsPerMinute) {
            return std::nullopt;
        }
        // Each field shifts the total by 60: "1:02:03.5" gives (1 * 60 + 2) * 60 + 3.5 = 3723.5.
        seconds = seconds * kSecondsPerMinute + *value;
    }
    // A very long digit string can overflow to infinity.
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

std::string FormatClipTime(double seconds) {
    // Negative times become 0; 3723.5 becomes 3723500 ms and "01:02:03.500", and hours are not
    // wrapped, so they may exceed two digits.
    const auto total =
        static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * kMillisecondsPerSecond));
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64,
                  total / kMillisecondsPerHour, total / kMillisecondsPerMinute % 60,
                  total / kMillisecondsPerSecondWhole % 60, total % kMillisecondsPerSecondWhole);
    return text;
}

double WholeMilliseconds(double seconds) {
    // Rounds half up to the millisecond: 2.3456 gives floor(2345.6 + 0.5) = 2346, so 2.346.
    return std::floor(seconds * kMillisecondsPerSecond + 0.5) / kMillisecondsPerSecond;
}
