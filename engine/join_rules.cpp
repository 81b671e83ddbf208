#include "engine/join_rules.h"

#include <algorithm>
#include <cctype>

#include "engine/conversion_job.h"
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

int ReadJoinFileFacts(const std::string& path, const ConversionJob& probed, JoinFileFacts& facts) {
    facts = JoinFileFacts{};
    facts.path = path;
    facts.extension = FileNameExtension(path);
    facts.width = probed.srcWidth;
    facts.height = probed.srcHeight;
    facts.profile = probed.videoProfile;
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
    // The streams every other part uses.
    const ChosenStreams chosen = ChooseStreams(input.get());
    if (chosen.video != kNoStream) {
        const AVCodecParameters* par = input->streams[chosen.video]->codecpar;
        facts.videoCodecId = par->codec_id;
        if (par->codec_id == AV_CODEC_ID_H264 && par->extradata && par->extradata_size > 0) {
            facts.videoHeaders.assign(reinterpret_cast<const char*>(par->extradata),
                                      static_cast<size_t>(par->extradata_size));
        }
    }
    if (chosen.audio != kNoStream) {
        const AVCodecParameters* par = input->streams[chosen.audio]->codecpar;
        facts.audioCodecId = par->codec_id;
        facts.audioSampleRate = par->sample_rate;
        facts.audioChannels = par->ch_layout.nb_channels;
    }
    return 0;
}
