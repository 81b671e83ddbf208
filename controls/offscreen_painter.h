// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// OffscreenPainter: flicker-free painting. Created on the painter of a paint handler, it collects
// all drawing of an area in an off-screen buffer and copies the result to the target in one step
// when it is destroyed; nothing drawn through it reaches the target before that.
//
//     QPainter painter(this);
//     OffscreenPainter dc(painter);            // area: the painter's clipping box
//     dc->fillRect(...);              // draw through dc like through a QPainter
//
// The area is given in the target's logical coordinates and stays addressable by them. Without
// the copy-in flag the buffer starts filled with the target's background colour and replaces
// the area. With it, the buffer starts as a copy of the target's pixels when the target can be
// read back (an image or a pixmap); on a widget, whose pixels under the control are the
// parent's already painted background, it starts transparent and is laid over them, which
// shows the same picture. Printing and recording targets are drawn into directly.

#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <optional>

class OffscreenPainter {
  public:
    explicit OffscreenPainter(QPainter& target, std::optional<QRect> area = std::nullopt,
                              bool copyIn = false);
    ~OffscreenPainter();
    OffscreenPainter(const OffscreenPainter&) = delete;
    OffscreenPainter& operator=(const OffscreenPainter&) = delete;

    QPainter* operator->() { return painter_; }
    QPainter& Painter() { return *painter_; }
    // The area being painted, logical units of the target.
    QRect Area() const { return area_; }
    // False when the drawing goes straight to the target.
    bool IsOffScreen() const { return offScreen_; }

    // The target's clipping box: the painter's clip, within the region being painted; the
    // whole device when neither is set.
    static QRect ClippingBox(const QPainter& target);

  private:
    QPainter& target_;
    QRect area_;
    QRect deviceArea_;
    bool offScreen_ = false;
    bool overlay_ = false;  // laid over the target instead of replacing it
    QPixmap buffer_;
    QPainter bufferPainter_;
    QPainter* painter_ = nullptr;
};
