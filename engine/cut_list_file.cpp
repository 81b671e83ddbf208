// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cut_list_file.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/clip_time.h"

namespace {

constexpr char kCommentMark = '#';
constexpr const char* kBlanks = " \t\r";
// Starts with '#', so ParseCutList ignores it when it reads back a file that FormatCutList wrote.
constexpr const char* kHeader = "# trimbly cut list: start end (HH:MM:SS.mmm or seconds)\n";
// Negative, so ok() is false, and it can never be confused with a 1-based line number.
constexpr int kCannotRead = -1;

// Splits on spaces, tabs and carriage returns, so a CRLF line leaves no trailing '\r'; a blank
// line gives no words. Example: " 65\t72.5\r" gives {"65", "72.5"}.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    size_t begin = line.find_first_not_of(kBlanks);
    while (begin != std::string::npos) {
        const size_t end = line.find_first_of(kBlanks, begin);
        words.push_back(line.substr(begin, end - begin));
        begin = end == std::string::npos ? end : line.find_first_not_of(kBlanks, end);
    }
    return words;
}

}  // namespace

CutListReading ParseCutList(const std::string& text) {
    CutListReading reading;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Cuts from the first '#' to the end of the line; with no '#', find returns npos and the
        // whole line is kept.
        const std::vector<std::string> words = Words(line.substr(0, line.find(kCommentMark)));
        if (words.empty()) {
            continue;
        }
        // Clears the segments read so far, so a refused reading carries no segments, only the bad
        // line and its reason.
        const auto refuse = [&](const std::string& why) {
            reading.segments.clear();
            reading.badLine = number;
            reading.reason = why;
            return reading;
        };
        if (words.size() != 2) {
            return refuse("a line holds a start and an end, not " + std::to_string(words.size()) +
                          (words.size() == 1 ? " time" : " times"));
        }
        const auto start = ParseClipTime(words[0]);
        const auto end = ParseClipTime(words[1]);
        if (!start || !end) {
            return refuse("'" + (!start ? words[0] : words[1]) +
                          "' is not a time (HH:MM:SS.mmm or seconds)");
        }
        // Written as !(end > start) so that an end equal to its start is refused too.
        if (!(*end > *start)) {
            return refuse("the end " + words[1] + " does not come after the start " + words[0]);
        }
        reading.segments.push_back({WholeMilliseconds(*start), WholeMilliseconds(*end)});
    }
    return reading;
}

std::string FormatCutList(const std::vector<Segment>& segments) {
    std::string text = kHeader;
    for (const Segment& segment : segments) {
        text += FormatClipTime(segment.startSec) + " " + FormatClipTime(segment.endSec) + "\n";
    }
    return text;
}

CutListReading ReadCutListFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The whole file is read before it is checked; a file that failed to open simply yields empty
    // text.
    std::string text(std::istreambuf_iterator<char>(file), {});
    // An empty but readable file is not refused: it parses to no segments with badLine 0.
    if (!file.is_open() || file.bad()) {
        CutListReading reading;
        reading.badLine = kCannotRead;
        reading.reason = "the file cannot be read";
        return reading;
    }
    return ParseCutList(text);
}

bool WriteCutListFile(const std::string& path, const std::vector<Segment>& segments) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << FormatCutList(segments);
    file.close();
    // close() flushes the text, so fail() also covers a failed open and a failed write.
    return !file.fail();
}
