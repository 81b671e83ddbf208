#pragma once

// The player's one module-level state, shared by the core and the output. Not for the host.

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/ffmpeg_ptr.h"
#include "player/packet_queue.h"
#include "player/player_core.h"
#include "player/player_host.h"
#include "player/sdl_ptr.h"

extern "C" {
#include <libavutil/rational.h>
}

struct PlayerState {
    // Made by PlayerOpen and released by PlayerClose on the playback thread. The other player
    // threads use them only between those two points (they are started after the open and
    // joined before the close).
    AVInputFormatContextPtr inputContext;
    int videoStreamIndex = -1;
    int audioStreamIndex = -1;
    AVCodecContextPtr videoDecoderContext;
    AVCodecContextPtr audioDecoderContext;
    AVRational videoTimeBase{0, 1};
    AVRational audioTimeBase{0, 1};
    AVPacketPtr readPacket;               // read thread
    AVFramePtr videoDecodeFrame;          // display loop
    AVFramePtr audioDecodeFrame;          // audio decoding thread
    SwsContext* pictureScaler = nullptr;  // display loop; owned through scalerOwner
    SwsContextPtr scalerOwner;
    AVMemoryPtr<uint8_t> scaledPicture;  // one 1280x720 YUV 4:2:0 picture per playback
    uint8_t* scaledPlanes[4] = {};
    int scaledPitches[4] = {};
    SwrContextPtr sampleConverter;  // audio decoding thread
    AVAudioFifoPtr sampleFifo;      // every read, write and reset under fifoLock
    SdlMutexPtr fifoLock;
    StreamPacketQueue videoQueue;
    StreamPacketQueue audioQueue;
    int openWidth = 0;
    int openHeight = 0;
    std::string filePathUtf8;
    PlayerHost* host = nullptr;
    int64_t containerStartUs = 0;  // start_time in microseconds, 0 when unknown
    double startMs = 0;            // the same in milliseconds

    // Output (playback thread; the callback uses the device's fields only).
    SdlWindowPtr sdlWindow;
    SdlRendererPtr sdlRenderer;
    SdlTexturePtr sdlTexture;
    bool ownWindow = false;         // the player made the window: it handles its keys
    bool picturePresented = false;  // the texture holds a picture to redraw on expose
    SdlAudioDevice audioDevice;
    SDL_AudioSpec obtainedSpec{};
    // Audio callback only; kept across playbacks.
    AVFramePtr callbackFrame;
    int callbackFrameSamples = 0;

    // Shared words; relaxed unless said otherwise.
    // PlayerStop, the audio callback at the end -> every loop; cleared by PlayerRun only, so a
    // stop that comes while the threads start is never lost.
    std::atomic<int32_t> stopAll{0};
    std::atomic<int32_t> refreshQuit{0};    // same writers -> refresh thread
    std::atomic<uint64_t> stopRequests{0};  // counts PlayerStop calls
    std::atomic<int32_t> pauseState{0};     // UI, read thread (seek) -> display, audio, callback
    std::atomic<int32_t> inputEnded{0};     // read thread -> display loop, callback
    // UI -> read thread. seekTargetSec is stored before seekPending is raised (release), and
    // read after seekPending is seen (acquire).
    std::atomic<int32_t> seekPending{0};
    std::atomic<double> seekTargetSec{-1.0};  // -1: no seek outstanding
    std::atomic<int32_t> resyncPending{0};    // read thread -> display loop
    std::atomic<int32_t> wallClockMaster{0};  // display loop (starved audio), set-up -> all
    std::atomic<double> audioClockMs{0};      // last writer wins (see PlayerClockMs)
    std::atomic<int64_t> wallBaseMs{0};
    std::atomic<int64_t> mediaBaseMs{0};
    std::atomic<int64_t> lastVideoMs{0};  // display loop -> audio decoding thread
    // Display loop (it dropped a flush marker with old audio) -> audio decoding thread.
    std::atomic<int32_t> audioFlushPending{0};
    // Playback thread -> UI (for the seek calls, which never touch the input context).
    std::atomic<int32_t> inputOpen{0};
    std::atomic<double> durationSec{0};  // the duration a permille seek is taken of

    PlayerDiagnostics diagnostics;
    std::mutex runLock;  // one playback at a time
};

PlayerState& GetPlayerState();

// Milliseconds of a steady clock (av_gettime() / 1000).
int64_t NowMs();
// The master clock, relative milliseconds.
int64_t PlayerClockMs(const PlayerState& state);
// Makes the wall clock read the relative time of audioClockMs now.
void ReanchorWallClock(PlayerState& state);
// Sets the host's position (relative milliseconds).
void PublishPosition(PlayerState& state, double positionMs);
// An AVFrame in the output sound format, with a buffer for `samples` when positive.
AVFramePtr NewOutputAudioFrame(int samples);
