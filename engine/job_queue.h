// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Jobs run one after another on a thread of the queue's own. A job that fails does not stop the
// queue; a stop ends the job in work (the queue goes on with the next) or the whole queue. The
// outcome holds each job's result in order; a job the queue never started is kStopped with
// nothing written.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/job.h"

class JobQueue {
  public:
    // Starts one job (Job::StartCut, StartJoin or StartSegments with its request).
    using Starter = std::function<std::unique_ptr<Job>(Job::Observer)>;

    // Called on the queue's thread; they must return quickly and must not wait for the queue.
    struct Observer {
        // The job in work (0-based of `jobs`) and its progress.
        std::function<void(int job, int jobs, const JobProgress&)> progressed;
        // A job has started; `job` lives until `jobEnded` has returned.
        std::function<void(int index, Job& job)> jobStarted;
        std::function<void(int index, const JobResult&)> jobEnded;
        std::function<void()> ended;  // the last job has ended (Wait returns at once)
    };

    // Starts the first job at once.
    explicit JobQueue(std::vector<Starter> jobs, Observer observer = {});
    // Stops the job in work and the rest, and waits.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Stops the job in work; the queue goes on with the next one.
    void StopCurrent();
    // Stops the job in work and starts no other.
    void StopAll();
    bool Ended() const;
    // Waits for the end: one result per job, in order.
    const std::vector<JobResult>& Wait();

  private:
    void Run();

    std::vector<Starter> jobs_;  // read by the queue's thread only
    Observer observer_;

    mutable std::mutex mutex_;
    std::condition_variable endedSignal_;
    Job* current_ = nullptr;  // guarded by mutex_: the job in work, for the stops
    bool stopAll_ = false;    // guarded by mutex_
    bool ended_ = false;      // guarded by mutex_; once set, results_ is final
    std::vector<JobResult> results_;
    std::thread thread_;
};
