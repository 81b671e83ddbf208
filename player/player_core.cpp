// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_core.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "engine/media_errors.h"
#include "engine/media_input.h"
#include "engine/stream_rules.h"
#include "player/player_audio.h"
#include "player/player_constants.h"
#include "player/player_output.h"
#include "player/player_read.h"
#include "player/player_state.h"
#include "player/player_sync.h"
#include "player/player_video.h"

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

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Seek targets are kept inside the range any file can have.
double ClampSeekMs(double ms) {
    constexpr double kMaxSeekMs = 1.0e12;
    return std::isnan(ms) ? 0 : std::clamp(ms, 0.0, kMaxSeekMs);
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
    LimitDecoderPictures(context.get());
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
    if (!s.pictures.Allocate()) {
        return false;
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
    // A file whose streams cannot be read may still play; the decoders decide. Pictures larger
    // than the engine's bound are refused, as the probe refuses them.
    result = FindMediaStreamInfo(input);
    if (result == kErrorPictureTooLarge) {
        return result;
    }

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
    {
        std::lock_guard<std::mutex> guard(s.fifoLock);
        s.sampleFifo.reset(
            av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, kOutputChannels, kSampleFifoInitialSamples));
        s.fifoSerial = -1;
        s.fifoStartMs = 0;
    }
    if (!s.readPacket || !s.videoDecodeFrame || !s.audioDecodeFrame || !s.sampleFifo) {
        return AVERROR(ENOMEM);
    }
    s.containerStartUs = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
    s.startMs = static_cast<double>(s.containerStartUs) / 1000.0;
    s.durationMs = input->duration > 0 ? static_cast<double>(input->duration) / 1000.0 : 0;
    s.durationSec.store(PermilleDurationSec(s), kRelaxed);
    s.inputOpen.store(1, kRelaxed);
    return 0;
}

void PlayerClose(PlayerState& s) {
    s.inputOpen.store(0, kRelaxed);
    // The device first: no callback runs against the FIFO after this.
    ReleaseOutput(s);
    s.scalerOwner.reset();
    s.pictureScaler = nullptr;
    s.pictures.Release();
    s.sampleConverter.reset();
    s.videoDecodeFrame.reset();
    s.audioDecodeFrame.reset();
    {
        std::lock_guard<std::mutex> guard(s.fifoLock);
        s.sampleFifo.reset();
        s.fifoSerial = -1;
    }
    s.readPacket.reset();
    s.videoDecoderContext.reset();
    s.audioDecoderContext.reset();
    s.inputContext.reset();
    s.videoStreamIndex = -1;
    s.audioStreamIndex = -1;
    s.audioClock.Reset();
    s.externalClock.Reset();
    {
        // A seek left over from this playback must not hold up the next one.
        std::lock_guard<std::mutex> guard(s.seek.lock);
        s.seek.pending = false;
    }
    s.durationSec.store(0, kRelaxed);
    QueueDestroy(&s.videoQueue);
    QueueDestroy(&s.audioQueue);
    s.host = nullptr;
}

// ---- The event loop and the threads ----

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

// The playback thread's loop: shows each picture when it is due, publishes the position, handles
// the window's events, and sleeps until the next picture is due, a picture arrives, or a slice
// has passed (events are looked at after each wait: SDL's own timed wait polls every millisecond).
void EventLoop(PlayerState& s) {
    s.shownSerial = -1;
    s.externalPaused = false;
    while (!Stopping(s)) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            HandleWindowEvent(s, event);
        }
        const double waitMs = HasVideo(s) ? RefreshVideo(s) : kWaitSliceMs;
        UpdatePlayback(s);
        if (!Stopping(s)) {
            s.pictures.WaitFor(waitMs);
        }
    }
}

// Starts a thread that counts itself in the diagnostics; false when it cannot be made.
template <typename Function>
bool StartThread(PlayerState& s, std::thread& thread, Function function) {
    s.diagnostics.threadsRunning.fetch_add(1, kRelaxed);
    try {
        thread = std::thread([&s, function] {
            function();
            s.diagnostics.threadsRunning.fetch_sub(1, kRelaxed);
        });
        return true;
    } catch (const std::system_error&) {
        s.diagnostics.threadsRunning.fetch_sub(1, kRelaxed);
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
    diagnostics.framesDropped.store(0, kRelaxed);
    diagnostics.firstFrameAfterSeekMs.store(-1, kRelaxed);
    diagnostics.audioDeviceOpen.store(0, kRelaxed);
    diagnostics.windowMade.store(0, kRelaxed);
    diagnostics.lastShownGeneration.store(-1, kRelaxed);
}

// Runs one opened playback on its threads and joins them all.
int32_t RunOpenedPlayback(PlayerState& s) {
    std::thread reader, video, audio;
    int32_t result = kPlayerRunOk;
    if (!StartThread(s, reader, [&s] { ReadThread(s); }) ||
        (HasVideo(s) && !StartThread(s, video, [&s] { VideoDecodeThread(s); })) ||
        (HasAudio(s) && !StartThread(s, audio, [&s] { AudioDecodeThread(s); }))) {
        result = kPlayerRunThreadFailed;
        PlayerStop();
    } else {
        EventLoop(s);
    }
    // Whatever ended the playback, every loop leaves now.
    s.stopAll.store(1, kRelaxed);
    JoinIfRunning(reader);
    JoinIfRunning(video);
    if (s.audioDevice) {
        SDL_PauseAudioDevice(s.audioDevice.get(), 1);
    }
    JoinIfRunning(audio);
    return result;
}

// Posts a seek to `targetMs` (relative); a newer one replaces one not yet taken.
void PostSeek(PlayerState& s, double targetMs) {
    {
        std::lock_guard<std::mutex> guard(s.seek.lock);
        s.seek.targetMs = ClampSeekMs(targetMs);
        s.seek.pending = true;
        s.seek.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    s.seek.posted.notify_one();
}

}  // namespace

PlayerState& GetPlayerState() {
    static PlayerState state;
    return state;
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
    s.audioClock.Reset();
    s.externalClock.Reset();
    // Nothing of the last playback counts as done in this one.
    s.inputEndedSerial.store(-1, kRelaxed);
    s.videoFinishedSerial.store(-1, kRelaxed);
    s.queuedGeneration = -1;  // no decoding thread runs
    s.audioFinishedSerial.store(-1, kRelaxed);
    s.shownGeneration.store(-1, kRelaxed);
    s.callbackStartedSerial = -1;  // no device is open: the callback does not run

    int32_t result = PlayerOpen(s);
    if (result >= 0) {
        result = SetupOutput(s);
    }
    if (result >= 0) {
        if (host->startPositionMs > 0) {
            PostSeek(s, host->startPositionMs);
        }
        result = RunOpenedPlayback(s);
    }
    PlayerClose(s);
    return result;
}

void PlayerTogglePause() {
    PlayerState& s = GetPlayerState();
    const int32_t state = s.pauseState.load(kRelaxed);
    s.pauseState.store(state == kPauseStatePlaying ? kPauseStatePaused : kPauseStatePlaying,
                       kRelaxed);
}

void PlayerSeekToMs(double ms) {
    PlayerState& s = GetPlayerState();
    s.pauseState.store(kPauseStatePaused, kRelaxed);
    if (!s.inputOpen.load(kRelaxed)) {
        return;
    }
    PostSeek(s, ms);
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
    PostSeek(s, static_cast<double>(clamped) / kPermilleMax * durationSec * 1000.0);
}

void PlayerStop() {
    // Atomic stores only: the command line calls it from a signal handler.
    PlayerState& s = GetPlayerState();
    s.stopRequests.fetch_add(1, kRelaxed);
    s.stopAll.store(1, kRelaxed);
}

int32_t PlayerPauseState() {
    return GetPlayerState().pauseState.load(kRelaxed);
}

int64_t PlayerSeekGeneration() {
    return LatestGeneration(GetPlayerState());
}

const PlayerDiagnostics& GetPlayerDiagnostics() {
    return GetPlayerState().diagnostics;
}

void SetPlayerObserver(PlayerObserver* observer) {
    GetPlayerState().observer.store(observer, std::memory_order_release);
}
