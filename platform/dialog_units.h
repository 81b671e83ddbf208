// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Dialog units of the window templates to pixels, rounded as the templates were (each edge
// is converted on its own, halves away from zero).

#include <QFont>
#include <QRect>
#include <QSize>

enum class DialogFont {
    ShellDlg8,  // "MS Shell Dlg" 8 point, and "Microsoft Sans Serif" 8 point
    ShellDlg9,  // "MS Shell Dlg" 9 point
};

int DialogUnitsToPixelsX(DialogFont font, int units);
int DialogUnitsToPixelsY(DialogFont font, int units);
QSize DialogSizeToPixels(DialogFont font, int width, int height);
QRect DialogRectToPixels(DialogFont font, int x, int y, int width, int height);

// A font of the template's size, for the widgets laid out in its units.
QFont DialogTemplateFont(DialogFont font);
