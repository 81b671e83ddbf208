// SPDX-License-Identifier: GPL-3.0-or-later
// The cut points in the real window on a generated file: Start Point and End Point (with the
// swap, markers included), the time controls, the slider while stopped, the still frame each one
// shows, and the keys of the cut view. What the window holds is read through its cut session.

#include <QFileInfo>

#include "tests/ui/cut_test_support.h"
#include "ui/session/preview_controller.h"

using namespace cut_test;

namespace {

constexpr double kDurationSec = 20.0;
constexpr int kDurationMs = 20000;
// Brightness of the still frame against the fixture's colour of a second.
constexpr int kLumaTolerance = 20;

}  // namespace

class CutPointsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void startThenEarlierEndSwaps();
    void endAtTheStartGivesAnEmptyClip();
    void startAfterAnEndResetsTheEndToTheFileLength();
    void withoutAFileThePointButtonsDoNothing();
    void sliderWhileStoppedShowsThatFrame();
    void timeControlEditMovesThePosition();
    void keysMoveThePositionAndSetThePoints();
    void keysInATimeControlStayThere();
    void convertRefusesAnEmptyClipAndAMissingFile();
    void afterStopThePointsTakeThePositionShown();
    void afterTheEndThePointsTakeThePositionShown();

  private:
    std::unique_ptr<MainWindowFixture> fixture;
    MainWindow* window = nullptr;
    QString input;
};

void CutPointsTest::init() {
    input = QString::fromStdString(MakeFixture(CutFixture("cut_points", kDurationSec)));
    fixture = std::make_unique<MainWindowFixture>();
    window = fixture->window.get();
    QVERIFY(fixture->exposed);
    QVERIFY(LoadForCut(*window, input));
}

void CutPointsTest::cleanup() {
    fixture.reset();
    window = nullptr;
}

void CutPointsTest::startThenEarlierEndSwaps() {
    const int startValue = ClickSliderAt(Slider(window), 500);
    const int startMs = static_cast<int>(startValue * kDurationSec);
    QCOMPARE(LabelText(window, kIdPositionLabel), FormatTimeText(startMs));
    ClickControl(window, kIdStartPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(startMs));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(kDurationMs));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs - startMs));
    QCOMPARE(Slider(window)->StartMarker(), startValue);

    const int endValue = ClickSliderAt(Slider(window), 200);
    const int endMs = static_cast<int>(endValue * kDurationSec);
    ClickControl(window, kIdEndPoint);
    // The end lay before the start: the old start is the end, the position the start.
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(endMs));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(startMs));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(startMs - endMs));
    QCOMPARE(EditText(window, kIdStartText), FormatTimeText(endMs));
    QCOMPARE(EditText(window, kIdEndText), FormatTimeText(startMs));
    QCOMPARE(Slider(window)->MarkerMode(), int(kSliderMarkerEnd));
    // The markers are swapped with the times: the start marker where the end was clicked.
    QCOMPARE(Slider(window)->StartMarker(), endValue);
    QCOMPARE(Slider(window)->EndMarker(), startValue);
    QCOMPARE(window->Cut().StartMs(), endMs);
    QCOMPARE(window->Cut().EndMs(), startMs);
    if (startValue == 500 && endValue == 200) {
        QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:04.000"));
        QCOMPARE(TimeControlText(window, kIdEndTime), QStringLiteral("00:00:10.000"));
        QCOMPARE(LabelText(window, kIdLengthLabel), QStringLiteral("00:00:06.000"));
    }
}

void CutPointsTest::endAtTheStartGivesAnEmptyClip() {
    const int value = ClickSliderAt(Slider(window), 300);
    const int ms = static_cast<int>(value * kDurationSec);
    ClickControl(window, kIdStartPoint);
    ClickControl(window, kIdEndPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(ms));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(ms));
    QCOMPARE(LabelText(window, kIdLengthLabel), QStringLiteral("00:00:00.000"));
}

void CutPointsTest::startAfterAnEndResetsTheEndToTheFileLength() {
    ClickSliderAt(Slider(window), 300);
    ClickControl(window, kIdEndPoint);
    QVERIFY(TimeControlText(window, kIdEndTime) != FormatTimeText(kDurationMs));
    const int value = ClickSliderAt(Slider(window), 600);
    const int ms = static_cast<int>(value * kDurationSec);
    ClickControl(window, kIdStartPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(ms));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(kDurationMs));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs - ms));
}

void CutPointsTest::withoutAFileThePointButtonsDoNothing() {
    MainWindowFixture empty;
    QVERIFY(empty.exposed);
    MainWindow* window = empty.window.get();
    QVERIFY(!Slider(window)->isEnabled());
    ClickSliderAt(Slider(window), 500);
    const QString start = TimeControlText(window, kIdStartTime);
    const QString end = TimeControlText(window, kIdEndTime);
    const QString length = LabelText(window, kIdLengthLabel);
    const QString position = LabelText(window, kIdPositionLabel);
    ClickControl(window, kIdStartPoint);
    ClickControl(window, kIdEndPoint);
    QTest::keyClick(window, Qt::Key_I);
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(TimeControlText(window, kIdStartTime), start);
    QCOMPARE(TimeControlText(window, kIdEndTime), end);
    QCOMPARE(LabelText(window, kIdLengthLabel), length);
    // The label keeps the text it opened with: no position moved.
    QCOMPARE(LabelText(window, kIdPositionLabel), position);
    QVERIFY(!window->Cut().HasFile());
}

void CutPointsTest::sliderWhileStoppedShowsThatFrame() {
    for (int target : {250, 750}) {
        const int value = ClickSliderAt(Slider(window), target);
        const int ms = static_cast<int>(value * kDurationSec);
        QCOMPARE(window->Cut().PositionMs(), ms);
        QCOMPARE(window->Cut().PermilleOf(ms), value);
        QCOMPARE(LabelText(window, kIdPositionLabel), FormatTimeText(ms));
        // The picture shown at the position: its second's colour.
        const int second = ms / 1000;
        QVERIFY2(
            std::abs(StillFrameCentreLuma(window) - FixtureLumaOfSecond(second)) <= kLumaTolerance,
            qPrintable(QStringLiteral("second %1").arg(second)));
    }
}

void CutPointsTest::timeControlEditMovesThePosition() {
    TimeEdit* start = FindControl<TimeEdit>(window, kIdStartTime);
    // The units of the seconds, stepped up three times.
    start->setFocus();
    start->SetSelectedDigit(5);
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(start, Qt::Key_Up);
    }
    QTRY_COMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:03.000"));
    QCOMPARE(window->Cut().PositionMs(), 3000);
    QCOMPARE(window->Cut().StartMs(), 3000);
    QVERIFY(WaitUntilIdle(*window));
    QCOMPARE(Slider(window)->GetPosition(), 3000 * 1000 / kDurationMs);
    QCOMPARE(Slider(window)->StartMarker(), Slider(window)->GetPosition());
    QCOMPARE(Slider(window)->MarkerMode(), int(kSliderMarkerStart));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs - 3000));
    QVERIFY(std::abs(StillFrameCentreLuma(window) - FixtureLumaOfSecond(3)) <= kLumaTolerance);
}

void CutPointsTest::keysMoveThePositionAndSetThePoints() {
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:10.000"));
    QCOMPARE(Slider(window)->GetPosition(), 500);
    QVERIFY(WaitUntilIdle(*window));
    QVERIFY2(std::abs(StillFrameCentreLuma(window) - FixtureLumaOfSecond(10)) <= kLumaTolerance,
             qPrintable(QStringLiteral("%1 against %2 (9: %3)")
                            .arg(StillFrameCentreLuma(window))
                            .arg(FixtureLumaOfSecond(10))
                            .arg(FixtureLumaOfSecond(9))));
    QTest::keyClick(window, Qt::Key_I);
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:10.000"));

    QTest::keyClick(window, Qt::Key_Left);
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:05.000"));
    QTest::keyClick(window, Qt::Key_O);
    // O before the start swaps, as End Point does.
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:05.000"));
    QCOMPARE(TimeControlText(window, kIdEndTime), QStringLiteral("00:00:10.000"));
    QCOMPARE(LabelText(window, kIdLengthLabel), QStringLiteral("00:00:05.000"));
    QCOMPARE(Slider(window)->StartMarker(), 250);
    QCOMPARE(Slider(window)->EndMarker(), 500);

    // The position stays within the file.
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(window, Qt::Key_Left);
    }
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:00.000"));
    for (int press = 0; press < 6; ++press) {
        QTest::keyClick(window, Qt::Key_Right);
    }
    QCOMPARE(LabelText(window, kIdPositionLabel), FormatTimeText(kDurationMs));
}

void CutPointsTest::keysInATimeControlStayThere() {
    TimeEdit* end = FindControl<TimeEdit>(window, kIdEndTime);
    end->setFocus();
    end->SetSelectedDigit(5);
    const QString before = LabelText(window, kIdPositionLabel);
    // Left moves the digit selection of the control, not the position.
    QTest::keyClick(end, Qt::Key_Left);
    QCOMPARE(end->SelectedDigit(), 4);
    QCOMPARE(LabelText(window, kIdPositionLabel), before);
    QCOMPARE(window->Cut().PositionMs(), 0);
}

void CutPointsTest::convertRefusesAnEmptyClipAndAMissingFile() {
    MessageBoxAnswers boxes;
    ClickSliderAt(Slider(window), 300);
    ClickControl(window, kIdStartPoint);
    ClickControl(window, kIdEndPoint);
    ClickControl(window, kIdConvert);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text, QString::fromLatin1(kClipTimeWrongText));

    // Ctrl+E is Convert; with no file it says so.
    MainWindowFixture empty;
    QVERIFY(empty.exposed);
    empty.window->activateWindow();
    QTest::keyClick(empty.window.get(), Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(boxes.seen.size(), size_t(2));
    QCOMPARE(boxes.seen[1].text, window->Texts().Text(kMessageSection, "qxtjsp"));
    QVERIFY(!boxes.seen[1].text.isEmpty());
}

// Stop shows 0 on the label and the slider; I and the arrow keys then work from 0, not from the
// position the playback had reached.
void CutPointsTest::afterStopThePointsTakeThePositionShown() {
    ClickSliderAt(Slider(window), 400);  // 8 s
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(window->Cut().PositionMs() > 8200, kBackgroundWaitMs);
    ClickControl(window, kIdStop);
    QCOMPARE(window->Preview().State(), PlaybackState::kReady);
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:00.000"));
    QCOMPARE(Slider(window)->GetPosition(), 0);
    QCOMPARE(window->Cut().PositionMs(), 0);
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_I);
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:00.000"));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs));
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:05.000"));
    QTest::keyClick(window, Qt::Key_O);
    QCOMPARE(TimeControlText(window, kIdEndTime), QStringLiteral("00:00:05.000"));
    QCOMPARE(window->Cut().StartMs(), 0);
    QCOMPARE(window->Cut().EndMs(), 5000);
    // The still frame shows the position too: second 5.
    QVERIFY(WaitUntilIdle(*window));
    QVERIFY(std::abs(StillFrameCentreLuma(window) - FixtureLumaOfSecond(5)) <= kLumaTolerance);
}

// When the playback reaches the end, the label and the slider go back to 0, and so does the
// position I uses: the start is 0 and the clip the whole file (not a start at the end with a
// length of 0).
void CutPointsTest::afterTheEndThePointsTakeThePositionShown() {
    const QString shortFile =
        QString::fromStdString(MakeFixture(CutFixture("cut_points_short", 2.0)));
    QVERIFY(LoadForCut(*window, shortFile));
    ClickControl(window, kIdPlayPause);
    QTRY_VERIFY_WITH_TIMEOUT(window->Cut().PositionMs() > 1000, kBackgroundWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window->Preview().State(), PlaybackState::kReady, kBackgroundWaitMs);
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:00.000"));
    QCOMPARE(window->Cut().PositionMs(), 0);
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_I);
    QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:00.000"));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(window->Cut().DurationMs()));
    QCOMPARE(window->Cut().LengthMs(), window->Cut().DurationMs());
}

QTEST_MAIN(CutPointsTest)
#include "test_cut_points.moc"
