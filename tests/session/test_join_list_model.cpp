// SPDX-License-Identifier: GPL-3.0-or-later
// The join list model without a window, with the real engine on generated media: every usable
// file of an addition gets a row and the refused ones are named together; rows keep their file,
// tick and status when they move; the merge check reads the ticked files again; the end of a join
// marks the rows by what the job really did.

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "app/time_text.h"
#include "tests/support/media_fixtures.h"
#include "ui/session/join_list_model.h"

namespace {

constexpr int kWaitMs = 30000;
const QString kReady = QStringLiteral("Ready");
const QString kDone = QStringLiteral("Done");
const QString kFailed = QStringLiteral("Failed");

QString Fixture(const std::string& name, double durationSec = 2.0, int width = 320) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    spec.width = width;
    spec.height = 240;
    return QString::fromStdString(MakeFixture(spec));
}

QString NotAVideo(const QTemporaryDir& folder, const QString& name) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("this is not a video file\n");
    }
    return path;
}

QString Cell(const JoinListModel& model, int row, int column) {
    return model.data(model.index(row, column)).toString();
}

QStringList Paths(const JoinListModel& model) {
    QStringList paths;
    for (int row = 0; row < model.Count(); ++row) {
        paths << Cell(model, row, JoinListModel::kColumnPath);
    }
    return paths;
}

// Adds and waits; the files refused.
std::vector<RefusedFile> AddAndWait(JoinListModel& model, const QStringList& paths) {
    QSignalSpy added(&model, &JoinListModel::addFinished);
    model.AddFiles(paths);
    if (!added.wait(kWaitMs)) {
        return {};
    }
    return added.at(0).at(1).value<std::vector<RefusedFile>>();
}

struct Model {
    Model() { model.SetStatusWords(kReady, kDone, kFailed); }
    JoinListModel model;
};

}  // namespace

class TestJoinListModel : public QObject {
    Q_OBJECT

  private slots:
    void everyUsableFileIsAddedAndTheRefusedAreNamedTogether();
    void additionsKeepTheirOrder();
    void cellsShowTheDescription();
    void rowsKeepFileTickAndStatusWhenTheyMove();
    void mergeCheckReadsTheTickedFilesAgain();
    void theEndOfAJoinMarksTheRowsByWhatItDid_data();
    void theEndOfAJoinMarksTheRowsByWhatItDid();
};

// Nine files with two unusable ones among them: the seven usable ones are added, in order, and
// one message can name both refused files with their reasons.
void TestJoinListModel::everyUsableFileIsAddedAndTheRefusedAreNamedTogether() {
    QTemporaryDir folder;
    QStringList paths;
    QStringList usable;
    for (int n = 0; n < 9; ++n) {
        if (n == 2 || n == 6) {
            paths << NotAVideo(folder, QStringLiteral("bad%1.mp4").arg(n));
        } else {
            paths << Fixture("join-model-" + std::to_string(n));
            usable << paths.back();
        }
    }
    Model m;
    QSignalSpy inserted(&m.model, &QAbstractItemModel::rowsInserted);
    const std::vector<RefusedFile> refused = AddAndWait(m.model, paths);
    QCOMPARE(Paths(m.model), usable);
    QCOMPARE(refused.size(), size_t{2});
    QCOMPARE(QString::fromStdString(refused[0].path), paths[2]);
    QCOMPARE(QString::fromStdString(refused[1].path), paths[6]);
    QCOMPARE(refused[0].index, 2);
    QVERIFY(!MediaRefusalText(refused[1].refusal, refused[1].code).empty());
    QCOMPARE(inserted.count(), 7);
    for (int row = 0; row < m.model.Count(); ++row) {
        QVERIFY(m.model.Ticked(row));
        QCOMPARE(Cell(m.model, row, JoinListModel::kColumnNumber), QString::number(row + 1));
        QCOMPARE(Cell(m.model, row, JoinListModel::kColumnStatus), kReady);
    }
}

void TestJoinListModel::additionsKeepTheirOrder() {
    const QStringList first = {Fixture("join-model-0"), Fixture("join-model-1")};
    const QStringList second = {Fixture("join-model-3")};
    Model m;
    QSignalSpy added(&m.model, &JoinListModel::addFinished);
    m.model.AddFiles(first);
    m.model.AddFiles(second);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 2, kWaitMs);
    QCOMPARE(Paths(m.model), first + second);
}

void TestJoinListModel::cellsShowTheDescription() {
    QTemporaryDir folder;
    // A name without a dot: the extension cell shows the whole path.
    const QString noDot = folder.filePath(QStringLiteral("clip"));
    QVERIFY(QFile::copy(Fixture("join-model-wide", 3.0, 640), noDot));
    Model m;
    AddAndWait(m.model, {noDot});
    QCOMPARE(m.model.Count(), 1);
    const MediaDescription& media = m.model.Row(0).media;
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnExtension), noDot);
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnDuration),
             FormatTimeText(static_cast<int>(media.durationUs / 1000)));
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnSize), QStringLiteral("640*240"));
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnFrameRate), QStringLiteral("25.00fps"));
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnBitRate),
             QString::number(media.videoBitRate / 1000) + QStringLiteral("kbps"));
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnPcmAudio), QStringLiteral("0"));
    QCOMPARE(m.model.data(m.model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // A language switch gives new words; the rows stay.
    m.model.SetStatusWords(QStringLiteral("Prêt"), kDone, kFailed);
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnStatus), QStringLiteral("Prêt"));
}

void TestJoinListModel::rowsKeepFileTickAndStatusWhenTheyMove() {
    const QStringList paths = {Fixture("join-model-0"), Fixture("join-model-1"),
                               Fixture("join-model-3")};
    Model m;
    AddAndWait(m.model, paths);
    const int idOfLast = m.model.Row(2).id;
    // The view's check box goes through setData.
    QVERIFY(m.model.setData(m.model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!m.model.Ticked(1));
    QVERIFY(m.model.Move(2, 0));
    QCOMPARE(Paths(m.model), (QStringList{paths[2], paths[0], paths[1]}));
    QCOMPARE(m.model.RowOfId(idOfLast), 0);
    QVERIFY(!m.model.Ticked(2));  // the unticked file moved down with its tick
    QCOMPARE(Cell(m.model, 0, JoinListModel::kColumnNumber), QStringLiteral("1"));
    QVERIFY(!m.model.Move(0, 3));
    m.model.Remove(0);
    QCOMPARE(m.model.RowOfId(idOfLast), -1);
    QCOMPARE(Cell(m.model, 1, JoinListModel::kColumnNumber), QStringLiteral("2"));
    m.model.SetAllTicked(true);
    QVERIFY(m.model.Ticked(0) && m.model.Ticked(1));
    m.model.RemoveAll();
    QCOMPARE(m.model.Count(), 0);
}

void TestJoinListModel::mergeCheckReadsTheTickedFilesAgain() {
    QTemporaryDir folder;
    const QString a = Fixture("join-model-0");
    const QString b = Fixture("join-model-1");
    const QString wide = Fixture("join-model-wide", 3.0, 640);
    const QString copy = folder.filePath(QStringLiteral("copy.mp4"));
    QVERIFY(QFile::copy(b, copy));
    Model m;
    AddAndWait(m.model, {a, wide, copy});
    QSignalSpy checked(&m.model, &JoinListModel::mergeChecked);

    // The wide file unticked: the two of one kind can be copied together.
    m.model.SetTicked(1, false);
    m.model.CheckMerge();
    QVERIFY(checked.wait(kWaitMs));
    MergeCheck check = checked.takeFirst().at(0).value<MergeCheck>();
    QCOMPARE(check.inputs, (std::vector<std::string>{a.toStdString(), copy.toStdString()}));
    QCOMPARE(check.rowIds, (std::vector<int>{m.model.Row(0).id, m.model.Row(2).id}));
    QVERIFY(check.join.directJoinPossible);
    QCOMPARE(check.requiredBytes, uint64_t(QFileInfo(a).size() + QFileInfo(copy).size()));

    // A file gone since it was added has no codecs now: never copied.
    QVERIFY(QFile::remove(copy));
    m.model.CheckMerge();
    QVERIFY(checked.wait(kWaitMs));
    check = checked.takeFirst().at(0).value<MergeCheck>();
    QVERIFY(!check.join.directJoinPossible);

    // A newer check replaces one that has not come back.
    m.model.SetTicked(1, true);
    m.model.SetTicked(2, false);
    m.model.CheckMerge();
    m.model.CheckMerge();
    QTRY_VERIFY_WITH_TIMEOUT(!m.model.Busy(), kWaitMs);
    QCOMPARE(checked.count(), 1);
    check = checked.takeFirst().at(0).value<MergeCheck>();
    QCOMPARE(check.join.difference, JoinDifference::kPictureSize);
    QCOMPARE(check.join.differentFile, 1);
}

void TestJoinListModel::theEndOfAJoinMarksTheRowsByWhatItDid_data() {
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("failedEntry");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QList<bool>>("ticks");
    const QList<bool> allTicked{true, true, true};
    // A failed join places nothing: the rows before the failed one stay ready and ticked, so the
    // next Merge takes them again.
    QTest::newRow("failed in the middle")
        << int(JobOutcome::kFailed) << 1 << QStringList{kReady, kFailed, kReady} << allTicked;
    QTest::newRow("failed with the output")
        << int(JobOutcome::kFailed) << -1 << QStringList{kReady, kReady, kReady} << allTicked;
    QTest::newRow("done") << int(JobOutcome::kDone) << -1 << QStringList{kDone, kDone, kDone}
                          << QList<bool>{false, false, false};
    QTest::newRow("stopped") << int(JobOutcome::kStopped) << -1
                             << QStringList{kReady, kReady, kReady} << allTicked;
}

void TestJoinListModel::theEndOfAJoinMarksTheRowsByWhatItDid() {
    QFETCH(int, outcome);
    QFETCH(int, failedEntry);
    QFETCH(QStringList, statuses);
    QFETCH(QList<bool>, ticks);
    Model m;
    AddAndWait(m.model,
               {Fixture("join-model-0"), Fixture("join-model-1"), Fixture("join-model-3")});
    const std::vector<int> ids = {m.model.Row(0).id, m.model.Row(1).id, m.model.Row(2).id};
    JobResult result;
    result.outcome = static_cast<JobOutcome>(outcome);
    result.failedEntry = failedEntry;
    m.model.ShowJobEnd(ids, result);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(Cell(m.model, row, JoinListModel::kColumnStatus), statuses[row]);
        QCOMPARE(m.model.Ticked(row), ticks[row]);
    }
}

QTEST_MAIN(TestJoinListModel)
#include "test_join_list_model.moc"
