// SPDX-License-Identifier: GPL-3.0-or-later
// The exact cut on generated H.264 and HEVC files: every picture of the clip is the source's
// picture of the same time, copied pictures unchanged, and the output plays in FFmpeg's decoder and
// in GStreamer's chain.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/exact_cut.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/media_input.h"
#include "engine/output_check.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/picture_compare.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

namespace {

constexpr double kFrameSec = 1.0 / 25;  // the fixtures' frame rate
constexpr double kMinHeadPsnrDb = 38.0;
constexpr int kHevcCodecId = 173;

// Builds the path under FixtureDir()/exact-out/<pid> so runs side by side never share a file,
// creates that folder, and deletes any file of the same name left by an earlier cut. Each cut then
// writes to a fresh name, and the refusal test's exists() check sees only what this run wrote.
std::string OutputPath(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "exact-out" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

// The source's pictures, decoded once per fixture.
const PictureDecode& SourcePictures(const std::string& path) {
    // The cache is keyed by path and lives for the whole process, so each fixture is decoded at
    // most once however many clips are checked against it. Returned references stay valid because
    // std::map never moves its nodes when another entry is inserted.
    static std::map<std::string, PictureDecode> decoded;
    auto found = decoded.find(path);
    if (found == decoded.end()) {
        found = decoded.emplace(path, DecodePicturesForComparison(path)).first;
    }
    return found->second;
}

// One parameter row: the fixture to cut and the three GStreamer element names that play an output
// in the same container and codec.
struct SourceCase {
    const char* label;
    FixtureSpec spec;
    // GStreamer's elements for the container and the codec.
    const char* demuxer;
    const char* parser;
    const char* decoder;
};

// The common source: 8 s long, a key frame every 2 s and B-frames on. Key frames then fall at 0,
// 2, 4 and 6 s, and the tests pick their start points between them.
FixtureSpec Source(const char* name, const char* extension, int videoCodec) {
    FixtureSpec spec;
    spec.name = name;
    spec.extension = extension;
    spec.videoCodec = videoCodec;
    spec.durationSec = 8.0;
    spec.keyFrameIntervalSec = 2.0;
    spec.bFrames = true;
    return spec;
}

// Six rows. The open-group H.264 row also sets cabac=1. The HEVC Matroska and 10-bit rows copy
// hevcMp4, so they keep openGop = true and change only the extension, or the name and pixel
// format.
std::vector<SourceCase> SourceCases() {
    std::vector<SourceCase> cases;
    cases.push_back(
        {"h264_mp4", Source("exact-h264", "mp4", 27), "qtdemux", "h264parse", "avdec_h264"});
    cases.push_back(
        {"h264_ts", Source("exact-h264", "ts", 27), "tsdemux", "h264parse", "avdec_h264"});
    FixtureSpec open = Source("exact-h264-open", "mkv", 27);
    open.openGop = true;
    open.x264Params = "cabac=1";
    cases.push_back({"h264_open_mkv", open, "matroskademux", "h264parse", "avdec_h264"});
    FixtureSpec hevcMp4 = Source("exact-hevc", "mp4", kHevcCodecId);
    hevcMp4.openGop = true;
    cases.push_back({"hevc_mp4", hevcMp4, "qtdemux", "h265parse", "avdec_h265"});
    FixtureSpec hevcMkv = hevcMp4;
    hevcMkv.extension = "mkv";
    cases.push_back({"hevc_mkv", hevcMkv, "matroskademux", "h265parse", "avdec_h265"});
    FixtureSpec hevc10 = hevcMp4;
    hevc10.name = "exact-hevc10";
    hevc10.pixelFormat = AV_PIX_FMT_YUV420P10LE;
    cases.push_back({"hevc10_mp4", hevc10, "qtdemux", "h265parse", "avdec_h265"});
    return cases;
}

class ExactCutTable : public ::testing::TestWithParam<SourceCase> {};

// The source pictures a clip [start, end) holds: those shown from the start point, before the
// end point (file times).
std::vector<const ComparedPicture*> PicturesInRange(const PictureDecode& source, double start,
                                                    double end) {
    // A 0.5 ms margin absorbs rounding in time-base conversions and shifts both bounds the same
    // way. A picture stamped 1.3199 s is still inside a clip starting at 1.32 (1.3199 >= 1.3195),
    // while one at exactly the end, 3.92, is outside (3.92 < 3.9195 fails).
    constexpr double kTolerance = 0.0005;
    std::vector<const ComparedPicture*> pictures;
    for (const ComparedPicture& picture : source.pictures) {
        // Picture times count from the container's start, so subtracting containerStartSec puts
        // them on the same scale as the request's seconds.
        const double fileTime = picture.timeSec - source.containerStartSec;
        if (fileTime >= start - kTolerance && fileTime < end - kTolerance) {
            pictures.push_back(&picture);
        }
    }
    return pictures;
}

// Checks a clip of `input` from `start` to `end` against the source, picture by picture: the same
// frame numbers at the same times, copied pictures unchanged and encoded ones close; the sound
// with the first picture; the engine's reading back and GStreamer's chain content.
void ExpectExactClip(const std::string& input, const std::string& output, double start, double end,
                     const ExactCutResult& result, const SourceCase* gstreamer) {
    const PictureDecode& original = SourcePictures(input);
    ASSERT_TRUE(original.opened);
    const std::vector<const ComparedPicture*> expected = PicturesInRange(original, start, end);
    const PictureDecode decoded = DecodePicturesForComparison(output);
    ASSERT_TRUE(decoded.opened);
    EXPECT_EQ(decoded.decoderErrors, 0) << decoded.firstError;
    // This is an ASSERT, not an EXPECT, because the loop below indexes decoded.pictures by the
    // expected count. A size mismatch must end the check here.
    ASSERT_EQ(decoded.pictures.size(), expected.size());
    // Every output picture must be counted exactly once, as head (encoded), copied or tail
    // (encoded).
    EXPECT_EQ(result.headPictures + result.copiedPictures + result.tailPictures,
              static_cast<int>(expected.size()));
    const size_t count = expected.size();
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("picture " + std::to_string(i));
        const ComparedPicture& got = decoded.pictures[i];
        const ComparedPicture& want = *expected[i];
        EXPECT_EQ(got.frameNumber, want.frameNumber);
        // Times are compared relative to each side's first picture, so a constant shift of the
        // whole output passes. Each picture may drift by at most half a frame (0.02 s).
        EXPECT_NEAR(got.timeSec - decoded.pictures[0].timeSec, want.timeSec - expected[0]->timeSec,
                    kFrameSec / 2);
        // The first headPictures indices and the last tailPictures indices are re-encoded, and the
        // rest must decode bit for bit. For example, with count 65, head 12 and tail 10, indices
        // 0–11 and 55–64 are judged by PSNR and indices 12–54 by digest.
        const bool encoded = i < static_cast<size_t>(result.headPictures) ||
                             i >= count - static_cast<size_t>(result.tailPictures);
        if (encoded) {
            EXPECT_GE(LumaPsnr(got, want), kMinHeadPsnrDb);
        } else {
            EXPECT_EQ(got.digest, want.digest) << "a copied picture decodes unchanged";
        }
    }
    // The sound starts with the first picture.
    ASSERT_FALSE(std::isnan(decoded.firstSoundSec));
    // The first sound may be up to one sound frame plus 1 ms away from the first picture, since
    // sound can only start on a frame boundary.
    EXPECT_NEAR(decoded.firstSoundSec, decoded.pictures[0].timeSec, decoded.soundFrameSec + 0.001);

    // The engine's own reading back agrees.
    OutputPromise promise;
    promise.videoStreams = 1;
    promise.audioStreams = 1;
    // The promised length is one frame per picture: 65 pictures at 0.04 s give 2.6 s, give or take
    // one frame.
    promise.durationSec = static_cast<double>(count) * kFrameSec;
    promise.toleranceSec = kFrameSec;
    const OutputCheck check = CheckOutput(output, promise);
    EXPECT_TRUE(check.passed()) << DescribeOutputCheck(check);

    // The ExactInput cases pass null and skip GStreamer. When GStreamer is not installed
    // (available is false), the check is skipped rather than failed.
    if (gstreamer) {
        const GStreamerPlay played =
            PlayWithGStreamer(output, gstreamer->demuxer, gstreamer->parser, gstreamer->decoder);
        if (played.available) {
            EXPECT_TRUE(played.ok) << played.output;
            EXPECT_EQ(played.pictures, static_cast<int>(count)) << played.output;
        }
    }
}

// Cuts into a fresh output named `name`; its path goes to `output`.
ExactCutResult Cut(const std::string& input, double start, double end, const std::string& name,
                   std::string& output) {
    ExactCutRequest request;
    request.input = input;
    request.startSec = start;
    request.endSec = end;
    // The chained assignment both fills the request and hands the fresh path back to the caller
    // for checking.
    request.outputName = output = OutputPath(name);
    return RunExactCut(request);
}

TEST_P(ExactCutTable, EveryPictureIsTheSourcePictureOfItsTime) {
    const SourceCase& source = GetParam();
    const std::string input = MakeFixture(source.spec);
    // The source must decode cleanly first. Otherwise the picture comparisons later would blame
    // the cut for the fixture's own errors.
    ASSERT_EQ(SourcePictures(input).decoderErrors, 0) << SourcePictures(input).firstError;

    // Three start points inside groups (2 s apart), each clip ending inside the next group.
    const double starts[] = {1.32, 3.52, 4.76};
    // With these starts the clips end at 3.92, 6.12 and 7.36 s. Each crosses at least one key
    // frame (2, 4 or 6 s), so part of every clip can be copied.
    const double lengthSec = 2.6;
    for (const double start : starts) {
        SCOPED_TRACE("start " + std::to_string(start));
        // The name is the label, the start in whole milliseconds and the source's extension, e.g.
        // "h264_mp4-1320.mp4". Each start gets its own output.
        const std::string name = std::string(source.label) + "-" +
                                 std::to_string(static_cast<int>(start * 1000)) + "." +
                                 source.spec.extension;
        std::string output;
        const ExactCutResult result = Cut(input, start, start + lengthSec, name, output);
        ASSERT_EQ(result.outcome, ExactCutOutcome::kDone)
            << SpliceRefusalText(result.refusal) << " / " << WorkerFailureText(result.step);
        // Every start lies inside a group, so the pictures up to the next key frame must be
        // re-encoded.
        EXPECT_GT(result.headPictures, 0);
        EXPECT_GT(result.copiedPictures, 0) << "the rest is copied, not encoded";
        ExpectExactClip(input, output, start, start + lengthSec, result, &source);
    }
}

// Each case is named by its label, e.g.
// Sources/ExactCutTable.EveryPictureIsTheSourcePictureOfItsTime/hevc_mkv.
INSTANTIATE_TEST_SUITE_P(Sources, ExactCutTable, ::testing::ValuesIn(SourceCases()),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.label);
                         });

// A copy of a file from its `keyIndex`-th key frame on, with everything decoded after it (leading
// pictures that refer to the group before it included): a file whose first group is open.
std::string FromKeyFrame(const std::string& path, int keyIndex, const std::string& name) {
    AVInputFormatContextPtr input;
    // Every failure path returns an empty string, which WorksExactly asserts against.
    if (OpenMediaInput(path, input) < 0 || FindMediaStreamInfo(input.get()) < 0) {
        return {};
    }
    const std::string to = OutputPath(name);
    AVFormatContext* raw = nullptr;
    // The output format is chosen from the extension of `to`.
    avformat_alloc_output_context2(&raw, nullptr, nullptr, to.c_str());
    AVOutputFormatContextPtr output(raw);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(output.get(), nullptr);
        avcodec_parameters_copy(stream->codecpar, input->streams[i]->codecpar);
        // The tag is cleared so the output muxer picks its own tag for the codec instead of
        // carrying over the source container's.
        stream->codecpar->codec_tag = 0;
        // This is only a hint. The muxer may pick another time base in avformat_write_header, so
        // each packet is rescaled to the output stream's actual time base before writing.
        stream->time_base = input->streams[i]->time_base;
    }
    if (avio_open(&output->pb, to.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output.get(), nullptr) < 0) {
        return {};
    }
    AVPacketPtr packet(av_packet_alloc());
    int keys = 0;
    double fromSec = -1;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* in = input->streams[packet->stream_index];
        const bool video = in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        const double sec = static_cast<double>(packet->pts) * av_q2d(in->time_base);
        // keys++ runs only for video key packets read before the start is found, so it counts key
        // frames in file order. keyIndex 1 selects the second one, and counting stops once fromSec
        // is set.
        if (video && fromSec < 0 && (packet->flags & AV_PKT_FLAG_KEY) && keys++ == keyIndex) {
            fromSec = sec;
        }
        // From the chosen key frame on, every video packet is kept, including leading pictures
        // that refer to the dropped group. Other streams are kept only from the key frame's time
        // on.
        if (fromSec >= 0 && (video || sec >= fromSec)) {
            av_packet_rescale_ts(packet.get(), in->time_base,
                                 output->streams[packet->stream_index]->time_base);
            av_interleaved_write_frame(output.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
    av_write_trailer(output.get());
    avio_closep(&output->pb);
    return to;
}

// `input` is a function, so each fixture is built when its test runs, not when the table is made
// at instantiation.
struct ExactInputCase {
    const char* label;
    std::function<std::string()> input;
    double start;
    double end;
    bool copies;  // part of the clip is copied
};

std::vector<ExactInputCase> ExactInputCases() {
    // Both encode-only H.264 rows share this fixture, the one SourceCases also uses for h264_mp4.
    const auto h264 = [] { return MakeFixture(Source("exact-h264", "mp4", 27)); };
    return {
        // No key frame after the start before the end: the whole clip is encoded.
        {"start_in_last_group", h264, 6.52, 7.84, false},
        {"shorter_than_one_group", h264, 2.52, 3.4, false},
        {"no_key_frame_after_start",
         [] {
             FixtureSpec spec = Source("exact-one-key", "mkv", 27);
             // A 100 s key-frame interval exceeds the 8 s length, so the file holds only its first
             // key frame and the clip from 1.48 s must be encoded whole.
             spec.keyFrameIntervalSec = 100;
             return MakeFixture(spec);
         },
         1.48, 4.2, false},
        // The file starts inside an open group; the copy starts at the next one, closed.
        {"first_group_open_hevc",
         [] {
             FixtureSpec spec = Source("exact-hevc", "mkv", kHevcCodecId);
             spec.openGop = true;
             // Copying from key frame index 1 drops the first 2 s group, so the new file opens
             // inside an open group. The 0.52 s start falls in that group.
             return FromKeyFrame(MakeFixture(spec), 1, "open-start-hevc.mkv");
         },
         0.52, 3.0, true},
        {"first_group_open_h264",
         [] {
             FixtureSpec spec = Source("exact-h264-open", "mkv", 27);
             spec.openGop = true;
             spec.x264Params = "cabac=1";
             return FromKeyFrame(MakeFixture(spec), 1, "open-start-h264.mkv");
         },
         0.52, 3.0, true},
    };
}

class ExactInput : public ::testing::TestWithParam<ExactInputCase> {};

TEST_P(ExactInput, WorksExactly) {
    const ExactInputCase& c = GetParam();
    // An empty path means FromKeyFrame could not open or write.
    const std::string input = c.input();
    ASSERT_FALSE(input.empty());
    std::string output;
    const ExactCutResult result = Cut(input, c.start, c.end, std::string(c.label) + ".mkv", output);
    ASSERT_EQ(result.outcome, ExactCutOutcome::kDone) << SpliceRefusalText(result.refusal);
    // Checked both ways: the rows with no key frame inside the clip must report no copied
    // pictures, and the open-start rows must report some.
    EXPECT_EQ(result.copiedPictures > 0, c.copies);
    ExpectExactClip(input, output, c.start, c.end, result, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ExactInput, ::testing::ValuesIn(ExactInputCases()),
                         [](const ::testing::TestParamInfo<ExactInputCase>& info) {
                             return std::string(info.param.label);
                         });

struct RefusalCase {
    const char* label;
    FixtureSpec spec;
    const char* outputExtension;
    SpliceRefusal refusal;
};

std::vector<RefusalCase> RefusalCases() {
    // The mpeg4 row differs from the spliceable sources only in its codec number. It is expected
    // to be refused with kCodec.
    FixtureSpec mpeg4 = Source("exact-mpeg4", "mp4", 12);
    // interlaced=1:tff=1 makes x264 write interlaced pictures, which the engine must refuse with
    // kInterlaced.
    FixtureSpec interlaced = Source("exact-interlaced", "mkv", 27);
    interlaced.x264Params = "interlaced=1:tff=1";
    // The other_container row keeps a spliceable source but asks for an .avi output, so the
    // refusal comes from the output's container.
    return {
        {"other_codec", mpeg4, "mp4", SpliceRefusal::kCodec},
        {"other_container", Source("exact-h264", "mp4", 27), "avi", SpliceRefusal::kContainer},
        {"interlaced", interlaced, "mkv", SpliceRefusal::kInterlaced},
    };
}

class ExactRefusal : public ::testing::TestWithParam<RefusalCase> {};

// What cannot be spliced is said before anything is written.
TEST_P(ExactRefusal, SaysWhyAndWritesNothing) {
    const RefusalCase& c = GetParam();
    std::string output;
    // OutputPath removes any old file first. Any file existing afterwards was written by this
    // refused cut.
    const ExactCutResult result =
        Cut(MakeFixture(c.spec), 1.32, 3.9, std::string(c.label) + "." + c.outputExtension, output);
    EXPECT_EQ(result.outcome, ExactCutOutcome::kNotSpliceable);
    EXPECT_EQ(result.refusal, c.refusal);
    EXPECT_STRNE(SpliceRefusalText(result.refusal), "");
    EXPECT_FALSE(std::filesystem::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ExactRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.label);
                         });

// Only the GStreamer element names of `gstreamer` are used. Its label and spec stay empty.
struct ContainerCase {
    const char* label;
    FixtureSpec spec;
    const char* outputExtension;
    SourceCase gstreamer;  // the chain for the output
};

std::vector<ContainerCase> ContainerCases() {
    FixtureSpec hevc = Source("exact-hevc", "mkv", kHevcCodecId);
    hevc.openGop = true;
    // The GStreamer chain follows the output's container, not the source's: tsdemux for .ts,
    // qtdemux for .mp4 and .mov.
    return {
        {"mp4_to_ts",
         Source("exact-h264", "mp4", 27),
         "ts",
         {"", {}, "tsdemux", "h264parse", "avdec_h264"}},
        {"ts_to_mp4",
         Source("exact-h264", "ts", 27),
         "mp4",
         {"", {}, "qtdemux", "h264parse", "avdec_h264"}},
        {"mp4_to_mov",
         Source("exact-h264", "mp4", 27),
         "mov",
         {"", {}, "qtdemux", "h264parse", "avdec_h264"}},
        {"hevc_mkv_to_ts", hevc, "ts", {"", {}, "tsdemux", "h265parse", "avdec_h265"}},
    };
}

class ExactIntoContainer : public ::testing::TestWithParam<ContainerCase> {};

// The output container is the output name's, whatever the source's: the parameter sets and the
// units' form follow it.
TEST_P(ExactIntoContainer, EveryPictureIsTheSourcePictureOfItsTime) {
    const ContainerCase& c = GetParam();
    const std::string input = MakeFixture(c.spec);
    std::string output;
    const ExactCutResult result =
        Cut(input, 1.32, 3.92, std::string("into-") + c.label + "." + c.outputExtension, output);
    ASSERT_EQ(result.outcome, ExactCutOutcome::kDone) << SpliceRefusalText(result.refusal);
    EXPECT_GT(result.copiedPictures, 0);
    ExpectExactClip(input, output, 1.32, 3.92, result, &c.gstreamer);
}

INSTANTIATE_TEST_SUITE_P(Containers, ExactIntoContainer, ::testing::ValuesIn(ContainerCases()),
                         [](const ::testing::TestParamInfo<ContainerCase>& info) {
                             return std::string(info.param.label);
                         });

TEST(ExactCut, ReportsProgressAndStopsWhenAsked) {
    const std::string input = MakeFixture(Source("exact-h264", "mp4", 27));
    ExactCutRequest request;
    request.input = input;
    request.startSec = 1.32;
    request.endSec = 7.5;
    request.outputName = OutputPath("progress.mp4");
    // Starting at -1 lets the first reported share pass the check.
    double last = -1;
    bool rising = true;
    ExactCutHooks hooks;
    hooks.progressed = [&](double share) {
        // Once any share falls more than 0.2 below the one before, rising stays false for the rest
        // of the run.
        rising = rising && share >= last - 0.2;  // packets come in decoding order
        last = share;
    };
    const ExactCutResult done = RunExactCut(request, hooks);
    ASSERT_EQ(done.outcome, ExactCutOutcome::kDone);
    EXPECT_TRUE(rising);
    // The last report must show at least 90% of the work done.
    EXPECT_GT(last, 0.9);

    int packets = 0;
    // The progress hook is cleared so the second run exercises only the stop hook.
    hooks.progressed = nullptr;
    // The hook returns false on its first 40 calls and true from the 41st on. The 1.32–7.5 s clip
    // is expected not to finish before then.
    hooks.stopRequested = [&] { return ++packets > 40; };
    // The second run gets its own output name so it cannot collide with progress.mp4.
    request.outputName = OutputPath("stopped.mp4");
    const ExactCutResult stopped = RunExactCut(request, hooks);
    EXPECT_EQ(stopped.outcome, ExactCutOutcome::kStopped);
}

}  // namespace
