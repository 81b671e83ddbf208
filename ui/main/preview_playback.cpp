// The preview's playback: Play/Pause, Stop and the playback timer that mirrors the player's
// position into the time label and the seek slider.

#include <QLabel>

#include "controls/bitmap_slider.h"
#include "controls/control_button.h"
#include "platform/resource_ids.h"
#include "player/player_core.h"
#include "ui/main/main_constants.h"
#include "ui/main/quillon_dlg.h"

void CQuillonDlg::OnPlayPause() {}

void CQuillonDlg::OnStopPlayback() {
    if (playTimerId != 0) {
        killTimer(playTimerId);
        playTimerId = 0;
    }
    if (playbackThread.joinable()) {
        PlayerStop();
    }
    playbackState = QString::fromLatin1(kPlaybackReady);
    auto* play = findChild<CControlButton*>(QString::number(kIdPlayPause));
    play->setEnabled(false);
    play->SetBitmaps(kBitmapPlayHover, kBitmapPlayNormal, kBitmapPlayNormal, kBitmapPlayHover);
    play->setEnabled(true);
    seekSlider->SetPosition(0);
    findChild<QLabel*>(QString::number(kIdPositionLabel))
        ->setText(QString::fromLatin1(kZeroTimeText));
}

void CQuillonDlg::OnPlayTimer() {}
