// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/job_queue.h"

#include <utility>

JobQueue::JobQueue(std::vector<Starter> jobs, Observer observer)
    : jobs_(std::move(jobs)), observer_(std::move(observer)) {
    // Every slot starts as kStopped, so a job the queue never reaches after StopAll keeps that
    // result.
    results_.resize(jobs_.size());
    for (JobResult& result : results_) {
        result.outcome = JobOutcome::kStopped;
    }
    // The thread starts last because Run reads jobs_, observer_ and results_ at once.
    thread_ = std::thread([this] { Run(); });
}

JobQueue::~JobQueue() {
    // StopAll makes Run break before the next job, and the join then waits for the job in work to
    // end.
    StopAll();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void JobQueue::Run() {
    const int count = static_cast<int>(jobs_.size());
    for (int i = 0; i < count; ++i) {
        Job::Observer observer;
        if (observer_.progressed) {
            observer.progressed = [this, i, count](const JobProgress& progress) {
                observer_.progressed(i, count, progress);
            };
        }
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(mutex_);
            if (stopAll_) {
                break;
            }
            // The job is started under the lock, so StopAll either sets stopAll_ first (the loop
            // breaks) or finds current_ set.
            job = jobs_[static_cast<size_t>(i)](std::move(observer));
            current_ = job.get();
        }
        if (observer_.jobStarted) {
            observer_.jobStarted(i, *job);
        }
        // The wait runs without the lock, so the stops can take it meanwhile.
        JobResult result = job->Wait();
        if (observer_.jobEnded) {
            observer_.jobEnded(i, result);
        }
        {
            std::lock_guard lock(mutex_);
            // current_ is cleared under the lock before the job is destroyed at the end of the
            // loop body, so a stop never reaches a freed job.
            current_ = nullptr;
            results_[static_cast<size_t>(i)] = std::move(result);
        }
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    endedSignal_.notify_all();
    if (observer_.ended) {
        observer_.ended();
    }
}

void JobQueue::StopCurrent() {
    std::lock_guard lock(mutex_);
    if (current_ != nullptr) {
        current_->Stop();
    }
}

void JobQueue::StopAll() {
    std::lock_guard lock(mutex_);
    stopAll_ = true;
    if (current_ != nullptr) {
        current_->Stop();
    }
}

bool JobQueue::Ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

const std::vector<JobResult>& JobQueue::Wait() {
    {
        std::unique_lock lock(mutex_);
        // The predicate also covers a notify sent before this wait began.
        endedSignal_.wait(lock, [this] { return ended_; });
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    return results_;
}
