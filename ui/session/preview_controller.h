// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview's playback, for the window: owns the Player, starts, pauses, resumes, stops and
// seeks a playback of a file into a native window, and tells its state, its position and the end
// of the media by signals. Used on the thread it lives on (the user-interface thread), which it
// never blocks: a new playback waits for the previous one on the player's own thread, the
// position and the end come from the player's threads as queued calls, and only Close waits, with
// a bound.

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

class Player;
class PreviewPlaybackListener;

enum class PlaybackState {
    kReady,    // no playback runs
    kPlaying,  // a playback runs and plays
    kPaused,   // a playback runs and is paused
};

// What the window's close waits for the playback to end, at most.
inline constexpr std::chrono::milliseconds kPlaybackCloseBound{3000};

class PreviewController : public QObject {
    Q_OBJECT

  public:
    explicit PreviewController(QObject* parent = nullptr);
    // Closes (see Close) with kPlaybackCloseBound.
    ~PreviewController() override;

    // Plays `path` (UTF-8 on disk) into the native window `window` (0: without a picture) from
    // `startMs`. A playback that runs is stopped first. Playing at once.
    void Play(const QString& path, uintptr_t window, double startMs);
    // Playing -> paused, and back; nothing in another state.
    void Pause();
    void Resume();
    // Ends the playback (whenever: while it starts, plays or is paused) and is ready at once; the
    // player closes on its own thread.
    void Stop();
    // Seeks the running playback; asked for faster than they are made (a drag of the slider),
    // only the newest is made. A seek leaves the playback playing. Nothing while ready.
    void SeekToMs(double ms);
    void SeekToPermille(int permille);
    // Stops and waits up to `bound` for the playback to close; false when it is still closing.
    bool Close(std::chrono::milliseconds bound);

    PlaybackState State() const { return state_; }
    // The position last signalled (ms from the beginning of the file); the start position of a
    // playback until its first position comes.
    double PositionMs() const { return positionMs_; }
    // Seeks handed to the player so far.
    int SeeksMade() const { return seeksMade_; }
    // The player itself, for tests and measurements (its diagnostics, its pause state).
    const Player& PlayerForTests() const { return *player_; }

  signals:
    void stateChanged(PlaybackState state);
    // The position of the picture shown (of the sound when the file has no picture).
    void positionChanged(double positionMs);
    // The playback reached the end of the media; the state is ready. Once per playback.
    void mediaEnded();
    // The playback ended by itself without reaching the end of the media: the file cannot be
    // played (a negative FFmpeg or engine code) or a player thread cannot be made (1). The
    // state is ready.
    void playbackFailed(int code);

  private:
    friend class PreviewPlaybackListener;

    // Queued from the player's threads; `playback` tells a stale call from a current one.
    void TakePosition();
    void OnMediaEnded(uint64_t playback);
    void OnPlaybackClosed(uint64_t playback, int32_t result);
    void MakePendingSeek();
    void SetState(PlaybackState state);
    void QueueSeek(double ms, int permille);

    // Declared before the player, which uses it until it is destroyed.
    std::unique_ptr<PreviewPlaybackListener> listener_;
    std::unique_ptr<Player> player_;
    PlaybackState state_ = PlaybackState::kReady;
    uint64_t playback_ = 0;  // the playback that runs; 0 while ready
    double positionMs_ = 0;
    // The newest seek asked for and not yet made: a target in ms, or thousandths (>= 0).
    bool seekPending_ = false;
    bool seekQueued_ = false;
    double pendingSeekMs_ = 0;
    int pendingSeekPermille_ = -1;
    int seeksMade_ = 0;
};
