// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The cut-list file: one segment a line, its start and end as clip times separated by blanks
// ("00:01:05.000 00:01:12.500" or "65 72.5"); blank lines and everything after '#' are ignored.
// trimbly-cli reads it (--segments) and the window exports and imports its cut list with it.

#include <string>
#include <vector>

#include "engine/job.h"

struct CutListReading {
    std::vector<Segment> segments;
    int badLine = 0;     // the first line that is not a segment (1-based); 0 when all are
    std::string reason;  // why that line is refused, for a person
    bool ok() const { return badLine == 0; }
};

CutListReading ParseCutList(const std::string& text);

// The text of a cut-list file for `segments` (a header comment, then a line each).
std::string FormatCutList(const std::vector<Segment>& segments);

// Reads a cut-list file; a file that cannot be read is refused with badLine -1.
CutListReading ReadCutListFile(const std::string& path);
// False when the file cannot be written.
bool WriteCutListFile(const std::string& path, const std::vector<Segment>& segments);
