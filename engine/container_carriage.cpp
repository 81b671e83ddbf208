// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/container_carriage.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Containers that keep no codec table of their own (FFmpeg cannot say what they take): the codecs
// their muxers write so that a reader finds them again. Anything else they would write as an
// unknown data stream, or as a stream of another codec.
struct OwnCodecTable {
    std::string_view muxer;
    std::span<const AVCodecID> codecs;
};

constexpr AVCodecID kTransportStreamCodecs[] = {
    AV_CODEC_ID_MPEG1VIDEO,   AV_CODEC_ID_MPEG2VIDEO,   AV_CODEC_ID_MPEG4, AV_CODEC_ID_H264,
    AV_CODEC_ID_HEVC,         AV_CODEC_ID_CAVS,         AV_CODEC_ID_AVS2,  AV_CODEC_ID_AVS3,
    AV_CODEC_ID_DIRAC,        AV_CODEC_ID_VC1,          AV_CODEC_ID_MP2,   AV_CODEC_ID_MP3,
    AV_CODEC_ID_AAC,          AV_CODEC_ID_AAC_LATM,     AV_CODEC_ID_AC3,   AV_CODEC_ID_EAC3,
    AV_CODEC_ID_DTS,          AV_CODEC_ID_TRUEHD,       AV_CODEC_ID_OPUS,  AV_CODEC_ID_S302M,
    AV_CODEC_ID_DVB_SUBTITLE, AV_CODEC_ID_DVB_TELETEXT,
};
// A program stream finds its video by the MPEG start codes, its sound by the stream ids the muxer
// gives MPEG audio, AC-3, DTS and big-endian PCM.
constexpr AVCodecID kProgramStreamCodecs[] = {
    AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP1,
    AV_CODEC_ID_MP2,        AV_CODEC_ID_MP3,        AV_CODEC_ID_AC3,
    AV_CODEC_ID_DTS,        AV_CODEC_ID_PCM_S16BE,  AV_CODEC_ID_DVD_SUBTITLE,
};
constexpr AVCodecID kOggCodecs[] = {AV_CODEC_ID_THEORA, AV_CODEC_ID_VP8,  AV_CODEC_ID_VORBIS,
                                    AV_CODEC_ID_OPUS,   AV_CODEC_ID_FLAC, AV_CODEC_ID_SPEEX};
constexpr AVCodecID kMxfCodecs[] = {AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_DNXHD,
                                    AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S24LE};
constexpr AVCodecID kSwfCodecs[] = {AV_CODEC_ID_FLV1, AV_CODEC_ID_MJPEG, AV_CODEC_ID_MP3};
constexpr AVCodecID kDvCodecs[] = {AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_PCM_S16LE};

constexpr std::array<OwnCodecTable, 10> kOwnCodecTables{{
    {"mpegts", kTransportStreamCodecs},
    {"mpeg", kProgramStreamCodecs},
    {"vob", kProgramStreamCodecs},
    {"dvd", kProgramStreamCodecs},
    {"svcd", kProgramStreamCodecs},
    {"ogg", kOggCodecs},
    {"ogv", kOggCodecs},
    {"mxf", kMxfCodecs},
    {"swf", kSwfCodecs},
    {"dv", kDvCodecs},
}};

// Where FFmpeg's answer for a container with a codec table is wrong for a copy.
struct CarriageException {
    std::string_view muxer;
    AVCodecID codec;
    bool carries;
};
constexpr std::array<CarriageException, 24> kExceptions{{
    // AVI has no tag of its own for ProRes; it keeps the input's ("apch"), which readers know.
    {"avi", AV_CODEC_ID_PRORES, true},
    // AVI's tag for FLAC is read back as a fraction of the sound.
    {"avi", AV_CODEC_ID_FLAC, false},
    // FLV's table names MPEG-4 Part 2, its writer refuses it.
    {"flv", AV_CODEC_ID_MPEG4, false},
    // The MOV writer takes VP9, AV1, Opus and FLAC in MP4 only (FLAC only as an experiment),
    // though its tables list them for every flavour.
    {"mp4", AV_CODEC_ID_FLAC, false},
    {"mov", AV_CODEC_ID_VP9, false},
    {"mov", AV_CODEC_ID_AV1, false},
    {"mov", AV_CODEC_ID_OPUS, false},
    {"mov", AV_CODEC_ID_FLAC, false},
    {"psp", AV_CODEC_ID_VP9, false},
    {"psp", AV_CODEC_ID_AV1, false},
    {"psp", AV_CODEC_ID_OPUS, false},
    {"psp", AV_CODEC_ID_FLAC, false},
    {"ipod", AV_CODEC_ID_VP9, false},
    {"ipod", AV_CODEC_ID_AV1, false},
    {"ipod", AV_CODEC_ID_OPUS, false},
    {"ipod", AV_CODEC_ID_FLAC, false},
    {"3gp", AV_CODEC_ID_VP9, false},
    {"3gp", AV_CODEC_ID_AV1, false},
    {"3gp", AV_CODEC_ID_OPUS, false},
    {"3gp", AV_CODEC_ID_FLAC, false},
    {"3g2", AV_CODEC_ID_VP9, false},
    {"3g2", AV_CODEC_ID_AV1, false},
    {"3g2", AV_CODEC_ID_OPUS, false},
    {"3g2", AV_CODEC_ID_FLAC, false},
}};

// The text formats a subtitle can be written in, the container's first choice first.
constexpr std::array<AVCodecID, 4> kTextFormats{AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_SUBRIP,
                                                AV_CODEC_ID_ASS, AV_CODEC_ID_WEBVTT};

struct Named {
    std::string_view muxer;
    std::string_view name;
};
constexpr std::array<Named, 23> kContainerNames{{
    {"mp4", "MP4"},
    {"mov", "MOV"},
    {"ipod", "iPod MP4"},
    {"3gp", "3GP"},
    {"3g2", "3G2"},
    {"psp", "PSP MP4"},
    {"matroska", "Matroska"},
    {"webm", "WebM"},
    {"avi", "AVI"},
    {"flv", "FLV"},
    {"f4v", "F4V"},
    {"asf", "ASF"},
    {"asf_stream", "ASF"},
    {"mpegts", "MPEG-TS"},
    {"mpeg", "MPEG-PS"},
    {"vob", "MPEG-PS (VOB)"},
    {"dvd", "MPEG-PS (DVD)"},
    {"svcd", "MPEG-PS (SVCD)"},
    {"ogg", "Ogg"},
    {"mxf", "MXF"},
    {"nut", "NUT"},
    {"rm", "RealMedia"},
    {"dv", "DV"},
}};

// The containers a refusal suggests, in the order a person most likely wants them.
constexpr std::array<Named, 6> kSuggested{{
    {"mp4", ".mp4"},
    {"matroska", ".mkv"},
    {"mov", ".mov"},
    {"mpegts", ".ts"},
    {"webm", ".webm"},
    {"avi", ".avi"},
}};

bool IsTextSubtitle(int codecId) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return descriptor && descriptor->type == AVMEDIA_TYPE_SUBTITLE &&
           (descriptor->props & AV_CODEC_PROP_TEXT_SUB);
}

}  // namespace

bool ContainerCarries(const AVOutputFormat* container, int codecId) {
    if (!container || codecId == AV_CODEC_ID_NONE) {
        return false;
    }
    const std::string_view muxer(container->name);
    for (const CarriageException& exception : kExceptions) {
        if (exception.muxer == muxer && exception.codec == codecId) {
            return exception.carries;
        }
    }
    for (const OwnCodecTable& table : kOwnCodecTables) {
        if (table.muxer == muxer) {
            return std::find(table.codecs.begin(), table.codecs.end(), codecId) !=
                   table.codecs.end();
        }
    }
    return avformat_query_codec(container, static_cast<AVCodecID>(codecId), FF_COMPLIANCE_NORMAL) ==
           1;
}

CarriageDecision DecideCarriage(const AVOutputFormat* container,
                                const AVCodecParameters* codecpar) {
    CarriageDecision decision;
    if (ContainerCarries(container, codecpar->codec_id)) {
        return decision;
    }
    if (codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) {
        decision.carriage = Carriage::kRefuse;
        return decision;
    }
    decision.carriage = Carriage::kLeaveOut;
    if (!IsTextSubtitle(codecpar->codec_id) || !avcodec_find_decoder(codecpar->codec_id)) {
        return decision;
    }
    for (const AVCodecID format : kTextFormats) {
        if (ContainerCarries(container, format) && avcodec_find_encoder(format)) {
            decision.carriage = Carriage::kConvertText;
            decision.targetCodecId = format;
            break;
        }
    }
    return decision;
}

std::string ContainerName(const AVOutputFormat* container) {
    if (!container) {
        return "the container";
    }
    const std::string_view muxer(container->name);
    for (const Named& named : kContainerNames) {
        if (named.muxer == muxer) {
            return std::string(named.name);
        }
    }
    const std::string_view longName(container->long_name ? container->long_name : container->name);
    return std::string(longName.substr(0, longName.find(" (")));
}

std::string ContainersCarrying(int codecId) {
    std::string text;
    for (const Named& suggested : kSuggested) {
        const AVOutputFormat* container =
            av_guess_format(std::string(suggested.muxer).c_str(), nullptr, nullptr);
        if (ContainerCarries(container, codecId)) {
            text += (text.empty() ? "" : ", ") + std::string(suggested.name);
        }
    }
    return text;
}

namespace {

std::string StreamName(const AVStream& stream) {
    const char* kind = av_get_media_type_string(stream.codecpar->codec_type);
    return "stream " + std::to_string(stream.index) + " (" + CodecWord(stream.codecpar->codec_id) +
           " " + (kind ? kind : "data") + ")";
}

}  // namespace

std::string DescribeRefusedStream(const AVStream& stream, const AVOutputFormat* container) {
    const int codec = stream.codecpar->codec_id;
    const std::string elsewhere = ContainersCarrying(codec);
    return StreamName(stream) + ": " + ContainerName(container) + " cannot hold " +
           CodecWord(codec) + " without re-encoding; re-encode it" +
           (elsewhere.empty() ? std::string() : ", or write " + elsewhere + " instead");
}

std::string DescribeLeftOutSubtitle(const AVStream& stream, const AVOutputFormat* container) {
    return StreamName(stream) + " is left out: " + ContainerName(container) +
           " has no subtitle format it can be written in";
}

std::string DescribeConvertedSubtitle(const AVStream& stream, const AVOutputFormat* container,
                                      int targetCodecId) {
    return StreamName(stream) + " is written as " + CodecWord(targetCodecId) + ", the text " +
           "subtitle format of " + ContainerName(container);
}

std::string CodecWord(int codecId) {
    if (codecId == AV_CODEC_ID_NONE) {
        return "none";
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return descriptor ? descriptor->name : std::to_string(codecId);
}
