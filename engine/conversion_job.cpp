#include "engine/conversion_job.h"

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
