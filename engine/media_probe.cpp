// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/media_probe.h"

#include <string>
#include <utility>

#include "engine/conversion_job.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/join_rules.h"
#include "engine/media_input.h"
#include "engine/read_interrupt.h"
#include "engine/reencode_rules.h"
#include "engine/stream_rules.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// The extension HasExtension compares against, to flag PCM sound in a file whose name says MP4.
constexpr const char* kMp4Extension = "mp4";

// The conversion goes through the unsigned types so that it is defined bit for bit and keeps only
// the low 32 bits. For example, 5000000 stays 5000000, and 0x100000005 becomes 5.
int32_t Low32Bits(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// Sums the stated bit rates of every audio stream in the container and skips streams whose rate is
// zero or unknown. PlausibleVideoBitRate receives this sum next to the container's total rate.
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
    // The same decoder found by the stream's codec id is used both to allocate the context and to
    // open it.
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context) {
        error = AVERROR(ENOMEM);
        return nullptr;
    }
    // Copies the stream's codec parameters into the context. A negative FFmpeg code is left in
    // `error` for the caller to report.
    if ((error = avcodec_parameters_to_context(context.get(), stream->codecpar)) < 0) {
        return nullptr;
    }
    if (context->codec_type == AVMEDIA_TYPE_VIDEO) {
        // Only video gets a guessed frame rate on the context. ProbeMediaFile falls back to it
        // when the stream states no average rate.
        context->framerate = av_guess_frame_rate(format, stream, nullptr);
    }
    // It decodes nothing: no decoding threads to start and stop.
    context->thread_count = 1;
    // Called before avcodec_open2, while the context can still be configured.
    LimitDecoderPictures(context.get());
    if ((error = avcodec_open2(context.get(), decoder, nullptr)) < 0) {
        return nullptr;
    }
    return context;
}

// Takes the outcome by value, so everything learnt before the refusal travels with it. `code` is
// the FFmpeg error, or 0 for refusals that are not errors.
ProbeOutcome Refused(ProbeOutcome outcome, MediaRefusal refusal, int code) {
    outcome.refusal = refusal;
    outcome.code = code;
    return outcome;
}

// An error of opening a decoder: out of memory, or the decoder's own refusal.
MediaRefusal DecoderRefusal(int error) {
    return error == AVERROR(ENOMEM) ? MediaRefusal::kOutOfMemory : MediaRefusal::kDecoder;
}

}  // namespace

ProbeOutcome ProbeMediaFile(const std::string& path, const ReadInterrupt* interrupt,
                            AnalysedInput* keep, bool joinFacts) {
    ProbeOutcome outcome;
    MediaDescription& media = outcome.media;
    media.path = path;
    // Path and extension are filled first, so even an outcome refused at opening carries them.
    media.extension = FileExtension(path);

    AVInputFormatContextPtr input;
    int error = OpenMediaInput(path, input, interrupt);
    // An interrupt makes the open fail, so the interrupt is checked to report kStopped instead of
    // kCannotOpen.
    const bool stopped = interrupt && interrupt->Requested();
    if (error < 0) {
        return Refused(std::move(outcome),
                       stopped ? MediaRefusal::kStopped : MediaRefusal::kCannotOpen, error);
    }
    AVFormatContext* format = input.get();
    // Read right after opening, before the stream analysis reads further into the file.
    media.emptyTailBytes = EmptyTailBytes(format);
    if ((error = FindMediaStreamInfo(format)) < 0) {
        const bool interrupted = interrupt && interrupt->Requested();
        return Refused(std::move(outcome),
                       interrupted ? MediaRefusal::kStopped : MediaRefusal::kNoStreamInfo, error);
    }
    const bool mp4Name = HasExtension(path, kMp4Extension);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        // Any audio stream sets the flag, not only the one chosen later.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && mp4Name && IsPcmCodec(par->codec_id)) {
            media.pcmAudioInMp4Name = true;
        }
    }
    // Duration is in AV_TIME_BASE units (microseconds). An unknown duration is AV_NOPTS_VALUE,
    // which is negative and is caught by the `durationUs < 1` check below.
    media.durationUs = format->duration;
    // For example, a start_time of 1400000 gives 1.4 seconds. With no start time, 0 is used.
    media.containerStartSec = format->start_time != AV_NOPTS_VALUE
                                  ? static_cast<double>(format->start_time) / AV_TIME_BASE
                                  : 0.0;

    // The streams the worker, the still frame and the player use.
    const ChosenStreams chosen = ChooseStreams(format);
    if (chosen.video != kNoStream) {
        AVStream* stream = format->streams[chosen.video];
        // A video decoder that cannot be opened refuses the whole file, even though the container
        // itself was read.
        const AVCodecContextPtr context = OpenProbeDecoder(format, stream, error);
        if (!context) {
            return Refused(std::move(outcome), DecoderRefusal(error), error);
        }
        media.width = context->width;
        media.height = context->height;
        // The plausible rate is cut to 32 bits for the description's field.
        media.videoBitRate =
            Low32Bits(PlausibleVideoBitRate(context->bit_rate, format->bit_rate,
                                            AudioBitRate(format), context->width, context->height));
        // A zero denominator marks an unknown average rate. The rate guessed in OpenProbeDecoder
        // is used then, for example 30000/1001 kept as numerator and denominator.
        const AVRational rate =
            stream->avg_frame_rate.den != 0 ? stream->avg_frame_rate : context->framerate;
        media.frameRateNum = rate.num;
        media.frameRateDen = rate.den;
        media.videoCodecId = stream->codecpar->codec_id;
        media.videoProfile = stream->codecpar->profile;
        media.rotationDegrees = ReadStreamRotation(stream);
    }
    if (chosen.audio != kNoStream) {
        AVStream* stream = format->streams[chosen.audio];
        // An audio decoder that cannot be opened refuses the file as well, even when its video was
        // fine.
        const AVCodecContextPtr context = OpenProbeDecoder(format, stream, error);
        if (!context) {
            return Refused(std::move(outcome), DecoderRefusal(error), error);
        }
        media.hasAudio = true;
        media.audioCodecId = stream->codecpar->codec_id;
        media.audioChannels = context->ch_layout.nb_channels;
        media.audioSampleRate = context->sample_rate;
        media.audioBitRate = Low32Bits(context->bit_rate);
    }
    // Prints the input's description to FFmpeg's log. It runs before the video and duration
    // checks, so files refused by those checks are logged too.
    av_dump_format(format, 0, path.c_str(), 0);
    // Checked after audio, so an audio-only file still reports its audio fields along with the
    // refusal.
    if (chosen.video == kNoStream) {
        return Refused(std::move(outcome), MediaRefusal::kNoVideo, 0);
    }
    // This outcome still carries every field, and ProbeResultCode maps it to kProbeOk.
    // IsProbedMediaUsable then rejects it through rangeEndUs.
    if (media.durationUs < 1) {
        return Refused(std::move(outcome), MediaRefusal::kNoPlayableDuration, 0);
    }
    // The input is handed to `keep` only without joinFacts, because FillJoinFileFacts reads
    // packets from it. Otherwise `input` is closed when it leaves scope.
    if (joinFacts) {
        FillJoinFileFacts(format, path, media.width, media.height, media.videoProfile,
                          media.joinFacts);
    } else if (keep) {
        keep->path = path;
        keep->format = std::move(input);
    }
    return outcome;
}

int ProbeResultCode(const ProbeOutcome& outcome) {
    switch (outcome.refusal) {
        case MediaRefusal::kNone:
        // A file without playable duration still counts as opened; the caller decides through the
        // range fields.
        case MediaRefusal::kNoPlayableDuration:
            return kProbeOk;
        case MediaRefusal::kStopped:
        case MediaRefusal::kCannotOpen:
        case MediaRefusal::kNoVideo:
        case MediaRefusal::kNoPicture:
            return kProbeNotOpenedOrNoVideo;
        case MediaRefusal::kNoStreamInfo:
            return kProbeNoStreamInfo;
        case MediaRefusal::kOutOfMemory:
            return kProbeOutOfMemory;
        case MediaRefusal::kDecoder:
            // A negative FFmpeg code from preparing or opening a decoder is passed through as is.
            // A non-negative code falls back to -1.
            return outcome.code < 0 ? outcome.code : kProbeNotOpenedOrNoVideo;
    }
    // Reached only for a value outside the enumerators.
    return kProbeNotOpenedOrNoVideo;
}

int ProbeMedia(ConversionJob* job) {
    // No interrupt, no kept input and no join facts: the record gets only the description.
    const ProbeOutcome outcome = ProbeMediaFile(job->inputPath, nullptr, nullptr, false);
    const MediaDescription& media = outcome.media;
    job->lastError = outcome.code;
    job->pcmAudio = media.pcmAudioInMp4Name ? 1 : 0;
    // The range is reset to the whole file, from 0 to its duration.
    job->rangeStartUs = 0;
    job->rangeEndUs = job->durationUs = media.durationUs;
    job->srcWidth = media.width;
    job->srcHeight = media.height;
    job->videoBitRate = media.videoBitRate;
    job->srcFrameRateNum = media.frameRateNum;
    job->srcFrameRateDen = media.frameRateDen;
    job->videoProfile = media.videoProfile;
    job->audioChannels = media.audioChannels;
    job->audioSampleRate = media.audioSampleRate;
    job->audioBitRate = media.audioBitRate;
    job->emptyTailBytes = media.emptyTailBytes;
    // For example, a file with video but duration 0 returns kProbeOk while rangeEndUs is 0.
    return ProbeResultCode(outcome);
}

bool IsProbedMediaUsable(int probeResult, const ConversionJob& job) {
    // For example, a result of 0 with rangeEndUs 0 gives false, and a result of -2 gives false
    // whatever the range.
    return probeResult >= 0 && job.rangeStartUs >= 0 && job.rangeEndUs >= 1;
}
