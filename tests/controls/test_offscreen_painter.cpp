// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>
#include <QPicture>
#include <QtTest>

#include "controls/offscreen_painter.h"

namespace {

// The constants are opaque, so pixel() on the premultiplied images returns them unchanged and ==
// comparisons hold.
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;

QImage Filled(QRgb colour) {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// The rectangle of pixels that differ from the colour; empty when none does.
QRect ChangedArea(const QImage& image, QRgb unchanged) {
    // Each differing pixel is united in as a 1x1 rectangle, which grows area to their bounding
    // box; for example, corners (5,6) and (14,13) give QRect(5, 6, 10, 8).
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != unchanged) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

// Paints red through an OffscreenPainter over the region being painted, and records that area.
class PaintedWidget : public QWidget {
  public:
    using QWidget::QWidget;
    QRect lastArea;

  protected:
    // lastArea lets the test see which area the OffscreenPainter chose for each repaint.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        OffscreenPainter dc(painter);
        lastArea = dc.Area();
        dc->fillRect(rect(), kRed);
    }
};

}  // namespace

class TestOffscreenPainter : public QObject {
    Q_OBJECT

  private slots:
    // The fill covers the whole image, but when dc is destroyed at the end of the inner block only
    // the clipping box is written back.
    void defaultAreaIsTheClippingBox() {
        QImage image = Filled(kBlue);
        QPainter painter(&image);
        painter.setClipRect(QRect(5, 6, 10, 8));
        {
            OffscreenPainter dc(painter);
            QCOMPARE(dc.Area(), QRect(5, 6, 10, 8));
            QVERIFY(dc.IsOffScreen());
            dc->fillRect(QRect(0, 0, 40, 30), kRed);
        }
        // The painter is ended before the image's pixels are read.
        painter.end();
        QCOMPARE(ChangedArea(image, kBlue), QRect(5, 6, 10, 8));
        QCOMPARE(image.pixel(5, 6), kRed);
    }

    // A control inside a window repainting part of itself: the area is that part, in the
    // control's own coordinates.
    void widgetRepaintCoversTheUpdatedPart() {
        QWidget window;
        window.resize(200, 150);
        auto* control = new PaintedWidget(&window);
        control->setGeometry(20, 30, 100, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A repaint of part of the control clips its paint event to that part, so Area() equals
        // it; a full repaint gives the whole 100x60 control.
        control->repaint(QRect(5, 6, 30, 20));
        QCOMPARE(control->lastArea, QRect(5, 6, 30, 20));
        control->repaint();
        QCOMPARE(control->lastArea, QRect(0, 0, 100, 60));
        const QImage image = control->grab().toImage();
        QCOMPARE(image.pixel(50, 30), kRed);
    }

    // No clip is set, so the area is the whole 40x30 image.
    void withoutClippingTheWholeDevice() {
        QImage image = Filled(kBlue);
        QPainter painter(&image);
        OffscreenPainter dc(painter);
        QCOMPARE(dc.Area(), QRect(0, 0, 40, 30));
    }

    // The unique_ptr fixes the moment of destruction: before reset() the red square has not
    // reached the image, and after it the square appears.
    void nothingReachesTheTargetBeforeTheEnd() {
        QImage image = Filled(kBlue);
        QPainter painter(&image);
        auto dc = std::make_unique<OffscreenPainter>(painter, QRect(2, 2, 20, 20));
        dc->Painter().fillRect(QRect(2, 2, 20, 20), kRed);
        QCOMPARE(ChangedArea(image, kBlue), QRect());
        dc.reset();
        QCOMPARE(ChangedArea(image, kBlue), QRect(2, 2, 20, 20));
    }

    // Drawing at the area's own coordinates lands in the buffer, also under a translation.
    void drawsAtTheTargetsCoordinates() {
        QImage image = Filled(kBlue);
        QPainter painter(&image);
        painter.translate(10, 5);
        {
            OffscreenPainter dc(painter, QRect(0, 0, 10, 10), true);
            dc->fillRect(QRect(3, 4, 2, 2), kRed);
        }
        painter.end();
        QCOMPARE(ChangedArea(image, kBlue), QRect(13, 9, 2, 2));
    }

    // With copy-in (the third argument true), the buffer starts with the target's pixels, so the
    // green pixel at (7,7) inside the area comes back unchanged.
    void copyInKeepsTheTargetsPixels() {
        QImage image = Filled(kBlue);
        image.setPixel(7, 7, kGreen);
        QPainter painter(&image);
        {
            OffscreenPainter dc(painter, QRect(5, 5, 10, 10), true);
            dc->fillRect(QRect(10, 10, 2, 2), kRed);
        }
        painter.end();
        QCOMPARE(image.pixel(7, 7), kGreen);
        QCOMPARE(image.pixel(6, 6), kBlue);
        QCOMPARE(image.pixel(10, 10), kRed);
    }

    // Nothing is drawn here, yet the whole area is written back in the painter's green background
    // colour.
    void withoutCopyInTheAreaStartsInTheBackgroundColour() {
        QImage image = Filled(kBlue);
        QPainter painter(&image);
        painter.setBackground(QColor(kGreen));
        { OffscreenPainter dc(painter, QRect(5, 5, 10, 10)); }
        painter.end();
        QCOMPARE(ChangedArea(image, kBlue), QRect(5, 5, 10, 10));
        QCOMPARE(image.pixel(5, 5), kGreen);
    }

    // A recording (like a printer) is drawn into directly.
    void recordingTargetIsDrawnDirectly() {
        QPicture picture;
        QPainter painter(&picture);
        OffscreenPainter dc(painter, QRect(0, 0, 10, 10), true);
        QVERIFY(!dc.IsOffScreen());
        QCOMPARE(&dc.Painter(), &painter);
    }
};

QTEST_MAIN(TestOffscreenPainter)
#include "test_offscreen_painter.moc"
