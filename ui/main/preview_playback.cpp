// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's playback: Play/Pause and Stop handed to the preview controller, and what it
// tells (its state, the position, the end of the media) shown by the play button, the time label
// and the seek slider.

#include <QLabel>

#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "platform/orderly_exit.h"
#include "platform/resource_ids.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_surface.h"
#include "ui/session/cut_session.h"
#include "ui/session/preview_controller.h"

namespace {

// The button shows what it does next: pause while playing, play otherwise. It is disabled while
// its pictures change.
void ShowPlayButtonAs(SkinButton* button, bool pause) {
    button->setEnabled(false);
    if (pause) {
        button->SetBitmaps(kBitmapPauseHover, kBitmapPauseNormal, kBitmapPauseNormal,
                           kBitmapPauseHover);
    } else {
        button->SetBitmaps(kBitmapPlayHover, kBitmapPlayNormal, kBitmapPlayNormal,
                           kBitmapPlayHover);
    }
    button->setEnabled(true);
}

}  // namespace

void MainWindow::OnPlayPause() {
    if (!cut_->HasFile()) {
        return;
    }
    switch (preview_->State()) {
        case PlaybackState::kReady: {
            // The player starts at the position shown (0 after a Stop, the dragged-to time
            // otherwise) as soon as its file is open; nothing here waits for it.
            const uintptr_t window = previewSurface_->BeginPlayback();
            RenewOrderlyExitAction();
            preview_->Play(cut_->Path(), window, cut_->PositionMs());
            break;
        }
        case PlaybackState::kPaused:
            preview_->Resume();
            break;
        case PlaybackState::kPlaying:
            preview_->Pause();
            break;
    }
    previewSurface_->setEnabled(true);
    previewSurface_->show();
}

void MainWindow::OnStopPlayback() {
    // The playback winds down and closes on the player's thread; the next one waits for it.
    preview_->Stop();
    previewSurface_->EndPlayback();
    ShowPlayButtonAs(Button(kIdPlayPause), false);
    // The position shown and the one used go back to the beginning together.
    cut_->Rewind();
    if (!cut_->HasFile()) {
        seekSlider_->SetPosition(0);
        Label(kIdPositionLabel)->setText(QString::fromLatin1(kZeroTimeText));
    }
}

void MainWindow::OnPlaybackStateChanged(PlaybackState state) {
    ShowPlayButtonAs(Button(kIdPlayPause), state == PlaybackState::kPlaying);
}

void MainWindow::OnPlaybackPosition(double positionMs) {
    cut_->FollowPlayback(static_cast<int>(positionMs));
}

void MainWindow::OnPlaybackEnded() {
    // The end of the media, or a file that cannot be played: as a Stop.
    OnStopPlayback();
}
