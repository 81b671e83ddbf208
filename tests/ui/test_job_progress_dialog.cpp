// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialog: the check box and DIR/open, Stop with its question, the close routine,
// the lines and bars its owner writes, and the keys that cannot end it.

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

#include "dialog_test_support.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/job_progress_dialog.h"

class TestJobProgressDialog : public QObject {
    Q_OBJECT

    QWidget parent;

  private slots:
    void initTestCase() {
        parent.setGeometry(0, 0, 800, 600);
        parent.show();
    }
    void opensCheckedOnAFreshSettingsFile() {
        ScopedProgramFiles files;
        JobProgressDialog dialog(&parent);
        dialog.show();
        // On fresh settings the open-folder box starts checked, and the dialog reports the same
        // through OpenFolderWhenDone.
        QVERIFY(Control<QCheckBox>(&dialog, kIdProgressOpenFolderCheck)->isChecked());
        QVERIFY(dialog.OpenFolderWhenDone());
        // The dialog has a fixed 486 by 180 size and is centred on its parent's frame.
        QCOMPARE(dialog.size(), QSize(486, 180));
        QCOMPARE(Control<QLabel>(&dialog, kIdProgressCurrentCaption)->text(),
                 QStringLiteral("Current:"));
        QCOMPARE(Control<QLabel>(&dialog, kIdProgressOpenFolderLabel)->text(),
                 QStringLiteral("Open folder when finished"));
        // The Stop button's text and its tooltip are the same word.
        auto* stop = Control<QAbstractButton>(&dialog, kIdProgressStopButton);
        QCOMPARE(stop->text(), QStringLiteral("Stop"));
        QCOMPARE(stop->toolTip(), QStringLiteral("Stop"));
        QCOMPARE(dialog.frameGeometry().center(), parent.frameGeometry().center());
    }

    void theOwnerWritesLinesAndBars() {
        ScopedProgramFiles files;
        JobProgressDialog dialog(&parent);
        dialog.show();
        // The owner sets the two text lines and the two bars directly, and the labels show the
        // strings exactly as given.
        dialog.SetCurrentLine(QStringLiteral("clip.mp4 45%"));
        dialog.SetOverallLine(QStringLiteral("1 of 3 files"));
        dialog.SetCurrentPercent(45);
        // A bar set to 130 reads 100, so an overall percent past the end is held at the bar's top.
        dialog.SetOverallPercent(130);
        QCOMPARE(Control<QLabel>(&dialog, kIdProgressCurrentLine)->text(),
                 QStringLiteral("clip.mp4 45%"));
        QCOMPARE(Control<QLabel>(&dialog, kIdProgressOverallLine)->text(),
                 QStringLiteral("1 of 3 files"));
        QCOMPARE(Control<QProgressBar>(&dialog, kIdProgressCurrentBar)->value(), 45);
        QCOMPARE(Control<QProgressBar>(&dialog, kIdProgressOverallBar)->value(), 100);
    }

    void answeringNoLeavesTheJobRunning() {
        ScopedProgramFiles files;
        // Every question is answered No, so Stop shows one question and the job carries on.
        ScopedMessageBoxes boxes(false);
        JobProgressDialog dialog(&parent);
        QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
        dialog.show();
        QTest::mouseClick(Control(&dialog, kIdProgressStopButton), Qt::LeftButton);
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(boxes.shown.first().isQuestion);
        QCOMPARE(boxes.shown.first().caption, QStringLiteral("Trimbly"));
        QCOMPARE(boxes.shown.first().text,
                 QString::fromUtf8("The task is running! Do you want to cancel it\xEF\xBC\x9F"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(stopped.count(), 0);
        // A No answer leaves the DIR/open setting unwritten.
        QCOMPARE(files.Setting("DIR", "open"), QStringLiteral("<missing>"));
    }

    void answeringYesStopsTheJobAndSavesTheCheckBox() {
        // Runs once with Stop and once with the close button; both ask the same single question
        // and, on Yes, end the dialog the same way.
        for (int closeButton = 0; closeButton < 2; ++closeButton) {
            ScopedProgramFiles files;
            ScopedMessageBoxes boxes(true);
            JobProgressDialog dialog(&parent);
            QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
            QSignalSpy openChanged(&dialog, &JobProgressDialog::OpenFolderWhenDoneChanged);
            dialog.show();
            // A click on the text toggles the box.
            QTest::mouseClick(Control(&dialog, kIdProgressOpenFolderLabel), Qt::LeftButton);
            // The label click turns the box off and emits the change signal once.
            QVERIFY(!dialog.OpenFolderWhenDone());
            QCOMPARE(openChanged.count(), 1);
            QTest::mouseClick(
                Control(&dialog, closeButton ? kIdCloseButton : kIdProgressStopButton),
                Qt::LeftButton, {}, QPoint(8, 8));
            QCOMPARE(boxes.shown.size(), 1);
            QVERIFY(!dialog.isVisible());
            // Yes ends the dialog as Accepted, emits StopConfirmed once, and saves the now
            // unchecked box as "0".
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(stopped.count(), 1);
            QCOMPARE(files.Setting("DIR", "open"), QStringLiteral("0"));
        }
    }

    void theCloseRoutineEndsWithoutAsking() {
        ScopedProgramFiles files;
        // Stored as "0", so the dialog must open unchecked; otherwise the answer returns -2 and
        // the Accepted check fails.
        files.Set("DIR", "open", QStringLiteral("0"));
        ScopedMessageBoxes boxes(false);
        JobProgressDialog dialog(&parent);
        QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
        int result = -1;
        ScopedModalAnswers answers([&](QDialog& shown) {
            // The next job starts with the box as the last one left it.
            if (Control<QCheckBox>(&shown, kIdProgressOpenFolderCheck)->isChecked()) {
                return -2;
            }
            Control<QCheckBox>(&shown, kIdProgressOpenFolderCheck)->setChecked(true);
            // CloseRoutine ends the dialog without a question and without StopConfirmed, yet still
            // saves the box's state.
            dialog.CloseRoutine();
            return shown.result();
        });
        // RunModal runs the dialog with the answer above and returns its result code.
        result = RunModal(dialog);
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(stopped.count(), 0);
        // The box checked during the run is written back as "1".
        QCOMPARE(files.Setting("DIR", "open"), QStringLiteral("1"));
    }

    void escapeAndEnterCannotEndIt() {
        ScopedProgramFiles files;
        // Questions are answered Yes, so any key that reached Stop would both show a box and end
        // the dialog.
        ScopedMessageBoxes boxes(true);
        JobProgressDialog dialog(&parent);
        QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
        dialog.show();
        Control(&dialog, kIdProgressOpenFolderCheck)->setFocus();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Return);
        // Neither Escape nor either Enter key closes the dialog, asks the question, or stops the
        // job.
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(stopped.count(), 0);
    }
};

QTEST_MAIN(TestJobProgressDialog)
#include "test_job_progress_dialog.moc"
