// SPDX-License-Identifier: GPL-3.0-or-later
// The job protocol: every line the writer makes is read back as it was, and anything else is
// no event.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/job_protocol.h"

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Compares the two results field by field, one expectation each so a failure names the field; the
// doubles are compared with EXPECT_EQ, so the line format must carry them without any loss.
void ExpectSameResult(const JobResult& read, const JobResult& written) {
    EXPECT_EQ(read.outcome, written.outcome);
    EXPECT_EQ(read.written, written.written);
    EXPECT_EQ(read.entries, written.entries);
    EXPECT_EQ(read.failedEntry, written.failedEntry);
    EXPECT_EQ(read.step, written.step);
    EXPECT_EQ(read.code, written.code);
    EXPECT_EQ(read.refusal, written.refusal);
    EXPECT_EQ(read.skippedPackets, written.skippedPackets);
    EXPECT_EQ(read.writtenLengthSec, written.writtenLengthSec);
    EXPECT_EQ(read.widthUsed, written.widthUsed);
    EXPECT_EQ(read.heightUsed, written.heightUsed);
    EXPECT_EQ(read.frameRateUsed, written.frameRateUsed);
    EXPECT_EQ(read.videoBitRateUsed, written.videoBitRateUsed);
    EXPECT_EQ(read.writtenFiles, written.writtenFiles);
    EXPECT_EQ(read.checked, written.checked);
    EXPECT_EQ(read.checkFault, written.checkFault);
    EXPECT_EQ(read.checkText, written.checkText);
    EXPECT_EQ(read.keptAfterFailedCheck, written.keptAfterFailedCheck);
    EXPECT_EQ(read.fallbackReason, written.fallbackReason);
}

}  // namespace

// Five results, one each for done, failed, refused, a failed check and stopped, are each written
// with a reason and parsed back; the round trip must give the same kind, the same reason and the
// same result.
TEST(JobProtocol, EveryResultIsReadBackAsItWasWritten) {
    JobResult done;
    done.outcome = JobOutcome::kDone;
    done.written = "/videos/holiday (1).mp4";
    done.entries = {EntryOutcome::kDone, EntryOutcome::kDone};
    done.skippedPackets = 3;
    // Seventeen significant digits: the written text must parse back to this very double, since
    // ExpectSameResult allows no tolerance.
    done.writtenLengthSec = 95.481333333333339;
    done.widthUsed = 1920;
    done.heightUsed = 1080;
    done.frameRateUsed = 29.97;
    done.videoBitRateUsed = 8000000;
    // Two written files, the first the same path as written, so a list that repeats the main path
    // also reads back unchanged.
    done.writtenFiles = {done.written, "/videos/holiday-2.mp4"};
    done.checked = true;
    done.checkText = "done, checked";
    done.fallbackReason = "its video is neither H.264 nor HEVC";

    JobResult failed;
    failed.outcome = JobOutcome::kFailed;
    failed.entries = {EntryOutcome::kDone, EntryOutcome::kFailed, EntryOutcome::kPending};
    failed.failedEntry = 1;
    failed.step = WorkerFailure::kDecode;
    failed.code = AVERROR_INVALIDDATA;

    // Copied from failed so entries and failedEntry carry over; code is set back to 0 so it is the
    // refusal that has to read back.
    JobResult refused = failed;
    refused.step = WorkerFailure::kInputRefused;
    refused.refusal = MediaRefusal::kNoPlayableDuration;
    refused.code = 0;

    // The one failure that leaves its output placed.
    JobResult checkFailed = done;
    // Built on done, so every field that done set must still read back beside the failure fields.
    checkFailed.outcome = JobOutcome::kFailed;
    checkFailed.checkFault = "too-short";
    checkFailed.checkText = "its length is 3.200 s, 10.000 s promised";
    checkFailed.keptAfterFailedCheck = true;
    // An empty fallback reason has to read back as empty too.
    checkFailed.fallbackReason.clear();

    JobResult stopped;
    stopped.outcome = JobOutcome::kStopped;
    // Names people give files: quotes, backslashes, line breaks, tabs, other scripts, emoji,
    // control characters and bytes that are not UTF-8.
    stopped.written =
        "/tmp/a \"quoted\" \\ name\nwith\ttabs \x01\x1f\x7f/\xc3\xa9t\xc3\xa9 \xe2\x82\xac "
        "\xf0\x9f\x8e\xac \xff\xfe.mkv";
    // Apart from written and one pending entry, this result keeps its defaults, so default fields
    // are tested as well.
    stopped.entries = {EntryOutcome::kPending};

    // Each pair is a result and the reason text written beside it; one reason holds quotes and a
    // line break, which the writer must escape.
    const std::vector<std::pair<JobResult, std::string>> cases = {
        {done, ""},
        {failed, "/v/b.mp4: it cannot be decoded: Invalid data found when processing input"},
        {refused, "/v/c.mp4 is refused: it has no playable duration"},
        {stopped, "a reason with \"quotes\"\nand a line break"},
        {checkFailed, "/videos/holiday (1).mp4: the output failed its check"},
    };
    for (const auto& [result, reason] : cases) {
        SCOPED_TRACE(reason);
        const std::string line = JobResultLine(result, reason);
        // Line breaks in the path and the reason must be escaped, so the event takes one line; a
        // raw break would split it for a reader that reads line by line.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        // With the trailing newline, as a line reader hands it over; the loops below pass lines
        // without one, so both forms must parse.
        const std::optional<JobEvent> event = ParseJobLine(line + "\n");
        ASSERT_TRUE(event) << line;
        EXPECT_EQ(event->kind, JobEvent::Kind::kResult);
        EXPECT_EQ(event->reason, reason);
        ExpectSameResult(event->result, result);
    }
    // Every step and refusal has a name of its own that reads back.
    for (int step = 0; step <= static_cast<int>(WorkerFailure::kInputRefused); ++step) {
        // The loop treats WorkerFailure as numbered from 0 to kInputRefused with no gaps; every
        // other field keeps its default.
        JobResult result;
        result.step = static_cast<WorkerFailure>(step);
        const std::optional<JobEvent> event = ParseJobLine(JobResultLine(result, ""));
        ASSERT_TRUE(event) << step;
        EXPECT_EQ(event->result.step, result.step);
    }
    // The same check for MediaRefusal, from 0 up to kNoPicture.
    for (int refusal = 0; refusal <= static_cast<int>(MediaRefusal::kNoPicture); ++refusal) {
        JobResult result;
        result.refusal = static_cast<MediaRefusal>(refusal);
        const std::optional<JobEvent> event = ParseJobLine(JobResultLine(result, ""));
        ASSERT_TRUE(event) << refusal;
        EXPECT_EQ(event->result.refusal, result.refusal);
    }
}

// Each progress field gets a value unlike the others and unlike its default, so two swapped fields
// would show.
TEST(JobProtocol, ProgressAndStartAreReadBack) {
    JobProgress progress;
    progress.entry = 2;
    progress.entries = 9;
    progress.percent = 45;
    progress.totalPercent = 27;
    progress.skippedPackets = 1;
    progress.widthUsed = 640;
    progress.heightUsed = 360;
    // Compared exactly, like the doubles of a result.
    progress.frameRateUsed = 23.976;
    progress.videoBitRateUsed = 1500000;
    const std::optional<JobEvent> event = ParseJobLine(JobProgressLine(progress));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, JobEvent::Kind::kProgress);
    EXPECT_EQ(event->progress.entry, 2);
    EXPECT_EQ(event->progress.entries, 9);
    EXPECT_EQ(event->progress.percent, 45);
    EXPECT_EQ(event->progress.totalPercent, 27);
    EXPECT_EQ(event->progress.skippedPackets, 1);
    EXPECT_EQ(event->progress.widthUsed, 640);
    EXPECT_EQ(event->progress.heightUsed, 360);
    EXPECT_EQ(event->progress.frameRateUsed, 23.976);
    EXPECT_EQ(event->progress.videoBitRateUsed, 1500000);

    // The caller gives only the entry count; the started line carries kJobProtocolVersion by
    // itself, and the reader reports it as protocol.
    const std::optional<JobEvent> started = ParseJobLine(JobStartedLine(3));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->kind, JobEvent::Kind::kStarted);
    EXPECT_EQ(started->protocol, kJobProtocolVersion);
    EXPECT_EQ(started->entries, 3);
}

// The parser must give no value for anything but a whole, well-formed event object.
TEST(JobProtocol, OtherLinesAreNoEvents) {
    // A good line to spoil: its fields in order, "entry" first.
    const std::string good = JobProgressLine(JobProgress{});
    // The cases cover text that is not JSON, empty JSON, missing fields, unknown events or values,
    // a number where a name belongs, a cut-short object, text after the object, a bad escape, a
    // raw control character and nesting 100 levels deep.
    const std::vector<std::string> lines = {
        "",
        "/videos/clip.mp4",
        "progress 40%",
        "{}",
        "[]",
        "{\"event\":\"progress\"}",                // fields missing
        "{\"event\":\"finished\",\"entries\":1}",  // unknown event
        "{\"event\":7}",                           // not a name
        good.substr(0, good.size() - 1),           // cut short
        good + "}",                                // more after the object
        good + good,                               // two on one line
        "{\"event\":\"progress\",\"entry\":0.5" + good.substr(good.find(",\"entries\"")),
        "{\"event\":\"result\",\"outcome\":\"maybe\"}",                         // unknown value
        "{\"event\":\"started\",\"protocol\":1,\"entries\":1,\"x\":\"\\q\"}",   // bad escape
        "{\"event\":\"started\",\"protocol\":1,\"entries\":1,\"x\":\"\x01\"}",  // raw control
        std::string(100, '[') + std::string(100, ']'),                          // too deep
    };
    // The result is a std::optional, so EXPECT_FALSE checks that no event came back.
    for (const std::string& line : lines) {
        EXPECT_FALSE(ParseJobLine(line)) << line;
    }
    // Unknown fields are passed over, so a newer writer's lines still read.
    EXPECT_TRUE(
        ParseJobLine("{\"event\":\"started\",\"protocol\":1,\"entries\":1,"
                     "\"later\":{\"a\":[1,2.5e3,true,null,\"\\u00e9\\ud83c\\udfac\"]}}"));
}
