// SPDX-License-Identifier: GPL-3.0-or-later
// The check-box list and its header box, driven through the window system's mouse events.
#define QTEST_QPA_MOUSE_HANDLING
#include <QStyleOptionViewItem>
#include <QtTest>

#include "controls/check_list_ctrl.h"
#include "controls/control_constants.h"

namespace {

// The checked header box is the only blue of the header.
const QRgb kCheckedBoxBlue = qRgb(0x2F, 0x80, 0xD8);

}  // namespace

// init() gives each test a fresh shown 500 by 300 list with three columns and the header box set
// up, and cleanup() deletes it.
class TestCheckListCtrl : public QObject {
    Q_OBJECT

    CCheckListCtrl* list = nullptr;

    void AddRow(const QString& name, bool checked) {
        // The first column holds GetItemCount()+1, so rows are numbered 1, 2, 3 in the order they
        // are added.
        auto* item = new QTreeWidgetItem(list, {QString::number(list->GetItemCount() + 1), name});
        // The check state goes in column 0, the column whose header section carries the box.
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    QList<bool> Checks() const {
        QList<bool> checks;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            checks.append(list->GetCheck(row));
        }
        return checks;
    }
    // Returns the header's picture index; tests compare it with kHeaderImageUnchecked and
    // kHeaderImageChecked, and -1 means no picture has been set.
    int HeaderImage() const { return list->HeaderCtrl()->GetItemImage(); }
    void ClickHeader(int column) {
        CCheckHeadCtrl* header = list->HeaderCtrl();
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
        // Grabs the painted header and looks for the exact checked blue with alpha ignored; this
        // checks the painting, while HeaderImage checks the state.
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
        list = new CCheckListCtrl;
        list->resize(500, 300);
        list->setColumnCount(3);
        list->setHeaderLabels(
            {QStringLiteral("No."), QStringLiteral("File"), QStringLiteral("Ext")});
        // Fixed widths put the three sections at known positions for ClickHeader.
        list->setColumnWidth(0, 45);
        list->setColumnWidth(1, 287);
        // Sets up the box after the columns and labels exist; noHeaderBoxBeforeSetUp shows that
        // without this call the header has no box.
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
        list->setHeaderLabels({QString(), QStringLiteral("Fichier"), QStringLiteral("Ext")});
        QVERIFY(HeaderShowsCheckedBox());
        // A second click unticks every row.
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
        list->setCurrentItem(list->topLevelItem(0));
        // Row 0 is ticked, so Space unticks it.
        QTest::keyClick(list->viewport(), Qt::Key_Space);
        QCOMPARE(Checks(), (QList<bool>{false, true}));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // A new text is no check change.
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        // The picture is forced to unchecked while all rows are ticked, so a recount would show up
        // as checked.
        list->HeaderCtrl()->SetItemImage(kHeaderImageUnchecked);
        list->topLevelItem(1)->setText(1, QStringLiteral("renamed.mp4"));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
    }

    // Rows come with a box; adding an unticked one or removing the last unticked one is
    // reflected at once.
    void insertedAndRemovedRowsAreFollowed() {
        AddRow("a.mp4", true);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        // A row created without any check state.
        new QTreeWidgetItem(list, {QStringLiteral("2"), QStringLiteral("no state given")});
        // The list still gives the new row a check state, and it is unticked.
        QVERIFY(list->topLevelItem(1)->data(0, Qt::CheckStateRole).isValid());
        QVERIFY(!list->GetCheck(1));
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // Removing the only unticked row leaves every row ticked.
        delete list->takeTopLevelItem(1);
        QCOMPARE(HeaderImage(), kHeaderImageChecked);
        // With all rows ticked, the click unticks them.
        ClickHeader(0);
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
        // Clearing the list keeps the unchecked picture.
        list->clear();
        QCOMPARE(HeaderImage(), kHeaderImageUnchecked);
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
        CCheckListCtrl plain;
        plain.setColumnCount(2);
        plain.resize(300, 200);
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        auto* item = new QTreeWidgetItem(&plain, {QStringLiteral("1")});
        item->setCheckState(0, Qt::Unchecked);
        // Point 8,5 lies in section 0; the click leaves the picture at -1 and the row unticked.
        QTest::mouseClick(plain.HeaderCtrl()->viewport(), Qt::LeftButton, {}, QPoint(8, 5));
        QCOMPARE(plain.HeaderCtrl()->GetItemImage(), -1);
        QVERIFY(!plain.GetCheck(0));
    }
};

QTEST_MAIN(TestCheckListCtrl)
#include "test_check_list_ctrl.moc"
