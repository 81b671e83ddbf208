// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the probe (what the window runs on every file added) on arbitrary bytes, with the
// facts the direct-join check compares.

#include <cstddef>
#include <cstdint>

#include "engine/media_file.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ProbeFile(kFuzzInputName);
    return 0;
}
