// SPDX-License-Identifier: GPL-3.0-or-later
// The join workflow: the list's rows (remove, remove all, move up and down, drag within the
// list) and Merge. The rows live in the join list model; the list control shows them.

#include <QDir>
#include <QDropEvent>
#include <QMimeData>

#include "controls/checkable_list.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/dialogs/join_settings_dialog.h"
#include "ui/dialogs/output_choice.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/session/job_runner.h"
#include "ui/session/join_list_model.h"

void MainWindow::MoveRow(int from, int to) {
    // The row keeps its file, its tick and its status on the way.
    if (joinList_->Move(from, to)) {
        fileList_->SelectRow(to);
    }
}

void MainWindow::RemoveSelectedRow() {
    const int row = fileList_->FirstSelectedRow();
    if (row < 0) {
        return;
    }
    joinList_->Remove(row);
    const int count = joinList_->Count();
    if (count > 0) {
        fileList_->SelectRow(std::min(row, count - 1));
    }
}

void MainWindow::RemoveAllRows() {
    joinList_->RemoveAll();
}

void MainWindow::MoveRowUp() {
    const int row = fileList_->FirstSelectedRow();
    if (row > 0) {
        MoveRow(row, row - 1);
    }
}

void MainWindow::MoveRowDown() {
    const int row = fileList_->FirstSelectedRow();
    if (row >= 0 && row < joinList_->Count() - 1) {
        MoveRow(row, row + 1);
    }
}

void MainWindow::EnableRowDragging() {
    fileList_->setDragEnabled(true);
    fileList_->setAcceptDrops(true);
    fileList_->viewport()->setAcceptDrops(true);
    fileList_->setDropIndicatorShown(true);
    fileList_->setDragDropMode(QAbstractItemView::InternalMove);
    fileList_->viewport()->installEventFilter(this);
}

bool MainWindow::IsRowDrag(const QDropEvent& event) const {
    // Only a row of this list moves; dropped files go on to the window.
    const QMimeData* data = event.mimeData();
    const bool fromThisList = event.source() == fileList_ || event.source() == nullptr;
    return fromThisList && data != nullptr &&
           data->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist"));
}

bool MainWindow::DropRowInList(QDropEvent& event) {
    if (!IsRowDrag(event)) {
        return false;
    }
    const int from = fileList_->FirstSelectedRow();
    const QPoint position = event.position().toPoint();
    const QModelIndex over = fileList_->indexAt(position);
    int to = joinList_->Count() - 1;
    if (over.isValid()) {
        const QRect rect = fileList_->visualRect(over);
        to = over.row();
        // Dropped on the lower half of a row: after it.
        const bool after = position.y() >= rect.center().y();
        if (after && to < from) {
            ++to;
        } else if (!after && to > from) {
            --to;
        }
    }
    // The row is moved here, not by the view, so it never lands inside another row.
    event.setDropAction(Qt::IgnoreAction);
    event.accept();
    MoveRow(from, to);
    return true;
}

void MainWindow::MergeCommand() {
    if (joinList_->Count() == 0) {
        ShowMessageBox(this, mainTexts_.Text(kMessageSection, "qxtjsp"));
        return;
    }
    int ticked = 0;
    for (int row = 0; row < joinList_->Count(); ++row) {
        ticked += joinList_->Ticked(row) ? 1 : 0;
    }
    if (ticked < 2) {
        ShowMessageBox(this, mainTexts_.Text(kMessageSection, "zslgwj"));
        return;
    }
    if (jobs_->Running()) {
        return;  // the job before is still ending; the window shows it is busy
    }
    // The files are read again off this thread (they may have changed since they were added);
    // the settings dialog follows when the check comes back.
    joinList_->CheckMerge();
}

void MainWindow::OnMergeChecked(const MergeCheck& check) {
    if (closing_ || jobs_->Running() || check.inputs.size() < 2) {
        return;
    }
    // Files that cannot be used now are named; nothing is joined without them.
    if (!check.refused.empty()) {
        ShowRefusedFiles(check.refused);
        return;
    }
    JoinSettingsDialog settings(this);
    settings.directAllowed = check.join.directJoinPossible;
    settings.requiredBytes = check.requiredBytes;
    if (RunModal(settings) != QDialog::Accepted) {
        return;
    }
    const Method method = joinChoice.method;
    if (method == Method::kStreamCopy && !check.join.directJoinPossible) {
        ShowMessageBox(this, mainTexts_.Text(kMessageSection, "bnzjhb"));
        return;
    }
    const std::string firstExtension =
        check.facts.empty() ? std::string() : check.facts.front().extension;
    if (method == Method::kStreamCopy && firstExtension.empty()) {
        ShowMessageBox(this,
                       mainTexts_.TextOr(kMessageSection, "wkzmhb", kNoExtensionDirectJoinText));
        return;
    }
    const QString outputExtension = method == Method::kReencode
                                        ? settings.extension
                                        : QLatin1Char('.') + QString::fromStdString(firstExtension);

    JoinRequest request;
    request.inputs = check.inputs;
    // A taken name gets the next free one from the engine.
    request.output =
        QDir(settings.outputFolder).filePath(settings.fileName + outputExtension).toStdString();
    request.method = method;
    request.encoding = EncodingOfChoice(ChoiceDialog::kJoin, joinChoice);
    request.chapters = joinChoice.chapters;

    RunningJob job;
    job.join = true;
    job.inputs = request.inputs;
    job.rowIds = check.rowIds;
    job.output = request.output;
    job.outputFolder = settings.outputFolder;
    StartJob(std::move(job), nullptr, &request);
}
