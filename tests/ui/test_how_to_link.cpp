// SPDX-License-Identifier: GPL-3.0-or-later
// The How-to link: the page shipped with the program opens locally while the language file's
// address is a placeholder; a real address is opened on the web.

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "app/profile_file.h"
#include "app/program_folder.h"
#include "platform/desktop_services.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"

using namespace window_test;

namespace {

// Records what the desktop is asked to open, by scheme.
class OpenedAddresses : public QObject {
    Q_OBJECT

  public:
    OpenedAddresses() {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
        }
    }
    ~OpenedAddresses() override {
        for (const char* scheme : {"file", "http", "https"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened << url; }
};

// The page as the build places it beside the executables.
QString BuiltHowToPage() {
    return QDir(BuiltLanguagesFolder()).filePath(QStringLiteral("../help/how-to.html"));
}

}  // namespace

class HowToLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void onlyWebAddressesOfRealHostsNameAPage() {
        struct Case {
            const char* address;
            bool real;
        };
        const Case cases[] = {
            {"https://trimbly.org/how-to", true},
            {"http://www.trimbly.org", true},
            {"https://trimbly.example.org/how-to", false},
            {"https://example.com", false},
            {"https://docs.invalid/", false},
            {"http://localhost:8080/", false},
            {"ftp://trimbly.org/how-to", false},
            {"file:///usr/share/trimbly/help/how-to.html", false},
            {"", false},
        };
        for (const Case& c : cases) {
            QCOMPARE(NamesRealWebPage(QString::fromLatin1(c.address)), c.real);
        }
    }

    // Pressed from the keyboard, as a mouse-less user does.
    void placeholderAddressOpensTheShippedPage() {
        QVERIFY(QFileInfo(BuiltHowToPage()).isFile());
        ScopedProgramFolder programFolder;
        ProgramFolders folders = CurrentProgramFolders();
        folders.howToPage = QFileInfo(BuiltHowToPage()).absoluteFilePath();
        SetProgramFolders(folders);
        OpenedAddresses desktop;
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* link = FindControl(&window, kIdHowToLink);
        link->setFocus(Qt::TabFocusReason);
        QTest::keyClick(link, Qt::Key_Return);
        QCOMPARE(desktop.opened.size(), 1);
        QCOMPARE(desktop.opened[0].toLocalFile(), folders.howToPage);

        // A language that names a real page sends the user there instead.
        const QString english =
            QDir(folders.languagesFolder).filePath(QStringLiteral("english.ini"));
        QVERIFY(WriteProfileText(QStringLiteral("APPLICATION"), QStringLiteral("url"),
                                 QStringLiteral("https://trimbly.org/how-to"), english));
        MainWindow second;
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        Click(FindControl(&second, kIdHowToLink));
        QCOMPARE(desktop.opened.size(), 2);
        QCOMPARE(desktop.opened[1], QUrl(QStringLiteral("https://trimbly.org/how-to")));
    }
};

QTEST_MAIN(HowToLinkTest)
#include "test_how_to_link.moc"
