// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's playback in the main window on the offscreen platform with SDL's dummy drivers:
// Play, Pause and Stop with their states, the playback timer moving the label and the slider and
// stopping at the end, where a playback starts, seeks while playing, and playbacks started one
// right after another.

#include <QLabel>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "engine/conversion_job.h"
#include "player/player_constants.h"
#include "player/player_core.h"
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

}  // namespace

class PreviewPlaybackTest : public QObject {
    Q_OBJECT

  private slots:
    void playWithoutFileDoesNothing();
    void playPauseStopFollowTheStates();
    void timerMovesLabelAndSliderAndTheEndReturnsThemToZero();
    void playStopPlayStartsAgainAtZero();
    void playStartsWhereTheLabelSays();
    void seeksWhilePlayingCollapseIntoTheLatest();
    void playbacksStartedOneAfterAnotherNeverOverlap();
    void zeroDurationKeepsTheSliderAtZero();
};

void PreviewPlaybackTest::playWithoutFileDoesNothing() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    window->playerHost.playbackEnded.store(1);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playerHost.playbackEnded.load(), 0);
    QCOMPARE(window->playbackState, State(kPlaybackReady));
    QCOMPARE(window->playTimerId, 0);
    QVERIFY(!window->playbackThread.joinable());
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
    QVERIFY(window->playTimerId != 0);
    QVERIFY(preview->PlaybackWindow() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window->playerHost.currentPositionMs.load() > 200, kWaitMs);

    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPaused));
    QCOMPARE(PlayerPauseState(), kPauseStatePaused);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    QCOMPARE(PlayerPauseState(), kPauseStatePlaying);

    ClickControl(window, kIdStop);
    QCOMPARE(window->playbackState, State(kPlaybackReady));
    QCOMPARE(window->playTimerId, 0);
    QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
    QCOMPARE(SliderPosition(window), 0);
    QVERIFY(preview->PlaybackWindow() == nullptr);
}

void PreviewPlaybackTest::timerMovesLabelAndSliderAndTheEndReturnsThemToZero() {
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

    // The end of the media: the next tick stops and returns them to 0.
    QTRY_COMPARE_WITH_TIMEOUT(window->playbackState, State(kPlaybackReady), kWaitMs);
    QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
    QCOMPARE(SliderPosition(window), 0);
    QCOMPARE(window->playTimerId, 0);
    QVERIFY(window->playerHost.currentPositionMs.load() > 1500);
}

void PreviewPlaybackTest::playStopPlayStartsAgainAtZero() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    DropFile(window, path);
    QCOMPARE(window->cutFilePath, path);
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(window->playerHost.currentPositionMs.load() > 1500, kWaitMs);
    ClickControl(window, kIdStop);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    // The first position the new playback publishes is near the beginning.
    QTRY_VERIFY_WITH_TIMEOUT(window->playerHost.currentPositionMs.load() > 0, kWaitMs);
    QVERIFY2(window->playerHost.currentPositionMs.load() < 1000,
             qPrintable(QString::number(window->playerHost.currentPositionMs.load())));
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
    QTRY_VERIFY_WITH_TIMEOUT(window->playerHost.currentPositionMs.load() > 200, kWaitMs);
    ClickControl(window, kIdPlayPause);  // paused: a seek plays again
    QCOMPARE(window->playbackState, State(kPlaybackPaused));

    // A drag's positions, faster than the event loop turns.
    const int seeksBefore = window->seeksPosted;
    for (int permille = 100; permille <= 500; permille += 20) {
        window->SeekPlaybackToPermille(permille);
    }
    QCOMPARE(window->playbackState, State(kPlaybackPlaying));
    QTRY_COMPARE_WITH_TIMEOUT(window->seeksPosted, seeksBefore + 1, kWaitMs);
    QTest::qWait(50);
    QCOMPARE(window->seeksPosted, seeksBefore + 1);

    // Playback goes on from the last position: 500 thousandths of 6 s.
    QTRY_VERIFY_WITH_TIMEOUT(window->playerHost.currentPositionMs.load() > 3300, kWaitMs);
    QCOMPARE(PlayerPauseState(), kPauseStatePlaying);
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
    window->OnPlayTimer();
    QCOMPARE(SliderPosition(window), 0);
    QVERIFY(PositionText(window) != QStringLiteral("00:00:00.000"));
    job->durationUs = saved;
    ClickControl(window, kIdStop);
}

QTEST_MAIN(PreviewPlaybackTest)
#include "test_preview_playback.moc"
