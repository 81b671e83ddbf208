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

const char* WorkerFailureText(WorkerFailure step) {
    switch (step) {
        case WorkerFailure::kOpenInput:
            return "cannot be opened";
        case WorkerFailure::kStreamInfo:
            return "its streams cannot be read";
        case WorkerFailure::kDecoder:
            return "a decoder cannot be opened";
        case WorkerFailure::kOutputContext:
            return "no container is known for the output name";
        case WorkerFailure::kOutputStreams:
            return "its streams cannot be copied into the output";
        case WorkerFailure::kOpenOutput:
            return "the output file cannot be created";
        case WorkerFailure::kHeader:
            return "the output header cannot be written";
        case WorkerFailure::kEncoder:
            return "the encoder cannot be set up";
        case WorkerFailure::kDecode:
            return "it cannot be decoded (a stream stopped decoding altogether)";
        case WorkerFailure::kRead:
            return "it cannot be read to the end point";
        case WorkerFailure::kEncode:
            return "the picture or sound cannot be encoded";
        case WorkerFailure::kAudioChannels:
            return "the sound cannot be encoded with more than 8 channels";
        case WorkerFailure::kWrite:
            return "the output cannot be written";
        case WorkerFailure::kTrailer:
            return "the output cannot be finished";
        case WorkerFailure::kNothingWritten:
            return "nothing was written";
        case WorkerFailure::kPlaceOutput:
            return "the finished output cannot be given its name";
        case WorkerFailure::kNone:
            break;
    }
    return "it failed";
}

bool IsOutputFailure(WorkerFailure step) {
    return step == WorkerFailure::kOutputContext || step == WorkerFailure::kOpenOutput ||
           step == WorkerFailure::kHeader || step == WorkerFailure::kWrite ||
           step == WorkerFailure::kTrailer || step == WorkerFailure::kPlaceOutput;
}
