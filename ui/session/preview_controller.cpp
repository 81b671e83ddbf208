// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/session/preview_controller.h"

#include <QMetaObject>
#include <cstdio>
#include <mutex>

#include "player/player.h"
#include "player/player_constants.h"

// Hears the player on its threads and hands what it hears to the controller as queued calls.
// Positions come as often as pictures are shown; at most one call waits in the queue for them,
// and it takes the newest.
class PreviewPlaybackListener final : public PlaybackListener {
  public:
    explicit PreviewPlaybackListener(PreviewController* controller) : controller_(controller) {}

    void PositionChanged(uint64_t playback, double positionMs) override {
        std::lock_guard<std::mutex> guard(lock_);
        latestPlayback_ = playback;
        latestMs_ = positionMs;
        if (!controller_ || positionQueued_) {
            return;
        }
        positionQueued_ = true;
        PreviewController* controller = controller_;
        QMetaObject::invokeMethod(
            controller, [controller] { controller->TakePosition(); }, Qt::QueuedConnection);
    }

    void MediaEnded(uint64_t playback) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (PreviewController* controller = controller_) {
            QMetaObject::invokeMethod(
                controller, [controller, playback] { controller->OnMediaEnded(playback); },
                Qt::QueuedConnection);
        }
    }

    void PlaybackClosed(uint64_t playback, int32_t result) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (PreviewController* controller = controller_) {
            QMetaObject::invokeMethod(
                controller,
                [controller, playback, result] { controller->OnPlaybackClosed(playback, result); },
                Qt::QueuedConnection);
        }
    }

    // The user-interface thread: the newest position and its playback.
    void TakeLatest(uint64_t* playback, double* positionMs) {
        std::lock_guard<std::mutex> guard(lock_);
        positionQueued_ = false;
        *playback = latestPlayback_;
        *positionMs = latestMs_;
    }

    // The controller goes: nothing is handed to it any more.
    void Detach() {
        std::lock_guard<std::mutex> guard(lock_);
        controller_ = nullptr;
    }

  private:
    std::mutex lock_;
    PreviewController* controller_;  // under lock_
    uint64_t latestPlayback_ = 0;    // under lock_
    double latestMs_ = 0;            // under lock_
    bool positionQueued_ = false;    // under lock_
};

PreviewController::PreviewController(QObject* parent)
    : QObject(parent),
      listener_(std::make_unique<PreviewPlaybackListener>(this)),
      player_(std::make_unique<Player>(listener_.get())) {}

PreviewController::~PreviewController() {
    listener_->Detach();
    if (!Close(kPlaybackCloseBound)) {
        // A playback that does not close within the bound (a file on a stalled mount) keeps
        // its Player and listener: they are left for the process's end rather than destroyed
        // under its threads.
        std::fprintf(stderr, "trimbly: the preview's playback did not close; left running\n");
        static_cast<void>(player_.release());
        static_cast<void>(listener_.release());
    }
}

void PreviewController::Play(const QString& path, uintptr_t window, double startMs) {
    if (state_ != PlaybackState::kReady) {
        Stop();
    }
    PlaybackRequest request;
    request.path = path.toUtf8().toStdString();
    request.nativeWindow = window;
    request.openOwnWindow = false;
    request.startPositionMs = startMs;
    playback_ = player_->Start(request);
    positionMs_ = startMs;
    SetState(PlaybackState::kPlaying);
}

void PreviewController::Pause() {
    if (state_ == PlaybackState::kPlaying) {
        player_->SetPaused(true);
        SetState(PlaybackState::kPaused);
    }
}

void PreviewController::Resume() {
    if (state_ == PlaybackState::kPaused) {
        player_->SetPaused(false);
        SetState(PlaybackState::kPlaying);
    }
}

void PreviewController::Stop() {
    seekPending_ = false;
    if (state_ == PlaybackState::kReady) {
        return;
    }
    player_->Stop();
    playback_ = 0;
    SetState(PlaybackState::kReady);
}

void PreviewController::SeekToMs(double ms) {
    QueueSeek(ms, -1);
}

void PreviewController::SeekToPermille(int permille) {
    QueueSeek(0, permille < 0 ? 0 : permille);
}

bool PreviewController::Close(std::chrono::milliseconds bound) {
    Stop();
    return player_->WaitFor(bound);
}

void PreviewController::QueueSeek(double ms, int permille) {
    if (state_ == PlaybackState::kReady) {
        return;
    }
    pendingSeekMs_ = ms;
    pendingSeekPermille_ = permille;
    seekPending_ = true;
    if (!seekQueued_) {
        // Seeks asked for before this call runs replace each other: only the newest is made.
        seekQueued_ = true;
        QMetaObject::invokeMethod(this, &PreviewController::MakePendingSeek, Qt::QueuedConnection);
    }
    SetState(PlaybackState::kPlaying);
}

void PreviewController::MakePendingSeek() {
    seekQueued_ = false;
    if (!seekPending_ || state_ == PlaybackState::kReady) {
        return;
    }
    seekPending_ = false;
    ++seeksMade_;
    if (pendingSeekPermille_ >= 0) {
        player_->SeekToPermille(pendingSeekPermille_);
    } else {
        player_->SeekToMs(pendingSeekMs_);
    }
}

void PreviewController::TakePosition() {
    uint64_t playback = 0;
    double positionMs = 0;
    listener_->TakeLatest(&playback, &positionMs);
    if (playback != playback_ || playback_ == 0) {
        return;  // of a playback stopped since
    }
    positionMs_ = positionMs;
    emit positionChanged(positionMs);
}

void PreviewController::OnMediaEnded(uint64_t playback) {
    if (playback != playback_ || playback_ == 0) {
        return;
    }
    // A position still queued belongs to this playback: it comes first.
    TakePosition();
    playback_ = 0;
    seekPending_ = false;
    SetState(PlaybackState::kReady);
    emit mediaEnded();
}

void PreviewController::OnPlaybackClosed(uint64_t playback, int32_t result) {
    if (playback != playback_ || playback_ == 0) {
        return;  // stopped, ended or replaced before it closed
    }
    playback_ = 0;
    seekPending_ = false;
    SetState(PlaybackState::kReady);
    if (result != kPlaybackOk) {
        emit playbackFailed(result);
    }
}

void PreviewController::SetState(PlaybackState state) {
    if (state_ == state) {
        return;
    }
    state_ = state;
    emit stateChanged(state);
}
