// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/reencode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "engine/conversion_job.h"
#include "engine/input_reading.h"
#include "engine/output_selection.h"
#include "engine/reencode_rules.h"
#include "engine/stream_rules.h"
#include "engine/worker_state.h"

namespace {

// Black in limited-range YUV.
constexpr uint8_t kBlackLuma = 16;
constexpr uint8_t kBlackChroma = 128;

// A join keeping each file's own rate mixes rates on one video stream; this time base holds
// every offered rate's ticks closely.
constexpr Ratio kMixedRateTimeBase{1, 90000};

// Encoder dts outside this range is taken as missing.
constexpr double kMinValidDts = -9e12;
constexpr double kMaxValidDts = 1e12;

// Frames of an audio encoder without a fixed frame size are cut to this many samples.
constexpr int kDefaultAudioFrameSamples = 1024;

// A cut also ends once a packet lies this far beyond the clip's end, so a stream that ended
// early does not make the loop read the rest of the file.
constexpr double kCutEndSlackSec = 2.0;

// Pictures and samples earlier than this before the start point still belong to the clip
// (timestamps are rounded to their stream's ticks).
constexpr double kTimeEpsilonSec = 1e-6;

// A stream whose packets the decoder keeps rejecting for this much input time has stopped
// decoding altogether; damaged packets within a shorter stretch are skipped.
constexpr double kMaxUndecodableSec = 5.0;
// Damaged pictures a threaded decoder hands out in a row before the next packet is sent.
constexpr int kMaxDamagedInARow = 64;

// Sound that drifts this far from its timestamps within an entry is put back in place by
// silence or by dropping samples; smaller drifts are left alone so the sound has no clicks.
constexpr double kAudioResyncSec = 0.2;

// The metadata key under which a cut stores its source's rotation as decimal text;
// ReencodeSetupOutputs also writes the same angle as a display matrix.
constexpr const char* kRotateTag = "rotate";
// A display matrix is 3 by 3 values of 32 bits each, the block av_display_rotation_set fills.
constexpr size_t kDisplayMatrixBytes = 9 * sizeof(int32_t);

// How a step ends, passed up unchanged: ReencodePacketLoop turns kDecoderError into a failed entry
// and kJobFailure into a failed job; only kOk lets a loop go on.
enum class Step {
    kOk,
    kDecoderError,  // the entry fails, the job goes on
    kJobFailure,    // the job ends
};

// A tick count in a time base to seconds: 180000 ticks of 1/90000 give 2.0 s, and 250 ticks of
// 1/25 give 10.0 s.
double ToSeconds(int64_t value, AVRational timeBase) {
    return static_cast<double>(value) * av_q2d(timeBase);
}

bool IsLastEntry(const ConversionJob& job) {
    // With three files the entry of index 2 is the last, and a one-file job is at its last entry
    // from the start; DrainEntry empties the sound queue only then, or on a stop.
    return job.currentFile.load() >= job.fileCount - 1;
}

// Input time of the entry's start: the clip's start point (file time) plus the input's own start.
double EntryOrigin(const ConversionJob& job) {
    const int entry = job.currentFile;
    // A join reads each file from its own start and ignores clip starts. A cut starting at 12.5 s
    // in a file whose container starts at 1.4 s begins at input time 13.9 s.
    if (!job.isJoin && job.clipStartSec[entry] > 0) {
        return job.clipStartSec[entry] + job.containerStartSec;
    }
    return job.containerStartSec;
}

double EntryLength(const ConversionJob& job) {
    // 0 means no end: a join takes every file whole, even though ReencodePacketLoop stores the
    // join's total in clipLengthSec for the progress.
    return job.isJoin ? 0 : job.clipLengthSec[job.currentFile];
}

AVStream* OutputStream(const WorkerState& state, int index) {
    // A stream index still at -1, or beyond the muxer's streams, gives null, and the packet takers
    // then write nothing.
    if (index < 0 || index >= static_cast<int>(state.outputFormat->nb_streams)) {
        return nullptr;
    }
    return state.outputFormat->streams[index];
}

void MarkEntryFailed(ConversionJob& job) {
    job.fileResults[job.currentFile] = kFileFailed;
}

// An encoder or the scaler refused a picture or sound: the job ends there.
Step EncodeFailure(ConversionJob& job, WorkerState& state, int code) {
    // Only the first refusal of an entry is recorded, so the codes met while the job winds down do
    // not replace the one that caused the failure.
    if (!state.reencode.entry.encodeFailed) {
        state.reencode.entry.encodeFailed = true;
        RecordWorkerFailure(job, WorkerFailure::kEncode, code);
    }
    return Step::kJobFailure;
}

// The sound of every audio stream, bit/s; 0 when none states its rate.
int64_t InputAudioBitRate(const AVFormatContext* input) {
    int64_t total = 0;
    // Two audio streams of 128000 and 64000 bit/s give 192000, and streams stating 0 add nothing.
    // MakeVideoEncoder hands the sum to PlausibleVideoBitRate next to the container's own rate.
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->bit_rate > 0) {
            total += par->bit_rate;
        }
    }
    return total;
}

// ---------------------------------------------------------------- encoders

int MakeVideoEncoder(ConversionJob& job, WorkerState& state, int inputIndex, bool firstEntry,
                     AVCodecContextPtr& encoder) {
    const AVCodecContext* decoder = state.streamSlots[inputIndex].decoder.get();
    const AVStream* stream = state.inputFormat->streams[inputIndex];
    // The id was taken from the job at the first entry; the static asserts of output_selection.cpp
    // tie the table's ids to FFmpeg's.
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(state.videoEncoderId));
    if (!codec) {
        return AVERROR_ENCODER_NOT_FOUND;
    }
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) {
        return AVERROR(ENOMEM);
    }
    AVCodecContext* context = encoder.get();
    context->sample_aspect_ratio = decoder->sample_aspect_ratio;

    // The chosen size, else the source's; later entries of a join take the output's size.
    ReencodeState& rs = state.reencode;
    int width = job.outWidth;
    int height = job.outHeight;
    // The output stream's parameters are written once, so later entries of a join reuse the first
    // entry's size. A 1920x1080 second part of a join that began at 1280x720 is encoded at
    // 1280x720 and letterboxed by PreparePicture.
    if (!firstEntry && rs.outputWidth > 0) {
        width = rs.outputWidth;
        height = rs.outputHeight;
    } else if (width <= 0 || height <= 0) {
        // A join's pictures are made upright: a part turned sideways gives the upright size.
        const bool sideways = job.isJoin && ClockwiseQuarterTurns(state.rotationDegrees) % 2 != 0;
        width = sideways ? decoder->height : decoder->width;
        height = sideways ? decoder->width : decoder->height;
    }
    // The 4:2:0 chroma planes are filled at half the width and height (FillBlack and the plane
    // copies shift by one), so the encoder's size goes through RoundUpEven.
    context->width = RoundUpEven(width);
    context->height = RoundUpEven(height);
    // Only the first entry sets the size that later entries take and the size the job reports.
    if (firstEntry) {
        rs.outputWidth = context->width;
        rs.outputHeight = context->height;
        job.outWidthUsed = context->width;
        job.outHeightUsed = context->height;
    }

    // A chosen rate of 0 or below falls back to an estimate from the source, as does keeping the
    // source's rate.
    int64_t bitRate = job.videoBitRate;
    if (job.keepSourceBitRate || bitRate <= 0) {
        // A stream's declared rate can be a buffer maximum, far above what the file holds.
        bitRate = PlausibleVideoBitRate(decoder->bit_rate, state.inputFormat->bit_rate,
                                        InputAudioBitRate(state.inputFormat.get()), decoder->width,
                                        decoder->height);
    }
    context->bit_rate = bitRate;
    if (firstEntry) {
        // The reported field is 32 bits wide: a larger rate is reported as INT32_MAX, while the
        // encoder keeps the full value.
        job.videoBitRateUsed = static_cast<int32_t>(std::min<int64_t>(bitRate, INT32_MAX));
    }

    // The pictures are filled as YUV 4:2:0; every offered encoder lists it, most of them first.
    context->pix_fmt = decoder->pix_fmt;
    // PreparePicture passes a decoded frame straight through only when its format equals this one;
    // otherwise it scales into YUV 4:2:0 pictures. So that format is taken whenever the encoder
    // lists it.
    if (codec->pix_fmts) {
        context->pix_fmt = codec->pix_fmts[0];
        for (const AVPixelFormat* format = codec->pix_fmts; *format != AV_PIX_FMT_NONE; ++format) {
            if (*format == AV_PIX_FMT_YUV420P) {
                context->pix_fmt = AV_PIX_FMT_YUV420P;
                break;
            }
        }
    }
    // H.264 is encoded without B-frames, so its packets come out in picture order.
    if (state.videoEncoderId == kCodecIdH264) {
        context->max_b_frames = 0;
    }

    VideoRateInput rateInput;
    rateInput.chosenRate = state.reencode.chosenFrameRate;
    rateInput.decoderRate = Ratio{decoder->framerate.num, decoder->framerate.den};
    rateInput.streamAverageRate = Ratio{stream->avg_frame_rate.num, stream->avg_frame_rate.den};
    rateInput.codecId = state.videoEncoderId;
    // The frame rate is the time base inverted, so one tick is one picture. A time base of
    // 1001/30000 gives 30000/1001 pictures per second, and the PicturePlacer built on this time
    // base counts in those ticks.
    const VideoRateChoice rate = ChooseVideoRate(rateInput);
    context->time_base = AVRational{rate.timeBase.num, rate.timeBase.den};
    context->framerate = AVRational{rate.timeBase.den, rate.timeBase.num};
    if (firstEntry) {
        job.outFrameRateUsed = rate.reportedRate;
    }

    // The flags and thread settings must be in place before OpenEncoder opens the codec with them.
    ApplyCommonEncoderOptions(context, state.outputFormat.get());
    return OpenEncoder(context);
}

int MakeAudioEncoder(ConversionJob& job, WorkerState& state, AVCodecContextPtr& encoder) {
    const AVCodec* codec = avcodec_find_encoder(static_cast<AVCodecID>(state.audioEncoderId));
    if (!codec) {
        return AVERROR_ENCODER_NOT_FOUND;
    }
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) {
        return AVERROR(ENOMEM);
    }
    AVCodecContext* context = encoder.get();
    context->sample_rate = job.audioSampleRate;
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // AAC and MP3 get planar float even when the encoder lists another format first.
    if (state.audioEncoderId == kCodecIdAac || state.audioEncoderId == kCodecIdMp3) {
        context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    }
    // One tick per sample: EncodeAudioFrames stamps each frame with the count of samples sent so
    // far.
    context->time_base = AVRational{1, job.audioSampleRate};
    context->bit_rate = job.audioBitRate;
    // The default layout for the channel count, 2 giving stereo; the FIFO and the resampler take
    // their channel count from here.
    av_channel_layout_default(&context->ch_layout, job.audioChannels);
    ApplyCommonEncoderOptions(context, state.outputFormat.get());
    return OpenEncoder(context);
}

int AudioFrameSamples(const AVCodecContext* encoder) {
    // An encoder that states no frame size (0) takes any size; its frames are cut at 1024 samples.
    return encoder->frame_size > 0 ? encoder->frame_size : kDefaultAudioFrameSamples;
}

// ---------------------------------------------------------------- writing packets

// A failed write ends the job (never as done), and nothing more goes into a muxer that failed.
int WritePacket(ConversionJob& job, WorkerState& state, AVPacket* packet) {
    // After a failed write the muxer is not called again: every later packet gets EIO, and the
    // failure recorded first stays.
    if (state.reencode.entry.writeFailed) {
        return AVERROR(EIO);
    }
    const int result = av_interleaved_write_frame(state.outputFormat.get(), packet);
    if (result < 0) {
        state.reencode.entry.writeFailed = true;
        RecordWorkerFailure(job, WorkerFailure::kWrite, result);
    }
    return result;
}

// Takes every packet the video encoder has and writes it on the output time line.
void TakeVideoPackets(ConversionJob& job, WorkerState& state, AVCodecContext* encoder) {
    ReencodeState& rs = state.reencode;
    ReencodeEntry& entry = rs.entry;
    AVStream* stream = OutputStream(state, state.outVideoStream);
    AVPacketPtr packet(av_packet_alloc());
    if (!packet || !stream) {
        return;
    }
    // Runs until the encoder has no more packets for now (EAGAIN) or is drained (EOF).
    while (avcodec_receive_packet(encoder, packet.get()) >= 0) {
        const double dts = static_cast<double>(packet->dts);
        // A missing or implausible dts becomes the previous one plus one encoder tick, and pts is
        // set equal to it.
        if (packet->dts == AV_NOPTS_VALUE || dts < kMinValidDts || dts > kMaxValidDts) {
            entry.lastVideoDts += 1;
            packet->pts = packet->dts = entry.lastVideoDts;
        } else {
            entry.lastVideoDts = packet->dts;
        }
        // A packet without a duration lasts one encoder tick, that is, one picture.
        if (packet->duration <= 0) {
            packet->duration = 1;
        }
        // Converted into the stream's time base: in a mixed-rate join at 1/90000, a picture of
        // 1001/30000 lasts 3003 ticks.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        // Each entry's encoder starts again at tick 0, so once per entry its start on the output
        // time line is added: 12.0 s at 1/90000 adds 1080000 to every pts and dts of that entry.
        if (!entry.videoOffsetKnown) {
            entry.videoOffsetTicks = std::llround(rs.entryStartSec / av_q2d(stream->time_base));
            entry.videoOffsetKnown = true;
        }
        packet->pts += entry.videoOffsetTicks;
        packet->dts += entry.videoOffsetTicks;
        // The muxer needs rising dts across entries. After a last written dts of 5000, a packet at
        // 4990 is written at 5001 and its pts is raised to at least 5001.
        if (packet->dts <= rs.lastWrittenVideoDts) {
            packet->dts = rs.lastWrittenVideoDts + 1;
            packet->pts = std::max(packet->pts, packet->dts);
        }
        rs.lastWrittenVideoDts = packet->dts;
        packet->stream_index = state.outVideoStream;
        // The output time bases and the clocks in seconds are what the job reports back.
        job.videoTimeBaseNum = stream->time_base.num;
        job.videoTimeBaseDen = stream->time_base.den;
        if (entry.firstVideoPacket) {
            entry.firstVideoPacket = false;
            job.fileVideoStartSec = ToSeconds(packet->pts, stream->time_base);
        }
        job.videoClockSec = ToSeconds(packet->pts, stream->time_base);
        // On a failed write the packet is let go and the loop ends; packets still in the encoder
        // are not taken.
        if (WritePacket(job, state, packet.get()) < 0) {
            av_packet_unref(packet.get());
            break;
        }
    }
}

void TakeAudioPackets(ConversionJob& job, WorkerState& state) {
    AVCodecContext* encoder = state.reencode.audioEncoder.get();
    AVStream* stream = OutputStream(state, state.outAudioStream);
    AVPacketPtr packet(av_packet_alloc());
    if (!packet || !stream || !encoder) {
        return;
    }
    while (avcodec_receive_packet(encoder, packet.get()) >= 0) {
        // No offset is added: the sound's pts count the samples sent since the audio encoder was
        // made at the first entry, so they already lie on the output time line across entries.
        av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
        packet->stream_index = state.outAudioStream;
        job.audioTimeBaseNum = stream->time_base.num;
        job.audioTimeBaseDen = stream->time_base.den;
        if (state.reencode.entry.firstAudioPacket) {
            state.reencode.entry.firstAudioPacket = false;
            job.fileAudioStartSec = ToSeconds(packet->pts, stream->time_base);
        }
        job.audioClockSec = ToSeconds(packet->pts, stream->time_base);
        if (WritePacket(job, state, packet.get()) < 0) {
            av_packet_unref(packet.get());
            break;
        }
    }
}

// ---------------------------------------------------------------- audio

int64_t QueuedSamples(const ReencodeState& rs) {
    // The sound's place on the output time line, in encoder samples: 48000 sent and 512 in the
    // FIFO at 48 kHz put it at about 1.0107 s.
    return rs.samplesSent + (rs.audioFifo ? av_audio_fifo_size(rs.audioFifo.get()) : 0);
}

// Cuts the FIFO into encoder frames; at the job's end (final) also the rest, then drains the
// encoder.
Step EncodeAudioFrames(ConversionJob& job, WorkerState& state, bool final) {
    ReencodeState& rs = state.reencode;
    AVCodecContext* encoder = rs.audioEncoder.get();
    if (!encoder || !rs.audioFifo) {
        return Step::kOk;
    }
    const int frameSamples = AudioFrameSamples(encoder);
    // An encoder with no fixed frame size, or one that accepts a short or variable last frame,
    // gets the rest as it is; any other gets it padded with silence to a full frame.
    const bool smallLastFrame = encoder->frame_size == 0 ||
                                (encoder->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                                 AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
    for (;;) {
        const int queued = av_audio_fifo_size(rs.audioFifo.get());
        // Between calls a partial frame waits in the FIFO for more sound; only the final call
        // takes it.
        if (queued <= 0 || (queued < frameSamples && !final)) {
            break;
        }
        const int take = std::min(queued, frameSamples);
        AVFramePtr frame(av_frame_alloc());
        if (!frame) {
            return Step::kJobFailure;
        }
        // At the end, 300 samples left with 1024-sample frames and no small-frame capability give
        // one frame of 1024, of which 724 are silence.
        frame->nb_samples = (take < frameSamples && !smallLastFrame) ? frameSamples : take;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        if (av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0) {
            return Step::kJobFailure;
        }
        if (av_audio_fifo_read(rs.audioFifo.get(), reinterpret_cast<void**>(frame->data), take) !=
            take) {
            return Step::kJobFailure;
        }
        if (take < frame->nb_samples) {
            av_samples_set_silence(frame->extended_data, take, frame->nb_samples - take,
                                   encoder->ch_layout.nb_channels, encoder->sample_fmt);
        }
        // The pts is the number of samples sent before this frame, in the encoder's 1/rate time
        // base. Padding silence counts too, since samplesSent grows by nb_samples.
        frame->pts = rs.samplesSent;
        rs.samplesSent += frame->nb_samples;
        int sent = avcodec_send_frame(encoder, frame.get());
        // A full encoder is emptied once and the same frame sent again; a second refusal ends the
        // job.
        if (sent == AVERROR(EAGAIN)) {
            TakeAudioPackets(job, state);
            sent = avcodec_send_frame(encoder, frame.get());
        }
        if (sent < 0) {
            return EncodeFailure(job, state, sent);
        }
        TakeAudioPackets(job, state);
    }
    if (final) {
        // A null frame drains the encoder; EOF means it was drained already.
        const int sent = avcodec_send_frame(encoder, nullptr);
        if (sent < 0 && sent != AVERROR_EOF) {
            return EncodeFailure(job, state, sent);
        }
        TakeAudioPackets(job, state);
    }
    return Step::kOk;
}

Step WriteSilence(ReencodeState& rs, int64_t samples) {
    const AVCodecContext* encoder = rs.audioEncoder.get();
    // Silence is written in chunks from one buffer of 4096 samples: 10000 samples go in as 4096,
    // 4096 and 1808.
    constexpr int kChunk = 4096;
    SamplePlanes silence;
    if (av_samples_alloc(silence.data(), nullptr, encoder->ch_layout.nb_channels, kChunk,
                         encoder->sample_fmt, 0) < 0) {
        return Step::kJobFailure;
    }
    av_samples_set_silence(silence.data(), 0, kChunk, encoder->ch_layout.nb_channels,
                           encoder->sample_fmt);
    while (samples > 0) {
        const int n = static_cast<int>(std::min<int64_t>(samples, kChunk));
        if (av_audio_fifo_write(rs.audioFifo.get(), reinterpret_cast<void**>(silence.data()), n) !=
            n) {
            return Step::kJobFailure;
        }
        samples -= n;
    }
    return Step::kOk;
}

// Converts `count` samples of the frame from `skip` on into the FIFO.
Step QueueSamples(ConversionJob& job, WorkerState& state, const AVFrame* frame, int skip,
                  int count) {
    ReencodeState& rs = state.reencode;
    const AVCodecContext* encoder = rs.audioEncoder.get();
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    const int channels = frame->ch_layout.nb_channels;
    // In planar sound each channel is a plane and a sample is one value wide; packed sound has one
    // plane whose samples hold all channels. Stereo planar float gives 2 planes of stride 4, and
    // stereo packed 16-bit gives 1 plane of stride 4.
    const bool planar = av_sample_fmt_is_planar(format);
    const int planes = planar ? channels : 1;
    const int stride = av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    // One pointer per plane: a source may have more planes than a frame's inline pointers.
    std::vector<const uint8_t*> input(static_cast<size_t>(std::max(planes, 1)));
    for (int p = 0; p < planes; ++p) {
        // Skipping moves each plane's start by `skip` samples.
        input[p] = frame->extended_data[p] + static_cast<ptrdiff_t>(skip) * stride;
    }
    SwrContext* resampler = job.resampler.get();
    // Without a resampler the frame already has the encoder's rate, format and channel count
    // (HandleAudioFrame drops any other), so the samples go into the FIFO as they are.
    if (!resampler) {
        const int written = av_audio_fifo_write(
            rs.audioFifo.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(input.data())),
            count);
        return written == count ? Step::kOk : Step::kJobFailure;
    }
    // The output buffer is regrown only when the resampler may give more samples than it holds,
    // and it holds at least one.
    const int capacity = swr_get_out_samples(resampler, count);
    if (capacity < 0) {
        return Step::kJobFailure;
    }
    if (capacity > rs.entry.audioSamplesCapacity || !job.audioSamples) {
        job.audioSamples.reset();
        rs.entry.audioSamplesCapacity = 0;
        if (av_samples_alloc(job.audioSamples.data(), nullptr, encoder->ch_layout.nb_channels,
                             std::max(capacity, 1), encoder->sample_fmt, 0) < 0) {
            return Step::kJobFailure;
        }
        rs.entry.audioSamplesCapacity = std::max(capacity, 1);
    }
    // The resampler may keep some samples back; they come out with later calls, or from
    // FlushResampler at the entry's end.
    const int converted = swr_convert(resampler, job.audioSamples.data(),
                                      rs.entry.audioSamplesCapacity, input.data(), count);
    if (converted < 0) {
        return Step::kJobFailure;
    }
    if (converted > 0 &&
        av_audio_fifo_write(rs.audioFifo.get(), reinterpret_cast<void**>(job.audioSamples.data()),
                            converted) != converted) {
        return Step::kJobFailure;
    }
    return Step::kOk;
}

// The samples the resampler still holds, at the end of an entry.
Step FlushResampler(ConversionJob& job, WorkerState& state) {
    SwrContext* resampler = job.resampler.get();
    ReencodeState& rs = state.reencode;
    if (!resampler || !rs.audioFifo || !job.audioSamples) {
        return Step::kOk;
    }
    for (;;) {
        // A null input asks for what the resampler still holds, until it gives nothing.
        const int converted = swr_convert(resampler, job.audioSamples.data(),
                                          rs.entry.audioSamplesCapacity, nullptr, 0);
        if (converted < 0) {
            return Step::kJobFailure;
        }
        if (converted == 0) {
            return Step::kOk;
        }
        if (av_audio_fifo_write(rs.audioFifo.get(),
                                reinterpret_cast<void**>(job.audioSamples.data()),
                                converted) != converted) {
            return Step::kJobFailure;
        }
    }
}

Step HandleAudioFrame(ConversionJob& job, WorkerState& state, const AVFrame* frame) {
    ReencodeState& rs = state.reencode;
    ReencodeEntry& entry = rs.entry;
    const AVCodecContext* encoder = rs.audioEncoder.get();
    // Nothing is queued once the clip's sound is complete, or when no audio encoder or queue
    // exists.
    if (!encoder || !rs.audioFifo || entry.audioDone || frame->nb_samples <= 0) {
        return Step::kOk;
    }
    const AVStream* stream = state.inputFormat->streams[state.inAudioStream];
    const int inRate = frame->sample_rate > 0 ? frame->sample_rate : encoder->sample_rate;
    if (!job.resampler && (inRate != encoder->sample_rate || frame->format != encoder->sample_fmt ||
                           frame->ch_layout.nb_channels != encoder->ch_layout.nb_channels)) {
        return Step::kOk;  // no converter for this sound (its format changed mid-stream)
    }
    const int64_t timestamp = frame->best_effort_timestamp;
    double fromOrigin = 0;
    // The block's time is counted in seconds from the entry's start point in the input, negative
    // before it. Without a timestamp it follows the queued sound: 96000 samples at 48 kHz, with
    // the entry starting at 1.5 s on the output, put it 0.5 s into the entry.
    if (timestamp != AV_NOPTS_VALUE) {
        fromOrigin = ToSeconds(timestamp, stream->time_base) - EntryOrigin(job);
    } else {
        // No time: the block follows the sound queued so far.
        fromOrigin =
            static_cast<double>(QueuedSamples(rs)) / encoder->sample_rate - rs.entryStartSec;
    }
    const double length = EntryLength(job);
    // A block starting at or past the clip's end (within 1 µs) ends the entry's sound, so the loop
    // stops decoding audio packets.
    if (length > 0 && fromOrigin >= length - kTimeEpsilonSec) {
        entry.audioDone = true;
        return Step::kOk;
    }
    // The samples of this block that lie inside the clip, as a first sample and a count.
    SampleSpan span = KeepSamples(fromOrigin, frame->nb_samples, inRate, length);
    if (span.count <= 0) {
        return Step::kOk;
    }
    // Where the first kept sample belongs on the output time line, against where the queue ends.
    const double keptStartSec = std::max(fromOrigin, 0.0) + rs.entryStartSec;
    // The kept sound's place on the output time line, in encoder samples, is compared with where
    // the queue ends. Samples still inside the resampler count as queued, since they come out
    // ahead of this block.
    const int64_t wanted = std::llround(keptStartSec * encoder->sample_rate);
    int64_t queued = QueuedSamples(rs);
    if (job.resampler) {
        queued += swr_get_delay(job.resampler.get(), encoder->sample_rate);
    }
    const int64_t drift = wanted - queued;
    // The entry's first block is put exactly in place; later ones may drift by up to 0.2 s (9600
    // samples at 48 kHz) before anything is done.
    const int64_t tolerance =
        entry.firstAudioBlock ? 0 : std::llround(kAudioResyncSec * encoder->sample_rate);
    entry.firstAudioBlock = false;
    // Sound that arrives late leaves a gap: wanting sample 480000 with 470000 queued writes 10000
    // samples of silence.
    if (drift > tolerance) {
        if (WriteSilence(rs, drift) != Step::kOk) {
            return Step::kJobFailure;
        }
    } else if (-drift > tolerance) {
        // Sound that arrives early loses samples from its front, counted at the input's rate.
        // 20000 encoder samples at 48 kHz are 18375 input samples at 44.1 kHz; a block shorter
        // than that is dropped whole.
        const int64_t drop = av_rescale(-drift, inRate, encoder->sample_rate);
        const int dropped = static_cast<int>(std::min<int64_t>(drop, span.count));
        span.skip += dropped;
        span.count -= dropped;
        if (span.count <= 0) {
            return Step::kOk;
        }
    }
    if (QueueSamples(job, state, frame, span.skip, span.count) != Step::kOk) {
        return Step::kJobFailure;
    }
    // Full frames are encoded as soon as they are queued; a partial frame waits.
    return EncodeAudioFrames(job, state, false);
}

// ---------------------------------------------------------------- video

// The letterbox scaler: fast bilinear, in slices on every processor.
SwsContext* MakeScaler(int width, int height, AVPixelFormat format, int scaledWidth,
                       int scaledHeight) {
    // The smart pointer owns the context until it is fully set up, so a failed option frees it;
    // the caller gets the bare pointer.
    SwsContextPtr scaler(sws_alloc_context());
    if (!scaler) {
        return nullptr;
    }
    SwsContext* context = scaler.get();
    if (av_opt_set_int(context, "srcw", width, 0) < 0 ||
        av_opt_set_int(context, "srch", height, 0) < 0 ||
        av_opt_set_pixel_fmt(context, "src_format", format, 0) < 0 ||
        av_opt_set_int(context, "dstw", scaledWidth, 0) < 0 ||
        av_opt_set_int(context, "dsth", scaledHeight, 0) < 0 ||
        av_opt_set_pixel_fmt(context, "dst_format", AV_PIX_FMT_YUV420P, 0) < 0 ||
        av_opt_set_int(context, "sws_flags", SWS_FAST_BILINEAR, 0) < 0 ||
        av_opt_set_int(context, "threads", av_cpu_count(), 0) < 0 ||
        sws_init_context(context, nullptr, nullptr) < 0) {
        return nullptr;
    }
    return scaler.release();
}

// The next of the two output pictures the entry fills in turn (the encoder may still hold the
// other); null when it cannot be made.
AVFrame* NextOutputPicture(ReencodeEntry& entry, int width, int height) {
    // Two pictures are filled in turn, since the encoder may still hold a reference to the last
    // one; making a picture writable copies it when it is still shared. Each picture keeps the
    // size of its first allocation.
    AVFramePtr& picture = entry.padded[entry.nextPadded];
    entry.nextPadded ^= 1;
    if (!picture) {
        picture.reset(av_frame_alloc());
        if (!picture) {
            return nullptr;
        }
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = width;
        picture->height = height;
        if (av_frame_get_buffer(picture.get(), 0) < 0) {
            return nullptr;
        }
    } else if (av_frame_make_writable(picture.get()) < 0) {
        return nullptr;
    }
    return picture.get();
}

void FillBlack(AVFrame* picture) {
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes have half the rows; each plane is cleared together with its line
        // padding.
        const int rows = plane == 0 ? picture->height : picture->height / 2;
        std::memset(picture->data[plane], plane == 0 ? kBlackLuma : kBlackChroma,
                    static_cast<size_t>(picture->linesize[plane]) * rows);
    }
}

// A join's part that is turned (a phone held upright) is made upright: scaled while still
// sideways, then turned into its letterbox.
AVFrame* PrepareTurnedPicture(ConversionJob& job, WorkerState& state, AVFrame* frame,
                              const AVCodecContext* encoder) {
    ReencodeEntry& entry = state.reencode.entry;
    const int turns = entry.quarterTurns;
    const bool sideways = turns % 2 != 0;
    // The letterbox is fitted to the upright picture: a frame stored as 1920x1080 and turned
    // sideways fits as 1080x1920 into an output of, for instance, 1280x720.
    const Letterbox box =
        FitLetterbox(sideways ? frame->height : frame->width,
                     sideways ? frame->width : frame->height, encoder->width, encoder->height);
    if (box.scaledWidth <= 0 || box.scaledHeight <= 0) {
        return nullptr;
    }
    // Scaling comes before turning, so the scaled size is the letterbox's size turned back.
    const int scaledWidth = sideways ? box.scaledHeight : box.scaledWidth;
    const int scaledHeight = sideways ? box.scaledWidth : box.scaledHeight;
    AVPixelFormat sourceFormat = static_cast<AVPixelFormat>(frame->format);
    if (sourceFormat == AV_PIX_FMT_NONE) {
        sourceFormat = AV_PIX_FMT_YUV420P;
    }
    // The scaler and its sideways buffer are remade when the decoded size or format changes;
    // otherwise both are reused for every picture.
    if (!job.scaler || entry.scalerWidth != frame->width || entry.scalerHeight != frame->height ||
        entry.scalerFormat != sourceFormat) {
        job.scaler.reset(
            MakeScaler(frame->width, frame->height, sourceFormat, scaledWidth, scaledHeight));
        if (!job.scaler) {
            return nullptr;
        }
        entry.scalerWidth = frame->width;
        entry.scalerHeight = frame->height;
        entry.scalerFormat = sourceFormat;
        job.scaledWidth = box.scaledWidth;
        job.scaledHeight = box.scaledHeight;
        job.padX = box.padX;
        job.padY = box.padY;
        entry.unturned.reset(av_frame_alloc());
        if (!entry.unturned) {
            return nullptr;
        }
        entry.unturned->format = AV_PIX_FMT_YUV420P;
        entry.unturned->width = scaledWidth;
        entry.unturned->height = scaledHeight;
        if (av_frame_get_buffer(entry.unturned.get(), 0) < 0) {
            return nullptr;
        }
    }
    AVFrame* unturned = entry.unturned.get();
    if (sws_scale(job.scaler.get(), frame->data, frame->linesize, 0, frame->height, unturned->data,
                  unturned->linesize) <= 0) {
        return nullptr;
    }
    AVFrame* picture = NextOutputPicture(entry, encoder->width, encoder->height);
    if (!picture) {
        return nullptr;
    }
    // The border is blackened only when the turned picture does not fill the output.
    if (box.scaledWidth < encoder->width || box.scaledHeight < encoder->height) {
        FillBlack(picture);
    }
    for (int plane = 0; plane < 3; ++plane) {
        // The chroma planes take half the offsets and sizes.
        const int shift = plane == 0 ? 0 : 1;
        uint8_t* target = picture->data[plane] +
                          static_cast<ptrdiff_t>(box.padY >> shift) * picture->linesize[plane] +
                          (box.padX >> shift);
        TurnPlaneClockwise(unturned->data[plane], unturned->linesize[plane], scaledWidth >> shift,
                           scaledHeight >> shift, target, picture->linesize[plane], turns);
    }
    // A quarter turn swaps a pixel's width and height, so its aspect ratio is inverted: 4:3
    // becomes 3:4.
    picture->sample_aspect_ratio = sideways && frame->sample_aspect_ratio.num > 0
                                       ? av_inv_q(frame->sample_aspect_ratio)
                                       : frame->sample_aspect_ratio;
    // The decoder's picture type is cleared so that the encoder chooses the type itself.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    return picture;
}

// The picture to encode for a decoded frame: the frame itself when it already has the output's
// size and format, else the frame scaled into a black letterboxed picture.
AVFrame* PreparePicture(ConversionJob& job, WorkerState& state, AVFrame* frame,
                        const AVCodecContext* encoder) {
    ReencodeEntry& entry = state.reencode.entry;
    if (entry.quarterTurns != 0) {
        return PrepareTurnedPicture(job, state, frame, encoder);
    }
    const int width = encoder->width;
    const int height = encoder->height;
    AVPixelFormat sourceFormat = static_cast<AVPixelFormat>(frame->format);
    if (sourceFormat == AV_PIX_FMT_NONE) {
        sourceFormat = AV_PIX_FMT_YUV420P;
    }
    // A frame that already has the output's size and format is encoded as it is.
    if (frame->width == width && frame->height == height && sourceFormat == encoder->pix_fmt) {
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        return frame;
    }
    // The scaler and the letterbox geometry stored in the job are recomputed only when the decoded
    // size or format changes.
    if (!job.scaler || entry.scalerWidth != frame->width || entry.scalerHeight != frame->height ||
        entry.scalerFormat != sourceFormat) {
        const Letterbox box = FitLetterbox(frame->width, frame->height, width, height);
        if (box.scaledWidth <= 0 || box.scaledHeight <= 0) {
            return nullptr;
        }
        job.scaledWidth = box.scaledWidth;
        job.scaledHeight = box.scaledHeight;
        job.padX = box.padX;
        job.padY = box.padY;
        job.scaler.reset(MakeScaler(frame->width, frame->height, sourceFormat, box.scaledWidth,
                                    box.scaledHeight));
        if (!job.scaler) {
            return nullptr;
        }
        entry.scalerWidth = frame->width;
        entry.scalerHeight = frame->height;
        entry.scalerFormat = sourceFormat;
    }

    AVFrame* picture = NextOutputPicture(entry, width, height);
    if (!picture) {
        return nullptr;
    }
    // The black border is painted only when the scaled picture leaves part of the output
    // uncovered.
    const bool bordered = job.scaledWidth < width || job.scaledHeight < height;
    if (bordered) {
        FillBlack(picture);
    }
    // The scaler writes from the letterbox's top left corner; the chroma planes take half the
    // offsets.
    uint8_t* target[4] = {
        picture->data[0] + static_cast<ptrdiff_t>(job.padY) * picture->linesize[0] + job.padX,
        picture->data[1] + static_cast<ptrdiff_t>(job.padY / 2) * picture->linesize[1] +
            job.padX / 2,
        picture->data[2] + static_cast<ptrdiff_t>(job.padY / 2) * picture->linesize[2] +
            job.padX / 2,
        nullptr};
    const int targetStride[4] = {picture->linesize[0], picture->linesize[1], picture->linesize[2],
                                 0};
    if (job.scaledWidth == width) {
        // Full rows: the scaler may write past a row's end only into the line padding.
        if (sws_scale(job.scaler.get(), frame->data, frame->linesize, 0, frame->height, target,
                      targetStride) <= 0) {
            return nullptr;
        }
    } else {
        // The scaler writes a few pixels past the picture's width, which would cover the border
        // on the right: scale apart, then copy the rows into place.
        if (!job.scaledFrame || job.scaledFrame->width != job.scaledWidth ||
            job.scaledFrame->height != job.scaledHeight) {
            job.scaledFrame.reset(av_frame_alloc());
            if (!job.scaledFrame) {
                return nullptr;
            }
            job.scaledFrame->format = AV_PIX_FMT_YUV420P;
            job.scaledFrame->width = job.scaledWidth;
            job.scaledFrame->height = job.scaledHeight;
            if (av_frame_get_buffer(job.scaledFrame.get(), 0) < 0) {
                return nullptr;
            }
        }
        AVFrame* scaled = job.scaledFrame.get();
        if (sws_scale(job.scaler.get(), frame->data, frame->linesize, 0, frame->height,
                      scaled->data, scaled->linesize) <= 0) {
            return nullptr;
        }
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane == 0 ? 0 : 1;
            av_image_copy_plane(target[plane], targetStride[plane], scaled->data[plane],
                                scaled->linesize[plane], job.scaledWidth >> shift,
                                job.scaledHeight >> shift);
        }
    }
    picture->sample_aspect_ratio = frame->sample_aspect_ratio;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    return picture;
}

Step SendPicture(ConversionJob& job, WorkerState& state, AVCodecContext* encoder, AVFrame* picture,
                 int64_t tick) {
    // The same picture may be sent for several ticks, and each send carries its own tick as pts.
    picture->pts = tick;
    int sent = avcodec_send_frame(encoder, picture);
    // A full encoder is emptied once and the picture sent again.
    if (sent == AVERROR(EAGAIN)) {
        TakeVideoPackets(job, state, encoder);
        sent = avcodec_send_frame(encoder, picture);
    }
    if (sent < 0) {
        return EncodeFailure(job, state, sent);
    }
    TakeVideoPackets(job, state, encoder);
    return Step::kOk;
}

// The picture in hand goes to the ticks that start before `untilSec`, then is let go of.
Step ShowHeldPicture(ConversionJob& job, WorkerState& state, AVCodecContext* encoder,
                     double untilSec) {
    ReencodeEntry& entry = state.reencode.entry;
    // Nothing is held before the entry's first picture, or after the held one was let go.
    if (!entry.heldPicture || !entry.heldPicture->buf[0]) {
        return Step::kOk;
    }
    // Each tick from the placer's next one up to those starting before untilSec gets the held
    // picture.
    const PicturePlacer::Span span = entry.placer->ShowUntil(untilSec);
    Step step = Step::kOk;
    for (int64_t tick = span.from; tick < span.to && step == Step::kOk; ++tick) {
        step = SendPicture(job, state, encoder, entry.heldPicture.get(), tick);
    }
    // The picture is let go, so a later call shows nothing until HandleVideoFrame holds a new one.
    av_frame_unref(entry.heldPicture.get());
    return step;
}

Step HandleVideoFrame(ConversionJob& job, WorkerState& state, AVFrame* frame) {
    ReencodeEntry& entry = state.reencode.entry;
    AVCodecContext* encoder = state.streamSlots[state.inVideoStream].encoder.get();
    if (!encoder || !entry.placer || entry.videoDone) {
        return Step::kOk;
    }
    const AVStream* stream = state.inputFormat->streams[state.inVideoStream];
    // A picture is shown only once the next one's time is known: the held picture fills the ticks
    // up to this frame, and this frame is then held.
    const bool holding = entry.heldPicture->buf[0] != nullptr;
    double fromOrigin = 0;
    // Seconds from the entry's start point in the input. A frame without a timestamp is put at the
    // end of the held picture or, with none held, at the placer's next tick.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        fromOrigin = ToSeconds(frame->best_effort_timestamp, stream->time_base) - EntryOrigin(job);
    } else {
        // No time: the picture follows the one before.
        fromOrigin =
            holding ? entry.heldPictureEndSec
                    : static_cast<double>(entry.placer->nextTick()) * entry.placer->TickSeconds();
    }
    const double length = EntryLength(job);
    if (length > 0 && entry.placer->NearestTick(fromOrigin) < 0) {
        return Step::kOk;  // nearer a tick before the start point
    }
    fromOrigin = std::max(fromOrigin, 0.0);
    // A picture whose nearest tick is that of the clip's end, or later, ends the clip; the held
    // picture then fills the ticks up to the length.
    if (length > 0 && entry.placer->NearestTick(fromOrigin) >= entry.placer->NearestTick(length)) {
        entry.videoDone = true;  // the clip's pictures are complete
        return ShowHeldPicture(job, state, encoder, length);
    }
    // A picture that cannot be prepared ends the job.
    AVFrame* picture = PreparePicture(job, state, frame, encoder);
    if (!picture) {
        return EncodeFailure(job, state, AVERROR(EINVAL));
    }
    Step step = Step::kOk;
    if (holding) {
        step = ShowHeldPicture(job, state, encoder, fromOrigin);
    } else {
        // The entry's first picture also covers the ticks before it.
        const PicturePlacer::Span span = entry.placer->ShowUntil(fromOrigin);
        for (int64_t tick = span.from; tick < span.to && step == Step::kOk; ++tick) {
            step = SendPicture(job, state, encoder, picture, tick);
        }
    }
    if (step != Step::kOk) {
        return step;
    }
    // How long this picture lasts if no picture follows: its packet's duration, else one frame at
    // the stream's average rate, else one tick.
    double shownSec = entry.placer->TickSeconds();
    if (frame->pkt_duration > 0) {
        shownSec = ToSeconds(frame->pkt_duration, stream->time_base);
    } else if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) {
        shownSec = av_q2d(av_inv_q(stream->avg_frame_rate));
    }
    entry.heldPictureEndSec = fromOrigin + shownSec;
    // The held picture takes its own reference, because PreparePicture may have returned the
    // decoded frame itself, which Decode lets go of right after.
    if (av_frame_ref(entry.heldPicture.get(), picture) < 0) {
        return Step::kJobFailure;
    }
    return Step::kOk;
}

// At the end of an entry the picture in hand is shown until its own end (or the clip's).
Step ShowLastPicture(ConversionJob& job, WorkerState& state, AVCodecContext* encoder) {
    ReencodeEntry& entry = state.reencode.entry;
    if (!entry.placer) {
        return Step::kOk;
    }
    // The last picture lasts its own duration, but not past the clip's end.
    double endSec = entry.heldPictureEndSec;
    const double length = EntryLength(job);
    if (length > 0) {
        endSec = std::min(endSec, length);
    }
    return ShowHeldPicture(job, state, encoder, endSec);
}

// ---------------------------------------------------------------- decoding

// Whether a decoder's answer is a damaged packet or picture, which is skipped as players do,
// rather than a failure of the decoder itself.
bool IsDamagedData(int result) {
    // Every negative answer except a lack of memory, a try-again and the end counts as damaged
    // data.
    return result < 0 && result != AVERROR(ENOMEM) && result != AVERROR(EAGAIN) &&
           result != AVERROR_EOF;
}

// A packet or picture the decoder rejected: counted, and the stream is given up only when it has
// decoded nothing for a stretch of input.
Step SkipDamaged(ConversionJob& job, WorkerState& state, int inputIndex, const AVPacket* packet) {
    ReencodeEntry& entry = state.reencode.entry;
    const bool video = inputIndex == state.inVideoStream;
    // A seek into a stream that stores its frames across packets (MPEG audio in a program
    // stream) starts with part of a frame: that is the seek's doing, not damage of the file.
    if (video ? entry.videoDecoded : entry.audioDecoded) {
        job.skippedPackets = job.skippedPackets + 1;
    }
    // The time the current run of rejections began; it is NaN while the stream decodes, and Decode
    // resets it to NaN at each decoded frame.
    double& since = video ? entry.videoRejectedSinceSec : entry.audioRejectedSinceSec;
    (video ? entry.videoRejected : entry.audioRejected) = true;
    // A drain has no packet, and so no time to measure.
    if (!packet) {
        return Step::kOk;
    }
    const AVStream* stream = state.inputFormat->streams[inputIndex];
    // The packet's decoding time, else its presentation time; a packet with neither leaves the run
    // unmeasured.
    const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (time == AV_NOPTS_VALUE) {
        return Step::kOk;
    }
    const double sec = ToSeconds(time, stream->time_base);
    if (std::isnan(since)) {
        since = sec;
    }
    // A run that began at 100.0 s and still rejects a packet at 105.2 s exceeds 5 s and fails the
    // entry; a packet rejected at 104.0 s is only skipped.
    return sec - since > kMaxUndecodableSec ? Step::kDecoderError : Step::kOk;
}

// Hands a packet (null: drain) to a decoder and every frame it yields to the stream's handler.
// A try-again answer never drops the packet: the frames are taken and the packet sent again.
Step Decode(ConversionJob& job, WorkerState& state, int inputIndex, const AVPacket* packet) {
    AVCodecContext* decoder = state.streamSlots[inputIndex].decoder.get();
    AVFrame* frame = job.decodedFrame.get();
    const bool video = inputIndex == state.inVideoStream;
    ReencodeEntry& entry = state.reencode.entry;
    auto takeFrames = [&]() {
        // Damaged answers are counted within one call. Past 64 in a row, the remaining frames are
        // left and control goes back, so the next packet gets sent.
        for (int damaged = 0;;) {
            const int result = avcodec_receive_frame(decoder, frame);
            if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
                return Step::kOk;
            }
            if (IsDamagedData(result)) {
                // A threaded decoder reports a damaged packet when it hands out a picture.
                const Step step = SkipDamaged(job, state, inputIndex, packet);
                if (step != Step::kOk || ++damaged > kMaxDamagedInARow) {
                    return step;
                }
                continue;
            }
            if (result < 0) {
                return Step::kDecoderError;
            }
            (video ? entry.videoRejectedSinceSec : entry.audioRejectedSinceSec) = NAN;
            (video ? entry.videoDecoded : entry.audioDecoded) = true;
            // Each decoded frame clears the stream's run of rejections before it reaches its
            // handler. The frame is let go afterwards, because it is reused for the next one.
            const Step step =
                video ? HandleVideoFrame(job, state, frame) : HandleAudioFrame(job, state, frame);
            av_frame_unref(frame);
            if (step != Step::kOk) {
                return step;
            }
        }
    };
    for (;;) {
        const int result = avcodec_send_packet(decoder, packet);
        // On a try-again the decoder's frames are taken and the same packet is sent again.
        if (result == AVERROR(EAGAIN)) {
            const Step step = takeFrames();
            if (step != Step::kOk) {
                return step;
            }
            continue;
        }
        // A rejected packet is skipped, but the frames already decoded are still taken.
        if (IsDamagedData(result)) {
            const Step step = SkipDamaged(job, state, inputIndex, packet);
            if (step != Step::kOk) {
                return step;
            }
            break;
        }
        // EOF answering a drain's null packet is not an error.
        if (result < 0 && result != AVERROR_EOF) {
            return Step::kDecoderError;
        }
        break;
    }
    return takeFrames();
}

void UpdateProgress(ConversionJob& job) {
    // The progress is measured against the entry's clip length, which holds the join's total for a
    // join.
    UpdateJobProgress(job, job.clipLengthSec[job.currentFile]);
}

// End of an entry: the decoders give what they hold, the video encoder its last pictures, the
// resampler its last samples; at the job's end the sound queue and its encoder are emptied.
Step DrainEntry(ConversionJob& job, WorkerState& state, bool decodersToo) {
    Step result = Step::kOk;
    if (decodersToo) {
        // decodersToo is false after a decoder error, so a failed decoder is not drained.
        for (const int index : {state.inVideoStream, state.inAudioStream}) {
            if (index < 0 || !state.streamSlots[index].decoder) {
                continue;
            }
            // An audio decoder is not drained when there is no audio output.
            if (index == state.inAudioStream && state.outAudioStream < 0) {
                continue;
            }
            const Step step = Decode(job, state, index, nullptr);
            if (step == Step::kJobFailure) {
                return step;
            }
            if (step == Step::kDecoderError) {
                result = step;
            }
        }
    }
    if (state.inVideoStream >= 0) {
        // Each entry has its own video encoder, so after the last picture is shown it is drained
        // at the end of every entry.
        if (AVCodecContext* encoder = state.streamSlots[state.inVideoStream].encoder.get()) {
            if (ShowLastPicture(job, state, encoder) == Step::kJobFailure) {
                return Step::kJobFailure;
            }
            const int sent = avcodec_send_frame(encoder, nullptr);
            if (sent < 0 && sent != AVERROR_EOF) {
                return EncodeFailure(job, state, sent);
            }
            TakeVideoPackets(job, state, encoder);
        }
    }
    ReencodeState& rs = state.reencode;
    if (rs.entry.placer) {
        // The video's end on the output time line: an entry starting at 10.0 s that used 250 ticks
        // of 1/25 ends at 20.0 s.
        const double tickSec =
            static_cast<double>(rs.entry.videoTimeBase.num) / rs.entry.videoTimeBase.den;
        rs.videoEndSec =
            std::max(rs.videoEndSec,
                     rs.entryStartSec + static_cast<double>(rs.entry.placer->nextTick()) * tickSec);
    }
    if (FlushResampler(job, state) != Step::kOk ||
        EncodeAudioFrames(job, state, IsLastEntry(job) || job.stopRequested) != Step::kOk) {
        return Step::kJobFailure;
    }
    return result;
}

}  // namespace

void ReencodeAdvanceTimeline(ConversionJob& job, WorkerState& state) {
    ReencodeState& rs = state.reencode;
    double audioEndSec = 0;
    // The sound's end is the queued samples over the rate: 960000 at 48 kHz end at 20.0 s. With
    // video ending at 20.0 s and sound at 19.98 s, the next entry starts at 20.0 s.
    if (rs.audioEncoder && rs.audioEncoder->sample_rate > 0) {
        audioEndSec = static_cast<double>(QueuedSamples(rs)) / rs.audioEncoder->sample_rate;
    }
    // The stream that ended earlier starts the next entry where the other ended.
    rs.entryStartSec = std::max({rs.entryStartSec, rs.videoEndSec, audioEndSec});
    (void)job;
}

int ReencodeSetupOutputs(ConversionJob& job, WorkerState& state) {
    ReencodeState& rs = state.reencode;
    // Setting up an entry starts by clearing its state through ResetForEntry, before any output
    // stream or encoder is made.
    rs.ResetForEntry();
    const bool firstEntry = job.currentFile == 0;
    // A join turns each part upright itself; a cut keeps the source's rotation as a tag.
    rs.entry.quarterTurns = job.isJoin ? ClockwiseQuarterTurns(state.rotationDegrees) : 0;
    AVFormatContext* output = state.outputFormat.get();
    if (!output || !state.inputFormat) {
        return AVERROR(EINVAL);
    }
    if (firstEntry) {
        // The codecs, the chosen rate and the rotation are fixed at the first entry for the whole
        // job.
        state.videoEncoderId = job.videoCodecId;
        state.audioEncoderId = job.audioCodecId;
        rs.chosenFrameRate = job.outFrameRate;
        state.outVideoStream = -1;
        state.outAudioStream = -1;
        // A rotation already known is kept; otherwise the video stream's own rotation is read.
        if (state.rotationDegrees == 0 && state.inVideoStream >= 0) {
            state.rotationDegrees =
                ReadStreamRotation(state.inputFormat->streams[state.inVideoStream]);
        }
    }
    // At the first entry every decoded video and audio stream gets an output stream. Packets are
    // written only to the first output stream of each type; the others stay empty.
    for (int index = 0; index < static_cast<int>(state.streamSlots.size()); ++index) {
        StreamSlot& slot = state.streamSlots[index];
        if (!slot.decoder) {
            continue;
        }
        const AVMediaType type = slot.decoder->codec_type;
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        const bool video = type == AVMEDIA_TYPE_VIDEO;
        const bool transcoded = index == (video ? state.inVideoStream : state.inAudioStream);
        AVStream* outStream = nullptr;
        if (firstEntry) {
            outStream = avformat_new_stream(output, nullptr);
            if (!outStream) {
                return AVERROR(ENOMEM);
            }
            int& first = video ? state.outVideoStream : state.outAudioStream;
            if (first < 0) {
                first = outStream->index;
            }
        } else if (!transcoded || (!video && rs.audioEncoder)) {
            continue;  // only the transcoded video stream gets a new encoder at later entries
        }

        AVCodecContextPtr encoder;
        // An encoder is made for an untranscoded stream too, only to fill its output stream's
        // parameters, and is then let go.
        const int result = video ? MakeVideoEncoder(job, state, index, firstEntry, encoder)
                                 : MakeAudioEncoder(job, state, encoder);
        if (result < 0) {
            return result;
        }
        if (outStream) {
            if (avcodec_parameters_from_context(outStream->codecpar, encoder.get()) < 0) {
                return AVERROR(ENOMEM);
            }
            // The stream takes the encoder's time base, except in a join keeping each file's rate,
            // whose video stream takes 1/90000 and states no average rate.
            outStream->time_base = encoder->time_base;
            if (video) {
                if (job.isJoin && rs.chosenFrameRate == 0) {
                    outStream->time_base =
                        AVRational{kMixedRateTimeBase.num, kMixedRateTimeBase.den};
                } else {
                    outStream->avg_frame_rate = encoder->framerate;
                }
                outStream->sample_aspect_ratio = encoder->sample_aspect_ratio;
                // A cut keeps its source's rotation as a tag on the written video stream.
                if (state.rotationDegrees != 0 && !job.isJoin &&
                    outStream->index == state.outVideoStream) {
                    // 16 bytes hold any int in decimal.
                    char text[16];
                    std::snprintf(text, sizeof text, "%d", state.rotationDegrees);
                    av_dict_set(&outStream->metadata, kRotateTag, text, 0);
                    // The muxers write the rotation from the display matrix.
                    uint8_t* matrix = av_stream_new_side_data(outStream, AV_PKT_DATA_DISPLAYMATRIX,
                                                              kDisplayMatrixBytes);
                    if (!matrix) {
                        return AVERROR(ENOMEM);
                    }
                    av_display_rotation_set(reinterpret_cast<int32_t*>(matrix),
                                            state.rotationDegrees);
                }
            }
        }
        if (!transcoded) {
            continue;  // its output stream stays empty
        }
        if (video) {
            // The entry's PicturePlacer counts in the encoder's ticks.
            rs.entry.videoTimeBase = Ratio{encoder->time_base.num, encoder->time_base.den};
            rs.entry.placer.emplace(rs.entry.videoTimeBase);
            slot.encoder = std::move(encoder);
        } else if (state.outAudioStream >= 0 && !rs.audioEncoder) {
            rs.audioFifo.reset(av_audio_fifo_alloc(encoder->sample_fmt,
                                                   encoder->ch_layout.nb_channels,
                                                   AudioFrameSamples(encoder.get())));
            if (!rs.audioFifo) {
                return AVERROR(ENOMEM);
            }
            rs.samplesSent = 0;
            rs.audioEncoder = std::move(encoder);
        }
    }
    return 0;
}

int ReencodeSetupConverters(ConversionJob& job, WorkerState& state) {
    ReencodeState& rs = state.reencode;
    // Fresh frames for each entry. The held picture starts empty, which HandleVideoFrame reads as
    // nothing held.
    job.decodedFrame.reset(av_frame_alloc());
    rs.entry.heldPicture.reset(av_frame_alloc());
    if (!job.decodedFrame || !rs.entry.heldPicture) {
        return AVERROR(ENOMEM);
    }
    // The scaler and resampler are rebuilt for each entry's formats; PreparePicture makes the
    // scaler at the first picture.
    job.scaler.reset();
    job.resampler.reset();
    if (state.inVideoStream >= 0) {
        const AVCodecContext* decoder = state.streamSlots[state.inVideoStream].decoder.get();
        const AVCodecContext* encoder = state.streamSlots[state.inVideoStream].encoder.get();
        if (encoder && decoder) {
            // The letterbox of the decoder's size within the encoder's, stored in the job before
            // any picture is scaled.
            const Letterbox box =
                FitLetterbox(decoder->width, decoder->height, encoder->width, encoder->height);
            job.scaledWidth = box.scaledWidth;
            job.scaledHeight = box.scaledHeight;
            job.padX = box.padX;
            job.padY = box.padY;
        }
    }
    const AVCodecContext* encoder = rs.audioEncoder.get();
    if (state.inAudioStream < 0 || !encoder || state.outAudioStream < 0) {
        return 0;
    }
    const AVCodecContext* decoder = state.streamSlots[state.inAudioStream].decoder.get();
    AVChannelLayout inLayout{};
    // A layout of unknown order is taken as the default layout for its channel count.
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inLayout, decoder->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inLayout, &decoder->ch_layout) < 0) {
        return AVERROR(ENOMEM);
    }
    // When rate, format and layout already match, no resampler is made, and HandleAudioFrame
    // queues the samples unchanged.
    const bool same = decoder->sample_rate == encoder->sample_rate &&
                      decoder->sample_fmt == encoder->sample_fmt &&
                      av_channel_layout_compare(&inLayout, &encoder->ch_layout) == 0;
    if (same) {
        av_channel_layout_uninit(&inLayout);
        return 0;
    }
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, const_cast<AVChannelLayout*>(&encoder->ch_layout),
                                     encoder->sample_fmt, encoder->sample_rate, &inLayout,
                                     decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    job.resampler.reset(raw);
    if (result >= 0) {
        result = swr_init(job.resampler.get());
    }
    if (result < 0) {
        // The sound cannot be converted to the encoder's format: rather than writing a file
        // whose sound is silently missing, the entry fails.
        job.resampler.reset();
        return result;
    }
    return 0;
}

ReencodeLoopEnd ReencodePacketLoop(ConversionJob& job, WorkerState& state) {
    ReencodeState& rs = state.reencode;
    const int entryIndex = job.currentFile;
    if (job.isJoin) {
        // For a join the progress is measured against the join's whole length. EntryLength still
        // gives 0, so each file is read whole.
        job.clipLengthSec[entryIndex] = job.joinTotalSec;
    }
    // Audio is handled only when there is an audio input stream and the audio encoder exists.
    const bool audioActive = state.inAudioStream >= 0 && rs.audioEncoder;
    const double length = EntryLength(job);
    const double origin = EntryOrigin(job);
    AVPacketPtr packet(av_packet_alloc());
    if (!packet || !job.decodedFrame) {
        RecordWorkerFailure(job, WorkerFailure::kRead, AVERROR(ENOMEM));
        return ReencodeLoopEnd::kJobFailed;
    }
    Step outcome = Step::kOk;
    int readError = 0;
    // A cut of no length has nothing to encode (and a length of 0 must not read as "no end").
    const bool emptyClip = !job.isJoin && job.clipLengthSec[entryIndex] <= 0;
    while (!job.stopRequested && !emptyClip) {
        // A cut ends once every stream it handles is complete.
        if (length > 0 && (rs.entry.videoDone || state.inVideoStream < 0) &&
            (rs.entry.audioDone || !audioActive)) {
            break;  // the clip is complete
        }
        const ReadResult read = ReadInputPacket(state.inputFormat.get(), packet.get(), readError);
        if (read == ReadResult::kEnd) {
            break;
        }
        if (read == ReadResult::kError) {
            // The input cannot be read on before the clip (or the file) is complete.
            RecordWorkerFailure(job, WorkerFailure::kRead, readError);
            break;
        }
        const int index = packet->stream_index;
        // Packets of a stream whose part of the clip is complete are not decoded any more.
        const bool wanted = (index == state.inVideoStream && !rs.entry.videoDone) ||
                            (index == state.inAudioStream && audioActive && !rs.entry.audioDone);
        if (!wanted || index >= static_cast<int>(state.streamSlots.size())) {
            av_packet_unref(packet.get());
            continue;
        }
        job.packetStream = index;
        UpdateProgress(job);
        // With a length of 10 s and an origin of 5 s, a packet at 17.1 s lies 12.1 s past the
        // origin. That is beyond 10 s plus the 2 s slack, so it ends the loop.
        if (length > 0) {
            const AVStream* stream = state.inputFormat->streams[index];
            const int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (time != AV_NOPTS_VALUE &&
                ToSeconds(time, stream->time_base) - origin > length + kCutEndSlackSec) {
                av_packet_unref(packet.get());
                break;
            }
        }
        outcome = Decode(job, state, index, packet.get());
        av_packet_unref(packet.get());
        // Any step other than kOk, or a failed write, ends the reading.
        if (outcome != Step::kOk || rs.entry.writeFailed) {
            break;
        }
    }
    // A job failure skips the drain, so nothing more is written.
    if (outcome == Step::kJobFailure || rs.entry.writeFailed) {
        return ReencodeLoopEnd::kJobFailed;
    }
    // The decoders are drained only when reading ended without a decoder error.
    const Step drained = DrainEntry(job, state, outcome == Step::kOk);
    if (drained == Step::kJobFailure || rs.entry.writeFailed) {
        return ReencodeLoopEnd::kJobFailed;
    }
    UpdateProgress(job);
    // A stream whose every packet was rejected decoded nothing at all.
    const bool undecodable = (rs.entry.videoRejected && !rs.entry.videoDecoded) ||
                             (rs.entry.audioRejected && !rs.entry.audioDecoded);
    if (outcome == Step::kDecoderError || drained == Step::kDecoderError || undecodable) {
        RecordWorkerFailure(job, WorkerFailure::kDecode, 0);
        MarkEntryFailed(job);
        return ReencodeLoopEnd::kEntryFailed;
    }
    // A read error fails the entry only while it is the job's recorded failure step; the drain has
    // already written what was decoded up to it.
    if (readError < 0 && job.failureStep == WorkerFailure::kRead) {
        MarkEntryFailed(job);
        return ReencodeLoopEnd::kEntryFailed;
    }
    return ReencodeLoopEnd::kEntryEnded;
}
