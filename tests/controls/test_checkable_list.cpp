// SPDX-License-Identifier: GPL-3.0-or-later
// The check-box list and its header box, driven through the window system's mouse events.
#define QTEST_QPA_MOUSE_HANDLING
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>

#include "controls/checkable_list.h"
#include "controls/control_constants.h"

namespace {

// The checked header box is the only blue of the header.
const QRgb kCheckedBoxBlue = qRgb(0x2F, 0x80, 0xD8);

}  // namespace

// init() gives each test a shown list driven by a three-column QStandardItemModel with the header
// box set up; the model is a child of the list, so cleanup's delete frees both.
class TestCheckableList : public QObject {
    Q_OBJECT

    CheckableList* list = nullptr;
    // Created in init() with the list as its parent.
    QStandardItemModel* rows = nullptr;

    // A row whose first cell carries a box in the given state.
    static QList<QStandardItem*> Row(const QString& number, const QString& name, bool checked) {
        // Only the first cell is checkable, since that column carries the header box.
        auto* first = new QStandardItem(number);
        first->setCheckable(true);
        first->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        return {first, new QStandardItem(name)};
    }
    void AddRow(const QString& name, bool checked) {
        // The number shown is GetItemCount()+1, so rows are numbered in the order they are added.
        rows->appendRow(Row(QString::number(list->GetItemCount() + 1), name, checked));
    }
    QList<bool> Checks() const {
        QList<bool> checks;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            checks.append(list->GetCheck(row));
        }
        return checks;
    }
    // Returns the header's picture index; -1 means no picture has been set.
    int HeaderImage() const { return list->HeaderCtrl()->GetItemImage(); }
    void ClickHeader(int column) {
        CheckableHeader* header = list->HeaderCtrl();
        // Aims 8 pixels into the section at half the header's height, so the click lands in the
        // given column whatever its width.
        const QPoint inSection(header->sectionViewportPosition(column) + 8, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, inSection);
    }
    // A click on a row's own check box.
    void ClickRowBox(int row) {
        // Builds the style option a view uses for a checkable cell, so the style reports where the
        // indicator is drawn; clicking its centre toggles the box instead of only selecting the
        // row.
        QStyleOptionViewItem option;
        option.initFrom(list->viewport());
        option.rect = list->visualRect(list->model()->index(row, 0));
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        const QRect box =
            list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    }
    bool HeaderShowsCheckedBox() const {
        // Grabs the painted header and looks for the exact checked blue with alpha ignored, which
        // checks the painting rather than the stored state.
        const QImage image = list->HeaderCtrl()->grab().toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if ((image.pixel(x, y) | 0xFF000000u) == kCheckedBoxBlue) {
                    return true;
                }
            }
        }
        return false;
    }

  private slots:
    void init() {
        list = new CheckableList;
        rows = new QStandardItemModel(0, 3, list);
        rows->setHorizontalHeaderLabels(
            {QStringLiteral("No."), QStringLiteral("File"), QStringLiteral("Ext")});
        // The model is set before InitHeaderCheckBox, so the box starts out watching it.
        list->setModel(rows);
        list->resize(500, 300);
        list->setColumnWidth(0, 45);
        list->setColumnWidth(1, 287);
        list->InitHeaderCheckBox();
        list->show();
        // Mouse events are only delivered once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(list));
    }
    void cleanup() { delete list; }

    void headerBoxTicksAndUnticksEveryRow() {
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        AddRow("a.mp4", true);
        AddRow("b.mp4", false);
        AddRow("c.mp4", true);
        // One unticked row out of three keeps the header unchecked.
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        QVERIFY(!HeaderShowsCheckedBox());
        // A click on column 0's section ticks every row and switches the picture.
        ClickHeader(0);
        QCOMPARE(Checks(), (QList<bool>{true, true, true}));
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        QVERIFY(HeaderShowsCheckedBox());
        // New column texts (a language switch) keep the box.
        rows->setHorizontalHeaderLabels(
            {QString(), QStringLiteral("Fichier"), QStringLiteral("Ext")});
        // Relabelling through the model must not drop the painted box.
        QVERIFY(HeaderShowsCheckedBox());
        ClickHeader(0);
        QCOMPARE(Checks(), (QList<bool>{false, false, false}));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        QVERIFY(!HeaderShowsCheckedBox());
    }

    void headerBoxFollowsTheRows() {
        AddRow("a.mp4", true);
        AddRow("b.mp4", true);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        // Unticking one row drops the header to unchecked; ticking it again, with all rows ticked,
        // brings back checked.
        ClickRowBox(1);
        QCOMPARE(Checks(), (QList<bool>{true, false}));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        ClickRowBox(1);
        QCOMPARE(Checks(), (QList<bool>{true, true}));
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        // The space bar ticks the current row as well.
        list->setCurrentIndex(rows->index(0, 0));
        // Row 0 is ticked, so Space unticks it.
        QTest::keyClick(list->viewport(), Qt::Key_Space);
        QCOMPARE(Checks(), (QList<bool>{false, true}));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // A new text is no check change.
        rows->item(0, 0)->setCheckState(Qt::Checked);
        // The picture is forced to unchecked while all rows are ticked, so a recount would show up
        // as checked.
        list->HeaderCtrl()->SetItemImage(kHeaderImageUnchecked);
        rows->item(1, 1)->setText(QStringLiteral("renamed.mp4"));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
    }

    // Adding an unticked row or removing the last unticked one is reflected at once; emptying
    // the list leaves the box alone.
    void insertedAndRemovedRowsAreFollowed() {
        AddRow("a.mp4", true);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        // Inserting in the middle must be noticed as well as appending at the end.
        rows->insertRow(1, Row(QStringLiteral("2"), QStringLiteral("unticked.mp4"), false));
        QVERIFY(!list->GetCheck(1));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // Removing the only unticked row leaves every row ticked.
        rows->removeRow(1);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        ClickHeader(0);
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // QStandardItemModel::clear also drops the columns and header labels; the picture stays
        // unchecked.
        rows->clear();
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
    }

    // A model set later, or another model, is followed from then on.
    void aNewModelIsFollowed() {
        // A second model with two columns and one ticked row.
        QStandardItemModel ticked(0, 2);
        ticked.appendRow(Row(QStringLiteral("1"), QStringLiteral("a.mp4"), true));
        // Switching models recounts from the new one: all ticked gives checked.
        list->setModel(&ticked);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        // This row goes into rows, which the list no longer shows.
        AddRow("b.mp4", false);  // the old model no longer counts
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        ticked.item(0, 0)->setCheckState(Qt::Unchecked);
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // Puts rows back before ticked goes out of scope at the end of this function.
        list->setModel(rows);
    }

    void emptyListStillSwitchesThePicture() {
        // Even with no rows, each click toggles the picture.
        ClickHeader(0);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        ClickHeader(0);
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
    }

    void otherColumnsChangeNothing() {
        AddRow("a.mp4", true);
        AddRow("b.mp4", false);
        // Clicks on columns 1 and 2 change neither the rows nor the picture.
        ClickHeader(1);
        ClickHeader(2);
        QCOMPARE(Checks(), (QList<bool>{true, false}));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
    }

    void setUpOnlyOnce() {
        ClickHeader(0);
        // A second InitHeaderCheckBox keeps the checked state set by the click.
        list->InitHeaderCheckBox();
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
    }

    void noHeaderBoxBeforeSetUp() {
        // A list on which InitHeaderCheckBox is never called.
        CheckableList plain;
        QStandardItemModel plainRows(0, 2);
        plain.setModel(&plainRows);
        plain.resize(300, 200);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        plainRows.appendRow(Row(QStringLiteral("1"), QStringLiteral("a.mp4"), false));
        // Point 8,5 lies in section 0; the click leaves the picture at -1 and the row unticked.
        QTest::mouseClick(plain.HeaderCtrl()->viewport(), Qt::LeftButton, {}, QPoint(8, 5));
        QCOMPARE(plain.HeaderCtrl()->GetItemImage(), -1);
        QVERIFY(!plain.GetCheck(0));
    }
};

QTEST_MAIN(TestCheckableList)
#include "test_checkable_list.moc"
