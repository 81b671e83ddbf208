// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli --version, run as a program: what a packager and a bug report read.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"

namespace {

// Splits at each '\n'; a final newline adds no empty line, which is why the ending is checked on
// its own below.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(CliVersion, PrintsTheProgramAndItsVersionOnTheFirstLine) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_FALSE(lines.empty());
    // The whole first line must match exactly: the program name, one space, then the version text.
    EXPECT_EQ(lines.front(), std::string("trimbly-cli ") + TRIMBLY_VERSION_TEXT);
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(CliVersion, StatesTheLicenceAndThatThereIsNoWarranty) {
    const CliRun run = RunCli({"--version"});
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_EQ(lines.size(), 5U) << run.out;
    EXPECT_EQ(lines[1].rfind("Copyright (C) ", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2],
              "License GPL-3.0-or-later: GNU GPL version 3 or later "
              "<https://gnu.org/licenses/gpl.html>.");
    EXPECT_EQ(lines[4], "There is NO WARRANTY, to the extent permitted by law.");
    // The output must end in a newline, which LinesOf cannot show.
    EXPECT_EQ(run.out.back(), '\n');
}

// --help succeeds and mentions the --version option.
TEST(CliVersion, HelpNamesTheOption) {
    const CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("--version"), std::string::npos);
}
