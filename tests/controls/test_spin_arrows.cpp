// SPDX-License-Identifier: GPL-3.0-or-later
#include <QSignalSpy>
#include <QtTest>

#include "controls/spin_arrows.h"

namespace {

// Id given to the spin in init; clicks checks that every deltaPos carries it as its first
// argument.
constexpr int kSpinId = 1051;
// Points in the spin's own coordinates: kUpper lies in the upper half (rows 0 to 8 of the 19-row
// spin), kLower in the lower half (rows 10 to 18), kOutside beyond its 20x19 size.
const QPoint kUpper(10, 4);
const QPoint kLower(10, 15);
const QPoint kOutside(40, 40);

// A move without a button, through the window as the window system delivers it.
void HoverTo(QWidget* widget, QPoint pos) {
    // The window overload takes top-level coordinates, so the point is mapped first: with the spin
    // at (10, 10), kUpper becomes (20, 14).
    QTest::mouseMove(widget->window()->windowHandle(), widget->mapTo(widget->window(), pos));
}

}  // namespace

// Each test builds a 100x100 window with a 20x19 spin at (10, 10) that reports to the window.
class TestSpinArrows : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    SpinArrows* spin = nullptr;

  private slots:
    void init() {
        window = new QWidget;
        window->resize(100, 100);
        spin = new SpinArrows(window);
        spin->SetControlId(kSpinId);
        spin->setGeometry(10, 10, 20, 19);
        spin->SetNotifyTarget(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The pointer starts away from the spin (a move to where it already is is dropped).
        QTest::mouseMove(window->windowHandle(), QPoint(90, 90));
    }
    void cleanup() {
        delete window;
        window = nullptr;
    }

    // The up half gets the first height / 2 rows, the next row is skipped and the down half gets
    // the rest: height 19 gives rows 0-8 and 10-18, height 20 gives 0-9 and 11-19, so the down
    // half is a row shorter.
    void halves_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("up");
        QTest::addColumn<QRect>("down");
        // The middle row of an odd height belongs to neither half.
        QTest::newRow("created") << QSize(20, 19) << QRect(0, 0, 20, 9) << QRect(0, 10, 20, 9);
        QTest::newRow("in the time control")
            << QSize(18, 23) << QRect(0, 0, 18, 11) << QRect(0, 12, 18, 11);
        QTest::newRow("even") << QSize(18, 20) << QRect(0, 0, 18, 10) << QRect(0, 11, 18, 9);
    }
    void halves() {
        QFETCH(QSize, size);
        QFETCH(QRect, up);
        QFETCH(QRect, down);
        const SpinHalves halves = LayoutSpinHalves(size);
        QCOMPARE(halves.upRect, up);
        QCOMPARE(halves.downRect, down);
    }

    // The half under the release decides the step, -1 for the upper arrow and +1 for the lower,
    // whichever half was pressed; a release outside or on the skipped row 9 sends nothing.
    void clicks_data() {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("steps");  // 0: nothing sent
        QTest::newRow("upper half") << kUpper << kUpper << -1;
        QTest::newRow("lower half") << kLower << kLower << +1;
        QTest::newRow("press upper, release lower") << kUpper << kLower << +1;
        QTest::newRow("press lower, release upper") << kLower << kUpper << -1;
        QTest::newRow("release outside") << kUpper << kOutside << 0;
        QTest::newRow("release on the middle row") << kUpper << QPoint(10, 9) << 0;
    }
    void clicks() {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(int, steps);
        QSignalSpy delta(spin, &SpinArrows::deltaPos);
        // The buttonless hover gives the spin its pointer capture, as statesFollowThePointer
        // shows, before the widget-level press, move and release.
        HoverTo(spin, press);
        QTest::mousePress(spin, Qt::LeftButton, {}, press);
        QTest::mouseMove(spin, release);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, release);
        if (steps == 0) {
            QCOMPARE(delta.count(), 0);
            return;
        }
        QCOMPARE(delta.count(), 1);
        QCOMPARE(delta.at(0).at(0).toInt(), kSpinId);
        QCOMPARE(delta.at(0).at(1).toInt(), steps);
    }

    // Hovering a half marks it hover and captures the pointer; pressing marks it pressed and
    // releasing returns it to hover; moving to the other half swaps them, and moving off ends the
    // capture with both idle.
    void statesFollowThePointer() {
        HoverTo(spin, kUpper);
        QCOMPARE(spin->UpState(), kSpinHover);
        QCOMPARE(spin->DownState(), kSpinIdle);
        QVERIFY(spin->IsCaptured());
        QTest::mousePress(spin, Qt::LeftButton, {}, kUpper);
        QCOMPARE(spin->UpState(), kSpinPressed);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, kUpper);
        QCOMPARE(spin->UpState(), kSpinHover);
        HoverTo(spin, kLower);
        QCOMPARE(spin->UpState(), kSpinIdle);
        QCOMPARE(spin->DownState(), kSpinHover);
        HoverTo(spin, kOutside);
        QVERIFY(!spin->IsCaptured());
        QCOMPARE(spin->DownState(), kSpinIdle);
    }

    // Leaving with the button held ends the capture and clears both halves; the release
    // outside then sends nothing.
    void leavingWhilePressedClearsTheStates() {
        QSignalSpy delta(spin, &SpinArrows::deltaPos);
        HoverTo(spin, kLower);
        QTest::mousePress(spin, Qt::LeftButton, {}, kLower);
        QCOMPARE(spin->DownState(), kSpinPressed);
        // A widget-level move with the button still held, unlike the buttonless HoverTo moves.
        QTest::mouseMove(spin, kOutside);
        QVERIFY(!spin->IsCaptured());
        QCOMPARE(spin->UpState(), kSpinIdle);
        QCOMPARE(spin->DownState(), kSpinIdle);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, kOutside);
        QCOMPARE(delta.count(), 0);
    }

    void withoutTargetClicksOnlyDraw() {
        // SetNotifyTarget returns the previous target, the window from init; with none, the press
        // still draws the pressed half but no deltaPos is emitted.
        QCOMPARE(spin->SetNotifyTarget(nullptr), window);
        QSignalSpy delta(spin, &SpinArrows::deltaPos);
        HoverTo(spin, kUpper);
        QTest::mousePress(spin, Qt::LeftButton, {}, kUpper);
        QCOMPARE(spin->UpState(), kSpinPressed);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, kUpper);
        QCOMPARE(delta.count(), 0);
    }

    // The arrow sits a pixel lower while hovered and two while pressed; the colours are the
    // ones given.
    void drawsInItsColours() {
        const QColor arrow(220, 221, 222), fill(64, 74, 87), frame(51, 58, 67);
        spin->SetColours(arrow, fill, frame);
        const QImage idle = spin->grab().toImage();
        QCOMPARE(QColor(idle.pixel(0, 0)), frame);
        QCOMPARE(QColor(idle.pixel(3, 3)), fill);
        // The arrow's top is the first row of column 10, the spin's middle, within the upper
        // half's rows 0 to 8 that has exactly the arrow colour, or -1 if none; an idle top at row
        // 3 must become 4 on hover and 5 when pressed.
        auto arrowTop = [&](const QImage& image) {
            for (int y = 0; y < 9; ++y) {
                if (QColor(image.pixel(10, y)) == arrow) {
                    return y;
                }
            }
            return -1;
        };
        const int top = arrowTop(idle);
        QVERIFY(top > 0);
        spin->SetStates(kSpinHover, kSpinIdle);
        QCOMPARE(arrowTop(spin->grab().toImage()), top + 1);
        spin->SetStates(kSpinPressed, kSpinIdle);
        QCOMPARE(arrowTop(spin->grab().toImage()), top + 2);
    }
};

QTEST_MAIN(TestSpinArrows)
#include "test_spin_arrows.moc"
