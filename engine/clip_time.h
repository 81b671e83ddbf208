// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Times of a clip as people write them: "HH:MM:SS.mmm" (also "MM:SS", "SS.mmm") or seconds
// ("12.5"). One reader and one writer for the command line and the cut-list file.

#include <optional>
#include <string>

// Seconds, or nothing when the text is not a time.
std::optional<double> ParseClipTime(const std::string& text);

// "HH:MM:SS.mmm", to the nearest millisecond (negative times read as 0).
std::string FormatClipTime(double seconds);

// Seconds rounded to whole milliseconds, as the time controls hold them.
double WholeMilliseconds(double seconds);
