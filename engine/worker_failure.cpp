// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/worker_failure.h"

// Returns a fixed string literal, so the pointer stays valid for the whole run and must not be
// freed. Each text is a lowercase clause with no full stop, several of them speaking of the input
// as "it" or "its".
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
        case WorkerFailure::kInputRefused:
            return "it is refused";
        case WorkerFailure::kContainerCodec:
            return "the output container cannot hold a stream of the input without re-encoding";
        case WorkerFailure::kSegmentRefused:
            return "the segment cannot be cut";
        // kNone breaks out instead of returning. It then shares the fallback below with any value
        // outside the enumerators, such as an int 99 cast to WorkerFailure.
        case WorkerFailure::kNone:
            break;
    }
    // Reached only for kNone and for out-of-range values, since every named failure returns above.
    return "it failed";
}

// Seven steps count as the output's fault. kOutputStreams, kEncoder, kNothingWritten, kNone and
// every input or decoding step give false. kContainerCodec counts because it is the output's
// container, not the input, that cannot hold the stream.
bool IsOutputFailure(WorkerFailure step) {
    return step == WorkerFailure::kOutputContext || step == WorkerFailure::kOpenOutput ||
           step == WorkerFailure::kHeader || step == WorkerFailure::kWrite ||
           step == WorkerFailure::kTrailer || step == WorkerFailure::kPlaceOutput ||
           step == WorkerFailure::kContainerCodec;
}
