// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's playback in the main window on the offscreen platform with SDL's dummy drivers:
// Play, Pause and Stop with their states, the playback's position moving the label and the slider
// and the end returning them to 0, where a playback starts, seeks while dragging the slider,
// playbacks started one right after another, and a Stop while a playback starts. What the window
// holds is read through its preview controller and cut session.

#include <QLabel>

#include "app/time_text.h"
#include "controls/seek_slider.h"
#include "controls/skin_button.h"
#include "controls/slider_geometry.h"
#include "player/player.h"
#include "player/player_constants.h"
#include "tests/support/media_fixtures.h"
#include "tests/ui/cut_test_support.h"
#include "ui/main/main_constants.h"
#include "ui/main/preview_surface.h"
#include "ui/session/cut_session.h"
#include "ui/session/preview_controller.h"

using namespace cut_test;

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

PlaybackState State(const MainWindow* window) {
    return window->Preview().State();
}

const Player& PlayerOf(const MainWindow* window) {
    return window->Preview().PlayerForTests();
}

// The position the window holds: shown, and used by the points and Play.
int Position(const MainWindow* window) {
    return window->Cut().PositionMs();
}

}  // namespace

class PreviewPlaybackTest : public QObject {
    Q_OBJECT

  private slots:
    void playWithoutFileDoesNothing();
    void playPauseStopFollowTheStates();
    void positionMovesLabelAndSliderAndTheEndReturnsThemToZero();
    void playStopPlayStartsAgainAtZero();
    void playStartsAtThePositionShown();
    void seeksWhilePlayingCollapseIntoTheLatest();
    void playbacksStartedOneAfterAnotherNeverOverlap();
    void stopWhileThePlaybackStartsStaysStopped_data();
    void stopWhileThePlaybackStartsStaysStopped();
};

void PreviewPlaybackTest::playWithoutFileDoesNothing() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    ClickControl(window, kIdPlayPause);
    QCOMPARE(State(window), PlaybackState::kReady);
    QCOMPARE(PlayerOf(window).LatestPlayback(), uint64_t{0});
}

void PreviewPlaybackTest::playPauseStopFollowTheStates() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    auto* preview = FindControl<PreviewSurface>(window, kIdPreview);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(State(window), PlaybackState::kPlaying);
    QVERIFY(preview->PlaybackWindow() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(Position(window) > 200, kWaitMs);

    ClickControl(window, kIdPlayPause);
    QCOMPARE(State(window), PlaybackState::kPaused);
    QCOMPARE(PlayerOf(window).PauseState(), kPauseStatePaused);
    // Paused, the position stands (after a picture that was already on its way).
    QTest::qWait(200);
    const QString pausedAt = PositionText(window);
    QTest::qWait(400);
    QCOMPARE(PositionText(window), pausedAt);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(State(window), PlaybackState::kPlaying);
    QCOMPARE(PlayerOf(window).PauseState(), kPauseStatePlaying);

    ClickControl(window, kIdStop);
    QCOMPARE(State(window), PlaybackState::kReady);
    QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
    QCOMPARE(SliderPosition(window), 0);
    QVERIFY(preview->PlaybackWindow() == nullptr);
}

void PreviewPlaybackTest::positionMovesLabelAndSliderAndTheEndReturnsThemToZero() {
    const QString path = Fixture("play-end", 2.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    ClickControl(window, kIdPlayPause);

    // Mid-way the label shows the position and the slider the thousandths of the duration.
    QTRY_VERIFY_WITH_TIMEOUT(SliderPosition(window) > 100 && SliderPosition(window) < 900, kWaitMs);
    const int shownMs = ParseTimeText(PositionText(window));
    QVERIFY2(std::abs(shownMs / 2 - SliderPosition(window)) <= 1,
             qPrintable(PositionText(window) + QStringLiteral(" against slider ") +
                        QString::number(SliderPosition(window))));

    // The end of the media stops and returns them to 0.
    QTRY_COMPARE_WITH_TIMEOUT(State(window), PlaybackState::kReady, kWaitMs);
    QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
    QCOMPARE(SliderPosition(window), 0);
    // The playback went to the end; the position shown and used is 0 again.
    QVERIFY(PlayerOf(window).PositionMs() > 1500);
    QCOMPARE(Position(window), 0);
    QVERIFY(PlayerOf(window).MediaEndReached());
}

void PreviewPlaybackTest::playStopPlayStartsAgainAtZero() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(Position(window) > 1500, kWaitMs);
    ClickControl(window, kIdStop);
    ClickControl(window, kIdPlayPause);
    QCOMPARE(State(window), PlaybackState::kPlaying);
    // The first position the new playback signals is near the beginning.
    QTRY_VERIFY_WITH_TIMEOUT(Position(window) > 0, kWaitMs);
    QVERIFY2(Position(window) < 1000, qPrintable(QString::number(Position(window))));
    QTRY_VERIFY_WITH_TIMEOUT(PositionText(window) != QStringLiteral("00:00:00.000"), kWaitMs);
    QVERIFY(ParseTimeText(PositionText(window)) < 1500);
}

void PreviewPlaybackTest::playStartsAtThePositionShown() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    // A click on the slider while stopped: 2 s.
    QCOMPARE(ClickSliderAt(Slider(window), 500), 500);
    QCOMPARE(PositionText(window), QStringLiteral("00:00:02.000"));
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(PlayerOf(window).Diagnostics().framesPresented.load() > 0, kWaitMs);
    const int firstShown = ParseTimeText(PositionText(window));
    QVERIFY2(firstShown >= 1900 && firstShown < 3500, qPrintable(PositionText(window)));
}

void PreviewPlaybackTest::seeksWhilePlayingCollapseIntoTheLatest() {
    const QString path = Fixture("play-seek", 6.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(Position(window) > 200, kWaitMs);
    QCOMPARE(State(window), PlaybackState::kPlaying);

    // A drag of the slider while playing: its positions come faster than the event loop turns.
    const int seeksBefore = window->Preview().SeeksMade();
    SeekSlider* slider = Slider(window);
    const SliderGeometry geometry = slider->Geometry();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier,
                      QPoint(ValueToPixel(geometry, 100), y));
    for (int permille = 120; permille <= 500; permille += 20) {
        QTest::mouseMove(slider, QPoint(ValueToPixel(geometry, permille), y));
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier,
                        QPoint(ValueToPixel(geometry, 500), y));
    QTRY_COMPARE_WITH_TIMEOUT(State(window), PlaybackState::kPlaying, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window->Preview().SeeksMade() > seeksBefore, kWaitMs);
    QTest::qWait(50);
    // Far fewer seeks made than positions asked for: the newest replaces those not yet made.
    QVERIFY2(window->Preview().SeeksMade() - seeksBefore <= 2,
             qPrintable(QString::number(window->Preview().SeeksMade() - seeksBefore)));

    // Playback goes on from the last position: 500 thousandths of 6 s.
    QTRY_VERIFY_WITH_TIMEOUT(Position(window) > 3300, kWaitMs);
    QCOMPARE(PlayerOf(window).PauseState(), kPauseStatePlaying);
    ClickControl(window, kIdStop);
}

void PreviewPlaybackTest::playbacksStartedOneAfterAnotherNeverOverlap() {
    const QString path = Fixture("play-states", 4.0);
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    // Stop does not wait for the player to close; each Play waits on its own thread instead.
    for (int round = 0; round < 4; ++round) {
        ClickControl(window, kIdPlayPause);
        ClickControl(window, kIdStop);
    }
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(ParseTimeText(PositionText(window)) > 300, kWaitMs);
    QCOMPARE(State(window), PlaybackState::kPlaying);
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
    QVERIFY(LoadForCut(*window, path));
    const Player& player = PlayerOf(window);
    for (int round = 0; round < 3; ++round) {
        ClickControl(window, kIdPlayPause);
        QCOMPARE(State(window), PlaybackState::kPlaying);
        if (stopAfter == 1) {
            QTRY_VERIFY_WITH_TIMEOUT(player.Diagnostics().fileOpened.load() == 1, kWaitMs);
        } else if (stopAfter == 2) {
            QTRY_VERIFY_WITH_TIMEOUT(player.Diagnostics().framesPresented.load() > 0, kWaitMs);
        }
        ClickControl(window, kIdStop);
        QCOMPARE(State(window), PlaybackState::kReady);
        QTRY_VERIFY_WITH_TIMEOUT(player.Closed(), 1000);
        QVERIFY(!player.MediaEndReached());
        // Anything the playback still told on its way out was not shown.
        QTest::qWait(300);
        QCOMPARE(State(window), PlaybackState::kReady);
        QCOMPARE(PositionText(window), QStringLiteral("00:00:00.000"));
        QCOMPARE(SliderPosition(window), 0);
        QCOMPARE(Position(window), 0);
    }
}

QTEST_MAIN(PreviewPlaybackTest)
#include "test_preview_playback.moc"
