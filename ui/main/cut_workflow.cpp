// SPDX-License-Identifier: GPL-3.0-or-later
// The cut workflow: showing the loaded file, the position, the start and end points, the slider
// and the time controls, the keyboard of the cut view, and Convert. The cut session holds the
// position and the points; this file only shows them and hands the user's actions to it.

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "app/time_text.h"
#include "controls/control_constants.h"
#include "controls/seek_slider.h"
#include "controls/time_edit.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/output_choice.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/session/cut_list_model.h"
#include "ui/session/cut_session.h"
#include "ui/session/job_runner.h"
#include "ui/session/preview_controller.h"

namespace {

constexpr int kMsPerSecond = 1000;
constexpr int kMsPerMinute = 60 * kMsPerSecond;
constexpr int kMsPerHour = 60 * kMsPerMinute;

// The value of a time control in milliseconds, read from its parts as its text.
int TimeControlMs(const TimeEdit& control) {
    return ParseTimeText(QString::asprintf("%02d:%02d:%02d.%03d", control.GetPart(0),
                                           control.GetPart(1), control.GetPart(2),
                                           control.GetPart(3)));
}

// Writes a time control's value unless it shows it already (a control being edited keeps its
// state); the hours, minutes and seconds first, then the milliseconds, since each part is
// clamped to the limits as it is set.
void SetTimeControlMs(TimeEdit& control, int ms) {
    ms = std::max(ms, 0);
    if (TimeControlMs(control) == ms) {
        return;
    }
    control.SetPart(kTimePartHours, ms / kMsPerHour);
    control.SetPart(kTimePartMinutes, ms % kMsPerHour / kMsPerMinute);
    control.SetPart(kTimePartSeconds, ms % kMsPerMinute / kMsPerSecond);
    control.SetPart(kTimePartMilliseconds, ms % kMsPerSecond);
    control.update();
}

// The upper limit of a time control: the file's duration.
void SetTimeControlRange(TimeEdit& control, int durationMs) {
    control.setEnabled(true);
    control.SetLowerLimit(0, 0, 0, 0);
    control.SetUpperLimit(durationMs / kMsPerHour, durationMs % kMsPerHour / kMsPerMinute,
                          durationMs % kMsPerMinute / kMsPerSecond, durationMs % kMsPerSecond);
}

}  // namespace

void MainWindow::ShowLoadedCutFile() {
    // The file before stops playing; the session has put position and points on the new one.
    OnStopPlayback();
    directCutAllowed_ = true;
    QLabel* nameLabel = Label(kIdFileNameLabel);
    nameLabel->setText(QFileInfo(cut_->Path()).fileName());
    nameLabel->show();
    Control(kIdAddLarge)->hide();
    const int durationMs = cut_->DurationMs();
    Label(kIdDurationLabel)->setText(QStringLiteral(" / ") + FormatTimeText(durationMs));
    SetTimeControlRange(*startTimeControl_, durationMs);
    SetTimeControlRange(*endTimeControl_, durationMs);
    OnPointsChanged(cut_->StartMs(), cut_->EndMs());
    OnPositionChanged(cut_->PositionMs());
    seekSlider_->setEnabled(true);
}

void MainWindow::OnPositionChanged(int ms) {
    Label(kIdPositionLabel)->setText(FormatTimeText(ms));
    // SetPosition does not notify, so this never seeks. A position the slider gave stays where
    // the slider put it.
    if (!movingBySlider_) {
        seekSlider_->SetPosition(cut_->PermilleOf(ms));
    }
}

void MainWindow::OnPointsChanged(int startMs, int endMs) {
    // Both markers follow both points, also when the end point swapped them.
    seekSlider_->SetStartMarker(cut_->PermilleOf(startMs));
    seekSlider_->SetEndMarker(cut_->DurationMs() > 0 ? cut_->PermilleOf(endMs) : kSeekRangeMax);
    SetTimeControlMs(*startTimeControl_, startMs);
    SetTimeControlMs(*endTimeControl_, endMs);
    startText_->setText(FormatTimeText(startMs));
    endText_->setText(FormatTimeText(endMs));
    Label(kIdLengthLabel)->setText(FormatTimeText(cut_->LengthMs()));
}

void MainWindow::SetStartPoint() {
    if (!cut_->HasFile()) {
        return;
    }
    // A new start point takes the end back to the end of the file.
    cut_->MarkStart();
    seekSlider_->SetMarkerMode(kSliderMarkerStart);
    SegmentMarked();
}

void MainWindow::SetEndPoint() {
    if (!cut_->HasFile()) {
        return;
    }
    // At or before the start, the session swaps them: the old start becomes the end.
    cut_->MarkEnd();
    seekSlider_->SetMarkerMode(kSliderMarkerEnd);
    SegmentMarked();
}

void MainWindow::OnTimeControlChanged(int controlId, int seconds) {
    Q_UNUSED(seconds);
    if (preview_->State() != PlaybackState::kReady) {
        OnStopPlayback();
    }
    if (controlId == kIdStartTime) {
        cut_->SetStartMs(TimeControlMs(*startTimeControl_));
        seekSlider_->SetMarkerMode(kSliderMarkerStart);
    } else if (controlId == kIdEndTime) {
        cut_->SetEndMs(TimeControlMs(*endTimeControl_));
        seekSlider_->SetMarkerMode(kSliderMarkerEnd);
    }
}

void MainWindow::OnSliderChanged(int controlId, int position) {
    Q_UNUSED(controlId);
    Q_UNUSED(position);
    if (preview_->State() == PlaybackState::kPlaying) {
        // The player seeks on its own threads and plays on from there; the window does not wait.
        preview_->SeekToPermille(seekSlider_->GetPosition());
        return;
    }
    // Paused: the playback ends where it is and the exact still frames follow the slider.
    EndPlaybackHere();
    movingBySlider_ = true;
    cut_->MoveTo(cut_->MsOfPermille(seekSlider_->GetPosition()));
    movingBySlider_ = false;
}

void MainWindow::OnTimeTextChanged(int controlId) {
    Q_UNUSED(controlId);
    const int start = ParseTimeText(startText_->text());
    const int end = ParseTimeText(endText_->text());
    Label(kIdLengthLabel)->setText(FormatTimeText(start < end ? end - start : 0));
}

void MainWindow::MovePosition(int deltaMs) {
    if (!cut_->HasFile()) {
        return;
    }
    MovePositionTo(cut_->PositionMs() + deltaMs);
}

bool MainWindow::HandleCutShortcut(QWidget* target, const QKeyEvent& key) {
    if (mode_ != Mode::kCut) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_E && modifiers == Qt::ControlModifier) {
        ConvertCommand();
        return true;
    }
    // Text fields take these keys themselves; a time control only the keys it uses.
    const bool shift = modifiers == Qt::ShiftModifier;
    if ((modifiers != Qt::NoModifier && !shift) || qobject_cast<QLineEdit*>(target) != nullptr ||
        (qobject_cast<TimeEdit*>(target) != nullptr && TimeEdit::UsesKey(key.key()))) {
        return false;
    }
    // Space presses a button or link that Tab moved to, and opens the language list there; a
    // focus left by a click or by the start keeps Space for play and pause.
    if (key.key() == Qt::Key_Space && focusFromKeyboard_ &&
        (qobject_cast<QAbstractButton*>(target) != nullptr ||
         qobject_cast<QComboBox*>(target) != nullptr || qobject_cast<QLabel*>(target) != nullptr)) {
        return false;
    }
    if (shift) {
        // Shift+Left and Shift+Right move one second.
        if (key.key() == Qt::Key_Left || key.key() == Qt::Key_Right) {
            MovePosition(key.key() == Qt::Key_Left ? -kKeyboardShortStepMs : kKeyboardShortStepMs);
            return true;
        }
        return false;
    }
    switch (key.key()) {
        case Qt::Key_Comma:
            StepPicture(-1);
            return true;
        case Qt::Key_Period:
            StepPicture(1);
            return true;
        case Qt::Key_Home:
            MovePositionTo(0);
            return true;
        case Qt::Key_End:
            MovePositionTo(cut_->DurationMs());
            return true;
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
        case Qt::Key_A:
            AddSegmentCommand();
            return true;
        default:
            return false;
    }
}

void MainWindow::ConvertCommand() {
    if (!cut_->HasFile()) {
        ShowMessageBox(this, mainTexts_.Text(kMessageSection, "qxtjsp"));
        return;
    }
    if (jobs_->Running()) {
        return;  // the job before is still ending; the window shows it is busy
    }
    OnStopPlayback();
    // A list of one segment is cut as that one clip.
    const bool oneSegment = cutList_->Count() == 1;
    const int start = oneSegment ? cutList_->Rows().front().startMs : cut_->StartMs();
    const int end = oneSegment ? cutList_->Rows().front().endMs : cut_->EndMs();
    if (cutList_->Count() < 2 && start >= end) {
        ShowMessageBox(this, mainTexts_.TextOr(kMessageSection, "sjcw", kClipTimeWrongText));
        return;
    }

    // The input keeps its name: the engine picks the container for PCM audio itself.
    const QString inputPath = cut_->Path();
    const QString extension = QString::fromStdString(cut_->Media().extension);
    const bool hasExtension = !extension.isEmpty();
    const QFileInfo input(inputPath);
    CutSettingsDialog settings(this);
    settings.fileName = hasExtension ? input.completeBaseName() : input.fileName();
    settings.directAllowed =
        directCutAllowed_ &&
        extension.compare(QLatin1String(kRmvbExtensionText), Qt::CaseInsensitive) != 0;
    settings.requiredBytes = cut_->FileSizeBytes();
    if (RunModal(settings) != QDialog::Accepted) {
        return;
    }
    const Method method = cutChoice.method;
    // Without an extension the direct and the exact cut have no container to keep.
    if (method != Method::kReencode && !hasExtension) {
        ShowMessageBox(this,
                       mainTexts_.TextOr(kMessageSection, "wkzmjq", kNoExtensionDirectCutText));
        return;
    }
    const QString outputExtension =
        method == Method::kReencode ? settings.extension : QLatin1Char('.') + extension;

    CutRequest request;
    request.input = inputPath.toStdString();
    request.startSec = start / static_cast<double>(kMsPerSecond);
    request.endSec = end / static_cast<double>(kMsPerSecond);
    // A taken name gets the next free one from the engine.
    request.output =
        QDir(settings.outputFolder).filePath(settings.fileName + outputExtension).toStdString();
    request.method = method;
    request.encoding = EncodingOfChoice(ChoiceDialog::kCut, cutChoice);

    if (cutList_->Count() > 1) {
        ConvertSegments(request, settings.outputFolder);
        return;
    }

    RunningJob job;
    job.inputs = {request.input};
    job.output = request.output;
    job.outputFolder = settings.outputFolder;
    job.directCut = method == Method::kStreamCopy;
    StartJob(std::move(job), &request, nullptr);
}

void MainWindow::ConvertSegments(const CutRequest& base, const QString& outputFolder) {
    const std::vector<CutListRow>& rows = cutList_->Rows();
    const bool joined =
        AskYesNo(this, mainTexts_.Text(kMessageSection, "cutlistjoin").arg(rows.size()));
    if (joined) {
        SegmentsRequest request;
        request.input = base.input;
        for (const CutListRow& row : rows) {
            request.segments.push_back({row.startMs / static_cast<double>(kMsPerSecond),
                                        row.endMs / static_cast<double>(kMsPerSecond)});
        }
        request.output = base.output;
        request.layout = SegmentsLayout::kJoined;
        request.method = base.method;
        request.encoding = base.encoding;
        RunningJob job;
        job.inputs.assign(rows.size(), request.input);
        job.output = request.output;
        job.outputFolder = outputFolder;
        StartJob(std::move(job), nullptr, nullptr, &request);
        return;
    }
    // One file per segment, named with a counter, each its own job in the queue.
    const QFileInfo output(QString::fromStdString(base.output));
    std::vector<CutRequest> cuts;
    for (size_t i = 0; i < rows.size(); ++i) {
        CutRequest cut = base;
        cut.startSec = rows[i].startMs / static_cast<double>(kMsPerSecond);
        cut.endSec = rows[i].endMs / static_cast<double>(kMsPerSecond);
        QString name = output.completeBaseName();
        name += QLatin1Char('-');
        name += QString::number(i + 1);
        if (!output.suffix().isEmpty()) {
            name += QLatin1Char('.');
            name += output.suffix();
        }
        cut.output = QDir(output.path()).filePath(name).toStdString();
        cuts.push_back(std::move(cut));
    }
    StartCutQueue(std::move(cuts), outputFolder);
}
