// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The job protocol: how a job run in a process of its own (trimbly-cli cut or join with
// --json-progress) tells its progress and its result to the process that started it (the
// window's job runner). One JSON object per line on the child's standard output:
//
//   {"event":"started","protocol":1,"entries":3}
//   {"event":"progress","entry":0,"entries":3,"percent":45,"totalPercent":15,...}
//   {"event":"result","outcome":"done","written":"/videos/whole.mp4","entries":["done",...],
//    "failedEntry":-1,"step":"none","code":0,"refusal":"none","reason":"",...}
//
// "started" comes once before any progress, "result" once as the last line; a child that ends
// without a result line has crashed or was killed. The writer and the parser live here together,
// so the parent reads exactly what the child writes. Strings are the bytes of the text with JSON's
// escapes (valid JSON for every UTF-8 path); numbers are written and read without the locale.

#include <optional>
#include <string>
#include <string_view>

#include "engine/job.h"

// The protocol's version, in the "started" line.
inline constexpr int kJobProtocolVersion = 1;

struct JobEvent {
    enum class Kind { kStarted, kProgress, kResult };
    Kind kind = Kind::kStarted;
    int protocol = 0;      // kStarted
    int entries = 0;       // kStarted: the entries of the job
    JobProgress progress;  // kProgress
    JobResult result;      // kResult
    std::string reason;    // kResult: the failure in one line for a person (DescribeJobFailure)
};

// The lines, without their line break.
std::string JobStartedLine(int entries);
std::string JobProgressLine(const JobProgress& progress);
std::string JobResultLine(const JobResult& result, const std::string& reason);

// One line of the protocol (its line break may be left on); nothing when it is not one (a line
// of another kind, broken JSON, an unknown event or value).
std::optional<JobEvent> ParseJobLine(std::string_view line);

// The names the protocol gives the values ("done", "inputRefused", "noVideo", ...).
const char* JobOutcomeName(JobOutcome outcome);
const char* EntryOutcomeName(EntryOutcome outcome);
const char* WorkerFailureName(WorkerFailure step);
const char* MediaRefusalName(MediaRefusal refusal);
