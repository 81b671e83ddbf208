// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyboard focus of the skinned controls: a dotted frame that inverts what lies under it, so
// it shows on any picture or colour.

#include <QRect>

class QPainter;

void DrawFocusFrame(QPainter& painter, const QRect& frame);
