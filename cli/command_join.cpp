// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli join FILE FILE... --output PATH: files joined in the order given, as a Job.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "cli/reencode_options.h"
#include "cli/stop_signals.h"
#include "engine/job.h"
#include "engine/join_rules.h"
#include "engine/media_file.h"

namespace {

constexpr const char* kCommand = "join";
constexpr const char* kUsage =
    "usage: trimbly-cli join FILE FILE... --output PATH [--force] [--chapters-per-file] "
    "[--quiet] [--json-progress]\n" TRIMBLY_REENCODE_USAGE TRIMBLY_JSON_PROGRESS_USAGE;
// Fewer usable files than this ends the command before any job starts.
constexpr size_t kMinJoinFiles = 2;

// Parses the file list and options, probes every file, and leaves out the refused ones. For stream
// copy it then checks that the remaining files can be joined directly before the job is started.
int RunJoin(const std::vector<std::string>& args) {
    std::vector<std::string> inputs;
    std::string output;
    JobCommandOptions options;
    options.command = kCommand;
    bool force = false;
    JoinRequest request;
    bool optionsEnded = false;
    ReencodeOptions reencode;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        // After "--", every argument is an input file, even one that starts with '-'.
        if (optionsEnded) {
            inputs.push_back(arg);
            continue;
        }
        // Re-encode options are tried first; a negative count means the option was refused, and a
        // positive one is how many arguments it used, of which the loop's ++i skips one.
        const int taken = ParseReencodeOption(args, i, reencode);
        if (taken < 0) {
            return kExitUsage;
        }
        if (taken > 0) {
            i += static_cast<size_t>(taken) - 1;
            continue;
        }
        if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--json-progress") {
            options.jsonProgress = true;
        } else if (arg == "--force") {
            force = true;
        } else if (arg == "--chapters-per-file") {
            // Without this, the request keeps whatever chapter mode JoinRequest starts with.
            request.chapters = JoinChapters::kOnePerPart;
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
    // A single file gets its own message; no files at all falls through to the plain usage text
    // below.
    if (inputs.size() == 1) {
        std::fprintf(stderr, "trimbly-cli join: a join needs two files or more; one was given\n%s",
                     kUsage);
        return kExitUsage;
    }
    if (inputs.empty() || output.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }
    // The number of inputs is limited before any file is probed.
    if (inputs.size() > static_cast<size_t>(kMaxJoinInputs)) {
        std::fprintf(stderr, "trimbly-cli join: at most %d files\n", kMaxJoinInputs);
        return kExitUsage;
    }
    if (!CheckOutputName(output, kCommand)) {
        return kExitUsage;
    }
    request.output = output;
    request.stopLeaves = StopLeaves::kFinishedPart;
    // This decides request.method, and so whether the direct-join check below runs at all.
    if (!ApplyReencodeOptions(reencode, true, request.method, request.encoding)) {
        return kExitUsage;
    }

    // Every usable file is joined; the refused ones are named together.
    const ProbedFiles probed = ProbeFiles(inputs, StopSignalWatch::Instance().Token());
    if (probed.stopped) {
        return ReportStoppedBeforeStart(options, static_cast<int>(inputs.size()));
    }
    // Refused files are named together on one line, and the join goes on with the rest as long as
    // enough are usable.
    if (!probed.refused.empty()) {
        std::fprintf(stderr, "trimbly-cli join: %s refused and left out: %s\n",
                     probed.refused.size() == 1 ? "this file is" : "these files are",
                     DescribeRefusedFiles(probed.refused).c_str());
    }
    // The result has one entry per input given: each refused file is marked failed, the rest stay
    // pending, and the first refused file stands for the failure. For example, with three inputs
    // of which 0 and 2 are refused, the entries are failed, pending, failed; failedEntry is 0 and
    // the message says "1 of 3 can be used".
    if (probed.usable.size() < kMinJoinFiles) {
        JobResult refused;
        refused.entries.assign(inputs.size(), EntryOutcome::kPending);
        for (const RefusedFile& file : probed.refused) {
            refused.entries[static_cast<size_t>(file.index)] = EntryOutcome::kFailed;
        }
        refused.failedEntry = probed.refused.front().index;
        refused.step = WorkerFailure::kInputRefused;
        refused.refusal = probed.refused.front().refusal;
        refused.code = probed.refused.front().code;
        return ReportEarlyEnd(options, refused,
                              "a join needs two files or more; " +
                                  std::to_string(probed.usable.size()) + " of " +
                                  std::to_string(inputs.size()) + " can be used",
                              kExitRefused);
    }
    // Only usable files enter the request, in the order given, and facts holds their join facts at
    // the same positions for CheckDirectJoin.
    std::vector<JoinFileFacts> facts;
    for (const MediaDescription& media : probed.usable) {
        request.inputs.push_back(media.path);
        facts.push_back(media.joinFacts);
    }
    // Only a stream copy needs matching files; a re-encode joins files that differ.
    if (request.method == Method::kStreamCopy) {
        const JoinCheck check = CheckDirectJoin(facts);
        // Without --force, the difference is reported and the command exits as refused; with
        // --force, the same difference is printed as a warning and the join goes on.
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
    return RunJoinCommand(request, options);
}

// Registers the command's name, summary, help text, example and handler; the help text describes
// the behaviour of RunJoin and the job it starts.
const CliCommandRegistration kJoin({
    "join",
    30,
    "join FILE FILE... --output PATH [--force] [--chapters-per-file] [--quiet] [--json-progress] "
    "[--reencode ...]",
    "copy the files one after another into PATH (an existing file is never replaced: PATH gets "
    "a counter); files that cannot be used are left out and named (exit 3 when fewer than two "
    "are left); files that differ in extension, picture size, rotation, profile, codecs, sound "
    "sample rate or channels, or H.264, HEVC, AV1 or VP9 stream settings are refused (exit 3): "
    "--reencode joins them, --force copies them anyway into a damaged file; a file that fails "
    "ends the join and nothing is written; --chapters-per-file gives the output one chapter per "
    "file, titled with the file's name, instead of the files' own chapters; prints the path "
    "written; --json-progress reports "
    "progress and the result as JSON lines on standard output instead",
    "trimbly-cli join part1.mp4 part2.mp4 part3.mp4 --output whole.mp4",
    RunJoin,
    TRIMBLY_JOB_DETAILS,
    true,
});

}  // namespace
