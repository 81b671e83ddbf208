// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The slow-reader test switch (engine/test_switches.h) for the tests of one process: while a
// SlowReads lives, every read of a media file through the engine's own reader waits first.

#include <stdlib.h>

#include <string>

#include "engine/test_switches.h"

class SlowReads {
  public:
    explicit SlowReads(int delayMs) {
        setenv(kTestReadDelayVariable, std::to_string(delayMs).c_str(), 1);
    }
    ~SlowReads() { unsetenv(kTestReadDelayVariable); }
    SlowReads(const SlowReads&) = delete;
    SlowReads& operator=(const SlowReads&) = delete;
};
