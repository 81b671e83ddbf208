// The join workflow: the list's rows (remove, remove all, move up and down, drag within the
// list) and Merge.

#include <QDropEvent>
#include <QMimeData>

#include "controls/check_list_ctrl.h"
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

void CQuillonDlg::MergeCommand() {}
