#include "player/player_core.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "engine/media_input.h"
#include "engine/stream_rules.h"
#include "player/player_constants.h"
#include "player/player_output.h"
#include "player/player_state.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

static_assert(kRefreshEventType == SDL_USEREVENT + 1);

// Bilinear: with the library's default (bicubic) the scaler took more CPU time than everything
// else in the player, for a picture that is only a preview. Named explicitly, so the cached
// scaler is reused (the library writes the default it picks back into the context's flags).
constexpr int kPreviewScalerFlags = SWS_BILINEAR;

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// A time from a file may be anything; converting an out-of-range double is undefined.
int64_t ClampToInt64(double value) {
    constexpr double kLimit = 4.0e18;
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int64_t>(std::clamp(value, -kLimit, kLimit));
}

// Seek targets are kept inside the range any file can have.
double ClampSeekMs(double ms) {
    constexpr double kMaxSeekMs = 1.0e12;
    return std::isnan(ms) ? 0 : std::clamp(ms, 0.0, kMaxSeekMs);
}

bool IsPaused(const PlayerState& s) {
    return s.pauseState.load(kRelaxed) == kPauseStatePaused;
}

bool HasVideo(const PlayerState& s) {
    return s.videoStreamIndex >= 0;
}

bool HasAudio(const PlayerState& s) {
    return s.audioStreamIndex >= 0;
}

double QueuedSeconds(const StreamPacketQueue& queue, AVRational timeBase) {
    return static_cast<double>(queue.totalDuration.load(kRelaxed)) * av_q2d(timeBase);
}

bool QueueHoldsPackets(const StreamPacketQueue& queue) {
    return queue.byteSize.load(kRelaxed) > kQueueNotEmptyBytes;
}

// Sleeps up to `ms`, waking early when the playback is asked to stop.
void SleepUnlessStopped(const PlayerState& s, int ms) {
    constexpr int kSliceMs = 10;
    for (int slept = 0; slept < ms && !s.stopAll.load(kRelaxed); slept += kSliceMs) {
        SDL_Delay(kSliceMs);
    }
}

// ---- Opening and closing ----

// Opens the decoder of one stream; null when it cannot be opened (the stream is then skipped).
AVCodecContextPtr OpenDecoder(const AVStream* stream, const AVCodec* decoder) {
    AVCodecContextPtr context(avcodec_alloc_context3(decoder));
    if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) {
        return nullptr;
    }
    if (context->codec_type == AVMEDIA_TYPE_VIDEO && context->pix_fmt < 0) {
        context->pix_fmt = AV_PIX_FMT_YUV420P;
    }
    context->pkt_timebase = stream->time_base;
    if (avcodec_open2(context.get(), nullptr, nullptr) < 0) {
        return nullptr;
    }
    return context;
}

bool ChooseVideoStream(PlayerState& s, const AVStream* stream, const AVCodec* decoder) {
    // A cover picture is one still frame, not the video.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        return false;
    }
    AVCodecContextPtr context = OpenDecoder(stream, decoder);
    if (!context) {
        return false;
    }
    s.openWidth = context->width;
    s.openHeight = context->height;
    uint8_t* planes[4] = {};
    if (av_image_alloc(planes, s.scaledPitches, kPreviewWidth, kPreviewHeight, AV_PIX_FMT_YUV420P,
                       kPreviewAlign) < 0) {
        return false;
    }
    s.scaledPicture.reset(planes[0]);
    for (int i = 0; i < 4; ++i) {
        s.scaledPlanes[i] = planes[i];
    }
    // The scaler is made (and remade on a size change) from the first decoded frame.
    s.videoDecoderContext = std::move(context);
    s.videoStreamIndex = stream->index;
    s.videoTimeBase = stream->time_base;
    return true;
}

bool ChooseAudioStream(PlayerState& s, const AVStream* stream, const AVCodec* decoder) {
    if (stream->codecpar->ch_layout.nb_channels <= 0) {
        return false;
    }
    AVCodecContextPtr context = OpenDecoder(stream, decoder);
    if (!context || context->sample_rate <= 0) {
        return false;
    }
    AVChannelLayout inputLayout{};
    if (context->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&inputLayout, context->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&inputLayout, &context->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* converter = nullptr;
    const int result =
        swr_alloc_set_opts2(&converter, &stereo, AV_SAMPLE_FMT_S16, kOutputSampleRate, &inputLayout,
                            context->sample_fmt, context->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inputLayout);
    if (result < 0) {
        swr_free(&converter);
        return false;
    }
    // Configured by swr_convert_frame from the first pair of frames.
    s.sampleConverter.reset(converter);
    s.audioDecoderContext = std::move(context);
    s.audioStreamIndex = stream->index;
    s.audioTimeBase = stream->time_base;
    return true;
}

// The duration a permille seek is taken of, in seconds (0 when unknown).
double PermilleDurationSec(const PlayerState& s) {
    const AVFormatContext* input = s.inputContext.get();
    double seconds = input->duration > 0 ? static_cast<double>(input->duration) / 1000000.0 : 0;
    if (seconds > kMaxBelievedDurationSec) {
        // The chosen stream's own duration, converted from its time base.
        const int index = HasVideo(s) ? s.videoStreamIndex : s.audioStreamIndex;
        const AVStream* stream = input->streams[index];
        seconds = stream->duration > 0
                      ? static_cast<double>(stream->duration) * av_q2d(stream->time_base)
                      : 0;
    }
    return seconds;
}

int PlayerOpen(PlayerState& s) {
    s.inputEnded.store(0, kRelaxed);
    if (QueueInit(&s.videoQueue) < 0 || QueueInit(&s.audioQueue) < 0) {
        return AVERROR(ENOMEM);
    }
    s.videoStreamIndex = -1;
    s.audioStreamIndex = -1;
    int result = OpenMediaInput(s.filePathUtf8, s.inputContext);
    if (result < 0) {
        return result;
    }
    AVFormatContext* input = s.inputContext.get();
    av_dump_format(input, 0, s.filePathUtf8.c_str(), 0);
    // A file whose streams cannot be read may still play; the decoders decide.
    avformat_find_stream_info(input, nullptr);

    // The streams the probe, the still frame and the cut use.
    const ChosenStreams chosen = ChooseStreams(input);
    if (chosen.video != kNoStream) {
        const AVStream* stream = input->streams[chosen.video];
        ChooseVideoStream(s, stream, avcodec_find_decoder(stream->codecpar->codec_id));
    }
    if (chosen.audio != kNoStream) {
        const AVStream* stream = input->streams[chosen.audio];
        ChooseAudioStream(s, stream, avcodec_find_decoder(stream->codecpar->codec_id));
    }
    if (!HasVideo(s) && !HasAudio(s)) {
        return AVERROR_STREAM_NOT_FOUND;
    }

    s.readPacket.reset(av_packet_alloc());
    s.videoDecodeFrame.reset(av_frame_alloc());
    s.audioDecodeFrame.reset(av_frame_alloc());
    s.sampleFifo.reset(
        av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, kOutputChannels, kSampleFifoInitialSamples));
    s.fifoLock.reset(SDL_CreateMutex());
    if (!s.readPacket || !s.videoDecodeFrame || !s.audioDecodeFrame || !s.sampleFifo ||
        !s.fifoLock) {
        return AVERROR(ENOMEM);
    }
    s.containerStartUs = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    s.startMs = static_cast<double>(s.containerStartUs) / 1000.0;
    s.durationSec.store(PermilleDurationSec(s), kRelaxed);
    s.inputOpen.store(1, kRelaxed);
    return 0;
}

void PlayerClose(PlayerState& s) {
    s.inputOpen.store(0, kRelaxed);
    // The device first: no callback runs against the FIFO or its lock after this.
    ReleaseOutput(s);
    s.scalerOwner.reset();
    s.pictureScaler = nullptr;
    s.sampleConverter.reset();
    s.videoDecodeFrame.reset();
    s.audioDecodeFrame.reset();
    s.sampleFifo.reset();
    s.fifoLock.reset();
    s.scaledPicture.reset();
    for (int i = 0; i < 4; ++i) {
        s.scaledPlanes[i] = nullptr;
        s.scaledPitches[i] = 0;
    }
    s.readPacket.reset();
    s.videoDecoderContext.reset();
    s.audioDecoderContext.reset();
    s.inputContext.reset();
    s.videoStreamIndex = -1;
    s.audioStreamIndex = -1;
    s.audioClockMs.store(0, kRelaxed);
    s.resyncPending.store(0, kRelaxed);
    s.refreshQuit.store(0, kRelaxed);
    // A seek left over from this playback must not hold up the next one.
    s.seekPending.store(0, kRelaxed);
    s.seekTargetSec.store(-1.0, kRelaxed);
    s.durationSec.store(0, kRelaxed);
    QueueDestroy(&s.videoQueue);
    QueueDestroy(&s.audioQueue);
    s.host = nullptr;
}

// ---- Threads ----

void RefreshThread(PlayerState& s) {
    while (!s.refreshQuit.load(kRelaxed) && !s.stopAll.load(kRelaxed)) {
        SDL_Event event{};
        event.type = kRefreshEventType;
        SDL_PushEvent(&event);  // refused when SDL's queue is full; the next one will do
        SDL_Delay(kRefreshPeriodMs);
    }
}

void PerformSeek(PlayerState& s) {
    // Taken, not just read: a seek asked for while this one runs is done on the next turn.
    if (s.seekPending.exchange(0, std::memory_order_acq_rel) != 1) {
        return;
    }
    const double targetSec = s.seekTargetSec.load(kRelaxed);
    const int64_t targetUs = ClampToInt64(targetSec * 1000000.0) + s.containerStartUs;
    const int result = avformat_seek_file(s.inputContext.get(), -1, INT64_MIN, targetUs, INT64_MAX,
                                          AVSEEK_FLAG_BACKWARD);
    if (result >= 0) {
        if (HasVideo(s)) {
            QueueFlush(&s.videoQueue);
            QueuePut(&s.videoQueue, &FlushMarker);
        }
        if (HasAudio(s)) {
            QueueFlush(&s.audioQueue);
            QueuePut(&s.audioQueue, &FlushMarker);
            SdlLockGuard guard(s.fifoLock.get());
            av_audio_fifo_reset(s.sampleFifo.get());
        }
    }
    if (HasVideo(s)) {
        s.resyncPending.store(1, kRelaxed);
    } else {
        // Without a picture to resynchronise to, the clock and the position follow the target.
        s.audioClockMs.store(targetSec * 1000.0 + s.startMs, kRelaxed);
        ReanchorWallClock(s);
        s.seekTargetSec.store(-1.0, kRelaxed);
        PublishPosition(s, targetSec * 1000.0);
    }
    s.inputEnded.store(0, kRelaxed);
    s.pauseState.store(kPauseStatePlaying, kRelaxed);
}

void ReadThread(PlayerState& s) {
    s.wallBaseMs.store(NowMs(), kRelaxed);
    s.mediaBaseMs.store(0, kRelaxed);
    s.pauseState.store(kPauseStatePlaying, kRelaxed);
    QueueStart(&s.audioQueue);
    QueueStart(&s.videoQueue);
    s.audioClockMs.store(s.startMs, kRelaxed);
    AVPacket* packet = s.readPacket.get();
    while (!s.stopAll.load(kRelaxed)) {
        PerformSeek(s);
        if (HasAudio(s)) {
            if (QueuedSeconds(s.audioQueue, s.audioTimeBase) >= kAudioReadAheadSec) {
                SDL_Delay(kReadQueueFullSleepMs);
                continue;
            }
        } else if (QueuedSeconds(s.videoQueue, s.videoTimeBase) >= kVideoOnlyReadAheadSec) {
            SDL_Delay(kReadQueueFullSleepMs);
            continue;
        }
        if (av_read_frame(s.inputContext.get(), packet) == 0) {
            if (packet->stream_index == s.videoStreamIndex) {
                QueuePut(&s.videoQueue, packet);
            } else if (packet->stream_index == s.audioStreamIndex) {
                QueuePut(&s.audioQueue, packet);
            } else {
                av_packet_unref(packet);
            }
        } else {
            // End of the input or a read error; a later seek can make data flow again.
            s.inputEnded.store(1, kRelaxed);
            SDL_Delay(kReadEndSleepMs);
        }
    }
}

// Drops queued audio up to the absolute time `untilMs`, moving the audio clock along.
void DrainAudioUpTo(PlayerState& s, double untilMs, AVPacket* scratch) {
    while (QueueHoldsPackets(s.audioQueue)) {
        if (QueueGet(&s.audioQueue, scratch, 0) != 1) {
            break;
        }
        if (scratch->data == nullptr) {
            // The seek's marker: the audio decoder still has to forget what it holds.
            s.audioFlushPending.store(1, kRelaxed);
            continue;
        }
        if (scratch->dts != AV_NOPTS_VALUE) {
            s.audioClockMs.store(
                static_cast<double>(scratch->dts) * av_q2d(s.audioTimeBase) * 1000.0, kRelaxed);
            ReanchorWallClock(s);
        }
        av_packet_unref(scratch);
        if (s.audioClockMs.load(kRelaxed) >= untilMs) {
            break;
        }
    }
}

// Ends the resynchronisation after a seek at the frame of absolute time `frameMs`.
void FinishResync(PlayerState& s, double frameMs, AVPacket* scratch) {
    if (HasAudio(s) && !s.wallClockMaster.load(kRelaxed)) {
        s.audioClockMs.store(frameMs, kRelaxed);
        ReanchorWallClock(s);
        DrainAudioUpTo(s, frameMs, scratch);
    } else {
        s.audioClockMs.store(frameMs, kRelaxed);
        ReanchorWallClock(s);
    }
    s.seekTargetSec.store(-1.0, kRelaxed);
    s.resyncPending.store(0, kRelaxed);
}

void PublishVideoPosition(PlayerState& s, double frameMs) {
    const double positionMs = frameMs - s.startMs;
    PublishPosition(s, positionMs);
    const int64_t durationUs = s.inputContext->duration;
    if (durationUs > 0 && positionMs >= static_cast<double>(durationUs) / 1000.0 - kEndMarginMs) {
        s.host->playbackEnded.store(1, kRelaxed);
    }
}

bool VideoTimesThePosition(const PlayerState& s) {
    return !HasAudio(s) || s.wallClockMaster.load(kRelaxed);
}

// Paces, scales and shows one decoded frame; drops it while a seek has not reached its target.
void HandleVideoFrame(PlayerState& s, AVFrame* frame, AVPacket* scratch) {
    double frameMs = static_cast<double>(frame->pts) * av_q2d(s.videoTimeBase) * 1000.0;
    if (frame->pts == AV_NOPTS_VALUE || frame->pts < 0) {
        frameMs = frame->pts == AV_NOPTS_VALUE ? 0 : frameMs;
        if (frame->best_effort_timestamp > 0 && s.videoTimeBase.den > 0) {
            frameMs = static_cast<double>(av_rescale_rnd(frame->best_effort_timestamp,
                                                         int64_t{1000} * s.videoTimeBase.num,
                                                         s.videoTimeBase.den, AV_ROUND_ZERO));
        }
    }
    const bool timed = frame->pts != AV_NOPTS_VALUE && frame->pts >= 0;
    s.lastVideoMs.store(ClampToInt64(frameMs), kRelaxed);

    const double targetSec = s.seekTargetSec.load(kRelaxed);
    if (s.resyncPending.load(kRelaxed) && targetSec >= 0) {
        if (timed && frameMs < targetSec * 1000.0 + s.startMs) {
            // Before the target: decoded, not shown. Dropping audio that is queued far ahead
            // frees the read thread to go on towards the target.
            av_frame_unref(frame);
            if (HasAudio(s) && QueuedSeconds(s.audioQueue, s.audioTimeBase) >= kAudioReadAheadSec &&
                s.videoQueue.byteSize.load(kRelaxed) <= 0) {
                DrainAudioUpTo(s, frameMs, scratch);
            }
            return;
        }
        FinishResync(s, frameMs, scratch);
        s.diagnostics.firstFrameAfterSeekMs.store(frameMs - s.startMs, kRelaxed);
        PublishPosition(s, frameMs - s.startMs);
    }

    const double lead = (frameMs - s.startMs) - static_cast<double>(PlayerClockMs(s));
    if (lead > kAudioStarvedLeadMs && s.videoQueue.byteSize.load(kRelaxed) > 0 &&
        s.audioQueue.byteSize.load(kRelaxed) == 0 && HasAudio(s)) {
        s.wallClockMaster.store(1, kRelaxed);
    }
    for (int step : kPacingStepsMs) {
        if (lead > step) {
            SDL_Delay(step);
            break;
        }
    }

    // The scaler follows the frame's size and format, so a size change never overruns it.
    s.pictureScaler = sws_getCachedContext(s.pictureScaler, frame->width, frame->height,
                                           static_cast<AVPixelFormat>(frame->format), kPreviewWidth,
                                           kPreviewHeight, AV_PIX_FMT_YUV420P, kPreviewScalerFlags,
                                           nullptr, nullptr, nullptr);
    s.scalerOwner.release();
    s.scalerOwner.reset(s.pictureScaler);
    if (s.pictureScaler && s.scaledPicture) {
        sws_scale(s.pictureScaler, frame->data, frame->linesize, 0, frame->height, s.scaledPlanes,
                  s.scaledPitches);
        PresentPicture(s);
        s.diagnostics.framesPresented.fetch_add(1, kRelaxed);
    }
    av_frame_unref(frame);
    if (VideoTimesThePosition(s)) {
        PublishVideoPosition(s, frameMs);
    }
}

// Takes every frame the decoder has after a send (or the drain at the end of the input).
void ReceiveVideoFrames(PlayerState& s, AVPacket* scratch) {
    AVFrame* frame = s.videoDecodeFrame.get();
    while (!s.stopAll.load(kRelaxed)) {
        if (avcodec_receive_frame(s.videoDecoderContext.get(), frame) < 0) {
            break;
        }
        HandleVideoFrame(s, frame, scratch);
    }
}

// The input has ended and no frame reached the seek target (a seek past the end): the seek is
// given up at the last frame, so the playback can end.
void GiveUpResyncAtEnd(PlayerState& s, AVPacket* scratch) {
    if (!s.resyncPending.load(kRelaxed) || s.seekTargetSec.load(kRelaxed) < 0) {
        return;
    }
    const double lastMs = static_cast<double>(s.lastVideoMs.load(kRelaxed));
    FinishResync(s, lastMs, scratch);
    PublishVideoPosition(s, lastMs);
}

void HandleWindowEvent(PlayerState& s, const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            RedrawPicture(s);
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE && s.ownWindow) {
            PlayerStop();
        }
        return;
    }
    if (!s.ownWindow) {
        return;
    }
    if (event.type == SDL_QUIT) {
        PlayerStop();
    } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        const double positionMs = s.host->currentPositionMs.load(kRelaxed);
        switch (event.key.keysym.sym) {
            case SDLK_SPACE:
                PlayerTogglePause();
                break;
            case SDLK_LEFT:
                PlayerSeekToMs(positionMs > kKeySeekStepMs ? positionMs - kKeySeekStepMs : 0);
                break;
            case SDLK_RIGHT:
                PlayerSeekToMs(positionMs + kKeySeekStepMs);
                break;
            case SDLK_ESCAPE:
                PlayerStop();
                break;
            default:
                break;
        }
    }
}

void DisplayLoop(PlayerState& s) {
    AVPacketPtr packet(av_packet_alloc());
    AVPacketPtr scratch(av_packet_alloc());
    if (!packet || !scratch) {
        PlayerStop();
        return;
    }
    bool decoderDrained = false;
    while (!s.stopAll.load(kRelaxed)) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, kEventWaitTimeoutMs)) {
            continue;
        }
        if (event.type != kRefreshEventType) {
            HandleWindowEvent(s, event);
            continue;
        }
        // Refresh events pile up while a frame is paced or the player is paused (one arrives
        // every 5 ms); one stands for all, so a key or an expose behind them is seen at once
        // and SDL's queue never fills up.
        SDL_FlushEvent(kRefreshEventType);
        if (IsPaused(s)) {
            SDL_Delay(kDisplayPausedSleepMs);
            continue;
        }
        if (QueueGet(&s.videoQueue, packet.get(), 0) != 1) {
            if (s.inputEnded.load(kRelaxed) && !decoderDrained &&
                s.videoQueue.byteSize.load(kRelaxed) <= 0) {
                // The frames the decoder still holds are the last of the file.
                decoderDrained = true;
                avcodec_send_packet(s.videoDecoderContext.get(), nullptr);
                ReceiveVideoFrames(s, scratch.get());
                GiveUpResyncAtEnd(s, scratch.get());
            }
            SDL_Delay(kDisplayNoPacketSleepMs);
            continue;
        }
        if (packet->data == nullptr) {
            avcodec_flush_buffers(s.videoDecoderContext.get());
            decoderDrained = false;
            continue;
        }
        if (avcodec_send_packet(s.videoDecoderContext.get(), packet.get()) >= 0) {
            ReceiveVideoFrames(s, scratch.get());
        }
        av_packet_unref(packet.get());
    }
}

// Converts one decoded frame and appends it to the FIFO.
void QueueDecodedAudio(PlayerState& s, AVFrame* decoded) {
    if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && decoded->ch_layout.nb_channels > 0) {
        av_channel_layout_default(&decoded->ch_layout, decoded->ch_layout.nb_channels);
    }
    AVFramePtr output = NewOutputAudioFrame(0);
    if (!output) {
        return;
    }
    int result = swr_convert_frame(s.sampleConverter.get(), output.get(), decoded);
    if (result == AVERROR_INPUT_CHANGED || result == AVERROR_OUTPUT_CHANGED) {
        // The stream changed its format: configure the converter again from this frame.
        swr_close(s.sampleConverter.get());
        av_frame_unref(output.get());
        output = NewOutputAudioFrame(0);
        result = output ? swr_convert_frame(s.sampleConverter.get(), output.get(), decoded) : -1;
    }
    if (result >= 0 && output->nb_samples > 0) {
        SdlLockGuard guard(s.fifoLock.get());
        av_audio_fifo_write(s.sampleFifo.get(), reinterpret_cast<void**>(output->data),
                            output->nb_samples);
    }
}

void ReceiveAudioFrames(PlayerState& s) {
    AVFrame* decoded = s.audioDecodeFrame.get();
    while (avcodec_receive_frame(s.audioDecoderContext.get(), decoded) >= 0) {
        QueueDecodedAudio(s, decoded);
        av_frame_unref(decoded);
    }
}

int FifoSamples(PlayerState& s) {
    SdlLockGuard guard(s.fifoLock.get());
    return av_audio_fifo_size(s.sampleFifo.get());
}

void AudioDecodeThread(PlayerState& s) {
    AVPacketPtr packet(av_packet_alloc());
    if (!packet) {
        PlayerStop();
        return;
    }
    bool decoderDrained = false;
    while (!s.stopAll.load(kRelaxed)) {
        if (IsPaused(s)) {
            SDL_Delay(kAudioWaitSleepMs);
            continue;
        }
        if (HasVideo(s) && s.seekTargetSec.load(kRelaxed) >= 0) {
            // Sound waits for the picture to reach the seek target, unless the picture has run
            // dry while sound piles up: then the seek is given up.
            if (s.audioQueue.byteSize.load(kRelaxed) > 0 &&
                QueuedSeconds(s.audioQueue, s.audioTimeBase) >= kSeekGiveUpAudioSec &&
                s.videoQueue.byteSize.load(kRelaxed) == 0) {
                s.seekTargetSec.store(-1.0, kRelaxed);
                s.resyncPending.store(0, kRelaxed);
                s.audioClockMs.store(static_cast<double>(s.lastVideoMs.load(kRelaxed)), kRelaxed);
                continue;
            }
            SDL_Delay(kAudioWaitSleepMs);
            continue;
        }
        if (FifoSamples(s) >= kSampleFifoLimitSec * kOutputSampleRate) {
            SDL_Delay(kAudioIdleSleepMs);
            continue;
        }
        if (s.audioFlushPending.exchange(0, kRelaxed)) {
            avcodec_flush_buffers(s.audioDecoderContext.get());
            decoderDrained = false;
        }
        if (QueueGet(&s.audioQueue, packet.get(), 0) != 1) {
            if (s.inputEnded.load(kRelaxed) && !decoderDrained &&
                s.audioQueue.byteSize.load(kRelaxed) <= 0) {
                decoderDrained = true;
                avcodec_send_packet(s.audioDecoderContext.get(), nullptr);
                ReceiveAudioFrames(s);
            }
            SDL_Delay(kAudioIdleSleepMs);
            continue;
        }
        if (packet->data == nullptr) {
            avcodec_flush_buffers(s.audioDecoderContext.get());
            decoderDrained = false;
            continue;
        }
        if (avcodec_send_packet(s.audioDecoderContext.get(), packet.get()) >= 0) {
            ReceiveAudioFrames(s);
        }
        av_packet_unref(packet.get());
    }
}

// Without a picture there is no display loop: this one takes SDL's events, and when no sound
// device leads it times the position by the wall clock.
void WaitWithoutVideo(PlayerState& s) {
    while (!s.stopAll.load(kRelaxed)) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kEventWaitTimeoutMs) && event.type != kRefreshEventType) {
            HandleWindowEvent(s, event);
        }
        if (!HasAudio(s) && !IsPaused(s) && s.pauseState.load(kRelaxed) != 0) {
            const double positionMs = static_cast<double>(PlayerClockMs(s));
            PublishPosition(s, positionMs);
            const double durationMs = s.durationSec.load(kRelaxed) * 1000.0;
            const bool unknownEnded = durationMs <= 0 && s.inputEnded.load(kRelaxed);
            if (unknownEnded || (durationMs > 0 && positionMs >= durationMs)) {
                s.host->playbackEnded.store(1, kRelaxed);
                PlayerStop();
            }
        }
    }
}

// Starts a thread; false when it cannot be made.
template <typename Function>
bool StartThread(std::thread& thread, Function function) {
    try {
        thread = std::thread(function);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void JoinIfRunning(std::thread& thread) {
    if (thread.joinable()) {
        thread.join();
    }
}

void ResetDiagnostics(PlayerDiagnostics& diagnostics) {
    diagnostics.framesPresented.store(0, kRelaxed);
    diagnostics.firstFrameAfterSeekMs.store(-1, kRelaxed);
    diagnostics.audioDeviceOpen.store(0, kRelaxed);
    diagnostics.windowMade.store(0, kRelaxed);
}

// Runs one opened playback on its threads and joins them all.
int32_t RunOpenedPlayback(PlayerState& s) {
    std::thread refresh, reader, audio;
    int32_t result = kPlayerRunOk;
    if (!StartThread(refresh, [&s] { RefreshThread(s); })) {
        result = kPlayerRunThreadFailed;
    } else {
        SleepUnlessStopped(s, kReadThreadStartDelayMs);
        if (!StartThread(reader, [&s] { ReadThread(s); })) {
            result = kPlayerRunThreadFailed;
        } else if (HasAudio(s) && !StartThread(audio, [&s] { AudioDecodeThread(s); })) {
            result = kPlayerRunThreadFailed;
        }
    }
    if (result == kPlayerRunOk) {
        if (HasVideo(s)) {
            DisplayLoop(s);
        } else {
            WaitWithoutVideo(s);
        }
    } else {
        PlayerStop();
    }
    // Whatever ended the playback, every loop leaves now.
    s.stopAll.store(1, kRelaxed);
    s.refreshQuit.store(1, kRelaxed);
    JoinIfRunning(refresh);
    JoinIfRunning(reader);
    if (s.audioDevice) {
        SDL_PauseAudioDevice(s.audioDevice.get(), 1);
    }
    JoinIfRunning(audio);
    return result;
}

}  // namespace

PlayerState& GetPlayerState() {
    static PlayerState state;
    return state;
}

int64_t NowMs() {
    return av_gettime_relative() / 1000;
}

int64_t PlayerClockMs(const PlayerState& s) {
    if (HasAudio(s) && !s.wallClockMaster.load(kRelaxed)) {
        return ClampToInt64(s.audioClockMs.load(kRelaxed) -
                            static_cast<double>(s.containerStartUs / 1000));
    }
    return NowMs() - s.wallBaseMs.load(kRelaxed) + s.mediaBaseMs.load(kRelaxed);
}

void ReanchorWallClock(PlayerState& s) {
    const double sinceBase = static_cast<double>(NowMs() - s.wallBaseMs.load(kRelaxed));
    s.mediaBaseMs.store(ClampToInt64((s.audioClockMs.load(kRelaxed) - s.startMs) - sinceBase),
                        kRelaxed);
}

void PublishPosition(PlayerState& s, double positionMs) {
    if (s.host) {
        s.host->currentPositionMs.store(positionMs, kRelaxed);
    }
}

AVFramePtr NewOutputAudioFrame(int samples) {
    AVFramePtr frame(av_frame_alloc());
    if (!frame) {
        return nullptr;
    }
    frame->format = AV_SAMPLE_FMT_S16;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&frame->ch_layout, &stereo);
    frame->sample_rate = kOutputSampleRate;
    if (samples > 0) {
        frame->nb_samples = samples;
        if (av_frame_get_buffer(frame.get(), 0) < 0) {
            return nullptr;
        }
    }
    return frame;
}

int32_t PlayerRun(PlayerHost* host) {
    PlayerState& s = GetPlayerState();
    // A stop asked for from here on ends this playback, even before it has begun.
    const uint64_t stopsBefore = s.stopRequests.load(kRelaxed);
    std::lock_guard<std::mutex> oneAtATime(s.runLock);
    s.stopAll.store(0, kRelaxed);
    s.refreshQuit.store(0, kRelaxed);
    if (s.stopRequests.load(kRelaxed) != stopsBefore) {
        return kPlayerRunOk;
    }
    ResetDiagnostics(s.diagnostics);
    if (!host || host->path.empty()) {
        return AVERROR(ENOENT);
    }
    s.host = host;
    s.filePathUtf8 = host->path;
    s.pauseState.store(0, kRelaxed);
    s.wallClockMaster.store(0, kRelaxed);
    s.seekPending.store(0, kRelaxed);
    s.seekTargetSec.store(-1.0, kRelaxed);
    s.resyncPending.store(0, kRelaxed);
    s.audioFlushPending.store(0, kRelaxed);
    s.wallBaseMs.store(NowMs(), kRelaxed);
    s.mediaBaseMs.store(0, kRelaxed);

    int32_t result = PlayerOpen(s);
    if (result >= 0) {
        result = SetupOutput(s);
    }
    if (result >= 0) {
        if (host->startPositionMs > 0) {
            s.seekTargetSec.store(ClampSeekMs(host->startPositionMs) / 1000.0, kRelaxed);
            s.seekPending.store(1, std::memory_order_release);
        }
        result = RunOpenedPlayback(s);
    }
    PlayerClose(s);
    return result;
}

void PlayerTogglePause() {
    PlayerState& s = GetPlayerState();
    const int32_t state = s.pauseState.load(kRelaxed);
    SDL_Log("# on_pause status=%d", state);
    s.pauseState.store(state == kPauseStatePlaying ? kPauseStatePaused : kPauseStatePlaying,
                       kRelaxed);
}

void PlayerSeekToMs(double ms) {
    PlayerState& s = GetPlayerState();
    s.pauseState.store(kPauseStatePaused, kRelaxed);
    if (!s.inputOpen.load(kRelaxed)) {
        return;
    }
    s.seekTargetSec.store(ClampSeekMs(ms) / 1000.0, kRelaxed);
    s.seekPending.store(1, std::memory_order_release);
}

void PlayerSeekToPermille(int32_t permille) {
    PlayerState& s = GetPlayerState();
    s.pauseState.store(kPauseStatePaused, kRelaxed);
    if (!s.inputOpen.load(kRelaxed)) {
        return;
    }
    // An unknown duration (0) seeks to the beginning; nothing divides by it.
    const double durationSec = s.durationSec.load(kRelaxed);
    const int32_t clamped = std::clamp(permille, 0, kPermilleMax);
    s.seekTargetSec.store(static_cast<double>(clamped) / kPermilleMax * durationSec, kRelaxed);
    s.seekPending.store(1, std::memory_order_release);
}

void PlayerStop() {
    PlayerState& s = GetPlayerState();
    s.stopRequests.fetch_add(1, kRelaxed);
    s.stopAll.store(1, kRelaxed);
    s.refreshQuit.store(1, kRelaxed);
}

int32_t PlayerPauseState() {
    return GetPlayerState().pauseState.load(kRelaxed);
}

const PlayerDiagnostics& GetPlayerDiagnostics() {
    return GetPlayerState().diagnostics;
}
