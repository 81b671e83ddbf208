// SPDX-License-Identifier: GPL-3.0-or-later
// The skinned button, driven through the window system's mouse events.
#define QTEST_QPA_MOUSE_HANDLING
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "controls/skin_button.h"
#include "platform/bitmap_resource.h"
#include "platform/resource_ids.h"

namespace {

// Background of the test window, set through its palette in init and painted under each bitmap in
// Expected, so any area the bitmap leaves uncovered matches on both sides.
const QColor kWindowColour(38, 44, 52);

// What the button should show: its picture unscaled from the top-left corner over the window.
QImage Expected(int number, QSize size) {
    // RGB32 is the format Shown converts its grab to, so the two compare pixel by pixel; the image
    // has the button's size, so a larger bitmap is cropped and a smaller one leaves window colour
    // at the right and bottom.
    QImage image(size, QImage::Format_RGB32);
    image.fill(kWindowColour);
    QPainter painter(&image);
    painter.drawPixmap(QPointF(0, 0), LoadBitmapResource(number));
    return image;
}

// Returns the largest difference in any one red, green or blue channel over all pixels, ignoring
// alpha: pixels (10, 20, 30) and (12, 20, 27) give 3. Images of unequal size give 255 at once,
// which fails every tolerance used here.
int MaxDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return 255;
    }
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)),
                              qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

}  // namespace

// Every test gets a fresh 200x100 window holding one button at (20, 20) sized 48x26; cleanup
// deletes the window and, as its child, the button.
class TestSkinButton : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    SkinButton* button = nullptr;

    QImage Shown() const {
        return window->grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Passes when no channel differs by more than 2; hoverSwitchesPicturesBackAndForth first
    // proves the hover and normal close pictures differ by more than 50, so this margin cannot
    // mistake one for the other.
    bool Shows(int number) const {
        return MaxDifference(Shown(), Expected(number, button->size())) <= 2;
    }
    void MouseOver() { QTest::mouseMove(window, button->geometry().center()); }
    // (150, 90) is inside the window but outside the button, which spans (20, 20) to (67, 45).
    void MouseAway() { QTest::mouseMove(window, QPoint(150, 90)); }

  private slots:
    void init() {
        window = new QWidget;
        // Without auto-fill the area behind the button would not be the kWindowColour that
        // Expected paints underneath.
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, kWindowColour);
        window->setPalette(palette);
        window->resize(200, 100);
        button = new SkinButton(window);
        button->setGeometry(20, 20, 48, 26);
        // The close button of the dialogs.
        button->SetBitmaps(kBitmapCloseHover, kBitmapCloseNormal, kBitmapCloseNormal,
                           kBitmapCloseHover);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Each test starts with the pointer away from the button, and only after the window is
        // exposed, so grabs show painted content.
        MouseAway();
    }
    void cleanup() { delete window; }

    void hoverSwitchesPicturesBackAndForth() {
        QVERIFY(MaxDifference(Expected(kBitmapCloseHover, button->size()),
                              Expected(kBitmapCloseNormal, button->size())) > 50);
        QVERIFY(Shows(kBitmapCloseNormal));
        MouseOver();
        QTRY_VERIFY_WITH_TIMEOUT(button->IsHovering(), 1000);
        QVERIFY(Shows(kBitmapCloseHover));
        MouseAway();
        QVERIFY(!button->IsHovering());
        QVERIFY(Shows(kBitmapCloseNormal));
        // Tracking starts again on the next visit.
        MouseOver();
        QTRY_VERIFY_WITH_TIMEOUT(button->IsHovering(), 1000);
    }

    // The close button's pressed picture is its normal picture, shown while the mouse is down
    // even though the mouse rests over it.
    void pressShowsThePressedPicture() {
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        MouseOver();
        QTRY_VERIFY_WITH_TIMEOUT(button->IsHovering(), 1000);
        // Hovering is confirmed before the press, so the normal picture seen next shows the
        // pressed state winning over hover.
        QTest::mousePress(window, Qt::LeftButton, {}, button->geometry().center());
        QVERIFY(button->isDown());
        QVERIFY(Shows(kBitmapCloseNormal));
        QTest::mouseRelease(window, Qt::LeftButton, {}, button->geometry().center());
        QCOMPARE(clicked.count(), 1);
        // After the release the pointer still rests on the button, so the hover picture comes
        // back.
        QVERIFY(Shows(kBitmapCloseHover));
    }

    void pressedPictureOfItsOwn() {
        // A pressed picture unlike the others makes the third argument visible on its own while
        // the button is down.
        button->SetBitmaps(kBitmapCloseHover, kBitmapCloseNormal, kBitmapStopNormal,
                           kBitmapCloseHover);
        QTest::mousePress(window, Qt::LeftButton, {}, button->geometry().center());
        QVERIFY(Shows(kBitmapStopNormal));
        // Dragged off while held: the button lets go of its pressed look.
        QTest::mouseMove(window, QPoint(150, 90));
        QVERIFY(!Shows(kBitmapStopNormal));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(150, 90));
        QVERIFY(Shows(kBitmapCloseNormal));
    }

    // The selected mode button: the same number in every state.
    void sameNumberEverywhereLooksTheSame() {
        // With one number for all four states, neither hover nor press may change the picture.
        button->resize(28, 28);
        button->SetBitmaps(kBitmapCutModeActive, kBitmapCutModeActive, kBitmapCutModeActive,
                           kBitmapCutModeActive);
        QVERIFY(Shows(kBitmapCutModeActive));
        MouseOver();
        QTRY_VERIFY_WITH_TIMEOUT(button->IsHovering(), 1000);
        QVERIFY(Shows(kBitmapCutModeActive));
        QTest::mousePress(window, Qt::LeftButton, {}, button->geometry().center());
        QVERIFY(Shows(kBitmapCutModeActive));
        QTest::mouseRelease(window, Qt::LeftButton, {}, button->geometry().center());
    }

    void disabledShowsTheNormalPicture() {
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        button->setEnabled(false);
        MouseOver();
        // A fixed wait instead of polling, since the check is that hover never arrives.
        QTest::qWait(20);
        QVERIFY(!button->IsHovering());
        QTest::mouseClick(window, Qt::LeftButton, {}, button->geometry().center());
        QVERIFY(Shows(kBitmapCloseNormal));
        QCOMPARE(clicked.count(), 0);
    }

    void captionDrawnOnlyWhenAsked() {
        button->resize(159, 49);
        button->SetBitmaps(kBitmapConvertHover, kBitmapConvertNormal, kBitmapConvertNormal,
                           kBitmapConvertHover);
        button->setText(QStringLiteral("&Convert"));
        // With text set but drawing not yet asked for, the button still matches the plain bitmap.
        QVERIFY(Shows(kBitmapConvertNormal));
        button->SetTextDrawing(true, QRect(1, 5, 136, 39));
        const QImage shown = Shown();
        // Counts near-white pixels (grey level above 230) over the whole grab; more than 20 shows
        // the caption was drawn once SetTextDrawing was called.
        int white = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                white += qGray(shown.pixel(x, y)) > 230 ? 1 : 0;
            }
        }
        QVERIFY(white > 20);
    }
};

QTEST_MAIN(TestSkinButton)
#include "test_skin_button.moc"
