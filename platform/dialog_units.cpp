// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dialog_units.h"

#include <cstdlib>

#include "platform/platform_constants.h"

namespace {

int BaseX(DialogFont font) {
    return font == DialogFont::ShellDlg9 ? kShellDlg9BaseX : kShellDlg8BaseX;
}

int BaseY(DialogFont font) {
    return font == DialogFont::ShellDlg9 ? kShellDlg9BaseY : kShellDlg8BaseY;
}

// value * numerator / denominator, rounded half away from zero.
int MultiplyDivide(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(std::abs(value)) * numerator;
    // Adding half the denominator before the integer division rounds a half up on the magnitude: 3
    // units in ShellDlg8 X give 18 / 4 = 4.5, and (36 + 4) / 8 = 5; -3 then gives -5.
    const int magnitude = static_cast<int>((2 * product + denominator) / (2LL * denominator));
    return value < 0 ? -magnitude : magnitude;
}

}  // namespace

int DialogUnitsToPixelsX(DialogFont font, int units) {
    return MultiplyDivide(units, BaseX(font), kDialogUnitsPerBaseX);
}

int DialogUnitsToPixelsY(DialogFont font, int units) {
    return MultiplyDivide(units, BaseY(font), kDialogUnitsPerBaseY);
}

QSize DialogSizeToPixels(DialogFont font, int width, int height) {
    return {DialogUnitsToPixelsX(font, width), DialogUnitsToPixelsY(font, height)};
}

QRect DialogRectToPixels(DialogFont font, int x, int y, int width, int height) {
    const int left = DialogUnitsToPixelsX(font, x);
    const int top = DialogUnitsToPixelsY(font, y);
    // The right and bottom edges are converted from x + width, not by adding a converted width:
    // for x 3 and width 3 (ShellDlg8 X) the left is 5 and the right 9, a width of 4, where 3 units
    // alone round to 5.
    const int right = DialogUnitsToPixelsX(font, x + width);
    const int bottom = DialogUnitsToPixelsY(font, y + height);
    return {left, top, right - left, bottom - top};
}

QFont DialogTemplateFont(DialogFont font) {
    QFont result;
    result.setPixelSize(font == DialogFont::ShellDlg9 ? kShellDlg9PixelSize : kShellDlg8PixelSize);
    return result;
}
