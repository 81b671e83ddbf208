// SPDX-License-Identifier: GPL-3.0-or-later
// Starting a cut or join through the job runner, showing its progress in the progress dialog and
// telling its end.
//
// The job runs in a child process and reports by signals: its progress as it goes, its end once
// the child has ended, so what the user is told is what the engine did. "Done" means every entry
// done and the output placed, told for a second; a stop by the user leaves no file and says so;
// anything else is a failure, told with its reason (the file, the step and why, or how the job's
// process ended) in a box that stays until it is dismissed.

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

constexpr int kFullPercent = 100;

// Shows a successful or stopped outcome for a second.
void ShowOutcome(QWidget* parent, const QString& text) {
    TimedNotice message(parent);
    message.message = text;
    RunModal(message);
}

}  // namespace

void MainWindow::StartJob(RunningJob job, const CutRequest* cut, const JoinRequest* join,
                          const SegmentsRequest* segments) {
    const bool started = cut != nullptr    ? jobs_->Start(*cut)
                         : join != nullptr ? jobs_->Start(*join)
                                           : jobs_->Start(*segments);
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
    if (queue_.size() > 1) {
        // A queue shows its own place: "2 of 5", and the share of all its jobs done.
        const int jobs = static_cast<int>(queue_.size());
        const int current = static_cast<int>(queueNext_);  // the job in work counts from 1
        progressDialog_->SetCurrentLine(QString::fromStdString(runningJob_->output) +
                                        QStringLiteral("   ") + QString::number(progress.percent) +
                                        QStringLiteral("% ") +
                                        mainTexts_.Text(kMessageSection, "wjwc"));
        progressDialog_->SetOverallLine(QString::number(current) + QLatin1Char(' ') +
                                        mainTexts_.Text(kMessageSection, "wjwczg") +
                                        QLatin1Char(' ') + QString::number(jobs));
        progressDialog_->SetOverallPercent(((current - 1) * kFullPercent + progress.percent) /
                                           jobs);
    }
}

void MainWindow::OnJobStopConfirmed() {
    // The child ends its job in order and removes the partial output; its end comes as a
    // signal, with the window responsive meanwhile.
    jobStoppedByUser_ = true;
    if (queueNext_ < queue_.size() &&
        AskYesNo(this, mainTexts_.Text(kMessageSection, "queuestopall"))) {
        queueStopAll_ = true;
    }
    jobs_->Stop();
}

void MainWindow::OnJobFinished(const JobEnd& end) {
    if (!queue_.empty()) {
        queueEnds_.push_back(end);
        const bool more = queueNext_ < queue_.size() && !queueStopAll_ && !closing_;
        if (more && !jobStoppedByUser_ && progressDialog_ != nullptr) {
            // The next job starts at once under the same progress dialog.
            SetBusy(false);
            runningJob_.reset();
            StartNextQueuedCut();
            return;
        }
        if (more) {
            // The user stopped this job alone: the next one starts with a dialog of its own.
            SetBusy(false);
            runningJob_.reset();
            QMetaObject::invokeMethod(this, &MainWindow::StartNextQueuedCut, Qt::QueuedConnection);
            return;
        }
        SetBusy(false);
        runningJob_.reset();
        if (progressDialog_ != nullptr) {
            openFolderWhenDone_ = progressDialog_->OpenFolderWhenDone();
            progressDialog_->CloseRoutine();
        }
        ShowQueueOutcome();
        return;
    }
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
    if (closing_ || job == nullptr) {
        return;
    }
    if (end.result.outcome == JobOutcome::kDone) {
        // A stop that came too late leaves the finished output, told as a success.
        ShowOutcome(this, mainTexts_.Text(kMessageSection, job->join ? "hbcg" : "jqcg"));
        // An exact cut that could not splice re-encoded the whole clip; the user learns why.
        if (!end.result.fallbackReason.empty()) {
            ShowMessageBox(this, mainTexts_.TextOr(kMessageSection, "jqht", kExactCutFallbackText)
                                     .arg(QString::fromStdString(end.result.fallbackReason)));
        }
        if (openFolder) {
            OpenFolderInShell(job->outputFolder);
        }
        return;
    }
    if (jobStoppedByUser_ || end.result.outcome == JobOutcome::kStopped) {
        // The child removed the partial output; the user learns that nothing was kept.
        ShowOutcome(this, mainTexts_.TextOr(kMessageSection, "rwytz", kStoppedOutcomeText));
        return;
    }
    // A failure stays until it is dismissed: the outcome, then which file, which step and why
    // (the engine's description, or how the job's process ended).
    const QString reason =
        !end.processFailure.isEmpty()
            ? end.processFailure
            : QString::fromStdString(DescribeJobFailure(end.result, job->inputs, job->output));
    QString text = mainTexts_.Text(kMessageSection, job->join ? "hbsb" : "jqsb");
    if (!reason.isEmpty()) {
        text += QStringLiteral("\n\n") + reason;
    }
    ShowMessageBox(this, text);
    if (job->directCut) {
        // A failed direct cut is offered once more with the other methods only; a failure of
        // those is not offered again, so a file that cannot be cut ends in its reason.
        directCutAllowed_ = false;
        QMetaObject::invokeMethod(this, &MainWindow::ConvertCommand, Qt::QueuedConnection);
    }
}

void MainWindow::StartCutQueue(std::vector<CutRequest> cuts, const QString& outputFolder) {
    queue_ = std::move(cuts);
    queueNext_ = 0;
    queueEnds_.clear();
    queueOutputFolder_ = outputFolder;
    queueStopAll_ = false;
    StartNextQueuedCut();
}

void MainWindow::StartNextQueuedCut() {
    if (queueNext_ >= queue_.size()) {
        return;
    }
    const CutRequest& request = queue_[queueNext_++];
    RunningJob job;
    job.inputs = {request.input};
    job.output = request.output;
    job.outputFolder = queueOutputFolder_;
    if (progressDialog_ == nullptr) {
        StartJob(std::move(job), &request, nullptr);
        return;
    }
    // Under the dialog already shown.
    jobStoppedByUser_ = false;
    if (jobs_->Start(request)) {
        runningJob_ = std::make_unique<RunningJob>(std::move(job));
        SetBusy(true);
        OnJobProgress(jobs_->Progress());
    }
}

void MainWindow::ShowQueueOutcome() {
    // One line per job: its output and what became of it.
    QStringList lines;
    bool anyFailed = false;
    for (size_t i = 0; i < queue_.size(); ++i) {
        QString line = QString::number(i + 1) + QStringLiteral(". ") +
                       QFileInfo(QString::fromStdString(queue_[i].output)).fileName() +
                       QStringLiteral(": ");
        if (i >= queueEnds_.size()) {
            line += mainTexts_.Text(kMessageSection, "queuenotrun");
        } else {
            const JobEnd& end = queueEnds_[i];
            switch (end.result.outcome) {
                case JobOutcome::kDone:
                    line += mainTexts_.Text(kMessageSection, "wc");
                    break;
                case JobOutcome::kStopped:
                    line += mainTexts_.Text(kMessageSection, "queuestopped");
                    break;
                case JobOutcome::kFailed: {
                    anyFailed = true;
                    const QString reason =
                        !end.processFailure.isEmpty()
                            ? end.processFailure
                            : QString::fromStdString(DescribeJobFailure(
                                  end.result, {queue_[i].input}, queue_[i].output));
                    // One line per job: a reason of several lines is joined into one.
                    QString oneLine = reason;
                    oneLine.replace(QLatin1Char('\n'), QStringLiteral("; "));
                    line += mainTexts_.Text(kMessageSection, "sb") + QStringLiteral(" (") +
                            oneLine + QLatin1Char(')');
                    break;
                }
            }
        }
        lines << line;
    }
    const bool stoppedAll = queueStopAll_;
    queue_.clear();
    queueEnds_.clear();
    queueNext_ = 0;
    queueStopAll_ = false;
    if (closing_) {
        return;
    }
    ShowMessageBox(this, mainTexts_.Text(kMessageSection, "queueoutcome") + QLatin1Char('\n') +
                             lines.join(QLatin1Char('\n')));
    if (!anyFailed && !stoppedAll && openFolderWhenDone_) {
        OpenFolderInShell(queueOutputFolder_);
    }
}
