// SPDX-License-Identifier: GPL-3.0-or-later
// Convert end to end in the real window with the real engine in a child trimbly-cli: the cut
// settings dialog answered, the progress dialog driven by the job's progress, the outcome, the
// output read back, the input untouched; Stop from the progress dialog (nothing left behind), a
// failing cut told with its reason and offered again without the direct method, and a job whose
// process dies ending with a failure that says so while the window stays usable.

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRadioButton>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>

#include "engine/test_switches.h"
#include "tests/support/media_readback.h"
#include "tests/ui/cut_test_support.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/timed_notice.h"
#include "ui/session/job_runner.h"

using namespace cut_test;

namespace {

constexpr double kDurationSec = 12.0;
constexpr int kJobWaitMs = 120000;
constexpr int kProgressStopButton = 1000;
constexpr int kProgressOpenFolderBox = 1148;

// Every file of a folder, hidden ones (a job's part) too.
QStringList FilesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

QByteArray FileHash(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Records the folders the desktop is asked to open.
class FolderOpener : public QObject {
    Q_OBJECT

  public:
    FolderOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
    ~FolderOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;

  public slots:
    void Open(const QUrl& url) { opened << url.toLocalFile(); }
};

// What the user does in the dialogs of a Convert: the method and Start in the settings, waiting
// (or Stop) in the progress dialog; and what the dialogs showed.
struct DialogScript {
    bool direct = true;
    bool exact = false;  // the exact cut instead of either
    bool stopInProgress = false;
    int settingsRuns = 0;  // settings dialogs shown
    bool lastDirectAllowed = true;
    int progressRuns = 0;
    QStringList outcomes;  // texts of the one-second messages

    int Answer(QDialog& dialog) {
        if (auto* settings = qobject_cast<CutSettingsDialog*>(&dialog)) {
            ++settingsRuns;
            lastDirectAllowed = settings->directAllowed;
            if (settingsRuns > 1) {
                return QDialog::Rejected;  // the offer again after a failure: seen, declined
            }
            const int radio = exact    ? kIdCutExactRadio
                              : direct ? kIdCutDirectRadio
                                       : kIdMethodIndirectRadio;
            if (auto* button = FindControl<QAbstractButton>(settings, radio)) {
                Click(button);
            }
            Click(FindControl(settings, kIdCutStartButton));
            return settings->result();
        }
        if (auto* progress = qobject_cast<JobProgressDialog*>(&dialog)) {
            ++progressRuns;
            if (stopInProgress) {
                Click(FindControl(progress, kProgressOpenFolderBox));
                Click(FindControl(progress, kProgressStopButton));
            }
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

class CutJobTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cutByEachMethodWritesTheRangeUnderAFreeName_data();
    void cutByEachMethodWritesTheRangeUnderAFreeName();
    void exactCutStartsAtTheFrameAndSaysWhyItFellBack_data();
    void exactCutStartsAtTheFrameAndSaysWhyItFellBack();
    void stopFromTheProgressDialogTellsNoOutcome();
    void failingCutIsOfferedAgainWithoutTheDirectMethod();
    void aJobWhoseProcessDiesFailsAndTheWindowStaysUsable();

  private:
    void StartConvert(DialogScript& script);
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    std::unique_ptr<QTemporaryDir> outputFolder;
    QTemporaryDir home;
};

void CutJobTest::initTestCase() {
    // Whatever folder a dialog falls back to lies in a home of the test's own.
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
}

void CutJobTest::init() {
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->window.get();
    QVERIFY(fixture->exposed);
    outputFolder = std::make_unique<QTemporaryDir>();
    SetUpForJobs(fixture->programFolder, outputFolder->path());
}

void CutJobTest::cleanup() {
    fixture.reset();
    outputFolder.reset();
}

void CutJobTest::StartConvert(DialogScript& script) {
    ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
    ClickControl(window, kIdConvert);
}

void CutJobTest::cutByEachMethodWritesTheRangeUnderAFreeName_data() {
    QTest::addColumn<bool>("direct");
    QTest::addColumn<bool>("pcm");
    QTest::newRow("direct") << true << false;
    QTest::newRow("re-encode") << false << false;
    QTest::newRow("direct, PCM in .mp4") << true << true;
}

void CutJobTest::cutByEachMethodWritesTheRangeUnderAFreeName() {
    QFETCH(bool, direct);
    QFETCH(bool, pcm);
    FixtureSpec spec = CutFixture(pcm ? "cut_job_pcm" : "cut_job", kDurationSec);
    if (pcm) {
        spec.audioCodec = 65536;
        spec.muxer = "mov";
    }
    const QString input = QString::fromStdString(MakeFixture(spec));
    const QByteArray inputHash = FileHash(input);
    QVERIFY(LoadForCut(*window, input));
    // From 5 s to 10 s, with the keys.
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_I);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:05.000"));
    QCOMPARE(TimeControlText(window, kIdEndTime), QStringLiteral("00:00:10.000"));

    // The name in use, and the first free one after it, are taken: the next is written.
    const QString base = QFileInfo(input).completeBaseName();
    QDir out(outputFolder->path());
    for (const QString& taken : {base + ".mp4", base + "(0).mp4"}) {
        QFile file(out.filePath(taken));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    FolderOpener opener;
    DialogScript script;
    script.direct = direct;
    StartConvert(script);
    QCOMPARE(script.progressRuns, 1);
    QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqcg")});
    const QString output = out.filePath(base + "(1).mp4");
    QCOMPARE(FilesIn(out.path()), (QStringList{base + "(0).mp4", base + "(1).mp4", base + ".mp4"}));
    QCOMPARE(opener.opened, QStringList{outputFolder->path()});
    QVERIFY(!window->Jobs().Running());
    QCOMPARE(FileHash(input), inputHash);
    QCOMPARE(QFileInfo(out.filePath(base + ".mp4")).size(), 0);

    const ReadBackMedia media = ReadBackMediaFile(output.toStdString());
    QVERIFY(media.opened);
    QVERIFY(media.Video() != nullptr);
    QVERIFY(media.Audio() != nullptr);
    // Five seconds (a direct cut starts at the key frame at or before the start, on the second).
    QVERIFY2(std::abs(media.Video()->durationSec() - 5.0) < 0.2,
             qPrintable(QString::number(media.Video()->durationSec())));
    QVERIFY(std::abs(media.Video()->startSec) < 0.1);
    QVERIFY2(std::abs(media.Audio()->startSec - media.Video()->startSec) < 0.1,
             qPrintable(QString::number(media.Audio()->startSec)));
    QVERIFY(std::abs(media.Audio()->durationSec() - 5.0) < 0.2);
    // The first picture is the one of second 5.
    const std::vector<ReadBackPicture> pictures = DecodePictures(output.toStdString(), 1, 1);
    QVERIFY(!pictures.empty());
    QCOMPARE(ReadFixtureFrameNumber(pictures.front().luma.data(), pictures.front().width,
                                    pictures.front().width, pictures.front().height),
             5 * spec.frameRateNum);
}

void CutJobTest::exactCutStartsAtTheFrameAndSaysWhyItFellBack_data() {
    QTest::addColumn<int>("videoCodec");
    QTest::addColumn<QString>("reason");  // empty: spliced
    QTest::newRow("H.264, spliced") << 27 << QString();
    QTest::newRow("MPEG-4 Part 2, re-encoded")
        << 12 << QStringLiteral("its video is neither H.264 nor HEVC");
}

// The exact cut chosen in the settings dialog: the clip starts at the picture of the start point,
// which lies inside a group; a file it cannot splice is re-encoded whole, and the outcome says
// why.
void CutJobTest::exactCutStartsAtTheFrameAndSaysWhyItFellBack() {
    QFETCH(int, videoCodec);
    QFETCH(QString, reason);
    FixtureSpec spec =
        CutFixture(reason.isEmpty() ? "cut_job_exact" : "cut_job_exact_mpeg4", kDurationSec);
    spec.videoCodec = videoCodec;
    spec.keyFrameIntervalSec = 2.0;  // 5 s lies inside the group from 4 s
    const QString input = QString::fromStdString(MakeFixture(spec));
    QVERIFY(LoadForCut(*window, input));
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_I);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:05.000"));

    FolderOpener opener;
    MessageBoxAnswers boxes;
    DialogScript script;
    script.exact = true;
    StartConvert(script);
    QCOMPARE(script.progressRuns, 1);
    QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqcg")});
    QCOMPARE(boxes.seen.size(), reason.isEmpty() ? size_t{0} : size_t{1});
    if (!reason.isEmpty()) {
        QVERIFY2(boxes.seen.front().text.contains(reason), qPrintable(boxes.seen.front().text));
    }
    const QString output =
        QDir(outputFolder->path()).filePath(QFileInfo(input).completeBaseName() + ".mp4");
    QVERIFY(QFileInfo::exists(output));

    const ReadBackMedia media = ReadBackMediaFile(output.toStdString());
    QVERIFY(media.Video() != nullptr);
    QVERIFY(media.Audio() != nullptr);
    QVERIFY2(std::abs(media.Video()->durationSec() - 5.0) < 0.1,
             qPrintable(QString::number(media.Video()->durationSec())));
    const std::vector<ReadBackPicture> pictures = DecodePictures(output.toStdString(), 1, 1);
    QVERIFY(!pictures.empty());
    QCOMPARE(ReadFixtureFrameNumber(pictures.front().luma.data(), pictures.front().width,
                                    pictures.front().width, pictures.front().height),
             5 * spec.frameRateNum);
}

void CutJobTest::stopFromTheProgressDialogTellsNoOutcome() {
    FixtureSpec spec = CutFixture("cut_job_long", 120.0);
    spec.width = 64;
    spec.height = 48;
    const QString input = QString::fromStdString(MakeFixture(spec));
    const QByteArray inputHash = FileHash(input);
    QVERIFY(LoadForCut(*window, input));
    fixture->programFolder.SetSetting(QStringLiteral("DIR"), QStringLiteral("open"),
                                      QStringLiteral("1"));
    MessageBoxAnswers yes(true);
    FolderOpener opener;
    DialogScript script;
    script.direct = false;
    script.stopInProgress = true;
    StartConvert(script);
    QCOMPARE(script.progressRuns, 1);
    // The dialog has gone; the job ends behind it while the window stays responsive.
    QVERIFY(WaitUntilIdle(*window));
    QVERIFY(!window->Jobs().Running());
    QVERIFY(script.outcomes.isEmpty());
    QVERIFY(opener.opened.isEmpty());
    QCOMPARE(yes.seen.size(), size_t(1));
    QVERIFY(yes.seen[0].isQuestion);
    // The box was unticked before Stop: the setting says so.
    QCOMPARE(fixture->programFolder.Setting(QStringLiteral("DIR"), QStringLiteral("open")),
             QStringLiteral("0"));
    QCOMPARE(FileHash(input), inputHash);
    // A stopped job leaves nothing: no output and no part of one.
    QCOMPARE(FilesIn(outputFolder->path()), QStringList{});
}

void CutJobTest::failingCutIsOfferedAgainWithoutTheDirectMethod() {
    QTemporaryDir inputFolder;
    const QString input = inputFolder.filePath(QStringLiteral("gone.mp4"));
    QVERIFY(QFile::copy(QString::fromStdString(MakeFixture(CutFixture("cut_job", kDurationSec))),
                        input));
    QVERIFY(LoadForCut(*window, input));
    // The file goes away after it was loaded: the worker cannot open it.
    QVERIFY(QFile::remove(input));
    DialogScript script;
    script.direct = true;
    MessageBoxAnswers boxes;
    {
        ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
        ClickControl(window, kIdConvert);
        QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqsb")});
        // The settings dialog opens again at once, now without the direct method.
        QTRY_COMPARE(script.settingsRuns, 2);
    }
    QVERIFY(!script.lastDirectAllowed);
    QVERIFY(!window->Jobs().Running());
    // The failure is told with the file and why.
    QCOMPARE(boxes.seen.size(), size_t(1));
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("gone.mp4")),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(FilesIn(outputFolder->path()), QStringList{});
}

// The job's process dies in the middle (a test build's switch aborts it, as a crash in a decoder
// would): the job fails and says so, nothing is left in the output folder, and the window keeps
// its file and points and runs the next job.
void CutJobTest::aJobWhoseProcessDiesFailsAndTheWindowStaysUsable() {
    if (!TestSwitchesBuiltIn()) {
        QSKIP("this build has no test switches");
    }
    FixtureSpec spec = CutFixture("cut_job_long", 120.0);
    spec.width = 64;
    spec.height = 48;
    const QString input = QString::fromStdString(MakeFixture(spec));
    QVERIFY(LoadForCut(*window, input));
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_I);
    const int start = window->Cut().StartMs();
    const int end = window->Cut().EndMs();
    QCOMPARE(start, 5000);

    qputenv(kTestAbortVariable, "20");
    MessageBoxAnswers boxes;
    DialogScript script;
    script.direct = false;
    {
        // The answers stay in place until the settings are offered again after the failure.
        ModalAnswers answers([&script](QDialog& dialog) { return script.Answer(dialog); });
        ClickControl(window, kIdConvert);
        QTRY_COMPARE(script.settingsRuns, 2);  // offered again, declined by the script
    }
    qunsetenv(kTestAbortVariable);
    QCOMPARE(script.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqsb")});
    QCOMPARE(boxes.seen.size(), size_t(1));
    QVERIFY2(boxes.seen[0].text.contains(QString::fromLocal8Bit(strsignal(SIGABRT))),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(FilesIn(outputFolder->path()), QStringList{});
    // The window is as it was, and responsive.
    QVERIFY(window->isVisible());
    QCOMPARE(window->Cut().Path(), input);
    QCOMPARE(window->Cut().StartMs(), start);
    QCOMPARE(window->Cut().EndMs(), end);

    // The next job runs: from the start point to 10 s (Convert stopped at 0).
    QCOMPARE(window->Cut().PositionMs(), 0);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_O);
    QCOMPARE(window->Cut().EndMs(), 10000);
    DialogScript next;
    next.direct = false;
    StartConvert(next);
    QCOMPARE(next.outcomes, QStringList{window->Texts().Text(kMessageSection, "jqcg")});
    const QStringList written = FilesIn(outputFolder->path());
    QCOMPARE(written.size(), 1);
    const ReadBackMedia media =
        ReadBackMediaFile(QDir(outputFolder->path()).filePath(written[0]).toStdString());
    QVERIFY(std::abs(media.Video()->durationSec() - 5.0) < 0.3);
}

QTEST_MAIN(CutJobTest)
#include "test_cut_job.moc"
