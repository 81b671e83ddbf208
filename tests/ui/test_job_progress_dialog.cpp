// SPDX-License-Identifier: GPL-3.0-or-later
// The progress dialog: the check box and DIR/open, Stop with its question, the close routine,
// the lines and bars its owner writes, the keys that cannot end it or reach Stop in passing, the
// question's default and the question closing itself when the job ends.

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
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
        QVERIFY(Control<QCheckBox>(&dialog, kIdProgressOpenFolderCheck)->isChecked());
        QVERIFY(dialog.OpenFolderWhenDone());
        QCOMPARE(dialog.size(), QSize(486, 180));
        QCOMPARE(Control<QLabel>(&dialog, kIdProgressCurrentCaption)->text(),
                 QStringLiteral("Current:"));
        QCOMPARE(Control<QLabel>(&dialog, kIdProgressOpenFolderLabel)->text(),
                 QStringLiteral("Open folder when finished"));
        auto* stop = Control<QAbstractButton>(&dialog, kIdProgressStopButton);
        QCOMPARE(stop->text(), QStringLiteral("Stop"));
        QCOMPARE(stop->toolTip(), QStringLiteral("Stop"));
        QCOMPARE(dialog.frameGeometry().center(), parent.frameGeometry().center());
    }

    void theOwnerWritesLinesAndBars() {
        ScopedProgramFiles files;
        JobProgressDialog dialog(&parent);
        dialog.show();
        dialog.SetCurrentLine(QStringLiteral("clip.mp4 45%"));
        dialog.SetOverallLine(QStringLiteral("1 of 3 files"));
        dialog.SetCurrentPercent(45);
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
        QCOMPARE(files.Setting("DIR", "open"), QStringLiteral("<missing>"));
    }

    void answeringYesStopsTheJobAndSavesTheCheckBox() {
        for (int closeButton = 0; closeButton < 2; ++closeButton) {
            ScopedProgramFiles files;
            ScopedMessageBoxes boxes(true);
            JobProgressDialog dialog(&parent);
            QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
            QSignalSpy openChanged(&dialog, &JobProgressDialog::OpenFolderWhenDoneChanged);
            dialog.show();
            // A click on the text toggles the box.
            QTest::mouseClick(Control(&dialog, kIdProgressOpenFolderLabel), Qt::LeftButton);
            QVERIFY(!dialog.OpenFolderWhenDone());
            QCOMPARE(openChanged.count(), 1);
            QTest::mouseClick(
                Control(&dialog, closeButton ? kIdCloseButton : kIdProgressStopButton),
                Qt::LeftButton, {}, QPoint(8, 8));
            QCOMPARE(boxes.shown.size(), 1);
            QVERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(stopped.count(), 1);
            QCOMPARE(files.Setting("DIR", "open"), QStringLiteral("0"));
        }
    }

    void theCloseRoutineEndsWithoutAsking() {
        ScopedProgramFiles files;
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
            dialog.CloseRoutine();
            return shown.result();
        });
        result = RunModal(dialog);
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(stopped.count(), 0);
        QCOMPARE(files.Setting("DIR", "open"), QStringLiteral("1"));
    }

    void escapeAndEnterCannotEndIt() {
        ScopedProgramFiles files;
        ScopedMessageBoxes boxes(true);
        JobProgressDialog dialog(&parent);
        QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
        dialog.show();
        Control(&dialog, kIdProgressOpenFolderCheck)->setFocus();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Enter);
        QVERIFY(dialog.isVisible());
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(stopped.count(), 0);
    }

    // The fault: Stop had the focus, so Space asked and Enter then answered Yes. Keys pressed
    // before the user moves the focus reach no Stop; after Tab they do.
    void keysInPassingNeverReachStop() {
        const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter};
        for (const Qt::Key key : keys) {
            ScopedProgramFiles files;
            ScopedMessageBoxes boxes(true);
            JobProgressDialog dialog(&parent);
            QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
            dialog.show();
            dialog.activateWindow();
            auto* stop = Control<QAbstractButton>(&dialog, kIdProgressStopButton);
            QWidget* focused = dialog.focusWidget();
            QVERIFY(focused != nullptr);
            QVERIFY(focused != stop);
            QTest::keyClick(focused, key);
            QTest::keyClick(focused, key);
            QVERIFY(boxes.shown.isEmpty());
            QCOMPARE(stopped.count(), 0);
            // The user moves the focus to Stop: now the key asks, with No as the default.
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(stop));
            QTest::keyClick(stop, key);
            QCOMPARE(boxes.shown.size(), 1);
            QVERIFY(!boxes.shown.first().defaultYes);
            QCOMPARE(stopped.count(), 1);
        }
    }

    // The real question: its default is No, so Enter keeps the job running.
    void enterOnTheQuestionKeepsTheJob() {
        ScopedProgramFiles files;
        JobProgressDialog dialog(&parent);
        QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
        bool defaultIsNo = false;
        QString asked;
        ScopedModalAnswers answers([&](QDialog& shown) {
            auto* box = qobject_cast<QMessageBox*>(&shown);
            if (box == nullptr) {
                return int(QDialog::Rejected);
            }
            asked = box->text();
            defaultIsNo =
                static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
            QWidget* focused = box->focusWidget() != nullptr ? box->focusWidget() : box;
            QTest::keyClick(focused, Qt::Key_Return);
            return box->isVisible() ? int(QMessageBox::Yes) : box->result();
        });
        dialog.show();
        QTest::mouseClick(Control(&dialog, kIdProgressStopButton), Qt::LeftButton);
        QVERIFY(defaultIsNo);
        QCOMPARE(asked,
                 QString::fromUtf8("The task is running! Do you want to cancel it\xEF\xBC\x9F"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(stopped.count(), 0);
    }

    // A close by the window manager asks the same question instead of stopping at once.
    void aWindowManagerCloseAsks() {
        for (const bool answer : {false, true}) {
            ScopedProgramFiles files;
            ScopedMessageBoxes boxes(answer);
            JobProgressDialog dialog(&parent);
            QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
            dialog.show();
            dialog.close();
            QCOMPARE(boxes.shown.size(), 1);
            QVERIFY(boxes.shown.first().isQuestion);
            QVERIFY(!boxes.shown.first().defaultYes);
            QCOMPARE(dialog.isVisible(), !answer);
            QCOMPARE(stopped.count(), answer ? 1 : 0);
        }
    }

    // The job ends while the question is open: the question closes and a late Yes stops nothing.
    void theQuestionClosesWhenTheJobEnds() {
        ScopedProgramFiles files;
        JobProgressDialog dialog(&parent);
        QSignalSpy stopped(&dialog, &JobProgressDialog::StopConfirmed);
        bool openBeforeTheEnd = false;
        bool openAfterTheEnd = true;
        ScopedModalAnswers answers([&](QDialog& shown) {
            auto* box = qobject_cast<QMessageBox*>(&shown);
            if (box == nullptr) {
                return int(QDialog::Rejected);
            }
            openBeforeTheEnd = box->isVisible();
            dialog.CloseRoutine();  // what the owner does when the job reports its end
            openAfterTheEnd = box->isVisible();
            return int(QMessageBox::Yes);
        });
        dialog.show();
        QTest::mouseClick(Control(&dialog, kIdProgressStopButton), Qt::LeftButton);
        QVERIFY(openBeforeTheEnd);
        QVERIFY(!openAfterTheEnd);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(stopped.count(), 0);
    }
};

QTEST_MAIN(TestJobProgressDialog)
#include "test_job_progress_dialog.moc"
