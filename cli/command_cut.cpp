// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli cut FILE --start TIME --end TIME --output PATH: one clip of a file, filled into the
// job record as the main window's Convert command does.

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "cli/reencode_options.h"
#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"

namespace {

constexpr const char* kCommand = "cut";
constexpr const char* kUsage =
    "usage: trimbly-cli cut FILE --start TIME --end TIME --output PATH "
    "[--quiet]\n" TRIMBLY_REENCODE_USAGE;
constexpr double kMillisecondsPerSecond = 1000.0;

// Times are kept in whole milliseconds, as the time controls hold them.
double WholeMilliseconds(double seconds) {
    return std::floor(seconds * kMillisecondsPerSecond + 0.5) / kMillisecondsPerSecond;
}

int RunCut(const std::vector<std::string>& args) {
    std::string input;
    std::string output;
    std::optional<double> start;
    std::optional<double> end;
    bool quiet = false;
    bool optionsEnded = false;
    ReencodeOptions reencode;
    CatchInterrupts();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded) {
            if (!input.empty()) {
                std::fprintf(stderr, "trimbly-cli cut: one FILE only\n%s", kUsage);
                return kExitUsage;
            }
            input = arg;
            continue;
        }
        const int taken = ParseReencodeOption(args, i, reencode);
        if (taken < 0) {
            return kExitUsage;
        }
        if (taken > 0) {
            i += static_cast<size_t>(taken) - 1;
            continue;
        }
        const bool hasValue = i + 1 < args.size();
        if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if ((arg == "--start" || arg == "--end") && hasValue) {
            const auto time = ParseCliTime(args[++i]);
            if (!time) {
                std::fprintf(stderr,
                             "trimbly-cli cut: '%s' is not a time (HH:MM:SS.mmm or "
                             "seconds)\n",
                             args[i].c_str());
                return kExitUsage;
            }
            (arg == "--start" ? start : end) = WholeMilliseconds(*time);
        } else if ((arg == "--output" || arg == "-o") && hasValue) {
            output = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "trimbly-cli cut: unknown option or missing value '%s'\n%s",
                         arg.c_str(), kUsage);
            return kExitUsage;
        } else if (input.empty()) {
            input = arg;
        } else {
            std::fprintf(stderr, "trimbly-cli cut: one FILE only\n%s", kUsage);
            return kExitUsage;
        }
    }
    if (input.empty() || output.empty() || !start || !end) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }
    if (!(*start < *end)) {
        std::fprintf(stderr,
                     "trimbly-cli cut: the end point (%.3f s) must come after the start point "
                     "(%.3f s)\n",
                     *end, *start);
        return kExitUsage;
    }
    if (!CheckOutputName(output, kCommand)) {
        return kExitUsage;
    }
    ConversionJob& job = *GetConversionJob();
    // The input is opened and analysed once: the worker takes it as the probe left it.
    AnalysedInput analysed;
    if (!ProbeForJob(job, input, kCommand, &analysed)) {
        return kExitRefused;
    }
    const double durationSec = static_cast<double>(job.durationUs) / kMicrosecondsPerSecond;
    if (*start >= durationSec) {
        std::fprintf(stderr,
                     "trimbly-cli cut: the start point %.3f s lies after the end of %s (%.3f s)\n",
                     *start, input.c_str(), durationSec);
        return kExitUsage;
    }

    job.filesShown = 0;
    job.fileCount = 1;
    job.progressPercent = kProgressNotStarted;
    job.inputPaths[0] = input;
    job.clipStartSec[0] = *start;
    job.clipEndSec[0] = *end;
    job.clipLengthSec[0] = *end - *start;
    // The worker moves the finished clip to this name or, when it is taken, the next free
    // counter name.
    job.outputPaths[0] = output;
    if (!ApplyReencodeOptions(reencode, false, job)) {
        return kExitUsage;
    }
    job.currentFile = kNoCurrentFile;
    job.stopRequested = 0;
    job.progressPercent = 0;
    job.isJoin = 0;
    job.keepSourceBitRate = 0;
    return RunConversionJob(job, kCommand, quiet, std::move(analysed));
}

const CliCommandRegistration kCut({
    "cut",
    20,
    "cut FILE --start TIME --end TIME --output PATH [--quiet] [--reencode ...]",
    "copy the clip from TIME to TIME into PATH (container by its extension, one that writes a "
    "single file; an existing file is never replaced: PATH gets a counter, name(0).ext); the "
    "clip starts at the key frame at or before the start; a clip that the input ends before "
    "its end is kept with a warning giving its length; prints the path written",
    "trimbly-cli cut holiday.mp4 --start 00:01:10.000 --end 95.5 --output clip.mp4",
    RunCut,
});

}  // namespace
