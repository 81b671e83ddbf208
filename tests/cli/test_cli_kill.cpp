// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-C and kill at random moments of copy and re-encode cuts and joins: the inputs stay
// byte-identical and every file under a final name decodes; what a killed run leaves is hidden.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

// Declared so that posix_spawn hands each child this test's own environment, including TRIMBLY_CLI
// and any other variables the test run sets.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A hundred killed runs in all, shared among the worker threads below.
constexpr int kRuns = 100;
// Three runs at a time, all writing into the same folder, so a kill can land while other jobs are
// writing there too.
constexpr int kRunsAtOnce = 3;

// Starts trimbly-cli with its output thrown away.
pid_t Spawn(const std::vector<std::string>& args) {
    // TRIMBLY_CLI names the program to run; without it Spawn returns -1, and in a worker the
    // ASSERT_GT below then fails.
    const char* cli = std::getenv("TRIMBLY_CLI");
    if (!cli) {
        return -1;
    }
    std::vector<std::string> all = {cli};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of `all`, so `all` must stay alive and unchanged until
    // posix_spawn has returned, as it does here.
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both outputs go to /dev/null, so a child never waits on a full pipe that nobody reads, and
    // its messages stay out of the test's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // A nonzero return means no child was started; pid is set back to -1 so that callers see one
    // failure value.
    if (posix_spawn(&pid, cli, &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs to the end; how long it took.
double TimedRun(const std::vector<std::string>& args) {
    // Wall time from spawn to reaping; a job timed at 0.5 s gets kill moments drawn from 0 to 0.6
    // s by the factor below.
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(args);
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(CliKill, InputsStayAndNothingUndecodableAppearsUnderAFinalName) {
    FixtureSpec spec;
    spec.name = "kill-a";
    spec.durationSec = 1;
    spec.width = 160;
    spec.height = 120;
    const std::string a = MakeFixture(spec);
    spec.name = "kill-b";
    const std::string b = MakeFixture(spec);
    const std::string aBytes = ReadWholeFile(a);
    const std::string bBytes = ReadWholeFile(b);
    const fs::path dir = fs::path(FixtureDir()) / "cli-kill" / std::to_string(::getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);

    const std::vector<std::vector<std::string>> jobs = {
        {"cut", a, "--start", "0.2", "--end", "1", "-o", (dir / "copy.mp4").string()},
        {"cut", a, "--start", "0", "--end", "1", "-o", (dir / "reencode.mp4").string(),
         "--reencode"},
        {"join", a, b, "-o", (dir / "join.mp4").string()},
        {"join", a, b, "-o", (dir / "join-reencode.mp4").string(), "--reencode"},
    };
    // Kill moments are drawn over a little more than each job's own length.
    std::vector<double> lengthSec;
    for (const std::vector<std::string>& job : jobs) {
        // These timing runs finish normally, so each job kind also leaves one finished output
        // under its final name, which the last check counts on.
        lengthSec.push_back(TimedRun(job) * 1.2);
    }

    std::mutex mutex;
    // The draws happen under the lock in the order of `next`, so with this fixed seed run n always
    // gets the same kind, delay and signal, whichever thread takes it.
    std::mt19937 random(20261213);
    int next = 0;
    auto worker = [&] {
        while (true) {
            std::vector<std::string> args;
            double delaySec = 0;
            int signal = SIGINT;
            {
                std::lock_guard lock(mutex);
                if (next >= kRuns) {
                    return;
                }
                // Kinds cycle in order: run 0 is the copy cut, 1 the re-encoded cut, 2 the join, 3
                // the re-encoded join, 4 the copy cut again, and so on, 25 runs each.
                const size_t kind = static_cast<size_t>(next++) % jobs.size();
                args = jobs[kind];
                // Some delays fall after the run has already ended; the kill then reaches a child
                // that has exited but is not yet reaped, and the run counts as a normal finish.
                delaySec = std::uniform_real_distribution<double>(0, lengthSec[kind])(random);
                // random() here is the engine's own operator(): an even draw sends SIGINT for the
                // orderly end, an odd one SIGKILL, which leaves the program no chance to clean up.
                signal = random() % 2 == 0 ? SIGINT : SIGKILL;
            }
            const pid_t pid = Spawn(args);
            // A failed ASSERT inside the lambda returns from this worker only; the other threads
            // keep taking runs.
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::duration<double>(delaySec));
            kill(pid, signal);
            int status = 0;
            // Each child is reaped before this worker takes another run, so at most kRunsAtOnce
            // children exist at any time.
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kRunsAtOnce; ++i) {
        threads.emplace_back(worker);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Compared with the bytes read before any run started, so any write to an input fails here.
    EXPECT_EQ(ReadWholeFile(a), aBytes);
    EXPECT_EQ(ReadWholeFile(b), bBytes);
    int finals = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Hidden names are what runs ended by SIGKILL leave behind; they are only checked for
        // their form.
        if (name[0] == '.') {
            // A killed run's temporary file: hidden, and named as one.
            EXPECT_NE(name.find(".trimbly-"), std::string::npos) << name;
            EXPECT_TRUE(name.ends_with(".part")) << name;
            continue;
        }
        ++finals;
        const std::string path = entry.path().string();
        // Any name that is not hidden is an output under its final name and must be a whole file.
        const ReadBackMedia media = ReadBackMediaFile(path);
        ASSERT_TRUE(media.opened) << path;
        ASSERT_NE(media.Video(), nullptr) << path;
        int decoded = 0;
        DecodePictures(path, 1000000, 1, &decoded);
        EXPECT_GT(decoded, 0) << path;
        // Decoded pictures must match the packet count the container reports, so a file cut short
        // or holding broken packets fails.
        EXPECT_EQ(decoded, media.Video()->packets) << path;
    }
    // The timing runs at least finished under final names.
    EXPECT_GE(finals, static_cast<int>(jobs.size()));
}
