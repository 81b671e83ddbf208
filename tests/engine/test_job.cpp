// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs as values: a cut or a join started with a request, its progress coming from its own
// thread, its end and result; several at once; what a failed entry and a stop leave behind.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "engine/media_errors.h"
#include "engine/media_input.h"
#include "engine/test_switches.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/support/slow_reads.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

namespace fs = std::filesystem;

namespace {

FixtureSpec Spec(const std::string& name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    spec.width = 160;
    spec.height = 120;
    return spec;
}

// A folder of its own per test and process, emptied first.
fs::path WorkDir(const std::string& name) {
    const fs::path dir = fs::path(FixtureDir()) / "job" / std::to_string(::getpid()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

}  // namespace

TEST(Job, ACutEndsWithItsResultAndReportsProgressFromItsOwnThread) {
    const fs::path dir = WorkDir("cut");
    const std::string input = MakeFixture(Spec("job-cut", 4));
    const std::string output = (dir / "clip.mp4").string();

    std::mutex mutex;
    std::vector<JobProgress> seen;
    std::set<std::thread::id> threads;
    std::atomic<int> ended{0};
    Job::Observer observer;
    observer.progressed = [&](const JobProgress& progress) {
        std::lock_guard lock(mutex);
        seen.push_back(progress);
        threads.insert(std::this_thread::get_id());
    };
    observer.ended = [&] {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++ended;
    };
    auto job = Job::StartCut(CutRequestFor(input, 1, 3, output), observer);
    const JobResult& result = job->Wait();
    EXPECT_TRUE(job->Ended());
    EXPECT_TRUE(job->WaitFor(std::chrono::milliseconds(0)));

    EXPECT_EQ(result.outcome, JobOutcome::kDone);
    EXPECT_EQ(result.written, output);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kDone});
    EXPECT_EQ(result.failedEntry, -1);
    EXPECT_EQ(result.step, WorkerFailure::kNone);
    EXPECT_NEAR(result.writtenLengthSec, 2.0, 0.1);
    EXPECT_EQ(DescribeJobFailure(result, {input}, output), "");
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    EXPECT_NEAR(media.Video()->durationSec(), 2.0, 0.05);

    std::lock_guard lock(mutex);
    EXPECT_EQ(ended, 1);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].totalPercent, seen[i - 1].totalPercent);
    }
    // The last measure is told (the clip's last packets, near its end) and kept.
    EXPECT_GE(seen.back().percent, 95);
    EXPECT_EQ(seen.back().totalPercent, seen.back().percent);
    EXPECT_EQ(job->Progress().totalPercent, seen.back().totalPercent);
}

// Nothing is shared between jobs: a copy cut, a re-encoded cut and a join run side by side in
// one process, each to its own correct output.
TEST(Job, SeveralJobsRunAtOnce) {
    const fs::path dir = WorkDir("at-once");
    const std::string a = MakeFixture(Spec("job-once-a", 3));
    FixtureSpec other = Spec("job-once-b", 2);
    other.width = 176;
    other.height = 144;
    const std::string b = MakeFixture(other);
    std::vector<std::unique_ptr<Job>> jobs;
    jobs.push_back(Job::StartCut(CutRequestFor(a, 1, 2, (dir / "copy.mp4").string())));
    jobs.push_back(Job::StartCut(
        CutRequestFor(b, 0.5, 1.5, (dir / "reencode.mp4").string(), Method::kReencode)));
    jobs.push_back(Job::StartJoin(JoinRequestFor({a, a}, (dir / "join.mp4").string())));
    jobs.push_back(Job::StartJoin(JoinRequestFor({b, b, b}, (dir / "join-b.mp4").string())));
    const double lengths[] = {1, 1, 6, 6};
    const int widths[] = {160, 176, 160, 176};
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        const JobResult& result = jobs[i]->Wait();
        ASSERT_EQ(result.outcome, JobOutcome::kDone) << DescribeJobFailure(result, {}, "");
        const ReadBackMedia media = ReadBackMediaFile(result.written);
        ASSERT_TRUE(media.Video());
        EXPECT_EQ(media.Video()->width, widths[i]);
        EXPECT_NEAR(media.Video()->durationSec(), lengths[i], 0.1);
    }
    EXPECT_EQ(Names(dir).size(), 4u);
}

// A join whose middle file cannot be read or decoded to its end: the job ends at that file, the
// result names the file, the step and the reason, and nothing is left under any name.
TEST(Job, AFailedEntryEndsTheJoinAndLeavesNothing) {
    const std::string a = MakeFixture(Spec("job-fail-a", 2));
    FixtureSpec damaged = Spec("job-fail-damaged", 3);
    damaged.damagedAudioFromSec = 0;
    damaged.damagedAudioToSec = 9;
    FixtureSpec ts = Spec("job-fail-ts", 3);
    ts.extension = "ts";
    const std::string tsFile = MakeFixture(ts);
    // The middle file of the copy join reads up to a bad sector in its second half.
    const std::string badSectorBytes = ReadWholeFile(tsFile);
    const std::string badSector = FixtureDir() + "/job-bad-sector.ts";
    SetMediaInputBytes(badSector, reinterpret_cast<const uint8_t*>(badSectorBytes.data()),
                       badSectorBytes.size(), static_cast<int64_t>(badSectorBytes.size() * 2 / 3));
    struct Case {
        const char* label;
        std::vector<std::string> inputs;
        Method method;
        WorkerFailure step;
    };
    const Case cases[] = {
        {"copy, read error",
         {tsFile, badSector, tsFile},
         Method::kStreamCopy,
         WorkerFailure::kRead},
        {"re-encode, read error", {a, badSector, a}, Method::kReencode, WorkerFailure::kRead},
        {"re-encode, undecodable sound",
         {a, MakeFixture(damaged), a},
         Method::kReencode,
         WorkerFailure::kDecode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path dir = WorkDir("fail");
        const std::string output =
            (dir / (c.method == Method::kReencode ? "j.mp4" : "j.ts")).string();
        const JobResult result = RunJob(JoinRequestFor(c.inputs, output, c.method));
        EXPECT_EQ(result.outcome, JobOutcome::kFailed);
        EXPECT_EQ(result.failedEntry, 1);
        EXPECT_EQ(result.step, c.step);
        EXPECT_EQ(result.entries,
                  (std::vector<EntryOutcome>{EntryOutcome::kDone, EntryOutcome::kFailed,
                                             EntryOutcome::kPending}));
        EXPECT_TRUE(result.written.empty());
        EXPECT_TRUE(Names(dir).empty()) << *Names(dir).begin();
        const std::string reason = DescribeJobFailure(result, c.inputs, output);
        EXPECT_EQ(reason.rfind(c.inputs[1] + ": ", 0), 0u) << reason;
        EXPECT_NE(reason.find(WorkerFailureText(c.step)), std::string::npos) << reason;
    }
    SetMediaInputBytes(badSector, nullptr, 0);
}

TEST(Job, ARequestThatCannotStartEndsAtOnceWithTheReason) {
    const fs::path dir = WorkDir("refused");
    const std::string video = MakeFixture(Spec("job-refused", 1));
    FixtureSpec audio = Spec("job-refused-audio", 1);
    audio.videoCodec = 0;
    const std::string sound = MakeFixture(audio);
    const std::string missing = (dir / "missing.mp4").string();
    struct Case {
        const char* label;
        JobResult result;
        std::vector<std::string> inputs;
        std::string output;
        int failedEntry;
        WorkerFailure step;
        const char* words;
    };
    const std::string out = (dir / "out.mp4").string();
    const Case cases[] = {
        {"no video",
         RunJob(CutRequestFor(sound, 0, 1, out)),
         {sound},
         out,
         0,
         WorkerFailure::kInputRefused,
         "is refused: it holds no video stream"},
        {"missing middle file",
         RunJob(JoinRequestFor({video, missing, video}, out)),
         {video, missing, video},
         out,
         1,
         WorkerFailure::kInputRefused,
         "is refused: it cannot be opened: No such file or directory"},
        {"playlist output",
         RunJob(CutRequestFor(video, 0, 1, (dir / "out.m3u8").string())),
         {video},
         (dir / "out.m3u8").string(),
         -1,
         WorkerFailure::kOutputContext,
         "more than one file"},
        {"unknown output",
         RunJob(CutRequestFor(video, 0, 1, (dir / "out.xyz").string())),
         {video},
         (dir / "out.xyz").string(),
         -1,
         WorkerFailure::kOutputContext,
         "no container is known"},
        {"no inputs",
         RunJob(JoinRequestFor({}, out)),
         {},
         out,
         -1,
         WorkerFailure::kOpenInput,
         "cannot be opened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.result.outcome, JobOutcome::kFailed);
        EXPECT_EQ(c.result.failedEntry, c.failedEntry);
        EXPECT_EQ(c.result.step, c.step);
        EXPECT_TRUE(c.result.written.empty());
        const std::string reason = DescribeJobFailure(c.result, c.inputs, c.output);
        EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
        const std::string& file = c.failedEntry >= 0 ? c.inputs[c.failedEntry] : c.output;
        EXPECT_EQ(reason.rfind(file, 0), 0u) << reason;
    }
    EXPECT_TRUE(Names(dir).empty());
}

// The exact cut as a job: it starts at the picture of the start point whether it splices or
// falls back (with the reason), and its output is read back; a join is never exact.
TEST(Job, AnExactCutStartsAtItsPictureOrSaysWhyItWasReencoded) {
    struct Case {
        const char* name;
        int videoCodec;
        const char* fallbackReason;
    };
    const Case cases[] = {
        {"job-exact-h264", AV_CODEC_ID_H264, ""},
        {"job-exact-mpeg4", AV_CODEC_ID_MPEG4, "its video is neither H.264 nor HEVC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec = Spec(c.name, 6);
        spec.keyFrameIntervalSec = 2.0;
        spec.videoCodec = c.videoCodec;
        const std::string input = MakeFixture(spec);
        const fs::path dir = WorkDir("exact");
        const std::string output = (dir / "clip.mp4").string();
        const JobResult result = RunJob(CutRequestFor(input, 2.52, 4.2, output, Method::kExact));
        ASSERT_EQ(result.outcome, JobOutcome::kDone)
            << DescribeJobFailure(result, {input}, output) << " " << result.checkText;
        EXPECT_EQ(result.written, output);
        EXPECT_TRUE(result.checked);
        EXPECT_EQ(result.checkFault, "none");
        EXPECT_EQ(result.checkText, "done, checked");
        EXPECT_EQ(result.fallbackReason, c.fallbackReason);
        EXPECT_EQ(FirstFrameNumber(output), 63);
        EXPECT_EQ(Names(dir), std::set<std::string>{"clip.mp4"});
    }
    const fs::path dir = WorkDir("exact-join");
    const std::string input = MakeFixture(Spec("job-exact-join", 1));
    const JobResult join =
        RunJob(JoinRequestFor({input, input}, (dir / "whole.mp4").string(), Method::kExact));
    EXPECT_EQ(join.outcome, JobOutcome::kFailed);
    EXPECT_TRUE(Names(dir).empty());
}

// A stop asked for by the user leaves nothing (not even the hidden file); trimbly-cli's Ctrl-C
// leaves the part converted so far as a finished, readable file.
TEST(Job, AStopLeavesNothingOrTheFinishedPart) {
    const std::string input = MakeFixture(Spec("job-stop", 6));
    for (const Method method : {Method::kStreamCopy, Method::kReencode}) {
        // A copy is over before its progress is first told again: its reads are made slow.
        if (method == Method::kStreamCopy && !TestSwitchesBuiltIn()) {
            continue;
        }
        const std::unique_ptr<SlowReads> slow =
            method == Method::kStreamCopy ? std::make_unique<SlowReads>(20) : nullptr;
        for (const StopLeaves leaves : {StopLeaves::kNothing, StopLeaves::kFinishedPart}) {
            const bool keep = leaves == StopLeaves::kFinishedPart;
            SCOPED_TRACE(std::string(method == Method::kReencode ? "re-encode" : "copy") +
                         (keep ? ", part kept" : ", nothing left"));
            const fs::path dir = WorkDir("stop");
            const std::string output = (dir / "clip.mp4").string();
            HoldInTheMiddle hold(30);
            auto job = Job::StartCut(CutRequestFor(input, 0, 6, output, method), hold.Observer());
            hold.StopInTheMiddle(*job, leaves);
            const JobResult& result = job->Wait();
            EXPECT_EQ(result.outcome, JobOutcome::kStopped);
            EXPECT_EQ(result.failedEntry, -1);
            EXPECT_EQ(result.step, WorkerFailure::kNone);
            if (!keep) {
                EXPECT_TRUE(result.written.empty());
                EXPECT_TRUE(Names(dir).empty());
                continue;
            }
            ASSERT_EQ(result.written, output);
            EXPECT_EQ(Names(dir), std::set<std::string>{"clip.mp4"});
            EXPECT_GT(result.writtenLengthSec, 1.0);
            EXPECT_LT(result.writtenLengthSec, 5.0);
            const ReadBackMedia media = ReadBackMediaFile(output);
            ASSERT_TRUE(media.Video());
            int decoded = 0;
            DecodePictures(output, 1000000, 1, &decoded);
            EXPECT_EQ(decoded, media.Video()->packets);
        }
    }
}

// A Ctrl-C that comes while a direct cut still reads its way from the key frame to the start point
// (it cannot know yet which key frame the clip begins with) keeps what was read, from that key
// frame on, as a finished file.
TEST(Job, AStopBeforeTheClipsKeyFrameIsKnownKeepsWhatWasRead) {
    if (!TestSwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    FixtureSpec spec = Spec("job-stop-early", 12);
    spec.keyFrameIntervalSec = 10;
    const std::string input = MakeFixture(spec);
    const fs::path dir = WorkDir("stop-early");
    const std::string output = (dir / "clip.mp4").string();
    // Each read of 32 KB waits this long: the 8 s up to the start point take several reads.
    constexpr int kReadDelayMs = 200;
    SlowReads slow(kReadDelayMs);
    auto job = Job::StartCut(CutRequestFor(input, 8, 12, output, Method::kStreamCopy), {});
    // The hidden file is made when the output's header is written, before the first packet; two
    // reads later packets up to the start point are held.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool hidden = false;
    while (!hidden && std::chrono::steady_clock::now() < until) {
        for (const std::string& name : Names(dir)) {
            hidden = hidden || name.ends_with(".part");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(hidden);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kReadDelayMs + kReadDelayMs / 2));
    job->Stop(StopLeaves::kFinishedPart);
    const JobResult& result = job->Wait();
    EXPECT_EQ(result.outcome, JobOutcome::kStopped);
    ASSERT_EQ(result.written, output);
    EXPECT_GT(result.writtenLengthSec, 0.5);
    EXPECT_LT(result.writtenLengthSec, 8.0);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    int decoded = 0;
    DecodePictures(output, 1000000, 1, &decoded);
    EXPECT_GT(decoded, 0);
    EXPECT_EQ(decoded, media.Video()->packets);
}

// A stop ends a job that waits for a slow file at once, whatever step it is at.
TEST(Job, AStopInterruptsASlowRead) {
    if (!TestSwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    const std::string input = MakeFixture(Spec("job-slow", 3));
    const fs::path dir = WorkDir("slow");
    SlowReads slow(300);
    for (const int afterMs : {50, 1200}) {
        SCOPED_TRACE(afterMs);
        auto job = Job::StartJoin(JoinRequestFor({input, input}, (dir / "slow.mp4").string()));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        const auto stopped = std::chrono::steady_clock::now();
        job->Stop();
        EXPECT_TRUE(job->WaitFor(std::chrono::milliseconds(250)));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(),
                  0.25);
        EXPECT_EQ(job->Wait().outcome, JobOutcome::kStopped);
    }
    EXPECT_TRUE(Names(dir).empty());
}

TEST(Job, DestroyingARunningJobStopsIt) {
    const fs::path dir = WorkDir("destroy");
    const std::string input = MakeFixture(Spec("job-destroy", 6));
    const auto start = std::chrono::steady_clock::now();
    {
        auto job = Job::StartCut(
            CutRequestFor(input, 0, 6, (dir / "clip.mp4").string(), Method::kReencode));
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    EXPECT_TRUE(Names(dir).empty());
}
