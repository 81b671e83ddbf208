// SPDX-License-Identifier: GPL-3.0-or-later
// Closing the main window while a job runs: the window goes at once, the worker is asked to stop
// and waited for, and the output it was writing is a finished, readable file.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/conversion_worker.h"
#include "engine/media_probe.h"
#include "player/player.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

using namespace window_test;

namespace {

constexpr int kAacBitRate = 128000;
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;

// A long, small file: a stream copy of it takes long enough to be caught while it runs.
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

// Fills entry 0 of the job record for a cut of the whole file into `output`.
bool FillCutJob(const std::string& input, const std::string& output, bool reEncode) {
    ConversionJob& job = *GetConversionJob();
    job.inputPath = input;
    if (!IsProbedMediaUsable(ProbeMedia(&job), job)) {
        return false;
    }
    const double durationSec = static_cast<double>(job.durationUs) / kMicrosecondsPerSecond;
    job.filesShown = 0;
    job.fileCount = 1;
    job.inputPaths[0] = input;
    job.outputPaths[0] = output;
    job.clipStartSec[0] = 0;
    job.clipEndSec[0] = durationSec;
    job.clipLengthSec[0] = durationSec;
    job.fileResults[0] = kFilePending;
    job.isJoin = 0;
    job.keepSourceBitRate = 0;
    job.reEncode = reEncode ? 1 : 0;
    if (reEncode) {
        job.videoCodecId = AV_CODEC_ID_H264;
        job.audioCodecId = AV_CODEC_ID_AAC;
        job.videoBitRate = 0;
        job.outWidth = 0;
        job.outHeight = 0;
        job.outFrameRate = 0;
        job.audioBitRate = kAacBitRate;
        job.audioSampleRate = kSampleRate;
        job.audioChannels = kChannels;
    }
    job.currentFile = kNoCurrentFile;
    job.stopRequested = 0;
    job.progressPercent = 0;
    return true;
}

}  // namespace

class MainWindowCloseTest : public QObject {
    Q_OBJECT

  private slots:
    void closeDuringJobFinishesTheOutput_data();
    void closeDuringJobFinishesTheOutput();
    void windowManagerCloseEndsTheWindowWithoutAJob();
    void closeDuringPlaybackStopsAndJoinsIt_data();
    void closeDuringPlaybackStopsAndJoinsIt();
};

void MainWindowCloseTest::closeDuringJobFinishesTheOutput_data() {
    QTest::addColumn<bool>("reEncode");
    QTest::addColumn<QString>("closeBy");
    QTest::newRow("copy cut, close button") << false << "button";
    QTest::newRow("re-encode, close button") << true << "button";
    QTest::newRow("re-encode, window manager") << true << "manager";
}

void MainWindowCloseTest::closeDuringJobFinishesTheOutput() {
    QFETCH(bool, reEncode);
    QFETCH(QString, closeBy);
    const std::string input = MakeFixture(LongSmallFile());
    // A copy is quick: on a busy machine the test thread may get a core only after the job has
    // ended, and then the close did not catch it running; such a round is made again.
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        QTemporaryDir outputFolder;
        const std::string output = outputFolder.filePath("clip.mp4").toStdString();

        MainWindowFixture fixture;
        MainWindow* window = fixture.window.get();
        QSignalSpy finished(window, &QDialog::finished);
        QVERIFY(FillCutJob(input, output, reEncode));
        ConversionJob& job = *GetConversionJob();

        window->jobThread = StartConversion(&job);
        // Close as soon as the worker writes (its first progress), while most of the file is
        // left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (job.progressPercent < 1 && job.fileResults[0] == kFilePending &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        if (job.fileResults[0] != kFilePending) {
            window->jobThread.join();
            continue;
        }
        QVERIFY(job.progressPercent >= 1);
        if (closeBy == "button") {
            ClickControl(window, kIdClose);
        } else {
            QVERIFY(window->close());
        }

        QVERIFY(!window->isVisible());
        QVERIFY(!window->jobThread.joinable());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
        // Stopped part-way, not finished: the entry is not marked done...
        QVERIFY(job.stopRequested);
        QVERIFY(job.fileResults[0] != kFileDone);

        // ...and yet the file is complete: it opens, and both streams read back with a length.
        const ReadBackMedia media = ReadBackMediaFile(output);
        QVERIFY(media.opened);
        QVERIFY(media.Video() != nullptr);
        QVERIFY(media.Audio() != nullptr);
        QVERIFY(media.Video()->packets > 0);
        QVERIFY(media.Video()->durationSec() > 0);
        QVERIFY(media.Video()->durationSec() < LongSmallFile().durationSec);
        QVERIFY(media.containerDurationSec > 0);
        const std::vector<ReadBackPicture> pictures = DecodePictures(output, 1, 3);
        QVERIFY(!pictures.empty());
        QCOMPARE(pictures.front().width, 64);
        return;
    }
    QFAIL("every round's job ended before the window was closed");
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
    QCOMPARE(window->cutFilePath, QString::fromStdString(input));
    ClickControl(window, kIdPlayPause);
    const Player& player = window->previewController->PlayerForTests();
    QVERIFY(!player.Closed());
    if (waitForPicture) {
        QTRY_VERIFY_WITH_TIMEOUT(window->currentPositionMs > 0, 30000);
    }
    ClickControl(window, kIdClose);
    QVERIFY(!window->isVisible());
    QVERIFY(player.Closed());
    QCOMPARE(finished.count(), 1);
    // Stopped long before the end of the file.
    QVERIFY(player.PositionMs() < LongSmallFile().durationSec * 1000 / 2);
}

QTEST_MAIN(MainWindowCloseTest)
#include "test_main_window_close.moc"
