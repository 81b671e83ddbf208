// SPDX-License-Identifier: GPL-3.0-or-later
// The cut points in the real window on a generated file: Start Point and End Point (with the
// swap), the time controls, the slider while stopped, the still frame each one shows, and the
// keys of the cut view.

#include <QFileInfo>

#include "tests/ui/cut_test_support.h"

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
    const int startValue = ClickSliderAt(window->seekSlider, 500);
    const int startMs = static_cast<int>(startValue * kDurationSec);
    QCOMPARE(LabelText(window, kIdPositionLabel), FormatTimeText(startMs));
    ClickControl(window, kIdStartPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(startMs));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(kDurationMs));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs - startMs));
    QCOMPARE(window->seekSlider->StartMarker(), startValue);

    const int endValue = ClickSliderAt(window->seekSlider, 200);
    const int endMs = static_cast<int>(endValue * kDurationSec);
    ClickControl(window, kIdEndPoint);
    // The end lay before the start: the old start is the end, the position the start.
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(endMs));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(startMs));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(startMs - endMs));
    QCOMPARE(EditText(window, kIdStartText), FormatTimeText(endMs));
    QCOMPARE(EditText(window, kIdEndText), FormatTimeText(startMs));
    QCOMPARE(window->seekSlider->MarkerMode(), int(kSliderMarkerEnd));
    if (startValue == 500 && endValue == 200) {
        QCOMPARE(TimeControlText(window, kIdStartTime), QStringLiteral("00:00:04.000"));
        QCOMPARE(TimeControlText(window, kIdEndTime), QStringLiteral("00:00:10.000"));
        QCOMPARE(LabelText(window, kIdLengthLabel), QStringLiteral("00:00:06.000"));
    }
}

void CutPointsTest::endAtTheStartGivesAnEmptyClip() {
    const int value = ClickSliderAt(window->seekSlider, 300);
    const int ms = static_cast<int>(value * kDurationSec);
    ClickControl(window, kIdStartPoint);
    ClickControl(window, kIdEndPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(ms));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(ms));
    QCOMPARE(LabelText(window, kIdLengthLabel), QStringLiteral("00:00:00.000"));
}

void CutPointsTest::startAfterAnEndResetsTheEndToTheFileLength() {
    ClickSliderAt(window->seekSlider, 300);
    ClickControl(window, kIdEndPoint);
    QVERIFY(TimeControlText(window, kIdEndTime) != FormatTimeText(kDurationMs));
    const int value = ClickSliderAt(window->seekSlider, 600);
    const int ms = static_cast<int>(value * kDurationSec);
    ClickControl(window, kIdStartPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), FormatTimeText(ms));
    QCOMPARE(TimeControlText(window, kIdEndTime), FormatTimeText(kDurationMs));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs - ms));
}

void CutPointsTest::withoutAFileThePointButtonsDoNothing() {
    window->cutFilePath.clear();
    ClickSliderAt(window->seekSlider, 500);
    const QString start = TimeControlText(window, kIdStartTime);
    const QString end = TimeControlText(window, kIdEndTime);
    const QString length = LabelText(window, kIdLengthLabel);
    ClickControl(window, kIdStartPoint);
    ClickControl(window, kIdEndPoint);
    QCOMPARE(TimeControlText(window, kIdStartTime), start);
    QCOMPARE(TimeControlText(window, kIdEndTime), end);
    QCOMPARE(LabelText(window, kIdLengthLabel), length);
}

void CutPointsTest::sliderWhileStoppedShowsThatFrame() {
    const QString stillImage = ProgramFilePath(ProgramFile::StillImage);
    for (int target : {250, 750}) {
        QFile::remove(stillImage);
        const int value = ClickSliderAt(window->seekSlider, target);
        const double ms = value * kDurationSec;
        QCOMPARE(window->currentPositionMs, ms);
        QCOMPARE(window->thumbnailFile, stillImage);
        QVERIFY(QFileInfo::exists(stillImage));
        // The key frame at or before the position: each second starts with one.
        const int second = static_cast<int>(ms / 1000);
        QVERIFY2(std::abs(StillFrameCentreLuma() - FixtureLumaOfSecond(second)) <= kLumaTolerance,
                 qPrintable(QStringLiteral("second %1").arg(second)));
    }
}

void CutPointsTest::timeControlEditMovesThePosition() {
    TimeEdit* start = window->startTimeControl;
    // The units of the seconds, stepped up three times.
    start->setFocus();
    start->SetSelectedDigit(5);
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(start, Qt::Key_Up);
    }
    QTRY_COMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:03.000"));
    QCOMPARE(window->currentPositionMs, 3000.0);
    QCOMPARE(window->seekSlider->GetPosition(), 3000 * 1000 / kDurationMs);
    QCOMPARE(window->seekSlider->StartMarker(), window->seekSlider->GetPosition());
    QCOMPARE(window->seekSlider->MarkerMode(), int(kSliderMarkerStart));
    QCOMPARE(LabelText(window, kIdLengthLabel), FormatTimeText(kDurationMs - 3000));
    QVERIFY(std::abs(StillFrameCentreLuma() - FixtureLumaOfSecond(3)) <= kLumaTolerance);
}

void CutPointsTest::keysMoveThePositionAndSetThePoints() {
    window->activateWindow();
    QTest::keyClick(window, Qt::Key_Right);
    QTest::keyClick(window, Qt::Key_Right);
    QCOMPARE(LabelText(window, kIdPositionLabel), QStringLiteral("00:00:10.000"));
    QCOMPARE(window->seekSlider->GetPosition(), 500);
    QVERIFY2(std::abs(StillFrameCentreLuma() - FixtureLumaOfSecond(10)) <= kLumaTolerance,
             qPrintable(QStringLiteral("%1 against %2 (9: %3)")
                            .arg(StillFrameCentreLuma())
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
    TimeEdit* end = window->endTimeControl;
    end->setFocus();
    end->SetSelectedDigit(5);
    const QString before = LabelText(window, kIdPositionLabel);
    // Left moves the digit selection of the control, not the position.
    QTest::keyClick(end, Qt::Key_Left);
    QCOMPARE(end->SelectedDigit(), 4);
    QCOMPARE(LabelText(window, kIdPositionLabel), before);
    QCOMPARE(window->currentPositionMs, 0.0);
}

void CutPointsTest::convertRefusesAnEmptyClipAndAMissingFile() {
    MessageBoxAnswers boxes;
    ClickSliderAt(window->seekSlider, 300);
    ClickControl(window, kIdStartPoint);
    ClickControl(window, kIdEndPoint);
    ClickControl(window, kIdConvert);
    QCOMPARE(boxes.seen.size(), size_t(1));
    QCOMPARE(boxes.seen[0].text, QString::fromLatin1(kClipTimeWrongText));

    // Ctrl+E is Convert; with no file it says so.
    window->cutFilePath.clear();
    QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(boxes.seen.size(), size_t(2));
    QCOMPARE(boxes.seen[1].text, window->mainTexts.Text(kMessageSection, "qxtjsp"));
    QVERIFY(!boxes.seen[1].text.isEmpty());
}

QTEST_MAIN(CutPointsTest)
#include "test_cut_points.moc"
