// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli cut --exact and --method, and the reading back of every output: run as a program on
// generated files, outputs read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/job_protocol.h"
#include "engine/media_input.h"
#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr double kFrameSec = 1.0 / 25;
constexpr const char* kChecked = "done, checked";

std::string Fresh(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "cli-exact" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

std::string Source(const std::string& name, int videoCodec) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = 6.0;
    spec.keyFrameIntervalSec = 2.0;
    spec.videoCodec = videoCodec;
    return MakeFixture(spec);
}

// The lines of standard output, without their breaks.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The frame number a clip starts with and its length, from its pictures.
struct ClipFacts {
    int firstFrame = -1;
    int pictures = 0;
};
ClipFacts Facts(const std::string& path) {
    ClipFacts facts;
    facts.firstFrame = FirstFrameNumber(path);
    DecodePictures(path, 1000, 1, &facts.pictures);
    return facts;
}

struct MethodCase {
    std::vector<std::string> method;  // the options that choose it
    int firstFrame;                   // the picture the clip of 2.52 s .. 4.2 s starts with
    int pictures;
};

// The method options choose where the clip starts: the key frame before (copy), or the exact
// picture (exact, re-encode); all end at the end point, and the output is read back.
TEST(CliExact, TheMethodOptionsChooseWhereTheClipStarts) {
    const std::string input = Source("cli-exact-h264", 27);
    const MethodCase cases[] = {
        // The direct cut writes every picture shown before the end point, and the one at 4.2 s
        // that the last B-frames before it are decoded from.
        {{}, 50, 56},
        {{"--method", "copy"}, 50, 56},
        {{"--exact"}, 63, 42},
        {{"--method", "exact"}, 63, 42},
        {{"--method", "reencode"}, 63, 42},
        {{"--reencode"}, 63, 42},
    };
    for (const MethodCase& c : cases) {
        std::string label;
        for (const std::string& word : c.method) {
            label += word + " ";
        }
        SCOPED_TRACE(label);
        const std::string output = Fresh("method.mp4");
        std::vector<std::string> args = {"cut", input,      "--start", "2.52",   "--end",
                                         "4.2", "--output", output,    "--quiet"};
        args.insert(args.end(), c.method.begin(), c.method.end());
        const CliRun run = RunCli(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[0], kChecked);
        EXPECT_EQ(lines[1], output);
        const ClipFacts facts = Facts(output);
        EXPECT_EQ(facts.firstFrame, c.firstFrame);
        EXPECT_EQ(facts.pictures, c.pictures);
    }
}

// The result line of the job protocol carries the reading back as fields: an exact cut that
// splices, and one that falls back with its reason.
TEST(CliExact, TheJsonResultCarriesTheCheckAndTheFallback) {
    struct Case {
        std::string source;
        int videoCodec;
        std::string fallbackReason;
    };
    const std::vector<Case> cases = {
        {"cli-exact-h264", 27, ""},
        {"cli-exact-mpeg4", 12, "its video is neither H.264 nor HEVC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string output = Fresh("json.mp4");
        const CliRun run =
            RunCli({"cut", Source(c.source, c.videoCodec), "--start", "2.52", "--end", "4.9",
                    "--output", output, "--exact", "--json-progress"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::optional<JobEvent> event = ParseJobLine(LastLine(run.out));
        ASSERT_TRUE(event && event->kind == JobEvent::Kind::kResult) << run.out;
        const JobResult& result = event->result;
        EXPECT_EQ(result.outcome, JobOutcome::kDone);
        EXPECT_EQ(result.written, output);
        EXPECT_TRUE(result.checked);
        EXPECT_EQ(result.checkFault, "none");
        EXPECT_EQ(result.checkText, kChecked);
        EXPECT_FALSE(result.keptAfterFailedCheck);
        EXPECT_EQ(result.fallbackReason, c.fallbackReason);
        EXPECT_EQ(Facts(output).firstFrame, 63);
    }
}

// A file that cannot be spliced is re-encoded, with the reason; the clip still starts exactly.
TEST(CliExact, AFileThatCannotBeSplicedIsReencodedWithTheReason) {
    const std::string output = Fresh("fallback.mp4");
    const CliRun run = RunCli({"cut", Source("cli-exact-mpeg4", 12), "--start", "2.52", "--end",
                               "4.2", "--output", output, "--exact", "--quiet"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("cannot be cut exactly (its video is neither H.264 nor HEVC); the "
                           "clip is re-encoded instead"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Lines(run.out).front(), kChecked);
    EXPECT_EQ(LastLine(run.out), output);
    EXPECT_EQ(Facts(output).firstFrame, 63);
}

TEST(CliExact, ContradictingOrUnknownMethodsAreRefused) {
    const std::string input = Source("cli-exact-h264", 27);
    const std::vector<std::vector<std::string>> refused = {
        {"--exact", "--reencode"},
        {"--reencode", "--method", "copy"},
        {"--method", "exact", "--method", "copy"},
        {"--method", "fast"},
    };
    for (const std::vector<std::string>& options : refused) {
        std::vector<std::string> args = {"cut",   input, "--start",  "1",
                                         "--end", "2",   "--output", Fresh("refused.mp4")};
        args.insert(args.end(), options.begin(), options.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    const CliRun unknown = RunCli({"cut", input, "--start", "1", "--end", "2", "--output",
                                   Fresh("refused.mp4"), "--method", "fast"});
    EXPECT_NE(unknown.err.find("copy, exact, reencode"), std::string::npos) << unknown.err;
}

// The copy of a source damaged within the clip's first seconds fails its check: the job fails,
// the output stays under its name, and the line before its path says what is wrong.
TEST(CliExact, AnOutputThatFailsItsCheckIsKeptAndTheJobFails) {
    const std::string clean = Source("cli-exact-h264", 27);
    const std::string damaged = Fresh("damaged-source.mp4");
    std::filesystem::copy_file(clean, damaged);
    {
        AVInputFormatContextPtr input;
        ASSERT_EQ(OpenMediaInput(damaged, input), 0);
        ASSERT_GE(FindMediaStreamInfo(input.get()), 0);
        AVPacketPtr packet(av_packet_alloc());
        int64_t position = -1;
        int size = 0;
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            const AVStream* stream = input->streams[packet->stream_index];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                packet->pts * av_q2d(stream->time_base) >= 2.3 && packet->size > 64) {
                position = packet->pos;
                size = packet->size;
                break;
            }
            av_packet_unref(packet.get());
        }
        ASSERT_GE(position, 0);
        FILE* file = std::fopen(damaged.c_str(), "r+b");
        std::fseek(file, static_cast<long>(position + size / 4), SEEK_SET);
        for (int i = 0; i < size / 2; ++i) {
            std::fputc((i * 151 + 7) & 0xff, file);
        }
        std::fclose(file);
    }
    const std::string output = Fresh("checked.mp4");
    const CliRun run =
        RunCli({"cut", damaged, "--start", "2.0", "--end", "5.0", "--output", output, "--quiet"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].rfind("failed check: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("do not decode cleanly"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], output);
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_NE(run.err.find("marked as failed"), std::string::npos) << run.err;

    // The job protocol says the same as fields, and names the output kept.
    const std::string second = Fresh("checked-json.mp4");
    const CliRun json = RunCli(
        {"cut", damaged, "--start", "2.0", "--end", "5.0", "--output", second, "--json-progress"});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const std::optional<JobEvent> event = ParseJobLine(LastLine(json.out));
    ASSERT_TRUE(event && event->kind == JobEvent::Kind::kResult) << json.out;
    EXPECT_EQ(event->result.outcome, JobOutcome::kFailed);
    EXPECT_TRUE(event->result.checked);
    EXPECT_TRUE(event->result.keptAfterFailedCheck);
    EXPECT_EQ(event->result.checkFault, "decode-errors");
    EXPECT_EQ(event->result.written, second);
    EXPECT_TRUE(std::filesystem::exists(second));
    EXPECT_NE(event->reason.find("marked as failed"), std::string::npos) << event->reason;
}

}  // namespace
