// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a cut or join through the job runner, showing its progress in the progress dialog and
// telling its end.
//
// The job runs in a child process and reports by signals: its progress as it goes, its end once
// the child has ended, so what the user is told is what the engine did. "Done" means every entry
// done and the output placed; a stop by the user tells nothing; anything else is a failure, told
// with its reason (the file, the step and why, or how the job's process ended).

#include <QFileInfo>
#include <algorithm>

#include "platform/desktop_services.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "platform/orderly_exit.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/timed_notice.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/session/cut_session.h"
#include "ui/session/job_runner.h"
#include "ui/session/join_list_model.h"

namespace {

// Shows the outcome for a second.
void ShowOutcome(QWidget* parent, const QString& text) {
    TimedNotice message(parent);
    message.message = text;
    RunModal(message);
}

}  // namespace

void MainWindow::StartJob(RunningJob job, const CutRequest* cut, const JoinRequest* join) {
    const bool started = cut != nullptr ? jobs_->Start(*cut) : jobs_->Start(*join);
    if (!started) {
        return;
    }
    RenewOrderlyExitAction();
    runningJob_ = std::make_unique<RunningJob>(std::move(job));
    jobStoppedByUser_ = false;
    SetBusy(true);

    JobProgressDialog dialog(this);
    progressDialog_ = &dialog;
    OnJobProgress(jobs_->Progress());
    connect(&dialog, &JobProgressDialog::StopConfirmed, this, &MainWindow::OnJobStopConfirmed);
    connect(&dialog, &JobProgressDialog::OpenFolderWhenDoneChanged, this,
            [this](bool open) { openFolderWhenDone_ = open; });
    // A job that has ended meanwhile closes the dialog as soon as it is shown.
    if (!jobs_->Running()) {
        QMetaObject::invokeMethod(&dialog, &JobProgressDialog::CloseRoutine, Qt::QueuedConnection);
    }
    RunModal(dialog);
    progressDialog_ = nullptr;
}

void MainWindow::OnJobProgress(const JobProgress& progress) {
    if (progressDialog_ == nullptr || runningJob_ == nullptr) {
        return;
    }
    const int entries = std::max(progress.entries, 1);
    const int entry = std::clamp(progress.entry, 0, entries - 1);
    // The entries before the one in work are done.
    const int done = entry;
    const QString name =
        static_cast<size_t>(entry) < runningJob_->inputs.size()
            ? QString::fromStdString(runningJob_->inputs[static_cast<size_t>(entry)])
            : QString();
    progressDialog_->SetCurrentLine(name + QStringLiteral("   ") +
                                    QString::number(progress.percent) + QStringLiteral("% ") +
                                    mainTexts_.Text(kMessageSection, "wjwc"));
    progressDialog_->SetOverallLine(QString::number(done) + QLatin1Char(' ') +
                                    mainTexts_.Text(kMessageSection, "wjwczg") + QLatin1Char(' ') +
                                    QString::number(entries) + QLatin1Char(' ') +
                                    mainTexts_.Text(kMessageSection, "wj1"));
    progressDialog_->SetCurrentPercent(progress.percent);
    progressDialog_->SetOverallPercent(progress.totalPercent);
}

void MainWindow::OnJobStopConfirmed() {
    // The child ends its job in order and removes the partial output; its end comes as a
    // signal, with the window responsive meanwhile.
    jobStoppedByUser_ = true;
    jobs_->Stop();
}

void MainWindow::OnJobFinished(const JobEnd& end) {
    SetBusy(false);
    const std::unique_ptr<RunningJob> job = std::move(runningJob_);
    if (job != nullptr && job->join) {
        joinList_->ShowJobEnd(job->rowIds, end.result);
    }
    bool openFolder = openFolderWhenDone_;
    if (progressDialog_ != nullptr) {
        openFolder = progressDialog_->OpenFolderWhenDone();
        progressDialog_->CloseRoutine();
    }
    if (closing_ || jobStoppedByUser_ || job == nullptr ||
        end.result.outcome == JobOutcome::kStopped) {
        return;
    }
    if (end.result.outcome == JobOutcome::kDone) {
        ShowOutcome(this, mainTexts_.Text(kMessageSection, job->join ? "hbcg" : "jqcg"));
        // An exact cut that could not splice re-encoded the whole clip; the user learns why.
        if (!end.result.fallbackReason.empty()) {
            ShowMessageBox(this, QString::fromLatin1(kExactCutFallbackText)
                                     .arg(QString::fromStdString(end.result.fallbackReason)));
        }
        if (openFolder) {
            OpenFolderInShell(job->outputFolder);
        }
        return;
    }
    ShowOutcome(this, mainTexts_.Text(kMessageSection, job->join ? "hbsb" : "jqsb"));
    // Which file, and why: the engine's description, or how the job's process ended.
    const QString reason =
        !end.processFailure.isEmpty()
            ? end.processFailure
            : QString::fromStdString(DescribeJobFailure(end.result, job->inputs, job->output));
    if (!reason.isEmpty()) {
        ShowMessageBox(this, reason);
    }
    if (!job->join) {
        // A failed cut is offered again at once, without the direct method.
        directCutAllowed_ = false;
        QMetaObject::invokeMethod(this, &MainWindow::ConvertCommand, Qt::QueuedConnection);
    }
}
