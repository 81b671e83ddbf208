// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-bench-thumbnail FILE TIME RUNS OUTPUT: the engine's still frame without process
// start-up. Grabs RUNS still frames of FILE at TIME (seconds) into OUTPUT, as the main window does,
// and prints the mean seconds per still frame.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/conversion_job.h"
#include "engine/thumbnail.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: trimbly-bench-thumbnail FILE TIME RUNS OUTPUT\n");
        return 2;
    }
    const double atSec = std::atof(argv[2]);
    const int runs = std::atoi(argv[3]);
    ConversionJob* job = GetConversionJob();
    auto grab = [&] {
        job->inputPath = argv[1];
        job->thumbnailPath = argv[4];
        job->currentFile = 0;
        job->clipStartSec[0] = atSec;
        return GrabThumbnail(job) == kThumbnailWritten;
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
