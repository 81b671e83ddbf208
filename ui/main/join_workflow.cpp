// SPDX-License-Identifier: GPL-3.0-or-later
// The join workflow: the list's rows (remove, remove all, move up and down, drag within the
// list) and Merge.

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <memory>
#include <vector>

#include "controls/check_list_ctrl.h"
#include "controls/time_text.h"
#include "engine/conversion_job.h"
#include "engine/join_rules.h"
#include "engine/output_name.h"
#include "engine/output_selection.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/dialogs/output_choice.h"
#include "ui/dialogs/settings.h"
#include "ui/main/main_constants.h"
#include "ui/main/quillon_dlg.h"

namespace {

// The first selected row; -1 for none.
int FirstSelectedRow(const CCheckListCtrl& list) {
    int first = -1;
    for (QTreeWidgetItem* item : list.selectedItems()) {
        const int row = list.indexOfTopLevelItem(item);
        if (row >= 0 && (first < 0 || row < first)) {
            first = row;
        }
    }
    return first;
}

void SelectRow(CCheckListCtrl& list, int row) {
    list.setFocus();
    list.setCurrentItem(list.topLevelItem(row));
}

}  // namespace

void CQuillonDlg::RenumberRows(int fromRow) {
    for (int row = std::max(fromRow, 0); row < fileList->topLevelItemCount(); ++row) {
        fileList->topLevelItem(row)->setText(kColumnNumber, QString::number(row + 1));
    }
}

void CQuillonDlg::MoveRow(int from, int to) {
    const int count = fileList->topLevelItemCount();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) {
        return;
    }
    // The item keeps its texts and its tick on the way.
    QTreeWidgetItem* item = fileList->takeTopLevelItem(from);
    fileList->insertTopLevelItem(to, item);
    RenumberRows(std::min(from, to));
    SelectRow(*fileList, to);
}

void CQuillonDlg::RemoveSelectedRow() {
    const int row = FirstSelectedRow(*fileList);
    if (row < 0) {
        return;
    }
    delete fileList->takeTopLevelItem(row);
    RenumberRows(row);
    fileList->viewport()->update();
    const int count = fileList->topLevelItemCount();
    if (count > 0) {
        SelectRow(*fileList, std::min(row, count - 1));
    }
}

void CQuillonDlg::RemoveAllRows() {
    fileList->clear();
}

void CQuillonDlg::MoveRowUp() {
    const int row = FirstSelectedRow(*fileList);
    if (row > 0) {
        MoveRow(row, row - 1);
    }
}

void CQuillonDlg::MoveRowDown() {
    const int row = FirstSelectedRow(*fileList);
    if (row >= 0 && row < fileList->topLevelItemCount() - 1) {
        MoveRow(row, row + 1);
    }
}

void CQuillonDlg::EnableRowDragging() {
    fileList->setDragEnabled(true);
    fileList->setAcceptDrops(true);
    fileList->viewport()->setAcceptDrops(true);
    fileList->setDropIndicatorShown(true);
    fileList->setDragDropMode(QAbstractItemView::InternalMove);
    fileList->viewport()->installEventFilter(this);
}

bool CQuillonDlg::IsRowDrag(const QDropEvent& event) const {
    // Only a row of this list moves; dropped files go on to the window.
    const QMimeData* data = event.mimeData();
    const bool fromThisList = event.source() == fileList || event.source() == nullptr;
    return fromThisList && data != nullptr &&
           data->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist"));
}

bool CQuillonDlg::DropRowInList(QDropEvent& event) {
    if (!IsRowDrag(event)) {
        return false;
    }
    const int from = FirstSelectedRow(*fileList);
    const QPoint position = event.position().toPoint();
    QTreeWidgetItem* over = fileList->itemAt(position);
    int to = fileList->topLevelItemCount() - 1;
    if (over != nullptr) {
        const QRect rect = fileList->visualItemRect(over);
        to = fileList->indexOfTopLevelItem(over);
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

void CQuillonDlg::MergeCommand() {
    const int rows = fileList->topLevelItemCount();
    if (rows == 0) {
        ShowMessageBox(this, mainTexts.Text(kMessageSection, "qxtjsp"));
        return;
    }
    entryRows.fill(-1);
    int count = 0;
    for (int row = 0; row < rows && count < kMaxJobFiles; ++row) {
        if (fileList->GetCheck(row)) {
            entryRows[static_cast<size_t>(count++)] = row;
        }
    }
    if (count < 2) {
        ShowMessageBox(this, mainTexts.Text(kMessageSection, "zslgwj"));
        return;
    }

    // The rule the command line uses too: each ticked file against the one before it.
    std::vector<JoinFileFacts> facts;
    quint64 requiredBytes = 0;
    const auto rowFacts = std::make_unique<ConversionJob>();
    for (int entry = 0; entry < count; ++entry) {
        const QTreeWidgetItem* item = fileList->topLevelItem(entryRows[static_cast<size_t>(entry)]);
        const QString path = item->text(kColumnPath);
        const QStringList size = item->text(kColumnSize).split(QLatin1Char('*'));
        rowFacts->srcWidth = size.value(0).toInt();
        rowFacts->srcHeight = size.value(1).toInt();
        rowFacts->videoProfile = item->text(kColumnProfile).toInt();
        JoinFileFacts file;
        // A file that cannot be read now has no codecs, so it is never joined directly.
        ReadJoinFileFacts(path.toUtf8().toStdString(), *rowFacts, file);
        facts.push_back(std::move(file));
        const QFileInfo info(path);
        requiredBytes += info.exists() ? static_cast<quint64>(info.size()) : 0;
    }
    const JoinCheck check = CheckDirectJoin(facts);

    ConversionJob& job = *GetConversionJob();
    joinDoneCount = 0;
    job.filesShown = count;
    job.fileCount = count;
    job.progressPercent = kProgressNotStarted;
    job.joinTotalSec = 0;

    CSettings settings(this);
    settings.directAllowed = check.directJoinPossible;
    settings.requiredBytes = requiredBytes;
    if (RunModal(settings) != QDialog::Accepted) {
        return;
    }
    const bool reEncode = !joinChoice.direct;
    if (!reEncode && !check.directJoinPossible) {
        ShowMessageBox(this, mainTexts.Text(kMessageSection, "bnzjhb"));
        return;
    }
    const std::string firstExtension = facts.front().extension;
    if (!reEncode && firstExtension.empty()) {
        ShowMessageBox(this, QString::fromLatin1(kNoExtensionDirectJoinText));
        return;
    }
    job.reEncode = reEncode ? 1 : 0;
    for (int entry = 0; entry < count; ++entry) {
        const QTreeWidgetItem* item = fileList->topLevelItem(entryRows[static_cast<size_t>(entry)]);
        job.inputPaths[static_cast<size_t>(entry)] = item->text(kColumnPath).toUtf8().toStdString();
        job.joinTotalSec += ParseTimeText(item->text(kColumnDuration)) / 1000;
    }
    const QString outputExtension =
        reEncode ? settings.extension : QLatin1Char('.') + QString::fromStdString(firstExtension);
    const QString wanted =
        QDir(settings.outputFolder).filePath(settings.fileName + outputExtension);
    // The joined file is written to entry 0's name.
    const std::string output = MakeUniqueOutputPath(wanted.toUtf8().toStdString());
    for (int entry = 0; entry < count; ++entry) {
        job.outputPaths[static_cast<size_t>(entry)] = output;
    }
    outputPath = QString::fromStdString(output);
    jobOutputFolder = settings.outputFolder;

    job.videoBitRate = joinChoice.videoBitRate;
    job.keepSourceBitRate = joinChoice.videoBitRate < 0 ? 1 : 0;
    job.outHeight = joinChoice.height;
    job.outWidth = joinChoice.width;
    job.audioBitRate = joinChoice.audioBitRate;
    job.audioChannels = joinChoice.channels;
    job.audioSampleRate = joinChoice.sampleRate;
    // A text that names no rate keeps the source's rate, not an earlier job's.
    job.outFrameRate = FrameRateOfText(joinChoice.frameRateText);
    if (const auto id =
            CodecIdForName(joinChoice.videoCodecName.toStdString(), CodecHandler::kJoin)) {
        job.videoCodecId = *id;
    }
    if (const auto id =
            CodecIdForName(joinChoice.audioCodecName.toStdString(), CodecHandler::kJoin)) {
        job.audioCodecId = *id;
    }
    StartJob();
}
