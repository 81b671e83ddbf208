// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli join FILE FILE... --output PATH: files joined in the order given, filled into the
// job record as the main window's Merge command does.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "cli/reencode_options.h"
#include "engine/conversion_job.h"
#include "engine/join_rules.h"
#include "engine/media_errors.h"

namespace {

constexpr const char* kCommand = "join";
constexpr const char* kUsage =
    "usage: trimbly-cli join FILE FILE... --output PATH [--force] "
    "[--quiet]\n" TRIMBLY_REENCODE_USAGE;
constexpr double kMicrosecondsPerMillisecond = 1000.0;
constexpr double kMillisecondsPerSecond = 1000.0;

int RunJoin(const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    std::string output;
    bool quiet = false;
    bool force = false;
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
            inputs.push_back(arg);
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
        if (arg == "--quiet" || arg == "-q") {
            quiet = true;
        } else if (arg == "--force") {
            force = true;
        } else if ((arg == "--output" || arg == "-o") && i + 1 < args.size()) {
            output = args[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "trimbly-cli join: unknown option or missing value '%s'\n%s",
                         arg.c_str(), kUsage);
            return kExitUsage;
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.size() < 2 || output.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }
    if (inputs.size() > static_cast<size_t>(kMaxJobFiles)) {
        std::fprintf(stderr, "trimbly-cli join: at most %d files\n", kMaxJobFiles);
        return kExitUsage;
    }
    if (!CheckOutputName(output, kCommand)) {
        return kExitUsage;
    }

    ConversionJob& job = *GetConversionJob();
    std::vector<JoinFileFacts> facts(inputs.size());
    std::vector<int64_t> durationsUs(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!ProbeForJob(job, inputs[i], kCommand)) {
            return kExitRefused;
        }
        durationsUs[i] = job.durationUs;
        const int result = ReadJoinFileFacts(inputs[i], job, facts[i]);
        if (result < 0) {
            std::fprintf(stderr, "trimbly-cli join: %s is refused: %s\n", inputs[i].c_str(),
                         MediaErrorText(result).c_str());
            return kExitRefused;
        }
    }
    const bool copy = !reencode.reencode;
    if (copy) {
        const JoinCheck check = CheckDirectJoin(facts);
        if (!check.directJoinPossible && !force) {
            std::fprintf(stderr,
                         "trimbly-cli join: these files cannot be joined without re-encoding: "
                         "%s (--reencode joins them; --force copies them anyway)\n",
                         DescribeJoinDifference(check, facts).c_str());
            return kExitRefused;
        }
        if (!check.directJoinPossible) {
            std::fprintf(stderr,
                         "trimbly-cli join: warning: %s; the joined file will be damaged from "
                         "there on (players show decode errors)\n",
                         DescribeJoinDifference(check, facts).c_str());
        }
    }

    const int count = static_cast<int>(inputs.size());
    job.filesShown = count;
    job.fileCount = count;
    job.progressPercent = kProgressNotStarted;
    job.joinTotalSec = 0;
    // The worker moves the finished file to this name or the next free counter name.
    const std::string& outputPath = output;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<size_t>(i);
        job.inputPaths[index] = inputs[index];
        // Whole milliseconds, as the join list shows them; truncated at each step.
        const double milliseconds = static_cast<double>(static_cast<int64_t>(
            static_cast<double>(durationsUs[index]) / kMicrosecondsPerMillisecond));
        job.joinTotalSec =
            static_cast<int32_t>(job.joinTotalSec + milliseconds / kMillisecondsPerSecond);
        job.outputPaths[index] = outputPath;
    }
    if (!ApplyReencodeOptions(reencode, true, job)) {
        return kExitUsage;
    }
    job.currentFile = kNoCurrentFile;
    job.stopRequested = 0;
    job.progressPercent = 0;
    job.isJoin = 1;
    return RunConversionJob(job, kCommand, quiet);
}

const CliCommandRegistration kJoin({
    "join",
    30,
    "join FILE FILE... --output PATH [--force] [--quiet] [--reencode ...]",
    "copy the files one after another into PATH (an existing file is never replaced: PATH gets "
    "a counter); files that differ in extension, picture size, profile, codecs, sound sample "
    "rate or channels, or H.264 settings are refused (exit 3): --reencode joins them, --force "
    "copies them anyway into a damaged file; prints the path written",
    "trimbly-cli join part1.mp4 part2.mp4 part3.mp4 --output whole.mp4",
    RunJoin,
});

}  // namespace
