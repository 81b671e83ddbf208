// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/join_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/conversion_job.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr const char* kRmvbExtension = "rmvb";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The H.264 stream headers: sequence and picture parameter sets (NAL unit types 7 and 8).
constexpr int kNalTypeMask = 0x1f;
constexpr int kNalSequenceParameterSet = 7;
constexpr int kNalPictureParameterSet = 8;
// An avcC record (the MP4 and Matroska codec header) starts with its version, 1.
constexpr uint8_t kAvcCVersion = 1;
constexpr int kAvcCHeaderSize = 6;
constexpr int kAvcCCountMask = 0x1f;
// In-band headers come with the first key frame; a stream that has shown none in this many of
// its packets is compared without them.
constexpr int kMaxHeaderPackets = 64;
constexpr int kMaxPacketsRead = 1024;
constexpr std::string_view kStartCode("\0\0\0\1", 4);

// The parameter sets of one stream, each once, in the order met.
struct ParameterSets {
    std::vector<std::string> units;
    bool sequence = false;
    bool picture = false;

    bool Complete() const { return sequence && picture; }

    void Add(std::string_view unit) {
        // Zero bytes after a unit belong to the next start code, not to the unit.
        while (!unit.empty() && unit.back() == '\0') {
            unit.remove_suffix(1);
        }
        if (unit.empty()) {
            return;
        }
        const int type = static_cast<uint8_t>(unit[0]) & kNalTypeMask;
        if (type != kNalSequenceParameterSet && type != kNalPictureParameterSet) {
            return;
        }
        if (std::find(units.begin(), units.end(), unit) != units.end()) {
            return;
        }
        units.emplace_back(unit);
        sequence = sequence || type == kNalSequenceParameterSet;
        picture = picture || type == kNalPictureParameterSet;
    }

    // One text for every way of carrying them: each unit after a start code.
    std::string Text() const {
        std::string text;
        for (const std::string& unit : units) {
            text.append(kStartCode).append(unit);
        }
        return text;
    }
};

// Units of an Annex B byte stream (start codes 00 00 01 or 00 00 00 01), as in MPEG-TS.
void AddAnnexBUnits(std::string_view bytes, ParameterSets& sets) {
    constexpr std::string_view kShortStartCode("\0\0\1", 3);
    size_t begin = bytes.find(kShortStartCode);
    while (begin != std::string_view::npos) {
        begin += kShortStartCode.size();
        const size_t end = bytes.find(kShortStartCode, begin);
        sets.Add(bytes.substr(begin, end == std::string_view::npos ? end : end - begin));
        begin = end;
    }
}

// Units of an avcC record: the sequence sets, then the picture sets, each after its 16-bit size.
// False when the record is cut short.
bool AddAvcCUnits(std::string_view bytes, ParameterSets& sets) {
    if (bytes.size() < kAvcCHeaderSize) {
        return false;
    }
    size_t at = kAvcCHeaderSize - 1;
    for (int list = 0; list < 2; ++list) {
        if (at >= bytes.size()) {
            return false;
        }
        int count = static_cast<uint8_t>(bytes[at++]);
        if (list == 0) {
            count &= kAvcCCountMask;
        }
        for (int k = 0; k < count; ++k) {
            if (at + 2 > bytes.size()) {
                return false;
            }
            const size_t size = (static_cast<size_t>(static_cast<uint8_t>(bytes[at])) << 8) |
                                static_cast<uint8_t>(bytes[at + 1]);
            at += 2;
            if (at + size > bytes.size()) {
                return false;
            }
            sets.Add(bytes.substr(at, size));
            at += size;
        }
    }
    return true;
}

// The H.264 stream headers of the input's video stream `index`: from the codec header when the
// container has one, else from the first packets (MPEG-TS carries them in-band only). Reads
// packets of `input` in the second case.
std::string H264StreamHeaders(AVFormatContext* input, int index) {
    const AVCodecParameters* par = input->streams[index]->codecpar;
    ParameterSets sets;
    if (par->extradata && par->extradata_size > 0) {
        const std::string_view extradata(reinterpret_cast<const char*>(par->extradata),
                                         static_cast<size_t>(par->extradata_size));
        if (extradata[0] == static_cast<char>(kAvcCVersion)) {
            if (!AddAvcCUnits(extradata, sets)) {
                return std::string(extradata);  // compared as it is
            }
        } else {
            AddAnnexBUnits(extradata, sets);
        }
    }
    AVPacketPtr packet(av_packet_alloc());
    int videoPackets = 0;
    for (int read = 0;
         packet && !sets.Complete() && videoPackets < kMaxHeaderPackets && read < kMaxPacketsRead;
         ++read) {
        if (av_read_frame(input, packet.get()) < 0) {
            break;
        }
        if (packet->stream_index == index) {
            ++videoPackets;
            AddAnnexBUnits(std::string_view(reinterpret_cast<const char*>(packet->data),
                                            static_cast<size_t>(packet->size)),
                           sets);
        }
        av_packet_unref(packet.get());
    }
    return sets.Text();
}

std::string CodecName(int codecId) {
    if (codecId == 0) {
        return "none";
    }
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(static_cast<AVCodecID>(codecId));
    return descriptor ? descriptor->name : std::to_string(codecId);
}

JoinDifference Compare(const JoinFileFacts& previous, const JoinFileFacts& file) {
    if (Lower(previous.extension) != Lower(file.extension)) {
        return JoinDifference::kExtension;
    }
    if (Lower(file.extension) == kRmvbExtension) {
        return JoinDifference::kRmvb;
    }
    if (previous.width != file.width || previous.height != file.height) {
        return JoinDifference::kPictureSize;
    }
    if (previous.profile != file.profile) {
        return JoinDifference::kProfile;
    }
    if (previous.videoCodecId != file.videoCodecId) {
        return JoinDifference::kVideoCodec;
    }
    if (previous.audioCodecId != file.audioCodecId) {
        return JoinDifference::kAudioCodec;
    }
    if (previous.audioSampleRate != file.audioSampleRate) {
        return JoinDifference::kAudioSampleRate;
    }
    if (previous.audioChannels != file.audioChannels) {
        return JoinDifference::kAudioChannels;
    }
    if (previous.videoHeaders != file.videoHeaders) {
        return JoinDifference::kVideoHeaders;
    }
    return JoinDifference::kNone;
}

}  // namespace

std::string FileNameExtension(const std::string& path) {
    return FileExtension(path);
}

JoinCheck CheckDirectJoin(const std::vector<JoinFileFacts>& files) {
    JoinCheck check;
    for (size_t k = 1; k < files.size(); ++k) {
        const JoinDifference difference = Compare(files[k - 1], files[k]);
        if (difference != JoinDifference::kNone) {
            check.directJoinPossible = false;
            check.difference = difference;
            check.differentFile = static_cast<int>(k);
            break;
        }
    }
    return check;
}

std::string DescribeJoinDifference(const JoinCheck& check,
                                   const std::vector<JoinFileFacts>& files) {
    if (check.difference == JoinDifference::kNone || check.differentFile < 1 ||
        static_cast<size_t>(check.differentFile) >= files.size()) {
        return {};
    }
    const JoinFileFacts& a = files[static_cast<size_t>(check.differentFile) - 1];
    const JoinFileFacts& b = files[static_cast<size_t>(check.differentFile)];
    const std::string of = " of " + BaseName(b.path) + " differs from ";
    const std::string ofA = " of " + BaseName(a.path);
    switch (check.difference) {
        case JoinDifference::kExtension:
            return "extension \"" + b.extension + "\"" + of + "\"" + a.extension + "\"" + ofA;
        case JoinDifference::kRmvb:
            return BaseName(b.path) + " is an RMVB file, which is never joined directly";
        case JoinDifference::kPictureSize:
            return "picture size " + std::to_string(b.width) + "x" + std::to_string(b.height) + of +
                   std::to_string(a.width) + "x" + std::to_string(a.height) + ofA;
        case JoinDifference::kProfile:
            return "video profile " + std::to_string(b.profile) + of + std::to_string(a.profile) +
                   ofA;
        case JoinDifference::kVideoCodec:
            return "video codec " + CodecName(b.videoCodecId) + of + CodecName(a.videoCodecId) +
                   ofA;
        case JoinDifference::kAudioCodec:
            return "audio codec " + CodecName(b.audioCodecId) + of + CodecName(a.audioCodecId) +
                   ofA;
        case JoinDifference::kAudioSampleRate:
            return "sound sample rate " + std::to_string(b.audioSampleRate) + " Hz" + of +
                   std::to_string(a.audioSampleRate) + " Hz" + ofA;
        case JoinDifference::kAudioChannels:
            return "sound channels " + std::to_string(b.audioChannels) + of +
                   std::to_string(a.audioChannels) + ofA;
        case JoinDifference::kVideoHeaders:
            return "H.264 settings (stream headers: entropy coding, reference frames, ...)" + of +
                   "those" + ofA;
        case JoinDifference::kNone:
            break;
    }
    return {};
}

void FillJoinFileFacts(AVFormatContext* input, const std::string& path, int width, int height,
                       int profile, JoinFileFacts& facts) {
    facts = JoinFileFacts{};
    facts.path = path;
    facts.extension = FileNameExtension(path);
    facts.width = width;
    facts.height = height;
    facts.profile = profile;
    // The streams every other part uses.
    const ChosenStreams chosen = ChooseStreams(input);
    if (chosen.video != kNoStream) {
        const AVCodecParameters* par = input->streams[chosen.video]->codecpar;
        facts.videoCodecId = par->codec_id;
        if (par->codec_id == AV_CODEC_ID_H264) {
            facts.videoHeaders = H264StreamHeaders(input, chosen.video);
        }
    }
    if (chosen.audio != kNoStream) {
        const AVCodecParameters* par = input->streams[chosen.audio]->codecpar;
        facts.audioCodecId = par->codec_id;
        facts.audioSampleRate = par->sample_rate;
        facts.audioChannels = par->ch_layout.nb_channels;
    }
}

int ReadJoinFileFacts(const std::string& path, const ConversionJob& probed, JoinFileFacts& facts) {
    facts = JoinFileFacts{};
    AVInputFormatContextPtr input;
    int result = OpenMediaInput(path, input);
    if (result < 0) {
        return result;
    }
    // Most containers name every codec in their header; the others are read further.
    bool named = input->nb_streams > 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        named = named && input->streams[i]->codecpar->codec_id != AV_CODEC_ID_NONE;
    }
    if (!named && (result = FindMediaStreamInfo(input.get())) < 0) {
        return result;
    }
    FillJoinFileFacts(input.get(), path, probed.srcWidth, probed.srcHeight, probed.videoProfile,
                      facts);
    return 0;
}
