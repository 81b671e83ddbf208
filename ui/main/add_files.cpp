// SPDX-License-Identifier: GPL-3.0-or-later
// Adding files: the open-file chooser, dropped files, loading a file for cutting (probe, still
// frame, file name, slider and time ranges) and rows of the join list.

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTreeWidgetItem>
#include <QUrl>

#include "app/program_folder.h"
#include "controls/bitmap_slider.h"
#include "controls/check_list_ctrl.h"
#include "controls/time_text.h"
#include "controls/time_wnd.h"
#include "engine/conversion_job.h"
#include "engine/join_rules.h"
#include "engine/media_probe.h"
#include "engine/thumbnail.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/main/quillon_dlg.h"
#include "ui/main/still_frame.h"

namespace {

// Probes the file into the job record; true when it can be cut or joined.
bool ProbeFile(const QString& path) {
    ConversionJob* job = GetConversionJob();
    job->inputPath = path.toUtf8().toStdString();
    const int result = ProbeMedia(job);
    return IsProbedMediaUsable(result, *job);
}

QString FileNameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// The extension column: the file name's extension, or the whole path when it has none.
QString ExtensionText(const QString& path) {
    const std::string extension = FileNameExtension(path.toUtf8().toStdString());
    return extension.empty() ? path : QString::fromStdString(extension);
}

// The texts of a join list row for the file the job record has just probed.
QStringList JoinRowTexts(int rowNumber, const QString& path, const QString& statusWord) {
    const ConversionJob& job = *GetConversionJob();
    const double frameRate = job.srcFrameRateDen != 0
                                 ? static_cast<double>(job.srcFrameRateNum) / job.srcFrameRateDen
                                 : 0.0;
    QStringList texts;
    texts << QString::number(rowNumber) << path << ExtensionText(path)
          << FormatTimeText(static_cast<int>(job.durationUs / 1000))
          << QStringLiteral("%1*%2").arg(job.srcWidth).arg(job.srcHeight)
          << QString::number(static_cast<uint32_t>(job.videoBitRate.load()) / 1000) +
                 QLatin1String(kJoinRowBitRateUnit)
          << QString::asprintf("%5.2f", frameRate) + QLatin1String(kJoinRowFrameRateUnit)
          << statusWord << QString::number(job.videoProfile)
          << QString::number(job.pcmAudio != 0 ? 1 : 0);
    return texts;
}

// Hours, minutes, seconds and milliseconds of a time, as the time text writes them.
struct TimeParts {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int milliseconds = 0;
};

TimeParts PartsOf(int ms) {
    const QString text = FormatTimeText(ms);
    const int firstColon = text.indexOf(QLatin1Char(':'));
    const int lastColon = text.lastIndexOf(QLatin1Char(':'));
    const int dot = text.indexOf(QLatin1Char('.'));
    TimeParts parts;
    parts.hours = text.left(firstColon).toInt();
    parts.minutes = text.mid(firstColon + 1, lastColon - firstColon - 1).toInt();
    parts.seconds = text.mid(lastColon + 1, dot - lastColon - 1).toInt();
    parts.milliseconds = text.mid(dot + 1).toInt();
    return parts;
}

void SetTimeControl(CTimeWnd* control, int upperMs, int valueMs) {
    control->setEnabled(true);
    control->SetLowerLimit(0, 0, 0, 0);
    const TimeParts upper = PartsOf(upperMs);
    control->SetUpperLimit(upper.hours, upper.minutes, upper.seconds, upper.milliseconds);
    const TimeParts value = PartsOf(valueMs);
    control->SetPart(0, value.hours);
    control->SetPart(2, value.minutes);
    control->SetPart(4, value.seconds);
    control->SetPart(6, value.milliseconds);
    control->update();
}

}  // namespace

void CQuillonDlg::ShowUnusableFileMessage(const QString& path) {
    ShowMessageBox(this, mainTexts.Text(kMessageSection, "wj") + FileNameOf(path) +
                             QLatin1Char(' ') + mainTexts.Text(kMessageSection, "wx"));
}

void CQuillonDlg::AppendJoinRow(const QString& path) {
    const int row = fileList->topLevelItemCount();
    if (QTreeWidgetItem* first = fileList->topLevelItem(0)) {
        first->setSelected(false);
    }
    auto* item =
        new QTreeWidgetItem(JoinRowTexts(row + 1, path, mainTexts.Text(kInterfaceSection, "zb")));
    fileList->insertTopLevelItem(row, item);
    fileList->SetCheck(row, true);
    fileList->viewport()->update();
}

void CQuillonDlg::RestoreLoadedFileProbe() {
    // The record's probe fields describe the loaded file again, so the cut works on it.
    if (!cutFilePath.isEmpty()) {
        ProbeFile(cutFilePath);
    }
}

void CQuillonDlg::AddFilesCommand() {
    const QString filter = mainTexts.Text(kInterfaceSection, "symtwj") + QStringLiteral(" (") +
                           QLatin1String(kVideoFilePatterns) + QStringLiteral(");;") +
                           mainTexts.Text(kInterfaceSection, "sywj") + QStringLiteral(" (") +
                           QLatin1String(kAllFilesPattern) + QLatin1Char(')');
    const QStringList paths = ChooseFilesToOpen(this, QString(), QString(), filter);
    if (paths.isEmpty()) {
        return;
    }
    // In cut mode the last usable file of the selection is loaded; a file the user is told is
    // unusable ends the command, and the file loaded before stays loaded.
    QString fileToCut;
    for (const QString& path : paths) {
        // Paints are let through between files; the user's input waits for the end.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!ProbeFile(path)) {
            ShowUnusableFileMessage(path);
            RestoreLoadedFileProbe();
            return;
        }
        directCutAllowed = true;
        if (mode == kModeJoin) {
            AppendJoinRow(path);
        } else {
            fileToCut = path;
        }
    }
    if (mode == kModeJoin) {
        RestoreLoadedFileProbe();
    } else if (!fileToCut.isEmpty()) {
        LoadCutFile(fileToCut);
    }
}

void CQuillonDlg::DropFilesCommand(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    if (mode == kModeJoin) {
        for (const QString& path : paths) {
            if (!ProbeFile(path)) {
                ShowUnusableFileMessage(path);
                break;
            }
            AppendJoinRow(path);
        }
        RestoreLoadedFileProbe();
        return;
    }
    // Cut mode: the first file only.
    const QString& path = paths.first();
    const bool usable = ProbeFile(path);
    directCutAllowed = true;
    if (!usable) {
        ShowUnusableFileMessage(path);
        RestoreLoadedFileProbe();
        return;
    }
    LoadCutFile(path);
}

void CQuillonDlg::LoadCutFile(const QString& path) {
    OnStopPlayback();
    cutFilePath = path;
    QLabel* nameLabel = Label(kIdFileNameLabel);
    nameLabel->setText(FileNameOf(path));
    nameLabel->show();
    Control(kIdAddLarge)->hide();

    ConversionJob* job = GetConversionJob();
    job->currentFile = 0;
    job->clipStartSec[0] = 0;
    thumbnailFile = ProgramFilePath(ProgramFile::StillImage);
    job->thumbnailPath = thumbnailFile.toUtf8().toStdString();
    GrabThumbnail(job);
    preview->SetShowsStillFrame(true);
    preview->update();

    const int64_t durationMs = job->durationUs / 1000;
    const int startMs = static_cast<int>(job->rangeStartUs / 1000);
    const int endMs = static_cast<int>(job->rangeEndUs / 1000);
    // A duration below one millisecond marks the whole slider instead of dividing by zero.
    if (durationMs > 0) {
        seekSlider->SetStartMarker(static_cast<int>(startMs * int64_t{kSeekRangeMax} / durationMs));
        seekSlider->SetEndMarker(static_cast<int>(endMs * int64_t{kSeekRangeMax} / durationMs));
    } else {
        seekSlider->SetStartMarker(kSeekRangeMin);
        seekSlider->SetEndMarker(kSeekRangeMax);
    }

    startText->setText(FormatTimeText(startMs));
    endText->setText(FormatTimeText(endMs));
    Label(kIdLengthLabel)->setText(FormatTimeText(endMs - startMs));
    Label(kIdDurationLabel)->setText(QStringLiteral(" / ") + FormatTimeText(endMs));
    SetTimeControl(startTimeControl, endMs, startMs);
    SetTimeControl(endTimeControl, endMs, endMs);
    seekSlider->setEnabled(true);
}

void CQuillonDlg::DrawThumbnail(QPainter& painter, const QRect& target) {
    DrawStillFrame(painter, target, thumbnailFile);
}

void CQuillonDlg::OpenFilesFromCommandLine(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        // A file manager passes plain paths or file URLs.
        const QUrl url(path);
        files << QFileInfo(url.isLocalFile() ? url.toLocalFile() : path).absoluteFilePath();
    }
    if (files.isEmpty()) {
        return;
    }
    if (files.size() > 1) {
        SwitchToJoinMode();
        for (const QString& path : files) {
            if (!ProbeFile(path)) {
                ShowUnusableFileMessage(path);
                continue;
            }
            AppendJoinRow(path);
        }
        RestoreLoadedFileProbe();
        return;
    }
    DropFilesCommand(files);
}
