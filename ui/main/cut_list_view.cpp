// SPDX-License-Identifier: GPL-3.0-or-later
// The cut list of cut mode: the button and the key A add the marked clip; the list shows each
// segment's start, end and length over the right of the preview while it holds any. A click on a
// row moves the preview to its start and selects it, and marking the start or end then edits
// that row. Its menu (right click, or the Menu key) moves, deletes, exports and imports rows.

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "app/time_text.h"
#include "platform/dialog_units.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/main/main_constants.h"
#include "ui/main/main_window.h"
#include "ui/session/cut_list_model.h"
#include "ui/session/cut_session.h"

// Builds the add button and the list view and wires them both ways. Clicks go to the model through
// AddSegmentCommand and SelectSegment, and the model's rowsChanged and selectionChanged signals
// come back to redraw the view, so cutList_ must already exist when this runs.
void MainWindow::CreateCutList() {
    cutListAdd_ = new QPushButton(QString::fromLatin1(kCutListAddCaption), this);
    cutListAdd_->setObjectName(QString::number(kIdCutListAdd));
    cutListAdd_->setFocusPolicy(Qt::NoFocus);
    cutListAdd_->setStyleSheet(QString::fromLatin1(kCutListAddStyle));
    cutListAdd_->setGeometry(DialogRectToPixels(kMainDialogFont, kCutListAddRect.x,
                                                kCutListAddRect.y, kCutListAddRect.width,
                                                kCutListAddRect.height));
    connect(cutListAdd_, &QPushButton::clicked, this, &MainWindow::AddSegmentCommand);

    cutListView_ = new QTreeWidget(this);
    cutListView_->setObjectName(QString::number(kIdCutList));
    cutListView_->setColumnCount(kCutListColumnCount);
    cutListView_->setRootIsDecorated(false);
    cutListView_->setStyleSheet(QString::fromLatin1(kCutListStyle));
    cutListView_->setSelectionMode(QAbstractItemView::SingleSelection);
    cutListView_->setContextMenuPolicy(Qt::DefaultContextMenu);
    cutListView_->setGeometry(DialogRectToPixels(kMainDialogFont, kCutListRect.x, kCutListRect.y,
                                                 kCutListRect.width, kCutListRect.height));
    cutListView_->header()->setStretchLastSection(true);
    cutListView_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The list starts hidden; ShowCutList shows it only in cut mode and only while the model holds
    // at least one row.
    cutListView_->hide();
    connect(cutListView_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // The item's index matches the model's row because ShowCutList adds the items in the
        // model's order.
        SelectSegment(cutListView_->indexOfTopLevelItem(item));
    });
    connect(cutList_.get(), &CutListModel::rowsChanged, this, &MainWindow::ShowCutList);
    connect(cutList_.get(), &CutListModel::selectionChanged, this, [this](int row) {
        // A row of -1, as set by AddSegmentCommand, leaves no current item and no selection, so
        // later marks edit no row.
        cutListView_->setCurrentItem(row >= 0 ? cutListView_->topLevelItem(row) : nullptr);
        if (row < 0) {
            cutListView_->clearSelection();
        }
    });
}

void MainWindow::ApplyCutListTexts() {
    const auto text = [this](const char* key) { return mainTexts_.Text(kInterfaceSection, key); };
    // The three headers follow the column order start, end, length that ShowCutList fills.
    cutListView_->setHeaderLabels(
        {text("cutliststart"), text("cutlistend"), text("cutlistlength")});
    cutListAdd_->setToolTip(mainTexts_.Text(kHintSection, "cutlistadd"));
}

void MainWindow::ShowCutList() {
    const std::vector<CutListRow>& rows = cutList_->Rows();
    // The view is rebuilt from scratch on every change; clear deletes the old items, so no item
    // pointer outlives a call.
    cutListView_->clear();
    for (const CutListRow& row : rows) {
        cutListView_->addTopLevelItem(
            new QTreeWidgetItem({FormatTimeText(row.startMs), FormatTimeText(row.endMs),
                                 FormatTimeText(row.LengthMs())}));
    }
    // The rebuilt view lost its current item, so the model's selection is put back here.
    if (cutList_->Selected() >= 0) {
        cutListView_->setCurrentItem(cutListView_->topLevelItem(cutList_->Selected()));
    }
    // For example, in cut mode with an empty list, only the add button is visible.
    cutListView_->setVisible(mode_ == Mode::kCut && !cutList_->Empty());
    cutListAdd_->setVisible(mode_ == Mode::kCut);
}

void MainWindow::AddSegmentCommand() {
    if (!cut_->HasFile()) {
        ShowMessageBox(this, mainTexts_.Text(kMessageSection, "qxtjsp"));
        return;
    }
    // A clip that is empty or reversed is refused; for example, start 5000 and end 5000 ms would
    // give a length of zero.
    if (cut_->StartMs() >= cut_->EndMs()) {
        ShowMessageBox(this, QString::fromLatin1(kClipTimeWrongText));
        return;
    }
    // A new segment is added, and the next marks start another.
    cutList_->Select(-1);
    cutList_->Add(cut_->StartMs(), cut_->EndMs());
}

void MainWindow::SelectSegment(int row) {
    // Rows out of range, including -1 for an item the view does not hold, are ignored.
    if (row < 0 || row >= cutList_->Count()) {
        return;
    }
    // The segment is held by value, so the points set below do not rely on the model's vector
    // staying as it was.
    const CutListRow segment = cutList_->Rows()[static_cast<size_t>(row)];
    cutList_->Select(row);
    OnStopPlayback();
    // The points show the segment, so that marking again edits it.
    cut_->SetEndMs(segment.endMs);
    // The end is set first, so with points at 0–2000 ms and a segment at 5000–8000 ms, the start
    // of 5000 is set once the end is already 8000, never against the old end of 2000.
    cut_->SetStartMs(segment.startMs);
}

void MainWindow::SegmentMarked() {
    const int row = cutList_->Selected();
    // Only a selected row is rewritten, and only with a clip of positive length; a mark that
    // leaves the start at or after the end leaves the row as it was.
    if (row >= 0 && cut_->StartMs() < cut_->EndMs()) {
        cutList_->Replace(row, cut_->StartMs(), cut_->EndMs());
    }
}

// Ctrl+Up and Ctrl+Down move the selected row by one, and Delete removes it. These keys are taken
// even when no row is selected, and then -1 goes to the model; every other key returns false for
// the caller to handle.
bool MainWindow::HandleCutListKey(const QKeyEvent& key) {
    const int row = cutList_->Selected();
    if (key.modifiers() == Qt::ControlModifier &&
        (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down)) {
        cutList_->Move(row, key.key() == Qt::Key_Up ? -1 : 1);
        return true;
    }
    if (key.modifiers() == Qt::NoModifier && key.key() == Qt::Key_Delete) {
        cutList_->Remove(row);
        return true;
    }
    return false;
}

void MainWindow::ShowCutListMenu(const QPoint& globalPosition) {
    const int row = cutList_->Selected();
    const auto text = [this](const char* key) { return mainTexts_.Text(kInterfaceSection, key); };
    QMenu menu(this);
    QAction* up = menu.addAction(text("cutlistup"));
    QAction* down = menu.addAction(text("cutlistdown"));
    QAction* remove = menu.addAction(text("cutlistdelete"));
    menu.addSeparator();
    QAction* exportList = menu.addAction(text("cutlistexport"));
    QAction* importList = menu.addAction(text("cutlistimport"));
    // For example, with 3 rows and row 2 selected, up is enabled and down is not, since 2 + 1 is
    // not below 3.
    up->setEnabled(row > 0);
    down->setEnabled(row >= 0 && row + 1 < cutList_->Count());
    remove->setEnabled(row >= 0);
    exportList->setEnabled(!cutList_->Empty());
    // exec blocks until the menu closes and returns nullptr when it is dismissed, which matches no
    // branch below.
    QAction* chosen = menu.exec(globalPosition);
    if (chosen == up || chosen == down) {
        cutList_->Move(row, chosen == up ? -1 : 1);
    } else if (chosen == remove) {
        cutList_->Remove(row);
    } else if (chosen == exportList) {
        ExportCutListCommand();
    } else if (chosen == importList) {
        ImportCutListCommand();
    }
}

void MainWindow::ExportCutListCommand() {
    const QString path = ChooseFileToSave(this, mainTexts_.Text(kInterfaceSection, "cutlistexport"),
                                          QString(), QString::fromLatin1(kCutListFilePatterns));
    // An empty path ends the command with no message.
    if (path.isEmpty()) {
        return;
    }
    // Only a failed write is reported; success is silent.
    if (!cutList_->Export(path)) {
        ShowMessageBox(this, mainTexts_.Text(kMessageSection, "cutlistwritefail"));
    }
}

void MainWindow::ImportCutListCommand() {
    // Several files may be chosen, but only the first is imported.
    const QStringList paths =
        ChooseFilesToOpen(this, mainTexts_.Text(kInterfaceSection, "cutlistimport"), QString(),
                          QString::fromLatin1(kCutListFilePatterns));
    if (paths.isEmpty()) {
        return;
    }
    const CutListImport read = cutList_->Import(paths.front());
    if (!read.ok) {
        // The line refused and why; a file that cannot be read says so.
        ShowMessageBox(this,
                       read.badLine > 0
                           ? mainTexts_.Text(kMessageSection, "cutlistbadline")
                                 .arg(read.badLine)
                                 .arg(read.reason)
                           : mainTexts_.Text(kMessageSection, "cutlistunread").arg(read.reason));
    }
}
