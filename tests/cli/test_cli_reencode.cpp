// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli cut and join with --reencode, run as a program, the outputs read back.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "cli/reencode_options.h"
#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

namespace {

// The old file is removed first, so the readbacks and existence checks see only this run's output;
// remove just returns false when there is nothing to remove.
std::string FreshOutput(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "cli-reencode-out";
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

// All fields except the name and length keep FixtureSpec's defaults.
FixtureSpec Source(const char* name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    return spec;
}

// A zero denominator gives 0 rather than a division by zero.
double Rate(const ReadBackStream& stream) {
    return stream.frameRateDen ? static_cast<double>(stream.frameRateNum) / stream.frameRateDen : 0;
}

}  // namespace

TEST(CliReencode, CutWithChosenSizeRateAndSound) {
    FixtureSpec spec = Source("cli-re-cut", 4);
    // A 48000 Hz source, so the requested 22050 is a real change of rate.
    spec.audioSampleRate = 48000;
    const std::string input = MakeFixture(spec);
    const std::string output = FreshOutput("cut-reencode.mp4");
    const CliRun run = RunCli(
        {"cut",           input,   "--start",         "1",          "--end",           "3",
         "--output",      output,  "--quiet",         "--reencode", "--size",          "640*480",
         "--fps",         "15",    "--video-bitrate", "500",        "--audio-bitrate", "96",
         "--sample-rate", "22050", "--channels",      "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.opened);
    ASSERT_TRUE(media.Video());
    ASSERT_TRUE(media.Audio());
    EXPECT_EQ(media.Video()->codecId, AV_CODEC_ID_H264);
    EXPECT_EQ(media.Video()->width, 640);
    EXPECT_EQ(media.Video()->height, 480);
    EXPECT_NEAR(Rate(*media.Video()), 15.0, 0.01);
    // Two seconds (from 1 to 3) at 15 frames a second give 30 pictures.
    EXPECT_EQ(media.Video()->packets, 30);
    // The tolerance is one frame's length at 15 frames a second.
    EXPECT_NEAR(media.Video()->durationSec(), 2.0, 1.0 / 15);
    EXPECT_EQ(media.Audio()->codecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(media.Audio()->sampleRate, 22050);
    EXPECT_EQ(media.Audio()->channels, 1);
    // The resampled sound must end within 0.05 s of the pictures.
    EXPECT_NEAR(media.Video()->endSec, media.Audio()->endSec, 0.05);
}

TEST(CliReencode, JoinKeepsEachFilesRateOnOneTimeLine) {
    FixtureSpec a = Source("cli-re-join-25", 2);
    FixtureSpec b = Source("cli-re-join-30", 2);
    // The second file differs from the first in both rate and size (30 against 25, 640*480 against
    // 320*240).
    b.frameRateNum = 30;
    b.width = 640;
    b.height = 480;
    const std::string output = FreshOutput("join-reencode.mp4");
    const CliRun run = RunCli(
        {"join", MakeFixture(a), MakeFixture(b), "--output", output, "--quiet", "--reencode"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    ASSERT_TRUE(media.Audio());
    // The first file's size for both; each part at its own rate.
    EXPECT_EQ(media.Video()->width, 320);
    EXPECT_EQ(media.Video()->height, 240);
    // 2 s at 25 gives 50 and 2 s at 30 gives 60, so each part keeps its own frames rather than
    // being brought to one rate.
    EXPECT_EQ(media.Video()->packets, 50 + 60);
    EXPECT_NEAR(media.Video()->durationSec(), 4.0, 0.05);
    EXPECT_NEAR(media.Video()->endSec, media.Audio()->endSec, 0.05);
    const auto pictures = DecodePictures(output, 50, 2);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_NEAR(pictures[1].timeSec, 2.0, 0.03);  // the second file starts where the first ended
}

TEST(CliReencode, RefusesChoicesTheListsDoNotOffer) {
    const std::string input = MakeFixture(Source("cli-re-cut", 4));
    const std::string output = FreshOutput("refused.mp4");
    struct Case {
        std::vector<std::string> options;
        const char* accepted;  // part of the list in the message
    };
    const Case cases[] = {
        {{"--video-codec", "VP9"}, "H.264"},
        {{"--video-codec", "H.263"}, "MPEG2VIDEO"},  // known to the join only
        {{"--audio-codec", "OPUS"}, "AAC"},
        {{"--size", "100*100"}, "1280*720"},
        {{"--size", "640x480"}, "640*480"},
        {{"--fps", "27"}, "29.97"},
        {{"--fps", "18"}, "23.975"},
        {{"--channels", "3"}, "1, 2, 6"},
        {{"--sample-rate", "96000"}, "44100"},
        {{"--audio-bitrate", "100"}, "128"},
        {{"--video-bitrate", "2500"}, "3000"},
        {{"--fps"}, "needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        // The same cut is tried with each refused choice; every one must exit 2 before any output
        // exists.
        std::vector<std::string> args{"cut", input,      "--start", "0",         "--end",
                                      "1",   "--output", output,    "--reencode"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.accepted), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    const CliRun join =
        RunCli({"join", input, input, "--output", output, "--reencode", "--audio-codec", "MP2"});
    EXPECT_EQ(join.exitCode, 2);
    EXPECT_NE(join.err.find("WMA7"), std::string::npos) << join.err;
}

TEST(CliReencodeOptions, FillTheJobAsTheSettingsDialogsDo) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool join;
        // The expected values, in the order the case initializers give them.
        int videoCodec, audioCodec, videoBitRate, keepSource, width, height;
        double rate;
        int audioBitRate, sampleRate, channels;
    };
    const Case cases[] = {
        {"cut defaults", {"--reencode"}, false, 27, 86018, 0, 0, 0, 0, 0, 128000, 44100, 2},
        {"join defaults", {"--reencode"}, true, 27, 86018, -1000, 1, -1, -1, 0, 128000, 44100, 2},
        {"cut choices",
         {"--reencode", "--video-codec", "MPEG4", "--video-bitrate", "3000", "--size", "1280*720",
          "--fps", "14.985", "--audio-codec", "MP3", "--audio-bitrate", "192", "--sample-rate",
          "48000", "--channels", "6"},
         false,
         12,
         86017,
         3000000,
         0,
         1280,
         720,
         14.985,
         192000,
         48000,
         6},
        {"names in any case and short forms",
         {"--reencode", "--video-codec", "h264", "--audio-codec", "mp3"},
         false,
         27,
         86017,
         0,
         0,
         0,
         0,
         0,
         128000,
         44100,
         2},
        {"a short MPEG-2 name",
         {"--reencode", "--video-codec", "mpeg2", "--audio-codec", "Aac"},
         true,
         2,
         86018,
         -1000,
         1,
         -1,
         -1,
         0,
         128000,
         44100,
         2},
        {"join portrait at a bit rate",
         {"--reencode", "--size", "1080*1920", "--video-bitrate", "500", "--fps", "25",
          "--audio-codec", "WMA7"},
         true,
         27,
         86023,
         500000,
         0,
         1080,
         1920,
         25.0,
         128000,
         44100,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReencodeOptions options;
        // ParseReencodeOption returns how many arguments it took from index i: 1 for --reencode
        // alone, 2 for an option with its value, 0 for anything it does not know; the loop moves
        // on by that count.
        for (size_t i = 0; i < c.args.size();) {
            const int taken = ParseReencodeOption(c.args, i, options);
            ASSERT_GT(taken, 0) << c.args[i];
            i += static_cast<size_t>(taken);
        }
        // The method starts as a stream copy, so the check below shows that Apply switched it.
        Method method = Method::kStreamCopy;
        EncodingChoices encoding;
        ASSERT_TRUE(ApplyReencodeOptions(options, c.join, method, encoding));
        EXPECT_EQ(method, Method::kReencode);
        EXPECT_EQ(encoding.videoCodecId, c.videoCodec);
        EXPECT_EQ(encoding.audioCodecId, c.audioCodec);
        EXPECT_EQ(encoding.videoBitRate, c.videoBitRate);
        // A join keeps each file's bit rate with a negative one.
        EXPECT_EQ(c.join && encoding.videoBitRate < 0 ? 1 : 0, c.keepSource);
        EXPECT_EQ(encoding.width, c.width);
        EXPECT_EQ(encoding.height, c.height);
        // Bit rates on the command line are multiplied by 1000 (3000 becomes 3000000), while a
        // rate such as 14.985 must come through as the same double.
        EXPECT_DOUBLE_EQ(encoding.frameRate, c.rate);
        EXPECT_EQ(encoding.audioBitRate, c.audioBitRate);
        EXPECT_EQ(encoding.audioSampleRate, c.sampleRate);
        EXPECT_EQ(encoding.audioChannels, c.channels);
    }
    // Without --reencode the request is a stream copy and keeps its other choices.
    ReencodeOptions copy;
    Method method = Method::kReencode;
    EncodingChoices encoding;
    // A marker value that a stream copy must leave as it is.
    encoding.videoCodecId = 99;
    ASSERT_TRUE(ApplyReencodeOptions(copy, false, method, encoding));
    EXPECT_EQ(method, Method::kStreamCopy);
    EXPECT_EQ(encoding.videoCodecId, 99);
    // --start is not a re-encode option, so nothing is taken.
    EXPECT_EQ(ParseReencodeOption({"--start"}, 0, copy), 0);
    // A re-encode choice without --reencode is an error, not silently ignored.
    ReencodeOptions sized;
    // Two arguments taken: the option name and its value.
    ASSERT_EQ(ParseReencodeOption({"--size", "1280*720"}, 0, sized), 2);
    // Apply returns false when a re-encode choice was given without --reencode.
    EXPECT_FALSE(ApplyReencodeOptions(sized, false, method, encoding));
}
