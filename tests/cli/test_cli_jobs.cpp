// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli's jobs as the window's job runner sees them: the JSON progress protocol, the orderly
// end on SIGINT, SIGTERM and SIGHUP, a reader that goes away, a file that fails in the middle of a
// join, a child that dies, and the hidden files of outputs being written.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/job_protocol.h"
#include "engine/test_switches.h"
#include "tests/support/cli_process.h"
#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kLineWait{60000};
constexpr milliseconds kEndWait{60000};

fs::path WorkDir(const std::string& name) {
    const fs::path dir = fs::path(FixtureDir()) / "cli-jobs" / std::to_string(::getpid()) / name;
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

bool HasHiddenPart(const fs::path& dir) {
    for (const std::string& name : Names(dir)) {
        if (name[0] == '.' && name.ends_with(".part")) {
            return true;
        }
    }
    return false;
}

std::string Video(const std::string& name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    spec.width = 160;
    spec.height = 120;
    return MakeFixture(spec);
}

// The environment that makes every read of the job wait first, so that it runs long enough to be
// met in the middle.
std::string SlowReads(int delayMs) {
    return std::string(kTestReadDelayVariable) + "=" + std::to_string(delayMs);
}

// Reads protocol lines until one of the kind comes; nothing when the output ends first.
std::optional<JobEvent> NextEvent(CliProcess& cli, JobEvent::Kind kind) {
    while (const std::optional<std::string> line = cli.ReadLine(kLineWait)) {
        const std::optional<JobEvent> event = ParseJobLine(*line);
        if (event && event->kind == kind) {
            return event;
        }
    }
    return std::nullopt;
}

// Reads protocol lines until the job is in its middle: some of it done, not all.
bool ReachesTheMiddle(CliProcess& cli) {
    while (const std::optional<JobEvent> event = NextEvent(cli, JobEvent::Kind::kProgress)) {
        if (event->progress.totalPercent > 0 && event->progress.totalPercent < 100) {
            return true;
        }
    }
    return false;
}

// Waits until the hidden file of an output in `dir` holds some of the job's data.
bool HiddenFileGrows(const fs::path& dir) {
    constexpr uintmax_t kSomeData = 0;
    const auto until = std::chrono::steady_clock::now() + kLineWait;
    while (std::chrono::steady_clock::now() < until) {
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            std::error_code error;
            if (name[0] == '.' && name.ends_with(".part") &&
                fs::file_size(entry.path(), error) > kSomeData) {
                return true;
            }
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

bool SwitchesBuiltIn() {
    // The program's own build decides; the tests are built alongside it.
    return TestSwitchesBuiltIn();
}

}  // namespace

TEST(CliJobs, JsonProgressReportsEveryStepAndTheResult) {
    const fs::path dir = WorkDir("json");
    const std::string input = Video("jobs-json", 4);
    const std::string output = (dir / "clip.mp4").string();
    CliProcess cli({"cut", input, "--start", "1", "--end", "3", "-o", output, "--json-progress"});
    ASSERT_TRUE(cli.Started());
    std::vector<JobEvent> events;
    while (const std::optional<std::string> line = cli.ReadLine(kLineWait)) {
        const std::optional<JobEvent> event = ParseJobLine(*line);
        ASSERT_TRUE(event) << "not a protocol line: " << *line;
        events.push_back(*event);
    }
    EXPECT_EQ(cli.Wait(kEndWait), 0) << cli.Err();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, JobEvent::Kind::kStarted);
    EXPECT_EQ(events.front().protocol, kJobProtocolVersion);
    EXPECT_EQ(events.front().entries, 1);
    const JobEvent& last = events.back();
    ASSERT_EQ(last.kind, JobEvent::Kind::kResult);
    EXPECT_EQ(last.result.outcome, JobOutcome::kDone);
    EXPECT_EQ(last.result.written, output);
    EXPECT_EQ(last.result.entries, std::vector<EntryOutcome>{EntryOutcome::kDone});
    EXPECT_NEAR(last.result.writtenLengthSec, 2.0, 0.1);
    EXPECT_EQ(last.reason, "");
    int previous = 0;
    for (size_t i = 1; i + 1 < events.size(); ++i) {
        ASSERT_EQ(events[i].kind, JobEvent::Kind::kProgress);
        EXPECT_GE(events[i].progress.totalPercent, previous);
        previous = events[i].progress.totalPercent;
    }
    EXPECT_NEAR(ReadBackMediaFile(output).Video()->durationSec(), 2.0, 0.05);
}

// A re-encoded join whose middle file cannot be decoded: the join ends there, nothing is written
// (not the part before it either), and the message and the result name the file and the step.
TEST(CliJobs, AFileThatFailsEndsTheJoinAndNothingIsWritten) {
    const fs::path dir = WorkDir("failed-entry");
    const std::string a = Video("jobs-fail-a", 2);
    FixtureSpec damaged;
    damaged.name = "jobs-fail-damaged";
    damaged.durationSec = 3;
    damaged.width = 160;
    damaged.height = 120;
    damaged.damagedAudioFromSec = 0;
    damaged.damagedAudioToSec = 9;
    const std::string bad = MakeFixture(damaged);
    const std::string output = (dir / "joined.mp4").string();

    const CliRun plain = RunCli({"join", a, bad, a, "-o", output, "--reencode"});
    EXPECT_EQ(plain.exitCode, 1) << plain.err;
    EXPECT_NE(plain.err.find("trimbly-cli join: " + bad + ": it cannot be decoded"),
              std::string::npos)
        << plain.err;
    EXPECT_TRUE(plain.out.empty()) << plain.out;
    EXPECT_TRUE(Names(dir).empty()) << *Names(dir).begin();

    CliProcess cli({"join", a, bad, a, "-o", output, "--reencode", "--json-progress"});
    const std::optional<JobEvent> result = NextEvent(cli, JobEvent::Kind::kResult);
    EXPECT_EQ(cli.Wait(kEndWait), 1);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result->result.failedEntry, 1);
    EXPECT_EQ(result->result.step, WorkerFailure::kDecode);
    EXPECT_EQ(result->result.written, "");
    EXPECT_EQ(result->reason.rfind(bad + ": it cannot be decoded", 0), 0u) << result->reason;
    EXPECT_TRUE(Names(dir).empty());
}

// Each stop signal in the middle of a job: the documented status, Ctrl-C keeps a finished and
// readable clip of the part so far, the others leave nothing, and no hidden file is left.
TEST(CliJobs, StopSignalsEndTheJobInOrder) {
    if (!SwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    const std::string input = Video("jobs-signals", 20);
    struct Case {
        int signal;
        int exitCode;
        bool keepsPart;
        const char* words;
    };
    const Case cases[] = {
        {SIGINT, 130, true, "interrupted; the part converted so far"},
        {SIGTERM, 143, false, "stopped by SIGTERM; nothing was written"},
        {SIGHUP, 129, false, "stopped by SIGHUP; nothing was written"},
    };
    for (const bool json : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(strsignal(c.signal)) + (json ? " (JSON)" : ""));
            const fs::path dir = WorkDir("signals");
            const std::string output = (dir / "clip.mp4").string();
            std::vector<std::string> args = {"cut",   input, "--start", "0",
                                             "--end", "20",  "-o",      output};
            if (json) {
                args.push_back("--json-progress");
            }
            CliProcess cli(args, {SlowReads(100)});
            // In the middle: part of the clip is written.
            ASSERT_TRUE(json ? ReachesTheMiddle(cli) : HiddenFileGrows(dir)) << cli.Err();
            cli.Signal(c.signal);
            const std::string rest = cli.RestOfOutput();
            int signal = 0;
            EXPECT_EQ(cli.Wait(kEndWait, &signal), c.exitCode) << "signal " << signal << cli.Err();
            EXPECT_NE(cli.Err().find(c.words), std::string::npos) << cli.Err();
            EXPECT_FALSE(HasHiddenPart(dir));
            if (!c.keepsPart) {
                EXPECT_TRUE(Names(dir).empty());
                continue;
            }
            ASSERT_EQ(Names(dir), std::set<std::string>{"clip.mp4"});
            const ReadBackMedia media = ReadBackMediaFile(output);
            ASSERT_TRUE(media.Video());
            EXPECT_LT(media.Video()->durationSec(), 19.9);
            int decoded = 0;
            DecodePictures(output, 1000000, 1, &decoded);
            EXPECT_EQ(decoded, media.Video()->packets);
            if (json) {
                const std::optional<JobEvent> result = ParseJobLine(LastLine(rest));
                ASSERT_TRUE(result) << rest;
                EXPECT_EQ(result->result.outcome, JobOutcome::kStopped);
                EXPECT_EQ(result->result.written, output);
            } else {
                EXPECT_EQ(LastLine(rest), output);
            }
        }
    }
}

// Whether the process holds the stop signals (SIGHUP, SIGINT, SIGTERM) blocked.
bool HoldsStopSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    constexpr unsigned long long kStopSignals =
        (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            return (std::stoull(line.substr(7), nullptr, 16) & kStopSignals) == kStopSignals;
        }
    }
    return false;
}

// A Ctrl-C however early is the orderly end: exit 130, nothing written. The program holds the
// signals from its first instructions on (the launcher loads no library), so a Ctrl-C while its
// media libraries load (a tenth of a second and more on a busy machine) waits for the command.
TEST(CliJobs, AnEarlyCtrlCIsHonoured) {
    const fs::path dir = WorkDir("early");
    const std::string input = Video("jobs-early", 3);
    // Time for the process to be given a core and run its first instructions.
    constexpr auto kFirstInstructions = milliseconds(50);
    for (const int afterMs : {0, 1, 2, 5, 10, 20, 50, 100, 200}) {
        SCOPED_TRACE(afterMs);
        CliProcess cli({"join", input, input, "-o", (dir / "joined.mp4").string()});
        const auto started = std::chrono::steady_clock::now();
        while (!HoldsStopSignals(cli.Pid()) &&
               std::chrono::steady_clock::now() - started < kFirstInstructions) {
        }
        std::this_thread::sleep_for(milliseconds(afterMs));
        cli.Signal(SIGINT);
        int signal = 0;
        const int code = cli.Wait(kEndWait, &signal);
        EXPECT_EQ(signal, 0);
        // A job that was over before the signal came may have ended as done.
        EXPECT_TRUE(code == 130 || code == 0) << code << cli.Err();
        if (code == 130) {
            EXPECT_NE(cli.Err().find("interrupted"), std::string::npos) << cli.Err();
        }
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
}

// The reader of the progress goes away (the window closed): the job stops, nothing is left, and
// the program ends with a message, not killed by SIGPIPE.
TEST(CliJobs, AReaderThatGoesAwayStopsTheJob) {
    if (!SwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    const fs::path dir = WorkDir("reader-gone");
    const std::string input = Video("jobs-reader", 20);
    CliProcess cli({"cut", input, "--start", "0", "--end", "20", "-o", (dir / "clip.mp4").string(),
                    "--json-progress"},
                   {SlowReads(100)});
    ASSERT_TRUE(ReachesTheMiddle(cli));
    cli.CloseOutput();
    int signal = 0;
    EXPECT_EQ(cli.Wait(kEndWait, &signal), 1) << cli.Err();
    EXPECT_EQ(signal, 0);
    EXPECT_NE(cli.Err().find("standard output was closed"), std::string::npos) << cli.Err();
    EXPECT_TRUE(Names(dir).empty());

    // The other commands are not killed by a closed output either: they say it and fail.
    CliProcess probe({"probe", input}, {SlowReads(50)});
    probe.CloseOutput();
    EXPECT_EQ(probe.Wait(kEndWait, &signal), 1) << probe.Err();
    EXPECT_EQ(signal, 0);
    EXPECT_NE(probe.Err().find("cannot be printed"), std::string::npos) << probe.Err();
}

// A child that dies in the middle of a job (the test switch aborts it as a decoder crash would)
// leaves its hidden file behind; the next output written to that folder removes it, while the
// hidden file of another job still running there stays.
TEST(CliJobs, AHiddenFileWhoseWriterIsGoneIsRemovedByTheNextJob) {
    if (!SwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    const fs::path dir = WorkDir("stale");
    const std::string input = Video("jobs-stale", 20);
    const std::string small = Video("jobs-stale-small", 1);

    CliProcess crashed({"cut", input, "--start", "0", "--end", "20", "-o",
                        (dir / "crashed.mp4").string(), "--json-progress"},
                       {SlowReads(50), std::string(kTestAbortVariable) + "=20"});
    int signal = 0;
    EXPECT_EQ(crashed.Wait(kEndWait, &signal), -1);
    EXPECT_EQ(signal, SIGABRT);
    ASSERT_TRUE(HasHiddenPart(dir));
    const std::set<std::string> stale = Names(dir);

    CliProcess running({"cut", input, "--start", "0", "--end", "20", "-o",
                        (dir / "running.mp4").string(), "--json-progress"},
                       {SlowReads(300)});
    ASSERT_TRUE(ReachesTheMiddle(running));
    std::set<std::string> live;
    for (const std::string& name : Names(dir)) {
        if (!stale.count(name)) {
            live.insert(name);
        }
    }
    ASSERT_EQ(live.size(), 1u);

    const CliRun next = RunCli(
        {"cut", small, "--start", "0", "--end", "1", "-o", (dir / "next.mp4").string(), "--quiet"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    std::set<std::string> expected = live;
    expected.insert("next.mp4");
    EXPECT_EQ(Names(dir), expected);

    running.Signal(SIGTERM);
    EXPECT_EQ(running.Wait(kEndWait), 143);
    EXPECT_EQ(Names(dir), std::set<std::string>{"next.mp4"});
}

TEST(CliJobs, LooseEnds) {
    const fs::path dir = WorkDir("loose");
    const std::string input = Video("jobs-loose", 1);

    // A join of one file says that it needs two.
    const CliRun one = RunCli({"join", input, "-o", (dir / "j.mp4").string()});
    EXPECT_EQ(one.exitCode, 2);
    EXPECT_NE(one.err.find("a join needs two files or more"), std::string::npos) << one.err;

    // Several files: every usable one is joined, the refused ones are named together.
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a video\n";
    const std::string missing = (dir / "missing.mp4").string();
    const CliRun several =
        RunCli({"join", input, text, input, missing, input, "-o", (dir / "several.mp4").string()});
    EXPECT_EQ(several.exitCode, 0) << several.err;
    EXPECT_NE(several.err.find("these files are refused and left out: " + text + ": "),
              std::string::npos)
        << several.err;
    EXPECT_NE(several.err.find(missing + ": it cannot be opened"), std::string::npos)
        << several.err;
    EXPECT_NEAR(ReadBackMediaFile(LastLine(several.out)).Video()->durationSec(), 3.0, 0.1);

    // A VobSub index is refused without its ".sub" being opened (a FIFO there would block).
    const fs::path idx = dir / "subtitles.idx";
    std::ofstream(idx) << "# VobSub index file, v7 (do not modify this line!)\n"
                       << "size: 720x576\nid: en, index: 0\ntimestamp: 00:00:01:000, "
                          "filepos: 000000000\n";
    ASSERT_EQ(mkfifo((dir / "subtitles.sub").c_str(), 0600), 0);
    for (const char* command : {"probe", "thumbnail"}) {
        std::vector<std::string> args = {command, idx.string()};
        if (std::string(command) == "thumbnail") {
            args.insert(args.end(), {"-o", (dir / "still.jpg").string()});
        }
        const CliRun run = RunCli(args, 20);
        EXPECT_EQ(run.exitCode, 3) << command << ": " << run.err;
        EXPECT_NE(run.err.find("playlist or sequence that would read other files"),
                  std::string::npos)
            << run.err;
    }

    // Play without a display says so at once.
    CliProcess play({"play", input}, {}, {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(play.Wait(milliseconds(10000)), 1);
    EXPECT_NE(play.Err().find("no display"), std::string::npos) << play.Err();
}
