// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether Num Lock is on. The time control lets keys through only while it is.

#include <optional>

// On X11 the keyboard's locked modifiers tell; where they cannot be read (Wayland, the
// offscreen platform) Num Lock is taken as on, so keys keep their usual meaning.
bool IsNumLockOn();

// Tests fix the answer; nullopt asks the keyboard again.
void SetNumLockStateForTesting(std::optional<bool> state);
