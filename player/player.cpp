// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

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
    s.diagnostics.fileOpened.store(1, kRelaxed);
    return 0;
}

void PlayerClose(PlayerState& s) {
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
    s.durationSec.store(0, kRelaxed);
    QueueDestroy(&s.videoQueue);
    QueueDestroy(&s.audioQueue);
}

// ---- The event loop and the threads ----

void HandleWindowEvent(PlayerState& s, const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            RedrawPicture(s);
        } else if (event.window.event == SDL_WINDOWEVENT_CLOSE && s.ownWindow) {
            EndPlayback(s);
        }
        return;
    }
    if (!s.ownWindow) {
        return;
    }
    if (event.type == SDL_QUIT) {
        EndPlayback(s);
    } else if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        const double positionMs = s.positionMs.load(kRelaxed);
        switch (event.key.keysym.sym) {
            case SDLK_SPACE:
                TogglePauseState(s);
                break;
            case SDLK_LEFT:
                PostSeekMs(s, positionMs > kKeySeekStepMs ? positionMs - kKeySeekStepMs : 0);
                break;
            case SDLK_RIGHT:
                PostSeekMs(s, positionMs + kKeySeekStepMs);
                break;
            case SDLK_ESCAPE:
                EndPlayback(s);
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
    diagnostics.fileOpened.store(0, kRelaxed);
}

// Runs one opened playback on its threads and joins them all.
int32_t RunOpenedPlayback(PlayerState& s) {
    std::thread reader, video, audio;
    int32_t result = kPlaybackOk;
    if (!StartThread(s, reader, [&s] { ReadThread(s); }) ||
        (HasVideo(s) && !StartThread(s, video, [&s] { VideoDecodeThread(s); })) ||
        (HasAudio(s) && !StartThread(s, audio, [&s] { AudioDecodeThread(s); }))) {
        result = kPlaybackThreadFailed;
    } else {
        EventLoop(s);
    }
    // Whatever ended the playback, every loop leaves now.
    EndPlayback(s);
    JoinIfRunning(reader);
    JoinIfRunning(video);
    if (s.audioDevice) {
        SDL_PauseAudioDevice(s.audioDevice.get(), 1);
    }
    JoinIfRunning(audio);
    return result;
}

// Posts a seek for the latest playback. The caller holds neither lock.
void PostSeek(PlayerState& s, double targetMs, int32_t permille) {
    uint64_t pauses = 0;
    {
        // A seek pauses at once; the read thread resumes when it is done, unless a pause is
        // asked for after this.
        std::lock_guard<std::mutex> guard(s.pause.lock);
        s.pauseState.store(kPauseStatePaused, kRelaxed);
        pauses = s.pause.requests;
    }
    {
        std::lock_guard<std::mutex> guard(s.seek.lock);
        s.seek.targetMs = ClampSeekMs(targetMs);
        s.seek.permille = permille;
        s.seek.pending = true;
        s.seek.playback = s.startedPlaybacks.load(kRelaxed);
        s.seek.pausesAtPost = pauses;
        s.seek.generation.fetch_add(1, std::memory_order_acq_rel);
    }
    s.seek.posted.notify_one();
}

// SDL is one per process: the playback that holds this slot is the only one using SDL (its
// events, its video and sound subsystems, the wrapped host window). Never destroyed, so nothing
// still running as the process ends can find it gone.
struct SdlPlaybackSlot {
    std::mutex lock;
    std::condition_variable freed;
    bool taken = false;  // under lock
};
SdlPlaybackSlot& TheSdlPlaybackSlot() {
    static auto* slot = new SdlPlaybackSlot;
    return *slot;
}

// Waits for the slot, looking at a stop every slice; false when stopped first.
bool TakeSdlPlaybackSlot(PlayerState& s) {
    SdlPlaybackSlot& slot = TheSdlPlaybackSlot();
    std::unique_lock<std::mutex> guard(slot.lock);
    while (!Stopping(s)) {
        if (!slot.taken) {
            slot.taken = true;
            return true;
        }
        slot.freed.wait_for(guard, std::chrono::milliseconds(kWaitSliceMs));
    }
    return false;
}

void ReleaseSdlPlaybackSlot() {
    SdlPlaybackSlot& slot = TheSdlPlaybackSlot();
    {
        std::lock_guard<std::mutex> guard(slot.lock);
        slot.taken = false;
    }
    slot.freed.notify_all();
}

// The observer hears a step of the start only while the playback has not been stopped; true
// when the start goes on.
bool ReachStartStep(PlayerState& s, PlayerObserver::StartStep step) {
    if (Stopping(s)) {
        return false;
    }
    if (PlayerObserver* observer = s.observer.load(std::memory_order_acquire)) {
        observer->StartStepReached(step);
    }
    return !Stopping(s);
}

// Opens, plays and closes one playback that holds the SDL slot.
int32_t PlayOpenedSlot(PlayerState& s) {
    if (!ReachStartStep(s, PlayerObserver::StartStep::kOpening)) {
        return kPlaybackOk;
    }
    int32_t result = PlayerOpen(s);
    if (result >= 0 && ReachStartStep(s, PlayerObserver::StartStep::kSettingUpOutput)) {
        result = SetupOutput(s);
        if (result >= 0 && ReachStartStep(s, PlayerObserver::StartStep::kStartingThreads)) {
            result = RunOpenedPlayback(s);
        }
    }
    PlayerClose(s);
    return result;
}

void MarkClosed(PlayerState& s, uint64_t playback) {
    {
        std::lock_guard<std::mutex> guard(s.closed.lock);
        s.closed.closedThrough = std::max(s.closed.closedThrough, playback);
    }
    s.closed.changed.notify_all();
}

}  // namespace

void StopThrough(PlayerState& s, uint64_t playback) {
    uint64_t stopped = s.stoppedThrough.load(kRelaxed);
    while (stopped < playback && !s.stoppedThrough.compare_exchange_weak(stopped, playback)) {
    }
}

void SetPauseState(PlayerState& s, bool paused) {
    std::lock_guard<std::mutex> guard(s.pause.lock);
    if (paused) {
        ++s.pause.requests;
    }
    s.pauseState.store(paused ? kPauseStatePaused : kPauseStatePlaying, kRelaxed);
}

void TogglePauseState(PlayerState& s) {
    std::lock_guard<std::mutex> guard(s.pause.lock);
    const bool pause = s.pauseState.load(kRelaxed) != kPauseStatePaused;
    if (pause) {
        ++s.pause.requests;
    }
    s.pauseState.store(pause ? kPauseStatePaused : kPauseStatePlaying, kRelaxed);
}

void PostSeekMs(PlayerState& s, double targetMs) {
    PostSeek(s, targetMs, -1);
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

Player::Player(PlaybackListener* listener) : state_(std::make_unique<PlayerState>(listener)) {}

Player::~Player() {
    Stop();
    Wait();
}

uint64_t Player::Start(const PlaybackRequest& request) {
    PlayerState& s = *state_;
    const uint64_t playback = s.startedPlaybacks.load(kRelaxed) + 1;
    // The previous playback ends. Its threads use the state until the new playback has joined
    // them, so only what a stopped playback may still see without harm is set here: the rest is
    // set by the new playback's thread.
    StopThrough(s, playback - 1);
    s.startedPlaybacks.store(playback, kRelaxed);
    ResetDiagnostics(s.diagnostics);
    s.positionMs.store(std::max(0.0, request.startPositionMs), kRelaxed);
    s.mediaEnded.store(0, kRelaxed);
    SetPauseState(s, false);
    {
        // A seek left from before is dropped; the start position is the first seek made.
        std::lock_guard<std::mutex> guard(s.seek.lock);
        s.seek.pending = false;
    }
    if (request.startPositionMs > 0) {
        PostSeek(s, request.startPositionMs, -1);
        SetPauseState(s, false);  // the start position does not pause
    }

    // The new thread owns the previous one and joins it first. Should the thread not be made,
    // the previous one stays here to be joined.
    auto previous = std::make_unique<std::thread>(std::move(playbackThread_));
    std::thread* previousThread = previous.get();
    try {
        playbackThread_ = std::thread([this, previousThread, playback, request] {
            std::unique_ptr<std::thread> owned(previousThread);
            if (PlayerObserver* observer = state_->observer.load(std::memory_order_acquire)) {
                observer->StartStepReached(PlayerObserver::StartStep::kWaitingForPrevious);
            }
            if (owned->joinable()) {
                owned->join();
            }
            RunPlayback(playback, request);
        });
        previous.release();
    } catch (const std::system_error&) {
        playbackThread_ = std::move(*previous);
        MarkClosed(s, playback);
        if (s.listener) {
            s.listener->PlaybackClosed(playback, kPlaybackThreadFailed);
        }
    }
    return playback;
}

void Player::RunPlayback(uint64_t playback, const PlaybackRequest& request) {
    PlayerState& s = *state_;
    // Every thread of the playbacks before is joined: the state is this playback's now.
    s.playback = playback;
    int32_t result = kPlaybackOk;
    if (TakeSdlPlaybackSlot(s)) {
        s.filePathUtf8 = request.path;
        s.nativeWindow = request.nativeWindow;
        s.openOwnWindow = request.openOwnWindow;
        s.notifiedPositionMs = -1;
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
        result = request.path.empty() ? AVERROR(ENOENT) : PlayOpenedSlot(s);
        ReleaseSdlPlaybackSlot();
    }
    lastResult_ = result;
    if (s.listener) {
        s.listener->PlaybackClosed(playback, result);
    }
    MarkClosed(s, playback);
}

void Player::Stop() {
    // Atomic operations only: the command line calls it from a signal handler.
    PlayerState& s = *state_;
    StopThrough(s, s.startedPlaybacks.load(kRelaxed));
}

int32_t Player::Wait() {
    if (playbackThread_.joinable()) {
        playbackThread_.join();
    }
    return lastResult_;
}

bool Player::WaitFor(std::chrono::milliseconds bound) {
    PlayerState& s = *state_;
    const uint64_t started = s.startedPlaybacks.load(kRelaxed);
    {
        std::unique_lock<std::mutex> guard(s.closed.lock);
        if (!s.closed.changed.wait_for(guard, bound,
                                       [&] { return s.closed.closedThrough >= started; })) {
            return false;
        }
    }
    Wait();
    return true;
}

void Player::SetPaused(bool paused) {
    SetPauseState(*state_, paused);
}

void Player::TogglePause() {
    TogglePauseState(*state_);
}

void Player::SeekToMs(double ms) {
    PostSeek(*state_, ms, -1);
}

void Player::SeekToPermille(int32_t permille) {
    PostSeek(*state_, 0, std::clamp(permille, 0, kPermilleMax));
}

int32_t Player::PauseState() const {
    return state_->pauseState.load(kRelaxed);
}

int64_t Player::SeekGeneration() const {
    return LatestGeneration(*state_);
}

double Player::PositionMs() const {
    return state_->positionMs.load(kRelaxed);
}

uint64_t Player::LatestPlayback() const {
    return state_->startedPlaybacks.load(kRelaxed);
}

bool Player::MediaEndReached() const {
    return state_->mediaEnded.load(kRelaxed) != 0;
}

bool Player::Closed() const {
    PlayerState& s = *state_;
    std::lock_guard<std::mutex> guard(s.closed.lock);
    return s.closed.closedThrough >= s.startedPlaybacks.load(kRelaxed);
}

const PlayerDiagnostics& Player::Diagnostics() const {
    return state_->diagnostics;
}

void Player::SetObserver(PlayerObserver* observer) {
    state_->observer.store(observer, std::memory_order_release);
}
