// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's playback: Play/Pause, Stop and the playback timer that mirrors the player's
// position into the time label and the seek slider.

#include <QLabel>
#include <QMetaObject>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "engine/conversion_job.h"
#include "platform/resource_ids.h"
#include "player/player_core.h"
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
    playerHost.playbackEnded.store(0);
    if (cutFilePath.isEmpty()) {
        return;
    }
    if (playbackState == QLatin1String(kPlaybackReady)) {
        // The player starts where the label says (0 after a Stop, the dragged-to time
        // otherwise) as soon as its file is open; nothing here waits for it.
        const double startMs = ParseTimeText(Label(kIdPositionLabel)->text());
        const uintptr_t window = preview->BeginPlayback();
        const std::string path = cutFilePath.toUtf8().toStdString();
        const uint64_t generation = playbackGeneration.load();
        playerHost.currentPositionMs.store(startMs);
        // The previous playback may still be closing: the new thread waits for it, so the two
        // never share the player, and the user-interface thread never waits.
        std::thread previous = std::move(playbackThread);
        playbackThread = std::thread(
            [this, previous = std::move(previous), path, startMs, window, generation]() mutable {
                if (previous.joinable()) {
                    previous.join();
                }
                if (playbackGeneration.load() != generation) {
                    return;  // stopped before it began
                }
                playerHost.path = path;
                playerHost.nativeWindow = window;
                playerHost.openOwnWindow = false;
                playerHost.startPositionMs = startMs;
                playerHost.currentPositionMs.store(startMs);
                playerHost.playbackEnded.store(0);
                PlayerRun(&playerHost);
            });
        playTimerId = startTimer(kPlayTimerPeriodMs);
        playbackState = QString::fromLatin1(kPlaybackPlaying);
        ShowPlayButtonAs(Button(kIdPlayPause), true);
    } else if (playbackState == QLatin1String(kPlaybackPaused)) {
        PlayerTogglePause();
        playbackState = QString::fromLatin1(kPlaybackPlaying);
        ShowPlayButtonAs(Button(kIdPlayPause), true);
    } else {
        PlayerTogglePause();
        playbackState = QString::fromLatin1(kPlaybackPaused);
        ShowPlayButtonAs(Button(kIdPlayPause), false);
    }
    preview->setEnabled(true);
    preview->show();
}

void MainWindow::OnStopPlayback() {
    if (playTimerId != 0) {
        killTimer(playTimerId);
        playTimerId = 0;
    }
    playbackGeneration.fetch_add(1);
    pendingSeekPermille = -1;
    if (playbackThread.joinable()) {
        // The playback winds down and closes on its own thread; the next one waits for it.
        PlayerStop();
    }
    preview->EndPlayback();
    playbackState = QString::fromLatin1(kPlaybackReady);
    ShowPlayButtonAs(Button(kIdPlayPause), false);
    seekSlider->SetPosition(0);
    Label(kIdPositionLabel)->setText(QString::fromLatin1(kZeroTimeText));
}

void MainWindow::OnPlayTimer() {
    const double positionMs = playerHost.currentPositionMs.load();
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
    if (playerHost.playbackEnded.load() == 1) {
        OnStopPlayback();
    }
}

void MainWindow::SeekPlaybackToPermille(int permille) {
    const bool alreadyPosted = pendingSeekPermille >= 0;
    pendingSeekPermille = permille;
    if (!alreadyPosted) {
        // Positions asked for before this runs replace each other: only the latest is sought.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (pendingSeekPermille < 0) {
                    return;  // stopped meanwhile
                }
                const int target = pendingSeekPermille;
                pendingSeekPermille = -1;
                ++seeksPosted;
                PlayerSeekToPermille(target);
            },
            Qt::QueuedConnection);
    }
    // A seek leaves the player playing.
    playbackState = QString::fromLatin1(kPlaybackPlaying);
    ShowPlayButtonAs(Button(kIdPlayPause), true);
}
