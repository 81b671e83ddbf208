// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's playback: Play/Pause and Stop with their states, and the position that the
// playback signals, mirrored into the time label and the seek slider.

#include <QLabel>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "engine/conversion_job.h"
#include "platform/resource_ids.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_surface.h"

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
    if (cutFilePath.isEmpty()) {
        return;
    }
    switch (previewController->State()) {
        case PlaybackState::kReady: {
            // The player starts where the label says (0 after a Stop, the dragged-to time
            // otherwise); a previous playback still closing is waited for on the player's
            // thread, never here.
            const double startMs = ParseTimeText(Label(kIdPositionLabel)->text());
            currentPositionMs = startMs;
            previewController->Play(cutFilePath, preview->BeginPlayback(), startMs);
            break;
        }
        case PlaybackState::kPaused:
            previewController->Resume();
            break;
        case PlaybackState::kPlaying:
            previewController->Pause();
            break;
    }
    preview->setEnabled(true);
    preview->show();
}

void MainWindow::OnStopPlayback() {
    // Ready at once; the playback winds down and closes on its own thread.
    previewController->Stop();
    preview->EndPlayback();
    seekSlider->SetPosition(0);
    Label(kIdPositionLabel)->setText(QString::fromLatin1(kZeroTimeText));
}

void MainWindow::ShowPlaybackState(PlaybackState state) {
    const bool playing = state == PlaybackState::kPlaying;
    playbackState = QString::fromLatin1(state == PlaybackState::kReady ? kPlaybackReady
                                        : playing                      ? kPlaybackPlaying
                                                                       : kPlaybackPaused);
    ShowPlayButtonAs(Button(kIdPlayPause), playing);
}

void MainWindow::OnPlaybackPosition(double positionMs) {
    currentPositionMs = positionMs;
    const QString text = FormatTimeText(static_cast<int>(positionMs));
    // Thousandths of the duration; a file without a duration keeps the slider at 0.
    const int64_t durationUs = GetConversionJob()->durationUs;
    const int position =
        durationUs > 0 ? static_cast<int>(positionMs * 1000000.0 / static_cast<double>(durationUs))
                       : 0;
    QLabel* label = Label(kIdPositionLabel);
    if (label->text() != text) {
        label->setText(text);
    }
    // SetPosition does not notify, so this never seeks.
    if (seekSlider->GetPosition() != position) {
        seekSlider->SetPosition(position);
    }
}

void MainWindow::SeekPlaybackToPermille(int permille) {
    // The controller makes only the newest of the seeks asked for before it gets to them, and a
    // seek leaves the playback playing.
    previewController->SeekToPermille(permille);
}
