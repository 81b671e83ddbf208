// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/x_display.h"

#include <X11/Xlib.h>

bool CanOpenXDisplay() {
    // Null makes Xlib use DISPLAY; the probe connection is closed at once.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}
