// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the still frame (probe, seek, decode, turn, JPEG) on arbitrary bytes. The first
// byte picks the time asked for, so the seeks are fuzzed too.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/conversion_job.h"
#include "engine/media_probe.h"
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
    const double atSec = size > 0 ? (data[0] % kTimeSteps) * kSecondsPerStep : 0;
    FuzzInput input(data, size);
    ConversionJob* job = GetConversionJob();
    job->inputPath = kFuzzInputName;
    if (ProbeMedia(job) != kProbeOk) {
        return 0;
    }
    job->thumbnailPath = stillPath;
    job->currentFile = 0;
    job->clipStartSec[0] = atSec;
    GrabThumbnail(job);
    return 0;
}
