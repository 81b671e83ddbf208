// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/stream_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

// The codec numbers from the rules header must equal FFmpeg's IDs, since IsIgnoredCodec and
// IsCoverPicture compare plain ints against them; a mismatch stops the build.
static_assert(kCodecIdMjpeg == AV_CODEC_ID_MJPEG);
static_assert(kCodecIdPng == AV_CODEC_ID_PNG);
static_assert(kCodecIdDvdNav == AV_CODEC_ID_DVD_NAV);

namespace {

// Looked for anywhere in a codec descriptor's name by IsPcmCodec.
constexpr const char* kPcmCodecMark = "pcm_";

// A video stream counts only when its codec is not ignored, it is not a cover picture and a
// decoder for its codec can be found.
bool IsUsableVideo(const AVStream* stream, unsigned streamCount) {
    const AVCodecParameters* par = stream->codecpar;
    return par->codec_type == AVMEDIA_TYPE_VIDEO && !IsIgnoredCodec(par->codec_id) &&
           !IsCoverPictureStream(stream, streamCount) && avcodec_find_decoder(par->codec_id);
}

}  // namespace

bool IsIgnoredCodec(int codecId) {
    return codecId == kCodecIdPng || codecId == kCodecIdDvdNav;
}

bool IsCoverPicture(int codecId, unsigned streamCount) {
    return codecId == kCodecIdMjpeg && streamCount >= kCoverPictureStreamCount;
}

bool IsCoverPictureStream(const AVStream* stream, unsigned streamCount) {
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
           IsCoverPicture(stream->codecpar->codec_id, streamCount);
}

// Video gets the first usable stream flagged default, else the first usable one; audio gets the
// first decodable, non-ignored audio stream. Either stays kNoStream when no stream qualifies.
ChosenStreams ChooseStreams(const AVFormatContext* input) {
    ChosenStreams chosen;
    int firstVideo = kNoStream;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (IsUsableVideo(stream, input->nb_streams)) {
            if (firstVideo == kNoStream) {
                firstVideo = static_cast<int>(i);
            }
            if (chosen.video == kNoStream && (stream->disposition & AV_DISPOSITION_DEFAULT)) {
                chosen.video = static_cast<int>(i);
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && chosen.audio == kNoStream &&
                   !IsIgnoredCodec(par->codec_id) && avcodec_find_decoder(par->codec_id)) {
            chosen.audio = static_cast<int>(i);
        }
    }
    // No default-flagged video, so fall back to the first usable video, which may itself be
    // kNoStream.
    if (chosen.video == kNoStream) {
        chosen.video = firstVideo;
    }
    return chosen;
}

// Unlike ChooseStreams, no decoder is needed, since copied packets are never decoded; subtitles
// are copied too.
bool IsCopiedStream(const AVStream* stream, unsigned streamCount) {
    const AVCodecParameters* par = stream->codecpar;
    const bool kindCopied = par->codec_type == AVMEDIA_TYPE_VIDEO ||
                            par->codec_type == AVMEDIA_TYPE_AUDIO ||
                            par->codec_type == AVMEDIA_TYPE_SUBTITLE;
    return kindCopied && !IsIgnoredCodec(par->codec_id) &&
           !IsCoverPictureStream(stream, streamCount);
}

int ClockwiseQuarterTurns(int rotationDegrees) {
    constexpr int kFullTurn = 360;
    constexpr int kQuarterTurn = 90;
    // Brings any angle into 0..359, negatives included: -90 gives ((-90 % 360) + 360) % 360 = 270.
    const int normalised = ((rotationDegrees % kFullTurn) + kFullTurn) % kFullTurn;
    // Rounds to the nearest quarter, with 45 rounding up: 270 gives (270 + 45) / 90 = 3 turns, and
    // 350 gives 395 / 90 = 4, which wraps to 0.
    return ((normalised + kQuarterTurn / 2) / kQuarterTurn) % 4;
}

std::string FileExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // Only '/' separates folders; a dot before the last slash belongs to a folder, so "a.b/c" has
    // no extension, while "file." gives an empty one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return path.substr(dot + 1);
}

// The extension is given without its dot and compared regardless of case, so "MP4" matches "mp4".
bool HasExtension(const std::string& path, const char* extension) {
    const std::string text = FileExtension(path);
    return text.size() == std::strlen(extension) &&
           std::equal(text.begin(), text.end(), extension, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsPcmCodec(int codecId) {
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    // An unknown ID has no descriptor and counts as not PCM.
    return descriptor && std::strstr(descriptor->name, kPcmCodecMark) != nullptr;
}

int ReadStreamRotation(const AVStream* stream) {
    // The "rotate" tag wins over the display matrix; strtol reads its leading integer, and text
    // that is not a number gives 0.
    if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        return static_cast<int>(std::strtol(tag->value, nullptr, 10));
    }
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The side data must hold the full 3×3 matrix of int32 values.
    if (!matrix || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    // The display matrix gives the counter-clockwise angle; the tag's convention is clockwise.
    const double counterClockwise =
        av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isnan(counterClockwise)) {
        return 0;
    }
    int clockwise = static_cast<int>(std::lround(-counterClockwise));
    clockwise %= 360;
    // Keeps the result in (-180, 180]: a counter-clockwise angle of -270 becomes 270 clockwise,
    // then -90.
    if (clockwise > 180) {
        clockwise -= 360;
    } else if (clockwise <= -180) {
        clockwise += 360;
    }
    return clockwise;
}
