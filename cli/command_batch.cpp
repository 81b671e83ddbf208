// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli batch --start TIME --end TIME --output-dir DIR FILES...: the same cut on many files,
// one job after another; a file that fails does not stop the others.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "cli/reencode_options.h"
#include "cli/stop_signals.h"
#include "engine/clip_time.h"
#include "engine/job.h"
#include "engine/job_queue.h"

namespace {

constexpr const char* kCommand = "batch";
constexpr const char* kUsage =
    "usage: trimbly-cli batch --start TIME --end TIME --output-dir DIR "
    "[--method copy|reencode|exact] [--quiet] FILE...\n" TRIMBLY_REENCODE_USAGE;

// The stopped case breaks out to the final return, so any value outside the three enumerators also
// prints "stopped".
const char* OutcomeWord(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::kDone:
            return "done";
        case JobOutcome::kFailed:
            return "failed";
        case JobOutcome::kStopped:
            break;
    }
    return "stopped";
}

// Matches exact lower-case words only; anything else, such as "Copy", yields nothing and RunBatch
// reports bad usage.
std::optional<Method> ParseMethod(const std::string& text) {
    if (text == "copy") {
        return Method::kStreamCopy;
    }
    if (text == "reencode") {
        return Method::kReencode;
    }
    if (text == "exact") {
        return Method::kExact;
    }
    return std::nullopt;
}

// The output of one file: its name in the output folder (a taken name gets a counter).
std::string BatchOutputPath(const std::string& folder, const std::string& input) {
    // Only the file name of input is kept: "clips" and "/media/a/holiday.mp4" give
    // "clips/holiday.mp4", so inputs with the same name in different folders map to the same path
    // here.
    return (std::filesystem::path(folder) / std::filesystem::path(input).filename()).string();
}

int RunBatch(const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    std::string folder;
    std::optional<double> start;
    std::optional<double> end;
    std::optional<Method> method;
    bool quiet = false;
    bool optionsEnded = false;
    ReencodeOptions reencode;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first "--" ends the options; a later "--" is taken as a file.
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded) {
            inputs.push_back(arg);
            continue;
        }
        // A negative count is bad usage, zero means arg is not a re-encode option, and a positive
        // count includes arg itself: 2 advances i by 1 here and the loop's ++i skips the value.
        const int taken = ParseReencodeOption(args, i, reencode);
        if (taken < 0) {
            return kExitUsage;
        }
        if (taken > 0) {
            i += static_cast<size_t>(taken) - 1;
            continue;
        }
        // An option that needs a value but comes last falls through to the unknown option error
        // below.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if ((arg == "--start" || arg == "--end") && hasValue) {
            const auto time = ParseCliTime(args[++i]);
            if (!time) {
                std::fprintf(stderr,
                             "trimbly-cli batch: '%s' is not a time (HH:MM:SS.mmm or seconds)\n",
                             args[i].c_str());
                return kExitUsage;
            }
            (arg == "--start" ? start : end) = WholeMilliseconds(*time);
        } else if (arg == "--method" && hasValue) {
            method = ParseMethod(args[++i]);
            if (!method) {
                std::fprintf(stderr,
                             "trimbly-cli batch: '%s' is not a method (copy, reencode or "
                             "exact)\n",
                             args[i].c_str());
                return kExitUsage;
            }
        } else if (arg == "--output-dir" && hasValue) {
            folder = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "trimbly-cli batch: unknown option or missing value '%s'\n%s",
                         arg.c_str(), kUsage);
            return kExitUsage;
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty() || folder.empty() || !start || !end) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }
    // Equal start and end are refused as well as a reversed range.
    if (!(*start < *end)) {
        std::fprintf(stderr,
                     "trimbly-cli batch: the end point (%.3f s) must come after the start point "
                     "(%.3f s)\n",
                     *end, *start);
        return kExitUsage;
    }
    std::error_code error;
    // The error_code overload keeps a failing query from throwing; the failure then reads as not a
    // folder.
    if (!std::filesystem::is_directory(folder, error)) {
        std::fprintf(stderr, "trimbly-cli batch: the output folder %s does not exist\n",
                     folder.c_str());
        return kExitUsage;
    }
    // Set before ApplyReencodeOptions so that it chooses the re-encode method and encoding; kExact
    // is applied after it and overrides the method it chose.
    if (method == Method::kReencode) {
        reencode.reencode = true;
    }
    CutRequest cut;
    cut.startSec = *start;
    cut.endSec = *end;
    if (!ApplyReencodeOptions(reencode, false, cut.method, cut.encoding)) {
        return kExitUsage;
    }
    if (method == Method::kExact) {
        cut.method = Method::kExact;
    }
    // Kept index for index with inputs, for describing failures in the summary.
    std::vector<std::string> outputs;
    std::vector<JobQueue::Starter> jobs;
    for (const std::string& input : inputs) {
        const std::string output = BatchOutputPath(folder, input);
        // One unusable output name refuses the whole batch before any job starts.
        if (!CheckOutputName(output, kCommand)) {
            return kExitUsage;
        }
        outputs.push_back(output);
        CutRequest request = cut;
        request.input = input;
        request.output = output;
        // The lambda copies its request, so each starter stays valid after the loop's locals go.
        jobs.push_back([request](Job::Observer observer) {
            return Job::StartCut(request, std::move(observer));
        });
    }

    StopSignalWatch& signals = StopSignalWatch::Instance();
    const int count = static_cast<int>(jobs.size());
    JobQueue::Observer observer;
    // A signal stops the job in work; the ones after it are stopped as they start.
    observer.jobStarted = [&signals](int, Job& job) { signals.Watch(&job); };
    // Clears the watched job as each one ends; index + 1 gives the one-based counter, e.g. [2/5].
    observer.jobEnded = [&](int index, const JobResult& result) {
        signals.Watch(nullptr);
        if (!quiet) {
            std::fprintf(stderr, "trimbly-cli batch: [%d/%d] %s %s\n", index + 1, count,
                         OutcomeWord(result.outcome), inputs[static_cast<size_t>(index)].c_str());
        }
    };
    JobQueue queue(std::move(jobs), observer);
    // The results are read by the same index as inputs and outputs.
    const std::vector<JobResult>& results = queue.Wait();

    // The summary: one row per file, the output written or why not.
    int failed = 0;
    int stopped = 0;
    // The longest input sets the file column's width so the rows line up; %-*s takes it as an int.
    size_t width = 0;
    for (const std::string& input : inputs) {
        width = std::max(width, input.size());
    }
    std::printf("%-7s %-*s  %s\n", "result", static_cast<int>(width), "file", "output or reason");
    for (size_t i = 0; i < results.size(); ++i) {
        const JobResult& result = results[i];
        // A done row shows the path written.
        std::string what = result.written;
        if (result.outcome == JobOutcome::kFailed) {
            ++failed;
            what = DescribeJobFailure(result, {inputs[i]}, outputs[i]);
        } else if (result.outcome == JobOutcome::kStopped) {
            ++stopped;
            // A stopped job's written path is shown when it is not empty.
            what = result.written.empty() ? "nothing was written" : result.written;
        }
        for (const std::string& note : result.notes) {
            std::fprintf(stderr, "trimbly-cli batch: note: %s: %s\n", inputs[i].c_str(),
                         note.c_str());
        }
        std::printf("%-7s %-*s  %s\n", OutcomeWord(result.outcome), static_cast<int>(width),
                    inputs[i].c_str(), what.c_str());
    }
    // Done is what remains: five files with one failed and one stopped print 3 done.
    std::printf("%d done, %d failed, %d stopped\n", count - failed - stopped, failed, stopped);
    std::fflush(stdout);
    // A caught signal outranks failures in the exit status.
    if (signals.Signal() != 0) {
        return ExitStatusForSignal(signals.Signal());
    }
    return failed > 0 || stopped > 0 ? kExitFailed : kExitOk;
}

// Registered at static initialization; order 25 places it in --help, and the final true makes its
// jobs end in order on SIGINT, SIGTERM and SIGHUP.
const CliCommandRegistration kBatch({
    "batch",
    25,
    "batch --start TIME --end TIME --output-dir DIR [--method copy|reencode|exact] [--quiet] "
    "[--reencode ...] FILE...",
    "the same cut from TIME to TIME of every FILE, one after another, each into DIR under its "
    "own name (an existing file is never replaced: the name gets a counter); a file that fails "
    "does not stop the others; prints a table of each file's result and the output written or "
    "the reason, then the counts; exit 1 when any file failed",
    "trimbly-cli batch --start 0:10 --end 0:40 --output-dir clips/ *.mp4",
    RunBatch,
    nullptr,
    true,
});

}  // namespace
