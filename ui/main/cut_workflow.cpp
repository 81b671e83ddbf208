// SPDX-License-Identifier: GPL-3.0-or-later
// The cut workflow: start and end points, the slider and the time controls while stopped, the
// keyboard of the cut view, and Convert.

#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "app/program_folder.h"
#include "app/time_text.h"
#include "controls/control_constants.h"
#include "controls/seek_slider.h"
#include "controls/time_edit.h"
#include "engine/join_rules.h"
#include "engine/output_name.h"
#include "engine/output_selection.h"
#include "engine/thumbnail.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/output_choice.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/main/preview_surface.h"

namespace {

constexpr int kMsPerSecond = 1000;
constexpr int kMsPerMinute = 60 * kMsPerSecond;
constexpr int kMsPerHour = 60 * kMsPerMinute;

QLabel* LabelOf(const MainWindow& window, int id) {
    return window.findChild<QLabel*>(QString::number(id));
}

QLineEdit* EditOf(const MainWindow& window, int id) {
    return window.findChild<QLineEdit*>(QString::number(id));
}

// The file's duration in whole milliseconds.
int DurationMs() {
    return static_cast<int>(GetConversionJob()->durationUs / 1000);
}

// The value of a time control in milliseconds, read from its parts as its text.
int TimeControlMs(const TimeEdit& control) {
    return ParseTimeText(QString::asprintf("%02d:%02d:%02d.%03d", control.GetPart(0),
                                           control.GetPart(1), control.GetPart(2),
                                           control.GetPart(3)));
}

// Writes a time control's value; the hours, minutes and seconds first, then the milliseconds,
// since each part is clamped to the limits as it is set.
void SetTimeControlMs(TimeEdit& control, int ms) {
    ms = std::max(ms, 0);
    control.SetPart(kTimePartHours, ms / kMsPerHour);
    control.SetPart(kTimePartMinutes, ms % kMsPerHour / kMsPerMinute);
    control.SetPart(kTimePartSeconds, ms % kMsPerMinute / kMsPerSecond);
    control.SetPart(kTimePartMilliseconds, ms % kMsPerSecond);
    control.update();
}

// The slider position (thousandths of the duration) of a time; a file without a duration has
// none, and nothing divides by zero.
int SliderPositionOfMs(double ms, int64_t durationUs) {
    if (durationUs <= 0) {
        return kSeekRangeMin;
    }
    const float fraction =
        static_cast<float>(ms / 1000.0) / static_cast<float>(durationUs / 1000000.0);
    return std::clamp(static_cast<int>(fraction * kSeekRangeMax), kSeekRangeMin, kSeekRangeMax);
}

}  // namespace

void MainWindow::ShowStillFrameAtPosition() {
    ConversionJob& job = *GetConversionJob();
    // The still frame reads the job's input; a join's files may have been probed since.
    job.inputPath = cutFilePath.toUtf8().toStdString();
    job.currentFile = 0;
    job.clipStartSec[0] = currentPositionMs / 1000.0;
    thumbnailFile = ProgramFilePath(ProgramFile::StillImage);
    job.thumbnailPath = thumbnailFile.toUtf8().toStdString();
    GrabThumbnail(&job);
    preview->SetShowsStillFrame(true);
    preview->update();
}

void MainWindow::SetStartPoint() {
    if (cutFilePath.isEmpty()) {
        return;
    }
    seekSlider->SetStartMarker(seekSlider->GetPosition());
    seekSlider->SetMarkerMode(kSliderMarkerStart);
    const int duration = DurationMs();
    const int position = static_cast<int>(currentPositionMs);
    LabelOf(*this, kIdLengthLabel)->setText(FormatTimeText(duration - position));
    // A new start point takes the end back to the end of the file.
    SetTimeControlMs(*startTimeControl, position);
    SetTimeControlMs(*endTimeControl, duration);
}

void MainWindow::SetEndPoint() {
    if (cutFilePath.isEmpty()) {
        return;
    }
    seekSlider->SetEndMarker(seekSlider->GetPosition());
    seekSlider->SetMarkerMode(kSliderMarkerEnd);
    const int start = TimeControlMs(*startTimeControl);
    const int position = static_cast<int>(currentPositionMs);
    if (position > start) {
        EditOf(*this, kIdEndText)->setText(FormatTimeText(position));
        LabelOf(*this, kIdLengthLabel)->setText(FormatTimeText(position - start));
        SetTimeControlMs(*endTimeControl, position);
        return;
    }
    // At or before the start: the old start becomes the end and the position the start.
    EditOf(*this, kIdStartText)->setText(FormatTimeText(position));
    EditOf(*this, kIdEndText)->setText(FormatTimeText(start));
    LabelOf(*this, kIdLengthLabel)->setText(FormatTimeText(start - position));
    SetTimeControlMs(*startTimeControl, position);
    SetTimeControlMs(*endTimeControl, start);
}

void MainWindow::OnTimeControlChanged(int controlId, int seconds) {
    Q_UNUSED(seconds);
    OnStopPlayback();
    const int start = TimeControlMs(*startTimeControl);
    const int end = TimeControlMs(*endTimeControl);
    LabelOf(*this, kIdLengthLabel)->setText(FormatTimeText(start < end ? end - start : 0));
    if (controlId == kIdStartTime || controlId == kIdEndTime) {
        const int time = controlId == kIdStartTime ? start : end;
        currentPositionMs = time;
        seekSlider->setEnabled(true);
        seekSlider->SetPosition(SliderPositionOfMs(time, GetConversionJob()->durationUs));
        if (controlId == kIdStartTime) {
            seekSlider->SetStartMarker(seekSlider->GetPosition());
            seekSlider->SetMarkerMode(kSliderMarkerStart);
        } else {
            seekSlider->SetEndMarker(seekSlider->GetPosition());
            seekSlider->SetMarkerMode(kSliderMarkerEnd);
        }
    }
    LabelOf(*this, kIdPositionLabel)->setText(FormatTimeText(static_cast<int>(currentPositionMs)));
    if (!cutFilePath.isEmpty()) {
        ShowStillFrameAtPosition();
    }
}

void MainWindow::OnSliderChanged(int controlId, int position) {
    Q_UNUSED(controlId);
    Q_UNUSED(position);
    if (playbackState != QLatin1String(kPlaybackReady)) {
        // The player seeks on its own threads and plays on from there; the window does not wait.
        SeekPlaybackToPermille(seekSlider->GetPosition());
        return;
    }
    currentPositionMs = seekSlider->GetPosition() * (GetConversionJob()->durationUs / 1000000.0);
    LabelOf(*this, kIdPositionLabel)->setText(FormatTimeText(static_cast<int>(currentPositionMs)));
    if (!cutFilePath.isEmpty()) {
        ShowStillFrameAtPosition();
    }
}

void MainWindow::OnTimeTextChanged(int controlId) {
    Q_UNUSED(controlId);
    const int start = ParseTimeText(EditOf(*this, kIdStartText)->text());
    const int end = ParseTimeText(EditOf(*this, kIdEndText)->text());
    LabelOf(*this, kIdLengthLabel)->setText(FormatTimeText(start < end ? end - start : 0));
}

void MainWindow::MovePosition(int deltaMs) {
    if (cutFilePath.isEmpty()) {
        return;
    }
    const double target =
        std::clamp(currentPositionMs + deltaMs, 0.0, static_cast<double>(DurationMs()));
    if (playbackState != QLatin1String(kPlaybackReady)) {
        SeekPlaybackToPermille(SliderPositionOfMs(target, GetConversionJob()->durationUs));
        return;
    }
    currentPositionMs = target;
    seekSlider->SetPosition(SliderPositionOfMs(target, GetConversionJob()->durationUs));
    LabelOf(*this, kIdPositionLabel)->setText(FormatTimeText(static_cast<int>(target)));
    ShowStillFrameAtPosition();
}

bool MainWindow::HandleCutShortcut(QWidget* target, const QKeyEvent& key) {
    if (mode != kModeCut) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_E && modifiers == Qt::ControlModifier) {
        ConvertCommand();
        return true;
    }
    // The time controls and text fields take these keys themselves.
    if (modifiers != Qt::NoModifier || qobject_cast<TimeEdit*>(target) != nullptr ||
        qobject_cast<QLineEdit*>(target) != nullptr) {
        return false;
    }
    switch (key.key()) {
        case Qt::Key_Space:
            OnPlayPause();
            return true;
        case Qt::Key_Left:
            MovePosition(-kKeyboardStepMs);
            return true;
        case Qt::Key_Right:
            MovePosition(kKeyboardStepMs);
            return true;
        case Qt::Key_I:
            SetStartPoint();
            return true;
        case Qt::Key_O:
            SetEndPoint();
            return true;
        default:
            return false;
    }
}

void MainWindow::ConvertCommand() {
    if (cutFilePath.isEmpty()) {
        ShowMessageBox(this, mainTexts.Text(kMessageSection, "qxtjsp"));
        return;
    }
    OnStopPlayback();
    const int start = TimeControlMs(*startTimeControl);
    const int end = TimeControlMs(*endTimeControl);
    if (start >= end) {
        ShowMessageBox(this, QString::fromLatin1(kClipTimeWrongText));
        return;
    }
    joinDoneCount = 0;
    ConversionJob& job = *GetConversionJob();
    job.filesShown = 0;
    job.fileCount = 1;
    job.progressPercent = kProgressNotStarted;

    // The input keeps its name: the engine picks the container for PCM audio itself.
    const std::string input = cutFilePath.toUtf8().toStdString();
    const QString extension = QString::fromStdString(FileNameExtension(input));
    const bool hasExtension = !extension.isEmpty();
    CutSettingsDialog settings(this);
    settings.fileName = QFileInfo(cutFilePath).completeBaseName();
    if (!hasExtension) {
        settings.fileName = QFileInfo(cutFilePath).fileName();
    }
    settings.directAllowed =
        directCutAllowed &&
        extension.compare(QLatin1String(kRmvbExtensionText), Qt::CaseInsensitive) != 0;
    const QFileInfo inputInfo(cutFilePath);
    settings.requiredBytes = inputInfo.exists() ? static_cast<quint64>(inputInfo.size()) : 0;
    if (RunModal(settings) != QDialog::Accepted) {
        return;
    }
    const bool reEncode = cutChoice.method == Method::kReencode;
    // Without an extension the direct cut has no container to keep.
    if (!reEncode && !hasExtension) {
        ShowMessageBox(this, QString::fromLatin1(kNoExtensionDirectCutText));
        return;
    }

    job.inputPaths[0] = input;
    job.clipStartSec[0] = start / 1000.0;
    job.clipEndSec[0] = end / 1000.0;
    job.clipLengthSec[0] = job.clipEndSec[0] - job.clipStartSec[0];
    job.reEncode = reEncode ? 1 : 0;
    const QString outputExtension = reEncode ? settings.extension : QLatin1Char('.') + extension;
    const QString wanted =
        QDir(settings.outputFolder).filePath(settings.fileName + outputExtension);
    job.outputPaths[0] = MakeUniqueOutputPath(wanted.toUtf8().toStdString());
    outputPath = QString::fromStdString(job.outputPaths[0]);
    jobOutputFolder = settings.outputFolder;

    if (const auto id =
            CodecIdForName(cutChoice.videoCodecName.toStdString(), CodecHandler::kCut)) {
        job.videoCodecId = *id;
    }
    job.videoBitRate = cutChoice.videoBitRate;
    job.outHeight = cutChoice.height;
    job.outWidth = cutChoice.width;
    job.outFrameRate = FrameRateOfText(cutChoice.frameRateText);
    if (const auto id =
            CodecIdForName(cutChoice.audioCodecName.toStdString(), CodecHandler::kCut)) {
        job.audioCodecId = *id;
    }
    job.audioBitRate = cutChoice.audioBitRate;
    job.audioChannels = cutChoice.channels;
    job.audioSampleRate = cutChoice.sampleRate;
    StartJob();
}
