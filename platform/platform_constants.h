// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers the platform layer is built on.

// Product name: the caption of the program's message boxes.
inline constexpr char kProductName[] = "Trimbly";

// Dialog templates are laid out in dialog units: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height. The base units are those
// of each template font at 96 dots per inch.
inline constexpr int kDialogUnitsPerBaseX = 4;
inline constexpr int kDialogUnitsPerBaseY = 8;
// "MS Shell Dlg" 8 point (also "Microsoft Sans Serif" 8): 1.5 x 1.625 pixels per unit.
inline constexpr int kShellDlg8BaseX = 6;
inline constexpr int kShellDlg8BaseY = 13;
inline constexpr int kShellDlg8PixelSize = 11;
// "MS Shell Dlg" 9 point: 1.75 x 1.875 pixels per unit.
inline constexpr int kShellDlg9BaseX = 7;
inline constexpr int kShellDlg9BaseY = 15;
inline constexpr int kShellDlg9PixelSize = 12;
