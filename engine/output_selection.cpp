// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_selection.h"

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

constexpr const char* kPresetOption = "preset";
constexpr const char* kPresetValue = "veryfast";

}  // namespace

std::optional<OutputFormatEntry> OutputFormatCodecs(int formatIndex) {
    // The index comes from a settings dialog as an int, and both ends are checked before indexing:
    // 7 or -1 give nothing, while 6 gives H.264 with VORBIS.
    if (formatIndex < 0 || formatIndex >= static_cast<int>(kOutputFormats.size())) {
        return std::nullopt;
    }
    return kOutputFormats[formatIndex];
}

std::optional<int> CodecIdForName(std::string_view name, CodecHandler handler) {
    // Every row is tried in order. A row whose name matches but that the handler does not know
    // lets the search go on, so "MP2" with kJoin finds its row, is refused and ends as nothing.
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
        // Doubles are compared exactly, so only a rate equal to a table literal matches: 29.97
        // finds the row with time base 1001/30000, while 29.9700001 finds nothing.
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
    // av_dict_set filled `raw`, and the smart pointer owns it only around the open: avcodec_open2
    // may free the dictionary and hand back another holding the options the encoder did not take,
    // which reset then frees.
    AVDictionaryPtr options(raw);
    raw = options.release();
    const int result = avcodec_open2(encoder, encoder->codec, &raw);
    options.reset(raw);
    return result;
}
