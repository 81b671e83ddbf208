// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/conversion_job.h"

#include <algorithm>

void RecordWorkerFailure(ConversionJob& job, WorkerFailure step, int code) {
    job.failureStep = step;
    job.failureCode = code;
}

void NotifyJobProgress(ConversionJob& job) {
    if (job.progressed) {
        job.progressed();
    }
}

void UpdateJobProgress(ConversionJob& job, double lengthSec) {
    // This test also sends a NaN length to 0. A clock of 30 s in 120 s gives 25, and the clamp
    // keeps clocks past the length at 100.
    if (!(lengthSec > 0)) {
        job.progressPercent = 0;
    } else {
        const double clock = std::max(job.videoClockSec, job.audioClockSec);
        job.progressPercent =
            static_cast<int32_t>(std::clamp(clock * 100.0 / lengthSec, 0.0, 100.0));
    }
    NotifyJobProgress(job);
}
