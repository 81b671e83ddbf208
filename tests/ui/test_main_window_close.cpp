// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window while a job or a playback runs: the window goes at once, the job's
// process is stopped and waited for and leaves no file (neither an output nor a part of one), the
// playback is stopped and its threads joined, and the window ends accepted.

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "player/player.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/cut_test_support.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/session/job_runner.h"
#include "ui/session/preview_controller.h"

using namespace cut_test;

namespace {

constexpr int kJobWaitMs = 60000;

// A long, small file: a job on it takes long enough to be caught while it runs.
FixtureSpec LongSmallFile() {
    FixtureSpec spec;
    spec.name = "window_close_long";
    spec.durationSec = 300;
    spec.width = 64;
    spec.height = 48;
    spec.frameRateNum = 10;
    spec.bFrames = false;
    spec.audioSampleRate = 8000;
    spec.audioChannels = 1;
    return spec;
}

}  // namespace

class MainWindowCloseTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void closeDuringJobLeavesNoFile_data();
    void closeDuringJobLeavesNoFile();
    void windowManagerCloseEndsTheWindowWithoutAJob();
    void closeDuringPlaybackStopsAndJoinsIt_data();
    void closeDuringPlaybackStopsAndJoinsIt();

  private:
    QTemporaryDir home;
};

void MainWindowCloseTest::initTestCase() {
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
}

void MainWindowCloseTest::closeDuringJobLeavesNoFile_data() {
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("closeBy");
    QTest::newRow("re-encode, close button") << false << "button";
    QTest::newRow("re-encode, window manager") << false << "manager";
}

void MainWindowCloseTest::closeDuringJobLeavesNoFile() {
    QFETCH(bool, direct);
    QFETCH(QString, closeBy);
    const QString input = QString::fromStdString(MakeFixture(LongSmallFile()));
    QTemporaryDir outputFolder;
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    SetUpForJobs(fixture.programFolder, outputFolder.path());
    QVERIFY(LoadForCut(*window, input));
    QSignalSpy finished(window, &QDialog::finished);

    bool caughtRunning = false;
    ModalAnswers answers([&](QDialog& dialog) {
        if (auto* settings = qobject_cast<CutSettingsDialog*>(&dialog)) {
            Click(FindControl(settings, direct ? kIdCutDirectRadio : kIdMethodIndirectRadio));
            Click(FindControl(settings, kIdCutStartButton));
            return settings->result();
        }
        if (auto* progress = qobject_cast<JobProgressDialog*>(&dialog)) {
            // Closed once the job writes, while most of the file is left.
            const bool writing = QTest::qWaitFor(
                [window] { return window->Jobs().Progress().totalPercent >= 1; }, kJobWaitMs);
            caughtRunning = writing && window->Jobs().Running();
            if (closeBy == QLatin1String("button")) {
                ClickControl(window, kIdClose);
            } else {
                window->close();
            }
            return progress->result();
        }
        return int(QDialog::Rejected);
    });
    ClickControl(window, kIdConvert);
    // A re-encode of five minutes is far from its end when it has written its first percent.
    QVERIFY(caughtRunning);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->Jobs().Running());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    // Stopped part-way: neither an output nor its part is left.
    QCOMPARE(QDir(outputFolder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

void MainWindowCloseTest::windowManagerCloseEndsTheWindowWithoutAJob() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QSignalSpy finished(window, &QDialog::finished);
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
}

void MainWindowCloseTest::closeDuringPlaybackStopsAndJoinsIt_data() {
    QTest::addColumn<bool>("waitForPicture");
    QTest::newRow("while playing") << true;
    QTest::newRow("while the playback starts") << false;
}

void MainWindowCloseTest::closeDuringPlaybackStopsAndJoinsIt() {
    QFETCH(bool, waitForPicture);
    const std::string input = MakeFixture(LongSmallFile());
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QSignalSpy finished(window, &QDialog::finished);
    {
        // Loaded through the open-file button, then played.
        ChooserAnswers chooser({QString::fromStdString(input)});
        ClickControl(window, kIdOpenFile);
    }
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(window->Cut().Path(), QString::fromStdString(input));
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->Preview().State(), PlaybackState::kPlaying);
    const Player& player = window->Preview().PlayerForTests();
    QVERIFY(!player.Closed());
    if (waitForPicture) {
        QTRY_VERIFY_WITH_TIMEOUT(window->Cut().PositionMs() > 0, 30000);
    }
    ClickControl(window, kIdClose);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->Preview().State(), PlaybackState::kReady);
    // The playback's threads have been joined.
    QVERIFY(player.Closed());
    QCOMPARE(player.Diagnostics().threadsRunning.load(), 0);
    QCOMPARE(finished.count(), 1);
    // Stopped long before the end of the file.
    QVERIFY(player.PositionMs() < LongSmallFile().durationSec * 1000 / 2);
}

QTEST_MAIN(MainWindowCloseTest)
#include "test_main_window_close.moc"
