// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "controls/num_lock.h"
#include "controls/spin_arrows.h"
#include "controls/time_edit.h"

namespace {

// Id given to the control in init; each timeChanged carries it as its first argument.
constexpr int kStartTimeId = 1981;

// Copies the digit characters in order into digitValues, skipping separators, so "12:34:56.789"
// fills indexes 0 to 8 with 1 to 9: 0-1 hours, 2-3 minutes, 4-5 seconds, 6-8 milliseconds.
TimeDigits DigitsOf(const QString& text) {
    TimeDigits digits;
    int i = 0;
    for (const QChar c : text) {
        if (c.isDigit()) {
            digits.digitValues[i++] = c.digitValue();
        }
    }
    return digits;
}

// Counts pixels equal to the highlight colour; OR-ing in 0xFF000000 sets the alpha byte so a
// grabbed pixel's alpha cannot prevent a match.
int HighlightPixels(const QImage& image) {
    const QRgb highlight = ColourFromColorref(kTimeHighlightColorref).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += (image.pixel(x, y) | 0xFF000000u) == highlight;
        }
    }
    return count;
}

}  // namespace

// Each test gets a fresh 300x100 dialog with the control at (10, 10) sized 125x25 and a line edit
// below it to take the focus away.
class TestTimeEdit : public QObject {
    Q_OBJECT

    QDialog* window = nullptr;
    TimeEdit* time = nullptr;
    QLineEdit* other = nullptr;

    void ClickDigit(int digit) {
        QTest::mouseClick(time, Qt::LeftButton, {}, time->DigitRect(digit).center());
    }

  private slots:
    void init() {
        // Num Lock is forced on so key handling does not depend on the real keyboard; cleanup
        // hands it back with std::nullopt.
        SetNumLockStateForTesting(true);
        window = new QDialog;
        window->resize(300, 100);
        time = new TimeEdit(window);
        time->SetControlId(kStartTimeId);
        time->setGeometry(10, 10, 125, 25);
        time->SetColours(ColourFromColorref(0xDEDDDC), ColourFromColorref(0x574A40),
                         ColourFromColorref(0x433A33));
        other = new QLineEdit(window);
        other->setGeometry(10, 50, 100, 25);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void cleanup() {
        delete window;
        window = nullptr;
        SetNumLockStateForTesting(std::nullopt);
    }

    // ---- the digits ----

    void stepWrapsWithinTheDigit_data() {
        // Step wraps one digit inside its own range with no carry: minutes tens 5 + 1 gives 0,
        // hours tens 0 - 1 gives 2, milliseconds units 9 + 1 gives 0 with the tens untouched. The
        // last row steps 25 hours to 26, which is clamped back to 25:00:00.000.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("digit");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("after");
        QTest::newRow("minutes tens 5 up") << "00:50:00.000" << 2 << 1 << "00:00:00.000";
        QTest::newRow("minutes tens 0 down") << "00:00:00.000" << 2 << -1 << "00:50:00.000";
        QTest::newRow("hours tens 0 down") << "00:00:00.000" << 0 << -1 << "20:00:00.000";
        QTest::newRow("ms units no carry") << "00:00:00.009" << 8 << 1 << "00:00:00.000";
        QTest::newRow("seconds units down") << "00:00:00.000" << 5 << -1 << "00:00:09.000";
        QTest::newRow("above 25 hours clamped") << "25:00:00.000" << 1 << 1 << "25:00:00.000";
    }
    void stepWrapsWithinTheDigit() {
        QFETCH(QString, before);
        QFETCH(int, digit);
        QFETCH(int, delta);
        QFETCH(QString, after);
        TimeDigits digits = DigitsOf(before);
        digits.Step(digit, delta);
        QCOMPARE(digits.Text(), after);
    }

    void stepPastTheLimitIsClampedBack() {
        TimeDigits digits = DigitsOf("00:01:23.500");
        // The limit is kept in seconds, 60 + 23 + 0.5 = 83.5; stepping the minutes units gives
        // 143.5, above it, so the digits are set back to the limit.
        digits.SetUpperLimit(0, 1, 23, 500);
        QCOMPARE(digits.upperLimit, 83.5);
        digits.Step(3, +1);  // 00:02:23.500
        QCOMPARE(digits.Text(), QStringLiteral("00:01:23.500"));
    }

    void clampRebuildsTheDigits_data() {
        QTest::addColumn<QList<int>>("limit");  // hours, minutes, seconds, milliseconds
        QTest::addColumn<QString>("after");
        QTest::newRow("one of each") << QList<int>{1, 2, 3, 4} << "01:02:03.004";
        QTest::newRow("milliseconds only") << QList<int>{0, 0, 0, 999} << "00:00:00.999";
        QTest::newRow("minutes as seconds") << QList<int>{0, 0, 125, 0} << "00:02:05.000";
        QTest::newRow("24 hours") << QList<int>{23, 59, 59, 999} << "23:59:59.999";
    }
    void clampRebuildsTheDigits() {
        QFETCH(QList<int>, limit);
        QFETCH(QString, after);
        TimeDigits digits = DigitsOf("25:00:00.000");
        // Starting above every limit, SetUpperLimit returns true and rebuilds the digits from the
        // limit normalised into parts, so 125 seconds read 00:02:05.000; a second Clamp finds
        // nothing to do.
        QVERIFY(digits.SetUpperLimit(limit[0], limit[1], limit[2], limit[3]));
        QCOMPARE(digits.Text(), after);
        QVERIFY(!digits.Clamp());
    }

    // Minutes and seconds tens refuse anything above 5 and hours tens refuse 3; with hours units 7
    // or 5, typing 0 or 2 at the hours tens gives 1. A result above the limit, such as 29 hours,
    // is clamped to 25:00:00.000.
    void typingRules_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("digit");
        QTest::addColumn<int>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("hours tens with units 7") << "07:00:00.000" << 0 << 0 << "17:00:00.000";
        QTest::newRow("hours tens with units 5, 2") << "05:00:00.000" << 0 << 2 << "15:00:00.000";
        QTest::newRow("hours tens 2") << "03:00:00.000" << 0 << 2 << "23:00:00.000";
        QTest::newRow("hours tens 3 refused") << "03:00:00.000" << 0 << 3 << "03:00:00.000";
        QTest::newRow("minutes tens 5") << "00:00:00.000" << 2 << 5 << "00:50:00.000";
        QTest::newRow("minutes tens 6 refused") << "00:10:00.000" << 2 << 6 << "00:10:00.000";
        QTest::newRow("seconds tens 9 refused") << "00:00:20.000" << 4 << 9 << "00:00:20.000";
        QTest::newRow("hours units 9") << "10:00:00.000" << 1 << 9 << "19:00:00.000";
        QTest::newRow("clamped to 25 hours") << "20:00:00.000" << 1 << 9 << "25:00:00.000";
        QTest::newRow("milliseconds") << "00:00:00.000" << 8 << 7 << "00:00:00.007";
    }
    void typingRules() {
        QFETCH(QString, before);
        QFETCH(int, digit);
        QFETCH(int, typed);
        QFETCH(QString, after);
        TimeDigits digits = DigitsOf(before);
        digits.Type(digit, typed);
        QCOMPARE(digits.Text(), after);
    }

    // SetPart is addressed by a part's first digit index: 0 hours, 2 minutes, 4 seconds, 6
    // milliseconds; other indexes and negative values leave the time alone. Tens beyond their
    // range wrap, so 75 minutes give 15 and 35 hours give 05, and milliseconds keep their last
    // three digits, so 1234 gives 234.
    void setPart_data() {
        QTest::addColumn<int>("part");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("after");
        const QString start = "01:02:03.004";
        QTest::newRow("hours below 10") << 0 << 7 << "07:02:03.004";
        QTest::newRow("hours 25 clamped to the limit") << 0 << 25 << "25:00:00.000";
        QTest::newRow("hours 35 wrap the tens") << 0 << 35 << "05:02:03.004";
        QTest::newRow("minutes 59") << 2 << 59 << "01:59:03.004";
        QTest::newRow("minutes 75 wrap the tens") << 2 << 75 << "01:15:03.004";
        QTest::newRow("seconds 8") << 4 << 8 << "01:02:08.004";
        QTest::newRow("ms 5") << 6 << 5 << "01:02:03.005";
        QTest::newRow("ms 45") << 6 << 45 << "01:02:03.045";
        QTest::newRow("ms 123") << 6 << 123 << "01:02:03.123";
        QTest::newRow("ms 1234") << 6 << 1234 << "01:02:03.234";
        QTest::newRow("units part changes nothing") << 1 << 9 << start;
        QTest::newRow("ms units part changes nothing") << 8 << 9 << start;
        QTest::newRow("negative ignored") << 0 << -3 << start;
        QTest::newRow("part 9 ignored") << 9 << 3 << start;
    }
    void setPart() {
        QFETCH(int, part);
        QFETCH(int, value);
        QFETCH(QString, after);
        TimeDigits digits = DigitsOf("01:02:03.004");
        digits.SetPart(part, value);
        QCOMPARE(digits.Text(), after);
    }

    void getPart() {
        const TimeDigits digits = DigitsOf("12:34:56.789");
        // GetPart numbers the parts instead: 0 hours, 1 minutes, 2 seconds, 3 to 8 all read
        // milliseconds, and 9 or -1 read 0; the last entry is probed with -1.
        const QList<int> parts{12, 34, 56, 789, 789, 789, 789, 789, 789, 0, 0};
        for (int part = 0; part < parts.size(); ++part) {
            QCOMPARE(digits.GetPart(part == 10 ? -1 : part), parts[part]);
        }
    }

    void layoutStartsAtFiveAndRunsOn() {
        const QFontMetrics metrics(time->font());
        // One piece per character, with digit -1 for separators; pieces start at x 5, abut with no
        // gap, and are centred in the 25-pixel height, for example top 5 for a 15-pixel font.
        const auto pieces = LayoutTimeText(DigitsOf("12:34:56.789"), metrics, 25);
        QCOMPARE(int(pieces.size()), 12);
        QCOMPARE(pieces.front().rect.left(), 5);
        QString text;
        QList<int> digits;
        for (size_t i = 0; i < pieces.size(); ++i) {
            text += pieces[i].text;
            digits << pieces[i].digit;
            if (i > 0) {
                QCOMPARE(pieces[i].rect.left(), pieces[i - 1].rect.right() + 1);
            }
            QCOMPARE(pieces[i].rect.top(), (25 - metrics.height()) / 2);
        }
        QCOMPARE(text, QStringLiteral("12:34:56.789"));
        QCOMPARE(digits, (QList<int>{0, 1, -1, 2, 3, -1, 4, 5, -1, 6, 7, 8}));
    }

    // ---- the control ----

    void typingOneToNine() {
        // Each typed digit moves the selection on and the ninth leaves none. timeChanged is
        // posted, one per key, and its second argument is whole seconds: 10:00:00.000 gives 36000,
        // 12:34:56.789 gives 45296, milliseconds dropped.
        QSignalSpy changed(time, &TimeEdit::timeChanged);
        ClickDigit(0);
        QCOMPARE(time->SelectedDigit(), 0);
        QVERIFY(time->hasFocus());
        const Qt::Key keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5,
                                Qt::Key_6, Qt::Key_7, Qt::Key_8, Qt::Key_9};
        for (const Qt::Key key : keys) {
            QTest::keyClick(time, key);
        }
        QCOMPARE(time->Digits().Text(), QStringLiteral("12:34:56.789"));
        QCOMPARE(time->SelectedDigit(), -1);
        QCOMPARE(changed.count(), 0);  // posted
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 9);
        QCOMPARE(changed.at(0).at(0).toInt(), kStartTimeId);
        QCOMPARE(changed.at(0).at(1).toInt(), 36000);
        QCOMPARE(changed.at(8).at(1).toInt(), 12 * 3600 + 34 * 60 + 56);
        // With nothing selected a further digit does nothing.
        QTest::keyClick(time, Qt::Key_5);
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 9);
        QCOMPARE(time->Digits().Text(), QStringLiteral("12:34:56.789"));
    }

    void keypadDigitsType() {
        ClickDigit(6);
        // Keypad digits type like the main row: 4 then 2 at digit 6 give 420 milliseconds and
        // leave digit 8 selected.
        QTest::keyClick(time, Qt::Key_4, Qt::KeypadModifier);
        QTest::keyClick(time, Qt::Key_2, Qt::KeypadModifier);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:00.420"));
        QCOMPARE(time->SelectedDigit(), 8);
    }

    void hoursTensRule() {
        time->SetPart(0, 7);
        ClickDigit(0);
        QTest::keyClick(time, Qt::Key_0);
        QCOMPARE(time->GetPart(0), 17);
    }

    void stepPastTheLimitIsClampedBackAndReported() {
        time->SetUpperLimit(0, 1, 23, 500);
        time->SetPart(2, 1);
        time->SetPart(4, 23);
        time->SetPart(6, 500);
        QSignalSpy changed(time, &TimeEdit::timeChanged);
        ClickDigit(3);
        // Up on the minutes units passes the 83.5-second limit; the digits return to it, digit 3
        // stays selected, and the posted timeChanged reports 83 whole seconds.
        QTest::keyClick(time, Qt::Key_Up);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:01:23.500"));
        QCOMPARE(time->SelectedDigit(), 3);
        QVERIFY(changed.wait(1000));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(1).toInt(), 83);
    }

    void arrowKeysMoveAndStep() {
        time->setFocus();
        QTest::keyClick(time, Qt::Key_Left);  // from none: 7
        QCOMPARE(time->SelectedDigit(), 7);
        // Right from 7 first reaches 8; Left from 0 wraps to 8. Down on milliseconds units 0 wraps
        // to 9 without borrowing, and two Ups go 0 then 1.
        QTest::keyClick(time, Qt::Key_Right);
        QTest::keyClick(time, Qt::Key_Right);  // wraps to the first
        QCOMPARE(time->SelectedDigit(), 0);
        QTest::keyClick(time, Qt::Key_Left);
        QCOMPARE(time->SelectedDigit(), 8);
        QTest::keyClick(time, Qt::Key_Down);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:00.009"));
        QTest::keyClick(time, Qt::Key_Up);
        QTest::keyClick(time, Qt::Key_Up);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:00.001"));
    }

    void rightFromNoneSelectsTheFirst() {
        time->setFocus();
        QTest::keyClick(time, Qt::Key_Right);
        QCOMPARE(time->SelectedDigit(), 0);
    }

    // Num Lock off: Tab is swallowed; on: it moves the focus on.
    void tabFollowsNumLock() {
        time->setFocus();
        QVERIFY(time->hasFocus());
        // The state is switched without refocusing and takes effect on the next key.
        SetNumLockStateForTesting(false);
        QTest::keyClick(time, Qt::Key_Tab);
        QVERIFY(time->hasFocus());
        SetNumLockStateForTesting(true);
        QTest::keyClick(time, Qt::Key_Tab);
        QVERIFY(other->hasFocus());
    }

    void escapeFollowsNumLock() {
        time->setFocus();
        SetNumLockStateForTesting(false);
        // With Num Lock off Escape stays in the control; with it on it reaches the dialog, which
        // closes.
        QTest::keyClick(time, Qt::Key_Escape);
        QVERIFY(window->isVisible());
        SetNumLockStateForTesting(true);
        QTest::keyClick(time, Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    // Arrows and digits still work with Num Lock off.
    void editingKeysIgnoreNumLock() {
        // Digit 5 is the seconds units: Up makes it 1, Right moves to digit 6, the milliseconds
        // hundreds, where 7 is typed.
        SetNumLockStateForTesting(false);
        ClickDigit(5);
        QTest::keyClick(time, Qt::Key_Up);
        QTest::keyClick(time, Qt::Key_Right);
        QTest::keyClick(time, Qt::Key_7);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:01.700"));
    }

    void focusLossKeepsTheSelectionForTheNextKey() {
        ClickDigit(4);
        // Losing the focus clears the selection but keeps digit 4 as the last one; the first key
        // after refocusing selects it again and applies, so Up turns the seconds tens to 1.
        other->setFocus();
        QCOMPARE(time->SelectedDigit(), -1);
        QCOMPARE(time->LastSelectedDigit(), 4);
        time->setFocus();
        QTest::keyClick(time, Qt::Key_Up);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:10.000"));
        QCOMPARE(time->SelectedDigit(), 4);
    }

    // Leaving after the last digit was typed keeps the earlier choice, never "none".
    void focusLossWithNothingSelected() {
        // Typing at digit 8 ends the selection, so leaving stores digit 0; Up after refocusing
        // steps the hours tens and keeps the 3 typed.
        ClickDigit(8);
        QTest::keyClick(time, Qt::Key_3);
        QCOMPARE(time->SelectedDigit(), -1);
        other->setFocus();
        QCOMPARE(time->LastSelectedDigit(), 0);
        time->setFocus();
        QTest::keyClick(time, Qt::Key_Up);
        QCOMPARE(time->Digits().Text(), QStringLiteral("10:00:00.003"));
    }

    void otherKeySelectsTheLastDigit() {
        // Shift neither edits nor moves, yet still selects the remembered digit, 0 on a fresh
        // control.
        time->setFocus();
        QTest::keyClick(time, Qt::Key_Shift);
        QCOMPARE(time->SelectedDigit(), 0);
    }

    void spinArrowsStepTheSelectedDigit() {
        QSignalSpy changed(time, &TimeEdit::timeChanged);
        ClickDigit(5);
        other->setFocus();
        SpinArrows* spin = time->Spin();
        // The spin is 18x23, one pixel down and 19 in from the control's right edge; (9, 3) lies
        // in its upper half, rows 0 to 10, and (9, 19) in its lower half, rows 12 to 22.
        QCOMPARE(spin->geometry(), QRect(125 - 19, 1, 18, 23));
        const QPoint upper(9, 3), lower(9, 19);
        // A spin click returns the focus and steps the remembered digit 5 up to 1; two lower
        // clicks go 0 then 9, three posted changes in all.
        QTest::mouseClick(spin, Qt::LeftButton, {}, upper);
        QVERIFY(time->hasFocus());
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:01.000"));
        QTest::mouseClick(spin, Qt::LeftButton, {}, lower);
        QTest::mouseClick(spin, Qt::LeftButton, {}, lower);
        QCOMPARE(time->Digits().Text(), QStringLiteral("00:00:09.000"));
        QCoreApplication::processEvents();
        QCOMPARE(changed.count(), 3);
    }

    void clickBesideTheDigitsKeepsTheSelection() {
        ClickDigit(2);
        // (2, 12) is left of the first digit, which starts at x 5, so the selection stays.
        QTest::mouseClick(time, Qt::LeftButton, {}, QPoint(2, 12));
        QCOMPARE(time->SelectedDigit(), 2);
    }

    void disabledShowsNoHighlight() {
        // Enabled with a digit selected the highlight is painted; disabling also disables the
        // spin, and selecting digit 1 again then paints none.
        ClickDigit(1);
        QVERIFY(HighlightPixels(time->grab().toImage()) > 0);
        time->SetSelectedDigit(1);
        time->setEnabled(false);
        QVERIFY(!time->Spin()->isEnabled());
        time->SetSelectedDigit(1);
        QCOMPARE(HighlightPixels(time->grab().toImage()), 0);
    }

    void keepsToItsHomeRectangle() {
        // With a home rectangle set, any resize returns the control to it, and the spin follows at
        // 125 - 19 = 106.
        time->homeX = 40;
        time->homeY = 5;
        time->homeWidth = 125;
        time->homeHeight = 25;
        time->resize(60, 60);
        QCOMPARE(time->geometry(), QRect(40, 5, 125, 25));
        QCOMPARE(time->Spin()->geometry(), QRect(106, 1, 18, 23));
    }
};

QTEST_MAIN(TestTimeEdit)
#include "test_time_edit.moc"
