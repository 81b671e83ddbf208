// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/still_frame.h"

#include <QImage>
#include <QPainter>
#include <cmath>

QRect ThumbnailRect(QSize picture, QSize target) {
    if (picture.isEmpty() || target.isEmpty()) {
        return {};
    }
    const double width = target.width();
    const double height = target.height();
    const double pictureShape = static_cast<double>(picture.height()) / picture.width();
    const double targetShape = height / width;
    // A picture as tall as the target relative to its width, or taller, fills the full height and
    // is centred across.
    if (pictureShape >= targetShape) {
        const double w = std::floor(height / pictureShape);
        const int left = static_cast<int>((width - w) / 2.0);
        const int right = static_cast<int>(w + (width - w) / 2.0);
        // QRect's two-point form includes both corners, so the far edges are one less than right
        // and bottom.
        return QRect(QPoint(left, 0), QPoint(right - 1, target.height() - 1));
    }
    // For example, 1920x1080 into 400x300: the shape 0.5625 is below 0.75, so h = 225, top = 37,
    // bottom = 262, giving rows 37 to 261.
    const double h = std::floor(pictureShape * width);
    const int top = static_cast<int>((height - h) / 2.0);
    const int bottom = static_cast<int>(h + (height - h) / 2.0);
    return QRect(QPoint(0, top), QPoint(target.width() - 1, bottom - 1));
}

void DrawStillPicture(QPainter& painter, const QRect& target, const QImage& picture) {
    const QRect fitted = ThumbnailRect(picture.size(), target.size());
    if (fitted.isEmpty()) {
        return;
    }
    // The picture was made at the preview's size in device pixels; a different size is
    // stretched smoothly.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The fitted rectangle is relative to (0,0), so it is moved to the target's corner.
    painter.drawImage(fitted.translated(target.topLeft()), picture);
    painter.restore();
}
