// SPDX-License-Identifier: GPL-3.0-or-later
// The join list's editing in the real window: remove (button and Delete key), remove all, up,
// down and dragging a row, with the row numbers kept consecutive and the ticks kept.

#include <QDropEvent>
#include <QMimeData>

#include "controls/check_list_ctrl.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"

using namespace window_test;

namespace {

constexpr int kNumberColumn = 0;
constexpr int kPathColumn = 1;

QStringList Paths(const CCheckListCtrl* list) {
    QStringList paths;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        paths << list->topLevelItem(row)->text(kPathColumn);
    }
    return paths;
}

bool NumbersAreConsecutive(const CCheckListCtrl* list) {
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->text(kNumberColumn) != QString::number(row + 1)) {
            return false;
        }
    }
    return true;
}

int SelectedRow(const CCheckListCtrl* list) {
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    return selected.size() == 1 ? list->indexOfTopLevelItem(selected.front()) : -1;
}

}  // namespace

class JoinListTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void removeSelectsTheRowThatTookItsPlace();
    void removeTheLastSelectsTheNewLast();
    void removeWithoutSelectionDoesNothing();
    void deleteKeyRemovesTheSelectedRow();
    void removeAllEmptiesTheList();
    void upAndDownMoveTheRowWithItsTick();
    void firstUpAndLastDownDoNothing();
    void draggingARowRenumbers_data();
    void draggingARowRenumbers();

  private:
    void Select(int row);
    std::unique_ptr<MainWindowFixture> fixture;
    CQuillonDlg* window = nullptr;
    CCheckListCtrl* list = nullptr;
};

void JoinListTest::init() {
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->window.get();
    QVERIFY(fixture->exposed);
    ClickControl(window, kIdJoinMode);
    list = window->fileList;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(kNumberColumn, QString::number(list->topLevelItemCount()));
        item->setText(kPathColumn, QString::fromLatin1(name));
        list->SetCheck(list->topLevelItemCount() - 1, true);
    }
}

void JoinListTest::cleanup() {
    fixture.reset();
}

void JoinListTest::Select(int row) {
    const QRect rect = list->visualItemRect(list->topLevelItem(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rect.left() + 150, rect.center().y()));
    QCOMPARE(SelectedRow(list), row);
}

void JoinListTest::removeSelectsTheRowThatTookItsPlace() {
    Select(1);
    ClickControl(window, kIdRemoveFile);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "c.mp4", "d.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 1);
    QVERIFY(list->hasFocus());
}

void JoinListTest::removeTheLastSelectsTheNewLast() {
    Select(3);
    ClickControl(window, kIdRemoveFile);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "c.mp4"}));
    QCOMPARE(SelectedRow(list), 2);
}

void JoinListTest::removeWithoutSelectionDoesNothing() {
    list->clearSelection();
    ClickControl(window, kIdRemoveFile);
    QCOMPARE(list->topLevelItemCount(), 4);
}

void JoinListTest::deleteKeyRemovesTheSelectedRow() {
    Select(0);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Paths(list), (QStringList{"b.mp4", "c.mp4", "d.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 0);
}

void JoinListTest::removeAllEmptiesTheList() {
    ClickControl(window, kIdRemoveAll);
    QCOMPARE(list->topLevelItemCount(), 0);
}

void JoinListTest::upAndDownMoveTheRowWithItsTick() {
    list->SetCheck(2, false);
    Select(2);
    ClickControl(window, kIdMoveUp);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "c.mp4", "b.mp4", "d.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 1);
    QVERIFY(!list->GetCheck(1));
    QVERIFY(list->GetCheck(2));

    ClickControl(window, kIdMoveDown);
    ClickControl(window, kIdMoveDown);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "d.mp4", "c.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 3);
    QVERIFY(!list->GetCheck(3));
}

void JoinListTest::firstUpAndLastDownDoNothing() {
    const QStringList before = Paths(list);
    Select(0);
    ClickControl(window, kIdMoveUp);
    QCOMPARE(Paths(list), before);
    QCOMPARE(SelectedRow(list), 0);
    Select(3);
    ClickControl(window, kIdMoveDown);
    QCOMPARE(Paths(list), before);
    QCOMPARE(SelectedRow(list), 3);
    QVERIFY(NumbersAreConsecutive(list));
}

void JoinListTest::draggingARowRenumbers_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("onto");
    QTest::addColumn<bool>("lowerHalf");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("last onto the first's upper half")
        << 3 << 0 << false << QStringList{"d.mp4", "a.mp4", "b.mp4", "c.mp4"};
    QTest::newRow("first onto the third's lower half")
        << 0 << 2 << true << QStringList{"b.mp4", "c.mp4", "a.mp4", "d.mp4"};
    QTest::newRow("first onto the third's upper half")
        << 0 << 2 << false << QStringList{"b.mp4", "a.mp4", "c.mp4", "d.mp4"};
    QTest::newRow("second below the rows")
        << 1 << -1 << false << QStringList{"a.mp4", "c.mp4", "d.mp4", "b.mp4"};
}

void JoinListTest::draggingARowRenumbers() {
    QFETCH(int, from);
    QFETCH(int, onto);
    QFETCH(bool, lowerHalf);
    QFETCH(QStringList, expected);
    const QString moved = Paths(list)[from];
    Select(from);
    const QModelIndexList dragged = list->selectionModel()->selectedIndexes();
    std::unique_ptr<QMimeData> data(list->model()->mimeData(dragged));
    QPoint point(150, list->viewport()->height() - 2);
    if (onto >= 0) {
        const QRect rect = list->visualItemRect(list->topLevelItem(onto));
        point = QPoint(150, lowerHalf ? rect.bottom() - 1 : rect.top() + 1);
    }
    // The events a drag gives the list: enter, move, drop.
    QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    QCOMPARE(Paths(list), expected);
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(list->topLevelItemCount(), 4);
    // No row went inside another.
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QCOMPARE(list->topLevelItem(row)->childCount(), 0);
    }
    // The moved row is selected where it landed.
    QCOMPARE(SelectedRow(list), int(expected.indexOf(moved)));
}

QTEST_MAIN(JoinListTest)
#include "test_join_list.moc"
