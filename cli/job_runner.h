// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs a cut or a join as a Job for a command and turns its end into messages and the exit
// status. Progress goes to standard error (a bar on a terminal, else "progress N%" lines), or,
// with --json-progress, as the job protocol's lines to standard output (engine/job_protocol.h).
// A stop signal stops the job in order (cli/stop_signals.h); a closed standard output stops it too.

#include <string>
#include <vector>

#include "engine/job.h"

struct JobCommandOptions {
    std::string command;  // "cut" or "join", for the messages
    bool quiet = false;
    bool jsonProgress = false;
    // A cut: the length of the clip asked for within the file (a shorter clip is warned about);
    // 0 checks nothing.
    double wantedLengthSec = 0;
};

// Each returns kExitOk, kExitFailed, kExitRefused or the status of the signal that stopped it.
int RunCutCommand(const CutRequest& request, const JobCommandOptions& options);
int RunJoinCommand(const JoinRequest& request, const JobCommandOptions& options);
// Several segments of one input: prints every file written, one a line.
int RunSegmentsCommand(const SegmentsRequest& request, const JobCommandOptions& options);

// The usage's note on --json-progress, shared by cut and join.
#define TRIMBLY_JSON_PROGRESS_USAGE                                                            \
    "  --json-progress: progress and the result as JSON lines on standard output (one object " \
    "per line: \"started\", \"progress\"..., \"result\" last; see trimbly-cli(1))\n"

// The --help paragraphs of cut and join: the job protocol, the signals, a failed file.
#define TRIMBLY_JOB_DETAILS                                                                        \
    "A file that fails ends the job: nothing is written, and the message names the file, the "     \
    "step and the reason. Every output is read back before it is reported: the line before the "   \
    "path says \"done, checked\", or \"failed check: \" and what is wrong; an output that fails "  \
    "its check fails the job (exit 1) but is kept under its name.\n\n"                             \
    "Signals: Ctrl-C (SIGINT) stops the job and keeps the part converted so far as a complete "    \
    "file (exit 130); SIGTERM (exit 143) and SIGHUP (exit 129) stop it and leave nothing; a "      \
    "second signal ends the program at once.\n\n"                                                  \
    "--json-progress: standard output carries the job protocol instead of the path written, "      \
    "one JSON object per line (the line break is the end of an object):\n"                         \
    "  {\"event\":\"started\",\"protocol\":1,\"entries\":N}   first\n"                             \
    "  {\"event\":\"progress\",\"entry\":E,\"entries\":N,\"percent\":P,\"totalPercent\":T,"        \
    "\"skippedPackets\":S,\"widthUsed\":W,\"heightUsed\":H,\"frameRateUsed\":R,"                   \
    "\"videoBitRateUsed\":B}   as the job goes (E counts from 0; percents 0-100)\n"                \
    "  {\"event\":\"result\",\"outcome\":\"done\"|\"failed\"|\"stopped\",\"written\":PATH,"        \
    "\"entries\":[\"done\"|\"failed\"|\"pending\",...],\"failedEntry\":I,\"step\":STEP,\"code\":"  \
    "C,"                                                                                           \
    "\"refusal\":WHY,\"reason\":TEXT,\"skippedPackets\":S,\"writtenLengthSec\":L,\"widthUsed\":W," \
    "\"heightUsed\":H,\"frameRateUsed\":R,\"videoBitRateUsed\":B,\"checked\":true|false,"          \
    "\"check\":FAULT,\"checkText\":CHECK,\"keptAfterFailedCheck\":true|false,"                     \
    "\"fallbackReason\":FALLBACK}   last\n"                                                        \
    "  PATH is empty when nothing was written; I is -1 when no file failed (or the output did); "  \
    "STEP names the failed step (\"none\", \"openInput\", \"read\", \"decode\", \"write\", "       \
    "\"inputRefused\", ...), C is FFmpeg's error code, TEXT the message for a person. No "         \
    "result line means the program ended abnormally. FAULT is \"none\" or what reading the "       \
    "output back found (\"too-short\", \"decode-errors\", ...), CHECK the same for a person; a "   \
    "failed "                                                                                      \
    "check fails the job but keeps its output (keptAfterFailedCheck). FALLBACK says why an exact " \
    "cut was re-encoded whole.\n"

// Why a command cannot start its job, told the way the job would tell it: on standard error and,
// with --json-progress, as a result line. Returns `exitStatus`.
int ReportEarlyEnd(const JobCommandOptions& options, const JobResult& result,
                   const std::string& reason, int exitStatus);

// The exit status and message for a stop that came before the job started: 128 + the signal's
// number, "interrupted; nothing was written".
int ReportStoppedBeforeStart(const JobCommandOptions& options, int entries);

// False after printing why, when the output name cannot be written: it holds a line break, or its
// extension names no container that writes exactly one file (the accepted ones are listed).
bool CheckOutputName(const std::string& path, const std::string& command);

// Prints the path written as a line of standard output; false (with a message) when standard
// output cannot be written.
bool PrintWrittenPath(const std::string& path, const std::string& command);
