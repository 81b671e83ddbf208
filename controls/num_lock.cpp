// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/num_lock.h"

#include <QGuiApplication>

// Xlib after Qt: its macros (None, Bool, Status) would clash with Qt's headers.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace {

// When set, this answer replaces the keyboard's for every caller of IsNumLockOn.
std::optional<bool> testState;

}  // namespace

void SetNumLockStateForTesting(std::optional<bool> state) {
    testState = state;
}

bool IsNumLockOn() {
    if (testState) {
        return *testState;
    }
    // There is no X11 interface without a GUI application or on another platform, and Num Lock
    // then counts as on.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (display == nullptr) {
        return true;
    }
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        return true;
    }
    const unsigned int mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    // A keyboard map that binds no modifier to Num_Lock gives a mask of 0, which counts as on;
    // otherwise the locked modifier bits decide.
    return mask == 0 || (state.locked_mods & mask) != 0;
}
