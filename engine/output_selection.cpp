#include "engine/output_selection.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
}

#include "engine/ffmpeg_ptr.h"

namespace {

constexpr const char* kPresetOption = "preset";
constexpr const char* kPresetValue = "veryfast";

}  // namespace

std::optional<OutputFormatEntry> OutputFormatCodecs(int formatIndex) {
    if (formatIndex < 0 || formatIndex >= static_cast<int>(kOutputFormats.size())) {
        return std::nullopt;
    }
    return kOutputFormats[formatIndex];
}

std::optional<int> CodecIdForName(std::string_view name, CodecHandler handler) {
    for (const CodecName& row : kCodecNames) {
        if (row.name == name) {
            const bool known = handler == CodecHandler::kCut ? row.knownToCut : row.knownToJoin;
            if (known) {
                return row.codecId;
            }
        }
    }
    return std::nullopt;
}

std::optional<FrameRateEntry> FrameRateEntryFor(double rate) {
    for (const FrameRateEntry& row : kFrameRates) {
        if (row.rate == rate) {
            return row;
        }
    }
    return std::nullopt;
}

void ApplyCommonEncoderOptions(AVCodecContext* encoder, const AVFormatContext* output) {
    if (output && output->oformat && (output->oformat->flags & AVFMT_GLOBALHEADER)) {
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    encoder->thread_count = av_cpu_count();
    encoder->thread_type = FF_THREAD_FRAME;
}

int OpenEncoder(AVCodecContext* encoder) {
    AVDictionary* raw = nullptr;
    av_dict_set(&raw, kPresetOption, kPresetValue, 0);
    AVDictionaryPtr options(raw);
    raw = options.release();
    const int result = avcodec_open2(encoder, encoder->codec, &raw);
    options.reset(raw);
    return result;
}
