// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/test_switches.h"

#include <cstdlib>

namespace {

// A whole number from the environment; `off` when unset, not a number or negative.
[[maybe_unused]] int ReadSwitch(const char* name, int off) {
    const char* text = std::getenv(name);
    if (!text || *text == '\0') {
        return off;
    }
    char* end = nullptr;
    // Base 10, and `end` must reach the end of the text, so trailing text such as "12ms" gives
    // `off`.
    const long value = std::strtol(text, &end, 10);
    // The cap keeps the value within int range for the cast below.
    constexpr long kLargest = 1000000;
    if (*end != '\0' || value < 0 || value > kLargest) {
        return off;
    }
    return static_cast<int>(value);
}

}  // namespace

#ifdef TRIMBLY_TEST_SWITCHES

bool TestSwitchesBuiltIn() {
    return true;
}

int TestReadDelayMs() {
    return ReadSwitch(kTestReadDelayVariable, 0);
}

int TestAbortAtPercent() {
    // Off is -1 rather than 0 because ReadSwitch accepts 0, and 0 percent is a point at which the
    // job can abort.
    return ReadSwitch(kTestAbortVariable, -1);
}

#else

bool TestSwitchesBuiltIn() {
    return false;
}

int TestReadDelayMs() {
    return 0;
}

int TestAbortAtPercent() {
    return -1;
}

#endif
