// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli cut FILE --start TIME --end TIME --output PATH: one clip of a file, as a Job.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "cli/reencode_options.h"
#include "cli/stop_signals.h"
#include "engine/clip_time.h"
#include "engine/cut_list_file.h"
#include "engine/job.h"
#include "engine/media_file.h"

namespace {

constexpr const char* kCommand = "cut";
constexpr const char* kUsage =
    "usage: trimbly-cli cut FILE --start TIME --end TIME --output PATH "
    "[--exact | --method copy|exact|reencode] [--quiet] [--json-progress]\n"
    "       trimbly-cli cut FILE (--segment TIME-TIME ... | --segments LIST) --output PATH "
    "[--separate] [--exact | --method copy|exact|reencode]\n" TRIMBLY_REENCODE_USAGE
    "  with --exact the re-encode options choose the full re-encode made when the file cannot\n"
    "    be cut exactly\n" TRIMBLY_JSON_PROGRESS_USAGE;
constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr char kRangeMark = '-';

// "TIME-TIME" as a segment; nothing when it is not one.
std::optional<Segment> ParseSegmentArgument(const std::string& text) {
    // The range is split at the first '-', so "70-95.5" gives "70" and "95.5"; both halves must
    // parse, and each is kept through WholeMilliseconds before it becomes a Segment.
    const size_t mark = text.find(kRangeMark);
    if (mark == std::string::npos) {
        return std::nullopt;
    }
    const auto start = ParseCliTime(text.substr(0, mark));
    const auto end = ParseCliTime(text.substr(mark + 1));
    if (!start || !end) {
        return std::nullopt;
    }
    return Segment{WholeMilliseconds(*start), WholeMilliseconds(*end)};
}

// The method a cut is asked for, by --exact, --reencode or --method.
struct MethodChoice {
    // Empty until the first of --exact, --reencode or --method is seen; RunCut falls back on
    // stream copy when it stays empty.
    std::optional<Method> method;
    std::string by;  // the option that chose it
};

// Takes a method option; false after a message when it contradicts the one given before.
bool ChooseMethod(MethodChoice& choice, Method method, const std::string& by) {
    if (choice.method && *choice.method != method) {
        std::fprintf(stderr, "trimbly-cli cut: %s contradicts %s\n%s", by.c_str(),
                     choice.by.c_str(), kUsage);
        return false;
    }
    choice.method = method;
    choice.by = by;
    return true;
}

// Only the three exact, case-sensitive names are mapped; any other text gives nothing, and RunCut
// refuses it listing the accepted values.
std::optional<Method> MethodNamed(const std::string& name) {
    if (name == "copy") {
        return Method::kStreamCopy;
    }
    if (name == "exact") {
        return Method::kExact;
    }
    if (name == "reencode") {
        return Method::kReencode;
    }
    return std::nullopt;
}

// Parses the arguments into one of two requests: a single clip from --start and --end, or a
// segments job from --segment, --segments and --separate. Every usage error prints its reason and
// returns kExitUsage before any file is opened.
int RunCut(const std::vector<std::string>& args) {
    std::string input;
    std::string output;
    std::optional<double> start;
    std::optional<double> end;
    JobCommandOptions options;
    options.command = kCommand;
    bool optionsEnded = false;
    ReencodeOptions reencode;
    std::vector<Segment> segments;
    bool segmentsGiven = false;
    bool separate = false;
    MethodChoice method;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--", every argument is taken as FILE, even one that starts with '-'; a second one
        // is refused like a second bare argument.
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
        // Noting whether re-encoding was already on lets the first option that turns it on be
        // recorded as a method choice, so a contradiction between --reencode and --exact or
        // --method is caught.
        const bool hadReencode = reencode.reencode;
        // Re-encode options are tried first; a negative count means the option was refused, and a
        // positive one is how many arguments it used.
        const int taken = ParseReencodeOption(args, i, reencode);
        if (taken < 0) {
            return kExitUsage;
        }
        if (taken > 0) {
            if (!hadReencode && reencode.reencode &&
                !ChooseMethod(method, Method::kReencode, arg)) {
                return kExitUsage;
            }
            // The loop's own ++i moves past the first argument taken, so only the rest are skipped
            // here.
            i += static_cast<size_t>(taken) - 1;
            continue;
        }
        // Options that need a value only match when one follows; without it they fall through to
        // the unknown-option message that also names a missing value.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--exact") {
            if (!ChooseMethod(method, Method::kExact, arg)) {
                return kExitUsage;
            }
        } else if (arg == "--method" && hasValue) {
            const std::optional<Method> named = MethodNamed(args[++i]);
            if (!named) {
                std::fprintf(stderr,
                             "trimbly-cli cut: --method %s is not accepted; accepted values: "
                             "copy, exact, reencode\n",
                             args[i].c_str());
                return kExitUsage;
            }
            if (!ChooseMethod(method, *named, "--method " + args[i])) {
                return kExitUsage;
            }
        } else if (arg == "--quiet" || arg == "-q") {
            options.quiet = true;
        } else if (arg == "--json-progress") {
            options.jsonProgress = true;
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
        } else if (arg == "--segment" && hasValue) {
            const auto segment = ParseSegmentArgument(args[++i]);
            if (!segment) {
                std::fprintf(stderr,
                             "trimbly-cli cut: '%s' is not a segment (START-END, each "
                             "HH:MM:SS.mmm or seconds)\n",
                             args[i].c_str());
                return kExitUsage;
            }
            segments.push_back(*segment);
            segmentsGiven = true;
        } else if (arg == "--segments" && hasValue) {
            // Every --segments file is read when it is seen, and a bad line is reported with its
            // number when the reading gives one.
            const CutListReading list = ReadCutListFile(args[++i]);
            if (!list.ok()) {
                if (list.badLine > 0) {
                    std::fprintf(stderr, "trimbly-cli cut: %s, line %d: %s\n", args[i].c_str(),
                                 list.badLine, list.reason.c_str());
                } else {
                    std::fprintf(stderr, "trimbly-cli cut: %s: %s\n", args[i].c_str(),
                                 list.reason.c_str());
                }
                return kExitUsage;
            }
            // Segments from a list are appended after those already given, so --segment and
            // --segments may be mixed and keep command-line order.
            segments.insert(segments.end(), list.segments.begin(), list.segments.end());
            segmentsGiven = true;
        } else if (arg == "--separate") {
            separate = true;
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
    if (segmentsGiven || separate) {
        // In segments mode, --start and --end are refused, --separate without any segment is
        // refused, and FILE and --output must both be present; all of these share one message.
        if (start || end || !segmentsGiven || input.empty() || output.empty()) {
            std::fprintf(stderr,
                         "trimbly-cli cut: segments (--segment, --segments, --separate) take the "
                         "place of --start and --end\n%s",
                         kUsage);
            return kExitUsage;
        }
        // The output name is only checked once the arguments are known to make a whole request.
        if (!CheckOutputName(output, kCommand)) {
            return kExitUsage;
        }
        SegmentsRequest request;
        request.input = input;
        request.segments = std::move(segments);
        request.output = output;
        request.layout = separate ? SegmentsLayout::kSeparate : SegmentsLayout::kJoined;
        request.stopLeaves = StopLeaves::kFinishedPart;
        // Without any method option the cut is a stream copy.
        const Method chosen = method.method.value_or(Method::kStreamCopy);
        ReencodeOptions choices = reencode;
        // Re-encode settings are applied for exact cuts as well as re-encodes, because an exact
        // cut re-encodes part of the clip. Whatever method ApplyReencodeOptions writes is replaced
        // by the chosen one just after, so --exact keeps kExact while still carrying the encoding
        // settings.
        choices.reencode = chosen != Method::kStreamCopy;
        if (!ApplyReencodeOptions(choices, false, request.method, request.encoding)) {
            return kExitUsage;
        }
        request.method = chosen;
        // The job checks the list against the file: an empty list, a segment after the end or
        // shorter than one picture is refused with its reason.
        return RunSegmentsCommand(request, options);
    }
    // All four of FILE, --output, --start and --end are needed for a single clip.
    if (input.empty() || output.empty() || !start || !end) {
        std::fprintf(stderr, "%s", kUsage);
        return kExitUsage;
    }
    // Equal points are refused as well, so --start 10 --end 10 gives this message.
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
    CutRequest request;
    request.input = input;
    request.startSec = *start;
    request.endSec = *end;
    // The job moves the finished clip to this name or, when it is taken, the next free counter
    // name.
    request.output = output;
    // Ctrl-C keeps the part converted so far.
    request.stopLeaves = StopLeaves::kFinishedPart;
    // As in segments mode, the method defaults to stream copy, and an explicit method overrides
    // whatever ApplyReencodeOptions writes.
    const Method chosen = method.method.value_or(Method::kStreamCopy);
    // An exact cut takes the re-encode options for the re-encode it falls back on.
    ReencodeOptions choices = reencode;
    choices.reencode = chosen != Method::kStreamCopy;
    if (!ApplyReencodeOptions(choices, false, request.method, request.encoding)) {
        return kExitUsage;
    }
    request.method = chosen;

    // The file is described first: the start point must lie within it, and a clip that the
    // input ends before its end point is told apart from one cut short.
    const ProbeOutcome probed = ProbeFile(input, StopSignalWatch::Instance().Token());
    // A stop signal while probing is reported as a job stopped before it began, with its one
    // entry.
    if (probed.refusal == MediaRefusal::kStopped) {
        return ReportStoppedBeforeStart(options, 1);
    }
    // A refused input is reported through a one-entry failed JobResult, so its message and the
    // JSON lines match those of a job that failed on its input.
    if (!probed.usable()) {
        JobResult refused;
        refused.entries = {EntryOutcome::kFailed};
        refused.failedEntry = 0;
        refused.step = WorkerFailure::kInputRefused;
        refused.refusal = probed.refusal;
        refused.code = probed.code;
        return ReportEarlyEnd(options, refused, DescribeJobFailure(refused, {input}, output),
                              kExitRefused);
    }
    const double durationSec =
        static_cast<double>(probed.media.durationUs) / kMicrosecondsPerSecond;
    // Only the start is checked against the file's length. An end past the length is allowed: with
    // a 90 s file, --start 70 --end 95.5 is accepted.
    if (*start >= durationSec) {
        std::fprintf(stderr,
                     "trimbly-cli cut: the start point %.3f s lies after the end of %s (%.3f s)\n",
                     *start, input.c_str(), durationSec);
        return kExitUsage;
    }
    // The expected length counts only what the file can give. In the example above, min(95.5, 90)
    // - 70 = 20 s, so RunJobCommand warns only when the written clip falls more than its tolerance
    // short of 20 s, not of 25.5 s.
    options.wantedLengthSec = std::min(*end, durationSec) - *start;
    return RunCutCommand(request, options);
}

// Registers the command's name, summary, help text, example and handler; the help text describes
// the behaviour of RunCut and the job it starts, and has to be changed along with them.
const CliCommandRegistration kCut({
    "cut",
    20,
    "cut FILE (--start TIME --end TIME | --segment TIME-TIME... | --segments LIST [--separate]) "
    "--output PATH [--exact | --method M] [--quiet] [--json-progress] [--reencode ...]",
    "copy the clip from TIME to TIME into PATH (container by its extension, one that writes a "
    "single file; an existing file is never replaced: PATH gets a counter, name(0).ext); the "
    "clip starts at the key frame at or before the start; --exact (--method exact) starts it at "
    "the exact picture, encoding only the pictures up to the next key frame again and copying "
    "the rest (H.264 and HEVC in MP4, MOV, Matroska and MPEG-TS; other files are re-encoded, "
    "with a warning that says why); a clip that the input ends before its end is kept with a "
    "warning giving its length; the output is read back and checked, and the line before the "
    "path says 'done, checked' or what is wrong ('failed check: ...', exit 1, the output kept); "
    "prints the path written; "
    "--json-progress reports progress and the result as JSON lines on standard output instead; "
    "--segment (repeated) or --segments LIST (a cut-list file: one 'START END' pair a line, "
    "'#' starts a comment) cuts several segments, each by the chosen method, in list order "
    "(overlaps allowed), joined into PATH with one chapter per segment, or with --separate into "
    "one file each (name-1.ext, name-2.ext, ...); a segment reaching past the end is cut at the "
    "end with a note; an empty list or a segment shorter than one picture is refused",
    "trimbly-cli cut holiday.mp4 --start 00:01:10.000 --end 95.5 --output clip.mp4",
    RunCut,
    TRIMBLY_JOB_DETAILS,
    true,
});

}  // namespace
