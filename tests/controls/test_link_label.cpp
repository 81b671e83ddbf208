// SPDX-License-Identifier: GPL-3.0-or-later
// The hyperlink label, driven through the window system's mouse events. No browser is started:
// the opener is replaced, or the desktop's handler for the scheme is a recorder.
#define QTEST_QPA_MOUSE_HANDLING
#include <QDesktopServices>
#include <QSignalSpy>
#include <QtTest>

#include "controls/control_constants.h"
#include "controls/link_label.h"
#include "platform/message_box.h"

namespace {

// The normal text colour; purple is expected once a link is visited, and red while the mouse is
// over it.
const QColor kBlue(0, 0, 238);
const QColor kPurple(85, 26, 139);
const QColor kRed(255, 0, 0);
// Every test replaces the opener or records through a handler, so this address is never fetched.
const QString kTarget = QStringLiteral("https://trimbly.example.org/how-to");

// Pixels of exactly the text colour: the cores of the glyphs' stems.
int PixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only the RGB parts are compared, so antialiased edges of other shades are not
            // counted.
            count += (image.pixel(x, y) & 0xFFFFFFu) == (colour.rgb() & 0xFFFFFFu) ? 1 : 0;
        }
    }
    return count;
}

// The longest horizontal run of pixels near the text colour: an underline spans the text.
int LongestRun(const QImage& image, const QColor& colour) {
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel(image.pixel(x, y));
            // A pixel is near when its channel differences add up to less than 60; for red,
            // 240,10,10 gives 15+10+10 = 35 and counts.
            const bool near = qAbs(pixel.red() - colour.red()) +
                                  qAbs(pixel.green() - colour.green()) +
                                  qAbs(pixel.blue() - colour.blue()) <
                              60;
            // The run restarts at each pixel that is not near and at the start of each row.
            run = near ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

}  // namespace

// Registered with QDesktopServices::setUrlHandler, which calls its slot by the name "open"; each
// address passed is kept in opened.
class UrlRecorder : public QObject {
    Q_OBJECT
  public slots:
    void open(const QUrl& url) { opened.append(url); }

  public:
    QList<QUrl> opened;
};

// init() gives each test a 300 by 200 window with the link at 40,20 and the mouse away from it,
// and routes message box requests into boxes.
class TestLinkLabel : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    LinkLabel* link = nullptr;
    // Every message box request made during the current test, in order.
    QList<MessageBoxRequest> boxes;

    // RGB32 so that the pixel checks compare colours with alpha ignored.
    QImage Shown() const { return link->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void MouseOver() { QTest::mouseMove(window, link->geometry().center()); }
    // 10,150 lies inside the window, below the link.
    void MouseAway() { QTest::mouseMove(window, QPoint(10, 150)); }
    void Click() { QTest::mouseClick(window, Qt::LeftButton, {}, link->geometry().center()); }

  private slots:
    void init() {
        boxes.clear();
        // Records each request and returns false to the caller of the hook.
        SetMessageBoxHook([this](const MessageBoxRequest& request) {
            boxes.append(request);
            return false;
        });
        window = new QWidget;
        window->resize(300, 200);
        link = new LinkLabel(QStringLiteral("How to use this program"), window);
        link->move(40, 20);
        link->SetURL(kTarget);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        MouseAway();
        // The window's first mouse event may have lit the link.
        QTRY_VERIFY_WITH_TIMEOUT(!link->IsOverControl(), 1000);
    }
    void cleanup() {
        delete window;
        // Clears the hook so that later code no longer writes into this object.
        SetMessageBoxHook({});
    }

    void targetTextTooltipAndCursor() {
        QCOMPARE(link->text(), QStringLiteral("How to use this program"));
        QCOMPARE(link->toolTip(), kTarget);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        // Without a text the link shows its target; without a target it takes its text.
        LinkLabel empty(window);
        empty.SetURL(kTarget);
        QCOMPARE(empty.text(), kTarget);
        // A link given only a text, which becomes its target and its tooltip.
        LinkLabel textOnly(QStringLiteral("www.example.org"), window);
        QCOMPARE(textOnly.GetURL(), QStringLiteral("www.example.org"));
        QCOMPARE(textOnly.toolTip(), QStringLiteral("www.example.org"));
    }

    void fitsItsText_data() {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QRect>("before");
        QTest::addColumn<QString>("edge");
        // Each row starts from a 200 by 30 box, wider than the word, and names the point that must
        // stay in place after fitting.
        QTest::newRow("left, top")
            << int(Qt::AlignLeft | Qt::AlignTop) << QRect(40, 20, 200, 30) << "left top";
        QTest::newRow("right") << int(Qt::AlignRight | Qt::AlignTop) << QRect(40, 20, 200, 30)
                               << "right top";
        QTest::newRow("centred") << int(Qt::AlignCenter) << QRect(40, 20, 200, 30) << "centre";
    }
    void fitsItsText() {
        QFETCH(int, alignment);
        QFETCH(QRect, before);
        QFETCH(QString, edge);
        LinkLabel fitted(QStringLiteral("Donate"), window);
        fitted.setAlignment(Qt::Alignment(alignment));
        fitted.setGeometry(before);
        // SetURL fits the label to the single-line size of its text.
        fitted.SetURL(kTarget);
        const QRect after = fitted.geometry();
        const QFontMetrics metrics(fitted.font());
        QCOMPARE(after.size(), metrics.size(Qt::TextSingleLine, QStringLiteral("Donate")));
        QVERIFY(after.width() < before.width());
        if (edge == "left top") {
            QCOMPARE(after.topLeft(), before.topLeft());
        } else if (edge == "right top") {
            QCOMPARE(after.right(), before.right());
            QCOMPARE(after.top(), before.top());
        } else {
            // The centres may differ by one pixel, since halving an odd difference rounds.
            QVERIFY(qAbs(after.center().x() - before.center().x()) <= 1);
            QVERIFY(qAbs(after.center().y() - before.center().y()) <= 1);
        }
        // Fitting can be turned off.
        fitted.SetAutoSize(false);
        fitted.setGeometry(before);
        fitted.SetURL(kTarget);
        QCOMPARE(fitted.geometry(), before);
    }

    void hoverUnderlinesAndReddens() {
        QCOMPARE(link->CurrentTextColour(), kBlue);
        QVERIFY(PixelsOf(Shown(), kBlue) > 0);
        QCOMPARE(PixelsOf(Shown(), kRed), 0);
        MouseOver();
        QVERIFY(link->IsOverControl());
        QVERIFY(link->IsUnderlined());
        QCOMPARE(link->CurrentTextColour(), kRed);
        QVERIFY(PixelsOf(Shown(), kRed) > 0);
        QCOMPARE(PixelsOf(Shown(), kBlue), 0);
        // An underline shows as a red run longer than three quarters of the width; a 160-pixel
        // link needs a run above 120.
        QVERIFY(LongestRun(Shown(), kRed) > link->width() * 3 / 4);
        // Moving within the link keeps it lit past the timer's period.
        QTest::mouseMove(window, link->geometry().center() + QPoint(3, 0));
        // After 150 ms of moving within the link, it must still count as under the mouse.
        QTest::qWait(150);
        QVERIFY(link->IsOverControl());
        MouseAway();
        QElapsedTimer elapsed;
        elapsed.start();
        QTRY_VERIFY_WITH_TIMEOUT(!link->IsOverControl(), 1000);
        // Leaving must be noticed in under 500 ms.
        QVERIFY(elapsed.elapsed() < 500);
        QVERIFY(!link->IsUnderlined());
        QCOMPARE(link->CurrentTextColour(), kBlue);
        // No blue run reaches a quarter of the width, so nothing is underlined.
        QVERIFY(LongestRun(Shown(), kBlue) < link->width() / 4);
    }

    void underlineModes() {
        // In always mode the underline stays after the mouse has left.
        link->SetUnderline(kLinkUnderlineAlways);
        QVERIFY(link->IsUnderlined());
        MouseOver();
        MouseAway();
        QTRY_VERIFY_WITH_TIMEOUT(!link->IsOverControl(), 1000);
        QVERIFY(link->IsUnderlined());
        // In never mode there is no underline even while the mouse is over the link.
        link->SetUnderline(kLinkUnderlineNever);
        MouseOver();
        QVERIFY(link->IsOverControl());
        QVERIFY(!link->IsUnderlined());
    }

    void successfulOpenMarksVisited() {
        QStringList opened;
        // An opener that only records the target and reports success.
        link->SetOpener([&](const QString& target) {
            opened.append(target);
            return kShellOpenSucceeded;
        });
        MouseOver();
        Click();
        QCOMPARE(opened, QStringList{kTarget});
        QVERIFY(link->IsVisited());
        QVERIFY(boxes.isEmpty());
        MouseAway();
        QTRY_VERIFY_WITH_TIMEOUT(!link->IsOverControl(), 1000);
        QCOMPARE(link->CurrentTextColour(), kPurple);
        QVERIFY(PixelsOf(Shown(), kPurple) > 0);
    }

    // The whole way to the desktop's handler, which here records instead of starting a browser.
    void defaultOpenerHandsTheTargetToTheDesktop() {
        UrlRecorder recorder;
        // The https handler is the recorder, so the default opener's hand-off can be seen.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
        Click();
        // Unset straight after the click so the handler does not outlive this test.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl(kTarget)});
        QVERIFY(link->IsVisited());
        QVERIFY(boxes.isEmpty());
    }

    void failedOpenWarns_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("reason");
        // Each code maps to a fixed reason, kept exactly, including the trailing space of the
        // sharing text; codes not listed, such as 7 or -1, give "Unknown Error (n) occurred."
        QTest::newRow("resources") << 0 << "The operating system is out\nof memory or resources.";
        QTest::newRow("not found") << 2 << "The specified file was not found.";
        QTest::newRow("sharing") << 26 << "A sharing violation occurred. ";
        QTest::newRow("no handler")
            << 31 << "There is no application associated\nwith the given filename extension.";
        QTest::newRow("library") << 32 << "The specified dynamic-link library was not found.";
        QTest::newRow("unknown") << 7 << "Unknown Error (7) occurred.";
        QTest::newRow("negative") << -1 << "Unknown Error (-1) occurred.";
    }
    void failedOpenWarns() {
        QFETCH(int, code);
        QFETCH(QString, reason);
        link->SetOpener([code](const QString&) { return code; });
        Click();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(!boxes[0].isQuestion);
        // The warning is a fixed prefix plus the reason for the code.
        QCOMPARE(boxes[0].text, QStringLiteral("Unable to open hyperlink:\n\n") + reason);
        // A failed open leaves the link unvisited, so it is blue again once the mouse leaves.
        QVERIFY(!link->IsVisited());
        MouseAway();
        QTRY_VERIFY_WITH_TIMEOUT(!link->IsOverControl(), 1000);
        QCOMPARE(link->CurrentTextColour(), kBlue);
    }

    // Targets that are no web address never reach the desktop.
    void unusableTargetsAreNotFound() {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
        // An empty, blank or malformed target is reported as file not found.
        QCOMPARE(OpenLinkWithDefaultHandler(QString()), kShellErrorFileNotFound);
        QCOMPARE(OpenLinkWithDefaultHandler(QStringLiteral("   ")), kShellErrorFileNotFound);
        QCOMPARE(OpenLinkWithDefaultHandler(QStringLiteral("http://[::1")),
                 kShellErrorFileNotFound);
        // Only web pages are handed on: not a local file or program, nor another scheme.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
        // Handlers are registered for these schemes so that any hand-off would be recorded; all
        // four must be refused with access denied.
        for (const char* target :
             {"file:///usr/bin/xterm", "/usr/bin/xterm", "mailto:a@b.org", "javascript:alert(1)"}) {
            QCOMPARE(OpenLinkWithDefaultHandler(QString::fromLatin1(target)),
                     kShellErrorAccessDenied);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // Nothing was handed to any handler above.
        QVERIFY(recorder.opened.isEmpty());
        // A web address without a scheme is a web page.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
        // A bare address is taken as http and handed to the http handler.
        QCOMPARE(OpenLinkWithDefaultHandler(QStringLiteral("www.example.org")),
                 kShellOpenSucceeded);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(recorder.opened.size(), 1);

        LinkLabel blank(window);
        blank.move(40, 100);
        blank.SetURL(QStringLiteral("    "));
        // Even with a blank target, fitting leaves a width that can be clicked.
        QVERIFY(blank.width() > 0);
        blank.show();
        QTest::mouseClick(window, Qt::LeftButton, {}, blank.geometry().center());
        // The click produces exactly one warning, the file-not-found one.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].text,
                 QStringLiteral("Unable to open hyperlink:\n\nThe specified file was not found."));
    }

    void rightButtonDoesNotOpen() {
        int calls = 0;
        // The comma operator counts the call and then returns success.
        link->SetOpener([&](const QString&) { return ++calls, kShellOpenSucceeded; });
        QTest::mouseClick(window, Qt::RightButton, {}, link->geometry().center());
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestLinkLabel)
#include "test_link_label.moc"
