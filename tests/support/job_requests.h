// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Requests as the windows fill them, run to their end through the typed interface
// (engine/job.h), and the frame number a still frame shows.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job.h"
#include "engine/media_file.h"

// A cut of one file; a re-encode takes the settings dialogs' first choices (H.264, AAC at
// 128 kb/s, 44.1 kHz, stereo) and keeps the source's picture size, frame rate and bit rate.
CutRequest CutRequestFor(const std::string& input, double startSec, double endSec,
                         const std::string& output, Method method = Method::kStreamCopy);

// A join of the files in order; a re-encode keeps the first file's size and each file's rate.
JoinRequest JoinRequestFor(const std::vector<std::string>& inputs, const std::string& output,
                           Method method = Method::kStreamCopy);

// Starts the job and waits for its result; every progress it told goes to `progress` when given.
JobResult RunJob(const CutRequest& request, std::vector<JobProgress>* progress = nullptr);
JobResult RunJob(const JoinRequest& request, std::vector<JobProgress>* progress = nullptr);

// Holds a job's thread in its observer at the first progress past a percentage until the test
// has asked it to stop, so a stop always comes in the middle.
class HoldInTheMiddle {
  public:
    // Holds at the first progress of at least `percent` that is not the end (at least 1).
    explicit HoldInTheMiddle(int percent) : percent_(percent) {}

    Job::Observer Observer();
    void StopInTheMiddle(Job& job, StopLeaves leaves);

  private:
    const int percent_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

// The frame number a fixture's picture shows in a still frame (its RGB rows read back as the
// decoder's luma); -1 when it shows none.
int StillFrameNumber(const StillFrame& still);
