// SPDX-License-Identifier: GPL-3.0-or-later
// The join list's editing in the real window: remove (button and Delete key, which cut mode
// leaves alone), remove all, up, down and dragging a row, with the row numbers kept consecutive
// and the ticks kept. The rows come from files dropped on the window; what the list holds is read
// from the list control and the join list model.

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>

#include "controls/checkable_list.h"
#include "tests/ui/cut_test_support.h"
#include "ui/session/join_list_model.h"

using namespace cut_test;

namespace {

// Drives the join list through the real main window. Each test gets a fresh window fixture in join
// mode with four generated one-second clips, a to d, dropped on it. The test then acts through
// button clicks, key presses, mouse clicks or hand-built drag events. Results are read back in
// three ways that must agree: the file names in the path column, the number column, which must run
// 1, 2, 3, 4 with no gap, and the window's join list model with its count, rows and ticks. Select
// must come before any action that needs a selected row, and it fails the test unless exactly that
// row ends up selected.
constexpr int kNumberColumn = JoinListModel::kColumnNumber;
constexpr int kPathColumn = JoinListModel::kColumnPath;

// Reads the display text of one cell through the list's model. An out-of-range row or column gives
// an invalid index, whose data converts to an empty string.
QString Cell(const CheckableList* list, int row, int column) {
    return list->model()->index(row, column).data().toString();
}

// The file names the list shows, in order.
QStringList Paths(const CheckableList* list) {
    // Only the file name is kept, so the comparison ignores the fixture folder. The pattern
    // removes a dash plus exactly sixteen lowercase hex digits only where a dot follows, so a name
    // without that part passes through unchanged.
    QStringList names;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        // The fixtures' names carry a hash of how they were made ("a-0123456789abcdef.mp4").
        names << QFileInfo(Cell(list, row, kPathColumn))
                     .fileName()
                     .remove(QRegularExpression(QStringLiteral("-[0-9a-f]{16}(?=\\.)")));
    }
    return names;
}

// Row r must show r + 1; with four rows the expected texts are 1, 2, 3, 4. An empty list counts as
// consecutive, and the first mismatch ends the check.
bool NumbersAreConsecutive(const CheckableList* list) {
    for (int row = 0; row < list->GetItemCount(); ++row) {
        if (Cell(list, row, kNumberColumn) != QString::number(row + 1)) {
            return false;
        }
    }
    return true;
}

// Gives -1 when no row or more than one row is selected, so comparing with a real row also fails
// on a multi-row selection.
int SelectedRow(const CheckableList* list) {
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    return selected.size() == 1 ? selected.front().row() : -1;
}

}  // namespace

// QtTest calls init before each private slot and cleanup after it, so every test starts from the
// same four-row list and its own window.
class JoinListTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void removeSelectsTheRowThatTookItsPlace();
    void removeTheLastSelectsTheNewLast();
    void removeWithoutSelectionDoesNothing();
    void deleteKeyRemovesTheSelectedRow();
    void deleteKeyInCutModeLeavesTheHiddenListAlone();
    void removeAllEmptiesTheList();
    void upAndDownMoveTheRowWithItsTick();
    void firstUpAndLastDownDoNothing();
    void draggingARowRenumbers_data();
    void draggingARowRenumbers();

  private:
    // Clicks 150 pixels in from the row's left edge at its vertical centre, then requires that row
    // to be the single selected row.
    void Select(int row);
    // Owns the window for one test; window and list point into it and are only valid until cleanup
    // releases it.
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    CheckableList* list = nullptr;
};

void JoinListTest::init() {
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->window.get();
    QVERIFY(fixture->exposed);
    // Join mode is chosen before the list is looked up and the files are dropped; the final
    // comparison requires all four files in this list, in drop order.
    ClickControl(window, kIdJoinMode);
    list = FindControl<CheckableList>(window, kIdFileList);
    QStringList files;
    for (const char* name : {"a", "b", "c", "d"}) {
        FixtureSpec spec;
        spec.name = name;
        spec.durationSec = 1.0;
        spec.width = 64;
        spec.height = 48;
        files << QString::fromStdString(MakeFixture(spec));
    }
    DropFiles(window, files);
    // The list is read only after the window reports idle; if the wait fails, QVERIFY stops init
    // and the test does not run.
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "c.mp4", "d.mp4"}));
}

void JoinListTest::cleanup() {
    fixture.reset();
}

void JoinListTest::Select(int row) {
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rect.left() + 150, rect.center().y()));
    QCOMPARE(SelectedRow(list), row);
}

// Removing b from row 1 of a, b, c, d moves c up into row 1. That row becomes selected, and focus
// stays on the list so later keys reach it.
void JoinListTest::removeSelectsTheRowThatTookItsPlace() {
    Select(1);
    ClickControl(window, kIdRemoveFile);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "c.mp4", "d.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 1);
    QVERIFY(list->hasFocus());
}

// With d gone there is no row 3, so the selection falls back to row 2, the new last row (c).
void JoinListTest::removeTheLastSelectsTheNewLast() {
    Select(3);
    ClickControl(window, kIdRemoveFile);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "c.mp4"}));
    QCOMPARE(SelectedRow(list), 2);
}

// Without a selection, the remove click must leave all four rows.
void JoinListTest::removeWithoutSelectionDoesNothing() {
    list->clearSelection();
    ClickControl(window, kIdRemoveFile);
    QCOMPARE(list->GetItemCount(), 4);
}

// Delete goes straight to the list; removing a from row 0 leaves b in row 0, selected.
void JoinListTest::deleteKeyRemovesTheSelectedRow() {
    Select(0);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Paths(list), (QStringList{"b.mp4", "c.mp4", "d.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 0);
}

// Delete removes a row of the join list only while join mode shows it.
void JoinListTest::deleteKeyInCutModeLeavesTheHiddenListAlone() {
    Select(2);
    ClickControl(window, kIdCutMode);
    QVERIFY(!list->isVisible());
    // The window is activated before Delete is sent, first to the window and then to the preview.
    // Neither key may change the model's count or the hidden list.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Delete);
    QTest::keyClick(FindControl(window, kIdPreview), Qt::Key_Delete);
    QCOMPARE(window->JoinList().Count(), 4);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "c.mp4", "d.mp4"}));
    // Back in join mode, the earlier selection of row 2 (c) still holds, so Delete now removes c.
    ClickControl(window, kIdJoinMode);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "d.mp4"}));
}

// Remove all needs no selection; the list and the model must both end empty.
void JoinListTest::removeAllEmptiesTheList() {
    ClickControl(window, kIdRemoveAll);
    QCOMPARE(list->GetItemCount(), 0);
    QCOMPARE(window->JoinList().Count(), 0);
}

void JoinListTest::upAndDownMoveTheRowWithItsTick() {
    // c is unticked before it moves, so the test can see the tick travel with its row.
    list->SetCheck(2, false);
    Select(2);
    // Up swaps c with b: c lands in row 1 unticked, and b, still ticked, in row 2.
    ClickControl(window, kIdMoveUp);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "c.mp4", "b.mp4", "d.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 1);
    QVERIFY(!list->GetCheck(1));
    QVERIFY(list->GetCheck(2));

    // Two downs take c from row 1 to row 3: the first gives a, b, c, d and the second a, b, d, c.
    // The selection follows c each time.
    ClickControl(window, kIdMoveDown);
    ClickControl(window, kIdMoveDown);
    QCOMPARE(Paths(list), (QStringList{"a.mp4", "b.mp4", "d.mp4", "c.mp4"}));
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(SelectedRow(list), 3);
    QVERIFY(!list->GetCheck(3));
    // The model holds the tick with its file.
    QVERIFY(!window->JoinList().Row(3).ticked);
    // The model's path keeps the hash suffix, so the file is matched by its "c-" prefix.
    QVERIFY(QFileInfo(QString::fromStdString(window->JoinList().Row(3).media.path))
                .fileName()
                .startsWith(QLatin1String("c-")));
}

void JoinListTest::firstUpAndLastDownDoNothing() {
    // Up on row 0 and down on row 3, the last of four, must change neither the order nor the
    // selection.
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

// Each case gives the dragged row, the target row (-1 for empty space below every row), which half
// of the target is hit, and the expected order. An upper-half drop inserts before the target and a
// lower-half drop after it: a onto c's lower half gives b, c, a, d, and onto its upper half gives
// b, a, c, d.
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
    // The moved file's name is taken before the drag, so its landing row can be looked up in the
    // expected order afterwards.
    const QString moved = Paths(list)[from];
    Select(from);
    const QModelIndexList dragged = list->selectionModel()->selectedIndexes();
    // The drag data is built by the list's own model from the selected indexes. The unique_ptr
    // keeps it alive across all three events and frees it after them.
    std::unique_ptr<QMimeData> data(list->model()->mimeData(dragged));
    // By default the point is 2 pixels above the viewport's bottom edge. With a target row it sits
    // 1 pixel inside that row's top or bottom edge.
    QPoint point(150, list->viewport()->height() - 2);
    if (onto >= 0) {
        const QRect rect = list->visualRect(list->model()->index(onto, 0));
        point = QPoint(150, lowerHalf ? rect.bottom() - 1 : rect.top() + 1);
    }
    // The events a drag gives the list: enter, move, drop.
    QDragEnterEvent enter(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The enter event must be accepted, as in a real drag before any move or drop follows.
    QCoreApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(point, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    // Besides the new order, the list and the model must each still hold four rows: a move may
    // neither add nor lose a row.
    QCOMPARE(Paths(list), expected);
    QVERIFY(NumbersAreConsecutive(list));
    QCOMPARE(list->GetItemCount(), 4);
    QCOMPARE(window->JoinList().Count(), 4);
    // The moved row is selected where it landed.
    QCOMPARE(SelectedRow(list), int(expected.indexOf(moved)));
}

QTEST_MAIN(JoinListTest)
#include "test_join_list.moc"
