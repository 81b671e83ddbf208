// SPDX-License-Identifier: GPL-3.0-or-later
// The main window in a real X server: what the screen shows of it (skin, pictures, modes) at the
// scale the environment sets, dragging it by a free spot, minimising and closing it.

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QSignalSpy>
#include <cstdlib>

#include "platform/dialog_units.h"
#include "tests/ui/window_test_support.h"
#include "ui/main/main_constants.h"

using namespace window_test;

namespace {

// Colours of the built-in skin: the top bar, the line under it, the window's body, and the
// join list's background.
const QColor kTopBar(0x3E, 0x48, 0x52);
const QColor kTopBarLine(0x1F, 0x24, 0x2B);
const QColor kBody(0x26, 0x2C, 0x34);
const QColor kListBackground(29, 29, 29);
constexpr int kTopBarLineY = 37;  // logical pixels

bool Near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString Describe(QColor colour) {
    return colour.name();
}

// What the screen shows over the window, in device pixels.
QImage GrabScreen(const QWidget* window) {
    const QRect area = window->geometry();
    return window->screen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The colour at a point in logical pixels of the window.
QColor At(const QImage& image, QPoint logical, qreal ratio) {
    return image.pixelColor(qRound(logical.x() * ratio), qRound(logical.y() * ratio));
}

}  // namespace

class MainWindowX11Test : public QObject {
    Q_OBJECT

  private slots:
    void showsTheSkinnedWindowSharply();
    void dragsByAFreeSpotAndMinimises();
    void closeButtonHidesAndEnds();
};

void MainWindowX11Test::showsTheSkinnedWindowSharply() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(fixture.exposed);
    const qreal ratio = window->devicePixelRatio();
    const qreal wanted = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") > 0
                             ? qEnvironmentVariableIntValue("QT_SCALE_FACTOR")
                             : 1.0;
    QCOMPARE(ratio, wanted);

    QImage shown;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shown = GrabScreen(window), Near(At(shown, {400, kTopBarLineY - 2}, ratio), kTopBar)),
        10000);
    QCOMPARE(shown.size(), window->size() * ratio);

    // The line under the top bar is exactly its device rows: a skin drawn for this scale, not a
    // picture stretched (which would blend the rows around the line).
    const int x = qRound(400 * ratio);
    const int lineTop = qRound(kTopBarLineY * ratio);
    const int lineBottom = qRound((kTopBarLineY + 1) * ratio);  // one past
    QVERIFY2(Near(shown.pixelColor(x, lineTop - 1), kTopBar),
             qPrintable(Describe(shown.pixelColor(x, lineTop - 1))));
    for (int y = lineTop; y < lineBottom; ++y) {
        QVERIFY2(Near(shown.pixelColor(x, y), kTopBarLine),
                 qPrintable(Describe(shown.pixelColor(x, y))));
    }
    QVERIFY2(Near(shown.pixelColor(x, lineBottom), kBody),
             qPrintable(Describe(shown.pixelColor(x, lineBottom))));

    // Convert's plate is drawn from its picture: blue in the middle of the button.
    const QRect convert = FindControl(window, kIdConvert)->geometry();
    const QColor plate = At(shown, convert.center() + QPoint(0, 8), ratio);
    QVERIFY2(plate.blue() > plate.red() + 60, qPrintable(Describe(plate)));

    // Join mode shows the list's dark background where the preview was.
    ClickControl(window, kIdJoinMode);
    const QPoint listMiddle = FindControl(window, kIdFileList)->geometry().center();
    QTRY_VERIFY_WITH_TIMEOUT(Near(At(GrabScreen(window), listMiddle, ratio), kListBackground),
                             10000);
}

void MainWindowX11Test::dragsByAFreeSpotAndMinimises() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(fixture.exposed);
    const QPoint before = window->pos();
    // A free spot of the body, under the preview, away from every control.
    const QPoint spot(20, 630);
    QVERIFY(window->childAt(spot) == nullptr);
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, spot);
    QTest::mouseMove(window, spot + QPoint(30, 20));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, spot + QPoint(30, 20));
    QTRY_COMPARE_WITH_TIMEOUT(window->pos(), before + QPoint(30, 20), 10000);

    ClickControl(window, kIdMinimise);
    QTRY_VERIFY_WITH_TIMEOUT(window->windowState() & Qt::WindowMinimized, 10000);
    QVERIFY(window->InCutMode());
}

void MainWindowX11Test::closeButtonHidesAndEnds() {
    MainWindowFixture fixture;
    MainWindow* window = fixture.window.get();
    QVERIFY(fixture.exposed);
    QSignalSpy finished(window, &QDialog::finished);
    ClickControl(window, kIdClose);
    QVERIFY(!window->isVisible());
    QCOMPARE(finished.count(), 1);
}

QTEST_MAIN(MainWindowX11Test)
#include "test_main_window_x11.moc"
