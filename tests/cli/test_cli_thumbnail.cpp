// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli thumbnail, run as a program on generated files; the JPEG is read back.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

fs::path RunDir() {
    const fs::path dir = fs::path(FixtureDir()) / "cli-thumbnail" / std::to_string(::getpid());
    fs::create_directories(dir);
    return dir;
}

struct Jpeg {
    int width = 0;
    int height = 0;
    int frameNumber = -1;
};

// The size and the drawn frame number of a JPEG; width 0 when it is not one.
Jpeg ReadJpeg(const fs::path& path) {
    Jpeg jpeg;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path.string(), input) < 0 ||
        avformat_find_stream_info(input.get(), nullptr) < 0 ||
        input->streams[0]->codecpar->codec_id != AV_CODEC_ID_MJPEG) {
        return jpeg;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    if (avcodec_parameters_to_context(decoder.get(), input->streams[0]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0 ||
        av_read_frame(input.get(), packet.get()) < 0 ||
        avcodec_send_packet(decoder.get(), packet.get()) < 0 ||
        avcodec_receive_frame(decoder.get(), frame.get()) < 0) {
        return jpeg;
    }
    jpeg.width = frame->width;
    jpeg.height = frame->height;
    jpeg.frameNumber =
        ReadFixtureFrameNumber(frame->data[0], frame->linesize[0], frame->width, frame->height);
    return jpeg;
}

std::string Video() {
    FixtureSpec spec;
    spec.name = "cli-thumbnail";
    spec.durationSec = 3;
    return MakeFixture(spec);
}

}  // namespace

// The picture shown at the time, or with --key-frame the key frame a direct cut from the time
// starts at (key frames every second here).
TEST(CliThumbnail, WritesThePictureAtTheTimeOrItsKeyFrame) {
    struct Case {
        std::vector<std::string> at;  // extra arguments
        int shownFrame;
        int keyFrame;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"--at", "0"}, 0, 0},
        {{"--at", "1.5"}, 37, 25},
        {{"--at", "00:00:02.200"}, 55, 50},
        {{"--at", "10:00"}, 74, 50},  // past the end: the last picture, the last key frame
    };
    const fs::path output = RunDir() / "image.jpg";
    for (const Case& c : cases) {
        for (const bool keyFrame : {false, true}) {
            SCOPED_TRACE((c.at.empty() ? "no time" : c.at[1]) + (keyFrame ? " --key-frame" : ""));
            fs::remove(output);
            std::vector<std::string> args = {"thumbnail", Video(), "--output", output.string()};
            args.insert(args.end(), c.at.begin(), c.at.end());
            if (keyFrame) {
                args.push_back("--key-frame");
            }
            const CliRun run = RunCli(args);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(LastLine(run.out), output.string());
            const Jpeg jpeg = ReadJpeg(output);
            EXPECT_EQ(jpeg.width, 320);
            EXPECT_EQ(jpeg.height, 240);
            EXPECT_EQ(jpeg.frameNumber, keyFrame ? c.keyFrame : c.shownFrame);
        }
    }
}

// The name says which picture is written: PNG for ".png", JPEG for ".jpg" and ".jpeg" in any
// letter case; any other name is refused before the file is read.
TEST(CliThumbnail, WritesThePictureItsNameAsksFor) {
    struct Case {
        const char* name;
        int exitCode;
        int codec;
    };
    const Case cases[] = {
        {"still.png", 0, AV_CODEC_ID_PNG},
        {"still.PNG", 0, AV_CODEC_ID_PNG},
        {"still.jpeg", 0, AV_CODEC_ID_MJPEG},
        {"still.JPG", 0, AV_CODEC_ID_MJPEG},
        {"still.bmp", 2, 0},
        {"still.mp4", 2, 0},
        {"still", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = RunDir() / c.name;
        fs::remove(output);
        const CliRun run = RunCli({"thumbnail", Video(), "--output", output.string(), "--at", "1"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.codec == 0) {
            EXPECT_NE(run.err.find("is refused: a still frame is written as .jpg, .jpeg or .png"),
                      std::string::npos)
                << run.err;
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        AVInputFormatContextPtr input;
        ASSERT_EQ(OpenMediaInput(output.string(), input), 0);
        ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
        EXPECT_EQ(input->streams[0]->codecpar->codec_id, c.codec);
        EXPECT_EQ(input->streams[0]->codecpar->width, 320);
    }
}

TEST(CliThumbnail, TurnsARotatedVideoUpright) {
    FixtureSpec spec;
    spec.name = "cli-thumbnail-rotated";
    spec.durationSec = 1;
    spec.width = 640;
    spec.height = 360;
    spec.rotation = 90;
    const fs::path output = RunDir() / "rotated.jpg";
    fs::remove(output);
    const CliRun run = RunCli({"thumbnail", MakeFixture(spec), "--output", output.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const Jpeg jpeg = ReadJpeg(output);
    EXPECT_EQ(jpeg.width, 360);
    EXPECT_EQ(jpeg.height, 640);
}

// Exit 3 when the probe refuses the file, 1 when it is taken but no picture can be written; the
// output is then left as it was.
TEST(CliThumbnail, ReportsFilesWithoutAPicture) {
    struct Case {
        const char* label;
        std::string input;
        int exitCode;
    };
    FixtureSpec audio;
    audio.name = "cli-thumbnail-audio";
    audio.durationSec = 1;
    audio.videoCodec = 0;
    FixtureSpec cover = audio;
    cover.name = "cli-thumbnail-cover";
    cover.audioTracks = 2;
    cover.coverPicture = true;
    const Case cases[] = {
        {"audio only", MakeFixture(audio), 3},
        {"missing file", (RunDir() / "missing.mp4").string(), 3},
        // A cover picture is no video: the file is refused as sound alone is.
        {"cover picture only", MakeFixture(cover), 3},
    };
    const fs::path output = RunDir() / "kept.jpg";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::ofstream(output) << "an earlier picture";
        const CliRun run = RunCli({"thumbnail", c.input, "--output", output.string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(ReadWholeFile(output), "an earlier picture");
    }
}

TEST(CliThumbnail, RefusesBadUsage) {
    const std::string video = Video();
    const std::string output = (RunDir() / "usage.jpg").string();
    const std::vector<std::vector<std::string>> cases = {
        {"thumbnail"},
        {"thumbnail", video},
        {"thumbnail", "--output", output},
        {"thumbnail", video, "--output"},
        {"thumbnail", video, "--output", output, "--at", "1:75"},
        {"thumbnail", video, "--output", output, "--at", "-3"},
        {"thumbnail", video, "--output", output, "--size", "3"},
        {"thumbnail", video, video, "--output", output},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    EXPECT_FALSE(fs::exists(output));
}
