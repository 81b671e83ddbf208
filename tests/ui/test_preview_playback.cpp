// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's playback in the main window on the offscreen platform with SDL's dummy drivers:
// Play, Pause and Stop with their states, the playback's position moving the label and the slider
// and the end returning them to 0, where a playback starts, seeks while playing, playbacks started
// one right after another, and a Stop while a playback starts.

#include <QLabel>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "engine/conversion_job.h"
#include "player/player.h"
#include "player/player_constants.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"

using namespace window_test;

namespace {

// Generous: the machine is shared.
constexpr int kWaitMs = 15000;

QString Fixture(const char* name, double durationSec) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    return QString::fromStdString(MakeFixture(spec));
}

QString PositionText(const MainWindow* window) {
    return FindControl<QLabel>(window, kIdPositionLabel)->text();
}

int SliderPosition(const MainWindow* window) {
    return FindControl<SeekSlider>(window, kIdSeekSlider)->GetPosition();
}

QString State(const char* state) {
    return QString::fromLatin1(state);
}

const Player& PlayerOf(const MainWindow* window) {
    return window->previewController->PlayerForTests();
}

}  // namespace

class PreviewPlaybackTest : public QObject {
    Q_OBJECT

  private slots:
    void playWithoutFileDoesNothing();
    void playPauseStopFollowTheStates();
    void positionMovesLabelAndSliderAndTheEndReturnsThemToZero();
    void playStopPlayStartsAgainAtZero();
    void playStartsWhereTheLabelSays();
    void seeksWhilePlayingCollapseIntoTheLatest();
    void playbacksStartedOneAfterAnotherNeverOverlap();
    void zeroDurationKeepsTheSliderAtZero();
    void stopWhileThePlaybackStartsStaysStopped_data();
    void stopWhileThePlaybackStartsStaysStopped();
};

void PreviewPlaybackTest::playWithoutFileDoesNothing() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackReady));
    QVERIFY(window->previewController->State() == PlaybackState::kReady);
    QCOMPARE(PlayerOf(window).LatestPlayback(), uint64_t{0});
}

void PreviewPlaybackTest::playPauseStopFollowTheStates() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    auto* preview = FindControl<PreviewSurface>(window, kIdPreview);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    QVERIFY(preview->PlaybackWindow() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window->currentPositionMs > 200, kWaitMs);

    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPaused));
    QCOMPARE(PlayerOf(window).PauseState(), kPauseStatePaused);
    // Paused, the position stands (after a picture that was already on its way).
    QTest::qWait(200);
    const QString pausedAt = PositionText(window);
    QTest::qWait(400);
    QCOMPARE(PositionText(window), pausedAt);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    QCOMPARE(PlayerOf(window).PauseState(), kPauseStatePlaying);

    ClickControl(window, kIdStop);
    QCOMPARE(window->playbackState, State(kPlaybackReady));
    QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
    QCOMPARE(SliderPosition(window), 0);
    QVERIFY(preview->PlaybackWindow() == nullptr);
}

void PreviewPlaybackTest::positionMovesLabelAndSliderAndTheEndReturnsThemToZero() {
    const QString path = Fixture("play-end", 2.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    ClickControl(window, kIdPlayPause);

    // Mid-way the label shows the position and the slider the thousandths of the duration.
    QTRY_VERIFY_WITH_TIMEOUT(SliderPosition(window) > 100 && SliderPosition(window) < 900, kWaitMs);
    const int shownMs = ParseTimeText(PositionText(window));
    QVERIFY2(std::abs(shownMs / 2 - SliderPosition(window)) <= 1,
             qPrintable(PositionText(window) + QStringLiteral(" against slider ") +
                        QString::number(SliderPosition(window))));

    // The end of the media stops and returns them to 0.
    QTRY_COMPARE_WITH_TIMEOUT(window->playbackState, State(kPlaybackReady), kWaitMs);
    QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
    QCOMPARE(SliderPosition(window), 0);
    QVERIFY(window->currentPositionMs > 1500);
    QVERIFY(PlayerOf(window).MediaEndReached());
}

void PreviewPlaybackTest::playStopPlayStartsAgainAtZero() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(window->currentPositionMs > 1500, kWaitMs);
    ClickControl(window, kIdStop);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    // The first position the new playback signals is near the beginning.
    QTRY_VERIFY_WITH_TIMEOUT(window->currentPositionMs > 0, kWaitMs);
    QVERIFY2(window->currentPositionMs < 1000,
             qPrintable(QString::number(window->currentPositionMs)));
    QTRY_VERIFY_WITH_TIMEOUT(PositionText(window) != QStringLiteral("00:00:00.000"), kWaitMs);
    QVERIFY(ParseTimeText(PositionText(window)) < 1500);
}

void PreviewPlaybackTest::playStartsWhereTheLabelSays() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    // As after a drag while stopped.
    FindControl<QLabel>(window, kIdPositionLabel)->setText(QStringLiteral("00:00:02.000"));
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(ParseTimeText(PositionText(window)) > 0, kWaitMs);
    const int firstShown = ParseTimeText(PositionText(window));
    QVERIFY2(firstShown >= 1900 && firstShown < 3500, qPrintable(PositionText(window)));
}

void PreviewPlaybackTest::seeksWhilePlayingCollapseIntoTheLatest() {
    const QString path = Fixture("play-seek", 6.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(window->currentPositionMs > 200, kWaitMs);
    ClickControl(window, kIdPlayPause);  // paused: a seek plays again
    QCOMPARE(window->playbackState, State(kPlaybackPaused));

    // A drag's positions, faster than the event loop turns.
    const int seeksBefore = window->previewController->SeeksMade();
    for (int permille = 100; permille <= 500; permille += 20) {
        window->SeekPlaybackToPermille(permille);
    }
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    QTRY_COMPARE_WITH_TIMEOUT(window->previewController->SeeksMade(), seeksBefore + 1, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(window->previewController->SeeksMade(), seeksBefore + 1);

    // Playback goes on from the last position: 500 thousandths of 6 s.
    QTRY_VERIFY_WITH_TIMEOUT(window->currentPositionMs > 3300, kWaitMs);
    QCOMPARE(PlayerOf(window).PauseState(), kPauseStatePlaying);
    ClickControl(window, kIdStop);
}

void PreviewPlaybackTest::playbacksStartedOneAfterAnotherNeverOverlap() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    // Stop does not wait for the player to close; each Play waits on its own thread instead.
    for (int round = 0; round < 4; ++round) {
        ClickControl(window, kIdPlayPause);
        ClickControl(window, kIdStop);
    }
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(ParseTimeText(PositionText(window)) > 300, kWaitMs);
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    ClickControl(window, kIdStop);
}

void PreviewPlaybackTest::zeroDurationKeepsTheSliderAtZero() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(SliderPosition(window) > 0, kWaitMs);
    ConversionJob* job = GetConversionJob();
    const int64_t saved = job->durationUs;
    job->durationUs = 0;
    window->OnPlaybackPosition(window->currentPositionMs);
    QCOMPARE(SliderPosition(window), 0);
    QVERIFY(PositionText(window) != QStringLiteral("00:00:00.000"));
    job->durationUs = saved;
    ClickControl(window, kIdStop);
}

void PreviewPlaybackTest::stopWhileThePlaybackStartsStaysStopped_data() {
    QTest::addColumn<int>("stopAfter");
    QTest::newRow("at once") << 0;
    QTest::newRow("the file open") << 1;
    QTest::newRow("the first picture shown") << 2;
}

// Stop, whenever it comes while the playback starts, ends it: the window shows Ready, the
// playback closes (so no sound plays on), and nothing of it reaches the label or the slider.
void PreviewPlaybackTest::stopWhileThePlaybackStartsStaysStopped() {
    QFETCH(int, stopAfter);
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    const Player& player = PlayerOf(window);
    for (int round = 0; round < 3; ++round) {
        ClickControl(window, kIdPlayPause);
        QCOMPARE(window->playbackState, State(kPlaybackPlaying));
        if (stopAfter == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(player.Diagnostics().fileOpened.load() == 1, kWaitMs);
        } else if (stopAfter == 2) {
            QTRY_VERIFY_WITH_TIMEOUT(player.Diagnostics().framesPresented.load() > 0, kWaitMs);
        }
        ClickControl(window, kIdStop);
        QCOMPARE(window->playbackState, State(kPlaybackReady));
        const double positionAtStop = window->currentPositionMs;
        QTRY_VERIFY_WITH_TIMEOUT(player.Closed(), 1000);
        QVERIFY(!player.MediaEndReached());
        // Anything the playback still told on its way out was not shown.
        QTest::qWait(300);
        QCOMPARE(window->playbackState, State(kPlaybackReady));
        QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
        QCOMPARE(SliderPosition(window), 0);
        QCOMPARE(window->currentPositionMs, positionAtStop);
    }
}

QTEST_MAIN(PreviewPlaybackTest)
#include "test_preview_playback.moc"
