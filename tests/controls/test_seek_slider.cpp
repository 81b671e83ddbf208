// SPDX-License-Identifier: GPL-3.0-or-later
#include <QSignalSpy>
#include <QtTest>

#include "controls/seek_slider.h"
#include "platform/bitmap_resource.h"
#include "platform/resource_ids.h"

namespace {

// SetControlId sets this id, and each sliderMoving and sliderMoved signal checked below carries it
// as its first argument.
constexpr int kSeekSliderId = 1140;

// The seek slider as the main window sets it up.
const SliderGeometry kMainGeometry{0, 1000, 804, 13, 0, 0};

// Loading the channel resizes the control to the channel picture, replacing the 457x12 geometry
// set in init. Only the thumb pair is keyed (third argument true), with its key colour taken from
// its pixel 0,0. The top margin of -2 draws the thumb two pixels up.
void SetUpLikeMainWindow(SeekSlider& slider) {
    slider.SetControlId(kSeekSliderId);
    QVERIFY(slider.LoadChannelBitmaps(kSeekSliderChannel, kSeekSliderChannelActive, false,
                                      kKeyColourFromPixel, 0, 0));
    QVERIFY(slider.LoadThumbBitmaps(kSeekSliderThumb, kSeekSliderThumbActive, true,
                                    kKeyColourFromPixel, 0, 0));
    slider.SetFocusRectDrawing(false, false);
    slider.SetRange(0, 1000, false);
    slider.SetPosition(0);
    slider.SetMargins(0, -2, 0, 0);
}

// Grabs and bitmap resources are brought to one opaque format so that their pixels compare with
// ==.
QImage ImageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class TestSeekSlider : public QObject {
    Q_OBJECT

    QWidget* window = nullptr;
    SeekSlider* slider = nullptr;

  private slots:
    // Each test gets a fresh window and slider, so position, markers, page step and drag state
    // never carry over; deleting the window in cleanup also deletes the slider, which is its
    // child.
    void init() {
        window = new QWidget;
        window->resize(900, 100);
        slider = new SeekSlider(window);
        slider->setGeometry(6, 20, 457, 12);
        SetUpLikeMainWindow(*slider);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanup() {
        delete window;
        window = nullptr;
    }

    // Each pixel is trunc(791 × value / 1000) + 13 / 2; for example, 250 gives trunc(197.75) + 6 =
    // 203 and 1000 gives 791 + 6 = 797.
    void valueToPixel_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("pixel");
        QTest::newRow("lowest") << 0 << 6;
        QTest::newRow("middle") << 500 << 401;  // truncate(791 x 0.5) + 13 / 2
        QTest::newRow("quarter") << 250 << 203;
        QTest::newRow("three quarters") << 750 << 599;
        QTest::newRow("highest") << 1000 << 797;
    }
    void valueToPixel() {
        QFETCH(int, value);
        QFETCH(int, pixel);
        QCOMPARE(kMainGeometry.Travel(), 791);
        QCOMPARE(ValueToPixel(kMainGeometry, value), pixel);
    }

    // The inverse subtracts the half thumb, scales by 1000 / 791 and truncates toward zero, so
    // pixel 0 gives -7.58 → -7: a pixel left of the travel yields a value below the range, not a
    // clamped one.
    void pixelToValue_data() {
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("value");
        QTest::newRow("first centre") << 6 << 0;
        QTest::newRow("middle") << 401 << 499;  // truncated, 499.37
        QTest::newRow("last centre") << 797 << 1000;
        QTest::newRow("left of the travel") << 0 << -7;
    }
    void pixelToValue() {
        QFETCH(int, pixel);
        QFETCH(int, value);
        QCOMPARE(PixelToValue(kMainGeometry, pixel), value);
    }

    // An empty range or a travel of 0 would divide by zero.
    void degenerateGeometryDoesNotDivideByZero() {
        // With min equal to max, the value maps to the travel's start, 2 + 10 / 2 = 7, and any
        // pixel maps back to 5. With width and thumb both 10, the travel is 0: pixels map to the
        // minimum 0, and value 100 still lands at 0 + 10 / 2 = 5.
        const SliderGeometry emptyRange{5, 5, 100, 10, 2, 0};
        QCOMPARE(ValueToPixel(emptyRange, 5), 7);
        QCOMPARE(PixelToValue(emptyRange, 50), 5);
        const SliderGeometry noTravel{0, 100, 10, 10, 0, 0};
        QCOMPARE(PixelToValue(noTravel, 5), 0);
        QCOMPARE(ValueToPixel(noTravel, 100), 5);
    }

    void thumbCentreClamp() {
        // The bounds here are 0 + 13 / 2 = 6 and 804 - 13 / 2 = 798, one past ValueToPixel's 797
        // because 13 / 2 truncates. With 5 and 7 as the last two values and a thumb of 20, the
        // bounds are 5 + 10 = 15 and 200 - 7 - 10 = 183.
        QCOMPARE(ClampThumbCentre(kMainGeometry, -40), 6);
        QCOMPARE(ClampThumbCentre(kMainGeometry, 300), 300);
        QCOMPARE(ClampThumbCentre(kMainGeometry, 900), 798);
        const SliderGeometry margins{0, 100, 200, 20, 5, 7};
        QCOMPARE(ClampThumbCentre(margins, 0), 15);
        QCOMPARE(ClampThumbCentre(margins, 199), 183);
    }

    // Pieces come as flat triples in drawing order, with 203 and 599 the pixels of 250 and 750.
    // Mode 1 makes everything before the start plain. Mode 2 also makes everything past the end
    // plain, unless the end is the range end, and draws the active part last. A start at 0 drops
    // the leading plain piece, and mode 7 acts as no marker. Without an active picture, or with
    // the slider switched off, one plain piece spans all 804 pixels.
    void channelPieces_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("hasActive");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QList<int>>("pieces");  // left, right, active; drawing order
        QTest::newRow("no marker") << 0 << 250 << 750 << true << true << QList<int>{0, 804, 1};
        QTest::newRow("start at 0") << 1 << 0 << 750 << true << true << QList<int>{0, 804, 1};
        QTest::newRow("start set")
            << 1 << 250 << 750 << true << true << QList<int>{0, 203, 0, 203, 804, 1};
        QTest::newRow("end at the range end")
            << 2 << 250 << 1000 << true << true << QList<int>{0, 203, 0, 203, 804, 1};
        QTest::newRow("end inside")
            << 2 << 250 << 750 << true << true << QList<int>{0, 203, 0, 599, 804, 0, 203, 599, 1};
        QTest::newRow("end inside, start at 0")
            << 2 << 0 << 750 << true << true << QList<int>{599, 804, 0, 0, 599, 1};
        QTest::newRow("end at range end, start at 0")
            << 2 << 0 << 1000 << true << true << QList<int>{0, 804, 1};
        QTest::newRow("unknown mode as none")
            << 7 << 250 << 750 << true << true << QList<int>{0, 804, 1};
        QTest::newRow("no active picture")
            << 1 << 250 << 750 << false << true << QList<int>{0, 804, 0};
        QTest::newRow("slider switched off")
            << 2 << 250 << 750 << true << false << QList<int>{0, 804, 0};
    }
    void channelPieces() {
        QFETCH(int, mode);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, hasActive);
        QFETCH(bool, enabled);
        QFETCH(QList<int>, pieces);
        QList<int> drawn;
        for (const ChannelPiece& piece :
             ChannelPieces(kMainGeometry, mode, start, end, hasActive, enabled)) {
            drawn << piece.left << piece.right << int(piece.active);
        }
        QCOMPARE(drawn, pieces);
    }

    // Position and markers are clamped into 0..1000, and the marker modes 3 and -1 are stored as
    // 0. SetPageStep returns the step it replaces, which shows the default of 20 that the page-key
    // rows rely on.
    void settersClampAndNormalise() {
        slider->SetPosition(1200);
        QCOMPARE(slider->GetPosition(), 1000);
        slider->SetPosition(-5);
        QCOMPARE(slider->GetPosition(), 0);
        slider->SetStartMarker(-1);
        slider->SetEndMarker(5000);
        QCOMPARE(slider->StartMarker(), 0);
        QCOMPARE(slider->EndMarker(), 1000);
        for (const auto& [mode, stored] : {std::pair{2, 2}, {3, 0}, {-1, 0}, {1, 1}}) {
            slider->SetMarkerMode(mode);
            QCOMPARE(slider->MarkerMode(), stored);
        }
        QCOMPARE(slider->SetPageStep(50), 20);
        QCOMPARE(slider->SetPageStep(20), 50);
    }

    // The channel picture set this size, not the 457x12 from init.
    void channelSetsTheControlsSize() { QCOMPARE(slider->size(), QSize(804, 36)); }

    // A pair fails as a whole when either id is 1, and the control keeps its size; both ids 0
    // still report success.
    void failedLoadLeavesThePairUnloaded() {
        SeekSlider other;
        other.resize(100, 20);
        QVERIFY(!other.LoadChannelBitmaps(kSeekSliderChannel, 1, false, 0, 0, 0));
        QVERIFY(!other.LoadThumbBitmaps(1, 0, true, kKeyColourFromPixel, 0, 0));
        QCOMPARE(other.size(), QSize(100, 20));
        QVERIFY(other.LoadChannelBitmaps(0, 0, false, 0, 0, 0));
    }

    // With no channel loaded, the control's width stands for the channel width and follows
    // resizes, so Travel() is 200 - 13 = 187.
    void withoutChannelTheControlsSizeStandsForIt() {
        SeekSlider bare;
        bare.resize(200, 20);
        QVERIFY(bare.LoadThumbBitmaps(kSeekSliderThumb, 0, true, kKeyColourFromPixel, 0, 0));
        QCOMPARE(bare.Geometry().channelWidth, 200);
        QCOMPARE(bare.Geometry().Travel(), 187);
        bare.resize(300, 20);
        QCOMPARE(bare.Geometry().channelWidth, 300);
    }

    // kKeyColourFromPixel takes the key from pixel 0,0 (white here) and makes only that colour
    // fully transparent. An explicit key colour instead clears just the pixels of that colour and
    // leaves white opaque.
    void keyColourBecomesTransparent() {
        QImage picture(4, 2, QImage::Format_RGB32);
        picture.fill(0xFFFFFFFF);
        picture.setPixel(1, 0, 0xFFFF8000);
        picture.setPixel(2, 1, 0xFF000000);
        const QImage fromPixel =
            ApplyKeyColour(QPixmap::fromImage(picture), kKeyColourFromPixel, 0, 0).toImage();
        QCOMPARE(qAlpha(fromPixel.pixel(0, 0)), 0);
        QCOMPARE(fromPixel.pixel(1, 0), 0xFFFF8000u);
        QCOMPARE(fromPixel.pixel(2, 1), 0xFF000000u);
        const QImage black = ApplyKeyColour(QPixmap::fromImage(picture), 0x000000, 0, 0).toImage();
        QCOMPARE(qAlpha(black.pixel(2, 1)), 0);
        QCOMPARE(black.pixel(0, 0), 0xFFFFFFFFu);
    }

    // The live slider's Geometry() matches kMainGeometry, so value 500 puts its thumb centre at
    // the table's 401.
    void valueFiveHundredPutsTheThumbAtPixel401() {
        slider->SetPosition(500);
        QCOMPARE(ValueToPixel(slider->Geometry(), slider->GetPosition()), 401);
    }

    // Pressing at 404 grabs the thumb 3 pixels right of its centre 401 without moving it. Each
    // move then subtracts that offset, so the pointer at 504 puts the centre at 501.
    void grabOffsetIsKept() {
        slider->SetPosition(500);  // centre 401
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(404, 18));
        QCOMPARE(slider->DragOffset(), 3);
        QCOMPARE(slider->GetPosition(), 500);  // no move yet
        QTest::mouseMove(slider, QPoint(504, 18));
        QCOMPARE(slider->GetPosition(), PixelToValue(kMainGeometry, 501));
        QTest::mouseMove(slider, QPoint(304, 18));
        QCOMPARE(slider->GetPosition(), PixelToValue(kMainGeometry, 301));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(304, 18));
        QVERIFY(!slider->IsDragging());
    }

    // 451 lies outside the thumb's columns 395 to 407, so the press jumps the centre there with no
    // offset; a move far past the end gives the last value, 1000.
    void clickAwayFromTheThumbCentresIt() {
        slider->SetPosition(500);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(451, 18));
        QCOMPARE(slider->DragOffset(), 0);
        QCOMPARE(slider->GetPosition(), PixelToValue(kMainGeometry, 451));
        QTest::mouseMove(slider, QPoint(2000, 18));  // beyond the end: the last value
        QCOMPARE(slider->GetPosition(), 1000);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(2000, 18));
    }

    // The press and each move to a new pixel post one sliderMoving, the repeated pixel posts none,
    // and the release posts one sliderMoved with the last value.
    void dragPostsMovingThenOneMoved() {
        QSignalSpy moving(slider, &SeekSlider::sliderMoving);
        QSignalSpy moved(slider, &SeekSlider::sliderMoved);
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(100, 18));
        QTest::mouseMove(slider, QPoint(200, 18));
        QTest::mouseMove(slider, QPoint(200, 18));  // same pixel: nothing new
        QTest::mouseMove(slider, QPoint(300, 18));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(300, 18));
        // Posted: nothing arrives before the event loop runs.
        QCOMPARE(moving.count(), 0);
        QCOMPARE(moved.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(moving.count(), 3);
        const QList<int> expected{PixelToValue(kMainGeometry, 100),
                                  PixelToValue(kMainGeometry, 200),
                                  PixelToValue(kMainGeometry, 300)};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(moving.at(i).at(0).toInt(), kSeekSliderId);
            QCOMPARE(moving.at(i).at(1).toInt(), expected[i]);
        }
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), kSeekSliderId);
        QCOMPARE(moved.at(0).at(1).toInt(), expected[2]);
    }

    // Arrows step by 1, page keys by the default page step of 20, and Home and End jump to the
    // range ends; results are clamped, so page up from 10 gives 0.
    void keysPostOnlyMoved_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("right") << 500 << int(Qt::Key_Right) << 501;
        QTest::newRow("down") << 500 << int(Qt::Key_Down) << 501;
        QTest::newRow("left") << 500 << int(Qt::Key_Left) << 499;
        QTest::newRow("up") << 500 << int(Qt::Key_Up) << 499;
        QTest::newRow("page up") << 500 << int(Qt::Key_PageUp) << 480;
        QTest::newRow("page down") << 500 << int(Qt::Key_PageDown) << 520;
        QTest::newRow("home") << 500 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << 500 << int(Qt::Key_End) << 1000;
        QTest::newRow("page up clamped") << 10 << int(Qt::Key_PageUp) << 0;
        QTest::newRow("right at the end") << 1000 << int(Qt::Key_Right) << 1000;
    }
    // The position changes at once, but sliderMoved is posted, so wait() runs the event loop until
    // it arrives; keys never produce sliderMoving.
    void keysPostOnlyMoved() {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, value);
        slider->SetPosition(start);
        slider->setFocus();
        QSignalSpy moving(slider, &SeekSlider::sliderMoving);
        QSignalSpy moved(slider, &SeekSlider::sliderMoved);
        QTest::keyClick(slider, Qt::Key(key));
        QCOMPARE(slider->GetPosition(), value);
        QVERIFY(moved.wait(1000));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(1).toInt(), value);
        QCOMPARE(moving.count(), 0);
    }

    // Positions set in code, even the out-of-range 5000, produce no signal once the event loop has
    // run.
    void setPositionNeverReports() {
        QSignalSpy moving(slider, &SeekSlider::sliderMoving);
        QSignalSpy moved(slider, &SeekSlider::sliderMoved);
        for (const int value : {0, 300, 1000, 5000}) {
            slider->SetPosition(value);
        }
        QCoreApplication::processEvents();
        QCOMPARE(moving.count() + moved.count(), 0);
    }

    // While switched off, neither the click nor Home moves the slider from 500, and no signal is
    // posted.
    void switchedOffSliderIgnoresMouseAndKeys() {
        slider->SetPosition(500);
        slider->EnableSlider(false);
        QSignalSpy moving(slider, &SeekSlider::sliderMoving);
        QSignalSpy moved(slider, &SeekSlider::sliderMoved);
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(100, 18));
        slider->setFocus();
        QTest::keyClick(slider, Qt::Key_Home);
        QCoreApplication::processEvents();
        QCOMPARE(slider->GetPosition(), 500);
        QCOMPARE(moving.count() + moved.count(), 0);
    }

    // Switching off ends the drag, so the following move leaves the position unchanged.
    void switchingOffEndsADrag() {
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(100, 18));
        QVERIFY(slider->IsDragging());
        slider->EnableSlider(false);
        QVERIFY(!slider->IsDragging());
        const int position = slider->GetPosition();
        QTest::mouseMove(slider, QPoint(400, 18));
        QCOMPARE(slider->GetPosition(), position);
    }

    // The grabbed picture's columns come from the plain or the active channel as the markers
    // say; the rows checked are those where the two pictures differ.
    void channelDrawnPlainOrActive_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no marker: all active") << 0 << 250 << 750 << true;
        QTest::newRow("start: plain up to it") << 1 << 250 << 750 << true;
        QTest::newRow("end at range end: first quarter plain") << 2 << 250 << 1000 << true;
        QTest::newRow("end at 750: last quarter plain too") << 2 << 250 << 750 << true;
        QTest::newRow("switched off: all plain") << 0 << 250 << 750 << false;
    }
    void channelDrawnPlainOrActive() {
        QFETCH(int, mode);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, enabled);
        slider->SetStartMarker(start);
        slider->SetEndMarker(end);
        slider->SetMarkerMode(mode);
        slider->EnableSlider(enabled);
        slider->SetPosition(0);  // thumb over columns 0 to 12
        const QImage shown = ImageOf(slider->grab());
        const QImage plain = ImageOf(LoadBitmapResource(kSeekSliderChannel));
        const QImage active = ImageOf(LoadBitmapResource(kSeekSliderChannelActive));
        const int s = ValueToPixel(kMainGeometry, start);
        const int e = ValueToPixel(kMainGeometry, end);
        int compared = 0;
        // Columns start at 20, clear of the thumb at position 0. expectActive repeats the
        // ChannelPieces rule with s = 203 and e = 599: mode 1 is active from s on, and mode 2 is
        // also plain from e on unless the end is 1000.
        for (int x = 20; x < 804; x += 3) {
            bool expectActive = enabled;
            if (enabled && mode == 1) {
                expectActive = x >= s;
            } else if (enabled && mode == 2) {
                expectActive = x >= s && (end == 1000 || x < e);
            }
            for (int y = 0; y < 36; ++y) {
                // Rows where both pictures agree cannot tell plain from active and are skipped;
                // requiring more than 200 comparisons makes sure enough rows remain.
                if (plain.pixel(x, y) == active.pixel(x, y)) {
                    continue;
                }
                const QImage& expected = expectActive ? active : plain;
                QVERIFY2(shown.pixel(x, y) == expected.pixel(x, y),
                         qPrintable(QStringLiteral("column %1 row %2").arg(x).arg(y)));
                ++compared;
            }
        }
        QVERIFY(compared > 200);
    }

    // The thumb is keyed (the channel shows around it) and shows its active picture while
    // dragged.
    void thumbIsKeyedAndActiveWhileDragged() {
        slider->SetPosition(500);
        // 395 is the thumb's left column: centre 401 minus 13 / 2.
        const int left = 401 - 6;
        const QImage plainThumb = ImageOf(LoadBitmapResource(kSeekSliderThumb));
        const QImage activeThumb = ImageOf(LoadBitmapResource(kSeekSliderThumbActive));
        const QImage channel = ImageOf(LoadBitmapResource(kSeekSliderChannelActive));
        const QRgb key = plainThumb.pixel(0, 0);
        QPoint differing(-1, -1);
        // The search starts at row 2 because a thumb row y shows at widget row y - 2, which must
        // not be negative. The pixel found is neither the key colour nor equal in both pictures,
        // so it reveals which picture was drawn.
        for (int y = 2; y < 36 && differing.x() < 0; ++y) {
            for (int x = 0; x < 13; ++x) {
                if (plainThumb.pixel(x, y) != key &&
                    plainThumb.pixel(x, y) != activeThumb.pixel(x, y)) {
                    differing = QPoint(x, y);
                    break;
                }
            }
        }
        QVERIFY(differing.x() >= 0);
        // The thumb sits 2 pixels up (top margin -2).
        const QPoint at(left + differing.x(), differing.y() - 2);
        QImage shown = ImageOf(slider->grab());
        QCOMPARE(shown.pixel(at), plainThumb.pixel(differing));
        QCOMPARE(shown.pixel(left, 5), channel.pixel(left, 5));  // key colour: channel shows
        // A press on the thumb's centre starts a drag without moving the thumb, so the same pixel
        // now shows the active picture, and after the release the plain one again.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(401, 18));
        shown = ImageOf(slider->grab());
        QCOMPARE(shown.pixel(at), activeThumb.pixel(differing));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(401, 18));
        shown = ImageOf(slider->grab());
        QCOMPARE(shown.pixel(at), plainThumb.pixel(differing));
    }

    // A transparent channel lets the parent show through its key colour; the thumb is drawn
    // over both.
    void transparentChannelShowsTheParent() {
        QWidget parent;
        parent.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(200, 0, 0));
        parent.setPalette(palette);
        parent.resize(100, 60);
        auto* keyed = new SeekSlider(&parent);
        keyed->move(10, 10);
        // The thumb picture as a channel: white (its pixel 0,0) is the key.
        QVERIFY(keyed->LoadChannelBitmaps(kSeekSliderThumb, 0, true, kKeyColourFromPixel, 0, 0));
        QCOMPARE(keyed->size(), QSize(13, 36));
        const QImage channel = ImageOf(LoadBitmapResource(kSeekSliderThumb));
        const QImage shown = ImageOf(parent.grab());
        int keyPixels = 0;
        for (int y = 0; y < 36; ++y) {
            for (int x = 0; x < 13; ++x) {
                const QRgb expected = channel.pixel(x, y) == channel.pixel(0, 0)
                                          ? qRgb(200, 0, 0)
                                          : channel.pixel(x, y);
                keyPixels += channel.pixel(x, y) == channel.pixel(0, 0);
                QCOMPARE(shown.pixel(10 + x, 10 + y), expected);
            }
        }
        QVERIFY(keyPixels > 0);
    }

    void focusRectangleOnlyWhenAsked() {
        slider->SetPosition(500);
        // Activating the window lets setFocus take effect, as hasFocus confirms. The rectangle
        // appears only after SetFocusRectDrawing(true, true) and only while the slider has focus,
        // since clearing focus restores the earlier picture.
        window->activateWindow();
        slider->setFocus();
        QVERIFY(slider->hasFocus());
        const QImage without = ImageOf(slider->grab());
        slider->SetFocusRectDrawing(true, true);
        const QImage with = ImageOf(slider->grab());
        QVERIFY(with != without);
        slider->clearFocus();
        QCOMPARE(ImageOf(slider->grab()), without);
    }
};

QTEST_MAIN(TestSeekSlider)
#include "test_seek_slider.moc"
