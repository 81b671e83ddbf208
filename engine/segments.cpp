// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/segments.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <utility>

#include "engine/clip_time.h"
#include "engine/media_probe.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Turns the probe's duration in microseconds into the seconds PlanSegments compares against.
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr int kFullPercent = 100;
// A picture length for an input that states no frame rate.
constexpr double kFallbackPictureSec = 1.0 / 25;
// Joined segments: the copy join reads and writes everything once more, as long as the cuts by
// copy took; after a re-encode it is a small part of the work.
constexpr double kCopyJoinShare = 1.0;
// The estimated join time is the summed segment length times this share. For 30 s of segments, a
// copy join makes the whole 60 s of work and a re-encoded join 33 s, so the join's share of the
// total bar is 50% or about 9%.
constexpr double kReencodedJoinShare = 0.1;

// Serves both the segment names in messages and the chapter titles of a joined file.
std::string RangeText(const Segment& segment) {
    return FormatClipTime(segment.startSec) + "-" + FormatClipTime(segment.endSec);
}

// Numbers segments from 1 for the user: index 0 gives "segment 1 (...)".
std::string SegmentName(size_t index, const Segment& segment) {
    return "segment " + std::to_string(index + 1) + " (" + RangeText(segment) + ")";
}

// The hidden file a joined segment is cut into, beside the output.
std::string PiecePath(const std::string& output, size_t index) {
    // For output /out/clip.mp4 and index 2 this gives /out/.clip.segment-3.mp4; the leading dot
    // hides the piece.
    const std::filesystem::path path(output);
    // Built piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "." + std::string.
    std::string name(1, '.');
    name += path.stem().string();
    name += ".segment-";
    name += std::to_string(index + 1);
    name += path.extension().string();
    return (path.parent_path() / name).string();
}

// The negated test also returns 0 for a NaN whole. The result is clamped to 0..100 and truncated:
// 15 of 60 gives 25.
int Percent(double part, double whole) {
    if (!(whole > 0)) {
        return 0;
    }
    return static_cast<int>(std::clamp(part * kFullPercent / whole, 0.0, double{kFullPercent}));
}

// The result of std::remove is not looked at, so a path that cannot be removed is passed over.
void RemoveFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::remove(path.c_str());
    }
}

// The failure of a job the segments ran, as the failure of the whole.
void TakeFailure(JobResult& whole, const JobResult& part, int entry) {
    // An entry of -1, or one out of range, sets the failure without marking any entry.
    whole.outcome = JobOutcome::kFailed;
    whole.failedEntry = entry;
    whole.step = part.step;
    whole.code = part.code;
    whole.detail = part.detail;
    whole.refusal = part.refusal;
    if (entry >= 0 && static_cast<size_t>(entry) < whole.entries.size()) {
        whole.entries[static_cast<size_t>(entry)] = EntryOutcome::kFailed;
    }
}

// The reading back of a part that is itself an output (a separate segment or the joined file).
void TakeCheck(JobResult& whole, const JobResult& part) {
    // Overwrites rather than merges, so the part taken last decides the reported check.
    whole.checked = part.checked;
    whole.checkFault = part.checkFault;
    whole.checkText = part.checkText;
    whole.keptAfterFailedCheck = part.keptAfterFailedCheck;
}

// Skipped packets and notes add up over all parts. The used size, rate and bit rate come from the
// first part that reports a nonzero width.
void TakeUsed(JobResult& whole, const JobResult& part) {
    whole.skippedPackets += part.skippedPackets;
    whole.notes.insert(whole.notes.end(), part.notes.begin(), part.notes.end());
    if (whole.widthUsed == 0) {
        whole.widthUsed = part.widthUsed;
        whole.heightUsed = part.heightUsed;
        whole.frameRateUsed = part.frameRateUsed;
        whole.videoBitRateUsed = part.videoBitRateUsed;
    }
}

}  // namespace

PlannedSegments PlanSegments(const std::vector<Segment>& segments, double durationSec,
                             double pictureSec) {
    PlannedSegments plan;
    // Clears the segments so a refused plan never carries a partial list; it returns a copy of the
    // plan.
    const auto refuse = [&plan](size_t index, std::string reason) {
        plan.segments.clear();
        plan.refused = static_cast<int>(index);
        plan.reason = std::move(reason);
        return plan;
    };
    // An empty list is refused at index 0, which callers use as the entry to blame.
    if (segments.empty()) {
        plan.refused = 0;
        plan.reason = "the list of segments is empty";
        return plan;
    }
    // A thousandth of a millisecond for times kept in whole milliseconds.
    constexpr double kTolerance = 1e-6;
    for (size_t i = 0; i < segments.size(); ++i) {
        // A copy, because its end may be trimmed to the file's end.
        Segment segment = segments[i];
        const std::string name = SegmentName(i, segment);
        // Written as negated comparisons so that NaN times are refused as well.
        if (!(segment.startSec >= 0) || !(segment.endSec > segment.startSec)) {
            return refuse(i, name + " does not end after it starts");
        }
        // With a 10 s file, a start of 9.9999995 counts as at the end and is refused.
        if (segment.startSec + kTolerance >= durationSec) {
            return refuse(i, name + " starts at or after the end of the file (" +
                                 FormatClipTime(durationSec) + ")");
        }
        // With a 10 s file, 8-12 becomes 8-10 and a note is added.
        if (segment.endSec > durationSec) {
            segment.endSec = durationSec;
            plan.notes.push_back(name + " reaches past the end of the file; it is cut at " +
                                 FormatClipTime(durationSec));
        }
        // Checked after trimming: at 25 pictures per second, 9.99-12 in a 10 s file trims to 0.01
        // s, under 0.04 s, and is refused.
        if (segment.endSec - segment.startSec + kTolerance < pictureSec) {
            char length[32];
            std::snprintf(length, sizeof length, "%.3f s", pictureSec);
            return refuse(i, name + " is shorter than one picture (" + length + ")");
        }
        plan.segments.push_back(segment);
    }
    return plan;
}

std::string SegmentTitle(const Segment& segment) {
    return RangeText(segment);
}

std::string SeparateSegmentPath(const std::string& output, int index) {
    const std::filesystem::path path(output);
    const std::string name =
        path.stem().string() + "-" + std::to_string(index + 1) + path.extension().string();
    return (path.parent_path() / name).string();
}

// The input is probed first, then the segments are planned against it and cut one at a time. The
// cut outputs are then either reported as separate files or joined into the output and removed.
// Progress is scaled to one bar over the cuts and, when joined, the join.
JobResult RunSegments(const SegmentsRequest& request, ChildJobs& children) {
    JobResult result;
    // One entry per requested segment, each pending until its cut ends.
    result.entries.assign(request.segments.size(), EntryOutcome::kPending);
    const auto stopped = [&result] {
        result.outcome = JobOutcome::kStopped;
        return result;
    };

    const ProbeOutcome probed = ProbeMediaFile(request.input, children.Interrupt(), nullptr, false);
    if (children.Stopped() || probed.refusal == MediaRefusal::kStopped) {
        return stopped();
    }
    if (!probed.usable()) {
        JobResult refused;
        refused.step = WorkerFailure::kInputRefused;
        refused.code = probed.code;
        refused.refusal = probed.refusal;
        // Without any segment there is no entry to blame (-1); otherwise the first is marked
        // failed.
        TakeFailure(result, refused, result.entries.empty() ? -1 : 0);
        return result;
    }
    const MediaDescription& media = probed.media;
    // A 30000/1001 rate gives about 0.0334 s per picture.
    const double pictureSec = media.frameRateNum > 0 && media.frameRateDen > 0
                                  ? static_cast<double>(media.frameRateDen) / media.frameRateNum
                                  : kFallbackPictureSec;
    const PlannedSegments plan =
        PlanSegments(request.segments,
                     static_cast<double>(media.durationUs) / kMicrosecondsPerSecond, pictureSec);
    if (plan.refused >= 0) {
        JobResult refused;
        refused.step = WorkerFailure::kSegmentRefused;
        refused.code = AVERROR(EINVAL);
        refused.detail = plan.reason;
        TakeFailure(result, refused, result.entries.empty() ? -1 : plan.refused);
        return result;
    }
    result.notes = plan.notes;

    const bool joined = request.layout == SegmentsLayout::kJoined;
    const size_t count = plan.segments.size();
    std::vector<double> lengths;
    for (const Segment& segment : plan.segments) {
        lengths.push_back(segment.endSec - segment.startSec);
    }
    const double cutsSec = std::accumulate(lengths.begin(), lengths.end(), 0.0);
    // Zero for separate outputs, so their bar covers only the cuts.
    const double joinSec =
        joined ? cutsSec *
                     (request.method == Method::kStreamCopy ? kCopyJoinShare : kReencodedJoinShare)
               : 0;
    const double wholeSec = cutsSec + joinSec;

    std::vector<std::string> placed;  // pieces to join, or the separate outputs
    double doneSec = 0;
    bool stop = false;
    for (size_t i = 0; i < count && !stop; ++i) {
        CutRequest cut;
        cut.input = request.input;
        cut.startSec = plan.segments[i].startSec;
        cut.endSec = plan.segments[i].endSec;
        cut.output = joined ? PiecePath(request.output, i)
                            : SeparateSegmentPath(request.output, static_cast<int>(i));
        cut.method = request.method;
        cut.encoding = request.encoding;
        // Pieces of a joined file are never kept on a stop; separate segments follow what the
        // request asks.
        cut.stopLeaves = joined ? StopLeaves::kNothing : request.stopLeaves;
        // Maps a cut's own percent onto the whole. With lengths 10 and 20 s, separate outputs and
        // the second cut at 50%, this gives 10 + 10 of 30, so 66%.
        const auto progressed = [&, i](const JobProgress& part) {
            JobProgress whole = part;
            whole.entry = static_cast<int>(i);
            whole.entries = static_cast<int>(count);
            whole.skippedPackets = result.skippedPackets + part.skippedPackets;
            whole.totalPercent =
                Percent(doneSec + lengths[i] * part.percent / kFullPercent, wholeSec);
            children.Publish(whole);
        };
        const std::optional<JobResult> part = children.Run(
            [&cut](Job::Observer observer) { return Job::StartCut(cut, std::move(observer)); },
            progressed);
        // No result means the whole was stopped before this cut began.
        if (!part) {
            stop = true;
            break;
        }
        // Taken before the outcome is judged, so a failed or stopped part's notes and skipped
        // packets still count.
        TakeUsed(result, *part);
        switch (part->outcome) {
            case JobOutcome::kDone:
                result.entries[i] = EntryOutcome::kDone;
                placed.push_back(part->written);
                // A joined file's length comes from the join's result instead.
                result.writtenLengthSec += joined ? 0 : part->writtenLengthSec;
                break;
            case JobOutcome::kStopped:
                // A stopped cut may still have written a file, kept according to its stopLeaves.
                if (!part->written.empty()) {
                    placed.push_back(part->written);
                    result.writtenLengthSec += joined ? 0 : part->writtenLengthSec;
                }
                stop = true;
                break;
            case JobOutcome::kFailed:
                if (part->keptAfterFailedCheck && !joined) {
                    // Like a single cut, a segment that fails its reading back is kept under
                    // its name for the user to judge; those before it are fine.
                    placed.push_back(part->written);
                    TakeFailure(result, *part, static_cast<int>(i));
                    TakeCheck(result, *part);
                    result.written = part->written;
                    result.writtenFiles = placed;
                    return result;
                }
                // The piece is added only so that it is removed with the others below.
                if (part->keptAfterFailedCheck) {
                    // A piece of a joined file is never left behind.
                    placed.push_back(part->written);
                    TakeFailure(result, *part, static_cast<int>(i));
                    result.detail = "the segment failed its check: " + part->checkText;
                } else {
                    TakeFailure(result, *part, static_cast<int>(i));
                }
                // Any other failure removes every output placed so far, separate segments
                // included.
                RemoveFiles(placed);
                result.writtenLengthSec = 0;
                return result;
        }
        // Each separate segment's check overwrites the one before, so the last segment's is
        // reported.
        if (!joined) {
            TakeCheck(result, *part);
        }
        doneSec += lengths[i];
    }
    if (stop || children.Stopped()) {
        // Leaves() is read only here, after a stop has happened, as ChildJobs requires.
        if (joined || children.Leaves() == StopLeaves::kNothing) {
            RemoveFiles(placed);
            result.writtenLengthSec = 0;
        } else {
            result.writtenFiles = placed;
            result.written = placed.empty() ? std::string() : placed.front();
        }
        return stopped();
    }
    if (!joined) {
        result.outcome = JobOutcome::kDone;
        result.writtenFiles = placed;
        // The plan never holds zero segments and every cut ended done here, so placed is not
        // empty.
        result.written = placed.front();
        return result;
    }

    JoinRequest join;
    join.inputs = placed;
    join.output = request.output;
    // The pieces are already made by the request's method, so the join only copies them.
    join.method = Method::kStreamCopy;
    join.chapters = JoinChapters::kOnePerPart;
    for (const Segment& segment : plan.segments) {
        join.partTitles.push_back(SegmentTitle(segment));
    }
    const auto joinProgressed = [&](const JobProgress& part) {
        JobProgress whole = part;
        // The join is reported as the work of the last entry.
        whole.entry = static_cast<int>(count) - 1;
        whole.entries = static_cast<int>(count);
        whole.skippedPackets = result.skippedPackets + part.skippedPackets;
        // The bar for the current step shows the join's own total, while totalPercent continues
        // from the end of the cuts.
        whole.percent = part.totalPercent;
        whole.totalPercent =
            Percent(cutsSec + joinSec * part.totalPercent / kFullPercent, wholeSec);
        children.Publish(whole);
    };
    const std::optional<JobResult> joinedResult = children.Run(
        [&join](Job::Observer observer) { return Job::StartJoin(join, std::move(observer)); },
        joinProgressed);
    // The pieces are removed whatever the join's outcome.
    RemoveFiles(placed);
    if (!joinedResult || joinedResult->outcome == JobOutcome::kStopped) {
        if (joinedResult) {
            // A joined output is never left half made.
            RemoveFiles({joinedResult->written});
        }
        return stopped();
    }
    result.skippedPackets += joinedResult->skippedPackets;
    result.notes.insert(result.notes.end(), joinedResult->notes.begin(), joinedResult->notes.end());
    TakeCheck(result, *joinedResult);
    if (joinedResult->outcome == JobOutcome::kFailed) {
        // The join's own failedEntry is passed on as the entry to blame.
        TakeFailure(result, *joinedResult, joinedResult->failedEntry);
        // A joined file that failed its reading back is kept and reported as written.
        if (joinedResult->keptAfterFailedCheck) {
            result.written = joinedResult->written;
            result.writtenFiles = {result.written};
        }
        return result;
    }
    result.outcome = JobOutcome::kDone;
    result.written = joinedResult->written;
    result.writtenFiles = {result.written};
    result.writtenLengthSec = joinedResult->writtenLengthSec;
    return result;
}
