// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/conversion_job.h"

#include <algorithm>

ConversionJob* GetConversionJob() {
    // Built on first use; the record is large (three arrays of 9999 strings).
    static ConversionJob* const job = [] {
        static ConversionJob record;
        record.inputPath.clear();
        record.currentFile = kNoCurrentFile;
        record.lastError = 0;
        record.progressPercent = 0;
        record.stopRequested = 0;
        record.pcmAudio = 0;
        record.keepSourceBitRate = 0;
        // The window's stop has finished what was converted so far; a Job decides by its
        // request instead.
        record.keepStoppedOutput = 1;
        return &record;
    }();
    return job;
}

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
    if (!(lengthSec > 0)) {
        job.progressPercent = 0;
    } else {
        const double clock = std::max(job.videoClockSec, job.audioClockSec);
        job.progressPercent =
            static_cast<int32_t>(std::clamp(clock * 100.0 / lengthSec, 0.0, 100.0));
    }
    NotifyJobProgress(job);
}
