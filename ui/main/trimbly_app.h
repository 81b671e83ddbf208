// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// TrimblyApp: starts the program. It checks for a display (and prints one clear line instead
// of crashing when there is none), starts Qt on X11 also in a Wayland session (the preview
// player can only draw into an X11 window), runs the main window modally and ends with exit
// code 0 when it closes, also when SIGTERM, SIGHUP or SIGINT closes it or the display goes away.

#include <QStringList>

class TrimblyApp {
  public:
    // "trimbly <version>"; needs no display.
    static QString VersionText();

    // Whether the window system can be reached: the platform chosen (or implied by the
    // session) and, for X11, a display that accepts a connection. On false, `problem` says why.
    static bool DisplayAvailable(QString* problem);

    // Runs the program and returns the process's exit code.
    int InitInstance(int& argc, char** argv);
};
