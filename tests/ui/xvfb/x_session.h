// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A test's own connection to the X server: finds a process's shown windows, types into them as
// a user does (XTest) and kills a window's client as a window manager's "kill" does. Xlib stays
// inside x_session.cpp, so its macros never meet Qt's headers.

#include <QRect>
#include <cstdint>
#include <initializer_list>
#include <vector>

class XSession {
  public:
    using WindowId = unsigned long;
    // Keys by their X key symbol names ("space", "Return", "Control_L", "e").
    using KeyName = const char*;

    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool Ok() const { return display_ != nullptr; }

    // The shown top-level windows of a process (by _NET_WM_PID), bottom first.
    std::vector<WindowId> WindowsOf(int64_t pid) const;
    // The window's rectangle on the screen.
    QRect Geometry(WindowId window) const;
    // Points at the window, gives it the keyboard, presses the keys in order and lets them go
    // in reverse (modifiers first).
    void Type(WindowId window, std::initializer_list<KeyName> keys) const;
    // Ends the window's connection to the X server.
    void KillClientOf(WindowId window) const;

  private:
    void* display_;  // Display*
};
