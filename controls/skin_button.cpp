// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/skin_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>

#include "controls/control_constants.h"
#include "controls/offscreen_painter.h"
#include "platform/bitmap_resource.h"

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
}

void SkinButton::SetBitmaps(int hoverId, int normalId, int pressedId, int spareId) {
    hoverBitmap = LoadBitmapResource(hoverId);
    normalBitmap = LoadBitmapResource(normalId);
    pressedBitmap = LoadBitmapResource(pressedId);
    spareBitmap = LoadBitmapResource(spareId);
    update();
}

void SkinButton::SetTextDrawing(bool on, QRect area) {
    drawsText = on;
    textArea = area;
    update();
}

QSize SkinButton::sizeHint() const {
    return normalBitmap.isNull() ? QSize(16, 16) : normalBitmap.deviceIndependentSize().toSize();
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter target(this);
    // The window behind shows through the pictures' transparent parts.
    OffscreenPainter dc(target, rect(), true);
    // Unscaled from the top-left corner, cut to the button. The pressed picture replaces the
    // others rather than blending over them.
    const QPixmap& picture =
        isDown() ? pressedBitmap : (hovering && isEnabled() ? hoverBitmap : normalBitmap);
    if (!picture.isNull()) {
        dc->drawPixmap(QPointF(0, 0), picture);
    }
    if (drawsText && !text().isEmpty()) {
        dc->setPen(ColourFromColorref(kButtonTextColorref));
        dc->setFont(font());
        dc->drawText(textArea.isEmpty() ? rect() : textArea, Qt::AlignCenter | Qt::TextHideMnemonic,
                     text());
    }
}

// The first move over the button asks for a hover notice after the mouse has rested there.
void SkinButton::TrackMouse() {
    // A disabled button gets no mouse input, as on the desktop it was built for.
    if (!tracking && isEnabled()) {
        hoverTimer.start(kButtonHoverDelayMs, this);
        tracking = true;
    }
}

void SkinButton::enterEvent(QEnterEvent* event) {
    TrackMouse();
    QAbstractButton::enterEvent(event);
}

void SkinButton::mouseMoveEvent(QMouseEvent* event) {
    TrackMouse();
    QAbstractButton::mouseMoveEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    hoverTimer.stop();
    hovering = false;
    tracking = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SkinButton::timerEvent(QTimerEvent* event) {
    if (event->timerId() != hoverTimer.timerId()) {
        QAbstractButton::timerEvent(event);
        return;
    }
    hoverTimer.stop();
    hovering = true;
    update();
}
