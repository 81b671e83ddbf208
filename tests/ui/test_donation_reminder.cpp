// SPDX-License-Identifier: GPL-3.0-or-later
// The donation reminder: its countdown on a manual clock, the close-now button by use count,
// the donation page, and the confirmation.

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "dialog_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/dialog_timer.h"
#include "ui/dialogs/donation_reminder.h"

class TestDonationReminder : public QObject {
    Q_OBJECT

    QWidget parent;
    QStringList opened;

    QPushButton* Button(QDialog& dialog, int id) { return Control<QPushButton>(&dialog, id); }

  private slots:
    void initTestCase() {
        parent.setGeometry(0, 0, 800, 600);
        parent.show();
        // Replaces the page opener for the whole run: each address the reminder would open is
        // recorded in opened and reported as opened.
        DonationReminder::SetWebPageOpener([this](const QString& address) {
            opened.append(address);
            return true;
        });
    }
    // Cleared before each test so a test sees only the addresses it caused.
    void init() { opened.clear(); }

    void firstJobCountsDownSixtySeconds() {
        ScopedProgramFiles files;
        ManualDialogClock clock;
        // Built under a manual clock, so the countdown moves only when the test advances it.
        DonationReminder dialog(&parent);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Donate to Norvane\xEF\xBC\x81"));
        // With no use count stored, the reminder counts as the first use and offers three more
        // tries, while Confirm stays disabled until the countdown ends.
        QCOMPARE(Button(dialog, kIdDonateTryAgain)->text(),
                 QStringLiteral("Try again(3\n time left)"));
        QVERIFY(Button(dialog, kIdDonateTryAgain)->isEnabled());
        QVERIFY(!Button(dialog, kIdDonateConfirm)->isEnabled());
        QVERIFY(!Control<QLabel>(&dialog, kIdDonateAppeal)->text().isEmpty());
        clock.Advance(1000);
        QCOMPARE(Button(dialog, kIdDonateConfirm)->text(),
                 QStringLiteral("I have donated, Next(59 Seconds)"));
        // After 59 of the 60 seconds, one remains and Confirm is still disabled; the next second
        // brings the text to 0 and enables it.
        clock.Advance(58 * 1000);
        QCOMPARE(dialog.SecondsLeft(), 1);
        QVERIFY(!Button(dialog, kIdDonateConfirm)->isEnabled());
        clock.Advance(1000);
        QCOMPARE(Button(dialog, kIdDonateConfirm)->text(),
                 QStringLiteral("I have donated, Next(0 Seconds)"));
        QVERIFY(Button(dialog, kIdDonateConfirm)->isEnabled());
        // Time past the end leaves the count at 0 rather than taking it below zero.
        clock.Advance(10 * 1000);
        QCOMPARE(dialog.SecondsLeft(), 0);
    }

    void closeNowButtonCountsTheUsesLeft() {
        const struct {
            const char* times;
            const char* text;
            bool enabled;
        } cases[] = {
            {"1", "Try again(3\n time left)", true},  {"2", "Try again(2\n time left)", true},
            {"3", "Try again(1\n time left)", true},  {"4", "Try again(0\n time left)", false},
            {"9", "Try again(0\n time left)", false},
        };
        // The tries left are 4 minus the stored count, floored at 0: "2" leaves 2, "9" leaves 0
        // rather than -5, and at 0 the button is disabled.
        for (const auto& c : cases) {
            ScopedProgramFiles files;
            files.Set("TIMES", "time", QString::fromLatin1(c.times));
            DonationReminder dialog(&parent);
            dialog.show();
            QCOMPARE(Button(dialog, kIdDonateTryAgain)->text(), QString::fromLatin1(c.text));
            QCOMPARE(Button(dialog, kIdDonateTryAgain)->isEnabled(), c.enabled);
        }
    }

    void tryAgainEndsTheReminderWithoutConfirming() {
        ScopedProgramFiles files;
        ManualDialogClock clock;
        DonationReminder dialog(&parent);
        dialog.show();
        // Try again closes the reminder and leaves the confirmation setting unwritten.
        QTest::mouseClick(Button(dialog, kIdDonateTryAgain), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(files.Setting("Zanzhu", "bzanzhu"), QStringLiteral("<missing>"));
        // Its countdown stopped with it.
        clock.Advance(60 * 1000);
        QCOMPARE(dialog.SecondsLeft(), 60);
    }

    void donateAndEscapeOpenThePageAndStay() {
        ScopedProgramFiles files;
        DonationReminder dialog(&parent);
        dialog.show();
        // Both the Donate button and Escape open the page, and neither of them closes the dialog.
        QTest::mouseClick(Button(dialog, kIdDonateDonate), Qt::LeftButton);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(opened, (QStringList{QStringLiteral("https://trimbly.example.org/donate"),
                                      QStringLiteral("https://trimbly.example.org/donate")}));
        QVERIFY(dialog.isVisible());
    }

    void thePageIsASettingAndOnlyHttps() {
        ScopedProgramFiles files;
        const struct {
            const char* stored;
            const char* used;
        } cases[] = {
            {"https://example.com/give", "https://example.com/give"},
            {"http://example.com/give", "https://trimbly.example.org/donate"},
            {"file:///etc/passwd", "https://trimbly.example.org/donate"},
            {"javascript:alert(1)", "https://trimbly.example.org/donate"},
            {"https://", "https://trimbly.example.org/donate"},
            {"", "https://trimbly.example.org/donate"},
        };
        for (const auto& c : cases) {
            files.Set("Zanzhu", "page", QString::fromLatin1(c.stored));
            QCOMPARE(DonationReminder::DonationPageAddress(), QString::fromLatin1(c.used));
        }
    }

    void confirmationEndsTheReminders() {
        ScopedProgramFiles files;
        files.Set("TIMES", "time", QStringLiteral("7"));
        ManualDialogClock clock;
        DonationReminder dialog(&parent);
        int result = -1;
        // Answers the modal run: Enter first, then a full minute and a click on Confirm, returning
        // the reminder's own result.
        ScopedModalAnswers answers([&](QDialog& shown) {
            // Enter on the disabled default button does nothing while the countdown runs.
            QTest::keyClick(&shown, Qt::Key_Return);
            if (!shown.isVisible()) {
                // Returning -2 marks an early close by Enter, which the Rejected check below would
                // then catch.
                return -2;
            }
            clock.Advance(60 * 1000);
            QTest::mouseClick(Button(shown, kIdDonateConfirm), Qt::LeftButton);
            return shown.result();
        });
        result = RunModal(dialog);
        // Confirming ends the run with Rejected, sets the stored use count from 7 to 1, and writes
        // 1 to the confirmation setting.
        QCOMPARE(result, int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QCOMPARE(files.Setting("TIMES", "time"), QStringLiteral("1"));
        QCOMPARE(files.Setting("Zanzhu", "bzanzhu"), QStringLiteral("1"));
    }
};

QTEST_MAIN(TestDonationReminder)
#include "test_donation_reminder.moc"
