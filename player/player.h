// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview player. A Player owns everything its playbacks use: the state, the threads and the
// SDL output. One playback runs at a time per Player; SDL is one per process, so a playback of
// another Player waits until this one has closed. Destroying a Player stops its playback and
// joins every thread first.
//
// Threads: Start, Wait, WaitFor and the destructor belong to the Player's owner (one thread).
// Stop, SetPaused, TogglePause, the seeks and the getters may be called from any thread; Stop
// does only atomic stores, so a signal handler may call it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

struct PlayerState;

// What to play, and where.
struct PlaybackRequest {
    std::string path;            // UTF-8
    uintptr_t nativeWindow = 0;  // X11 window to draw into; 0: see openOwnWindow
    bool openOwnWindow = true;   // without nativeWindow: a window of the player's own, or none
    double startPositionMs = 0;  // where the playback begins (0: the beginning)
};

// Hears what a playback does, on the player's threads: each call must return quickly and must not
// call Start, Wait, WaitFor or destroy the Player. `playback` is the number Start returned.
class PlaybackListener {
  public:
    virtual ~PlaybackListener() = default;
    // The position (ms from the beginning of the file) of the picture shown; without a picture,
    // of the sound (or the wall clock). Called when it changes.
    virtual void PositionChanged(uint64_t playback, double positionMs) = 0;
    // The end of the media was reached; called once, and the playback then closes by itself.
    virtual void MediaEnded(uint64_t playback) = 0;
    // The playback has closed: its file, its output and every thread but the one calling are
    // gone. `result` is kPlaybackOk, kPlaybackThreadFailed or a negative FFmpeg or engine code
    // (the file cannot be played). The last call for this playback.
    virtual void PlaybackClosed(uint64_t playback, int32_t result) = 0;
};

// What a playback showed, for tests and diagnostics. Reset by Start.
struct PlayerDiagnostics {
    std::atomic<int64_t> framesPresented{0};
    std::atomic<int64_t> framesDropped{0};  // late, with the next picture due as well
    // Position (ms from the beginning) of the first frame shown after the last seek; -1 none.
    std::atomic<double> firstFrameAfterSeekMs{-1};
    std::atomic<int32_t> audioDeviceOpen{0};
    std::atomic<int32_t> windowMade{0};
    std::atomic<int64_t> lastShownGeneration{-1};  // of the last picture shown
    std::atomic<int32_t> threadsRunning{0};        // player threads not yet ended
    std::atomic<int32_t> fileOpened{0};            // the playback opened its file
};

// Sees what a playback hands to the screen and to the sound device, on the player's threads, for
// tests and measurements. Set it while no playback runs; it must return quickly.
class PlayerObserver {
  public:
    // The steps of a playback's start, in order.
    enum class StartStep {
        kWaitingForPrevious,  // before it waits for the previous playback to close
        kOpening,             // before it opens the file
        kSettingUpOutput,     // the file is open; before SDL's window and sound device
        kStartingThreads,     // before the read and decoding threads start
    };

    virtual ~PlayerObserver() = default;
    // A picture is shown: its luma plane (the decoded size, or the preview size when it was
    // bigger), its position (ms from the beginning), its seek generation, and the steady time
    // (av_gettime_relative) at which the player checked, just before showing it, that no newer
    // seek had been asked for.
    virtual void PicturePresented(const uint8_t* /*luma*/, int /*pitch*/, int /*width*/,
                                  int /*height*/, double /*positionMs*/, int64_t /*generation*/,
                                  int64_t /*checkedAtUs*/) {}
    // Interleaved 16-bit stereo sound handed to the device at `atUs`, which plays it from then.
    virtual void SoundHanded(const int16_t* /*samples*/, int /*sampleFrames*/,
                             int64_t /*generation*/, int64_t /*atUs*/) {}
    // The playback thread reached a step of the start: the first always, the others only while
    // the playback has not been stopped.
    virtual void StartStepReached(StartStep /*step*/) {}
};

class Player {
  public:
    explicit Player(PlaybackListener* listener = nullptr);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts a playback on a thread of the Player's own and returns its number (1, 2, ...) at
    // once. A playback of this Player still running is stopped; the new one waits for it (and
    // for a playback of any other Player) to close before it opens its file. The playback begins
    // playing, unless SetPaused(true) comes first.
    uint64_t Start(const PlaybackRequest& request);
    // Ends every playback started so far, whenever it comes: before the file is opened, while it
    // opens, while it waits for a previous playback, while it plays or is paused. Returns at once.
    void Stop();
    // Joins the playback threads; the result of the last playback (see PlaybackClosed), or
    // kPlaybackOk when none was started.
    int32_t Wait();
    // Waits up to `bound` for every playback started to close, then joins them; false when one
    // is still running (Wait or the destructor then waits for it).
    bool WaitFor(std::chrono::milliseconds bound);

    // Pauses or resumes the playback (also one that has not yet begun).
    void SetPaused(bool paused);
    // Pauses a playing playback, resumes a paused one.
    void TogglePause();
    // Seeks to a position in milliseconds from the beginning of the file. Pauses at once; the
    // player plays again when the seek is done, unless paused meanwhile. A seek asked for before
    // the file is open is made first thing.
    void SeekToMs(double ms);
    // Seeks to thousandths of the duration (0 to 1000).
    void SeekToPermille(int32_t permille);

    // kPauseStatePaused while paused.
    int32_t PauseState() const;
    // The generation of the latest seek call: each seek call takes the next number.
    int64_t SeekGeneration() const;
    // The position last given to the listener (ms); the start position before the first.
    double PositionMs() const;
    // The number of the latest playback started; 0 before the first.
    uint64_t LatestPlayback() const;
    // Whether the end of the media was reached in the latest playback.
    bool MediaEndReached() const;
    // Whether every playback started has closed (true before the first).
    bool Closed() const;

    const PlayerDiagnostics& Diagnostics() const;
    void SetObserver(PlayerObserver* observer);

  private:
    void RunPlayback(uint64_t playback, const PlaybackRequest& request);

    std::unique_ptr<PlayerState> state_;
    std::thread playbackThread_;  // the latest playback; it joins the one before it first
    // Written by each playback thread as it ends (in order: each joins the one before), read by
    // the owner after joining.
    int32_t lastResult_ = 0;
};
