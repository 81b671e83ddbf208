// SPDX-License-Identifier: GPL-3.0-or-later
// The exact-picture preview in the real window on generated files whose pictures carry their
// numbers: the still frame at a time is the picture shown then, the keys step while stopped or
// paused without playing, the time label is the time of the picture shown and I marks it, the
// key frames are ticks on the slider with the time a direct cut really starts at, the sound is a
// strip along the slider, and the pointer over the slider shows a small picture.

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "app/time_text.h"
#include "player/player.h"
#include "player/player_constants.h"
#include "tests/support/job_requests.h"
#include "tests/ui/cut_test_support.h"
#include "ui/session/preview_controller.h"

using namespace cut_test;

namespace {

constexpr int kRate = 25;
constexpr int kFrameMs = 1000 / kRate;
constexpr int kWaitMs = 30000;
constexpr double kEdgeSec = 0.06;

FixtureSpec NumberedFixture(const std::string& name, double durationSec, double keyFrameSec,
                            const std::string& extension = "mp4") {
    FixtureSpec spec;
    spec.name = name;
    spec.extension = extension;
    spec.durationSec = durationSec;
    spec.keyFrameIntervalSec = keyFrameSec;
    spec.frameRateNum = kRate;
    return spec;
}

QString Fixture(const FixtureSpec& spec) {
    return QString::fromStdString(MakeFixture(spec));
}

// The number of the picture the preview shows; -1 without one.
int ShownFrameNumber(const MainWindow& window) {
    const std::shared_ptr<const StillFrame> still = window.Cut().CurrentStillFrame();
    return still == nullptr ? -1 : StillFrameNumber(*still);
}

int ShownPictureMs(const MainWindow& window) {
    const std::shared_ptr<const StillFrame> still = window.Cut().CurrentStillFrame();
    return still == nullptr ? -1 : static_cast<int>(std::lround(still->pictureTimeSec * 1000));
}

// The picture of a fixture shown at `ms`: the last one at or before it.
int FrameAt(int ms, double durationSec) {
    const int last = static_cast<int>(std::lround(durationSec * kRate)) - 1;
    return std::clamp(ms / kFrameMs, 0, last);
}

// The label shows the time of the picture shown, the position is that time, and the picture is
// the one of that time.
void ExpectLabelIsThePicture(const MainWindow& window) {
    const int pictureMs = ShownPictureMs(window);
    QVERIFY(pictureMs >= 0);
    QCOMPARE(window.Cut().PositionMs(), pictureMs);
    QCOMPARE(LabelText(&window, kIdPositionLabel), FormatTimeText(pictureMs));
    QCOMPARE(ShownFrameNumber(window), (pictureMs + kFrameMs / 2) / kFrameMs);
}

void Key(MainWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, key, modifiers);
    // The key's still frame is decoded in the background.
    QVERIFY(WaitUntilIdle(*window));
}

}  // namespace

class PreviewStepsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void stillFrameIsThePictureOfItsTime_data();
    void stillFrameIsThePictureOfItsTime();
    void keysStepWithoutPlayingAndIMarksThePictureShown();
    void stepsWhilePausedEndThePlaybackWhereItIs();
    void keyFrameTicksAreTheFilesKeyFrames_data();
    void keyFrameTicksAreTheFilesKeyFrames();
    void waveformHasItsPeaksInTheLoudSeconds();
    void aFileWithoutSoundHasNoStrip();
    void pointerOverTheSliderShowsThePictureThere();

  private:
    QTemporaryDir cacheHome;
};

void PreviewStepsTest::initTestCase() {
    // The waveform cache of these tests stays in a folder of their own.
    QVERIFY(cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
}

void PreviewStepsTest::stillFrameIsThePictureOfItsTime_data() {
    QTest::addColumn<double>("keyFrameSec");
    QTest::addColumn<double>("durationSec");
    QTest::newRow("key frame every second") << 1.0 << 12.0;
    QTest::newRow("every 2 seconds") << 2.0 << 12.0;
    QTest::newRow("every 10 seconds") << 10.0 << 24.0;
}

// Twenty clicks on the slider, jumping back and forth: each still frame is the picture shown at
// the time clicked (not the key frame before it), and the label shows that picture's time.
void PreviewStepsTest::stillFrameIsThePictureOfItsTime() {
    QFETCH(double, keyFrameSec);
    QFETCH(double, durationSec);
    const QString path = Fixture(NumberedFixture(
        "steps-" + std::to_string(static_cast<int>(keyFrameSec)) + "s", durationSec, keyFrameSec));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    SeekSlider* slider = Slider(window);
    for (int i = 0; i < 20; ++i) {
        // Spread over the slider; every third click a little after the one before.
        const int value = i % 3 == 2 ? std::min(slider->GetPosition() + 17, kSeekRangeMax)
                                     : (i * 618 + 91) % kSeekRangeMax;
        // The value the slider posts is the time asked for (the thumb then follows the picture).
        QSignalSpy posted(slider, &SeekSlider::sliderMoved);
        ClickSliderAt(slider, value);
        QVERIFY(!posted.isEmpty());
        const int askedMs = window->Cut().MsOfPermille(posted.last().at(1).toInt());
        QVERIFY(WaitUntilIdle(*window));
        QCOMPARE(ShownFrameNumber(*window), FrameAt(askedMs, durationSec));
        ExpectLabelIsThePicture(*window);
    }
}

// Stopped: `.` and `,` one picture, Shift+arrows one second, arrows five, Home and End; nothing
// plays, each label is its picture's time, and I marks that time.
void PreviewStepsTest::keysStepWithoutPlayingAndIMarksThePictureShown() {
    const QString path = Fixture(NumberedFixture("steps-keys", 12, 2));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    window->activateWindow();

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int frame;  // the picture shown after it
    };
    const Step steps[] = {
        {Qt::Key_Period, Qt::NoModifier, 1},    {Qt::Key_Period, Qt::NoModifier, 2},
        {Qt::Key_Comma, Qt::NoModifier, 1},     {Qt::Key_Right, Qt::ShiftModifier, 26},
        {Qt::Key_Right, Qt::NoModifier, 151},   {Qt::Key_Period, Qt::NoModifier, 152},
        {Qt::Key_Left, Qt::ShiftModifier, 127}, {Qt::Key_Comma, Qt::NoModifier, 126},
        {Qt::Key_End, Qt::NoModifier, 299},     {Qt::Key_Period, Qt::NoModifier, 299},
        {Qt::Key_Left, Qt::NoModifier, 174},    {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_Comma, Qt::NoModifier, 0},     {Qt::Key_Right, Qt::NoModifier, 125},
        {Qt::Key_Comma, Qt::NoModifier, 124},
    };
    for (const Step& step : steps) {
        QTest::keyClick(window, step.key, step.modifiers);
        QVERIFY(WaitUntilIdle(*window));
        QCOMPARE(window->Preview().State(), PlaybackState::kReady);
        QCOMPARE(ShownFrameNumber(*window), step.frame);
        ExpectLabelIsThePicture(*window);
    }
    QCOMPARE(window->Preview().PlayerForTests().LatestPlayback(), uint64_t{0});

    // Frame 124 is at 4.960 s: the start point is that time, and the end after a step on.
    QTest::keyClick(window, Qt::Key_I);
    QCOMPARE(window->Cut().StartMs(), 124 * kFrameMs);
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:04.960"));
    Key(window, Qt::Key_Period);
    Key(window, Qt::Key_Period);
    QTest::keyClick(window, Qt::Key_O);
    QCOMPARE(window->Cut().EndMs(), 126 * kFrameMs);
    QCOMPARE(TimeControlText(window, kIdEndTime), QStringLiteral("00:00:05.040"));
}

// Paused: a step ends the playback where it is (nothing plays on, not even after the step's
// picture comes) and the still frames go on from there.
void PreviewStepsTest::stepsWhilePausedEndThePlaybackWhereItIs() {
    const QString path = Fixture(NumberedFixture("steps-paused", 8, 2));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(window->Preview().State(), PlaybackState::kPlaying);
    QTRY_VERIFY_WITH_TIMEOUT(window->Cut().PositionMs() > 300, kWaitMs);
    QTest::keyClick(window, Qt::Key_Space);
    QCOMPARE(window->Preview().State(), PlaybackState::kPaused);

    for (const Qt::Key key : {Qt::Key_Period, Qt::Key_Right, Qt::Key_Comma, Qt::Key_Left}) {
        const int before = window->Cut().PositionMs();
        QTest::keyClick(window, key);
        QVERIFY(WaitUntilIdle(*window));
        QVERIFY(window->Preview().State() != PlaybackState::kPlaying);
        QVERIFY(window->Preview().PlayerForTests().PauseState() != kPauseStatePlaying ||
                window->Preview().State() == PlaybackState::kReady);
        ExpectLabelIsThePicture(*window);
        if (key == Qt::Key_Period) {
            // One picture on from where the playback stood.
            QVERIFY2(
                window->Cut().PositionMs() > before &&
                    window->Cut().PositionMs() <= before + 2 * kFrameMs,
                qPrintable(
                    QStringLiteral("%1 after %2").arg(window->Cut().PositionMs()).arg(before)));
        }
    }
    // Nothing plays on by itself.
    const int standing = window->Cut().PositionMs();
    QTest::qWait(300);
    QCOMPARE(window->Cut().PositionMs(), standing);
    QCOMPARE(window->Preview().State(), PlaybackState::kReady);
    QTest::keyClick(window, Qt::Key_I);
    QCOMPARE(window->Cut().StartMs(), ShownPictureMs(*window));
}

void PreviewStepsTest::keyFrameTicksAreTheFilesKeyFrames_data() {
    QTest::addColumn<QString>("extension");
    QTest::addColumn<double>("keyFrameSec");
    QTest::newRow("MP4 index, 2 s") << QStringLiteral("mp4") << 2.0;
    QTest::newRow("MPEG-TS without an index, 2 s") << QStringLiteral("ts") << 2.0;
    QTest::newRow("MP4 index, 10 s") << QStringLiteral("mp4") << 10.0;
}

// The ticks are at the key frames (0, k, 2k, ... s) and nowhere else; beside the start point the
// time a direct cut really starts at shows when it differs from the start.
void PreviewStepsTest::keyFrameTicksAreTheFilesKeyFrames() {
    QFETCH(QString, extension);
    QFETCH(double, keyFrameSec);
    constexpr double kDurationSec = 24;
    const QString path =
        Fixture(NumberedFixture("ticks-" + std::to_string(static_cast<int>(keyFrameSec)) + "s",
                                kDurationSec, keyFrameSec, extension.toStdString()));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    QTRY_VERIFY_WITH_TIMEOUT(window->Cut().KeyFramesKnown(), kWaitMs);

    const std::vector<double>& ticks = Slider(window)->KeyFrameTicks();
    const int keyFrames = static_cast<int>(std::ceil(kDurationSec / keyFrameSec));
    QCOMPARE(static_cast<int>(ticks.size()), keyFrames);
    // A transport stream's pictures may start a little after its sound.
    const double offsetSec = window->Cut().KeyFramesSec().front();
    QVERIFY(offsetSec < 0.2);
    const double durationSec = window->Cut().DurationMs() / 1000.0;
    for (int k = 0; k < keyFrames; ++k) {
        QVERIFY2(std::abs(ticks[k] * durationSec - (k * keyFrameSec + offsetSec)) < 0.002,
                 qPrintable(QStringLiteral("tick %1 at %2 s").arg(k).arg(ticks[k] * durationSec)));
    }

    const QLabel& directStart = window->DirectCutStartLabel();
    QVERIFY(!directStart.isVisible());  // the start point is the first key frame
    // A start 1.25 s after the second key frame: a direct cut starts at that key frame.
    const int startMs = static_cast<int>(std::lround((keyFrameSec + offsetSec) * 1000)) + 1250;
    window->activateWindow();
    ClickSliderAt(Slider(window), window->Cut().PermilleOf(startMs));
    QTest::keyClick(window, Qt::Key_I);
    QVERIFY(window->Cut().StartMs() > startMs - 100);
    QVERIFY(directStart.isVisible());
    const int keyMs = static_cast<int>(std::lround((keyFrameSec + offsetSec) * 1000));
    QCOMPARE(directStart.text(),
             QStringLiteral("a direct cut starts at %1").arg(FormatTimeText(keyMs)));
    QVERIFY(directStart.geometry().bottom() < window->height());
}

// A file whose tone is loud in seconds 1 and 3 and nearly silent elsewhere: the strip's loudest
// columns lie in those seconds. A second load of the file reads the cache.
void PreviewStepsTest::waveformHasItsPeaksInTheLoudSeconds() {
    FixtureSpec spec = NumberedFixture("steps-tones", 6, 1);
    spec.toneLevels = {0.02, 0.9, 0.02, 0.5, 0.02, 0.02};
    const QString path = Fixture(spec);
    for (const bool second : {false, true}) {
        MainWindowFixture fixture;
        MainWindow* window = fixture.window.get();
        QVERIFY(LoadForCut(*window, path));
        QTRY_VERIFY_WITH_TIMEOUT(window->Cut().WaveformKnown(), kWaitMs);
        const std::vector<float>& columns = Slider(window)->Waveform();
        QVERIFY(!columns.empty());
        std::vector<float> loudest(6, 0);
        const double durationSec = window->Cut().DurationMs() / 1000.0;
        for (size_t i = 0; i < columns.size(); ++i) {
            const double atSec = (i + 0.5) / columns.size() * durationSec;
            // A column beside a change of level may reach into the next second (and the sound
            // coder spreads a change over a few milliseconds).
            if (std::abs(atSec - std::round(atSec)) < kEdgeSec) {
                continue;
            }
            const int sec = std::min(static_cast<int>(atSec), 5);
            loudest[sec] = std::max(loudest[sec], columns[i]);
        }
        QVERIFY2(loudest[1] > 0.8 && loudest[3] > 0.4 && loudest[3] < 0.6,
                 qPrintable(QStringLiteral("%1 %2").arg(loudest[1]).arg(loudest[3])));
        for (const int quiet : {0, 2, 4, 5}) {
            QVERIFY2(loudest[quiet] < 0.1,
                     qPrintable(QStringLiteral("%1: %2").arg(quiet).arg(loudest[quiet])));
        }
        if (second) {
            QVERIFY(!QDir(cacheHome.path()).isEmpty());
        }
    }
}

void PreviewStepsTest::aFileWithoutSoundHasNoStrip() {
    FixtureSpec spec = NumberedFixture("steps-silent", 4, 1);
    spec.audioCodec = 0;
    const QString path = Fixture(spec);
    MessageBoxAnswers answers;
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    QTRY_VERIFY_WITH_TIMEOUT(window->Cut().WaveformKnown() && window->Cut().KeyFramesKnown(),
                             kWaitMs);
    QVERIFY(Slider(window)->Waveform().empty());
    QCOMPARE(static_cast<int>(Slider(window)->KeyFrameTicks().size()), 4);
    QVERIFY(answers.seen.empty());
}

// The pointer over the slider shows the picture of the time under it above the slider; it goes
// when the pointer leaves.
void PreviewStepsTest::pointerOverTheSliderShowsThePictureThere() {
    const QString path = Fixture(NumberedFixture("steps-hover", 10, 2));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(LoadForCut(*window, path));
    SeekSlider* slider = Slider(window);
    const int x = slider->TravelLeft() + slider->TravelWidth() * 7 / 10;
    QTest::mouseMove(slider, QPoint(x, slider->height() / 2));
    const QLabel& hover = window->HoverPictureLabel();
    QTRY_VERIFY_WITH_TIMEOUT(hover.isVisible(), kWaitMs);
    QVERIFY(!hover.pixmap().isNull());
    QVERIFY(hover.geometry().bottom() < slider->mapTo(window, QPoint(0, 0)).y());
    const std::shared_ptr<const StillFrame> picture = window->Cut().HoverPicture();
    QVERIFY(picture != nullptr);
    const double hoveredSec = slider->FractionAtPixel(x) * window->Cut().DurationMs() / 1000.0;
    QVERIFY(picture->pictureTimeSec <= hoveredSec + 0.001);
    QVERIFY(picture->pictureTimeSec > hoveredSec - 0.041);
    QVERIFY(picture->width <= kHoverPictureWidth && picture->height <= kHoverPictureHeight);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(slider, &leave);
    QVERIFY(!hover.isVisible());
}

QTEST_MAIN(PreviewStepsTest)
#include "test_preview_steps.moc"
