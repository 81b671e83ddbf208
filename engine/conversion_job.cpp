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
        return &record;
    }();
    return job;
}

void RecordWorkerFailure(ConversionJob& job, WorkerFailure step, int code) {
    job.failureStep = step;
    job.failureCode = code;
}

void UpdateJobProgress(ConversionJob& job, double lengthSec) {
    if (!(lengthSec > 0)) {
        job.progressPercent = 0;
        return;
    }
    const double clock = std::max(job.videoClockSec, job.audioClockSec);
    job.progressPercent = static_cast<int32_t>(std::clamp(clock * 100.0 / lengthSec, 0.0, 100.0));
}
