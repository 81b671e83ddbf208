// The join workflow: the list's rows (remove, remove all, move up and down) and Merge.

#include "controls/check_list_ctrl.h"
#include "ui/main/quillon_dlg.h"

void CQuillonDlg::RemoveSelectedRow() {
    const QModelIndex current = fileList->currentIndex();
    if (current.isValid() && fileList->selectionModel()->isRowSelected(current.row())) {
        delete fileList->takeTopLevelItem(current.row());
    }
}

void CQuillonDlg::RemoveAllRows() {}

void CQuillonDlg::MoveRowUp() {}

void CQuillonDlg::MoveRowDown() {}

void CQuillonDlg::MergeCommand() {}
