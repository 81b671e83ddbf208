// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/focus_frame.h"

#include <QPainter>

// Strokes a dotted one-pixel outline just inside the rectangle in difference mode, so it inverts
// what lies beneath, then restores the painter's state.
void DrawFocusFrame(QPainter& painter, const QRect& frame) {
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Difference);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.restore();
}
