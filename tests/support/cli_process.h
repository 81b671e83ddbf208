// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// trimbly-cli (the path in TRIMBLY_CLI) as a running process the test talks to: its standard
// output read line by line as it comes, signals sent at chosen moments, its end awaited.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CliProcess {
  public:
    // Starts it with `env` added to the environment ("NAME=value") and `unset` taken away;
    // standard error goes to a file read by Err().
    explicit CliProcess(const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {},
                        const std::vector<std::string>& unset = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // The next line of standard output (without its line break); nothing when the output ended
    // or no line came within `timeout`.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Stops reading: the read end of standard output is closed (a reader that went away).
    void CloseOutput();

    void Signal(int signal) const;

    // Waits for the end (killing it after `timeout`). The exit code, or -1 when it did not exit
    // normally; `signal` gets the signal that ended it (0 when none).
    int Wait(std::chrono::milliseconds timeout, int* signal = nullptr);

    // Standard error so far; the rest of standard output once it has ended.
    std::string Err() const;
    std::string RestOfOutput();

  private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string errPath_;
    std::string buffered_;
    bool waited_ = false;
};
