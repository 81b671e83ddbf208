// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-bench-preview-frames: the preview's still frames and sound strip inside one process.
//   jumps FILE TIMES...     one still-frame source; the picture shown at each time in turn (each a
//                           seek), then one picture forward from each; prints the medians in ms
//   waveform FILE FOLDER    the peaks of FILE computed with an empty cache in FOLDER, then read
//                           back from it; prints both in ms
// Pictures are made at the preview's size (640x360), as the window asks for them.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/still_frame_source.h"
#include "engine/waveform.h"

namespace {

constexpr PictureBox kPreviewBox = {640, 360};
constexpr int kStepsPerJump = 5;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

int Jumps(const char* path, const std::vector<double>& times) {
    StillFrameSource source;
    if (source.Open(path) != MediaRefusal::kNone || !source.PictureAt(0, {}, kPreviewBox).ok()) {
        std::fprintf(stderr, "trimbly-bench-preview-frames: cannot open %s\n", path);
        return 1;
    }
    std::vector<double> jumps;
    std::vector<double> steps;
    for (const double t : times) {
        auto start = Clock::now();
        if (!source.PictureAt(t, StillFrameKind::kShownAt, kPreviewBox).ok()) {
            return 1;
        }
        jumps.push_back(MsSince(start));
        for (int i = 0; i < kStepsPerJump; ++i) {
            start = Clock::now();
            if (!source.NextPicture(kPreviewBox).ok()) {
                return 1;
            }
            steps.push_back(MsSince(start));
        }
    }
    std::printf("jump %.2f\nstep %.2f\nstep-max %.2f\n", Median(jumps), Median(steps),
                *std::max_element(steps.begin(), steps.end()));
    return 0;
}

int Peaks(const char* path, const char* folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    WaveformRequest request;
    request.path = path;
    request.cacheFolder = folder;
    auto start = Clock::now();
    const Waveform computed = ComputeWaveform(request);
    const double computeMs = MsSince(start);
    start = Clock::now();
    const Waveform cached = ComputeWaveform(request);
    const double cachedMs = MsSince(start);
    if (!computed.ok() || computed.fromCache || !cached.fromCache) {
        std::fprintf(stderr, "trimbly-bench-preview-frames: no peaks of %s\n", path);
        return 1;
    }
    std::printf("waveform %.1f\ncached %.1f\n", computeMs, cachedMs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[1] : "";
    if (mode == "jumps" && argc > 3) {
        std::vector<double> times;
        for (int i = 3; i < argc; ++i) {
            times.push_back(std::atof(argv[i]));
        }
        return Jumps(argv[2], times);
    }
    if (mode == "waveform" && argc == 4) {
        return Peaks(argv[2], argv[3]);
    }
    std::fprintf(stderr,
                 "usage: trimbly-bench-preview-frames jumps FILE TIME...\n"
                 "       trimbly-bench-preview-frames waveform FILE CACHE-FOLDER\n");
    return 2;
}
