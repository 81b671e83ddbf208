// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The re-encode method, called by the conversion worker at the steps of each entry.

struct ConversionJob;
struct WorkerState;

enum class ReencodeLoopEnd {
    kEntryEnded,   // end of input, read error, clip length reached or stop request
    kEntryFailed,  // a decoder error: the entry is failed, the job goes on with the next entry
    kJobFailed,    // a failure that ends the job
};

// At the head of every entry after the first: moves the stream that ended earlier up to the
// other's end on the joined time line.
void ReencodeAdvanceTimeline(ConversionJob& job, WorkerState& state);
// Output streams (entry 0) and encoders (every entry). Negative: the job ends.
int ReencodeSetupOutputs(ConversionJob& job, WorkerState& state);
// After the header is written: scaler, resampler, frames and picture buffer. Negative: job ends.
int ReencodeSetupConverters(ConversionJob& job, WorkerState& state);
// The packet loop of one entry, with the drain of decoders and encoders at its end.
ReencodeLoopEnd ReencodePacketLoop(ConversionJob& job, WorkerState& state);
