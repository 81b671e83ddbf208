// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the job that a command has set up in the job record, as the main window does: starts the
// worker, polls the record, shows the progress, and turns the results into an exit status.

#include <string>

#include "engine/media_probe.h"

struct ConversionJob;

// Polls `job` until the worker ends. Shows a bar on stderr when stderr is a terminal, else a line
// "progress N%" each time the percentage passes a multiple of 10 (nothing when `quiet`). Ctrl-C
// sets stopRequested and the worker winds down. Prints the path written as the last line of
// standard output when the output is complete. Returns kExitOk, kExitFailed or kExitInterrupted.
// `analysed` (the first input as ProbeForJob opened it) spares the worker opening it again.
int RunConversionJob(ConversionJob& job, const std::string& command, bool quiet,
                     AnalysedInput analysed = {});

// From now on Ctrl-C asks the job to stop (or keeps it from starting) instead of ending the
// program; a second Ctrl-C ends it.
void CatchInterrupts();
bool Interrupted();

// Probes `path` into the job record. False after printing why the file is refused. With `keep`,
// the opened and analysed input is handed over there.
bool ProbeForJob(ConversionJob& job, const std::string& path, const std::string& command,
                 AnalysedInput* keep = nullptr);

// False after printing why, when the output name cannot be written: it holds a line break, or its
// extension names no container that writes exactly one file (the accepted ones are listed).
bool CheckOutputName(const std::string& path, const std::string& command);

// Why the probe refuses a file, in words.
std::string ProbeRefusalReason(int probeResult, const ConversionJob& job);

// Prints the path written as a line of standard output; false (with a message) when standard
// output cannot be written.
bool PrintWrittenPath(const std::string& path, const std::string& command);

// The container's duration of a media file, seconds; 0 when it cannot be read.
double MediaLengthSec(const std::string& path);
