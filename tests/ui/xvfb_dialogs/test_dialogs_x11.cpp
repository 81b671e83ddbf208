// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog shown for real in an X server: centred over its window, skinned, its texts
// fitting, in English and in German (long words). With TRIMBLY_DIALOG_SHOTS set, each is also
// saved as a picture of the screen for review by eye.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScreen>
#include <QtTest>
#include <memory>

#include "app/language_texts.h"
#include "dialog_test_support.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/dialog_timer.h"
#include "ui/dialogs/donation_reminder.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/join_settings_dialog.h"
#include "ui/dialogs/timed_notice.h"

class TestDialogsX11 : public QObject {
    Q_OBJECT

    QWidget parent;

    void Check(QDialog& dialog, const QString& name, const QList<int>& textButtons) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QPoint offset = dialog.frameGeometry().center() - parent.frameGeometry().center();
        QVERIFY2(offset.manhattanLength() <= 2, qPrintable(name));
        QCOMPARE(ClippedTexts(&dialog, textButtons), QStringList());
        for (QComboBox* list : dialog.findChildren<QComboBox*>()) {
            if (list->isVisible()) {
                QVERIFY2(!list->currentText().isEmpty(), qPrintable(name + list->objectName()));
            }
        }
        // On the screen: the skin's dark colours, not the X server's black background.
        const QImage screen =
            dialog.screen()
                ->grabWindow(0, dialog.x(), dialog.y(), dialog.width(), dialog.height())
                .toImage();
        QCOMPARE(screen.size(), dialog.size());
        QVERIFY2(screen.pixelColor(dialog.width() / 2, dialog.height() - 3) != QColor(Qt::black),
                 qPrintable(name));
        // The picture for review: the window as it is drawn now (the screen may lag a frame).
        const QImage picture = dialog.grab().toImage();
        const QString shots = qEnvironmentVariable("TRIMBLY_DIALOG_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            QVERIFY(picture.save(QDir(shots).filePath(name + QStringLiteral(".png"))));
        }
        dialog.hide();
    }

    void CheckAll(const QString& language) {
        ScopedProgramFiles files(language + QStringLiteral(".ini"));
        QTemporaryDir output;
        files.Set("PATH", "name", output.path());
        files.Set("TIMES", "time", QStringLiteral("2"));
        ManualDialogClock clock;  // the timed dialogs stay until they are looked at

        CutSettingsDialog cut(&parent);
        cut.fileName = QStringLiteral("holiday 2026");
        Check(cut, language + QStringLiteral("_cut_settings"), {kIdCutStartButton});
        cut.directAllowed = false;
        Check(cut, language + QStringLiteral("_cut_settings_indirect"), {kIdCutStartButton});

        JoinSettingsDialog join(&parent);
        Check(join, language + QStringLiteral("_join_settings"), {kIdJoinStartButton});

        JobProgressDialog progress(&parent);
        progress.SetCurrentLine(QStringLiteral("holiday 2026.mp4"));
        progress.SetOverallLine(QStringLiteral("1/3"));
        progress.SetCurrentPercent(45);
        progress.SetOverallPercent(15);
        Check(progress, language + QStringLiteral("_progress"), {kIdProgressStopButton});

        TimedNotice message(&parent);
        message.message = ReadLanguageText(QStringLiteral("TISHI"), QStringLiteral("jqcg"));
        Check(message, language + QStringLiteral("_message"), {});

        DonationReminder donate(&parent);
        Check(donate, language + QStringLiteral("_donate"), {});
        donate.show();  // still shown when Check shows it: the countdown is not restarted
        clock.Advance(60 * 1000);
        Check(donate, language + QStringLiteral("_donate_counted"), {});
    }

  private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QSKIP("needs the xcb platform");
        }
        DonationReminder::SetWebPageOpener([](const QString&) { return true; });
        parent.setGeometry(80, 60, 826, 679);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
    }

    void english() { CheckAll(QStringLiteral("english")); }
    void german() { CheckAll(QStringLiteral("german")); }
};

QTEST_MAIN(TestDialogsX11)
#include "test_dialogs_x11.moc"
