// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets share: the name under which the fuzzed bytes are opened (through the
// engine's in-memory input, a custom AVIOContext) and a quiet FFmpeg log.

#include <cstddef>
#include <cstdint>

// No extension, so that only the bytes pick the demuxer.
inline constexpr const char* kFuzzInputName = "fuzz-input";

// Makes the bytes the content of kFuzzInputName until the object goes.
class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size);
    FuzzInput(const FuzzInput&) = delete;
    FuzzInput& operator=(const FuzzInput&) = delete;
    ~FuzzInput();
};
