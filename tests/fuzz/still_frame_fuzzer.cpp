// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the still frame (probe, seek, decode forward, turn, RGB and JPEG) on arbitrary
// bytes. The first byte picks the time asked for and the kind of picture, so the seeks are fuzzed
// too.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/media_file.h"
#include "engine/thumbnail.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr double kSecondsPerStep = 0.25;
constexpr int kTimeSteps = 16;

std::string StillPath() {
    return (std::filesystem::temp_directory_path() /
            ("trimbly-fuzz-still-" + std::to_string(::getpid()) + ".jpg"))
        .string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string stillPath = StillPath();
    FuzzInput input(data, size);
    if (!ProbeFile(kFuzzInputName).usable()) {
        return 0;
    }
    StillFrameRequest request;
    request.path = kFuzzInputName;
    request.timeSec = size > 0 ? (data[0] % kTimeSteps) * kSecondsPerStep : 0;
    request.kind =
        size > 0 && data[0] >= 128 ? StillFrameKind::kShownAt : StillFrameKind::kKeyFrame;
    GrabStillFrame(request);
    WriteStillFrameImage(request, stillPath, ThumbnailTarget::kReplace);
    return 0;
}
