// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-bench-exact exact FILE START END OUTPUT RUNS: the engine's exact cut without process
// start-up; prints the mean seconds per cut and the bit rate the head was encoded at (bit/s).
// trimbly-bench-exact check FILE START END OUTPUT RUNS: a direct cut, then the reading back of its
// output; prints the mean seconds of each.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/exact_cut.h"
#include "engine/output_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int RunExact(const std::string& file, double start, double end, const std::string& output,
             int runs) {
    ExactCutRequest request;
    request.input = file;
    request.startSec = start;
    request.endSec = end;
    request.outputName = output;
    double seconds = 0;
    int64_t bitRate = 0;
    for (int i = 0; i <= runs; ++i) {  // the first run warms the file cache
        std::filesystem::remove(output);
        const Clock::time_point begin = Clock::now();
        const ExactCutResult result = RunExactCut(request);
        if (result.outcome != ExactCutOutcome::kDone) {
            std::fprintf(stderr, "trimbly-bench-exact: the cut failed: %s\n",
                         SpliceRefusalText(result.refusal));
            return 1;
        }
        seconds += i > 0 ? Since(begin) : 0;
        bitRate = result.encodedBitRate;
    }
    std::printf("%.4f %lld\n", seconds / runs, static_cast<long long>(bitRate));
    return 0;
}

int RunCheck(const std::string& file, double start, double end, const std::string& output,
             int runs) {
    double cutSeconds = 0;
    double checkSeconds = 0;
    for (int i = 0; i <= runs; ++i) {
        std::filesystem::remove(output);
        // The worker's own record: the cut alone, without the reading back a Job adds.
        const std::shared_ptr<ConversionJob> job = std::make_shared<ConversionJob>();
        job->currentFile = kNoCurrentFile;
        job->fileCount = 1;
        job->inputPaths[0] = file;
        job->outputPaths[0] = output;
        job->clipStartSec[0] = start;
        job->clipEndSec[0] = end;
        job->clipLengthSec[0] = end - start;
        job->reEncode = 0;
        job->isJoin = 0;
        job->stopRequested = 0;
        Clock::time_point begin = Clock::now();
        std::thread worker([job] { ConversionWorker(job.get()); });
        worker.join();
        if (job->fileResults[0] != kFileDone) {
            std::fprintf(stderr, "trimbly-bench-exact: the direct cut failed\n");
            return 1;
        }
        cutSeconds += i > 0 ? Since(begin) : 0;
        begin = Clock::now();
        const OutputPromise promise = PromiseForCut(file, start, end, Method::kStreamCopy);
        const OutputCheck check = CheckOutput(job->outputWritten, promise);
        if (!check.passed()) {
            std::fprintf(stderr, "trimbly-bench-exact: %s\n", DescribeOutputCheck(check).c_str());
            return 1;
        }
        checkSeconds += i > 0 ? Since(begin) : 0;
    }
    std::printf("%.4f %.4f\n", cutSeconds / runs, checkSeconds / runs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: trimbly-bench-exact exact|check FILE START END OUTPUT RUNS\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int runs = std::max(1, std::atoi(argv[6]));
    const double start = std::atof(argv[3]);
    const double end = std::atof(argv[4]);
    if (mode == "exact") {
        return RunExact(argv[2], start, end, argv[5], runs);
    }
    if (mode == "check") {
        return RunCheck(argv[2], start, end, argv[5], runs);
    }
    std::fprintf(stderr, "trimbly-bench-exact: unknown mode %s\n", mode.c_str());
    return 2;
}
