// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog in every language: each text fits its control, and no list is left empty.

#include <QComboBox>
#include <QtTest>

#include "app/language_texts.h"
#include "dialog_test_support.h"
#include "ui/dialogs/cut_settings_dialog.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/dialog_timer.h"
#include "ui/dialogs/donation_reminder.h"
#include "ui/dialogs/job_progress_dialog.h"
#include "ui/dialogs/join_settings_dialog.h"
#include "ui/dialogs/timed_notice.h"

class TestDialogTexts : public QObject {
    Q_OBJECT

    QWidget parent;

    // Shows the dialog so its controls have their laid-out sizes, asks ClippedTexts for each text
    // that does not fit (passing the given button ids along), and fails with the language name
    // followed by the clipped texts joined by " | ".
    static void Check(QDialog& dialog, const char* language, const QList<int>& textButtons) {
        dialog.show();
        const QStringList clipped = ClippedTexts(&dialog, textButtons);
        QVERIFY2(clipped.isEmpty(),
                 qPrintable(QString::fromLatin1(language) + QStringLiteral(": ") +
                            clipped.join(QStringLiteral(" | "))));
        // A hidden combo box is skipped, so only lists the user can see must have a current text.
        for (QComboBox* list : dialog.findChildren<QComboBox*>()) {
            if (list->isVisible()) {
                QVERIFY2(!list->currentText().isEmpty(), language);
            }
        }
        // Hidden again before the next dialog is built on the same parent.
        dialog.hide();
    }

  private slots:
    void initTestCase() {
        parent.setGeometry(0, 0, 826, 679);
        parent.show();
    }

    void everyTextFitsInEveryLanguage() {
        for (const char* language : kLanguageFileNames) {
            // Each pass sets the program files up for one language file, and the dialogs built
            // below in this scope read their texts from it.
            ScopedProgramFiles files(QString::fromLatin1(language));
            ManualDialogClock clock;
            CutSettingsDialog cut(&parent);
            Check(cut, language, {kIdCutStartButton});
            JoinSettingsDialog join(&parent);
            Check(join, language, {kIdJoinStartButton});
            JobProgressDialog progress(&parent);
            Check(progress, language, {kIdProgressStopButton});
            TimedNotice message(&parent);
            // The notice gets its message before it is shown, so that text is measured too.
            message.message = ReadLanguageText(QStringLiteral("TISHI"), QStringLiteral("hbsb"));
            Check(message, language, {});
            DonationReminder donate(&parent);
            Check(donate, language, {});
        }
    }
};

QTEST_MAIN(TestDialogTexts)
#include "test_dialog_texts.moc"
