// trimbly-cli --version, run as a program: what a packager and a bug report read.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/cli_run.h"

TEST(CliVersion, PrintsTheProgramAndItsVersionOnOneLine) {
    const CliRun run = RunCli({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string("trimbly-cli ") + TRIMBLY_VERSION_TEXT + "\n");
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(CliVersion, HelpNamesTheOption) {
    const CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("--version"), std::string::npos);
}
