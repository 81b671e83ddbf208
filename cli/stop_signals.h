// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The signals that end trimbly-cli's job commands in order: SIGINT (Ctrl-C), SIGTERM and SIGHUP.
// They are held from the first moment of the program (one that comes while it starts waits for
// the command), and one thread waits for them: the first stops the job (Ctrl-C keeps the part
// converted so far, the others leave nothing) and the command ends with 128 + the signal's number;
// a second ends the program at once. Commands that do not run a job let them act as usual.

#include <csignal>
#include <mutex>
#include <stop_token>

class Job;

// Holds the stop signals in the calling thread and every thread it starts after; call first.
void HoldStopSignals();
// Lets them act as usual again (one held meanwhile acts now).
void ReleaseStopSignals();

// The exit status of a command ended by a signal: 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP.
constexpr int ExitStatusForSignal(int signal) {
    constexpr int kSignalExitBase = 128;
    return kSignalExitBase + signal;
}

// Waits for the held stop signals on a thread of its own, from its first use until the program
// ends (so it is never destroyed while a signal may come).
class StopSignalWatch {
  public:
    static StopSignalWatch& Instance();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

    // Asked to stop at the first signal: ends a probe or a still frame in progress.
    std::stop_token Token() const { return stop_.get_token(); }
    // The first signal caught; 0 while none came.
    int Signal() const;
    // Stops the job as a signal would, leaving nothing, for a reason of the program's own (its
    // standard output was closed); Signal() stays 0.
    void StopForClosedOutput();

    // The job a signal stops (null when none runs); one that came before is applied at once.
    // Set back to null before the job is destroyed.
    void Watch(Job* job);

  private:
    StopSignalWatch();
    void Caught(int signal);

    std::stop_source stop_;
    mutable std::mutex mutex_;
    int signal_ = 0;        // guarded by mutex_
    bool stopped_ = false;  // guarded by mutex_: a stop without a signal
    Job* job_ = nullptr;    // guarded by mutex_
};
