// SPDX-License-Identifier: GPL-3.0-or-later
// Several segments of one input as one job: the list checked against the file, the segments
// joined in list order (pictures, sound and a chapter each in place) or placed one by one; the
// cut-list file; a join with a chapter per file; the job queue.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/cut_list_file.h"
#include "engine/job.h"
#include "engine/job_queue.h"
#include "engine/segments.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

namespace fs = std::filesystem;

namespace {

// The fixture's picture rate; the tests turn a time in seconds into a frame number by multiplying
// by it, and one picture lasts kPictureSec, 0.04 s.
constexpr double kFrameRate = 25;
constexpr double kPictureSec = 1 / kFrameRate;

// Every fixture here is a small 160x120 picture; only the name and length differ between callers.
FixtureSpec Spec(const std::string& name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    spec.width = 160;
    spec.height = 120;
    return spec;
}

// The directory is under the process id, so two runs at once do not share it. It is removed and
// made again, so files left by an earlier run cannot change what Names reports.
fs::path WorkDir(const std::string& name) {
    const fs::path dir = fs::path(FixtureDir()) / "segments" / std::to_string(::getpid()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Only the directory's own entries are listed, by file name, not what lies in its subdirectories.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The frame number shown at `timeSec` of a file read back (the last picture at or before it).
int NumberAt(const PictureNumbers& pictures, double timeSec) {
    // -1 stays when no picture is at or before the time. The loop keeps the last match in stored
    // order, so it gives the latest picture only if the times are in order. The 1e-6 lets a
    // picture exactly at `timeSec` count despite rounding.
    int number = -1;
    for (size_t i = 0; i < pictures.timesSec.size(); ++i) {
        if (pictures.timesSec[i] <= timeSec + 1e-6) {
            number = pictures.numbers[i];
        }
    }
    return number;
}

}  // namespace

TEST(SegmentPlan, TheListIsCheckedAgainstTheFile) {
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        // A zero-based index into the list: "starting after the end" refuses 1, the second
        // segment.
        int refused;             // -1: accepted
        const char* reasonPart;  // in the reason or, when accepted, in the one note
        std::vector<Segment> planned;
    };
    // Overlapping, unsorted segments are planned as listed, not sorted or merged. {8, 12} in a 10
    // s file becomes {8, 10} with a note. 0.02 s is under one 0.04 s picture and is refused, while
    // exactly 0.04 s is accepted.
    const std::vector<Case> cases = {
        {"overlapping, out of order: kept as listed",
         {{4, 6}, {1, 5}, {2, 3}},
         -1,
         "",
         {{4, 6}, {1, 5}, {2, 3}}},
        {"past the end: cut at the end",
         {{1, 2}, {8, 12}},
         -1,
         "cut at 00:00:10.000",
         {{1, 2}, {8, 10}}},
        {"starting after the end", {{1, 2}, {10.5, 11}}, 1, "starts at or after the end", {}},
        {"shorter than one picture",
         {{1, 2}, {3, 3.02}, {4, 5}},
         1,
         "shorter than one picture",
         {}},
        {"exactly one picture", {{3, 3.04}}, -1, "", {{3, 3.04}}},
        {"ending before it starts", {{5, 4}}, 0, "does not end after it starts", {}},
        {"an empty list", {}, 0, "empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is taken as 10 s long, and the shortest segment allowed is one picture.
        const PlannedSegments plan = PlanSegments(c.segments, 10, kPictureSec);
        EXPECT_EQ(plan.refused, c.refused);
        // For a refused list only the reason is checked; the reason must also contain the word
        // "segment".
        if (c.refused >= 0) {
            EXPECT_NE(plan.reason.find(c.reasonPart), std::string::npos) << plan.reason;
            EXPECT_NE(plan.reason.find("segment"), std::string::npos) << plan.reason;
            continue;
        }
        ASSERT_EQ(plan.segments.size(), c.planned.size());
        for (size_t i = 0; i < c.planned.size(); ++i) {
            EXPECT_DOUBLE_EQ(plan.segments[i].startSec, c.planned[i].startSec);
            EXPECT_DOUBLE_EQ(plan.segments[i].endSec, c.planned[i].endSec);
        }
        // An empty `reasonPart` on an accepted list means no note at all. Otherwise there is
        // exactly one note, and it names the segment one-based ("segment 2"), while `refused`
        // counts from zero.
        if (*c.reasonPart != '\0') {
            ASSERT_EQ(plan.notes.size(), 1u);
            EXPECT_NE(plan.notes[0].find(c.reasonPart), std::string::npos) << plan.notes[0];
            EXPECT_NE(plan.notes[0].find("segment 2"), std::string::npos) << plan.notes[0];
        } else {
            EXPECT_TRUE(plan.notes.empty());
        }
    }
}

TEST(CutListFile, WhatIsWrittenReadsBackAndABadLineIsNamed) {
    // Fractional seconds and times past an hour, to show they survive writing and reading to
    // within 1e-9 s.
    const std::vector<Segment> segments = {{10, 20}, {65, 72.5}, {3599.999, 3723.004}, {0, 0.04}};
    const fs::path file = WorkDir("cut-list") / "list.txt";
    ASSERT_TRUE(WriteCutListFile(file.string(), segments));
    const CutListReading back = ReadCutListFile(file.string());
    ASSERT_TRUE(back.ok()) << back.reason;
    ASSERT_EQ(back.segments.size(), segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        EXPECT_NEAR(back.segments[i].startSec, segments[i].startSec, 1e-9);
        EXPECT_NEAR(back.segments[i].endSec, segments[i].endSec, 1e-9);
    }
    // A file that cannot be read gives -1, unlike the 0 that the table's readable texts with no
    // bad line give.
    EXPECT_EQ(ReadCutListFile((file.parent_path() / "missing.txt").string()).badLine, -1);

    struct Case {
        const char* text;
        int badLine;
        const char* reasonPart;
        size_t segments;
    };
    const std::vector<Case> cases = {
        {"# a list\n\n10 20   # the intro\n1:05\t1:12.5\r\n", 0, "", 2},
        {"", 0, "", 0},
        {"10 20\n# fine\n30\n", 3, "not 1 time", 0},
        {"10 20\n10 20 30\n", 2, "not 3 times", 0},
        {"10 20\n\n\n1:75 1:80\n", 4, "'1:75' is not a time", 0},
        {"20 10\n", 1, "does not come after", 0},
        {"5 5\n", 1, "does not come after", 0},
        {"-1 5\n", 1, "is not a time", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const CutListReading reading = ParseCutList(c.text);
        EXPECT_EQ(reading.badLine, c.badLine);
        EXPECT_NE(reading.reason.find(c.reasonPart), std::string::npos) << reading.reason;
        EXPECT_EQ(reading.segments.size(), c.segments);
    }
}

// Three segments, out of order and overlapping, joined by each method: the output is as long as
// they are together, each segment's pictures follow at its place with the sound in step, and each
// has its chapter.
TEST(Segments, ThreeSegmentsJoinedInListOrderByEachMethod) {
    // A 10 s source with three 2 s segments, listed out of order and with {2, 4} overlapping {1,
    // 3}, so the output should be 6 s.
    const std::string input = MakeFixture(Spec("segments-source", 10));
    const std::vector<Segment> segments = {{1, 3}, {6, 8}, {2, 4}};
    for (const Method method : {Method::kStreamCopy, Method::kReencode}) {
        const bool copy = method == Method::kStreamCopy;
        SCOPED_TRACE(copy ? "copy" : "re-encode");
        const fs::path dir = WorkDir(copy ? "joined-copy" : "joined-reencode");
        SegmentsRequest request;
        request.input = input;
        request.segments = segments;
        request.output = (dir / "joined.mp4").string();
        request.method = method;
        std::mutex mutex;
        std::vector<int> totals;
        Job::Observer observer;
        // The callback can run on the job's thread while the test thread reads `totals`, so both
        // lock the mutex. `entries` is 3, one for each segment.
        observer.progressed = [&](const JobProgress& progress) {
            std::lock_guard lock(mutex);
            totals.push_back(progress.totalPercent);
            EXPECT_EQ(progress.entries, 3);
        };
        // Wait blocks until the job has ended and returns its result.
        const JobResult result = Job::StartSegments(request, observer)->Wait();
        ASSERT_EQ(result.outcome, JobOutcome::kDone)
            << DescribeJobFailure(result, {input, input, input}, request.output);
        EXPECT_EQ(result.written, request.output);
        EXPECT_EQ(result.entries, std::vector<EntryOutcome>(3, EntryOutcome::kDone));
        // Only the output is left: the pieces it was joined from are gone.
        EXPECT_EQ(Names(dir), std::set<std::string>{"joined.mp4"});

        // The segments start at key frames, so the copy is as exact as the re-encode.
        const double tolerance = 3 * kPictureSec;
        EXPECT_NEAR(result.writtenLengthSec, 6.0, tolerance);
        const ReadBackMedia media = ReadBackMediaFile(result.written);
        ASSERT_NE(media.Video(), nullptr);
        ASSERT_NE(media.Audio(), nullptr);
        EXPECT_NEAR(media.Video()->durationSec(), 6.0, tolerance);
        EXPECT_NEAR(media.Audio()->durationSec(), 6.0, tolerance);

        const PictureNumbers pictures = ReadPictureNumbers(result.written);
        ASSERT_TRUE(pictures.opened);
        // 6 s at 25 pictures a second is 150 pictures, give or take 3.
        EXPECT_NEAR(static_cast<double>(pictures.numbers.size()), 150, 3);
        // `placeSec` is where the current segment begins in the output. For {6, 8}: `placeSec` is
        // 2, `first` 150, `last` 199. The picture at 2 s should be 150, at 3 s 175, and at 3.96 s
        // 199 ± 1.
        double placeSec = 0;
        for (const Segment& segment : segments) {
            const int first = static_cast<int>(std::lround(segment.startSec * kFrameRate));
            const int last = static_cast<int>(std::lround(segment.endSec * kFrameRate)) - 1;
            EXPECT_EQ(NumberAt(pictures, placeSec), first) << "at " << placeSec;
            EXPECT_EQ(NumberAt(pictures, placeSec + 1), first + 25) << "at " << placeSec + 1;
            // The last picture is allowed to be one off.
            EXPECT_NEAR(NumberAt(pictures, placeSec + 2 - kPictureSec), last, 1)
                << "at " << placeSec + 2;
            placeSec += segment.endSec - segment.startSec;
        }
        // The sound changes its tone with the picture's second at every seam.
        const double lead = MeasureSoundLeadSec(result.written, kFrameRate);
        ASSERT_FALSE(std::isnan(lead));
        EXPECT_LT(std::abs(lead), 0.05);

        const std::vector<ReadBackChapter> chapters = ReadBackChapters(result.written);
        ASSERT_EQ(chapters.size(), 3u);
        // Chapter titles are the segment's source times, while chapter starts and ends are output
        // times, 2 s apart.
        const char* titles[] = {"00:00:01.000-00:00:03.000", "00:00:06.000-00:00:08.000",
                                "00:00:02.000-00:00:04.000"};
        for (size_t i = 0; i < chapters.size(); ++i) {
            EXPECT_EQ(chapters[i].title, titles[i]);
            EXPECT_NEAR(chapters[i].startSec, 2.0 * static_cast<double>(i), tolerance);
            EXPECT_NEAR(chapters[i].endSec, 2.0 * static_cast<double>(i + 1), tolerance);
        }

        // The lock is taken before reading `totals`, which the callback filled. The overall
        // percent must never go down and must reach at least 90.
        std::lock_guard lock(mutex);
        ASSERT_FALSE(totals.empty());
        EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
        EXPECT_GE(totals.back(), 90);
    }
}

// part-2.mp4 already exists, so the second segment is written as part-2(0).mp4 and the old file
// keeps its text. The others take the plain one-based "-N" name.
TEST(Segments, SeparateSegmentsAreNumberedAndNeverOverwrite) {
    const std::string input = MakeFixture(Spec("segments-source", 10));
    const fs::path dir = WorkDir("separate");
    // A file of the second segment's name is there already.
    { std::ofstream(dir / "part-2.mp4") << "keep me"; }
    SegmentsRequest request;
    request.input = input;
    request.segments = {{1, 3}, {6, 8}, {2, 4.5}};
    request.output = (dir / "part.mp4").string();
    request.layout = SegmentsLayout::kSeparate;
    const JobResult result = Job::StartSegments(request)->Wait();
    ASSERT_EQ(result.outcome, JobOutcome::kDone)
        << DescribeJobFailure(result, {input}, request.output);
    const std::vector<std::string> expected = {(dir / "part-1.mp4").string(),
                                               (dir / "part-2(0).mp4").string(),
                                               (dir / "part-3.mp4").string()};
    EXPECT_EQ(result.writtenFiles, expected);
    EXPECT_EQ(ReadWholeFile(dir / "part-2.mp4"), "keep me");
    const double lengths[] = {2, 2, 2.5};
    // The first frame numbers are the segments' starts times 25: 1 s → 25, 6 s → 150, 2 s → 50.
    const int firsts[] = {25, 150, 50};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(ReadBackMediaFile(expected[i]).Video()->durationSec(), lengths[i],
                    2 * kPictureSec);
        EXPECT_EQ(FirstFrameNumber(expected[i]), firsts[i]);
        // Separate files get no chapters.
        EXPECT_TRUE(ReadBackChapters(expected[i]).empty());
    }
    // The lengths 2 + 2 + 2.5 sum to 6.5 s; the tolerance is wider because three files each add
    // their own error.
    EXPECT_NEAR(result.writtenLengthSec, 6.5, 6 * kPictureSec);
}

// A list the file cannot give is refused before anything is written, with the segment and why;
// a segment reaching past the end is cut there, with a note.
TEST(Segments, ABadListIsRefusedWithItsReasonAndALongOneIsCutAtTheEnd) {
    const std::string input = MakeFixture(Spec("segments-source", 10));
    struct Case {
        const char* what;
        std::vector<Segment> segments;
        int failedEntry;
        const char* reasonPart;
    };
    // An empty list has no segment to blame, hence -1. The too-short case blames index 1 and names
    // it "segment 2" with its times in milliseconds.
    const std::vector<Case> cases = {
        {"empty", {}, -1, "the list of segments is empty"},
        {"too short", {{1, 2}, {5, 5.01}}, 1, "segment 2 (00:00:05.000-00:00:05.010) is shorter"},
        {"after the end", {{12, 14}}, 0, "starts at or after the end of the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = WorkDir("refused");
        SegmentsRequest request;
        request.input = input;
        request.segments = c.segments;
        request.output = (dir / "out.mp4").string();
        const JobResult result = Job::StartSegments(request)->Wait();
        EXPECT_EQ(result.outcome, JobOutcome::kFailed);
        EXPECT_EQ(result.step, WorkerFailure::kSegmentRefused);
        EXPECT_EQ(result.failedEntry, c.failedEntry);
        const std::string reason = DescribeJobFailure(
            result, std::vector<std::string>(c.segments.size(), input), request.output);
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        // A refused list leaves the output directory empty.
        EXPECT_TRUE(Names(dir).empty());
    }

    const fs::path dir = WorkDir("clamped");
    SegmentsRequest request;
    request.input = input;
    // A segment reaching past the 10 s end is cut there, leaving 2 s and one note, and the job
    // still succeeds.
    request.segments = {{8, 30}};
    request.output = (dir / "out.mp4").string();
    const JobResult result = Job::StartSegments(request)->Wait();
    ASSERT_EQ(result.outcome, JobOutcome::kDone);
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("cut at 00:00:10.000"), std::string::npos) << result.notes[0];
    EXPECT_NEAR(result.writtenLengthSec, 2, 3 * kPictureSec);
}

// A join can give each part one chapter named after its file instead of the parts' own.
TEST(JoinChapters, OneChapterPerFileInsteadOfThePartsOwn) {
    FixtureSpec spec = Spec("chapters-part", 2);
    // Chapters every 0.5 s give the parts chapters of their own; the join must drop them and keep
    // just one per part.
    spec.chapterIntervalSec = 0.5;
    const std::string first = MakeFixture(spec);
    const fs::path dir = WorkDir("join-chapters");
    // A copy of the same part under a name with a space; its chapter title is the file's stem,
    // "second take".
    const std::string second = (dir / "second take.mp4").string();
    fs::copy_file(first, second);
    for (const Method method : {Method::kStreamCopy, Method::kReencode}) {
        SCOPED_TRACE(method == Method::kStreamCopy ? "copy" : "re-encode");
        JoinRequest request;
        request.inputs = {first, second};
        request.output = (dir / "joined.mp4").string();
        request.method = method;
        request.chapters = JoinChapters::kOnePerPart;
        const JobResult result = Job::StartJoin(request)->Wait();
        ASSERT_EQ(result.outcome, JobOutcome::kDone);
        const std::vector<ReadBackChapter> chapters = ReadBackChapters(result.written);
        ASSERT_EQ(chapters.size(), 2u);
        EXPECT_EQ(chapters[0].title, fs::path(first).stem().string());
        EXPECT_EQ(chapters[1].title, "second take");
        EXPECT_NEAR(chapters[0].startSec, 0, 1e-3);
        // The second chapter starts where the first ends, so the chapters cover both parts back to
        // back.
        EXPECT_NEAR(chapters[0].endSec, 2, 3 * kPictureSec);
        EXPECT_NEAR(chapters[1].startSec, chapters[0].endSec, 1e-3);
        EXPECT_NEAR(chapters[1].endSec, 4, 3 * kPictureSec);
        // The output is removed so the next method's join does not meet an existing file.
        fs::remove(result.written);
    }
}

// Jobs run one after another; the failing middle one does not stop the queue, and each result is
// told in order.
TEST(JobQueue, AFailingMiddleJobDoesNotStopTheQueue) {
    const std::string input = MakeFixture(Spec("segments-source", 10));
    const fs::path dir = WorkDir("queue");
    std::vector<JobQueue::Starter> jobs;
    for (int i = 0; i < 3; ++i) {
        CutRequest request;
        // Only the middle job reads a missing file, so only it fails, with kInputRefused, and
        // clip1.mp4 is never written.
        request.input = i == 1 ? (dir / "missing.mp4").string() : input;
        request.startSec = 1;
        request.endSec = 2;
        request.output = (dir / ("clip" + std::to_string(i) + ".mp4")).string();
        // The request is captured by value; the queue calls the starter with its own observer when
        // that job's turn comes.
        jobs.push_back([request](Job::Observer observer) {
            return Job::StartCut(request, std::move(observer));
        });
    }
    std::mutex mutex;
    std::vector<int> started;
    std::vector<int> seenJobs;
    JobQueue::Observer observer;
    observer.jobStarted = [&](int index, Job&) {
        std::lock_guard lock(mutex);
        started.push_back(index);
    };
    observer.progressed = [&](int job, int count, const JobProgress&) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(count, 3);
        // A job index is recorded each time progress moves to a different job. A sorted list means
        // an earlier job never reports after a later one has begun.
        if (seenJobs.empty() || seenJobs.back() != job) {
            seenJobs.push_back(job);
        }
    };
    JobQueue queue(std::move(jobs), observer);
    const std::vector<JobResult>& results = queue.Wait();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].outcome, JobOutcome::kDone);
    EXPECT_EQ(results[1].outcome, JobOutcome::kFailed);
    EXPECT_EQ(results[1].step, WorkerFailure::kInputRefused);
    EXPECT_EQ(results[2].outcome, JobOutcome::kDone);
    EXPECT_EQ(Names(dir), (std::set<std::string>{"clip0.mp4", "clip2.mp4"}));
    std::lock_guard lock(mutex);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(std::is_sorted(seenJobs.begin(), seenJobs.end()));
}

// Stopping the job in work lets the queue go on; stopping all starts no other job.
TEST(JobQueue, StopTheCurrentJobOrAll) {
    // A 20 s source. The first job re-encodes all of it, so it is still working when stopped; the
    // other two copy.
    FixtureSpec spec = Spec("queue-long", 20);
    const std::string input = MakeFixture(spec);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "all" : "current");
        const fs::path dir = WorkDir(all ? "queue-stop-all" : "queue-stop-current");
        std::vector<JobQueue::Starter> jobs;
        for (int i = 0; i < 3; ++i) {
            CutRequest request;
            request.input = input;
            request.endSec = 20;
            request.method = i == 0 ? Method::kReencode : Method::kStreamCopy;
            request.output = (dir / ("clip" + std::to_string(i) + ".mp4")).string();
            jobs.push_back([request](Job::Observer observer) {
                return Job::StartCut(request, std::move(observer));
            });
        }
        std::mutex mutex;
        std::condition_variable firstProgress;
        bool progressed = false;
        JobQueue::Observer observer;
        observer.progressed = [&](int job, int, const JobProgress& progress) {
            // The wait ends only once job 0 reports more than 0 percent, so the stop lands while
            // it is working.
            if (job == 0 && progress.percent > 0) {
                std::lock_guard lock(mutex);
                progressed = true;
                firstProgress.notify_all();
            }
        };
        JobQueue queue(std::move(jobs), observer);
        {
            std::unique_lock lock(mutex);
            // The test fails if no progress comes within 60 s.
            ASSERT_TRUE(
                firstProgress.wait_for(lock, std::chrono::seconds(60), [&] { return progressed; }));
        }
        if (all) {
            queue.StopAll();
        } else {
            queue.StopCurrent();
        }
        const std::vector<JobResult>& results = queue.Wait();
        // The stopped job counts as kStopped either way. After StopCurrent the rest run to kDone;
        // after StopAll none of them starts and all are kStopped.
        EXPECT_EQ(results[0].outcome, JobOutcome::kStopped);
        const JobOutcome rest = all ? JobOutcome::kStopped : JobOutcome::kDone;
        EXPECT_EQ(results[1].outcome, rest);
        EXPECT_EQ(results[2].outcome, rest);
        // Stopped jobs leave no file, so only clip1 and clip2 remain after StopCurrent, and
        // nothing after StopAll.
        EXPECT_EQ(Names(dir).size(), all ? 0u : 2u);
    }
}
