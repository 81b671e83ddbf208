// SPDX-License-Identifier: GPL-3.0-or-later
// The exact cut on generated H.264 and HEVC files: every picture of the clip is the source's
// picture of the same time, copied pictures unchanged, and the output plays in FFmpeg's decoder and
// in GStreamer's chain.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/exact_cut.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/picture_compare.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

constexpr double kFrameSec = 1.0 / 25;  // the fixtures' frame rate
constexpr double kMinHeadPsnrDb = 38.0;
constexpr int kHevcCodecId = 173;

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
    static std::map<std::string, PictureDecode> decoded;
    auto found = decoded.find(path);
    if (found == decoded.end()) {
        found = decoded.emplace(path, DecodePicturesForComparison(path)).first;
    }
    return found->second;
}

struct SourceCase {
    const char* label;
    FixtureSpec spec;
    // GStreamer's elements for the container and the codec.
    const char* demuxer;
    const char* parser;
    const char* decoder;
};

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
    constexpr double kTolerance = 0.0005;
    std::vector<const ComparedPicture*> pictures;
    for (const ComparedPicture& picture : source.pictures) {
        const double fileTime = picture.timeSec - source.containerStartSec;
        if (fileTime >= start - kTolerance && fileTime < end - kTolerance) {
            pictures.push_back(&picture);
        }
    }
    return pictures;
}

TEST_P(ExactCutTable, EveryPictureIsTheSourcePictureOfItsTime) {
    const SourceCase& source = GetParam();
    const std::string input = MakeFixture(source.spec);
    const PictureDecode& original = SourcePictures(input);
    ASSERT_TRUE(original.opened);
    ASSERT_EQ(original.decoderErrors, 0) << original.firstError;

    // Three start points inside groups (2 s apart), each clip ending inside the next group.
    const double starts[] = {1.32, 3.52, 4.76};
    const double lengthSec = 2.6;
    for (const double start : starts) {
        SCOPED_TRACE("start " + std::to_string(start));
        const double end = start + lengthSec;
        ExactCutRequest request;
        request.input = input;
        request.startSec = start;
        request.endSec = end;
        request.outputName = OutputPath(std::string(source.label) + "-" +
                                        std::to_string(static_cast<int>(start * 1000)) + "." +
                                        source.spec.extension);
        const ExactCutResult result = RunExactCut(request);
        ASSERT_EQ(result.outcome, ExactCutOutcome::kDone)
            << SpliceRefusalText(result.refusal) << " / " << WorkerFailureText(result.step);
        EXPECT_GT(result.copiedPictures, 0) << "the rest is copied, not encoded";

        const std::vector<const ComparedPicture*> expected = PicturesInRange(original, start, end);
        const PictureDecode output = DecodePicturesForComparison(request.outputName);
        ASSERT_TRUE(output.opened);
        EXPECT_EQ(output.decoderErrors, 0) << output.firstError;
        ASSERT_EQ(output.pictures.size(), expected.size());
        EXPECT_EQ(result.headPictures + result.copiedPictures + result.tailPictures,
                  static_cast<int>(expected.size()));
        const size_t count = expected.size();
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            const ComparedPicture& got = output.pictures[i];
            const ComparedPicture& want = *expected[i];
            EXPECT_EQ(got.frameNumber, want.frameNumber);
            EXPECT_NEAR(got.timeSec - output.pictures[0].timeSec,
                        want.timeSec - expected[0]->timeSec, kFrameSec / 2);
            const bool encoded = i < static_cast<size_t>(result.headPictures) ||
                                 i >= count - static_cast<size_t>(result.tailPictures);
            if (encoded) {
                EXPECT_GE(LumaPsnr(got, want), kMinHeadPsnrDb);
            } else {
                EXPECT_EQ(got.digest, want.digest) << "a copied picture decodes unchanged";
            }
        }
        // The sound starts with the first picture.
        ASSERT_FALSE(std::isnan(output.firstSoundSec));
        EXPECT_NEAR(output.firstSoundSec, output.pictures[0].timeSec, output.soundFrameSec + 0.001);

        const GStreamerPlay played =
            PlayWithGStreamer(request.outputName, source.demuxer, source.parser, source.decoder);
        if (played.available) {
            EXPECT_TRUE(played.ok) << played.output;
            EXPECT_EQ(played.pictures, static_cast<int>(count)) << played.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ExactCutTable, ::testing::ValuesIn(SourceCases()),
                         [](const ::testing::TestParamInfo<SourceCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
