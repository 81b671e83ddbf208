// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second message, on a manual clock.

#include <QLabel>
#include <QtTest>

#include "dialog_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/dialog_timer.h"
#include "ui/dialogs/timed_notice.h"

// The tests share one shown parent, so each dialog has a visible window to centre on; every test
// but the last makes its own ManualDialogClock.
class TestTimedNotice : public QObject {
    Q_OBJECT

    QWidget parent;

  private slots:
    void initTestCase() {
        parent.setGeometry(0, 0, 700, 500);
        parent.show();
    }

    void closesItselfAfterOneSecond() {
        ManualDialogClock clock;
        TimedNotice dialog(&parent);
        dialog.message = QStringLiteral("The clip was cut successfully!");
        bool openBefore = false;
        bool openAfter = true;
        QString shownText;
        // The answer runs while the dialog is modal. It reads the label, steps the clock to one
        // millisecond short of kMessageShowMs and then the last millisecond, notes visibility
        // after each step, and returns the result the timer left.
        ScopedModalAnswers answers([&](QDialog& shown) {
            shownText = Control<QLabel>(&shown, kIdMessageText)->text();
            clock.Advance(kMessageShowMs - 1);
            openBefore = shown.isVisible();
            clock.Advance(1);
            openAfter = shown.isVisible();
            return shown.result();
        });
        // RunModal returns the answer's value, so Accepted means the timer's close accepted the
        // dialog.
        QCOMPARE(RunModal(dialog), int(QDialog::Accepted));
        QCOMPARE(shownText, dialog.message);
        QVERIFY(openBefore);
        QVERIFY(!openAfter);
        QCOMPARE(dialog.frameGeometry().center(), parent.frameGeometry().center());
    }

    void anEmptyMessageStillShowsForOneSecond() {
        ManualDialogClock clock;
        TimedNotice dialog(&parent);
        dialog.show();
        QVERIFY(Control<QLabel>(&dialog, kIdMessageText)->text().isEmpty());
        // 999 ms plus 1 ms makes the second: the dialog is still visible until the last
        // millisecond.
        clock.Advance(999);
        QVERIFY(dialog.isVisible());
        clock.Advance(1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // Shown again, it counts a new second.
        dialog.show();
        // 500 + 500 ms closes it, so time counted before the first close does not carry into this
        // showing.
        clock.Advance(500);
        QVERIFY(dialog.isVisible());
        clock.Advance(500);
        QVERIFY(!dialog.isVisible());
    }

    void enterAndEscapeCloseAtOnce() {
        ManualDialogClock clock;
        TimedNotice dialog(&parent);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The closed dialog's timer is gone: a later second closes nothing.
        dialog.show();
        dialog.hide();
        // No check follows; the advance only has to run without the hidden dialog's timer acting.
        clock.Advance(5000);
    }

    void runsOnTheRealClockToo() {
        TimedNotice dialog(&parent);
        dialog.message = QStringLiteral("real");
        dialog.show();
        // The one-second close is given up to ten seconds of real time.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 10000);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestTimedNotice)
#include "test_timed_notice.moc"
