// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The still frame in the preview: where a picture goes in a target (centred, its shape kept,
// touching two opposite edges) and drawing it there.

#include <QRect>
#include <QSize>

class QImage;
class QPainter;

// The rectangle of a picture of `picture` size fitted into a target of `target` size at (0,0):
// a relatively taller picture fills the height and is centred across, a wider one fills the
// width and is centred down. Empty for an empty picture or target.
QRect ThumbnailRect(QSize picture, QSize target);

// Draws the picture stretched smoothly into its fitted rectangle of `target`; a null picture
// draws nothing.
void DrawStillPicture(QPainter& painter, const QRect& target, const QImage& picture);
