// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli play, run headless as a program on generated files.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "player/player_constants.h"
#include "tests/player/player_test_support.h"

namespace player_test {
namespace {

constexpr int kTimeoutSec = 20 * kTestSlowdown;

struct PlayRun {
    int exitCode = -1;  // -1: no normal exit (signal, timeout)
    std::string lastLine;
    double wallSec = 0;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs `trimbly-cli play ARGS` with extra environment settings (shell words, paths without
// spaces).
PlayRun RunPlay(const std::string& args, const std::string& environment = "") {
    const char* cli = std::getenv("TRIMBLY_CLI");
    EXPECT_NE(cli, nullptr) << "TRIMBLY_CLI is not set";
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "play-runs";
    std::filesystem::create_directories(dir);
    const std::string out = (dir / (std::to_string(::getpid()) + ".out")).string();
    const std::string command = environment + " timeout " + std::to_string(kTimeoutSec) + " " +
                                (cli ? cli : "false") + " play " + args + " >" + out +
                                " 2>/dev/null";
    const Clock::time_point start = Clock::now();
    const int status = std::system(command.c_str());
    PlayRun run;
    run.wallSec = Seconds(Clock::now() - start);
    if (WIFEXITED(status) && WEXITSTATUS(status) != 124) {
        run.exitCode = WEXITSTATUS(status);
    }
    std::string text = ReadFile(out);
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    run.lastLine =
        text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
    return run;
}

double LastPosition(const PlayRun& run) {
    return run.lastLine.empty() ? -1 : std::stod(run.lastLine);
}

// Played in full, and from 2.5 s: both end by themselves and print the last position. The
// second is shorter by the 2.5 s it skipped (start-up costs the same in both).
TEST(PlayCommand, PlaysToTheEndFromTheStartOrTheGivenTime) {
    const PlayRun full = RunPlay(MakeFixture(AudioVideoSpec()));
    ASSERT_EQ(full.exitCode, 0);
    EXPECT_NEAR(LastPosition(full), 3000, kEndMarginMs);
    EXPECT_GT(full.wallSec, 2.8);

    const PlayRun late = RunPlay(MakeFixture(AudioVideoSpec()) + " --start 00:00:02.500");
    ASSERT_EQ(late.exitCode, 0);
    EXPECT_NEAR(LastPosition(late), 3000, kEndMarginMs);
    EXPECT_LT(late.wallSec, full.wallSec - 1.5);
}

// Without a sound device the wall clock leads: the picture still plays at the right speed.
TEST(PlayCommand, WithoutASoundDeviceTheWallClockLeads) {
    const PlayRun run = RunPlay(MakeFixture(AudioVideoSpec()), "SDL_AUDIODRIVER=no-such-driver");
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_NEAR(LastPosition(run), 3000, kEndMarginMs);
    EXPECT_GT(run.wallSec, 2.5);
    EXPECT_LT(run.wallSec, SlackSec(6.0));
}

TEST(PlayCommand, RefusesBadUsageAndUnplayableFiles) {
    EXPECT_EQ(RunPlay("").exitCode, 2);
    EXPECT_EQ(RunPlay("--loud " + MakeFixture(AudioVideoSpec())).exitCode, 2);
    EXPECT_EQ(RunPlay(MakeFixture(AudioVideoSpec()) + " --start soon").exitCode, 2);
    const PlayRun missing = RunPlay(FixtureDir() + "/no-such-file.mp4");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_LT(missing.wallSec, SlackSec(2.0));
}

}  // namespace
}  // namespace player_test
