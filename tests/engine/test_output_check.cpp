// SPDX-License-Identifier: GPL-3.0-or-later
// The reading back of an output: a whole file passes; a damaged, incomplete, shortened or
// unsynchronised one is named for what is wrong with it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/conversion_worker.h"
#include "engine/exact_cut.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/output_check.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr double kFrameSec = 1.0 / 25;

// Each test process writes under its own pid-named directory, so parallel runs of this binary do
// not overwrite each other's outputs; the directory is created on every call and the name is
// joined onto it as given.
std::string WorkPath(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "check-out" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Six seconds with a key frame every second; the three whole-file rows differ only in the
// extension passed here.
FixtureSpec Whole(const char* extension, double seconds) {
    FixtureSpec spec;
    spec.name = "check-whole";
    spec.extension = extension;
    spec.durationSec = seconds;
    spec.keyFrameIntervalSec = 1.0;
    return spec;
}

std::string Copy(const std::string& from, const std::string& name) {
    const std::string to = WorkPath(name);
    // overwrite_existing lets a second request for the same name in one process replace the
    // earlier copy instead of throwing.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    return to;
}

// Overwrites the middle of the first video packet shown at or after `atSec` with noise: the
// container stays whole, the pictures do not.
std::string Damaged(const std::string& from, const std::string& name, double atSec) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(from, input) < 0 || FindMediaStreamInfo(input.get()) < 0) {
        return {};
    }
    // Only packets of this stream index are chosen in the loop below.
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacketPtr packet(av_packet_alloc());
    int64_t position = -1;
    int size = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // Seconds come from the video stream's time base; the stream test on the next line keeps
        // the choice to video packets.
        const double sec =
            static_cast<double>(packet->pts) * av_q2d(input->streams[video]->time_base);
        // Packets of 64 bytes or less are passed over, so half of the chosen packet is enough
        // bytes to damage.
        if (packet->stream_index == video && sec >= atSec && packet->size > 64) {
            position = packet->pos;
            size = packet->size;
            break;
        }
        av_packet_unref(packet.get());
    }
    // When no packet qualifies, for example atSec past the last picture, the empty path makes the
    // table test stop at its ASSERT_FALSE.
    if (position < 0) {
        return {};
    }
    const std::string to = Copy(from, name);
    FILE* file = std::fopen(to.c_str(), "r+b");
    // The noise starts a quarter into the packet and covers half its size, so its first and last
    // quarters are untouched: a 1000-byte packet at byte 5000 gets noise over bytes 5250 to 5749.
    std::fseek(file, static_cast<long>(position + size / 4), SEEK_SET);
    for (int i = 0; i < size / 2; ++i) {
        // A fixed formula, so every run damages the same bytes in the same way.
        std::fputc((i * 151 + 7) & 0xff, file);
    }
    std::fclose(file);
    return to;
}

// The same file with its sound moved later.
std::string SoundMoved(const std::string& from, const std::string& name, double bySec) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(from, input) < 0 || FindMediaStreamInfo(input.get()) < 0) {
        return {};
    }
    const std::string to = WorkPath(name);
    AVFormatContext* raw = nullptr;
    // With no format given, the muxer is chosen from the output name's extension.
    avformat_alloc_output_context2(&raw, nullptr, nullptr, to.c_str());
    AVOutputFormatContextPtr output(raw);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar);
        // A zero tag lets the output muxer pick its own codec tag instead of carrying the input
        // container's.
        stream->codecpar->codec_tag = 0;
        // This time base is a request that avformat_write_header may change, which is why packets
        // are rescaled to the output stream's time base after the header is written.
        stream->time_base = input->streams[i]->time_base;
    }
    if (avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output.get(), nullptr) < 0) {
        return {};
    }
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* in = input->streams[packet->stream_index];
        if (in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The shift is counted in the audio stream's own ticks: 0.3 s in a 1/1000 time base is
            // 300.
            const int64_t shift = static_cast<int64_t>(bySec / av_q2d(in->time_base));
            // Moving pts and dts by the same amount keeps their order inside each packet.
            packet->pts += shift;
            packet->dts += shift;
        }
        av_packet_rescale_ts(packet.get(), in->time_base,
                             output->streams[packet->stream_index]->time_base);
        // av_interleaved_write_frame takes the packet's data and leaves it blank, so the loop
        // reuses it without an unref.
        av_interleaved_write_frame(output.get(), packet.get());
    }
    // The trailer must be written while the io context is still open; it is closed only after.
    av_write_trailer(output.get());
    avio_closep(&output->pb);
    return to;
}

// The first `share` of the file's bytes.
std::string Truncated(const std::string& from, const std::string& name, double share) {
    const std::string to = Copy(from, name);
    // The byte count is truncated to a whole number: a share of 0.5 of a 1,000,001-byte file
    // leaves 500,000 bytes.
    std::filesystem::resize_file(
        to, static_cast<uintmax_t>(static_cast<double>(std::filesystem::file_size(to)) * share));
    return to;
}

// One table row: output makes the file when the test runs, promise is what the check is told to
// expect, and fault is the single result the row expects.
struct CheckCase {
    const char* label;
    std::function<std::string()> output;
    OutputPromise promise;
    OutputFault fault;
};

// The tolerance is one picture, so "short" with a promise of 6.5 s against a 6 s file is 0.5 s
// out, well past 0.04 s.
OutputPromise Promise(int video, int audio, double seconds) {
    OutputPromise promise;
    promise.videoStreams = video;
    promise.audioStreams = audio;
    promise.durationSec = seconds;
    promise.toleranceSec = kFrameSec;
    return promise;
}

std::vector<CheckCase> Cases() {
    // Lambdas, so the fixtures are made when a case runs rather than when the table is built.
    const auto mp4 = [] { return MakeFixture(Whole("mp4", 6.0)); };
    const auto ts = [] { return MakeFixture(Whole("ts", 6.0)); };
    const auto mkv = [] { return MakeFixture(Whole("mkv", 6.0)); };
    // The short and long rows reuse the whole mp4 and change only the promise; damaged_end at 5.2
    // s falls in the last second of the six.
    return {
        {"whole_mp4", mp4, Promise(1, 1, 6.0), OutputFault::kNone},
        {"whole_ts", ts, Promise(1, 1, 6.0), OutputFault::kNone},
        {"whole_mkv", mkv, Promise(1, 1, 6.0), OutputFault::kNone},
        {"damaged_start", [=] { return Damaged(mp4(), "start.mp4", 0.5); }, Promise(1, 1, 6.0),
         OutputFault::kDecodeErrors},
        {"damaged_end", [=] { return Damaged(mkv(), "end.mkv", 5.2); }, Promise(1, 1, 6.0),
         OutputFault::kDecodeErrors},
        {"no_sound",
         [] {
             FixtureSpec spec = Whole("mp4", 6.0);
             // A zero audio codec leaves the file without sound while its promise still asks for
             // one audio stream.
             spec.audioCodec = 0;
             return MakeFixture(spec);
         },
         Promise(1, 1, 6.0), OutputFault::kStreamMissing},
        {"short", mp4, Promise(1, 1, 6.5), OutputFault::kTooShort},
        {"long", mp4, Promise(1, 1, 5.5), OutputFault::kTooLong},
        {"cut_off", [=] { return Truncated(ts(), "cut.ts", 0.5); }, Promise(1, 1, 6.0),
         OutputFault::kTooShort},
        {"sound_late", [=] { return SoundMoved(mkv(), "late.mkv", 0.3); }, Promise(1, 1, 6.0),
         OutputFault::kOutOfSync},
        {"unreadable", [] { return std::string("/nonexistent/clip.mp4"); }, Promise(1, 1, 6.0),
         OutputFault::kUnreadable},
    };
}

class OutputCheckTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(OutputCheckTable, NamesWhatIsWrong) {
    const CheckCase& c = GetParam();
    const std::string path = c.output();
    ASSERT_FALSE(path.empty());
    // Rows that expect a fault also send the description along with the fault, so a failure shows
    // what the check actually reported.
    const OutputCheck check = CheckOutput(path, c.promise);
    EXPECT_EQ(check.fault, c.fault) << DescribeOutputCheck(check);
    if (c.fault == OutputFault::kNone) {
        // The text is exactly "done, checked" only for a passing file; the else branch makes sure
        // a fault never reads that way.
        EXPECT_EQ(DescribeOutputCheck(check), "done, checked");
        EXPECT_NEAR(check.lengthSec, 6.0, kFrameSec);
    } else {
        EXPECT_NE(DescribeOutputCheck(check), "done, checked");
    }
}

// Each label becomes a test name, so labels must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, OutputCheckTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(OutputCheck, AStopEndsTheCheck) {
    std::stop_source stop;
    // The stop is requested before the call, so a whole file must still come back as kStopped
    // rather than kNone.
    stop.request_stop();
    const OutputCheck check =
        CheckOutput(MakeFixture(Whole("mp4", 6.0)), Promise(1, 1, 6.0), stop.get_token());
    EXPECT_EQ(check.fault, OutputFault::kStopped);
}

// ---------------------------------------------------------------- what the methods write

struct MethodCase {
    // start and end are the cut's bounds in seconds of the source.
    const char* label;
    FixtureSpec spec;
    double start;
    double end;
};

FixtureSpec Kind(const char* name, const char* extension) {
    FixtureSpec spec;
    spec.name = name;
    spec.extension = extension;
    spec.durationSec = 8.0;
    // Key frames only every 2 s, so cut points such as 1.3 or 2.7 fall between key frames.
    spec.keyFrameIntervalSec = 2.0;
    return spec;
}

std::vector<MethodCase> MethodCases() {
    FixtureSpec avi = Kind("check-avi", "avi");
    avi.videoCodec = 12;     // MPEG-4 Part 2
    avi.audioCodec = 86017;  // MP3
    FixtureSpec subtitles = Kind("check-subtitles", "mkv");
    subtitles.subtitleTrack = true;
    FixtureSpec pcm = Kind("check-pcm", "mp4");
    pcm.audioCodec = 65536;
    pcm.muxer = "mov";
    FixtureSpec offset = Kind("check-offset", "ts");
    // The source's times begin at 10 s, so the cut at 2.2 to 6.8 is measured from that start.
    offset.startTimeSec = 10;
    FixtureSpec silent = Kind("check-silent", "mp4");
    silent.audioCodec = 0;
    FixtureSpec tracks = Kind("check-tracks", "mkv");
    tracks.audioTracks = 2;
    FixtureSpec open = Kind("check-open", "mkv");
    open.openGop = true;
    FixtureSpec hevc = Kind("check-hevc", "mp4");
    hevc.videoCodec = 173;
    hevc.openGop = true;
    FixtureSpec shortSound = Kind("check-short-sound", "mp4");
    shortSound.audioShorterBySec = 0.5;
    // to_the_end asks for 30 s of an 8 s source whose sound is also 0.5 s shorter than its
    // pictures.
    return {
        {"h264_mp4", Kind("check-h264", "mp4"), 1.3, 5.1},
        {"mpeg4_mp3_avi", avi, 2.5, 6.0},
        {"subtitles_mkv", subtitles, 0.6, 4.4},
        {"pcm_in_mp4", pcm, 1.0, 3.0},
        {"start_offset_ts", offset, 2.2, 6.8},
        {"no_sound", silent, 3.1, 7.0},
        {"two_sound_tracks", tracks, 1.0, 5.5},
        {"open_groups", open, 2.7, 6.3},
        {"hevc", hevc, 2.7, 6.3},
        {"to_the_end", shortSound, 4.4, 30.0},
    };
}

class MethodOutputs : public ::testing::TestWithParam<MethodCase> {};

// The checks hold for what each method really writes: a correct output is never called failed.
TEST_P(MethodOutputs, PassTheirOwnCheck) {
    const MethodCase& c = GetParam();
    const std::string input = MakeFixture(c.spec);
    for (const Method method : {Method::kStreamCopy, Method::kReencode}) {
        const bool reencode = method == Method::kReencode;
        SCOPED_TRACE(reencode ? "re-encode" : "stream copy");
        // A re-encode always writes mp4; a stream copy keeps the source's container.
        const std::string output = WorkPath(std::string(c.label) + (reencode ? "-re." : "-copy.") +
                                            (reencode ? "mp4" : c.spec.extension));
        // Removing the name first means a file left from an earlier run cannot pass as this run's
        // output.
        std::filesystem::remove(output);
        const JobResult job = RunJob(CutRequestFor(input, c.start, c.end, output, method));
        ASSERT_EQ(job.outcome, JobOutcome::kDone) << job.checkText;
        // The job read its output back itself.
        EXPECT_TRUE(job.checked);
        EXPECT_EQ(job.checkText, "done, checked");
        // The promise is worked out from the source and method, separately from the job's own
        // check, and the test stops if it cannot be known.
        const OutputPromise promise = PromiseForCut(input, c.start, c.end, method);
        ASSERT_TRUE(promise.known);
        const OutputCheck check = CheckOutput(job.written, promise);
        EXPECT_TRUE(check.passed()) << DescribeOutputCheck(check);
    }
    // The exact cut, where the file can be spliced.
    ExactCutRequest request;
    request.input = input;
    request.startSec = c.start;
    request.endSec = c.end;
    request.outputName = WorkPath(std::string(c.label) + "-exact." + c.spec.extension);
    std::filesystem::remove(request.outputName);
    const ExactCutResult result = RunExactCut(request);
    // Refusing to splice is accepted only for the codec-12 source; every other source must reach
    // kDone.
    if (result.outcome == ExactCutOutcome::kNotSpliceable) {
        EXPECT_EQ(c.spec.videoCodec, 12) << SpliceRefusalText(result.refusal);
        return;
    }
    ASSERT_EQ(result.outcome, ExactCutOutcome::kDone);
    const OutputPromise promise = PromiseForCut(input, c.start, c.end, Method::kExact);
    const OutputCheck check = CheckOutput(request.outputName, promise);
    EXPECT_TRUE(check.passed()) << "exact cut: " << DescribeOutputCheck(check);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MethodOutputs, ::testing::ValuesIn(MethodCases()),
                         [](const ::testing::TestParamInfo<MethodCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(JoinOutputs, PassTheirOwnCheck) {
    // Three parts of 4, 3 and 4 seconds, the middle one with its sound 0.2 s shorter, so a join
    // must carry a gap in the sound.
    FixtureSpec first = Kind("check-join-a", "mp4");
    first.durationSec = 4.0;
    // The second spec starts as a copy of the first and changes only its name, length and sound.
    FixtureSpec second = first;
    second.name = "check-join-b";
    second.durationSec = 3.0;
    second.audioShorterBySec = 0.2;
    const std::vector<std::string> parts = {MakeFixture(first), MakeFixture(second),
                                            MakeFixture(first)};
    for (const Method method : {Method::kStreamCopy, Method::kReencode}) {
        const bool reencode = method == Method::kReencode;
        SCOPED_TRACE(reencode ? "re-encode" : "stream copy");
        const std::string output = WorkPath(reencode ? "join-re.mp4" : "join-copy.mp4");
        std::filesystem::remove(output);
        const JobResult job = RunJob(JoinRequestFor(parts, output, method));
        ASSERT_EQ(job.outcome, JobOutcome::kDone) << job.checkText;
        EXPECT_TRUE(job.checked);
        EXPECT_EQ(job.checkText, "done, checked");
        // The promise comes from the three parts and the method, not from what the job reported.
        const OutputPromise promise = PromiseForJoin(parts, method);
        const OutputCheck check = CheckOutput(job.written, promise);
        EXPECT_TRUE(check.passed()) << DescribeOutputCheck(check);
    }
}

}  // namespace
