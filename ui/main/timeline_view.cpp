// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline along the seek slider: the key frames a direct cut can start from as ticks, the
// sound as a strip, the time a direct cut from the start point really starts at, and a small
// picture over the slider where the pointer is. The cut session makes all of it in the
// background; this file shows it. Also the moves that end a playback where it is, so the exact
// still frames take over while stepping.

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/time_edit.h"
#include "engine/waveform.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_surface.h"
#include "ui/session/cut_session.h"
#include "ui/session/preview_controller.h"

namespace {

constexpr double kMsPerSecondF = 1000.0;

QPixmap PixmapOf(const StillFrame& frame) {
    return QPixmap::fromImage(
        QImage(frame.rgb.data(), frame.width, frame.height, frame.stride, QImage::Format_RGB888)
            .copy());
}

}  // namespace

void MainWindow::CreateTimelineControls() {
    directCutLabel_ = new QLabel(this);
    directCutLabel_->setObjectName(QStringLiteral("directCutStart"));
    QPalette palette = directCutLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(kDirectCutStartRgb));
    directCutLabel_->setPalette(palette);
    // Under the points' rows, from the captions' left to the cut list's add button: room for
    // the longest translation.
    const QRect caption = Control(kIdEndCaption)->geometry();
    const int top = std::max(caption.bottom(), endTimeControl_->geometry().bottom());
    const int right = cutListAdd_ != nullptr ? cutListAdd_->geometry().left()
                                             : Control(kIdConvert)->geometry().left();
    directCutLabel_->setGeometry(caption.left(), top + kDirectCutStartGap,
                                 right - kFitGap - caption.left(), kDirectCutStartHeight);
    QFont font = directCutLabel_->font();
    font.setPixelSize(kDirectCutStartHeight - 2);
    directCutLabel_->setFont(font);
    directCutLabel_->hide();

    hoverLabel_ = new QLabel(this);
    hoverLabel_->setObjectName(QStringLiteral("hoverPicture"));
    hoverLabel_->setFrameShape(QFrame::Box);
    hoverLabel_->setAlignment(Qt::AlignCenter);
    hoverLabel_->setStyleSheet(QStringLiteral("background: black; color: white"));
    hoverLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hoverLabel_->hide();

    seekSlider_->setMouseTracking(true);
    seekSlider_->installEventFilter(this);
}

void MainWindow::ConnectTimeline() {
    connect(cut_.get(), &CutSession::keyFramesChanged, this, &MainWindow::ShowKeyFrames);
    connect(cut_.get(), &CutSession::waveformChanged, this, &MainWindow::ShowWaveform);
    connect(cut_.get(), &CutSession::hoverPictureChanged, this, &MainWindow::ShowHoverPicture);
    connect(cut_.get(), &CutSession::pointsChanged, this, &MainWindow::ShowDirectCutStart);
}

void MainWindow::ShowKeyFrames() {
    std::vector<double> fractions;
    const double durationMs = cut_->DurationMs();
    if (durationMs > 0) {
        for (const double timeSec : cut_->KeyFramesSec()) {
            fractions.push_back(std::clamp(timeSec * kMsPerSecondF / durationMs, 0.0, 1.0));
        }
    }
    seekSlider_->SetKeyFrameTicks(std::move(fractions));
    ShowDirectCutStart();
}

void MainWindow::ShowWaveform() {
    const std::vector<float>& peaks = cut_->WaveformPeaks();
    const int columns = seekSlider_->TravelWidth();
    if (peaks.empty() || columns <= 0 || cut_->DurationMs() <= 0) {
        seekSlider_->SetWaveform({});
        return;
    }
    // One column a pixel of the slider at the window's scale.
    const double scale = seekSlider_->devicePixelRatioF();
    seekSlider_->SetWaveform(WaveformColumns(peaks, 0, cut_->DurationMs() / kMsPerSecondF,
                                             static_cast<int>(std::lround(columns * scale))));
}

void MainWindow::ShowDirectCutStart() {
    const int startMs = cut_->StartMs();
    const int directMs = cut_->DirectCutStartMs();
    // Only a start that a direct cut moves back is told (a start before the first picture
    // moves on to it, which the clip shows anyway).
    if (mode_ != Mode::kCut || !cut_->HasFile() || directMs >= startMs) {
        directCutLabel_->hide();
        return;
    }
    directCutLabel_->setText(
        mainTexts_.Text(kInterfaceSection, "zjjqks").arg(FormatTimeText(directMs)));
    directCutLabel_->show();
}

void MainWindow::HandleSliderHover(QEvent* event) {
    if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
        pointerOverSlider_ = false;
        hoverLabel_->hide();
        return;
    }
    if (event->type() != QEvent::MouseMove || !cut_->HasFile() || mode_ != Mode::kCut) {
        return;
    }
    pointerOverSlider_ = true;
    const int x = static_cast<QMouseEvent*>(event)->position().toPoint().x();
    const int ms =
        static_cast<int>(std::lround(seekSlider_->FractionAtPixel(x) * cut_->DurationMs()));
    const QSize box = QSize(kHoverPictureWidth, kHoverPictureHeight) * devicePixelRatioF();
    cut_->RequestHoverPicture(ms, box.width(), box.height());
    // Over the slider, centred on the pointer and kept inside the window.
    const QPoint pointer = seekSlider_->mapTo(this, QPoint(x, 0));
    const int left = std::clamp(pointer.x() - kHoverPictureWidth / 2, 0,
                                std::max(width() - kHoverPictureWidth, 0));
    hoverLabel_->setGeometry(left, pointer.y() - kHoverPictureHeight - kHoverPictureGap,
                             kHoverPictureWidth, kHoverPictureHeight);
}

void MainWindow::ShowHoverPicture() {
    const std::shared_ptr<const StillFrame> frame = cut_->HoverPicture();
    if (frame == nullptr || !pointerOverSlider_ || mode_ != Mode::kCut) {
        return;
    }
    QPixmap picture = PixmapOf(*frame);
    picture.setDevicePixelRatio(devicePixelRatioF());
    hoverLabel_->setPixmap(picture);
    hoverLabel_->show();
    hoverLabel_->raise();
}

void MainWindow::EndPlaybackHere() {
    if (preview_->State() == PlaybackState::kReady) {
        return;
    }
    // Unlike Stop, the position stays where the playback was.
    preview_->Stop();
    previewSurface_->EndPlayback();
    OnPlaybackStateChanged(PlaybackState::kReady);
}

void MainWindow::MovePositionTo(int ms) {
    if (!cut_->HasFile()) {
        return;
    }
    const int target = std::clamp(ms, 0, cut_->DurationMs());
    if (preview_->State() == PlaybackState::kPlaying) {
        preview_->SeekToMs(target);
        return;
    }
    // Stopped or paused: the exact picture of the time, and nothing plays.
    EndPlaybackHere();
    cut_->MoveTo(target);
}

void MainWindow::StepPicture(int direction) {
    if (!cut_->HasFile()) {
        return;
    }
    EndPlaybackHere();
    cut_->StepPicture(direction);
}
