// SPDX-License-Identifier: GPL-3.0-or-later
// Merge end to end in the real window with the real engine: which method the join settings
// dialog offers, the refusals, a three-file join by each method read back, the rows marked and
// unticked, and a join whose file went away failing on that row.

#include <QCryptographicHash>
#include <QTemporaryDir>

#include "controls/check_list_ctrl.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/ui/window_test_support.h"
#include "ui/dialogs/av_convert_dlg.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/settings.h"
#include "ui/dialogs/show_message_dig.h"
#include "ui/main/main_constants.h"

using namespace window_test;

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

// The user's part in the dialogs of a Merge, and what the dialogs showed.
struct DialogScript {
    bool start = true;  // press Start in the settings (else close it)
    bool direct = true;
    int settingsRuns = 0;
    bool directAllowed = false;
    QStringList outcomes;

    int Answer(QDialog& dialog) {
        if (auto* settings = qobject_cast<CSettings*>(&dialog)) {
            ++settingsRuns;
            directAllowed = settings->directAllowed;
            if (!start) {
                return QDialog::Rejected;
            }
            const int radio = direct ? kIdJoinDirectRadio : kIdMethodIndirectRadio;
            if (auto* button = FindControl<QAbstractButton>(settings, radio)) {
                Click(button);
            }
            Click(FindControl(settings, kIdJoinStartButton));
            return settings->result();
        }
        if (auto* progress = qobject_cast<CAVConvertDlg*>(&dialog)) {
            const bool ended =
                QTest::qWaitFor([progress] { return !progress->isVisible(); }, kJobWaitMs);
            return ended ? progress->result() : int(QDialog::Rejected);
        }
        if (auto* message = qobject_cast<CShowMessageDig*>(&dialog)) {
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
    void joinOfAFileThatWentAwayFailsOnItsRow();

  private:
    void AddRows(const QStringList& paths);
    void Merge(DialogScript& script);
    std::unique_ptr<MainWindowFixture> fixture;
    CQuillonDlg* window = nullptr;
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
    QCOMPARE(window->fileList->topLevelItemCount(), paths.size());
}

void JoinJobTest::Merge(DialogScript& script) {
    ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
    ClickControl(window, kIdMerge);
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
    window->fileList->SetCheck(0, false);
    window->fileList->SetCheck(2, false);
    MessageBoxAnswers boxes;
    DialogScript script;
    Merge(script);
    QCOMPARE(script.settingsRuns, 0);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text, window->mainTexts.Text(kMessageSection, "zslgwj"));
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
    QCOMPARE(script.outcomes, QStringList{window->mainTexts.Text(kMessageSection, "hbcg")});
    QVERIFY(!window->jobThread.joinable());
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(window->fileList->topLevelItem(row)->text(kColumnStatus),
                 window->mainTexts.Text(kMessageSection, "wc"));
        QVERIFY(!window->fileList->GetCheck(row));
        QCOMPARE(FileHash(inputs[row]), hashes[row]);
    }
    QCOMPARE(window->joinDoneCount, 3);

    const ReadBackMedia media = ReadBackMediaFile(window->outputPath.toStdString());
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
    const std::vector<ReadBackPicture> pictures =
        DecodePictures(window->outputPath.toStdString(), 1, 200);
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

void JoinJobTest::joinOfAFileThatWentAwayFailsOnItsRow() {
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
    QCOMPARE(script.outcomes, QStringList{window->mainTexts.Text(kMessageSection, "hbsb")});
    QCOMPARE(window->fileList->topLevelItem(1)->text(kColumnStatus),
             window->mainTexts.Text(kMessageSection, "sb"));
    QVERIFY(window->fileList->GetCheck(1));
    QVERIFY(window->fileList->GetCheck(2));
    QCOMPARE(window->fileList->topLevelItem(0)->text(kColumnStatus),
             window->mainTexts.Text(kMessageSection, "wc"));
    // The user is told which file, and why.
    QCOMPARE(boxes.seen.size(), size_t(1));
    QVERIFY2(boxes.seen[0].text.startsWith(inputs[1]), qPrintable(boxes.seen[0].text));
    QVERIFY(!window->jobThread.joinable());
}

QTEST_MAIN(JoinJobTest)
#include "test_join_job.moc"
