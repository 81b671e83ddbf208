// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli cut and join, run as a program on generated files; outputs read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Runs the command-line program as a child process on generated video fixtures. It checks the exit
// codes and stdout, whose last line is the written path. It also checks stderr, which carries
// progress lines and messages, and the outputs themselves, read back with libavformat by
// VideoSeconds. Outputs go to a per-process work folder, and Fresh removes a name before use so a
// leftover file cannot shift the chosen path. Most runs go through RunCli. The Ctrl-C test spawns
// the program itself with posix_spawn so it can send a signal mid-run, and it passes environ on to
// the child.
extern char** environ;

namespace {

// Upper bound, in seconds, on waiting for progress before the interrupt is sent anyway.
constexpr int kTimeoutSec = 60;

std::filesystem::path WorkDir() {
    // One folder per process, so runs side by side do not share names.
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "cli-copy" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir;
}

std::string Fresh(const std::string& name) {
    const std::filesystem::path path = WorkDir() / name;
    // The file itself is removed because the program picks a numbered name when the target already
    // exists.
    std::filesystem::remove(path);
    return path.string();
}

// Duration of the first video stream (largest pts + duration), or -1 when unreadable.
double VideoSeconds(const std::string& path) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return -1;
    }
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video < 0) {
        return -1;
    }
    AVPacketPtr packet(av_packet_alloc());
    // first starts very high and end very low, so the first packet with a pts sets both. Only
    // packets of the chosen video stream that carry a pts count.
    double first = 1e300;
    double end = -1e300;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE) {
            const double timeBase = av_q2d(input->streams[video]->time_base);
            first = std::min(first, packet->pts * timeBase);
            end = std::max(end, (packet->pts + packet->duration) * timeBase);
        }
        // Each packet is unreferenced after use, so one packet is reused without keeping its data.
        av_packet_unref(packet.get());
    }
    return end - first;
}

// Only name, length and width are set; other fixture fields keep their defaults, and MakeFixture
// returns the file's path.
std::string Video(const std::string& name, double seconds, int width = 320) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    spec.width = width;
    return MakeFixture(spec);
}

// Lines "progress 10%", "progress 20%", ... rising by 10, at least one.
bool IsProgressLines(const std::string& text) {
    std::string expected;
    // Builds the lines for 10%, 20% and so on only until expected is as long as text, then
    // compares the whole strings. For "progress 10%\nprogress 20%\n" (26 characters) the loop adds
    // 13 characters twice, stops, and matches. Text that starts at 20%, skips a step or ends
    // mid-line does not match.
    for (int percent = 10; percent <= 100 && expected.size() < text.size(); percent += 10) {
        expected += "progress " + std::to_string(percent) + "%\n";
    }
    // Empty stderr fails, even though the loop would leave expected empty as well.
    return !text.empty() && expected == text;
}

}  // namespace

TEST(CliCut, WritesTheClipShowsProgressAndPrintsThePathLast) {
    const std::string output = Fresh("clip.mp4");
    const CliRun run = RunCli(
        {"cut", Video("cli-cut", 4), "--start", "00:00:01.000", "--end", "3", "--output", output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), output);
    // Cutting from 1 s to 3 s must give about 2 s of video.
    EXPECT_NEAR(VideoSeconds(output), 2.0, 0.041);
    // Not a terminal: lines at the multiples of 10 it passed, in order.
    EXPECT_TRUE(IsProgressLines(run.err)) << run.err;
    EXPECT_NE(run.err.find("progress 90%\n"), std::string::npos) << run.err;

    const CliRun quiet = RunCli(
        {"cut", Video("cli-cut", 4), "--start", "1", "--end", "3", "--output", output, "--quiet"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    // With --quiet nothing at all may reach stderr.
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
}

TEST(CliCut, NeverOverwritesAnExistingFile) {
    const std::string input = Video("cli-cut", 4);
    const std::string output = Fresh("taken.mkv");
    // Numbered names left by an earlier run are removed, so the first free names are (0) and (1).
    std::filesystem::remove(WorkDir() / "taken(0).mkv");
    std::filesystem::remove(WorkDir() / "taken(1).mkv");
    { std::ofstream(output) << "keep me"; }
    const std::vector<std::string> args = {"cut", input,      "--start", "0.5",    "--end",
                                           "1.5", "--output", output,    "--quiet"};
    const CliRun first = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    // Each run finds the earlier names taken and writes the next number, so the original file is
    // never touched.
    EXPECT_EQ(LastLine(first.out), (WorkDir() / "taken(0).mkv").string());
    const CliRun second = RunCli(args);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(LastLine(second.out), (WorkDir() / "taken(1).mkv").string());
    EXPECT_EQ(ReadWholeFile(output), "keep me");
    // Key frames every second: the clip starts at the one at 0 s.
    EXPECT_NEAR(VideoSeconds(LastLine(second.out)), 1.5, 0.041);
}

TEST(CliCut, RefusesBadUsageAndBadInputs) {
    const std::string input = Video("cli-cut", 4);
    const std::string text = Fresh("notes.mp4");
    { std::ofstream(text) << "not a video"; }
    const std::string out = Fresh("bad.mp4");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 marks bad usage or bad times, 3 a refused input file, and 1 an output that
    // cannot be created. 1:75 is refused as not a time, and a start at 4 s on a 4-second input
    // lies after its end.
    const Case cases[] = {
        {{"cut", input, "--start", "3", "--end", "3", "--output", out},
         2,
         "must come after the start"},
        {{"cut", input, "--start", "3", "--end", "2", "--output", out},
         2,
         "end point (2.000 s) must come after the start point (3.000 s)"},
        {{"cut", input, "--start", "1:75", "--end", "2", "--output", out}, 2, "not a time"},
        {{"cut", input, "--start", "4", "--end", "9", "--output", out}, 2, "after the end"},
        {{"cut", input, "--start", "1", "--end", "2"}, 2, "usage"},
        {{"cut", input, "--start", "1", "--end", "2", "--output", out, "--bogus"}, 2, "--bogus"},
        {{"cut", input, "--start", "1", "--end", "2", "--output", Fresh("noext")}, 2, "extension"},
        {{"cut", text, "--start", "1", "--end", "2", "--output", out}, 3, "refused"},
        {{"cut", Fresh("missing.mp4"), "--start", "1", "--end", "2", "--output", out},
         3,
         "refused"},
        {{"cut", input, "--start", "1", "--end", "2", "--output", Fresh("none") + "/x/clip.mp4"},
         1,
         "cannot be created"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.message << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A failed run must print nothing to stdout, since stdout carries only the result path.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // No case may leave the output behind, and the text file posing as a video must stay
    // unchanged.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(ReadWholeFile(text), "not a video");
}

TEST(CliCut, CtrlCStopsTheCutAndKeepsAPlayableClip) {
    // A re-encode of a longer file, so that Ctrl-C comes while it is converting (once it reports
    // progress): the part converted so far is finished as a playable file and placed. (A pipe
    // is no longer an input: only regular files are read.)
    FixtureSpec spec;
    spec.name = "cli-stop";
    spec.extension = "mkv";
    spec.durationSec = 20;
    spec.width = 160;
    spec.height = 120;
    const std::string input = MakeFixture(spec);
    const std::string output = Fresh("stopped.mp4");
    const std::string outFile = Fresh("stop.out");
    const std::string errFile = Fresh("stop.err");
    // TRIMBLY_CLI must hold the program's path; without it the test cannot run.
    const char* cli = std::getenv("TRIMBLY_CLI");
    ASSERT_NE(cli, nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdout and stderr go to files, so the test can poll stderr for progress while the child
    // runs.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args = {cli,     "cut", input,      "--start", "0",
                                     "--end", "20",  "--output", output,    "--reencode"};
    // posix_spawn takes mutable char pointers, so these point into args, which must outlive the
    // spawn; the list ends with nullptr.
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, cli, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSec);
    // Polls every 5 ms until 10% progress appears, so the interrupt arrives during conversion.
    // After kTimeoutSec the signal is sent regardless.
    while (std::chrono::steady_clock::now() < deadline &&
           ReadWholeFile(errFile).find("progress 10%") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // SIGINT is the signal a terminal sends on Ctrl-C.
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = ReadWholeFile(errFile);
    // 130 is 128 plus SIGINT's number 2, the usual exit code for a program stopped by that signal.
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_NE(err.find("interrupted; the part converted so far"), std::string::npos) << err;
    EXPECT_EQ(LastLine(ReadWholeFile(outFile)), output);
    // The kept clip must hold some video, but less than the 20 s input.
    const double seconds = VideoSeconds(output);
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 19.0);
}

TEST(CliJoin, JoinsMatchingFilesAndRefusesDifferentOnesUnlessForced) {
    const std::string a = Video("cli-join-a", 2);
    const std::string b = Video("cli-join-b", 3);
    const std::string wide = Video("cli-join-wide", 2, 352);

    const std::string output = Fresh("joined.mp4");
    const CliRun run = RunCli({"join", a, b, a, "--output", output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(LastLine(run.out), output);
    // a, b and a again give 2 + 3 + 2 = 7 seconds.
    EXPECT_NEAR(VideoSeconds(output), 7.0, 0.041);
    EXPECT_NE(run.err.find("progress 90%"), std::string::npos) << run.err;

    const std::string refusedOutput = Fresh("refused.mp4");
    const CliRun refused = RunCli({"join", a, wide, "--output", refusedOutput});
    // A different picture size is refused with exit code 3 before any output is written.
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_NE(refused.err.find("picture size 352x240"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(refusedOutput));

    // Forced, the join is written; read back, its damaged part fails the check, so the job fails
    // and the output stays for the user to judge.
    const CliRun forced = RunCli({"join", a, wide, "--output", refusedOutput, "--force"});
    EXPECT_EQ(forced.exitCode, 1) << forced.err;
    EXPECT_NE(forced.out.find("failed check: "), std::string::npos) << forced.out;
    EXPECT_EQ(LastLine(forced.out), refusedOutput);

    // x.mkv does not exist after Fresh, and the join is refused with code 3.
    const CliRun mixed = RunCli({"join", a, Fresh("x.mkv"), "--output", Fresh("j.mkv")});
    EXPECT_EQ(mixed.exitCode, 3);
    // A single input is a usage error, code 2.
    const CliRun one = RunCli({"join", a, "--output", Fresh("j.mp4")});
    EXPECT_EQ(one.exitCode, 2);
}
