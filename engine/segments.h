// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Several segments of one input as one job (Job::StartSegments): each segment is cut as a job of
// its own by the request's method; joined segments are cut into hidden files beside the output
// and then joined by a copy, one chapter per segment; separate segments are placed one by one.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/job.h"

class ReadInterrupt;

// What a job made of other jobs needs from the Job that runs it.
class ChildJobs {
  public:
    virtual ~ChildJobs() = default;
    // Starts a job with an observer that tells `progressed`, waits for its end and returns its
    // result; a stop of the whole reaches it. Nothing when the whole was stopped before it began.
    virtual std::optional<JobResult> Run(
        const std::function<std::unique_ptr<Job>(Job::Observer)>& start,
        std::function<void(const JobProgress&)> progressed) = 0;
    virtual bool Stopped() const = 0;
    // What the stop asked for leaves (read once Stopped).
    virtual StopLeaves Leaves() const = 0;
    // The progress of the whole.
    virtual void Publish(const JobProgress& progress) = 0;
    // Ends the reads of a probe when the whole is stopped.
    virtual const ReadInterrupt* Interrupt() const = 0;
};

// The segments as they will be cut, checked against the input: a segment reaching past the end
// is cut at the end with a note; the first one that cannot be cut is named with its reason.
struct PlannedSegments {
    std::vector<Segment> segments;
    std::vector<std::string> notes;
    int refused = -1;  // the first segment that cannot be cut (0-based); -1 when none
    std::string reason;
};

// `pictureSec` is the length of one picture of the input (a segment must hold one).
PlannedSegments PlanSegments(const std::vector<Segment>& segments, double durationSec,
                             double pictureSec);

// The chapter title of a segment: its range ("00:00:10.000-00:00:20.000").
std::string SegmentTitle(const Segment& segment);

// The wanted name of separate segment `index` (0-based): clip.mp4 -> clip-1.mp4, clip-2.mp4, ...
std::string SeparateSegmentPath(const std::string& output, int index);

// Runs the request to its end through `children`.
JobResult RunSegments(const SegmentsRequest& request, ChildJobs& children);
