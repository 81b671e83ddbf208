// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/offscreen_painter.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>

namespace {

// Printers and picture recordings take drawing commands rather than pixels, so they are drawn into
// directly without a buffer.
bool DrawsStraight(const QPaintDevice* device) {
    const int type = device->devType();
    return type == QInternal::Printer || type == QInternal::Picture;
}

}  // namespace

QRect OffscreenPainter::ClippingBox(const QPainter& target) {
    const QPaintDevice* device = target.device();
    // The whole device, mapped back through the inverse world transform into the painter's logical
    // coordinates.
    QRect box =
        target.worldTransform().inverted().mapRect(QRect(0, 0, device->width(), device->height()));
    // The region being painted is kept in the engine's device coordinates, which include the
    // offset of a widget inside its window.
    if (QPaintEngine* engine = target.paintEngine()) {
        const QRegion system = engine->systemClip();
        if (!system.isEmpty()) {
            box &= target.deviceTransform().inverted().mapRect(system.boundingRect());
        }
    }
    if (target.hasClipping()) {
        // The painter's own clip is already in logical coordinates, so it only narrows the box.
        box &= target.clipBoundingRect().toAlignedRect();
    }
    return box;
}

OffscreenPainter::OffscreenPainter(QPainter& target, std::optional<QRect> area, bool copyIn)
    : target_(target) {
    QPaintDevice* device = target.device();
    offScreen_ = !DrawsStraight(device);
    // With no area given, the buffer covers the clipping box.
    area_ = area ? *area : ClippingBox(target);
    if (!offScreen_) {
        painter_ = &target_;
        if (!copyIn) {
            // Drawing straight to the target without copy-in first clears the area, just as a
            // fresh buffer would start filled with the background.
            target_.fillRect(area_, target_.background());
        }
        return;
    }

    // The area as it lands on the device under the world transform; the buffer covers exactly this
    // rectangle.
    deviceArea_ = target.worldTransform().mapRect(area_);
    const qreal ratio = device->devicePixelRatio();
    const int type = device->devType();
    // Only images and pixmaps can be read back; any other device takes the transparent overlay
    // path when copy-in is asked for.
    const bool readable = type == QInternal::Image || type == QInternal::Pixmap;
    if (copyIn && readable) {
        // Device units are device-independent pixels; the device's own pixels are scaled.
        const QRect pixels(QPointF(deviceArea_.topLeft() * ratio).toPoint(),
                           QSizeF(deviceArea_.size() * ratio).toSize());
        QImage image = type == QInternal::Image
                           ? static_cast<QImage*>(device)->copy(pixels)
                           : static_cast<QPixmap*>(device)->copy(pixels).toImage();
        buffer_ = QPixmap::fromImage(std::move(image));
    } else {
        buffer_ = QPixmap(QSizeF(deviceArea_.size() * ratio).toSize());
        // A transparent start lets the target show through where nothing is drawn; otherwise the
        // background colour fills the whole buffer.
        buffer_.fill(copyIn ? QColor(Qt::transparent) : target.background().color());
        overlay_ = copyIn;
    }
    // With the ratio set, the buffer is addressed in device-independent units like the target.
    buffer_.setDevicePixelRatio(ratio);

    bufferPainter_.begin(&buffer_);
    bufferPainter_.setFont(target.font());
    bufferPainter_.setPen(target.pen());
    bufferPainter_.setBrush(target.brush());
    bufferPainter_.setBackground(target.background());
    bufferPainter_.setRenderHints(target.renderHints());
    // Drawing at the area's coordinates lands in the buffer.
    QTransform transform = target.worldTransform();
    // The translation moves the area's corner to the buffer origin: with a device area whose left
    // edge is 10, a shape at x = 10 lands at buffer x = 0.
    transform *= QTransform::fromTranslate(-deviceArea_.left(), -deviceArea_.top());
    bufferPainter_.setTransform(transform);
    painter_ = &bufferPainter_;
}

OffscreenPainter::~OffscreenPainter() {
    if (!offScreen_) {
        return;
    }
    bufferPainter_.end();
    // deviceArea_ already holds device coordinates, so the transform is reset to draw there; save
    // and restore hand the caller's painter back unchanged.
    target_.save();
    target_.resetTransform();
    // Source replaces the area outright, alpha included; SourceOver blends a buffer that started
    // transparent over what is already painted.
    target_.setCompositionMode(overlay_ ? QPainter::CompositionMode_SourceOver
                                        : QPainter::CompositionMode_Source);
    target_.drawPixmap(deviceArea_.topLeft(), buffer_);
    target_.restore();
}
