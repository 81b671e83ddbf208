// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/job_requests.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "tests/support/media_fixtures.h"

// Only these fields are set. The encoding settings keep CutRequest's defaults, whereas
// JoinRequestFor sets size and bit rate.
CutRequest CutRequestFor(const std::string& input, double startSec, double endSec,
                         const std::string& output, Method method) {
    CutRequest request;
    request.input = input;
    request.startSec = startSec;
    request.endSec = endSec;
    request.output = output;
    request.method = method;
    return request;
}

JoinRequest JoinRequestFor(const std::vector<std::string>& inputs, const std::string& output,
                           Method method) {
    constexpr int kKeepEachFilesBitRate = -1000;
    constexpr int kFirstFilesSize = -1;
    JoinRequest request;
    request.inputs = inputs;
    request.output = output;
    request.method = method;
    request.encoding.videoBitRate = kKeepEachFilesBitRate;
    request.encoding.width = kFirstFilesSize;
    request.encoding.height = kFirstFilesSize;
    return request;
}

namespace {

// An observer that keeps what it is told (on the job's thread; read after the job has ended).
Job::Observer Recorder(std::vector<JobProgress>* progress) {
    // With no vector the observer stays empty and progress is not recorded. The lambda keeps the
    // pointer, so the vector must outlive the job.
    Job::Observer observer;
    if (progress) {
        observer.progressed = [progress](const JobProgress& now) { progress->push_back(now); };
    }
    return observer;
}

}  // namespace

// Blocks until the job has ended. The Job returned by StartCut lives only for this expression,
// after Wait has given its result.
JobResult RunJob(const CutRequest& request, std::vector<JobProgress>* progress) {
    return Job::StartCut(request, Recorder(progress))->Wait();
}

JobResult RunJob(const JoinRequest& request, std::vector<JobProgress>* progress) {
    return Job::StartJoin(request, Recorder(progress))->Wait();
}

Job::Observer HoldInTheMiddle::Observer() {
    Job::Observer observer;
    // Runs on the job's thread. Holding there stops the job from going on until the test releases
    // it.
    observer.progressed = [this](const JobProgress& progress) {
        std::unique_lock lock(mutex_);
        // `reached_` lets only one progress hold. With percent 50, a progress of 49 passes and the
        // first of 50 or more holds. The max with 1 keeps a 0 from holding at the start, and 100
        // is the end, so it is never held.
        if (reached_ || progress.totalPercent < std::max(percent_, 1) ||
            progress.totalPercent >= 100) {
            return;
        }
        reached_ = true;
        changed_.notify_all();
        // The wait gives up the mutex while parked, which lets StopInTheMiddle take it and see
        // `reached_`.
        changed_.wait(lock, [this] { return released_; });
    };
    return observer;
}

void HoldInTheMiddle::StopInTheMiddle(Job& job, StopLeaves leaves) {
    std::unique_lock lock(mutex_);
    // A job over before it was told of a middle (a very quick one) is not waited for.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return reached_; }) &&
           !job.Ended()) {
    }
    // Stop is asked while the job's thread is still parked in the observer. Only then is it
    // released, so the job sees the stop before it can make more progress.
    job.Stop(leaves);
    released_ = true;
    changed_.notify_all();
}

int StillFrameNumber(const StillFrame& still) {
    if (!still.ok() || still.width <= 0 || still.height <= 0) {
        return -1;
    }
    // Limited-range BT.601 luma, as the fixtures' decoder gives it.
    std::vector<uint8_t> luma(static_cast<size_t>(still.width) * still.height);
    for (int y = 0; y < still.height; ++y) {
        const uint8_t* row = still.rgb.data() + static_cast<size_t>(y) * still.stride;
        for (int x = 0; x < still.width; ++x) {
            // With white (255, 255, 255) this gives 16 + 219 = 235, and with black it gives 16.
            // These are the two bar values ReadFixtureFrameNumber tells apart.
            const double value =
                16 +
                (65.481 * row[3 * x] + 128.553 * row[3 * x + 1] + 24.966 * row[3 * x + 2]) / 255;
            luma[static_cast<size_t>(y) * still.width + x] =
                static_cast<uint8_t>(std::lround(value));
        }
    }
    // The luma buffer is packed, so its line size equals its width.
    return ReadFixtureFrameNumber(luma.data(), still.width, still.width, still.height);
}
