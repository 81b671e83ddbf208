// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/xvfb/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// Casts the untyped pointer the header stores back to Xlib's Display, so the header never has to
// include Xlib.
Display* DisplayOf(void* display) {
    return static_cast<Display*>(display);
}

}  // namespace

// XOpenDisplay(nullptr) connects to the server named by the DISPLAY environment variable; if that
// fails, display_ stays null and Ok() returns false.
XSession::XSession() : display_(XOpenDisplay(nullptr)) {}

XSession::~XSession() {
    if (display_ != nullptr) {
        XCloseDisplay(DisplayOf(display_));
    }
}

// Checks only the direct children of the root, in XQueryTree's stacking order (bottom first). A
// window counts when it is viewable and its _NET_WM_PID is exactly pid.
std::vector<XSession::WindowId> XSession::WindowsOf(int64_t pid) const {
    std::vector<WindowId> found;
    Display* display = DisplayOf(display_);
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // XQueryTree writes the root it found back into root. If it fails, the list comes back empty.
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) {
        return found;
    }
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
            attributes.map_state != IsViewable) {
            continue;
        }
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Asks for one 32-bit CARDINAL item. Windows without the property return no data and are
        // skipped.
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data != nullptr) {
            // Format 32 properties come as longs.
            if (items == 1 &&
                *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid)) {
                found.push_back(children[i]);
            }
            // Each property buffer is freed whether or not the pid matched.
            XFree(data);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The size comes from the window's attributes. The position comes from translating its origin
// (0,0) into root coordinates, so the result is in screen pixels. A failed attribute read returns
// an empty QRect.
QRect XSession::Geometry(WindowId window) const {
    Display* display = DisplayOf(display_);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return {};
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

void XSession::Type(WindowId window, std::initializer_list<KeyName> keys) const {
    Display* display = DisplayOf(display_);
    const QPoint centre = Geometry(window).center();
    // Screen -1 means the current screen.
    XTestFakeMotionEvent(display, -1, centre.x(), centre.y(), CurrentTime);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    for (KeyName key : keys) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(key)), True,
                          CurrentTime);
    }
    // Releasing in reverse turns {"Control_L", "e"} into Control down, e down, e up, Control up,
    // which is Ctrl+E.
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(*key)), False,
                          CurrentTime);
    }
    // Flushes the fake events and waits until the server has handled them, so the caller's next
    // check sees their effect.
    XSync(display, False);
}

void XSession::KillClientOf(WindowId window) const {
    XKillClient(DisplayOf(display_), window);
    // Waits for the server, so the client is gone before this returns.
    XSync(DisplayOf(display_), False);
}
