// SPDX-License-Identifier: GPL-3.0-or-later
// The platform helpers that show windows or hand work to the desktop.

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include "platform/desktop_services.h"
#include "platform/message_box.h"

// QDesktopServices calls the slot named "open" on this object for each URL it is given, and each
// URL is appended in order.
class UrlRecorder : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl& url) { opened.append(url); }

  public:
    QList<QUrl> opened;
};

class TestPlatformWidgets : public QObject {
    Q_OBJECT

  private:
    // Presses a button of the next message box as soon as it is shown.
    static void AnswerNextBox(QMessageBox::StandardButton answer, QString* seenText,
                              QString* seenTitle) {
        // singleShot(0) queues the lambda, so it runs from the event loop of the modal box shown
        // by the call that follows, when that box is the active modal widget.
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            *seenText = box->text();
            *seenTitle = box->windowTitle();
            box->button(answer)->click();
        });
    }

  private slots:
    void questionReturnsTheAnswer() {
        QString text;
        QString title;
        AnswerNextBox(QMessageBox::Yes, &text, &title);
        // Yes gives true and No gives false; the title is set by AskYesNo itself and not by the
        // caller.
        QVERIFY(AskYesNo(nullptr, QStringLiteral("The task is running!")));
        QCOMPARE(text, QStringLiteral("The task is running!"));
        QCOMPARE(title, QStringLiteral("Trimbly"));
        AnswerNextBox(QMessageBox::No, &text, &title);
        QVERIFY(!AskYesNo(nullptr, QStringLiteral("again")));
    }

    void messageBoxHasAnOkButton() {
        QString text;
        QString title;
        AnswerNextBox(QMessageBox::Ok, &text, &title);
        ShowMessageBox(nullptr, QStringLiteral("Please add a video first."));
        QCOMPARE(text, QStringLiteral("Please add a video first."));
    }

    void foldersAndPagesGoToTheDefaultHandler() {
        UrlRecorder recorder;
        // The file, https and http schemes are sent to the recorder instead of the desktop, and
        // the handlers are removed again before the results are checked.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
        QTemporaryDir folder;
        QVERIFY(OpenFolderInShell(folder.path()));
        QVERIFY(OpenWebPage(QStringLiteral("https://trimbly.example.org/how-to")));
        QVERIFY(OpenWebPage(QStringLiteral("www.example.org")));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

        QCOMPARE(recorder.opened.size(), 3);
        QCOMPARE(recorder.opened[0], QUrl::fromLocalFile(folder.path()));
        QCOMPARE(recorder.opened[1], QUrl(QStringLiteral("https://trimbly.example.org/how-to")));
        QCOMPARE(recorder.opened[2].host(), QStringLiteral("www.example.org"));
    }
};

QTEST_MAIN(TestPlatformWidgets)
#include "test_platform_widgets.moc"
