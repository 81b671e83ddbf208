// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The conversion worker: carries out the job described in the job record, a cut (entry 0) or a
// join (one entry per file, one output), by stream copy or by re-encoding. It reports through
// the record only: progressPercent, currentFile, fileResults (and failureStep / failureCode).

#include <cstdint>
#include <thread>

#include "engine/conversion_job.h"
#include "engine/media_probe.h"

// ConversionWorker's exit codes.
constexpr int kWorkerDone = 0;     // every entry processed, or stopped at the head of an entry
constexpr int kWorkerFailed = -1;  // an entry failed in a way that ends the job

// Microseconds per second: FFmpeg's time unit of seeks and start times.
constexpr double kMicrosecondsPerSecond = 1000000.0;

// Starts ConversionWorker(job, analysed) on a thread of its own and returns it. The caller joins it
// before the record is reused or the process ends; nothing waits for it while it runs (the record
// is polled).
std::thread StartConversion(ConversionJob* job, AnalysedInput analysed = {});

// The thread function. The job's parameters are set up before it starts and not touched while it
// runs, apart from stopRequested. `analysed`, when it holds the first entry's input as the probe
// opened and analysed it, is used instead of opening that file again.
int ConversionWorker(ConversionJob* job, AnalysedInput analysed = {});

// The output muxer for an output name: by its extension, except that a stream copy of PCM
// audio into an ".mp4" name uses the MOV muxer, which can hold it. Null when none fits.
const struct AVOutputFormat* ChooseOutputFormat(const char* outputPath, bool copiesPcmAudio);
