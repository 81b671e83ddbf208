// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a job on the filled job record, polling its progress and finishing it.
//
// The job ends when its worker thread has returned: the timer sees the worker's end flag, joins
// the thread and only then reads the outcome, so what the user is told is what the engine did.
// "Done" means every entry done; a stop by the user tells nothing; anything else is a failure.

#include <QFileInfo>

#include "controls/check_list_ctrl.h"
#include "engine/conversion_worker.h"
#include "platform/desktop_services.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/dialogs/av_convert_dlg.h"
#include "ui/dialogs/show_message_dig.h"
#include "ui/main/main_constants.h"
#include "ui/main/quillon_dlg.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Shows the outcome for a second.
void ShowOutcome(QWidget* parent, const QString& text) {
    CShowMessageDig message(parent);
    message.message = text;
    RunModal(message);
}

}  // namespace

void CQuillonDlg::StartJob() {
    ConversionJob& job = *GetConversionJob();
    // The worker of an earlier job was joined when that job ended.
    if (jobThread.joinable()) {
        jobThread.join();
    }
    job.currentFile = kNoCurrentFile;
    job.stopRequested = 0;
    job.progressPercent = 0;
    job.isJoin = mode == kModeJoin ? 1 : 0;
    if (!job.isJoin) {
        job.keepSourceBitRate = 0;
    }
    for (int entry = 0; entry < job.fileCount && entry < kMaxJobFiles; ++entry) {
        job.fileResults[static_cast<size_t>(entry)] = kFilePending;
    }
    jobStoppedByUser = false;
    jobWorkerEnded = false;
    jobThread = std::thread([this, &job] {
        ConversionWorker(&job);
        jobWorkerEnded = true;
    });
    jobTimerId = startTimer(kJobTimerPeriodMs);

    CAVConvertDlg dialog(this);
    progressDialog = &dialog;
    connect(&dialog, &CAVConvertDlg::StopConfirmed, this, &CQuillonDlg::OnJobStopConfirmed);
    connect(&dialog, &CAVConvertDlg::OpenFolderWhenDoneChanged, this,
            [this](bool open) { openFolderWhenDone = open; });
    RunModal(dialog);
    progressDialog = nullptr;
}

void CQuillonDlg::OnJobStopConfirmed() {
    jobStoppedByUser = true;
    if (jobTimerId != 0) {
        killTimer(jobTimerId);
        jobTimerId = 0;
    }
    // The worker stops at its next packet and finishes the output as a readable file; it is
    // joined now, so nothing else of the engine runs beside it.
    GetConversionJob()->stopRequested = 1;
    if (jobThread.joinable()) {
        jobThread.join();
    }
    UpdateJoinRowStatus();
}

void CQuillonDlg::UpdateJoinRowStatus() {
    if (mode != kModeJoin) {
        return;
    }
    const ConversionJob& job = *GetConversionJob();
    const int finished = std::min<int>(job.currentFile, job.fileCount);
    const QString done = mainTexts.Text(kMessageSection, "wc");
    const QString failed = mainTexts.Text(kMessageSection, "sb");
    int doneCount = 0;
    for (int entry = 0; entry < job.fileCount && entry < kMaxJobFiles; ++entry) {
        const uint8_t result = job.fileResults[static_cast<size_t>(entry)];
        const int row = entryRows[static_cast<size_t>(entry)];
        QTreeWidgetItem* item = row >= 0 ? fileList->topLevelItem(row) : nullptr;
        if (result == kFileDone && entry < finished) {
            ++doneCount;
            if (item != nullptr && item->text(kColumnStatus) != done) {
                item->setText(kColumnStatus, done);
                fileList->SetCheck(row, false);
            }
        } else if (result == kFileFailed && item != nullptr &&
                   item->text(kColumnStatus) != failed) {
            item->setText(kColumnStatus, failed);
        }
    }
    joinDoneCount = doneCount;
}

void CQuillonDlg::JobTimerTick() {
    ConversionJob& job = *GetConversionJob();
    // Read first: once the worker has ended, every value read after it is final.
    const bool ended = jobWorkerEnded;
    const int current = job.currentFile;
    const int percent = job.progressPercent;
    const bool join = mode == kModeJoin;
    if (!join) {
        job.filesShown = 1;
    }
    const int shown = std::max(job.filesShown, 1);
    UpdateJoinRowStatus();

    if (progressDialog != nullptr) {
        QString name = cutFilePath;
        if (join) {
            const int row = current >= 0 && current < kMaxJobFiles
                                ? entryRows[static_cast<size_t>(current)]
                                : -1;
            const QTreeWidgetItem* item = row >= 0 ? fileList->topLevelItem(row) : nullptr;
            name = item != nullptr ? item->text(kColumnPath) : QString();
        }
        if (percent >= 0 && current < shown) {
            progressDialog->SetCurrentLine(name + QStringLiteral("   ") + QString::number(percent) +
                                           QStringLiteral("% ") +
                                           mainTexts.Text(kMessageSection, "wjwc"));
        }
        progressDialog->SetOverallLine(QString::number(joinDoneCount) + QLatin1Char(' ') +
                                       mainTexts.Text(kMessageSection, "wjwczg") +
                                       QLatin1Char(' ') + QString::number(shown) +
                                       QLatin1Char(' ') + mainTexts.Text(kMessageSection, "wj1"));
        progressDialog->SetOverallPercent(joinDoneCount * 100 / shown);
        if (percent >= 0 && percent <= 100) {
            progressDialog->SetCurrentPercent(percent);
        }
    }

    if (!ended) {
        // A failed entry ends the job: the worker is asked to stop, and its end awaited.
        for (int entry = 0; entry <= current && entry < job.fileCount; ++entry) {
            if (job.fileResults[static_cast<size_t>(entry)] == kFileFailed) {
                job.stopRequested = 1;
                break;
            }
        }
        return;
    }
    FinishJob();
}

void CQuillonDlg::FinishJob() {
    if (jobTimerId != 0) {
        killTimer(jobTimerId);
        jobTimerId = 0;
    }
    if (jobThread.joinable()) {
        jobThread.join();
    }
    // The engine names the file it really wrote (the next free name when the chosen one was
    // taken meanwhile).
    if (!GetConversionJob()->outputWritten.empty()) {
        outputPath = QString::fromStdString(GetConversionJob()->outputWritten);
    }
    bool openFolder = openFolderWhenDone;
    if (progressDialog != nullptr) {
        openFolder = progressDialog->OpenFolderWhenDone();
        progressDialog->CloseRoutine();
    }
    UpdateJoinRowStatus();
    if (jobStoppedByUser) {
        return;
    }
    const ConversionJob& job = *GetConversionJob();
    // The entry to name: the first that failed, else the first not done.
    int failedEntry = -1;
    int notDoneEntry = -1;
    for (int entry = 0; entry < job.fileCount && entry < kMaxJobFiles; ++entry) {
        const uint8_t result = job.fileResults[static_cast<size_t>(entry)];
        if (result == kFileFailed && failedEntry < 0) {
            failedEntry = entry;
        }
        if (result != kFileDone && notDoneEntry < 0) {
            notDoneEntry = entry;
        }
    }
    const bool allDone = job.fileCount > 0 && notDoneEntry < 0;
    if (failedEntry < 0) {
        failedEntry = std::max(notDoneEntry, 0);
    }
    const bool join = mode == kModeJoin;
    if (allDone) {
        ShowOutcome(this, mainTexts.Text(kMessageSection, join ? "hbcg" : "jqcg"));
        if (openFolder) {
            OpenFolderInShell(jobOutputFolder);
        }
        return;
    }
    ShowOutcome(this, mainTexts.Text(kMessageSection, join ? "hbsb" : "jqsb"));
    if (join) {
        // Which file, and what the engine found.
        const WorkerFailure step = job.failureStep;
        const int code = job.failureCode;
        const QString file =
            IsOutputFailure(step)
                ? outputPath
                : QString::fromStdString(job.inputPaths[static_cast<size_t>(failedEntry)]);
        QString reason = QString::fromLatin1(WorkerFailureText(step));
        if (code < 0) {
            char text[AV_ERROR_MAX_STRING_SIZE] = {};
            av_strerror(code, text, sizeof text);
            reason += QStringLiteral(": ") + QString::fromUtf8(text);
        }
        ShowMessageBox(this, file + QStringLiteral(": ") + reason);
        return;
    }
    // A failed cut is offered again at once, without the direct method.
    directCutAllowed = false;
    QMetaObject::invokeMethod(this, &CQuillonDlg::ConvertCommand, Qt::QueuedConnection);
}
