#include "engine/reencode.h"

extern "C" {
#include <libavutil/error.h>
}

#include "engine/conversion_job.h"
#include "engine/worker_state.h"

// Placeholder until the re-encode pipelines land: every re-encode job fails cleanly.
void ReencodeAdvanceTimeline(ConversionJob&, WorkerState&) {}
int ReencodeSetupOutputs(ConversionJob&, WorkerState&) {
    return AVERROR(ENOSYS);
}
int ReencodeSetupConverters(ConversionJob&, WorkerState&) {
    return AVERROR(ENOSYS);
}
ReencodeLoopEnd ReencodePacketLoop(ConversionJob&, WorkerState&) {
    return ReencodeLoopEnd::kJobFailed;
}
