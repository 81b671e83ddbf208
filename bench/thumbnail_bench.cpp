// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-bench-thumbnail FILE TIME RUNS OUTPUT: the engine's still frame without process
// start-up. Writes RUNS still frames of FILE at TIME (seconds, the picture shown then) into
// OUTPUT, as trimbly-cli thumbnail does, and prints the mean seconds per still frame.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/media_file.h"
#include "engine/thumbnail.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: trimbly-bench-thumbnail FILE TIME RUNS OUTPUT\n");
        return 2;
    }
    StillFrameRequest request;
    request.path = argv[1];
    request.timeSec = std::atof(argv[2]);
    const int runs = std::atoi(argv[3]);
    auto grab = [&] {
        return WriteStillFrameImage(request, argv[4], ThumbnailTarget::kReplace).ok();
    };
    if (runs < 1 || !grab()) {  // the first run also warms the file cache
        std::fprintf(stderr, "trimbly-bench-thumbnail: no still frame of %s\n", argv[1]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        grab();
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%.4f\n", elapsed.count() / runs);
    return 0;
}
