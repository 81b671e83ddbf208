// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media_probe.h"

#include <string>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/reencode_rules.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr const char* kMp4Extension = "mp4";

int32_t Low32Bits(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Every field the probe reports, cleared so that nothing of an earlier file is left.
void ClearProbeFields(ConversionJob& job) {
    job.pcmAudio = 0;
    job.rangeStartUs = 0;
    job.rangeEndUs = 0;
    job.durationUs = 0;
    job.srcWidth = 0;
    job.srcHeight = 0;
    job.videoBitRate = 0;
    job.srcFrameRateNum = 0;
    job.srcFrameRateDen = 0;
    job.audioChannels = 0;
    job.audioSampleRate = 0;
    job.audioBitRate = 0;
    job.videoProfile = 0;
}

int64_t AudioBitRate(const AVFormatContext* format) {
    int64_t total = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->bit_rate > 0) {
            total += par->bit_rate;
        }
    }
    return total;
}

// A decoder opened on a stream, only to learn the values decoders fill in. Null with the FFmpeg
// code in `error` when it cannot be opened.
AVCodecContextPtr OpenProbeDecoder(AVFormatContext* format, AVStream* stream, int& error) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context) {
        error = AVERROR(ENOMEM);
        return nullptr;
    }
    if ((error = avcodec_parameters_to_context(context.get(), stream->codecpar)) < 0) {
        return nullptr;
    }
    if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
        context->framerate = av_guess_frame_rate(format, stream, nullptr);
    }
    // It decodes nothing: no decoding threads to start and stop.
    context->thread_count = 1;
    LimitDecoderPictures(context.get());
    if ((error = avcodec_open2(context.get(), decoder, nullptr)) < 0) {
        return nullptr;
    }
    return context;
}

}  // namespace

int ProbeMedia(ConversionJob* job, AnalysedInput* keep) {
    ClearProbeFields(*job);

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
    const bool mp4Name = HasExtension(job->inputPath, kMp4Extension);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && mp4Name && IsPcmCodec(par->codec_id)) {
            job->pcmAudio = 1;
        }
    }

    // The streams the worker, the still frame and the player use.
    const ChosenStreams chosen = ChooseStreams(format);
    job->rangeStartUs = 0;
    job->rangeEndUs = job->durationUs = format->duration;
    if (chosen.video != kNoStream) {
        AVStream* stream = format->streams[chosen.video];
        job->streamCursor = chosen.video;
        int error = 0;
        const AVCodecContextPtr context = OpenProbeDecoder(format, stream, error);
        if (!context) {
            job->lastError = error;
            return error == AVERROR(ENOMEM) ? kProbeOutOfMemory : error;
        }
        job->srcWidth = context->width;
        job->srcHeight = context->height;
        job->videoBitRate =
            Low32Bits(PlausibleVideoBitRate(context->bit_rate, format->bit_rate,
                                            AudioBitRate(format), context->width, context->height));
        const AVRational rate =
            stream->avg_frame_rate.den != 0 ? stream->avg_frame_rate : context->framerate;
        job->srcFrameRateNum = rate.num;
        job->srcFrameRateDen = rate.den;
        job->videoProfile = stream->codecpar->profile;
    }
    if (chosen.audio != kNoStream) {
        job->streamCursor = chosen.audio;
        int error = 0;
        const AVCodecContextPtr context =
            OpenProbeDecoder(format, format->streams[chosen.audio], error);
        if (!context) {
            job->lastError = error;
            return error == AVERROR(ENOMEM) ? kProbeOutOfMemory : error;
        }
        job->audioChannels = context->ch_layout.nb_channels;
        job->audioSampleRate = context->sample_rate;
        job->audioBitRate = Low32Bits(context->bit_rate);
    }
    av_dump_format(format, 0, job->inputPath.c_str(), 0);
    if (chosen.video == kNoStream) {
        return kProbeNotOpenedOrNoVideo;
    }
    if (keep) {
        keep->path = job->inputPath;
        keep->format = std::move(input);
    }
    return kProbeOk;
}

bool IsProbedMediaUsable(int probeResult, const ConversionJob& job) {
    return probeResult >= 0 && job.rangeStartUs >= 0 && job.rangeEndUs >= 1;
}
