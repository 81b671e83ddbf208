// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli probe, run as a program on generated files.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"

namespace {

// Counts newline characters, so text without a final newline counts one line fewer: "a\nb" gives
// 1.
int CountLines(const std::string& text) {
    int lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

// The values the tests below expect (320 wide, 240 high, 25 frames a second, 44100 Hz) come from
// the fixture's defaults; only the name and length are set here.
std::string BasicVideo() {
    FixtureSpec spec;
    spec.name = "cli";
    spec.durationSec = 2;
    return MakeFixture(spec);
}

// Twelve keys; the text form prints one line for each, which TextNamesEveryField counts.
const char* const kProbeKeys[] = {
    "durationUs",      "srcWidth",     "srcHeight",    "srcFrameRateNum",
    "srcFrameRateDen", "videoBitRate", "videoProfile", "audioSampleRate",
    "audioChannels",   "audioBitRate", "pcmAudio",     "result",
};

}  // namespace

TEST(CliProbe, JsonHasExactlyTheProbeFields) {
    const CliRun run = RunCli({"probe", BasicVideo(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CountLines(run.out), 1);
    EXPECT_EQ(run.out.front(), '{');
    // Every key once, and nothing else: "key": integer pairs only.
    std::string rest = run.out;
    for (const char* key : kProbeKeys) {
        // The value must be an integer, negative allowed; a quoted string or a decimal value would
        // not match, and that key's count would be 0.
        const std::regex pair("\"" + std::string(key) + "\": -?[0-9]+");
        EXPECT_EQ(std::distance(std::sregex_iterator(run.out.begin(), run.out.end(), pair),
                                std::sregex_iterator()),
                  1)
            << key;
        rest = std::regex_replace(rest, pair, "");
    }
    // With all twelve pairs removed, only the braces, the eleven ", " separators between them and
    // the final newline may remain.
    EXPECT_EQ(rest, "{, , , , , , , , , , , }\n");
    EXPECT_NE(run.out.find("\"srcWidth\": 320"), std::string::npos);
    EXPECT_NE(run.out.find("\"srcFrameRateNum\": 25"), std::string::npos);
    EXPECT_NE(run.out.find("\"result\": 0"), std::string::npos);
}

TEST(CliProbe, TextNamesEveryField) {
    const CliRun run = RunCli({"probe", BasicVideo()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(CountLines(run.out), static_cast<int>(std::size(kProbeKeys)));
    EXPECT_TRUE(std::regex_search(run.out, std::regex("srcHeight +240\n")));
    EXPECT_TRUE(std::regex_search(run.out, std::regex("audioSampleRate +44100\n")));
    EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST(CliProbe, PathWithSpacesAndNonAsciiWorks) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "cli dir \xC3\xA9t\xC3\xA9";
    std::filesystem::create_directories(dir);
    const std::filesystem::path copy = dir / "vid\xC3\xA9o clip \xE6\x97\xA5.mp4";
    // overwrite_existing lets a rerun over the same folder copy again instead of throwing.
    std::filesystem::copy_file(BasicVideo(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const CliRun run = RunCli({"probe", copy.string(), "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"srcWidth\": 320"), std::string::npos);
}

TEST(CliProbe, BadInputsAreRefusedWithOneLine) {
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "cli-bad";
    std::filesystem::create_directories(dir);
    const std::filesystem::path text = dir / "notes.txt";
    std::ofstream(text) << "hello\nthis is no video\n";
    const std::filesystem::path empty = dir / "empty.mp4";
    // Constructing the stream alone creates a file of zero bytes.
    std::ofstream{empty};
    // An MP4 cut short loses its index (written at the end).
    const std::string video = BasicVideo();
    const std::filesystem::path truncated = dir / "truncated.mp4";
    std::filesystem::copy_file(video, truncated, std::filesystem::copy_options::overwrite_existing);
    // Half the size keeps the start of the file and drops its end, where the index is.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(video) / 2);
    FixtureSpec audioOnly;
    audioOnly.name = "cli-audio";
    audioOnly.durationSec = 2;
    // A videoCodec of 0 gives a fixture the probe reports as having no video stream.
    audioOnly.videoCodec = 0;

    struct Case {
        const char* label;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"missing file", (dir / "missing.mp4").string(), "No such file"},
        {"directory", dir.string(), "not a regular file"},
        {"text file", text.string(), "cannot be opened"},
        {"zero-byte file", empty.string(), "cannot be opened"},
        {"truncated MP4", truncated.string(), "cannot be opened"},
        {"audio only", MakeFixture(audioOnly), "no video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool json : {false, true}) {
            const CliRun run =
                json ? RunCli({"probe", c.path, "--json"}) : RunCli({"probe", c.path});
            // Exit 3 marks a refused input, apart from 2 for bad usage, in both text and JSON
            // modes.
            EXPECT_EQ(run.exitCode, 3) << run.err;
            EXPECT_EQ(CountLines(run.err), 1) << run.err;
            EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.path), std::string::npos) << run.err;
            // Even for a refused file, standard output still carries a result.
            EXPECT_NE(run.out.find("result"), std::string::npos);
        }
    }
}

TEST(CliProbe, BadUsageExitsWithTwo) {
    const std::string video = BasicVideo();
    const std::vector<std::vector<std::string>> usages = {
        {"probe"},
        {"probe", "--json"},
        {"probe", video, video},
        {"probe", video, "--verbose"},
        {"no-such-command"},
        {},
    };
    // Every bad usage exits 2 with a message on standard error and nothing on standard output.
    for (const auto& args : usages) {
        const CliRun run = RunCli(args);
        // For the empty argument list the message shows an empty name and a size of 0.
        EXPECT_EQ(run.exitCode, 2) << (args.empty() ? "" : args[0]) << " " << args.size();
        EXPECT_FALSE(run.err.empty());
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(CliProbe, HelpListsTheCommandWithAnExample) {
    const CliRun run = RunCli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("probe FILE [--json]"), std::string::npos);
    EXPECT_NE(run.out.find("example: trimbly-cli probe"), std::string::npos);
}
