// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The probe: opens the job's `inputPath`, learns what the file holds without decoding anything,
// and leaves its findings in the job record (size, frame rate, bit rates, audio format, duration,
// video profile, PCM audio in an ".mp4" name). Runs on the user-interface thread and never while
// a job runs (it shares `streamCursor`, `lastError` and the probe fields with the worker).

#include <cstdint>
#include <string>

#include "engine/ffmpeg_ptr.h"

struct ConversionJob;

// An input the probe opened and analysed, handed on so that a job of the same file need not open
// and analyse it again (trimbly-cli hands it to the worker).
struct AnalysedInput {
    std::string path;
    AVInputFormatContextPtr format;
};

// ProbeMedia results.
constexpr int kProbeOk = 0;
constexpr int kProbeNotOpenedOrNoVideo = -1;  // cannot be opened, or holds no video stream
constexpr int kProbeNoStreamInfo = -2;        // stream information could not be read
constexpr int kProbeOutOfMemory = -12;        // the per-stream array or a decoder context
// Any other negative result is the FFmpeg error of preparing or opening a decoder.

// Probes job->inputPath and writes the probe fields of the record. Returns kProbeOk when the file
// was opened and holds a video stream, else a negative result above.
// Every probe field is written anew, so nothing of a file probed before is left. With `keep`, the
// opened input is handed over there after a successful probe.
int ProbeMedia(ConversionJob* job, AnalysedInput* keep = nullptr);

// The rule the main window applies after a probe: a negative result, a negative `rangeStartUs` or
// a `rangeEndUs` below 1 make a file that cannot be used.
bool IsProbedMediaUsable(int probeResult, const ConversionJob& job);
