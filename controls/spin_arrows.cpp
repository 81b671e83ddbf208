// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/spin_arrows.h"

#include <QMouseEvent>
#include <QPainter>

SpinHalves LayoutSpinHalves(QSize size) {
    const int width = size.width();
    const int height = size.height();
    // For height 21, half is 10: up covers rows 0 to 9, down rows 11 to 20, and row 10 belongs to
    // neither. A height of 20 also skips row 10, giving down rows 11 to 19.
    const int half = height / 2;
    return {QRect(0, 0, width, half), QRect(0, half + 1, width, height - (half + 1))};
}

SpinArrows::SpinArrows(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    // Qt then skips erasing the background, because paintEvent fills every pixel with backColour
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);  // the paint fills everything
    // The halves are laid out here from the construction size and again in resizeEvent; every hit
    // test reads upRect and downRect.
    const SpinHalves halves = LayoutSpinHalves(size());
    upRect = halves.upRect;
    downRect = halves.downRect;
}

void SpinArrows::SetControlId(int id) {
    setObjectName(QString::number(id));
}

int SpinArrows::ControlId() const {
    // toInt gives 0 while objectName is not a number, as before SetControlId.
    return objectName().toInt();
}

QObject* SpinArrows::SetNotifyTarget(QObject* target) {
    QObject* previous = notifyTarget;
    notifyTarget = target;
    // notifyTarget is a QPointer, so a destroyed target reads as null, and mouseReleaseEvent then
    // reports nothing.
    return previous;
}

void SpinArrows::SetColours(QColor arrow, QColor fill, QColor frame) {
    arrowColour = arrow;
    backColour = fill;
    borderColour = frame;
    update();
}

void SpinArrows::SetStates(int up, int down) {
    upState = up;
    downState = down;
    update();
}

void SpinArrows::resizeEvent(QResizeEvent*) {
    const SpinHalves halves = LayoutSpinHalves(size());
    upRect = halves.upRect;
    downRect = halves.downRect;
}

void SpinArrows::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backColour);
    painter.setPen(QPen(borderColour, 1));
    painter.setBrush(backColour);
    // A frame inside each rectangle, as a 1-pixel rectangle outline covers its edges.
    for (const QRect& half : {upRect, downRect}) {
        if (!half.isEmpty()) {
            // Shrinking by one pixel keeps the outline inside the half: a 20 by 10 half gets its
            // frame on columns 0 to 19 and rows 0 to 9.
            painter.drawRect(half.adjusted(0, 0, -1, -1));
        }
    }
    painter.setPen(QPen(arrowColour, 1));
    const int cx = width() / 2;
    // Each arrow is a three-point chevron around a quarter or three quarters of the height, with
    // the half's state (0, 1 or 2) added to every y. At height 40, q is 10 and the up apex sits at
    // y 7 when idle and at y 9 when pressed.
    const int q = height() / 4;
    const int u = upState;
    const QPoint up[] = {{cx - 4, q + 1 + u}, {cx, q - 3 + u}, {cx + 5, q + 2 + u}};
    painter.drawPolyline(up, 3);
    const int d = downState;
    const QPoint down[] = {{cx - 4, 3 * q - 1 + d}, {cx, 3 * q + 3 + d}, {cx + 5, 3 * q - 2 + d}};
    painter.drawPolyline(down, 3);
}

void SpinArrows::RedrawNow() {
    repaint();
}

void SpinArrows::PointerAt(QPoint point) {
    if (upRect.contains(point)) {
        // Entering a half makes it hover and the other idle; moves within a half that is already
        // hovered or pressed cause no redraw.
        captured = true;
        if (upState != kSpinIdle) {
            return;
        }
        upState = kSpinHover;
        downState = kSpinIdle;
    } else if (downRect.contains(point)) {
        captured = true;
        if (downState != kSpinIdle) {
            return;
        }
        downState = kSpinHover;
        upState = kSpinIdle;
    } else {
        // Outside both halves, including the middle row, both halves go idle, with a redraw only
        // if one of them was not idle already.
        captured = false;
        if (upState == kSpinIdle && downState == kSpinIdle) {
            return;
        }
        upState = kSpinIdle;
        downState = kSpinIdle;
    }
    // RedrawNow calls repaint, which paints at once instead of queueing an update.
    RedrawNow();
}

void SpinArrows::mouseMoveEvent(QMouseEvent* event) {
    PointerAt(event->position().toPoint());
}

void SpinArrows::leaveEvent(QEvent*) {
    // The pointer left without a button held: it is no longer over either half.
    PointerAt(QPoint(-1, -1));
}

void SpinArrows::mousePressEvent(QMouseEvent* event) {
    // Only the left button presses a half; pressing a half that is already pressed changes
    // nothing.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (upRect.contains(point) && upState != kSpinPressed) {
        upState = kSpinPressed;
        downState = kSpinIdle;
        RedrawNow();
    } else if (downRect.contains(point) && downState != kSpinPressed) {
        downState = kSpinPressed;
        upState = kSpinIdle;
        RedrawNow();
    }
}

void SpinArrows::mouseReleaseEvent(QMouseEvent* event) {
    // Without a notify target, a release leaves even the pressed state unchanged.
    if (event->button() != Qt::LeftButton || !notifyTarget) {
        return;
    }
    const QPoint point = event->position().toPoint();
    int step = 0;
    if (upRect.contains(point)) {
        if (upState == kSpinPressed) {
            upState = kSpinHover;
            RedrawNow();
        }
        // Only the release point chooses the step: pressing the upper half and releasing over the
        // lower reports the lower half's step.
        step = kSpinStepUpperHalf;
    } else if (downRect.contains(point)) {
        if (downState == kSpinPressed) {
            downState = kSpinHover;
            RedrawNow();
        }
        step = kSpinStepLowerHalf;
    } else {
        // A release outside both halves reports nothing and keeps any pressed state.
        return;
    }
    // The signal is emitted directly, so receivers in the same thread run before this returns.
    emit deltaPos(ControlId(), step);
}
