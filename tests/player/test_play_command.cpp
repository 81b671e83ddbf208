// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli play, run headless as a program on generated files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "player/player_constants.h"
#include "tests/player/player_test_support.h"

extern char** environ;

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

// The threads of a running process; 0 once it has ended.
int ThreadsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return 0;
}

struct SignalCase {
    const char* name;
    int signal;
    int exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
    *out << c.name;
}

class PlaySignal : public ::testing::TestWithParam<SignalCase> {};

// A signal while playing ends the playback in order: every player thread is joined before the
// process ends (no crash), the exit status names the signal, and the position reached is printed.
TEST_P(PlaySignal, EndsInOrderWithItsStatus) {
    FixtureSpec spec = AudioVideoSpec();
    spec.name = "player-av-10s";
    spec.durationSec = 10.0;
    const std::string path = MakeFixture(spec);
    const char* cli = std::getenv("TRIMBLY_CLI");
    ASSERT_NE(cli, nullptr) << "TRIMBLY_CLI is not set";
    const std::filesystem::path out = std::filesystem::path(FixtureDir()) / "play-runs" /
                                      (std::to_string(::getpid()) + "-signal.out");
    std::filesystem::create_directories(out.parent_path());
    std::vector<std::string> args = {cli, "play", path};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, cli, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Well into the playback: the file is open and every player thread runs (the command's, the
    // playback's, reading, two decoding and SDL's sound thread), and a picture has been shown.
    const Clock::time_point deadline = Clock::now() + Slack(10s);
    while (ThreadsOf(pid) < 6 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(ThreadsOf(pid), 6) << "the playback did not start";
    std::this_thread::sleep_for(Slack(500ms));
    const Clock::time_point signalledAt = Clock::now();
    ASSERT_EQ(::kill(pid, GetParam().signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), GetParam().exitCode);
    EXPECT_LT(Seconds(Clock::now() - signalledAt), SlackSec(1.0));
    std::string text = ReadFile(out);
    ASSERT_FALSE(text.empty());
    const double positionMs = std::stod(text);
    EXPECT_GT(positionMs, 0);
    EXPECT_LT(positionMs, 8000);
}

INSTANTIATE_TEST_SUITE_P(Signals, PlaySignal,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, 130},
                                           SignalCase{"Terminate", SIGTERM, 143},
                                           SignalCase{"HangUp", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace player_test
