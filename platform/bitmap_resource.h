// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Artwork compiled into the program, found by resource number: ":/bitmaps/<number>.svg" (drawn
// at the size given, else at its own size, sharp on high-DPI screens) or ":/bitmaps/<number>.png".
// A missing number gives a null pixmap.
QPixmap LoadBitmapResource(int resourceNumber, QSize size = QSize());

// A skin picture ("bk.png", ...): "./images/<name>" of the current directory first, so a user
// can reskin the window, then the program's own skins folder (beside the executable, or the
// installed data folder), then the built-in copy (drawn from its SVG at the screen's pixel ratio,
// so it stays sharp on high-DPI screens; ":/images/<name>" without one). Null when none exists.
QPixmap LoadSkinPicture(const QString& fileName);
