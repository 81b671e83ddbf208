// SPDX-License-Identifier: GPL-3.0-or-later
// Merge end to end in the real window with the real engine in a child trimbly-cli: which method
// the join settings dialog offers, the refusals, a three-file join by each method read back, the
// rows marked and unticked; a ticked file that went away named before anything is joined, and a
// join whose middle file fails told by that file's name, with every row left for the next Merge;
// the tick for one chapter per file, remembered for the next Merge.

#include <QCheckBox>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <QDir>
#include <QStyleOptionViewItem>

#include "controls/checkable_list.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/ui/cut_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/join_settings_dialog.h"
#include "ui/dialogs/timed_notice.h"
#include "ui/main/main_constants.h"
#include "ui/session/job_runner.h"
#include "ui/session/join_list_model.h"

using namespace cut_test;

namespace {

constexpr int kJobWaitMs = 180000;
constexpr int kFrameRate = 25;

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

FixtureSpec JoinFixture(const std::string& name, double durationSec, int width = 160,
                        const std::string& extension = "mp4") {
    FixtureSpec spec;
    spec.name = name;
    spec.extension = extension;
    spec.durationSec = durationSec;
    spec.width = width;
    spec.height = 120;
    spec.frameRateNum = kFrameRate;
    spec.bFrames = false;
    return spec;
}

QString Fixture(const FixtureSpec& spec) {
    return QString::fromStdString(MakeFixture(spec));
}

// Leaves the file's header and index and turns the rest into noise: it still opens and
// describes itself, but its pictures cannot be read.
bool BreakAfterItsHeader(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    const qint64 size = file.size();
    const QByteArray whole = file.readAll();
    // The media data of an MP4 written with its index in front follows the "mdat" box's name.
    const qint64 data = whole.indexOf("mdat");
    if (data < 0) {
        return false;
    }
    QByteArray noise(static_cast<qsizetype>(size - data - 4), '\0');
    for (qsizetype i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>((i * 7919 + 13) & 0xFF);
    }
    return file.seek(data + 4) && file.write(noise) == noise.size();
}

QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

QString StatusOf(const CheckableList* list, int row) {
    return list->model()->index(row, JoinListModel::kColumnStatus).data().toString();
}

// A click on a row's own check box.
void ClickRowBox(CheckableList* list, int row) {
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualRect(list->model()->index(row, 0));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// The user's part in the dialogs of a Merge, and what the dialogs showed.
struct DialogScript {
    bool start = true;  // press Start in the settings (else close it)
    bool direct = true;
    bool tickChaptersPerFile = false;  // click the tick for one chapter per file
    int settingsRuns = 0;
    bool chaptersTickShown = false;  // the tick as the dialog opened
    bool directAllowed = false;
    QStringList outcomes;

    int Answer(QDialog& dialog) {
        if (auto* settings = qobject_cast<JoinSettingsDialog*>(&dialog)) {
            ++settingsRuns;
            directAllowed = settings->directAllowed;
            auto* chaptersBox = FindControl<QCheckBox>(settings, kIdJoinChaptersPerFileBox);
            chaptersTickShown = chaptersBox != nullptr && chaptersBox->isChecked();
            if (!start) {
                return QDialog::Rejected;
            }
            const int radio = direct ? kIdJoinDirectRadio : kIdMethodIndirectRadio;
            if (auto* button = FindControl<QAbstractButton>(settings, radio)) {
                Click(button);
            }
            if (tickChaptersPerFile && chaptersBox != nullptr) {
                Click(chaptersBox);
            }
            Click(FindControl(settings, kIdJoinStartButton));
            return settings->result();
        }
        if (auto* progress = qobject_cast<JobProgressDialog*>(&dialog)) {
            const bool ended =
                QTest::qWaitFor([progress] { return !progress->isVisible(); }, kJobWaitMs);
            return ended ? progress->result() : int(QDialog::Rejected);
        }
        if (auto* message = qobject_cast<TimedNotice*>(&dialog)) {
            outcomes << message->message;
            return QDialog::Accepted;
        }
        return QDialog::Rejected;
    }
};

}  // namespace

class JoinJobTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void directJoinOfferedForFilesOfOneKind_data();
    void directJoinOfferedForFilesOfOneKind();
    void fewerThanTwoTickedRowsAreRefused();
    void threeFilesJoinedByEachMethod_data();
    void threeFilesJoinedByEachMethod();
    void aTickedFileThatWentAwayIsNamedAndNothingIsJoined();
    void aFailedJoinNamesItsFileAndLeavesEveryRowForTheNextMerge();
    void theChaptersTickGivesOneChapterPerFileAndIsRemembered();

  private:
    CheckableList* List() const { return FindControl<CheckableList>(window, kIdFileList); }
    void AddRows(const QStringList& paths);
    void Merge(DialogScript& script);
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    std::unique_ptr<QTemporaryDir> outputFolder;
    QTemporaryDir home;
};

void JoinJobTest::initTestCase() {
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
}

void JoinJobTest::init() {
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->window.get();
    QVERIFY(fixture->exposed);
    outputFolder = std::make_unique<QTemporaryDir>();
    SetUpForJobs(fixture->programFolder, outputFolder->path());
    ClickControl(window, kIdJoinMode);
}

void JoinJobTest::cleanup() {
    fixture.reset();
    outputFolder.reset();
}

void JoinJobTest::AddRows(const QStringList& paths) {
    ChooserAnswers chooser(paths);
    ClickControl(window, kIdAddFiles);
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(window->JoinList().Count(), paths.size());
}

void JoinJobTest::Merge(DialogScript& script) {
    ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
    ClickControl(window, kIdMerge);
    // The files are read again off the user-interface thread; the dialogs follow.
    QVERIFY(WaitUntilIdle(*window));
}

void JoinJobTest::directJoinOfferedForFilesOfOneKind_data() {
    QTest::addColumn<int>("secondWidth");
    QTest::addColumn<QString>("firstExtension");
    QTest::addColumn<QString>("secondExtension");
    QTest::addColumn<QString>("firstX264");
    QTest::addColumn<QString>("secondX264");
    QTest::addColumn<bool>("directAllowed");
    auto row = [](const char* name, int secondWidth, const char* firstExtension,
                  const char* secondExtension, const char* firstX264, const char* secondX264,
                  bool directAllowed) {
        QTest::newRow(name) << secondWidth << QString::fromLatin1(firstExtension)
                            << QString::fromLatin1(secondExtension)
                            << QString::fromLatin1(firstX264) << QString::fromLatin1(secondX264)
                            << directAllowed;
    };
    row("same size and profile", 160, "mp4", "mp4", "", "", true);
    row("MP4 and mp4", 160, "mp4", "MP4", "", "", true);
    row("different sizes", 176, "mp4", "mp4", "", "", false);
    // MPEG-TS carries its H.264 stream headers in the packets only; weighted prediction makes
    // both Main profile, so entropy coding and reference frames differ in those headers alone.
    row("TS, same settings", 160, "ts", "ts", "weightp=1:cabac=0", "weightp=1:cabac=0", true);
    row("TS, CAVLC and CABAC", 160, "ts", "ts", "weightp=1:cabac=0", "weightp=1:cabac=1", false);
    row("TS, three reference frames", 160, "ts", "ts", "weightp=1:cabac=0",
        "weightp=1:cabac=0:ref=3", false);
}

void JoinJobTest::directJoinOfferedForFilesOfOneKind() {
    QFETCH(int, secondWidth);
    QFETCH(QString, firstExtension);
    QFETCH(QString, secondExtension);
    QFETCH(QString, firstX264);
    QFETCH(QString, secondX264);
    QFETCH(bool, directAllowed);
    FixtureSpec first = JoinFixture("join_kind_a", 2.0, 160, firstExtension.toStdString());
    first.x264Params = firstX264.toStdString();
    FixtureSpec second =
        JoinFixture("join_kind_b", 2.0, secondWidth, secondExtension.toStdString());
    second.x264Params = secondX264.toStdString();
    AddRows({Fixture(first), Fixture(second)});
    DialogScript script;
    script.start = false;
    Merge(script);
    QCOMPARE(script.settingsRuns, 1);
    QCOMPARE(script.directAllowed, directAllowed);
}

void JoinJobTest::fewerThanTwoTickedRowsAreRefused() {
    const QString file = Fixture(JoinFixture("join_kind_a", 2.0));
    AddRows({file, file, file});
    ClickRowBox(List(), 0);
    ClickRowBox(List(), 2);
    QVERIFY(!window->JoinList().Ticked(0) && !window->JoinList().Ticked(2));
    MessageBoxAnswers boxes;
    DialogScript script;
    Merge(script);
    QCOMPARE(script.settingsRuns, 0);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text, window->Texts().Text(kMessageSection, "zslgwj"));
}

void JoinJobTest::threeFilesJoinedByEachMethod_data() {
    QTest::addColumn<bool>("direct");
    QTest::newRow("direct") << true;
    QTest::newRow("re-encode") << false;
}

void JoinJobTest::threeFilesJoinedByEachMethod() {
    QFETCH(bool, direct);
    const QStringList inputs = {Fixture(JoinFixture("join_part_a", 2.0)),
                                Fixture(JoinFixture("join_part_b", 3.0)),
                                Fixture(JoinFixture("join_part_c", 2.0))};
    QList<QByteArray> hashes;
    for (const QString& input : inputs) {
        hashes << FileHash(input);
    }
    AddRows(inputs);
    DialogScript script;
    script.direct = direct;
    Merge(script);
    QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "hbcg")});
    QVERIFY(!window->Jobs().Running());
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(StatusOf(List(), row), window->Texts().Text(kMessageSection, "wc"));
        QVERIFY(!List()->GetCheck(row));
        QCOMPARE(FileHash(inputs[row]), hashes[row]);
    }
    const QStringList written = FilesIn(outputFolder->path());
    QCOMPARE(written.size(), 1);
    const QString output = QDir(outputFolder->path()).filePath(written[0]);

    const ReadBackMedia media = ReadBackMediaFile(output.toStdString());
    QVERIFY(media.opened);
    QVERIFY(media.Video() != nullptr);
    QVERIFY(media.Audio() != nullptr);
    const double frame = 1.0 / kFrameRate;
    QVERIFY2(std::abs(media.Video()->durationSec() - 7.0) <= frame + 1e-6,
             qPrintable(QString::number(media.Video()->durationSec())));
    // The re-encoded join's sound runs about 80 ms past its picture (the engine's, noted); the
    // stream copy keeps it within a frame.
    QVERIFY2(std::abs(media.Audio()->durationSec() - 7.0) <= (direct ? 2 * frame : 0.1),
             qPrintable(QString::number(media.Audio()->durationSec())));
    // Each part keeps its sound with its picture: the parts' pictures start where the sum of
    // the earlier parts ends, and the sound spans the same time.
    QVERIFY(std::abs(media.Audio()->startSec - media.Video()->startSec) <= frame);
    if (!direct) {
        return;  // re-encoded at the join dialog's frame rate: the durations above hold
    }
    const std::vector<ReadBackPicture> pictures = DecodePictures(output.toStdString(), 1, 200);
    QCOMPARE(int(pictures.size()), 7 * kFrameRate);
    // The first picture of the second and third part, at 2 s and 5 s: frame 0 of their files.
    for (int start : {2 * kFrameRate, 5 * kFrameRate}) {
        const ReadBackPicture& picture = pictures[static_cast<size_t>(start)];
        QCOMPARE(ReadFixtureFrameNumber(picture.luma.data(), picture.width, picture.width,
                                        picture.height),
                 0);
        QVERIFY(std::abs(picture.timeSec - start * frame) <= frame / 2);
    }
}

// A ticked file gone since it was added: Merge reads the files again, names that one with its
// reason, marks its row, and joins nothing.
void JoinJobTest::aTickedFileThatWentAwayIsNamedAndNothingIsJoined() {
    QTemporaryDir inputFolder;
    QStringList inputs;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
        const QString copy = inputFolder.filePath(QString::fromLatin1(name));
        QVERIFY(QFile::copy(Fixture(JoinFixture("join_part_a", 2.0)), copy));
        inputs << copy;
    }
    AddRows(inputs);
    QVERIFY(QFile::remove(inputs[1]));
    MessageBoxAnswers boxes;
    DialogScript script;
    script.direct = false;
    Merge(script);
    QCOMPARE(script.settingsRuns, 0);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("two.mp4")),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(StatusOf(List(), 1), window->Texts().Text(kMessageSection, "sb"));
    for (int row = 0; row < 3; ++row) {
        QVERIFY(List()->GetCheck(row));
    }
    QCOMPARE(FilesIn(outputFolder->path()), QStringList{});
}

// The middle file of three can be opened but not read to its end: the join fails, the user is
// told that file's name and why, nothing is placed, and no row is marked done or unticked; once
// the file is mended, the next Merge joins all three (it used to leave out the rows marked done).
void JoinJobTest::aFailedJoinNamesItsFileAndLeavesEveryRowForTheNextMerge() {
    QTemporaryDir inputFolder;
    FixtureSpec indexInFront = JoinFixture("join_part_front", 2.0);
    indexInFront.indexAtFront = true;
    const QString good = Fixture(indexInFront);
    QStringList inputs;
    for (const char* name : {"one.mp4", "two.mp4", "three.mp4"}) {
        const QString copy = inputFolder.filePath(QString::fromLatin1(name));
        QVERIFY(QFile::copy(good, copy));
        inputs << copy;
    }
    AddRows(inputs);
    QVERIFY(BreakAfterItsHeader(inputs[1]));
    MessageBoxAnswers boxes;
    DialogScript script;
    script.direct = false;
    Merge(script);
    // The failure stays in a box that starts with the outcome; no one-second message.
    QVERIFY(script.outcomes.isEmpty());
    QCOMPARE(boxes.seen.size(), size_t(1));
    QVERIFY2(boxes.seen[0].text.startsWith(window->Texts().Text(kMessageSection, "hbsb")),
             qPrintable(boxes.seen[0].text));
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("two.mp4")),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(FilesIn(outputFolder->path()), QStringList{});
    QCOMPARE(StatusOf(List(), 0), window->Texts().Text(kInterfaceSection, "zb"));
    QCOMPARE(StatusOf(List(), 1), window->Texts().Text(kMessageSection, "sb"));
    for (int row = 0; row < 3; ++row) {
        QVERIFY(List()->GetCheck(row));
    }

    // Mended: all three are joined.
    QVERIFY(QFile::remove(inputs[1]));
    QVERIFY(QFile::copy(good, inputs[1]));
    DialogScript again;
    again.direct = false;
    Merge(again);
    QCOMPARE(again.outcomes, QStringList{window->Texts().Text(kMessageSection, "hbcg")});
    const QStringList written = FilesIn(outputFolder->path());
    QCOMPARE(written.size(), 1);
    const ReadBackMedia media =
        ReadBackMediaFile(QDir(outputFolder->path()).filePath(written[0]).toStdString());
    QVERIFY2(std::abs(media.Video()->durationSec() - 6.0) < 0.2,
             qPrintable(QString::number(media.Video()->durationSec())));
}

// Ticked, the join has one chapter per file named after it instead of the files' own (each
// has four), each where its file starts; the next Merge opens with the tick on.
void JoinJobTest::theChaptersTickGivesOneChapterPerFileAndIsRemembered() {
    QTemporaryDir inputFolder;
    QStringList inputs;
    const std::vector<std::pair<const char*, double>> parts = {{"first take.mp4", 2.0},
                                                               {"second take.mp4", 3.0}};
    for (const auto& [name, durationSec] : parts) {
        FixtureSpec spec = JoinFixture("join_chaptered", durationSec);
        spec.chapterIntervalSec = 0.5;
        const QString copy = inputFolder.filePath(QString::fromLatin1(name));
        QVERIFY(QFile::copy(Fixture(spec), copy));
        inputs << copy;
    }
    QVERIFY(ReadBackChapters(inputs[0].toStdString()).size() > 1);
    AddRows(inputs);
    DialogScript script;
    script.tickChaptersPerFile = true;
    Merge(script);
    QVERIFY(!script.chaptersTickShown);
    QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "hbcg")});
    const QStringList written = FilesIn(outputFolder->path());
    QCOMPARE(written.size(), 1);
    const std::vector<ReadBackChapter> chapters =
        ReadBackChapters(QDir(outputFolder->path()).filePath(written[0]).toStdString());
    QCOMPARE(chapters.size(), size_t(2));
    QCOMPARE(QString::fromStdString(chapters[0].title), QStringLiteral("first take"));
    QCOMPARE(QString::fromStdString(chapters[1].title), QStringLiteral("second take"));
    const double frame = 1.0 / kFrameRate;
    QVERIFY(std::abs(chapters[0].startSec) <= 1e-3);
    QVERIFY2(std::abs(chapters[1].startSec - 2.0) <= frame,
             qPrintable(QString::number(chapters[1].startSec)));
    QVERIFY(std::abs(chapters[0].endSec - chapters[1].startSec) <= 1e-3);
    QVERIFY2(std::abs(chapters[1].endSec - 5.0) <= 2 * frame,
             qPrintable(QString::number(chapters[1].endSec)));

    // The rows were unticked by the join; ticked again, the next Merge shows the tick on.
    ClickRowBox(List(), 0);
    ClickRowBox(List(), 1);
    DialogScript next;
    next.start = false;
    Merge(next);
    QCOMPARE(next.settingsRuns, 1);
    QVERIFY(next.chaptersTickShown);
}

QTEST_MAIN(JoinJobTest)
#include "test_join_job.moc"
