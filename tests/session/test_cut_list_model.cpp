// SPDX-License-Identifier: GPL-3.0-or-later
// The cut list without a window: rows added, replaced, moved and removed with the selection
// following its row; the list written to a cut-list file and read back the same; a bad line
// refused with its number and the list kept; and the arguments that run the segments in a
// child trimbly-cli.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "ui/session/cut_list_model.h"
#include "ui/session/job_runner.h"

// Tests the cut list model and the segment command line without a window. rowsAndSelection runs
// once per data row: it builds three rows, selects row 1, applies the single action spelled in the
// "action" column, then compares both the rows and the selection. The file tests use a temporary
// folder that is removed with the test. The last test only calls the static argument builder.
class CutListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void rowsAndSelection_data();
    void rowsAndSelection();
    void theFileIsReadBackAsWritten();
    void aBadLineIsRefusedWithItsNumber();
    void segmentsRunAsOneCommand();
};

using Rows = std::vector<CutListRow>;
// Registers Rows as a metatype so it can be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(Rows)

// Start: rows 1-2, 3-4, 5-6 with row 1 selected; then one action.
void CutListModelTest::rowsAndSelection_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("selected");
    // "up 1" swaps rows 0 and 1; the selection moves with {3, 4} from 1 to 0.
    QTest::newRow("move up") << "up 1" << Rows{{3, 4}, {1, 2}, {5, 6}} << 0;
    QTest::newRow("move down") << "down 1" << Rows{{1, 2}, {5, 6}, {3, 4}} << 2;
    QTest::newRow("first row up stays") << "up 0" << Rows{{1, 2}, {3, 4}, {5, 6}} << 1;
    QTest::newRow("last row down stays") << "down 2" << Rows{{1, 2}, {3, 4}, {5, 6}} << 1;
    QTest::newRow("other row moved") << "down 0" << Rows{{3, 4}, {1, 2}, {5, 6}} << 1;
    // Removing the selected row leaves no selection, shown as -1.
    QTest::newRow("selected removed") << "remove 1" << Rows{{1, 2}, {5, 6}} << -1;
    // Removing a row above the selection shifts it down one, from 1 to 0.
    QTest::newRow("row before removed") << "remove 0" << Rows{{3, 4}, {5, 6}} << 0;
    QTest::newRow("replaced") << "replace 1" << Rows{{1, 2}, {7, 9}, {5, 6}} << 1;
    // A range whose start equals its end adds no row.
    QTest::newRow("no range added") << "add 8 8" << Rows{{1, 2}, {3, 4}, {5, 6}} << 1;
    // An overlapping range is kept and appended at the end, and the selection stays where it was.
    QTest::newRow("overlap added") << "add 1 6" << Rows{{1, 2}, {3, 4}, {5, 6}, {1, 6}} << 1;
}

void CutListModelTest::rowsAndSelection() {
    QFETCH(QString, action);
    QFETCH(Rows, rows);
    QFETCH(int, selected);
    CutListModel list;
    list.Add(1, 2);
    list.Add(3, 4);
    list.Add(5, 6);
    list.Select(1);
    // words[1] is the row for moves, removals and replacements, but the start for "add", whose end
    // is words[2].
    const QStringList words = action.split(QLatin1Char(' '));
    const int row = words[1].toInt();
    if (words[0] == QLatin1String("up") || words[0] == QLatin1String("down")) {
        list.Move(row, words[0] == QLatin1String("up") ? -1 : 1);
    } else if (words[0] == QLatin1String("remove")) {
        list.Remove(row);
    } else if (words[0] == QLatin1String("replace")) {
        list.Replace(row, 7, 9);
    } else {
        list.Add(row, words[2].toInt());
    }
    QCOMPARE(list.Rows(), rows);
    QCOMPARE(list.Selected(), selected);
}

void CutListModelTest::theFileIsReadBackAsWritten() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("list.txt"));
    CutListModel list;
    // Milliseconds survive, hours too; an overlap stays in its place.
    const Rows rows{{65000, 72500}, {1, 999}, {3723456, 3725000}, {60000, 70000}};
    for (const CutListRow& row : rows) {
        list.Add(row.startMs, row.endMs);
    }
    QVERIFY(list.Export(path));
    CutListModel other;
    other.Add(1, 2);
    // The spy starts after the pre-existing row is added, so it counts only the import, which
    // replaces that row and must signal once.
    QSignalSpy changed(&other, &CutListModel::rowsChanged);
    const CutListImport read = other.Import(path);
    QVERIFY(read.ok);
    QCOMPARE(other.Rows(), rows);
    QCOMPARE(changed.count(), 1);
    // A folder cannot be written as a file.
    QVERIFY(!list.Export(folder.path()));
}

void CutListModelTest::aBadLineIsRefusedWithItsNumber() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bad.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# segments\n10 20\n\n30\n");
    file.close();
    CutListModel list;
    list.Add(1, 2);
    const CutListImport read = list.Import(path);
    QVERIFY(!read.ok);
    QCOMPARE(read.badLine, 4);
    QVERIFY(!read.reason.isEmpty());
    QCOMPARE(list.Rows(), (Rows{{1, 2}}));
    const CutListImport missing = list.Import(folder.filePath(QStringLiteral("none.txt")));
    // A file that cannot be opened has no line at fault, so badLine is -1.
    QCOMPARE(missing.badLine, -1);
}

void CutListModelTest::segmentsRunAsOneCommand() {
    SegmentsRequest request;
    request.input = "-in.mp4";
    request.segments = {{10, 20}, {65, 72.5}};
    request.output = "/out/clip.mp4";
    request.layout = SegmentsLayout::kSeparate;
    request.method = Method::kExact;
    // Seconds get three decimals, so 72.5 becomes "72.500". The input comes after "--", so
    // "-in.mp4" is read as a name.
    const QStringList expected{"cut",           "--json-progress", "--segment",  "10.000-20.000",
                               "--segment",     "65.000-72.500",   "--separate", "--output",
                               "/out/clip.mp4", "--exact",         "--",         "-in.mp4"};
    QCOMPARE(JobRunner::SegmentsArguments(request), expected);
}

QTEST_GUILESS_MAIN(CutListModelTest)
#include "test_cut_list_model.moc"
