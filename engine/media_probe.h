// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The probe: opens a file, learns what it holds without decoding anything (apart from what the
// stream information needs) and gives its description or the reason it is refused
// (engine/media_file.h). ProbeFile is its public face; the job keeps the input the probe opened
// for its first entry, and the job record's probe fields are filled from the same description.

#include <cstdint>
#include <string>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_file.h"

struct ConversionJob;
class ReadInterrupt;

// An input the probe opened and analysed, handed on so that a job of the same file need not open
// and analyse it again.
struct AnalysedInput {
    std::string path;
    AVInputFormatContextPtr format;
};

// What the probe learns, and whether the file can be used (a usable file holds a video stream
// and a playable duration). With `keep`, a usable file's opened input is handed over there, read
// no further than the stream analysis did. With `joinFacts`, the facts the direct-join check
// compares are read too (in-band H.264 headers are read from the first packets).
ProbeOutcome ProbeMediaFile(const std::string& path, const ReadInterrupt* interrupt,
                            AnalysedInput* keep, bool joinFacts);

// ProbeMedia results.
constexpr int kProbeOk = 0;
constexpr int kProbeNotOpenedOrNoVideo = -1;  // cannot be opened, or holds no video stream
constexpr int kProbeNoStreamInfo = -2;        // stream information could not be read
constexpr int kProbeOutOfMemory = -12;        // the per-stream array or a decoder context
// Any other negative result is the FFmpeg error of preparing or opening a decoder.

// The probe's result number for an outcome (trimbly-cli probe prints it as "result"): kProbeOk
// for a file that was opened and holds a video stream, else one of the negative results above.
int ProbeResultCode(const ProbeOutcome& outcome);

// Probes job->inputPath and writes the probe fields of the record. Returns the result number
// above. Every probe field is written anew, so nothing of a file probed before is left.
int ProbeMedia(ConversionJob* job);

// The rule the main window applies after a probe: a negative result, a negative `rangeStartUs` or
// a `rangeEndUs` below 1 make a file that cannot be used.
bool IsProbedMediaUsable(int probeResult, const ConversionJob& job);
