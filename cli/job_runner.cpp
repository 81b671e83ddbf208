// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/job_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "cli/cli_command.h"
#include "cli/stop_signals.h"
#include "engine/job_protocol.h"
#include "engine/output_file.h"
#include "engine/test_switches.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int kBarWidth = 40;
constexpr int kProgressStep = 10;
constexpr int kFullPercent = 100;
// A clip this much shorter than asked for is warned about.
constexpr double kShortfallToleranceSec = 0.5;

// Shows job progress on standard error. On a terminal a bar is redrawn in place with '\r';
// elsewhere one "progress N%" line is written for each 10 percent reached.
class ProgressDisplay {
  public:
    // Whether standard error is a terminal is decided once, when the display is made.
    explicit ProgressDisplay(bool quiet) : quiet_(quiet), terminal_(isatty(STDERR_FILENO) == 1) {}

    void Show(const JobProgress& progress) {
        const int percent = progress.totalPercent;
        // A negative percent is not shown.
        if (quiet_ || percent < 0) {
            return;
        }
        if (terminal_) {
            // The bar is only redrawn when the percent or the entry changes. shown_ and
            // shownEntry_ start at -1, so the first call always draws.
            if (percent == shown_ && progress.entry == shownEntry_) {
                return;
            }
            // At 37%, the bar is 37 * 40 / 100 = 14 '#' followed by 26 spaces.
            const int filled = percent * kBarWidth / kFullPercent;
            std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                         std::string(kBarWidth - filled, ' ').c_str(), percent);
            if (progress.entries > 1) {
                // The entry is counted from 1 and kept at most the number of entries, so a last
                // entry reported past the end still shows as N/N.
                std::fprintf(stderr, "  file %d/%d", std::min(progress.entry + 1, progress.entries),
                             progress.entries);
            }
            std::fflush(stderr);
            shown_ = percent;
            shownEntry_ = progress.entry;
            barShown_ = true;
            return;
        }
        // Missed steps are caught up: a jump from 0 to 35 writes 10%, 20% and 30%, and the next
        // step waited for is 40%. No line goes above 100%.
        while (nextStep_ <= percent && nextStep_ <= kFullPercent) {
            std::fprintf(stderr, "progress %d%%\n", nextStep_);
            nextStep_ += kProgressStep;
        }
    }

    // Ends the bar's line, so later messages on standard error start on a line of their own.
    void Finish() {
        if (barShown_) {
            std::fputc('\n', stderr);
            barShown_ = false;
        }
    }

  private:
    const bool quiet_;
    const bool terminal_;
    int shown_ = -1;
    int shownEntry_ = -1;
    bool barShown_ = false;
    int nextStep_ = kProgressStep;
};

// One line of the job protocol on standard output; false when it cannot be written (the reader
// has gone).
bool WriteProtocolLine(const std::string& line) {
    // Each line is flushed as soon as it is written, so a reader gets it at once; a failed write
    // or flush gives false.
    return std::fprintf(stdout, "%s\n", line.c_str()) >= 0 && std::fflush(stdout) == 0;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// How a stopped job ends: the message names what stopped it and what is left.
int ReportStopped(const JobCommandOptions& options, const JobResult& result, int signal,
                  bool outputClosed) {
    const char* command = options.command.c_str();
    if (outputClosed) {
        std::fprintf(stderr,
                     "trimbly-cli %s: standard output was closed; the job was stopped and nothing "
                     "was written\n",
                     command);
        return kExitFailed;
    }
    const int status = signal != 0 ? ExitStatusForSignal(signal) : kExitInterrupted;
    const std::string what = signal == SIGINT || signal == 0
                                 ? "interrupted"
                                 : std::string("stopped by ") + SignalName(signal);
    if (result.written.empty()) {
        std::fprintf(stderr, "trimbly-cli %s: %s; nothing was written\n", command, what.c_str());
        return status;
    }
    std::fprintf(stderr,
                 "trimbly-cli %s: %s; the part converted so far (%.1f s) is kept as a complete "
                 "file\n",
                 command, what.c_str(), result.writtenLengthSec);
    // In JSON mode the path is not printed as a plain line on standard output.
    if (!options.jsonProgress) {
        PrintWrittenPath(result.written, options.command);
    }
    return status;
}

// Runs one job from start to end and turns its result into messages and an exit status. A signal
// already pending ends it before the job starts, and the JSON started line is written first. The
// job is then started with an observer, watched for signals while it is awaited, and reported on
// once it has ended.
int RunJobCommand(const std::function<std::unique_ptr<Job>(Job::Observer)>& start,
                  const std::vector<std::string>& inputs, const std::string& output,
                  const JobCommandOptions& options) {
    StopSignalWatch& signals = StopSignalWatch::Instance();
    const int entries = static_cast<int>(inputs.size());
    if (signals.Signal() != 0) {
        return ReportStoppedBeforeStart(options, entries);
    }
    if (options.jsonProgress && !WriteProtocolLine(JobStartedLine(entries))) {
        std::fprintf(stderr, "trimbly-cli %s: standard output cannot be written: %s\n",
                     options.command.c_str(), std::strerror(errno));
        return kExitFailed;
    }

    // The observer runs on the job's thread; it is the only one that shows progress.
    ProgressDisplay display(options.quiet || options.jsonProgress);
    // A negative value leaves the test switch off.
    const int abortAtPercent = TestAbortAtPercent();
    // The observer sets outputClosed on the job's thread, and this thread reads it after Wait, so
    // both sides take the mutex.
    std::mutex closedMutex;
    bool outputClosed = false;  // guarded by closedMutex
    Job::Observer observer;
    observer.progressed = [&](const JobProgress& progress) {
        if (abortAtPercent >= 0 && progress.totalPercent >= abortAtPercent &&
            progress.totalPercent < kFullPercent) {
            // The test switch: ends the process in the middle of the job, as a crash in a
            // decoder would (a job told only of its end is not stopped in the middle).
            std::abort();
        }
        display.Show(progress);
        // The first failed protocol write marks standard output closed and asks the signal watch
        // to stop the job, only once; later failures change nothing.
        if (options.jsonProgress && !WriteProtocolLine(JobProgressLine(progress))) {
            std::lock_guard lock(closedMutex);
            if (!outputClosed) {
                outputClosed = true;
                signals.StopForClosedOutput();
            }
        }
    };
    std::unique_ptr<Job> job = start(std::move(observer));
    // The job is watched only while it is awaited, and the watch is cleared before the job is
    // destroyed, so it never points at a freed job.
    signals.Watch(job.get());
    const JobResult result = job->Wait();
    signals.Watch(nullptr);
    job.reset();
    if (result.outcome == JobOutcome::kDone) {
        // Done is all of it, whatever the last measure of the packets' times read.
        JobProgress all;
        // The final report is for the last entry, or entry 0 when there are no inputs.
        all.entry = std::max(static_cast<int>(inputs.size()) - 1, 0);
        all.entries = static_cast<int>(inputs.size());
        all.percent = all.totalPercent = kFullPercent;
        display.Show(all);
    }
    display.Finish();
    // Once Wait has returned, the flag is copied under the lock and the copy is used from here on.
    bool closed = false;
    {
        std::lock_guard lock(closedMutex);
        closed = outputClosed;
    }

    const char* command = options.command.c_str();
    for (const std::string& note : result.notes) {
        std::fprintf(stderr, "trimbly-cli %s: note: %s\n", command, note.c_str());
    }
    if (result.skippedPackets > 0) {
        std::fprintf(stderr, "trimbly-cli %s: warning: %d damaged packet%s of the input skipped\n",
                     command, result.skippedPackets,
                     result.skippedPackets == 1 ? " was" : "s were");
    }
    // The fallback reason is reported against the first input.
    if (!result.fallbackReason.empty()) {
        std::fprintf(stderr,
                     "trimbly-cli %s: warning: %s cannot be cut exactly (%s); the clip is "
                     "re-encoded instead\n",
                     command, inputs.front().c_str(), result.fallbackReason.c_str());
    }
    const std::string reason = DescribeJobFailure(result, inputs, output);
    // A failed result line also counts as a closed standard output, which makes a finished JSON
    // job exit as failed.
    if (options.jsonProgress && !closed && !WriteProtocolLine(JobResultLine(result, reason))) {
        closed = true;
    }
    switch (result.outcome) {
        case JobOutcome::kFailed:
            // A failed check leaves its output in place, so the check text and the path are
            // printed for the user.
            if (result.keptAfterFailedCheck) {
                // The one failure that leaves its output: the user decides.
                std::fprintf(stderr, "trimbly-cli %s: %s\n", command, reason.c_str());
                if (!options.jsonProgress) {
                    std::printf("failed check: %s\n", result.checkText.c_str());
                    PrintWrittenPath(result.written, options.command);
                }
                return kExitFailed;
            }
            std::fprintf(stderr, "trimbly-cli %s: %s\n", command, reason.c_str());
            // Only a refused input or segment gives kExitRefused; every other failure gives
            // kExitFailed.
            return result.step == WorkerFailure::kInputRefused ||
                           result.step == WorkerFailure::kSegmentRefused
                       ? kExitRefused
                       : kExitFailed;
        case JobOutcome::kStopped:
            return ReportStopped(options, result, signals.Signal(), closed);
        case JobOutcome::kDone:
            break;
    }
    // The check only runs when a length was asked for. With 20 s wanted, a 19.4 s clip (19.4 + 0.5
    // < 20) is warned about, and a 19.6 s clip is not.
    if (options.wantedLengthSec > 0 &&
        result.writtenLengthSec + kShortfallToleranceSec < options.wantedLengthSec) {
        std::fprintf(stderr,
                     "trimbly-cli %s: warning: the clip is %.3f s long, not %.3f s: the input "
                     "ends early\n",
                     command, result.writtenLengthSec, options.wantedLengthSec);
    }
    if (options.jsonProgress) {
        if (closed) {
            std::fprintf(stderr, "trimbly-cli %s: the result cannot be written: %s (written: %s)\n",
                         command, std::strerror(errno), result.written.c_str());
            return kExitFailed;
        }
        return kExitOk;
    }
    // The line of the reading back comes before the paths written.
    std::printf("%s\n", result.checkText.c_str());
    for (const std::string& written : result.writtenFiles) {
        if (!PrintWrittenPath(written, options.command)) {
            return kExitFailed;
        }
    }
    return kExitOk;
}

}  // namespace

int RunCutCommand(const CutRequest& request, const JobCommandOptions& options) {
    // The request is captured by reference; this is sound because start is called inside
    // RunJobCommand, before this function returns.
    return RunJobCommand(
        [&request](Job::Observer observer) { return Job::StartCut(request, std::move(observer)); },
        {request.input}, request.output, options);
}

int RunJoinCommand(const JoinRequest& request, const JobCommandOptions& options) {
    return RunJobCommand(
        [&request](Job::Observer observer) { return Job::StartJoin(request, std::move(observer)); },
        request.inputs, request.output, options);
}

int RunSegmentsCommand(const SegmentsRequest& request, const JobCommandOptions& options) {
    // Each entry is a segment of the one input.
    const std::vector<std::string> inputs(std::max<size_t>(request.segments.size(), 1),
                                          request.input);
    return RunJobCommand(
        [&request](Job::Observer observer) {
            return Job::StartSegments(request, std::move(observer));
        },
        inputs, request.output, options);
}

// Ends a command before any job runs. The reason goes to standard error, and in JSON mode a
// started line and a result line are written, so a reader sees the same shape as for a job that
// ran; failures to write them are not reported.
int ReportEarlyEnd(const JobCommandOptions& options, const JobResult& result,
                   const std::string& reason, int exitStatus) {
    std::fprintf(stderr, "trimbly-cli %s: %s\n", options.command.c_str(), reason.c_str());
    if (options.jsonProgress) {
        WriteProtocolLine(JobStartedLine(static_cast<int>(result.entries.size())));
        WriteProtocolLine(JobResultLine(result, reason));
    }
    return exitStatus;
}

// Builds a stopped result with every entry pending and nothing written, so ReportStopped says
// "nothing was written". A negative count gives no entries.
int ReportStoppedBeforeStart(const JobCommandOptions& options, int entries) {
    JobResult result;
    result.outcome = JobOutcome::kStopped;
    result.entries.assign(static_cast<size_t>(std::max(entries, 0)), EntryOutcome::kPending);
    if (options.jsonProgress) {
        WriteProtocolLine(JobStartedLine(entries));
        WriteProtocolLine(JobResultLine(result, ""));
    }
    return ReportStopped(options, result, StopSignalWatch::Instance().Signal(), false);
}

// Refuses an output name containing a line break, and any name that SingleFileMuxerForName does
// not accept. av_guess_format only chooses the reason: a container that is known but does not
// write exactly one file, or no known container at all.
bool CheckOutputName(const std::string& path, const std::string& command) {
    // The path is printed as one line of standard output when it is written.
    if (path.find_first_of("\n\r") != std::string::npos) {
        std::fprintf(stderr, "trimbly-cli %s: an output name must not contain a line break\n",
                     command.c_str());
        return false;
    }
    if (SingleFileMuxerForName(path)) {
        return true;
    }
    const char* why = av_guess_format(nullptr, path.c_str(), nullptr)
                          ? "its container writes more than one file or none"
                          : "no container is known for it";
    std::fprintf(stderr,
                 "trimbly-cli %s: the output name %s is refused: %s; accepted extensions: %s\n",
                 command.c_str(), path.c_str(), why, AcceptedOutputExtensions().c_str());
    return false;
}

// Prints the path as one line and flushes at once, so a closed or full standard output is noticed
// here; it gives false after a message on standard error.
bool PrintWrittenPath(const std::string& path, const std::string& command) {
    std::printf("%s\n", path.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trimbly-cli %s: the path written (%s) cannot be printed: %s\n",
                     command.c_str(), path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}
