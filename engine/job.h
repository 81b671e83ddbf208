// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Jobs as values: a cut or a join is asked for with a request, runs as a Job of its own, and ends
// with a JobResult. Nothing is shared between jobs, so several may run in one process at once.
// The window (through a child trimbly-cli, ui/session/job_runner.h), trimbly-cli and the tests all
// go through this interface; the rules both front ends need (which failure ends a job, what a stop
// leaves, where the output goes) live behind it once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/media_file.h"
#include "engine/worker_failure.h"

// How a job makes its output.
enum class Method {
    kStreamCopy,  // the packets are copied; a cut starts at the key frame at or before the start
    kReencode,    // decoded and encoded again (MP4: the chosen codecs, size, rate, sound)
    kExact,       // a cut starting at the exact picture: the first moments re-encoded, the rest
                  // copied
};

// The re-encode choices (ignored by a stream copy). The values follow the settings dialogs.
struct EncodingChoices {
    int videoCodecId = 0;  // FFmpeg codec id; 0 = H.264
    int audioCodecId = 0;  // FFmpeg codec id; 0 = AAC
    int videoBitRate = 0;  // bit/s; 0 = the source's; negative (join) = each file keeps its own
    int width = 0;         // 0 = the source's size; -1 (join) = the first file's
    int height = 0;
    double frameRate = 0;     // 0 = the source's
    int audioBitRate = 0;     // bit/s; 0 = the dialogs' first choice, kDefaultAudioBitRate
    int audioSampleRate = 0;  // Hz; 0 = kDefaultAudioSampleRate
    int audioChannels = 0;    // 0 = kDefaultAudioChannels
};

// The sound the settings dialogs offer first, taken where a choice is left at 0.
constexpr int kDefaultAudioBitRate = 128000;
constexpr int kDefaultAudioSampleRate = 44100;
constexpr int kDefaultAudioChannels = 2;

// What a stop leaves behind.
enum class StopLeaves {
    kNothing,       // the partial output is removed (the window's Stop, a closing window)
    kFinishedPart,  // what was converted so far is finished and placed (trimbly-cli's Ctrl-C)
};

struct CutRequest {
    std::string input;    // UTF-8 path
    double startSec = 0;  // file time (0 is the file's first moment, whatever its start time)
    double endSec = 0;
    std::string output;  // the wanted name; a taken name gets the next counter name
    Method method = Method::kStreamCopy;
    EncodingChoices encoding;
    StopLeaves stopLeaves = StopLeaves::kNothing;
};

// The most files one join takes (the window's join list holds no more).
constexpr int kMaxJoinInputs = 9999;

// The chapters a join gives its output.
enum class JoinChapters {
    kParts,       // every part's own chapters, moved to where the part starts (a copy join)
    kOnePerPart,  // one chapter per part, titled by `partTitles` or else after the part's file
};

struct JoinRequest {
    std::vector<std::string> inputs;  // in the order they are joined
    std::string output;
    Method method = Method::kStreamCopy;  // kExact is not a join method
    EncodingChoices encoding;
    StopLeaves stopLeaves = StopLeaves::kNothing;
    JoinChapters chapters = JoinChapters::kParts;
    std::vector<std::string> partTitles;  // kOnePerPart: one per input; empty = the file names
};

// A stretch of the input, file time as CutRequest's points.
struct Segment {
    double startSec = 0;
    double endSec = 0;
};

// Where the segments of a SegmentsRequest go.
enum class SegmentsLayout {
    kJoined,    // one output, the segments in list order, one chapter per segment
    kSeparate,  // one output per segment, named after `output` with a counter (clip-1.mp4, ...)
};

// Several segments of one input, each cut by `method`. Overlapping segments are allowed and kept
// in list order; a segment reaching past the end is cut at the end (with a note); an empty list
// or a segment shorter than one picture is refused with its reason.
struct SegmentsRequest {
    std::string input;
    std::vector<Segment> segments;
    std::string output;  // the wanted name; a taken name gets the next counter name
    SegmentsLayout layout = SegmentsLayout::kJoined;
    Method method = Method::kStreamCopy;
    EncodingChoices encoding;
    StopLeaves stopLeaves = StopLeaves::kNothing;
};

// A snapshot of a running job; every field is consistent with the others.
struct JobProgress {
    int entry = 0;           // the entry in work, 0-based
    int entries = 1;         // a cut has one entry, a join one per input
    int percent = 0;         // of the entry in work, 0..100
    int totalPercent = 0;    // of the whole job, 0..100
    int skippedPackets = 0;  // damaged packets skipped so far
    // What the re-encode uses once it has set up its first entry (0 until then).
    int widthUsed = 0;
    int heightUsed = 0;
    double frameRateUsed = 0;
    int videoBitRateUsed = 0;
};

enum class EntryOutcome { kPending, kDone, kFailed };

enum class JobOutcome {
    kDone,     // every entry done and the output placed
    kFailed,   // an entry or the output failed: the partial output is removed, never placed
               // (save an output that failed its check, kept under its name)
    kStopped,  // stopped on request: nothing is placed, or (kFinishedPart) the part so far
};

struct JobResult {
    JobOutcome outcome = JobOutcome::kFailed;
    std::string written;                // the name the output was placed under; empty when none
    std::vector<EntryOutcome> entries;  // one per input (per segment), in request order
    // Every file placed, in request order: the one output, or one per segment of separate
    // segments (`written` is then the first).
    std::vector<std::string> writtenFiles;
    // The failure: the entry (-1 when it lies with the output or none failed), the step, the
    // FFmpeg or engine code (0 when there is none).
    int failedEntry = -1;
    WorkerFailure step = WorkerFailure::kNone;
    int code = 0;
    int skippedPackets = 0;
    double writtenLengthSec = 0;  // the length of what was placed (all of it, for several files)
    // What exactly failed, in words for a person, where the step and the code do not say it (the
    // stream a container cannot hold, a muxer's own reason); empty otherwise.
    std::string detail;
    // What the job did that a plain copy does not (a subtitle written in the container's text
    // format or left out, an input's empty tail not read), in words for a person.
    std::vector<std::string> notes;
    // Why the probe refused the failed entry (step kInputRefused); kNone otherwise.
    MediaRefusal refusal = MediaRefusal::kNone;
    // What the re-encode used (0 when it did not set up a picture).
    int widthUsed = 0;
    int heightUsed = 0;
    double frameRateUsed = 0;
    int videoBitRateUsed = 0;
    // The output read back before the job is reported done (engine/output_check.h): the promised
    // streams, length and sound offset, and clean decoding at both ends. A failed check fails the
    // job but, unlike every other failure, leaves the output placed under `written` for the user
    // to judge (`keptAfterFailedCheck`).
    bool checked = false;
    std::string checkFault = "none";  // OutputFaultName: "none", "too-short", ...
    std::string checkText;            // "done, checked" or what is wrong
    bool keptAfterFailedCheck = false;
    // Why an exact cut was made as a full re-encode instead (empty when it was not).
    std::string fallbackReason;
};

// The file, the step and the reason of a failure in one line for a person ("b.mp4: it cannot be
// read to the end point: Invalid data found when processing input"); empty when it did not fail.
std::string DescribeJobFailure(const JobResult& result, const std::vector<std::string>& inputs,
                               const std::string& output);

class Job {
  public:
    // Called on the job's own thread: after each change of the progress snapshot (at most every
    // few tens of milliseconds, a new entry and the last measure at once) and once when the job
    // has ended (Wait then returns at once). The last measure is not raised to 100%: the percent
    // measures the packets' times against the clip asked for, and the result says whether it is
    // done. They must return quickly and must not call Wait or destroy the job.
    struct Observer {
        std::function<void(const JobProgress&)> progressed;
        std::function<void()> ended;
    };

    // Starts the job on a thread of its own and returns at once. A request that cannot start (a
    // refused input, a bad output name) still gives a Job, which ends at once with the reason.
    static std::unique_ptr<Job> StartCut(CutRequest request, Observer observer = {});
    static std::unique_ptr<Job> StartJoin(JoinRequest request, Observer observer = {});
    // Cuts each segment as a job of its own (into a hidden file beside the output when they are
    // joined) and then joins them by a copy: progress runs over the whole; one entry per segment.
    static std::unique_ptr<Job> StartSegments(SegmentsRequest request, Observer observer = {});

    // Stops the job (if it runs) and waits for it.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    JobProgress Progress() const;
    // Asks the job to stop and returns at once; blocking reads are interrupted. What the stop
    // leaves is the request's `stopLeaves`, or `leaves` when given (a front end that learns only
    // at the stop what it should leave: trimbly-cli keeps the part on Ctrl-C, not on SIGTERM).
    void Stop();
    void Stop(StopLeaves leaves);
    bool Ended() const;
    // Waits for the end; the result stays available.
    const JobResult& Wait();
    // False when the job had not ended within `timeout`.
    bool WaitFor(std::chrono::milliseconds timeout);

  private:
    friend class CompositeChildren;  // runs the jobs a composite job is made of
    Job();
    struct State;
    std::unique_ptr<State> state_;
};
