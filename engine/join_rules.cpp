// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/join_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/container_carriage.h"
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

// H.264 stream headers: sequence and picture parameter sets (NAL unit types 7 and 8).
constexpr int kH264NalTypeMask = 0x1f;
constexpr int kH264SequenceParameterSet = 7;
constexpr int kH264PictureParameterSet = 8;
// HEVC stream headers: video, sequence and picture parameter sets (NAL unit types 32 to 34, in
// bits 1 to 6 of the first of two header bytes).
constexpr int kHevcNalTypeShift = 1;
constexpr int kHevcNalTypeMask = 0x3f;
constexpr int kHevcVideoParameterSet = 32;
constexpr int kHevcSequenceParameterSet = 33;
constexpr int kHevcPictureParameterSet = 34;
// An avcC record (the MP4 and Matroska codec header) starts with its version, 1.
constexpr uint8_t kAvcCVersion = 1;
constexpr int kAvcCHeaderSize = 6;
constexpr int kAvcCCountMask = 0x1f;
// An hvcC record: 22 bytes of settings, the number of arrays, then per array its unit type, the
// count of units and each unit after its 16-bit size.
constexpr size_t kHvcCArraysAt = 22;
constexpr int kHvcCTypeMask = 0x3f;
// An av1C record: 4 bytes (marker and version 0x81, profile, level, ...), then the sequence
// header as an OBU.
constexpr size_t kAv1CHeaderSize = 4;
constexpr uint8_t kAv1CMarkerVersion = 0x81;
constexpr int kAv1ObuTypeShift = 3;
constexpr int kAv1ObuTypeMask = 0x0f;
constexpr int kAv1ObuSequenceHeader = 1;
constexpr uint8_t kAv1ObuHasExtension = 0x04;
constexpr uint8_t kAv1ObuHasSize = 0x02;
constexpr int kLeb128MaxBytes = 8;
// In-band headers come with the first key frame; a stream that has shown none in this many of
// its packets is compared without them.
constexpr int kMaxHeaderPackets = 64;
constexpr int kMaxPacketsRead = 1024;
constexpr std::string_view kStartCode("\0\0\0\1", 4);

// Which stream headers a codec has and how its units name their type.
struct HeaderUnits {
    int (*type)(std::string_view unit) = nullptr;
    std::vector<int> wanted;  // the unit types that are stream headers, all of them needed
};

int H264UnitType(std::string_view unit) {
    return static_cast<uint8_t>(unit[0]) & kH264NalTypeMask;
}
int HevcUnitType(std::string_view unit) {
    return (static_cast<uint8_t>(unit[0]) >> kHevcNalTypeShift) & kHevcNalTypeMask;
}

const HeaderUnits kH264Units{H264UnitType, {kH264SequenceParameterSet, kH264PictureParameterSet}};
const HeaderUnits kHevcUnits{
    HevcUnitType, {kHevcVideoParameterSet, kHevcSequenceParameterSet, kHevcPictureParameterSet}};

// The parameter sets of one stream, each once, in the order met.
struct ParameterSets {
    explicit ParameterSets(const HeaderUnits& kind) : kind(kind) {}

    const HeaderUnits& kind;
    std::vector<std::string> units;
    std::vector<int> seen;  // the wanted types met so far

    bool Complete() const { return seen.size() == kind.wanted.size(); }

    void Add(std::string_view unit) {
        // Zero bytes after a unit belong to the next start code, not to the unit.
        while (!unit.empty() && unit.back() == '\0') {
            unit.remove_suffix(1);
        }
        if (unit.empty()) {
            return;
        }
        const int type = kind.type(unit);
        if (std::find(kind.wanted.begin(), kind.wanted.end(), type) == kind.wanted.end()) {
            return;
        }
        if (std::find(units.begin(), units.end(), unit) != units.end()) {
            return;
        }
        units.emplace_back(unit);
        if (std::find(seen.begin(), seen.end(), type) == seen.end()) {
            seen.push_back(type);
        }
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

// Units of an hvcC record. False when the record is cut short.
bool AddHvcCUnits(std::string_view bytes, ParameterSets& sets) {
    if (bytes.size() <= kHvcCArraysAt) {
        return false;
    }
    size_t at = kHvcCArraysAt;
    const int arrays = static_cast<uint8_t>(bytes[at++]);
    for (int array = 0; array < arrays; ++array) {
        if (at + 3 > bytes.size()) {
            return false;
        }
        at += 1;  // completeness and unit type: each unit names its own type
        const int count =
            (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
        at += 2;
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

std::string_view PacketBytes(const AVPacket* packet) {
    return {reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size)};
}

std::string_view Extradata(const AVCodecParameters* par) {
    if (!par->extradata || par->extradata_size <= 0) {
        return {};
    }
    return {reinterpret_cast<const char*>(par->extradata),
            static_cast<size_t>(par->extradata_size)};
}

// Reads the first packets of the input's stream `index` and hands each to `take` until it says it
// has what it needs (or too many packets were read).
template <typename Take>
void ReadFirstPackets(AVFormatContext* input, int index, Take take) {
    AVPacketPtr packet(av_packet_alloc());
    int streamPackets = 0;
    for (int read = 0; packet && streamPackets < kMaxHeaderPackets && read < kMaxPacketsRead;
         ++read) {
        if (av_read_frame(input, packet.get()) < 0) {
            break;
        }
        bool done = false;
        if (packet->stream_index == index) {
            ++streamPackets;
            done = take(packet.get());
        }
        av_packet_unref(packet.get());
        if (done) {
            break;
        }
    }
}

// The H.264 or HEVC stream headers of the input's video stream `index`: from the codec header
// when the container has one, else from the first packets (MPEG-TS carries them in-band only).
// Reads packets of `input` in the second case.
std::string ParameterSetHeaders(AVFormatContext* input, int index, const HeaderUnits& kind) {
    const AVCodecParameters* par = input->streams[index]->codecpar;
    ParameterSets sets(kind);
    const std::string_view extradata = Extradata(par);
    if (!extradata.empty()) {
        const bool hevc = &kind == &kHevcUnits;
        // A record (avcC, hvcC) starts with its version; an Annex B stream with a start code.
        const bool record = hevc
                                ? extradata.size() > 3 && (extradata[0] != 0 || extradata[1] != 0 ||
                                                           static_cast<uint8_t>(extradata[2]) > 1)
                                : extradata[0] == static_cast<char>(kAvcCVersion);
        if (record) {
            if (!(hevc ? AddHvcCUnits(extradata, sets) : AddAvcCUnits(extradata, sets))) {
                return std::string(extradata);  // compared as it is
            }
        } else {
            AddAnnexBUnits(extradata, sets);
        }
    }
    if (!sets.Complete()) {
        ReadFirstPackets(input, index, [&](const AVPacket* packet) {
            AddAnnexBUnits(PacketBytes(packet), sets);
            return sets.Complete();
        });
    }
    return sets.Text();
}

// The payload of the first AV1 sequence header OBU among `bytes` (OBUs with or without size
// fields); empty when there is none.
std::string Av1SequenceHeader(std::string_view bytes) {
    while (!bytes.empty()) {
        const uint8_t header = static_cast<uint8_t>(bytes[0]);
        size_t at = (header & kAv1ObuHasExtension) ? 2 : 1;
        if (at > bytes.size()) {
            return {};
        }
        size_t size = bytes.size() - at;
        if (header & kAv1ObuHasSize) {
            uint64_t value = 0;
            int k = 0;
            for (; k < kLeb128MaxBytes && at < bytes.size(); ++k) {
                const uint8_t byte = static_cast<uint8_t>(bytes[at++]);
                value |= static_cast<uint64_t>(byte & 0x7f) << (7 * k);
                if (!(byte & 0x80)) {
                    break;
                }
            }
            if (k == kLeb128MaxBytes || value > bytes.size() - at) {
                return {};
            }
            size = static_cast<size_t>(value);
        }
        if (((header >> kAv1ObuTypeShift) & kAv1ObuTypeMask) == kAv1ObuSequenceHeader) {
            return std::string(bytes.substr(at, size));
        }
        bytes.remove_prefix(at + size);
    }
    return {};
}

// The AV1 sequence header (profile, bit depth, colour, sizes, tools): from the av1C record when
// the container has one, else from the first packets.
std::string Av1Headers(AVFormatContext* input, int index) {
    const std::string_view extradata = Extradata(input->streams[index]->codecpar);
    if (extradata.size() > kAv1CHeaderSize &&
        static_cast<uint8_t>(extradata[0]) == kAv1CMarkerVersion) {
        std::string header = Av1SequenceHeader(extradata.substr(kAv1CHeaderSize));
        if (!header.empty()) {
            return header;
        }
    }
    std::string header;
    ReadFirstPackets(input, index, [&](const AVPacket* packet) {
        header = Av1SequenceHeader(PacketBytes(packet));
        return !header.empty();
    });
    return header;
}

// Reads bits of a VP9 frame header, most significant first; past the end it gives zeros.
class BitReader {
  public:
    explicit BitReader(std::string_view bytes) : bytes_(bytes) {}
    unsigned Read(int bits) {
        unsigned value = 0;
        for (int k = 0; k < bits; ++k, ++at_) {
            const size_t byte = at_ / 8;
            const unsigned bit = byte < bytes_.size()
                                     ? (static_cast<uint8_t>(bytes_[byte]) >> (7 - at_ % 8)) & 1
                                     : 0;
            value = (value << 1) | bit;
        }
        return value;
    }
    bool Ended() const { return at_ > bytes_.size() * 8; }

  private:
    std::string_view bytes_;
    size_t at_ = 0;
};

// The settings of a VP9 key frame's header that a decoder keeps for the whole stream: profile,
// bit depth, colour space and range, chroma subsampling. Empty when the packet is not a key frame.
std::string Vp9KeyFrameSettings(std::string_view frame) {
    constexpr unsigned kFrameMarker = 2;
    constexpr unsigned kSyncCode = 0x498342;
    constexpr unsigned kColourSpaceRgb = 7;
    BitReader bits(frame);
    if (bits.Read(2) != kFrameMarker) {
        return {};
    }
    const unsigned profileLow = bits.Read(1);
    const unsigned profile = (bits.Read(1) << 1) | profileLow;
    if (profile == 3) {
        bits.Read(1);  // reserved
    }
    if (bits.Read(1)) {
        return {};  // shows an earlier frame
    }
    const unsigned keyFrame = bits.Read(1) == 0;
    bits.Read(2);  // show_frame, error_resilient_mode
    if (!keyFrame || bits.Read(24) != kSyncCode) {
        return {};
    }
    unsigned bitDepth = 8;
    if (profile >= 2) {
        bitDepth = bits.Read(1) ? 12 : 10;
    }
    const unsigned colourSpace = bits.Read(3);
    unsigned fullRange = 1;
    unsigned subsamplingX = 0;
    unsigned subsamplingY = 0;
    if (colourSpace != kColourSpaceRgb) {
        fullRange = bits.Read(1);
        subsamplingX = subsamplingY = 1;
        if (profile == 1 || profile == 3) {
            subsamplingX = bits.Read(1);
            subsamplingY = bits.Read(1);
        }
    }
    if (bits.Ended()) {
        return {};
    }
    const char* subsampling = subsamplingX ? (subsamplingY ? "4:2:0" : "4:2:2") : "4:4:4";
    return "profile " + std::to_string(profile) + ", " + std::to_string(bitDepth) + " bits, " +
           subsampling + ", colour space " + std::to_string(colourSpace) +
           (fullRange ? ", full range" : ", limited range");
}

// VP9 carries its settings in every key frame; the first one's are compared.
std::string Vp9Headers(AVFormatContext* input, int index) {
    std::string settings;
    ReadFirstPackets(input, index, [&](const AVPacket* packet) {
        settings = Vp9KeyFrameSettings(PacketBytes(packet));
        return !settings.empty();
    });
    return settings;
}

// What the direct-join check compares of a video stream's headers; empty for codecs it does not
// read.
std::string VideoStreamHeaders(AVFormatContext* input, int index) {
    switch (input->streams[index]->codecpar->codec_id) {
        case AV_CODEC_ID_H264:
            return ParameterSetHeaders(input, index, kH264Units);
        case AV_CODEC_ID_HEVC:
            return ParameterSetHeaders(input, index, kHevcUnits);
        case AV_CODEC_ID_AV1:
            return Av1Headers(input, index);
        case AV_CODEC_ID_VP9:
            return Vp9Headers(input, index);
        default:
            return {};
    }
}

// The names of the parameter sets that two header texts (units after start codes) do not share.
std::string DifferingParameterSets(const std::string& a, const std::string& b, int codecId) {
    const bool hevc = codecId == AV_CODEC_ID_HEVC;
    const HeaderUnits& kind = hevc ? kHevcUnits : kH264Units;
    ParameterSets first(kind);
    ParameterSets second(kind);
    AddAnnexBUnits(a, first);
    AddAnnexBUnits(b, second);
    std::vector<int> types;
    auto note = [&](const ParameterSets& one, const ParameterSets& other) {
        for (const std::string& unit : one.units) {
            const int type = kind.type(unit);
            if (std::find(other.units.begin(), other.units.end(), unit) == other.units.end() &&
                std::find(types.begin(), types.end(), type) == types.end()) {
                types.push_back(type);
            }
        }
    };
    note(first, second);
    note(second, first);
    std::sort(types.begin(), types.end());
    std::string names;
    for (const int type : types) {
        const char* name = "";
        if (type == (hevc ? kHevcVideoParameterSet : -1)) {
            name = "VPS";
        } else if (type == (hevc ? kHevcSequenceParameterSet : kH264SequenceParameterSet)) {
            name = "SPS";
        } else if (type == (hevc ? kHevcPictureParameterSet : kH264PictureParameterSet)) {
            name = "PPS";
        }
        names += (names.empty() ? "" : ", ") + std::string(name);
    }
    return names;
}

int NormalisedDegrees(int degrees) {
    constexpr int kFullTurn = 360;
    return ((degrees % kFullTurn) + kFullTurn) % kFullTurn;
}

// How the check names a codec's stream headers.
std::string HeadersName(int codecId) {
    switch (codecId) {
        case AV_CODEC_ID_HEVC:
            return "HEVC settings (stream headers:";
        case AV_CODEC_ID_AV1:
            return "AV1 settings (sequence header";
        case AV_CODEC_ID_VP9:
            return "VP9 settings (";
        default:
            return "H.264 settings (stream headers";
    }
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
    if (NormalisedDegrees(previous.rotationDegrees) != NormalisedDegrees(file.rotationDegrees)) {
        return JoinDifference::kRotation;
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
            return "video codec " + CodecWord(b.videoCodecId) + of + CodecWord(a.videoCodecId) +
                   ofA;
        case JoinDifference::kAudioCodec:
            return "audio codec " + CodecWord(b.audioCodecId) + of + CodecWord(a.audioCodecId) +
                   ofA;
        case JoinDifference::kAudioSampleRate:
            return "sound sample rate " + std::to_string(b.audioSampleRate) + " Hz" + of +
                   std::to_string(a.audioSampleRate) + " Hz" + ofA;
        case JoinDifference::kAudioChannels:
            return "sound channels " + std::to_string(b.audioChannels) + of +
                   std::to_string(a.audioChannels) + ofA;
        case JoinDifference::kRotation:
            return "rotation differs: " + BaseName(b.path) + " is turned " +
                   std::to_string(NormalisedDegrees(b.rotationDegrees)) + " degrees, " +
                   BaseName(a.path) + " " + std::to_string(NormalisedDegrees(a.rotationDegrees));
        case JoinDifference::kVideoHeaders: {
            if (b.videoCodecId == AV_CODEC_ID_VP9) {
                return HeadersName(b.videoCodecId) + b.videoHeaders + ")" + of + "(" +
                       a.videoHeaders + ")" + ofA;
            }
            if (b.videoCodecId == AV_CODEC_ID_HEVC) {
                return HeadersName(b.videoCodecId) + " " +
                       DifferingParameterSets(a.videoHeaders, b.videoHeaders, b.videoCodecId) +
                       ")" + of + "those" + ofA;
            }
            if (b.videoCodecId == AV_CODEC_ID_AV1) {
                return HeadersName(b.videoCodecId) +
                       ": profile, bit depth, colour or coding "
                       "tools)" +
                       of + "that" + ofA;
            }
            return "H.264 settings (stream headers: entropy coding, reference frames, ...)" + of +
                   "those" + ofA;
        }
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
        const AVStream* stream = input->streams[chosen.video];
        facts.videoCodecId = stream->codecpar->codec_id;
        facts.rotationDegrees = ReadStreamRotation(stream);
        facts.videoHeaders = VideoStreamHeaders(input, chosen.video);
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
