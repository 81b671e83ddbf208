// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs trimbly-cli (the path in TRIMBLY_CLI) as a program and keeps what it printed.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/media_readback.h"

struct CliRun {
    int exitCode = -1;  // -1 when the program did not exit normally (signal, timeout)
    std::string out;
    std::string err;
};

// A run longer than this counts as a hang and is killed.
inline constexpr int kCliHangSec = 120;

// A run longer than timeoutSec counts as a hang and is killed. Its output files go to a folder
// of this process below the fixture folder, so test processes side by side do not share them.
CliRun RunCli(const std::vector<std::string>& args, int timeoutSec = kCliHangSec);

// One word for the shell, whatever characters it holds.
std::string ShellQuote(const std::string& text);
// The last line of a text, without its line break.
std::string LastLine(const std::string& text);
