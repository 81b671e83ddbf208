// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli probe FILE [--json]: what the probe learns about a file, and whether it is taken.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "engine/media_errors.h"
#include "engine/media_file.h"
#include "engine/media_probe.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Every field is printed as a 64-bit integer, flags included.
struct ProbeField {
    const char* name;
    int64_t value;
};

// The fields come in a fixed order, and "result" comes last. pcmAudio is 1 when pcmAudioInMp4Name
// is set and 0 otherwise. The fields are built even for a refused file, so a reader always gets
// the same set.
std::vector<ProbeField> ProbeFields(const ProbeOutcome& probed) {
    const MediaDescription& media = probed.media;
    return {
        {"durationUs", media.durationUs},
        {"srcWidth", media.width},
        {"srcHeight", media.height},
        {"srcFrameRateNum", media.frameRateNum},
        {"srcFrameRateDen", media.frameRateDen},
        {"videoBitRate", media.videoBitRate},
        {"videoProfile", media.videoProfile},
        {"audioSampleRate", media.audioSampleRate},
        {"audioChannels", media.audioChannels},
        {"audioBitRate", media.audioBitRate},
        {"pcmAudio", media.pcmAudioInMp4Name ? 1 : 0},
        {"result", ProbeResultCode(probed)},
    };
}

// JSON mode prints one object on one line, such as {"durationUs": 5000000, "srcWidth": 1920}. Text
// mode prints one field a line, with its name padded to 16 columns.
void PrintFields(const std::vector<ProbeField>& fields, bool json) {
    if (json) {
        std::printf("{");
        for (size_t i = 0; i < fields.size(); ++i) {
            std::printf("%s\"%s\": %" PRId64, i ? ", " : "", fields[i].name, fields[i].value);
        }
        std::printf("}\n");
        return;
    }
    for (const ProbeField& field : fields) {
        std::printf("%-16s %" PRId64 "\n", field.name, field.value);
    }
}

// Takes one FILE and an optional --json. The fields are printed on standard output before the
// refusal is reported on standard error.
int RunProbe(const std::vector<std::string>& args) {
    bool json = false;
    std::string path;
    bool havePath = false;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == kEndOfOptions) {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--json") {
            json = true;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "trimbly-cli probe: unknown option '%s'\n", arg.c_str());
            return kExitUsage;
        } else if (havePath) {
            std::fprintf(stderr, "trimbly-cli probe: one FILE only\n");
            return kExitUsage;
        } else {
            path = arg;
            havePath = true;
        }
    }
    // An empty argument counts as no FILE.
    if (!havePath || path.empty()) {
        std::fprintf(stderr, "usage: trimbly-cli probe FILE [--json]\n");
        return kExitUsage;
    }

    // The refusal line says what went wrong; FFmpeg's own complaints only when asked for.
    if (!std::getenv("TRIMBLY_FFMPEG_LOG")) {
        av_log_set_level(AV_LOG_QUIET);
    }
    const ProbeOutcome probed = ProbeFile(path);
    PrintFields(ProbeFields(probed), json);
    // Fields that cannot be written end the command as failed, even for a usable file.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "trimbly-cli probe: the fields cannot be printed: %s\n",
                     std::strerror(errno));
        return kExitFailed;
    }
    if (probed.media.emptyTailBytes > 0) {
        std::fprintf(stderr, "trimbly-cli probe: note: %s\n",
                     EmptyTailNote(path, probed.media.emptyTailBytes).c_str());
    }
    // A refused file still exits after its fields are printed, with exit status kExitRefused.
    if (!probed.usable()) {
        std::fprintf(stderr, "trimbly-cli: %s is refused: %s\n", path.c_str(),
                     MediaRefusalText(probed.refusal, probed.code).c_str());
        return kExitRefused;
    }
    return kExitOk;
}

const CliCommandRegistration kProbe({
    "probe",
    10,
    "probe FILE [--json]",
    "show what the probe learns about FILE (--json: one JSON object); exit 3 when it is refused",
    "trimbly-cli probe holiday.mp4 --json",
    RunProbe,
});

}  // namespace
