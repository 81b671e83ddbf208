// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The job record of a cut of one file, filled as the main window fills it: the re-encode method
// takes the dialog's first choices (H.264, AAC at 128 kb/s, 44.1 kHz, stereo) and keeps the
// source's picture size, frame rate and bit rate.

#include <memory>
#include <string>

#include "engine/conversion_job.h"
#include "engine/output_selection.h"

inline std::unique_ptr<ConversionJob> CutJob(const std::string& input, double start, double end,
                                             const std::string& output, bool reEncode = false) {
    constexpr int kAudioBitRate = 128000;
    constexpr int kSampleRate = 44100;
    constexpr int kChannels = 2;
    auto job = std::make_unique<ConversionJob>();
    job->fileCount = 1;
    job->inputPaths[0] = input;
    job->clipStartSec[0] = start;
    job->clipEndSec[0] = end;
    job->clipLengthSec[0] = end - start;
    job->outputPaths[0] = output;
    job->currentFile = kNoCurrentFile;
    job->progressPercent = kProgressNotStarted;
    job->reEncode = reEncode ? 1 : 0;
    job->videoCodecId = kCodecIdH264;
    job->audioCodecId = kCodecIdAac;
    job->audioBitRate = kAudioBitRate;
    job->audioSampleRate = kSampleRate;
    job->audioChannels = kChannels;
    return job;
}
