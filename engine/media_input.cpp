#include "engine/media_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace {

constexpr const char* kAllowedProtocols = "file";

void WriteFfmpegLog(void* avcl, int level, const char* format, va_list args) {
    if (level > av_log_get_level()) {
        return;
    }
    // av_log_format_line2 keeps FFmpeg's "[component @ address]" prefix.
    char line[1024];
    thread_local int printPrefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &printPrefix);
    std::fputs(line, stderr);
}

int LevelFromName(const char* name) {
    struct Level {
        const char* name;
        int level;
    };
    static constexpr Level kLevels[] = {{"quiet", AV_LOG_QUIET},     {"error", AV_LOG_ERROR},
                                        {"warning", AV_LOG_WARNING}, {"info", AV_LOG_INFO},
                                        {"verbose", AV_LOG_VERBOSE}, {"debug", AV_LOG_DEBUG}};
    for (const Level& level : kLevels) {
        if (name && std::strcmp(name, level.name) == 0) {
            return level.level;
        }
    }
    return AV_LOG_ERROR;
}

}  // namespace

void InstallFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(LevelFromName(std::getenv("TRIMBLY_FFMPEG_LOG")));
        av_log_set_callback(WriteFfmpegLog);
    });
}

int OpenMediaInput(const std::string& utf8Path, AVInputFormatContextPtr& input) {
    InstallFfmpegLog();
    input.reset();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kAllowedProtocols, 0);
    AVFormatContext* context = nullptr;
    const int result = avformat_open_input(&context, utf8Path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) {
        return result;
    }
    input.reset(context);
    return 0;
}
