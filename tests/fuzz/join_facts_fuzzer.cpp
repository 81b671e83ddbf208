// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: what the direct-join check reads of a file (codecs, sound, and the H.264 stream
// headers, parsed from the codec header or from the first packets) on arbitrary bytes, with a
// record that has probed nothing.

#include <cstddef>
#include <cstdint>

#include "engine/conversion_job.h"
#include "engine/join_rules.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    // The record is large; one for the whole run, never filled.
    static const auto* const unprobed = new ConversionJob();
    JoinFileFacts facts;
    ReadJoinFileFacts(kFuzzInputName, *unprobed, facts);
    return 0;
}
