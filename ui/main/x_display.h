// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the X server named by DISPLAY accepts a connection. Kept apart from Qt's headers,
// which clash with Xlib's macros.
bool CanOpenXDisplay();
