// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stop_signals.h"

#include <pthread.h>

#include <thread>

#include "engine/job.h"

namespace {

sigset_t StopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Ctrl-C keeps what was converted (trimbly-cli's documented behaviour); a request to end from
// the system or a parent leaves nothing.
StopLeaves LeavesFor(int signal) {
    return signal == SIGINT ? StopLeaves::kFinishedPart : StopLeaves::kNothing;
}

}  // namespace

void HoldStopSignals() {
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseStopSignals() {
    const sigset_t set = StopSignalSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

StopSignalWatch& StopSignalWatch::Instance() {
    static StopSignalWatch* const watch = new StopSignalWatch();
    return *watch;
}

StopSignalWatch::StopSignalWatch() {
    // The thread lives until the program ends; it only ever waits for the held signals.
    std::thread([this] {
        const sigset_t set = StopSignalSet();
        while (true) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) {
                Caught(signal);
            }
        }
    }).detach();
}

int StopSignalWatch::Signal() const {
    std::lock_guard lock(mutex_);
    return signal_;
}

void StopSignalWatch::StopForClosedOutput() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    stop_.request_stop();
    if (job_) {
        job_->Stop(StopLeaves::kNothing);
    }
}

void StopSignalWatch::Watch(Job* job) {
    std::lock_guard lock(mutex_);
    job_ = job;
    if (job_ && signal_ != 0) {
        job_->Stop(LeavesFor(signal_));
    } else if (job_ && stopped_) {
        job_->Stop(StopLeaves::kNothing);
    }
}

void StopSignalWatch::Caught(int signal) {
    {
        std::lock_guard lock(mutex_);
        if (signal_ == 0) {
            signal_ = signal;
            stop_.request_stop();
            if (job_ && !stopped_) {
                job_->Stop(LeavesFor(signal));
            }
            return;
        }
    }
    // A second signal: the program ends at once, as the signal's default does.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
}
