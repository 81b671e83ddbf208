// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/seek_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>

#include "controls/offscreen_painter.h"
#include "platform/bitmap_resource.h"

// Makes every pixel whose RGB equals the key fully transparent, ignoring alpha in the comparison.
// The key is either the given colour or, with kKeyColourFromPixel, the colour at (keyX, keyY) in
// logical units.
QPixmap ApplyKeyColour(const QPixmap& picture, uint32_t keyRgb, int keyX, int keyY) {
    const qreal ratio = picture.devicePixelRatio();
    // ARGB32 gives each scan line as QRgb values and can hold the alpha written below.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb key = keyRgb & 0xFFFFFF;
    if (keyRgb == kKeyColourFromPixel) {
        // Logical to device pixels: (3, 4) at ratio 2 reads the pixel at (6, 8).
        const QPoint at = QPointF(keyX * ratio, keyY * ratio).toPoint();
        // A point outside the picture gives key 0, so black pixels are the ones keyed out.
        key = image.valid(at) ? image.pixel(at) & 0xFFFFFF : 0;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) == key) {
                line[x] = 0;
            }
        }
    }
    QPixmap keyed = QPixmap::fromImage(std::move(image));
    // Keeps the result the same logical size as the picture it came from.
    keyed.setDevicePixelRatio(ratio);
    return keyed;
}

namespace {

QSize PictureSize(const QPixmap& picture) {
    return picture.deviceIndependentSize().toSize();
}

QPixmap LoadPicture(int resourceId, bool transparent, uint32_t keyColour, int keyX, int keyY) {
    const QPixmap picture = LoadBitmapResource(resourceId);
    // A null picture is returned as it is; the loaders treat that as failure.
    if (picture.isNull() || !transparent) {
        return picture;
    }
    return ApplyKeyColour(picture, keyColour, keyX, keyY);
}

// Columns [left, right) of a picture drawn at the same columns of the target, full height.
void DrawColumns(QPainter& painter, const QPixmap& picture, int left, int right, int height) {
    if (right <= left) {
        return;
    }
    const qreal ratio = picture.devicePixelRatio();
    // The target columns are logical, while the source rectangle is scaled into the picture's
    // device pixels.
    painter.drawPixmap(QRectF(left, 0, right - left, height), picture,
                       QRectF(left * ratio, 0, (right - left) * ratio, height * ratio));
}

}  // namespace

SeekSlider::SeekSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

// The id is stored as the object name's text; ControlId reads it back, and toInt gives 0 for a
// name that is not a number.
void SeekSlider::SetControlId(int id) {
    setObjectName(QString::number(id));
}

int SeekSlider::ControlId() const {
    return objectName().toInt();
}

SliderGeometry SeekSlider::Geometry() const {
    // Without a channel picture the control's own width stands for it.
    return {rangeMin,   rangeMax,   channelLoaded ? channelWidth : width(),
            thumbWidth, marginLeft, marginRight};
}

// The position and markers are not clamped again to the new range.
void SeekSlider::SetRange(int min, int max, bool redraw) {
    rangeMin = min;
    rangeMax = max;
    if (redraw) {
        update();
    }
}

void SeekSlider::SetPosition(int value) {
    // Each setter clamps into [rangeMin, rangeMax] and repaints.
    position = ClampSliderValue(value, rangeMin, rangeMax);
    update();
}

void SeekSlider::SetStartMarker(int value) {
    startMarker = ClampSliderValue(value, rangeMin, rangeMax);
    update();
}

void SeekSlider::SetEndMarker(int value) {
    endMarker = ClampSliderValue(value, rangeMin, rangeMax);
    update();
}

void SeekSlider::SetMarkerMode(int mode) {
    markerMode = NormaliseMarkerMode(mode);
    update();
}

// Returns the old step, so a caller can put it back later.
int SeekSlider::SetPageStep(int value) {
    const int previous = pageStep;
    pageStep = value;
    return previous;
}

void SeekSlider::SetMargins(int left, int top, int right, int bottom) {
    marginLeft = left;
    marginTop = top;
    marginRight = right;
    marginBottom = bottom;
}

void SeekSlider::SetFocusRectDrawing(bool flag, bool redraw) {
    drawFocusRect = flag;
    if (redraw) {
        update();
    }
}

void SeekSlider::EnableSlider(bool flag) {
    sliderEnabled = flag;
    // Ending the drag here means the moves and the release that follow are ignored, so no
    // sliderMoved is posted for it.
    if (!flag && dragging) {
        // The pointer stays with the control until the button is released; the drag is over.
        dragging = false;
    }
    update();
}

// Only changes which thumb picture is drawn; no drag is started.
void SeekSlider::SetDraggingForDisplay(bool flag) {
    dragging = flag;
    update();
}

// Does not repaint; each caller decides whether to.
void SeekSlider::ClearChannel() {
    channelLoaded = false;
    hasActiveChannel = false;
    channelBitmap = QPixmap();
    activeChannelBitmap = QPixmap();
}

void SeekSlider::ClearThumb() {
    thumbLoaded = false;
    hasActiveThumb = false;
    thumbBitmap = QPixmap();
    activeThumbBitmap = QPixmap();
}

// An id of 0 clears the channel and succeeds. Any failed load leaves the channel cleared, so a
// partial set is never kept.
bool SeekSlider::LoadChannelBitmaps(int channelId, int activeId, bool transparent,
                                    uint32_t keyColour, int keyX, int keyY) {
    if (channelId == 0) {
        ClearChannel();
        update();
        return true;
    }
    ClearChannel();
    channelBitmap = LoadPicture(channelId, transparent, keyColour, keyX, keyY);
    if (channelBitmap.isNull()) {
        return false;
    }
    if (activeId != 0) {
        activeChannelBitmap = LoadPicture(activeId, transparent, keyColour, keyX, keyY);
        if (activeChannelBitmap.isNull()) {
            ClearChannel();
            return false;
        }
        hasActiveChannel = true;
    }
    // Only the main picture's size counts; the control takes on that size, while the active
    // picture is drawn by the same columns.
    const QSize size = PictureSize(channelBitmap);
    channelWidth = size.width();
    channelHeight = size.height();
    resize(size);
    // A transparent channel makes paintEvent lay the buffer over the parent instead of replacing
    // the area.
    channelTransparent = transparent;
    channelLoaded = true;
    update();
    return true;
}

bool SeekSlider::LoadThumbBitmaps(int thumbId, int activeId, bool transparent, uint32_t keyColour,
                                  int keyX, int keyY) {
    if (thumbId == 0) {
        ClearThumb();
        update();
        return true;
    }
    ClearThumb();
    thumbBitmap = LoadPicture(thumbId, transparent, keyColour, keyX, keyY);
    if (thumbBitmap.isNull()) {
        return false;
    }
    if (activeId != 0) {
        activeThumbBitmap = LoadPicture(activeId, transparent, keyColour, keyX, keyY);
        if (activeThumbBitmap.isNull()) {
            ClearThumb();
            return false;
        }
        hasActiveThumb = true;
    }
    // Unlike the channel, the thumb leaves the control's size unchanged.
    const QSize size = PictureSize(thumbBitmap);
    thumbWidth = size.width();
    thumbHeight = size.height();
    thumbTransparent = transparent;
    thumbLoaded = true;
    update();
    return true;
}

void SeekSlider::paintEvent(QPaintEvent*) {
    const QRect clientRect = rect();
    // Without a channel picture, the columns are drawn at the control's full height.
    const int rows = channelLoaded ? channelHeight : clientRect.height();
    QPainter target(this);
    // A transparent or missing channel shows what lies under the control.
    OffscreenPainter dc(target, clientRect, channelTransparent || !channelLoaded);
    QPainter& painter = dc.Painter();
    // Each paint starts from a fresh buffer, so an earlier focus rectangle is already gone.
    focusRectShown = false;

    const SliderGeometry geometry = Geometry();
    if (channelLoaded) {
        // ChannelPieces splits the track into column ranges, and each range is copied from either
        // the active or the normal channel picture.
        for (const ChannelPiece& piece : ChannelPieces(geometry, markerMode, startMarker, endMarker,
                                                       hasActiveChannel, sliderEnabled)) {
            DrawColumns(painter, piece.active ? activeChannelBitmap : channelBitmap, piece.left,
                        piece.right, rows);
        }
    }
    if (thumbLoaded && sliderEnabled) {
        const QPixmap& thumb = dragging && hasActiveThumb ? activeThumbBitmap : thumbBitmap;
        // The thumb is centred on the value's pixel: with thumbWidth 11 it starts 5 pixels to its
        // left.
        const int left = ValueToPixel(geometry, position) - thumbWidth / 2;
        painter.drawPixmap(QRect(left, marginTop, thumbWidth, thumbHeight), thumb);
    }
    if (drawFocusRect && hasFocusFlag && sliderEnabled) {
        // A dotted frame that inverts what lies under it, so it shows on any channel.
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(clientRect.adjusted(0, 0, -1, -1));
        painter.restore();
        focusRectShown = true;
    }
}

void SeekSlider::mousePressEvent(QMouseEvent* event) {
    // Accepted even when ignored, so presses never reach the parent.
    event->accept();
    if (event->button() != Qt::LeftButton || !sliderEnabled) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    dragging = true;
    const int x = event->position().toPoint().x();
    const int centre = ValueToPixel(Geometry(), position);
    // Grabbed on the thumb: it keeps the grab point. Elsewhere: its centre jumps to the pointer.
    dragOffset = std::abs(x - centre) > thumbWidth / 2 ? 0 : x - centre;
    DragTo(x);
    update();
}

void SeekSlider::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (dragging && sliderEnabled) {
        DragTo(event->position().toPoint().x());
    }
}

void SeekSlider::DragTo(int pointerX) {
    const SliderGeometry geometry = Geometry();
    // The centre is kept within the track before it is turned into a value.
    const int centre = ClampThumbCentre(geometry, pointerX - dragOffset);
    if (centre == ValueToPixel(geometry, position)) {
        return;
    }
    // Truncation can leave the thumb a pixel short of the pointer; a move that does not change
    // the position is not reported again.
    const int previous = position;
    SetPosition(PixelToValue(geometry, centre));
    if (position != previous) {
        PostMoving();
    }
}

void SeekSlider::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    // Releasing any other button, or releasing on a disabled slider, leaves the drag running.
    if (event->button() != Qt::LeftButton || !sliderEnabled) {
        return;
    }
    dragging = false;
    update();
    // Posted even when the drag did not change the position.
    PostMoved();
}

void SeekSlider::keyPressEvent(QKeyEvent* event) {
    if (!sliderEnabled) {
        QWidget::keyPressEvent(event);
        return;
    }
    int value = position;
    switch (event->key()) {
        case Qt::Key_PageUp:
            // The sum is not clamped here; SetPosition does that, so position 3 with a step of 10
            // lands on rangeMin.
            value = position - pageStep;
            break;
        case Qt::Key_PageDown:
            value = position + pageStep;
            break;
        case Qt::Key_End:
            value = rangeMax;
            break;
        case Qt::Key_Home:
            value = rangeMin;
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            value = position - 1;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            value = position + 1;
            break;
        default:
            // Tab and other keys go to the base class for focus handling.
            QWidget::keyPressEvent(event);
            return;
    }
    SetPosition(value);
    // Each handled key posts sliderMoved, even when the position is already at the end of the
    // range.
    PostMoved();
    event->accept();
}

void SeekSlider::focusInEvent(QFocusEvent* event) {
    hasFocusFlag = true;
    update();
    QWidget::focusInEvent(event);
}

void SeekSlider::focusOutEvent(QFocusEvent* event) {
    hasFocusFlag = false;
    update();
    QWidget::focusOutEvent(event);
}

// Posted: the parent sees the report after the current event, as with a posted message.
void SeekSlider::PostMoving() {
    // The id and position are captured when the report is posted, so later changes do not alter
    // the report that is delivered.
    QMetaObject::invokeMethod(
        this, [this, id = ControlId(), value = position] { emit sliderMoving(id, value); },
        Qt::QueuedConnection);
}

void SeekSlider::PostMoved() {
    QMetaObject::invokeMethod(
        this, [this, id = ControlId(), value = position] { emit sliderMoved(id, value); },
        Qt::QueuedConnection);
}
