// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The reading back of a finished output before its job is reported done, for every method: the
// streams that should be there are there, its length is what the method promises (within one
// frame), its first picture and first sound start together (as in the source, within one sound
// frame), and its first and last two seconds decode without one error.

#include <stop_token>
#include <string>
#include <vector>

#include "engine/job.h"

// What a job's method promises about its output.
struct OutputPromise {
    int videoStreams = 0;  // the output holds at least this many streams of each kind
    int audioStreams = 0;
    // The length: of the pictures (from the first to the end of the last) when there are any,
    // else of the sound.
    double durationSec = 0;
    double toleranceSec = 0;  // one frame (for a join, one per part)
    // How much longer it may be besides: a copy keeps the pictures shown after its end point that
    // those shown before it are decoded from (at most the source's reordering depth).
    double excessSec = 0;
    // The first sound's time minus the first picture's, as the source has them (0 when both
    // start with the clip).
    double audioOffsetSec = 0;
    // The length is measured over every stream (a join), not over the pictures alone (a cut).
    bool lengthOfAllStreams = false;
    bool known = true;  // false when the inputs could not be read: nothing is promised
    // False when an input's length is only estimated (an MPEG program stream times only some of
    // its packets): the output's length is not checked, its streams, sound and decoding are.
    bool lengthKnown = true;
    // The input ended before the end point (a cut file): a shorter output is what it holds.
    bool inputEndedEarly = false;
};

// What a cut of `input` from `startSec` to `endSec` (file times) promises by its method: a stream
// copy starts at the key frame at or before the start, the others at the start; every method ends
// at the end point or the end of the pictures, whichever comes first. `outputFrameRate` is the
// re-encode's chosen rate (0 = the source's); a frame of it is the tolerance where it is longer.
OutputPromise PromiseForCut(const std::string& input, double startSec, double endSec, Method method,
                            double outputFrameRate = 0);
// What a join of `inputs` promises: the sum of their lengths, one frame per part.
OutputPromise PromiseForJoin(const std::vector<std::string>& inputs, Method method,
                             double outputFrameRate = 0);

enum class OutputFault {
    kNone,
    kUnreadable,     // the output cannot be opened or read
    kStreamMissing,  // a promised stream is not there
    kTooShort,       // shorter than promised
    kTooLong,        // longer than promised
    kOutOfSync,      // the sound does not start with the pictures
    kDecodeErrors,   // its first or last seconds do not decode cleanly
    kStopped,        // the check was stopped before it ended
};

struct OutputCheck {
    OutputFault fault = OutputFault::kNone;
    double lengthSec = 0;    // measured
    double promisedSec = 0;  // promised
    double offsetSec = 0;    // the first sound's time minus the first picture's, measured
    int decodeErrors = 0;    // errors in the windows decoded
    std::string detail;      // the first decoder error, or the kind of the missing stream
    bool passed() const { return fault == OutputFault::kNone; }
};

// The seconds at the start and at the end of an output that are decoded.
constexpr double kCheckedEdgeSec = 2.0;

OutputCheck CheckOutput(const std::string& path, const OutputPromise& promise,
                        std::stop_token stop = {});

// One line for a person: "done, checked", or what is wrong ("its length is 3.200 s, 10.000 s
// promised").
std::string DescribeOutputCheck(const OutputCheck& check);
// A short name of the fault for machine-readable output ("none", "too-short", ...).
const char* OutputFaultName(OutputFault fault);
