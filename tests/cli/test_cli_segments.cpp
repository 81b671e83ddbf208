// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli cut with several segments (--segment, --segments, --separate) and batch, run as a
// program on generated files; outputs read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

namespace fs = std::filesystem;

namespace {

// Passed to RunCli with each run; the batch run gets twice this because it handles twenty inputs
// in one process.
constexpr int kTimeoutSec = 120;
// The length of one picture at 25 pictures per second; tolerances are given in whole pictures, so
// 3 * kPictureSec is 0.12 s.
constexpr double kPictureSec = 1.0 / 25;

fs::path WorkDir(const std::string& name) {
    // The process id keeps test processes that run at the same time in separate folders.
    const fs::path dir =
        fs::path(FixtureDir()) / "cli-segments" / std::to_string(::getpid()) / name;
    // Whatever an earlier run left here is removed first, so the checks for bad.mp4 and the count
    // of files in the batch output folder see only this run's files.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string Source() {
    FixtureSpec spec;
    spec.name = "cli-segments-source";
    spec.durationSec = 10;
    spec.width = 160;
    spec.height = 120;
    return MakeFixture(spec);
}

// Splits the text at each '\n' with getline; a final newline adds no empty element, so "a\nb\n"
// gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Each search resumes one character after the last match, so overlapping matches count: "aaa"
    // holds "aa" twice.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

// The three segments are out of time order and 2-4 overlaps 1-3, and each uses a different time
// form; the joined length is 2 + 1.5 + 2 = 5.5 s.
TEST(CliSegments, SegmentsAreJoinedWithAChapterEachOrWrittenSeparately) {
    const std::string input = Source();
    const fs::path dir = WorkDir("segments");
    const std::string output = (dir / "joined.mkv").string();
    const CliRun joined = RunCli({"cut", input, "--segment", "1-3", "--segment", "0:06-0:07.5",
                                  "--segment", "00:00:02.000-4", "--output", output, "--quiet"},
                                 kTimeoutSec);
    ASSERT_EQ(joined.exitCode, 0) << joined.err;
    // With --quiet, stdout is exactly two lines: the check line, then the output path.
    EXPECT_EQ(Lines(joined.out), (std::vector<std::string>{"done, checked", output}));
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_NE(media.Video(), nullptr);
    EXPECT_NEAR(media.Video()->durationSec(), 5.5, 3 * kPictureSec);
    const std::vector<ReadBackChapter> chapters = ReadBackChapters(output);
    ASSERT_EQ(chapters.size(), 3u);
    // The title is the segment written in the hh:mm:ss.mmm form, so "0:06-0:07.5" becomes
    // 00:00:06.000-00:00:07.500.
    EXPECT_EQ(chapters[1].title, "00:00:06.000-00:00:07.500");
    // The third chapter starts where the first two segments end: 2 + 1.5 = 3.5 s.
    EXPECT_NEAR(chapters[2].startSec, 3.5, 3 * kPictureSec);

    // With --separate, the output name part.mp4 becomes one file per segment, numbered from 1
    // after a hyphen.
    const CliRun separate =
        RunCli({"cut", input, "--segment", "1-3", "--segment", "6-7.5", "--segment", "2-4",
                "--separate", "--output", (dir / "part.mp4").string(), "--quiet"},
               kTimeoutSec);
    ASSERT_EQ(separate.exitCode, 0) << separate.err;
    const std::vector<std::string> expected = {(dir / "part-1.mp4").string(),
                                               (dir / "part-2.mp4").string(),
                                               (dir / "part-3.mp4").string()};
    // Every file was read back and checked; the line saying so comes before the paths.
    std::vector<std::string> printed = {"done, checked"};
    printed.insert(printed.end(), expected.begin(), expected.end());
    EXPECT_EQ(Lines(separate.out), printed);
    // Lengths in segment order: 3 - 1, 7.5 - 6 and 4 - 2.
    const double lengths[] = {2, 1.5, 2};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(ReadBackMediaFile(expected[i]).Video()->durationSec(), lengths[i],
                    2 * kPictureSec);
    }
}

// The cut-list file: read in list order; a bad line is refused with its number before anything
// is cut; a bad list on the command line likewise.
TEST(CliSegments, ACutListFileIsReadAndABadLineIsRefusedByItsNumber) {
    const std::string input = Source();
    const fs::path dir = WorkDir("list");
    const fs::path list = dir / "list.txt";
    std::ofstream(list) << "# two pieces\n6 7\n\n1:00.5 1:01.5 # past the end\n";
    const CliRun run =
        RunCli({"cut", input, "--segments", list.string(), "--output", (dir / "out.mp4").string()},
               kTimeoutSec);
    // A segment that starts past the end gives exit 3, while the malformed arguments below give
    // exit 2.
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("segment 2 (00:01:00.500-00:01:01.500) starts at or after the end"),
              std::string::npos)
        << run.err;

    // The default open mode truncates, so this list replaces the first one; 9 12 starts inside the
    // 10 s source, so it is shortened to 9-10 with a note and the output is 1 + 1 = 2 s.
    std::ofstream(list) << "6 7\n# fine\n9 12\n";
    const CliRun clamped =
        RunCli({"cut", input, "--segments", list.string(), "--output", (dir / "out.mp4").string()},
               kTimeoutSec);
    ASSERT_EQ(clamped.exitCode, 0) << clamped.err;
    EXPECT_NE(clamped.err.find("note: segment 2"), std::string::npos) << clamped.err;
    // Without --quiet the output path is still the last line of stdout.
    EXPECT_NEAR(ReadBackMediaFile(LastLine(clamped.out)).Video()->durationSec(), 2,
                3 * kPictureSec);

    struct Case {
        std::vector<std::string> args;
        const char* errPart;
    };
    std::ofstream(dir / "bad.txt") << "1 2\n3 4\n5 x\n";
    const std::vector<Case> cases = {
        {{"--segments", (dir / "bad.txt").string()}, "bad.txt, line 3: 'x' is not a time"},
        {{"--segments", (dir / "none.txt").string()}, "none.txt: the file cannot be read"},
        {{"--segment", "5"}, "'5' is not a segment"},
        {{"--segment", "1-2", "--start", "1"}, "take the place of --start"},
        {{"--separate", "--start", "1", "--end", "2"}, "take the place of --start"},
    };
    // Each case adds its arguments after the common ones and must exit 2 with its message on
    // stderr.
    for (const Case& c : cases) {
        std::vector<std::string> args = {"cut", input, "--output", (dir / "bad.mp4").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun bad = RunCli(args, kTimeoutSec);
        EXPECT_EQ(bad.exitCode, 2) << c.errPart;
        EXPECT_NE(bad.err.find(c.errPart), std::string::npos) << bad.err;
    }
    // This is checked once after all five cases, so none of them may have left the output behind.
    EXPECT_FALSE(fs::exists(dir / "bad.mp4"));
}

// The same cut on 20 files, two bad ones in the middle: 18 outputs, a row for each file, the two
// reasons, exit 1.
TEST(CliBatch, TwentyFilesTwoBadOnesInTheMiddle) {
    const std::string source = Source();
    const fs::path inputs = WorkDir("batch-in");
    const fs::path outputs = WorkDir("batch-out");
    // The same cut, 2 s to 3.5 s, is applied to every input, so each output should last 1.5 s.
    std::vector<std::string> args = {"batch",        "--start",        "2",      "--end", "3.5",
                                     "--output-dir", outputs.string(), "--quiet"};
    for (int i = 0; i < 20; ++i) {
        const fs::path file = inputs / ("take" + std::to_string(i) + ".mp4");
        if (i == 7) {
            std::ofstream(file) << "not a video";
        } else if (i != 12) {  // take12.mp4 does not exist
            fs::copy_file(source, file);
        }
        // The missing take12.mp4 is still passed, so the batch has to report it as well.
        args.push_back(file.string());
    }
    // A file of the first output's name is there already and is kept.
    std::ofstream(outputs / "take0.mp4") << "keep me";
    const CliRun run = RunCli(args, kTimeoutSec * 2);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The existing file is not overwritten; the output for take0 is written under take0(0).mp4
    // instead.
    EXPECT_EQ(ReadWholeFile(outputs / "take0.mp4"), "keep me");
    size_t written = 0;
    // Every file except the kept one is counted, and take0(0).mp4 is among them.
    for (const fs::directory_entry& entry : fs::directory_iterator(outputs)) {
        if (entry.path().filename() == "take0.mp4") {
            continue;
        }
        ++written;
        EXPECT_NEAR(ReadBackMediaFile(entry.path().string()).Video()->durationSec(), 1.5,
                    2 * kPictureSec)
            << entry.path();
    }
    EXPECT_EQ(written, 18u);
    EXPECT_TRUE(fs::exists(outputs / "take0(0).mp4"));
    const std::vector<std::string> lines = Lines(run.out);
    // 22 lines = 1 header + 20 rows + 1 line of counts.
    ASSERT_EQ(lines.size(), 22u) << run.out;  // a header, a row per file, the counts
    // Every row comes after the header, so each "done " row is preceded by a newline.
    EXPECT_EQ(Count(run.out, "\ndone "), 18u) << run.out;
    EXPECT_EQ(lines[8].rfind("failed", 0), 0u) << lines[8];
    EXPECT_NE(lines[8].find("take7.mp4 is refused"), std::string::npos) << lines[8];
    EXPECT_EQ(lines[13].rfind("failed", 0), 0u) << lines[13];
    EXPECT_NE(lines[13].find("take12.mp4 is refused"), std::string::npos) << lines[13];
    EXPECT_EQ(lines.back(), "18 done, 2 failed, 0 stopped");
}

// Each 2 s part carries a chapter every 0.5 s; with --chapters-per-file the joined file instead
// has one chapter per input, titled with that file's name without its extension.
TEST(CliJoin, ChaptersPerFile) {
    FixtureSpec spec;
    spec.name = "cli-chapters-part";
    spec.durationSec = 2;
    spec.width = 160;
    spec.height = 120;
    spec.chapterIntervalSec = 0.5;
    const std::string first = MakeFixture(spec);
    const fs::path dir = WorkDir("join-chapters");
    const std::string second = (dir / "second.mp4").string();
    fs::copy_file(first, second);
    const std::string output = (dir / "joined.mp4").string();
    const CliRun run = RunCli(
        {"join", first, second, "--chapters-per-file", "--output", output, "--quiet"}, kTimeoutSec);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<ReadBackChapter> chapters = ReadBackChapters(output);
    ASSERT_EQ(chapters.size(), 2u);
    EXPECT_EQ(chapters[0].title, fs::path(first).stem().string());
    EXPECT_EQ(chapters[1].title, "second");
}
