// SPDX-License-Identifier: GPL-3.0-or-later
// The preview controller without a window: the real player on generated files (SDL's dummy
// drivers, no picture window), its state, the position and the end as signals, seeks made only
// at their newest, and a user-interface thread that is never held up.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "player/player.h"
#include "player/player_constants.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/test_timing.h"
#include "ui/session/preview_controller.h"

namespace {

// Generous: the machine is shared.
constexpr int kWaitMs = 15000 * kTestSlowdown;
// A call on the user-interface thread that waits for nothing returns well within this.
constexpr qint64 kNoWaitMs = 50 * kTestSlowdown;

QString Fixture(const char* name, double durationSec) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    return QString::fromStdString(MakeFixture(spec));
}

std::vector<double> Positions(const QSignalSpy& spy) {
    std::vector<double> positions;
    for (const QList<QVariant>& call : spy) {
        positions.push_back(call.at(0).toDouble());
    }
    return positions;
}

std::vector<PlaybackState> States(const QSignalSpy& spy) {
    std::vector<PlaybackState> states;
    for (const QList<QVariant>& call : spy) {
        states.push_back(call.at(0).value<PlaybackState>());
    }
    return states;
}

}  // namespace

class PreviewControllerTest : public QObject {
    Q_OBJECT

  private slots:
    void positionMovesAndTheEndComesOnce();
    void pauseResumeAndStop();
    void startPositionIsWhereThePlaybackBegins();
    void seeksAreMadeOnlyAtTheNewest();
    void playAgainAtOnceNeverWaitsAndShowsNoStalePosition();
    void aFileThatCannotBePlayedFails();
    void destroyedWhilePlayingOrPausedCloses_data();
    void destroyedWhilePlayingOrPausedCloses();
};

void PreviewControllerTest::positionMovesAndTheEndComesOnce() {
    PreviewController controller;
    QSignalSpy states(&controller, &PreviewController::stateChanged);
    QSignalSpy positions(&controller, &PreviewController::positionChanged);
    QSignalSpy ended(&controller, &PreviewController::mediaEnded);
    QSignalSpy failed(&controller, &PreviewController::playbackFailed);
    controller.Play(Fixture("session-play", 2.0), 0, 0);
    QVERIFY(controller.State() == PlaybackState::kPlaying);

    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kWaitMs);
    QVERIFY(controller.State() == PlaybackState::kReady);
    QVERIFY((States(states) == std::vector{PlaybackState::kPlaying, PlaybackState::kReady}));
    // A position per picture, in order, up to the end.
    const std::vector<double> moved = Positions(positions);
    QVERIFY2(moved.size() >= 20, qPrintable(QString::number(moved.size())));
    QVERIFY(std::is_sorted(moved.begin(), moved.end()));
    QVERIFY2(std::abs(moved.back() - 2000) < kEndMarginMs,
             qPrintable(QString::number(moved.back())));
    QCOMPARE(controller.PositionMs(), moved.back());

    // Nothing follows the end: no second end, no position, no failure.
    const qsizetype positionsAtEnd = positions.count();
    QTest::qWait(400);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(positions.count(), positionsAtEnd);
    QCOMPARE(failed.count(), 0);
    QVERIFY(controller.PlayerForTests().Closed());
}

void PreviewControllerTest::pauseResumeAndStop() {
    PreviewController controller;
    QSignalSpy states(&controller, &PreviewController::stateChanged);
    QSignalSpy positions(&controller, &PreviewController::positionChanged);
    QSignalSpy ended(&controller, &PreviewController::mediaEnded);
    controller.Pause();  // nothing runs: nothing happens
    controller.Resume();
    QCOMPARE(states.count(), 0);

    controller.Play(Fixture("session-states", 4.0), 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(controller.PositionMs() > 300, kWaitMs);
    controller.Pause();
    QVERIFY(controller.State() == PlaybackState::kPaused);
    QCOMPARE(controller.PlayerForTests().PauseState(), kPauseStatePaused);
    QTest::qWait(200);  // a picture already due may still come
    const qsizetype whilePaused = positions.count();
    const double pausedAt = controller.PositionMs();
    QTest::qWait(500);
    QCOMPARE(positions.count(), whilePaused);
    QCOMPARE(controller.PositionMs(), pausedAt);

    controller.Resume();
    QVERIFY(controller.State() == PlaybackState::kPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(controller.PositionMs() > pausedAt + 200, kWaitMs);

    controller.Stop();
    QVERIFY(controller.State() == PlaybackState::kReady);
    const qsizetype atStop = positions.count();
    QTRY_VERIFY_WITH_TIMEOUT(controller.PlayerForTests().Closed(), 1000 * kTestSlowdown);
    QTest::qWait(200);
    QCOMPARE(positions.count(), atStop);
    QCOMPARE(ended.count(), 0);
    QVERIFY((States(states) == std::vector{PlaybackState::kPlaying, PlaybackState::kPaused,
                                           PlaybackState::kPlaying, PlaybackState::kReady}));
}

void PreviewControllerTest::startPositionIsWhereThePlaybackBegins() {
    PreviewController controller;
    QSignalSpy positions(&controller, &PreviewController::positionChanged);
    controller.Play(Fixture("session-states", 4.0), 0, 2500);
    QCOMPARE(controller.PositionMs(), 2500.0);
    QTRY_VERIFY_WITH_TIMEOUT(positions.count() > 0, kWaitMs);
    const double first = positions.at(0).at(0).toDouble();
    QVERIFY2(first >= 2500 && first < 2600, qPrintable(QString::number(first)));
    controller.Stop();
}

void PreviewControllerTest::seeksAreMadeOnlyAtTheNewest() {
    PreviewController controller;
    controller.SeekToPermille(500);  // nothing runs: no seek
    QCoreApplication::processEvents();
    QCOMPARE(controller.SeeksMade(), 0);

    controller.Play(Fixture("session-seek", 6.0), 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(controller.PositionMs() > 200, kWaitMs);
    controller.Pause();
    // A drag's positions, faster than the event loop turns; the last one by time.
    for (int permille = 100; permille <= 400; permille += 20) {
        controller.SeekToPermille(permille);
    }
    controller.SeekToMs(4200);
    QVERIFY2(controller.State() == PlaybackState::kPlaying, "a seek leaves the playback playing");
    QCOMPARE(controller.SeeksMade(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(controller.SeeksMade(), 1, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(controller.SeeksMade(), 1);
    QCOMPARE(controller.PlayerForTests().SeekGeneration(), int64_t{1});
    QTRY_VERIFY_WITH_TIMEOUT(controller.PositionMs() >= 4200, kWaitMs);
    QVERIFY2(controller.PositionMs() < 4800, qPrintable(QString::number(controller.PositionMs())));
    QCOMPARE(controller.PlayerForTests().PauseState(), kPauseStatePlaying);

    // A seek asked for and then stopped is never made.
    controller.SeekToPermille(100);
    controller.Stop();
    QTest::qWait(50);
    QCOMPARE(controller.SeeksMade(), 1);
}

// Play, Stop, Play, ... as fast as the user can click: every call returns at once (the new
// playback waits for the old one on the player's thread), and the last playback's positions are
// its own, from its start.
void PreviewControllerTest::playAgainAtOnceNeverWaitsAndShowsNoStalePosition() {
    const QString path = Fixture("session-states", 4.0);
    PreviewController controller;
    controller.Play(path, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(controller.PositionMs() > 1500, kWaitMs);
    QSignalSpy positions(&controller, &PreviewController::positionChanged);
    QElapsedTimer clock;
    qint64 longestMs = 0;
    for (int round = 0; round < 4; ++round) {
        clock.start();
        controller.Stop();
        controller.Play(path, 0, 0);
        longestMs = std::max(longestMs, clock.elapsed());
    }
    QVERIFY2(longestMs < kNoWaitMs, qPrintable(QString::number(longestMs)));
    QTRY_VERIFY_WITH_TIMEOUT(positions.count() > 5, kWaitMs);
    const std::vector<double> moved = Positions(positions);
    QVERIFY2(moved.front() < 500, qPrintable(QString::number(moved.front())));
    QVERIFY(std::is_sorted(moved.begin(), moved.end()));
    controller.Stop();
}

void PreviewControllerTest::aFileThatCannotBePlayedFails() {
    PreviewController controller;
    QSignalSpy states(&controller, &PreviewController::stateChanged);
    QSignalSpy failed(&controller, &PreviewController::playbackFailed);
    QSignalSpy ended(&controller, &PreviewController::mediaEnded);
    controller.Play(QString::fromStdString(FixtureDir()) + "/session-no-such-file.mp4", 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, kWaitMs);
    QVERIFY(failed.at(0).at(0).toInt() < 0);
    QVERIFY(controller.State() == PlaybackState::kReady);
    QVERIFY((States(states) == std::vector{PlaybackState::kPlaying, PlaybackState::kReady}));
    QCOMPARE(ended.count(), 0);
}

void PreviewControllerTest::destroyedWhilePlayingOrPausedCloses_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("playing") << false;
    QTest::newRow("paused") << true;
}

// The process's threads.
int ThreadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:")) {
            return line.mid(8).trimmed().toInt();
        }
    }
    return -1;
}

// The window goes with its controller: the playback stops and every player thread is joined
// before the controller is gone, promptly.
void PreviewControllerTest::destroyedWhilePlayingOrPausedCloses() {
    QFETCH(bool, paused);
    const QString path = Fixture("session-states", 4.0);
    {
        // SDL makes threads of its own once, at the first playback of the process.
        PreviewController warmUp;
        warmUp.Play(path, 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(warmUp.PositionMs() > 200, kWaitMs);
    }
    const int threadsBefore = ThreadCount();
    auto controller = std::make_unique<PreviewController>();
    controller->Play(path, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(controller->PositionMs() > 300, kWaitMs);
    if (paused) {
        controller->Pause();
        QTest::qWait(100);
    }
    QVERIFY(controller->PlayerForTests().Diagnostics().threadsRunning.load() > 0);
    QVERIFY(ThreadCount() > threadsBefore + 2);
    QElapsedTimer clock;
    clock.start();
    controller.reset();
    QVERIFY2(clock.elapsed() < 500 * kTestSlowdown, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(ThreadCount(), threadsBefore);
}

QTEST_GUILESS_MAIN(PreviewControllerTest)
#include "test_preview_controller.moc"
