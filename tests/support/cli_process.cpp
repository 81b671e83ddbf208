// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern char** environ;

namespace {

std::atomic<int> nextProcess{0};

}  // namespace

// Without TRIMBLY_CLI the object stays unstarted, with pid_ and outFd_ at -1. Started() is then
// false, ReadLine() returns nothing and Wait() returns -1.
CliProcess::CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::vector<std::string>& unset) {
    const char* cli = std::getenv("TRIMBLY_CLI");
    if (!cli) {
        return;
    }
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "cli-processes";
    std::filesystem::create_directories(dir);
    // The process id plus a per-process counter keeps error files apart. For example, pid 4321
    // starting its third process writes "4321-2.err".
    errPath_ = (dir / (std::to_string(::getpid()) + "-" + std::to_string(nextProcess++) + ".err"))
                   .string();

    std::vector<std::string> all = {cli};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers point into `all`, which stays alive until posix_spawn has copied them.
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // Each inherited variable is dropped if it is named in `unset` or redefined in `env`, so every
    // name appears once. For example, env {"LANG=C"} removes the inherited LANG and then appends
    // LANG=C below.
    for (char** variable = environ; *variable; ++variable) {
        const std::string entry = *variable;
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const std::string& gone : unset) {
            dropped = dropped || name == gone;
        }
        for (const std::string& added : env) {
            dropped = dropped || name == added.substr(0, added.find('='));
        }
        if (!dropped) {
            environment.push_back(entry);
        }
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int pipeFds[2];
    // With O_CLOEXEC, neither pipe end survives into the child by itself. Only the dup2 copy on
    // standard output does, because dup2 clears the flag. If the pipe cannot be made, the object
    // stays unstarted.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // Standard error goes to a file so it can be read after the run without blocking on a second
    // pipe.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child starts with no signal held and every signal at its default action.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all_signals;
    sigfillset(&all_signals);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // If the spawn fails, the code below still runs. The read end then reports end of output at
    // once, since no writer is left.
    if (posix_spawn(&pid_, cli, &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read() would never return 0 after the child closes
    // its output.
    close(pipeFds[1]);
    outFd_ = pipeFds[0];
}

CliProcess::~CliProcess() {
    // A process that was never awaited is killed and reaped, so it neither outlives the test nor
    // stays a zombie.
    if (pid_ > 0 && !waited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    CloseOutput();
}

std::optional<std::string> CliProcess::ReadLine(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // A whole line already buffered is returned without reading, so several lines that came in
        // one chunk are handed out one per call.
        const size_t newline = buffered_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffered_.substr(0, newline);
            buffered_.erase(0, newline + 1);
            return line;
        }
        // Once output has ended, an unterminated tail stays in buffered_ for RestOfOutput().
        if (outFd_ < 0) {
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd ready = {outFd_, POLLIN, 0};
        // A timeout or an interrupted poll loops back to the deadline check, which ends the call.
        if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = read(outFd_, chunk, sizeof chunk);
        // End of output (0) or a read error closes the descriptor, and the loop then drains what
        // is buffered.
        if (count <= 0) {
            CloseOutput();
            continue;
        }
        buffered_.append(chunk, static_cast<size_t>(count));
    }
}

void CliProcess::CloseOutput() {
    if (outFd_ >= 0) {
        close(outFd_);
        outFd_ = -1;
    }
}

void CliProcess::Signal(int signal) const {
    // After Wait() the pid may belong to another process, so no signal is sent.
    if (pid_ > 0 && !waited_) {
        kill(pid_, signal);
    }
}

int CliProcess::Wait(std::chrono::milliseconds timeout, int* signal) {
    if (signal) {
        *signal = 0;
    }
    if (pid_ <= 0) {
        return -1;
    }
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        // The child is polled every 5 ms. At the deadline it is killed and reaped, so Wait() then
        // returns -1 with signal 9.
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            break;
        }
        if (std::chrono::steady_clock::now() >= until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waited_ = true;
    if (WIFSIGNALED(status)) {
        if (signal) {
            *signal = WTERMSIG(status);
        }
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CliProcess::Err() const {
    return ReadWholeFile(errPath_);
}

std::string CliProcess::RestOfOutput() {
    std::string rest;
    // Lines are collected until output ends or a second passes without one. Any unterminated tail
    // is appended last.
    while (const std::optional<std::string> line = ReadLine(std::chrono::milliseconds(1000))) {
        rest += *line + "\n";
    }
    rest += buffered_;
    buffered_.clear();
    return rest;
}
