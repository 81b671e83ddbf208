// SPDX-License-Identifier: GPL-3.0-or-later
// The seam through which every modal window runs: a hook answers in place of the user.

#include <QDialog>
#include <QPushButton>
#include <QtTest>

#include "platform/modal_runner.h"

class TestModalRunner : public QObject {
    Q_OBJECT

  private slots:
    // The hook runs while the dialog is shown: it records that the dialog is visible, clicks OK so
    // that accept() sets the result, and returns that result, which RunModal then hands back; by
    // then the dialog is hidden.
    void hookActsOnTheShownDialogAndItsAnswerIsReturned() {
        QDialog dialog;
        auto* ok = new QPushButton("OK", &dialog);
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        bool wasVisible = false;
        SetModalHook([&](QDialog& shown) {
            wasVisible = shown.isVisible();
            QTest::mouseClick(ok, Qt::LeftButton);
            return shown.result();
        });
        QCOMPARE(RunModal(dialog), int(QDialog::Accepted));
        QVERIFY(wasVisible);
        QVERIFY(!dialog.isVisible());
        // The hook is shared state, so each test resets it to an empty function before it ends.
        SetModalHook({});
    }

    // The hook returns 7 without closing the dialog; RunModal still returns that 7, and the dialog
    // ends up hidden with the Rejected result.
    void dialogLeftOpenByTheHookIsClosedAsRejected() {
        QDialog dialog;
        SetModalHook([](QDialog&) { return 7; });
        QCOMPARE(RunModal(dialog), 7);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        SetModalHook({});
    }

    // Requests are recorded in call order; ChooseFolder returns the single entry of the hook's
    // list, or an empty string when the list is empty.
    void choosersAnswerThroughTheHook() {
        QList<FileChooserRequest> seen;
        SetFileChooserHook([&](const FileChooserRequest& request) {
            seen.append(request);
            return request.chooseFolder ? QStringList{"/tmp"} : QStringList{"/a.mp4", "/b.mp4"};
        });
        QCOMPARE(ChooseFilesToOpen(nullptr, "Open", "/home", "Video (*.mp4)"),
                 (QStringList{"/a.mp4", "/b.mp4"}));
        QCOMPARE(ChooseFolder(nullptr, "Folder", "/home"), QString("/tmp"));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].filter, QString("Video (*.mp4)"));
        QVERIFY(seen[1].chooseFolder);
        SetFileChooserHook([](const FileChooserRequest&) { return QStringList(); });
        QVERIFY(ChooseFolder(nullptr, "Folder", "/home").isEmpty());
        SetFileChooserHook({});
    }
};

QTEST_MAIN(TestModalRunner)
#include "test_modal_runner.moc"
