// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli thumbnail FILE --output PATH.jpg [--at TIME]: the still frame the main window shows
// for FILE at TIME, written as a JPEG. The file is probed first, as the main window does before it
// shows a file.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/job_runner.h"
#include "engine/conversion_job.h"
#include "engine/media_errors.h"
#include "engine/media_probe.h"
#include "engine/thumbnail.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/log.h>
}

namespace {

constexpr const char* kCommand = "thumbnail";
constexpr const char* kUsage = "usage: trimbly-cli thumbnail FILE --output PATH.jpg [--at TIME]";

int RunThumbnail(const std::vector<std::string>& args) {
    std::string path;
    std::string output;
    double atSec = 0;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--output" || arg == "-o" || arg == "--at")) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "trimbly-cli thumbnail: %s needs a value\n", arg.c_str());
                return kExitUsage;
            }
            const std::string& value = args[++i];
            if (arg == "--at") {
                const std::optional<double> time = ParseCliTime(value);
                if (!time) {
                    std::fprintf(stderr, "trimbly-cli thumbnail: '%s' is not a time\n",
                                 value.c_str());
                    return kExitUsage;
                }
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
    if (output.find_first_of("\n\r") != std::string::npos) {
        std::fprintf(stderr,
                     "trimbly-cli thumbnail: an output name must not contain a line break\n");
        return kExitUsage;
    }

    if (!std::getenv("TRIMBLY_FFMPEG_LOG")) {
        av_log_set_level(AV_LOG_QUIET);
    }
    ConversionJob* job = GetConversionJob();
    job->inputPath = path;
    const int probed = ProbeMedia(job);
    if (!IsProbedMediaUsable(probed, *job)) {
        std::fprintf(stderr, "trimbly-cli thumbnail: %s is refused: %s\n", path.c_str(),
                     ProbeRefusalReason(probed, *job).c_str());
        return kExitRefused;
    }
    const double durationSec = static_cast<double>(job->durationUs) / AV_TIME_BASE;
    // As the main window asks for a still frame, but never over an existing file.
    job->inputPath = path;
    job->thumbnailPath = output;
    job->currentFile = 0;
    job->clipStartSec[0] = atSec;
    if (GrabThumbnail(job, ThumbnailTarget::kNewFile) != kThumbnailWritten) {
        std::fprintf(stderr,
                     "trimbly-cli thumbnail: no still frame of %s could be written to %s%s%s\n",
                     path.c_str(), output.c_str(), job->lastError < 0 ? ": " : "",
                     job->lastError < 0 ? MediaErrorText(job->lastError).c_str() : "");
        return kExitFailed;
    }
    if (atSec > 0 && atSec >= durationSec) {
        std::fprintf(stderr,
                     "trimbly-cli thumbnail: %.3f s lies at or past the end of %s (%.3f s): the "
                     "still frame is its last key frame\n",
                     atSec, path.c_str(), durationSec);
    }
    return PrintWrittenPath(job->thumbnailWritten, kCommand) ? kExitOk : kExitFailed;
}

const CliCommandRegistration kThumbnail({
    "thumbnail",
    40,
    "thumbnail FILE --output PATH.jpg [--at TIME]",
    "write the still frame at TIME (default 0: the first picture) as a JPEG, turned upright; an "
    "existing file is never replaced (PATH gets a counter); prints the path written; exit 1 "
    "when none can be written, 3 when FILE is refused",
    "trimbly-cli thumbnail holiday.mp4 --output still.jpg --at 00:01:30",
    RunThumbnail,
});

}  // namespace
