#include "engine/media_probe.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "engine/conversion_job.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr const char* kPcmDecoderMark = "pcm_";
constexpr const char* kMp4Extension = "mp4";

// One decoder context (or null) per stream of the file, freed together on every return.
class DecoderSlots {
  public:
    DecoderSlots() = default;
    DecoderSlots(const DecoderSlots&) = delete;
    DecoderSlots& operator=(const DecoderSlots&) = delete;
    ~DecoderSlots() {
        for (unsigned i = 0; slots_ && i < count_; ++i) {
            avcodec_free_context(&slots_.get()[i]);
        }
    }

    bool Allocate(unsigned count) {
        slots_.reset(static_cast<AVCodecContext**>(av_calloc(count, sizeof(AVCodecContext*))));
        count_ = slots_ ? count : 0;
        return slots_ != nullptr;
    }
    AVCodecContext*& operator[](unsigned index) { return slots_.get()[index]; }

  private:
    AVMemoryPtr<AVCodecContext*> slots_;
    unsigned count_ = 0;
};

// The text after the last "." of the file name; empty when there is none.
std::string FileExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return path.substr(dot + 1);
}

bool EqualsIgnoringCase(const std::string& text, const char* other) {
    return text.size() == std::strlen(other) &&
           std::equal(text.begin(), text.end(), other, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

int32_t Low32Bits(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

}  // namespace

int ProbeMedia(ConversionJob* job) {
    job->pcmAudio = 0;
    job->rangeStartUs = 0;
    job->rangeEndUs = 0;
    const AVStream* chosenVideo = nullptr;

    AVInputFormatContextPtr input;
    job->lastError = OpenMediaInput(job->inputPath, input);
    if (job->lastError < 0) {
        return kProbeNotOpenedOrNoVideo;
    }
    AVFormatContext* format = input.get();
    job->lastError = FindMediaStreamInfo(format);
    if (job->lastError < 0) {
        return kProbeNoStreamInfo;
    }
    DecoderSlots slots;
    if (!slots.Allocate(format->nb_streams)) {
        return kProbeOutOfMemory;
    }
    const bool mp4Name = EqualsIgnoringCase(FileExtension(job->inputPath), kMp4Extension);

    for (job->streamCursor = 0; job->streamCursor < static_cast<int32_t>(format->nb_streams);
         ++job->streamCursor) {
        AVStream* stream = format->streams[job->streamCursor];
        const int codecId = stream->codecpar->codec_id;
        if (IsIgnoredCodec(codecId)) {
            continue;
        }
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            chosenVideo = stream;
        }
        if (IsCoverPicture(codecId, format->nb_streams)) {
            continue;
        }
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder) {
            continue;
        }
        AVCodecContext*& context = slots[job->streamCursor];
        context = avcodec_alloc_context3(decoder);
        if (!context) {
            return kProbeOutOfMemory;
        }
        job->lastError = avcodec_parameters_to_context(context, stream->codecpar);
        if (job->lastError < 0) {
            return job->lastError;
        }
        const bool isVideo = context->codec_type == AVMEDIA_TYPE_VIDEO;
        const bool isAudio = context->codec_type == AVMEDIA_TYPE_AUDIO;
        if (isVideo || isAudio) {
            if (isVideo) {
                context->framerate = av_guess_frame_rate(format, stream, nullptr);
            }
            LimitDecoderPictures(context);
            job->lastError = avcodec_open2(context, decoder, nullptr);
            if (job->lastError < 0) {
                return job->lastError;
            }
        }
        if (isVideo) {
            job->srcWidth = context->width;
            job->srcHeight = context->height;
            job->videoBitRate = Low32Bits(context->bit_rate);
            const AVRational rate =
                stream->avg_frame_rate.den != 0 ? stream->avg_frame_rate : context->framerate;
            job->srcFrameRateNum = rate.num;
            job->srcFrameRateDen = rate.den;
        }
        if (isAudio) {
            job->audioChannels = context->ch_layout.nb_channels;
            job->audioSampleRate = context->sample_rate;
            job->audioBitRate = Low32Bits(context->bit_rate);
        }
        job->rangeStartUs = 0;
        job->rangeEndUs = job->durationUs = format->duration;
        if (isAudio && mp4Name && std::strstr(decoder->name, kPcmDecoderMark)) {
            job->pcmAudio = 1;
        }
    }

    if (job->videoBitRate == 0) {
        job->videoBitRate = Low32Bits(format->bit_rate);
    }
    av_dump_format(format, 0, job->inputPath.c_str(), 0);
    if (chosenVideo) {
        job->videoProfile = chosenVideo->codecpar->profile;
    }
    return chosenVideo ? kProbeOk : kProbeNotOpenedOrNoVideo;
}

bool IsProbedMediaUsable(int probeResult, const ConversionJob& job) {
    return probeResult >= 0 && job.rangeStartUs >= 0 && job.rangeEndUs >= 1;
}
