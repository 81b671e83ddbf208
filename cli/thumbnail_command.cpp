// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli thumbnail FILE --output PATH.jpg [--at TIME] [--key-frame]: a still frame of FILE,
// written as a JPEG or PNG. The file is probed first, as the window does before it shows a file.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "engine/media_errors.h"
#include "engine/media_file.h"
#include "engine/thumbnail.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {

constexpr const char* kCommand = "thumbnail";
constexpr const char* kUsage =
    "usage: trimbly-cli thumbnail FILE --output PATH.jpg|PATH.png [--at TIME] [--key-frame]";

// Reads the arguments in one pass, with options and FILE in any order, then checks the output
// name, probes FILE and writes the still frame. Usage errors return kExitUsage, a refused FILE
// returns kExitRefused and a failed write returns kExitFailed.
int RunThumbnail(const std::vector<std::string>& args) {
    std::string path;
    std::string output;
    double atSec = 0;
    StillFrameKind kind = StillFrameKind::kShownAt;
    // Once kEndOfOptions is seen, every later argument is taken as FILE, even one that starts with
    // '-'.
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--key-frame") {
            kind = StillFrameKind::kKeyFrame;
        } else if (!optionsEnded && (arg == "--output" || arg == "-o" || arg == "--at")) {
            // A value option given as the last argument has no value to take.
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "trimbly-cli thumbnail: %s needs a value\n", arg.c_str());
                return kExitUsage;
            }
            // The pre-increment consumes the value, so the loop does not see it again. A value is
            // taken as given even when it starts with '-', so "--output --at" names the output
            // "--at".
            const std::string& value = args[++i];
            if (arg == "--at") {
                const std::optional<double> time = ParseCliTime(value);
                if (!time) {
                    std::fprintf(stderr, "trimbly-cli thumbnail: '%s' is not a time\n",
                                 value.c_str());
                    return kExitUsage;
                }
                // As with --output, a repeated option keeps its last value.
                atSec = *time;
            } else {
                output = value;
            }
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "trimbly-cli thumbnail: unknown option '%s'\n", arg.c_str());
            return kExitUsage;
        } else if (!path.empty()) {
            std::fprintf(stderr, "trimbly-cli thumbnail: one FILE only\n");
            return kExitUsage;
        } else {
            path = arg;
        }
    }
    if (path.empty() || output.empty()) {
        std::fprintf(stderr, "%s\n", kUsage);
        return kExitUsage;
    }
    // The output checks come before probing, so a bad name is refused without FILE being opened.
    if (output.find_first_of("\n\r") != std::string::npos) {
        std::fprintf(stderr,
                     "trimbly-cli thumbnail: an output name must not contain a line break\n");
        return kExitUsage;
    }
    if (!IsStillImageName(output)) {
        std::fprintf(stderr, "trimbly-cli thumbnail: the output name %s is refused: %s\n",
                     output.c_str(), MediaErrorText(kErrorImageName).c_str());
        return kExitUsage;
    }

    // FFmpeg's own log stays silent unless TRIMBLY_FFMPEG_LOG is set, to any value.
    if (!std::getenv("TRIMBLY_FFMPEG_LOG")) {
        av_log_set_level(AV_LOG_QUIET);
    }
    const ProbeOutcome probed = ProbeFile(path);
    if (!probed.usable()) {
        std::fprintf(stderr, "trimbly-cli thumbnail: %s is refused: %s\n", path.c_str(),
                     MediaRefusalText(probed.refusal, probed.code).c_str());
        return kExitRefused;
    }
    // durationUs counts microseconds and AV_TIME_BASE is 1000000, so 90500000 becomes 90.5 s. The
    // duration is used only for the warning after the write.
    const double durationSec = static_cast<double>(probed.media.durationUs) / AV_TIME_BASE;
    StillFrameRequest request;
    request.path = path;
    request.timeSec = atSec;
    request.kind = kind;
    // Never over an existing file: a taken name gets the next counter name.
    const WrittenStillFrame still =
        WriteStillFrameImage(request, output, ThumbnailTarget::kNewFile);
    if (!still.ok()) {
        // The refusal's text comes first; otherwise a negative code gives its error text. With
        // neither, why stays empty and the message drops its ": " separator.
        const std::string why = still.refusal != MediaRefusal::kNone
                                    ? MediaRefusalText(still.refusal, still.code)
                                    : (still.code < 0 ? MediaErrorText(still.code) : "");
        std::fprintf(stderr,
                     "trimbly-cli thumbnail: no still frame of %s could be written to %s%s%s\n",
                     path.c_str(), output.c_str(), why.empty() ? "" : ": ", why.c_str());
        return kExitFailed;
    }
    // The write has already succeeded, so this only warns on stderr. With a 90.5 s file, --at 100
    // writes the last picture and warns, and the exit status still depends on printing the path.
    // An atSec of 0 never warns, even for a file of no length.
    if (atSec > 0 && atSec >= durationSec) {
        std::fprintf(stderr,
                     "trimbly-cli thumbnail: %.3f s lies at or past the end of %s (%.3f s): the "
                     "still frame is its last %s\n",
                     atSec, path.c_str(), durationSec,
                     kind == StillFrameKind::kKeyFrame ? "key frame" : "picture");
    }
    // Success also needs the written path to be printed; that path may carry a counter instead of
    // being the given output.
    return PrintWrittenPath(still.written, kCommand) ? kExitOk : kExitFailed;
}

const CliCommandRegistration kThumbnail({
    "thumbnail",
    40,
    "thumbnail FILE --output PATH.jpg|PATH.png [--at TIME] [--key-frame]",
    "write the still frame at TIME (default 0: the first picture): the picture shown at TIME, or "
    "with --key-frame the key frame a direct cut from TIME starts at; turned upright, as a JPEG "
    "(.jpg, .jpeg) or PNG (.png) by the output's name; an existing file is never replaced (PATH "
    "gets a counter); prints the path written; exit 1 when none can be written, 3 when FILE is "
    "refused",
    "trimbly-cli thumbnail holiday.mp4 --output still.jpg --at 00:01:30",
    RunThumbnail,
});

}  // namespace
