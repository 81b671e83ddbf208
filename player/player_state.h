// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A Player's state, shared by its threads; one playback uses it at a time. Not for the Player's
// owner.
//
// Threads: the playback thread (open, SDL output, the event loop that shows pictures and
// publishes the position, close), the read thread (demuxing and seeking), the video decoding
// thread, the audio decoding thread and SDL's audio callback. Every field says who writes it.
//
// Playback numbers: Start gives each playback the next number; a stop ends every playback up to
// the number it names. A stop is a number that only grows, never a flag a new playback clears, so
// it is never lost, whenever it comes.
//
// Seek generations: every seek call takes the next generation number. The read thread performs
// the latest seek and gives both packet queues that number as their serial; packets, pictures,
// the sample FIFO and the clocks carry the serial they come from, so anything from before the
// latest seek is recognised by its serial and dropped, never shown or played.

#include <SDL2/SDL.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/ffmpeg_ptr.h"
#include "player/packet_queue.h"
#include "player/picture_queue.h"
#include "player/player.h"
#include "player/player_clock.h"
#include "player/player_constants.h"
#include "player/sdl_ptr.h"

extern "C" {
#include <libavutil/rational.h>
}

// The latest seek asked for: written by the seek calls (any thread) and by Start, taken by the
// read thread of the playback it was posted for.
struct SeekRequest {
    std::mutex lock;
    std::condition_variable posted;  // wakes the read thread
    // Under lock.
    double targetMs = 0;    // relative to the beginning of the file
    int32_t permille = -1;  // thousandths of the duration instead of targetMs; -1 none
    bool pending = false;
    uint64_t playback = 0;      // the playback it was posted for
    uint64_t pausesAtPost = 0;  // PauseControl::requests when it was posted
    // The generation of the latest seek call; written under lock, read by every thread.
    std::atomic<int64_t> generation{0};
};

// The seek the read thread performed last: written by the read thread, read by the decoders (to
// drop what lies before the target) and the event loop.
struct PerformedSeek {
    std::mutex lock;
    int64_t serial = -1;
    double targetMs = -INFINITY;  // absolute media time; -INFINITY when nothing is dropped
    bool fromSeek = false;        // false for the start of the file
};

// Pause and resume: the seek calls, the pause calls and the read thread (a seek is done) write
// the pause state under lock, so a pause asked for after a seek is never undone by that seek.
struct PauseControl {
    std::mutex lock;
    uint64_t requests = 0;  // pauses asked for (the owner, the own window's key); under lock
};

// The playbacks that have closed: written by each playback thread as it ends, waited on by
// WaitFor.
struct CloseRecord {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t closedThrough = 0;  // every playback up to this number has closed; under lock
};

struct PlayerState {
    explicit PlayerState(PlaybackListener* playbackListener) : listener(playbackListener) {}

    PlaybackListener* const listener;  // may be null

    // Made by PlayerOpen and released by PlayerClose on the playback thread. The other player
    // threads use them only between those two points (they are started after the open and
    // joined before the close).
    AVInputFormatContextPtr inputContext;
    int videoStreamIndex = -1;
    int audioStreamIndex = -1;
    AVCodecContextPtr videoDecoderContext;  // video decoding thread
    AVCodecContextPtr audioDecoderContext;  // audio decoding thread
    AVRational videoTimeBase{0, 1};
    AVRational audioTimeBase{0, 1};
    AVPacketPtr readPacket;         // read thread
    AVFramePtr videoDecodeFrame;    // video decoding thread
    int64_t queuedGeneration = -1;  // video decoding thread: of the last picture queued
    AVFramePtr audioDecodeFrame;    // audio decoding thread
    // Video decoding thread, for pictures SDL cannot take as they are; owned through scalerOwner.
    SwsContext* pictureScaler = nullptr;
    SwsContextPtr scalerOwner;
    PictureQueue pictures;          // video decoding thread -> playback thread
    SwrContextPtr sampleConverter;  // audio decoding thread
    StreamPacketQueue videoQueue;
    StreamPacketQueue audioQueue;
    int openWidth = 0;
    int openHeight = 0;
    std::string filePathUtf8;
    uintptr_t nativeWindow = 0;  // the request's, for the output set-up
    bool openOwnWindow = false;
    int64_t containerStartUs = 0;  // start_time in microseconds, 0 when unknown
    double startMs = 0;            // the same in milliseconds
    double durationMs = 0;         // of the file, 0 when unknown

    // The sample FIFO: audio decoding thread -> audio callback, everything under fifoLock.
    std::mutex fifoLock;
    std::condition_variable fifoSpace;  // the callback took samples
    AVAudioFifoPtr sampleFifo;
    int64_t fifoSerial = -1;  // the generation of the samples in it
    double fifoStartMs = 0;   // absolute media time of its first sample

    // Output (playback thread; the callback uses the device's fields only).
    SdlWindowPtr sdlWindow;
    SdlRendererPtr sdlRenderer;
    SdlTexturePtr sdlTexture;  // made for the size of the picture it shows
    int textureWidth = 0;
    int textureHeight = 0;
    bool ownWindow = false;         // the player made the window: it handles its keys
    bool picturePresented = false;  // the texture holds a picture to redraw on expose
    SdlAudioDevice audioDevice;
    SDL_AudioSpec obtainedSpec{};
    // Audio callback only; kept across playbacks.
    AVFramePtr callbackFrame;
    int callbackFrameSamples = 0;
    int64_t callbackStartedSerial = -1;  // the generation whose sound has begun

    // Playback thread only: what the event loop showed last.
    int64_t shownSerial = -1;
    int64_t shownAtUs = 0;
    double shownPtsMs = 0;
    bool externalPaused = false;

    // Playback thread only: the position last given to the listener.
    double notifiedPositionMs = -1;

    // The playback that holds the state: written by its playback thread before it starts any
    // other thread (and after the previous playback's threads are joined).
    uint64_t playback = 0;

    // Shared words; relaxed unless said otherwise.
    std::atomic<uint64_t> startedPlaybacks{0};  // Start (the owner); read by Stop
    // Stop (any thread, signal handlers too), the end of the media, a failed thread: every
    // playback up to this number ends. Never lowered.
    std::atomic<uint64_t> stoppedThrough{0};
    // Start, the seek and pause calls, the read thread (a seek is done); written under
    // pause.lock, read without it.
    std::atomic<int32_t> pauseState{kPauseStatePlaying};
    PauseControl pause;
    SeekRequest seek;
    PerformedSeek performed;
    std::atomic<int64_t> inputEndedSerial{-1};     // read thread: the input ended in this serial
    std::atomic<int64_t> videoFinishedSerial{-1};  // video decoding thread: decoder drained
    std::atomic<int64_t> audioFinishedSerial{-1};  // audio decoding thread: decoder drained
    // Clocks, one writer each. The audio clock is the time of the sound at the device: the time
    // of the samples handed to it minus what it still holds.
    PlayerClock audioClock;                   // audio callback
    PlayerClock externalClock;                // playback thread: leads without sound
    std::atomic<int32_t> wallClockMaster{0};  // playback thread: the sound ran dry for good
    // Playback thread -> audio callback: the generation of the last picture shown. The sound of
    // a start or a seek waits for its first picture, so the two begin together.
    std::atomic<int64_t> shownGeneration{-1};
    // Playback thread -> the read thread: the duration a permille seek is taken of.
    std::atomic<double> durationSec{0};
    // Start, then the playback thread -> PositionMs.
    std::atomic<double> positionMs{0};
    // Playback thread -> MediaEndReached: the end of the media in the latest playback.
    std::atomic<int32_t> mediaEnded{0};
    std::atomic<PlayerObserver*> observer{nullptr};

    PlayerDiagnostics diagnostics;
    CloseRecord closed;
};

// A picture up to the preview size is shown at its own size; a bigger one is reduced to the
// preview size (the preview size also fits any renderer's biggest texture).
inline bool ShownAtOwnSize(int width, int height) {
    return width <= kPreviewWidth && height <= kPreviewHeight;
}

inline bool HasVideo(const PlayerState& s) {
    return s.videoStreamIndex >= 0;
}
inline bool HasAudio(const PlayerState& s) {
    return s.audioStreamIndex >= 0;
}
inline bool IsPaused(const PlayerState& s) {
    return s.pauseState.load(std::memory_order_relaxed) == kPauseStatePaused;
}
inline int64_t LatestGeneration(const PlayerState& s) {
    return s.seek.generation.load(std::memory_order_acquire);
}
inline bool Stopping(const PlayerState& s) {
    return s.stoppedThrough.load(std::memory_order_relaxed) >= s.playback;
}

// Ends every playback up to `playback` (a lock-free compare-exchange: safe in a signal handler).
void StopThrough(PlayerState& state, uint64_t playback);
// Ends the playback that holds the state (the end of the media, a failed thread, its own window).
inline void EndPlayback(PlayerState& s) {
    StopThrough(s, s.playback);
}
// Pauses or resumes, from the own window's keys as from the owner.
void SetPauseState(PlayerState& state, bool paused);
void TogglePauseState(PlayerState& state);
// Posts a seek to `targetMs` (relative) for the latest playback; a newer one replaces one not yet
// taken.
void PostSeekMs(PlayerState& state, double targetMs);

// The target of the seek performed with `serial` (absolute ms); -INFINITY when nothing before it
// is to be dropped or the serial is no longer the latest.
double SeekTargetFor(PlayerState& state, int64_t serial);
// The time a decoded frame is shown or played at, in absolute milliseconds; `timed` tells whether
// the frame had a usable time.
double FrameTimeMs(const AVFrame* frame, AVRational timeBase, bool* timed);
// An AVFrame in the output sound format, with a buffer for `samples` when positive.
AVFramePtr NewOutputAudioFrame(int samples);
