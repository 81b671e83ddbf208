// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the probe (what the main window runs on every file added) on arbitrary bytes.

#include <cstddef>
#include <cstdint>

#include "engine/conversion_job.h"
#include "engine/media_probe.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    ConversionJob* job = GetConversionJob();
    job->inputPath = kFuzzInputName;
    ProbeMedia(job);
    return 0;
}
