// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The step at which a job failed an entry, so that a person can be told why. Shared by the job's
// result (engine/job.h) and the worker.

#include <cstdint>

// The step at which the worker failed an entry (result 2), so a person can be told why.
enum class WorkerFailure : int32_t {
    kNone,
    kOpenInput,       // the input cannot be opened
    kStreamInfo,      // its stream information cannot be read
    kDecoder,         // a decoder cannot be allocated, filled or opened
    kOutputContext,   // no muxer for the output name
    kOutputStreams,   // an output stream cannot be created or its parameters copied
    kOpenOutput,      // the output file cannot be created
    kHeader,          // the header cannot be written
    kEncoder,         // re-encode: an encoder or converter cannot be set up
    kDecode,          // re-encode: a stream stopped decoding altogether
    kWrite,           // a packet cannot be written (disk full, I/O error)
    kTrailer,         // the trailer cannot be written or the file not closed
    kRead,            // the input cannot be read to the end point (or, in a join, its end)
    kEncode,          // re-encode: an encoder or the scaler refused a picture or sound
    kAudioChannels,   // re-encode: more sound channels asked for than the engine can encode
    kNothingWritten,  // the output holds no picture and no sound (the input ends before the clip)
    kPlaceOutput,     // the finished output cannot be moved to its name
    kContainerCodec,  // stream copy: the output container cannot hold a stream of the input
    kInputRefused,    // the probe refuses the input (no video, no playable duration, ...)
    kSegmentRefused,  // a segment of the list cannot be cut (empty list, shorter than a picture)
};

// Why the worker failed an entry, in plain English for a person (the CLI, the window's report).
const char* WorkerFailureText(WorkerFailure step);
// The failure lies with the output (its name, folder or disk), not with the input.
bool IsOutputFailure(WorkerFailure step);
