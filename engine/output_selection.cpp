#include "engine/output_selection.h"

#include <charconv>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
}

#include "engine/ffmpeg_ptr.h"

// The codec ids the lists name are FFmpeg's.
static_assert(kCodecIdMpeg1Video == AV_CODEC_ID_MPEG1VIDEO);
static_assert(kCodecIdMpeg2Video == AV_CODEC_ID_MPEG2VIDEO);
static_assert(kCodecIdH263 == AV_CODEC_ID_H263);
static_assert(kCodecIdMpeg4 == AV_CODEC_ID_MPEG4);
static_assert(kCodecIdMsmpeg4v3 == AV_CODEC_ID_MSMPEG4V3);
static_assert(kCodecIdWmv1 == AV_CODEC_ID_WMV1);
static_assert(kCodecIdWmv2 == AV_CODEC_ID_WMV2);
static_assert(kCodecIdFlv1 == AV_CODEC_ID_FLV1);
static_assert(kCodecIdH264 == AV_CODEC_ID_H264);
static_assert(kCodecIdMp2 == AV_CODEC_ID_MP2);
static_assert(kCodecIdMp3 == AV_CODEC_ID_MP3);
static_assert(kCodecIdAac == AV_CODEC_ID_AAC);
static_assert(kCodecIdAc3 == AV_CODEC_ID_AC3);
static_assert(kCodecIdVorbis == AV_CODEC_ID_VORBIS);
static_assert(kCodecIdWmav1 == AV_CODEC_ID_WMAV1);
static_assert(kCodecIdWmav2 == AV_CODEC_ID_WMAV2);

namespace {

constexpr std::string_view kFpsSuffix = " fps";
constexpr size_t kExtensionChars = 4;
constexpr const char* kPresetOption = "preset";
constexpr const char* kPresetValue = "veryfast";

struct ChannelText {
    std::string_view text;
    int channels;
};
constexpr std::array<ChannelText, 3> kChannelTexts{{
    {"1 Channel Mono", 1},
    {"2 Channel Stereo", 2},
    {"5.1 Channel", 6},
}};

}  // namespace

std::optional<OutputFormatEntry> OutputFormatCodecs(int formatIndex) {
    if (formatIndex < 0 || formatIndex >= static_cast<int>(kOutputFormats.size())) {
        return std::nullopt;
    }
    return kOutputFormats[formatIndex];
}

std::string_view FormatEntryExtension(std::string_view formatText) {
    const size_t dot = formatText.rfind('.');
    if (dot == std::string_view::npos) {
        return {};
    }
    return formatText.substr(dot, kExtensionChars);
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

double FrameRateFromText(std::string_view text) {
    if (text.size() <= kFpsSuffix.size() || !text.ends_with(kFpsSuffix)) {
        return 0;
    }
    const std::string_view number = text.substr(0, text.size() - kFpsSuffix.size());
    double rate = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), rate);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return 0;
    }
    return FrameRateEntryFor(rate) ? rate : 0;
}

std::optional<int> ChannelsFromText(std::string_view text) {
    for (const ChannelText& row : kChannelTexts) {
        if (row.text == text) {
            return row.channels;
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
