// SPDX-License-Identifier: GPL-3.0-or-later
// The still frame written as an image: which picture it shows, which way up, in which format,
// and what it leaves behind when it cannot write one. Pictures are checked by content: the
// generated media draws the frame number as bars in the top rows and colours each second
// differently.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/media_errors.h"
#include "engine/media_file.h"
#include "engine/media_input.h"
#include "engine/thumbnail.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace fs = std::filesystem;

namespace {

constexpr int kFramesPerSecond = 25;
// JPEG compression moves flat colours by a few steps.
constexpr int kColourTolerance = 6;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of its own per test, emptied first.
fs::path OutputDir(const std::string& name) {
    const fs::path dir = fs::path(FixtureDir()) / "thumbnail-tests" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The still frame of `input` at `atSec` written to `output` (replacing what is there, as the
// window's own still frame is): 0, or why none was written.
int WriteStill(const std::string& input, const fs::path& output, double atSec,
               StillFrameKind kind = StillFrameKind::kKeyFrame) {
    StillFrameRequest request;
    request.path = input;
    request.timeSec = atSec;
    request.kind = kind;
    const WrittenStillFrame still =
        WriteStillFrameImage(request, output.string(), ThumbnailTarget::kReplace);
    if (still.ok()) {
        EXPECT_EQ(still.written, output.string());
        return 0;
    }
    return still.code < 0 ? still.code : AVERROR(EINVAL);
}

// The decoded JPEG, or null when the file is not one.
AVFramePtr DecodeJpeg(const fs::path& path) {
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path.string(), input) < 0 ||
        avformat_find_stream_info(input.get(), nullptr) < 0 || input->nb_streams != 1 ||
        input->streams[0]->codecpar->codec_id != AV_CODEC_ID_MJPEG) {
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    AVPacketPtr packet(av_packet_alloc());
    AVFramePtr frame(av_frame_alloc());
    if (avcodec_parameters_to_context(decoder.get(), input->streams[0]->codecpar) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0 ||
        av_read_frame(input.get(), packet.get()) < 0 ||
        avcodec_send_packet(decoder.get(), packet.get()) < 0 ||
        avcodec_send_packet(decoder.get(), nullptr) < 0 ||
        avcodec_receive_frame(decoder.get(), frame.get()) < 0) {
        return nullptr;
    }
    return frame;
}

// The luma plane of a picture turned clockwise by `quarterTurns`, turned back to the source's
// orientation (sourceWidth x sourceHeight).
std::vector<uint8_t> UnturnedLuma(const AVFrame* jpeg, int quarterTurns, int sourceWidth,
                                  int sourceHeight) {
    std::vector<uint8_t> luma(static_cast<size_t>(sourceWidth) * sourceHeight);
    for (int y = 0; y < sourceHeight; ++y) {
        for (int x = 0; x < sourceWidth; ++x) {
            int tx = x;
            int ty = y;
            switch (quarterTurns) {
                case 1:  // clockwise: the top row became the right column
                    tx = sourceHeight - 1 - y;
                    ty = x;
                    break;
                case 2:
                    tx = sourceWidth - 1 - x;
                    ty = sourceHeight - 1 - y;
                    break;
                case 3:  // counter-clockwise: the top row became the left column
                    tx = y;
                    ty = sourceWidth - 1 - x;
                    break;
                default:
                    break;
            }
            luma[static_cast<size_t>(y) * sourceWidth + x] =
                jpeg->data[0][ty * jpeg->linesize[0] + tx];
        }
    }
    return luma;
}

int FrameNumber(const AVFrame* jpeg) {
    return ReadFixtureFrameNumber(jpeg->data[0], jpeg->linesize[0], jpeg->width, jpeg->height);
}

// Limited-range video levels as a full-range JPEG shows them.
int FullRangeLuma(int y) {
    return std::clamp(static_cast<int>(std::lround((y - 16) * 255.0 / 219.0)), 0, 255);
}
int FullRangeChroma(int c) {
    return std::clamp(static_cast<int>(std::lround((c - 128) * 255.0 / 224.0 + 128)), 0, 255);
}

// The JPEG's colour in the middle of the picture matches the colour of `second`.
void ExpectColourOfSecond(const AVFrame* jpeg, int second) {
    const FixtureColour colour = FixtureColourForSecond(second);
    const int x = jpeg->width / 2;
    const int y = jpeg->height / 2;
    EXPECT_NEAR(jpeg->data[0][y * jpeg->linesize[0] + x], FullRangeLuma(colour.y),
                kColourTolerance);
    EXPECT_NEAR(jpeg->data[1][y / 2 * jpeg->linesize[1] + x / 2], FullRangeChroma(colour.u),
                kColourTolerance);
    EXPECT_NEAR(jpeg->data[2][y / 2 * jpeg->linesize[2] + x / 2], FullRangeChroma(colour.v),
                kColourTolerance);
}

FixtureSpec Spec(const char* name, double durationSec = 4) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = durationSec;
    return spec;
}

}  // namespace

// Rotated phone recordings are shown upright: the "rotate" tag (and the display matrix beside
// it) says how far to turn clockwise.
TEST(Thumbnail, TurnsRotatedPicturesUpright) {
    struct Case {
        int rotation;
        int quarterTurns;
        int width;
        int height;
    };
    const Case cases[] = {
        {90, 1, 1080, 1920},
        {-90, 3, 1080, 1920},
        {180, 2, 1920, 1080},
        {0, 0, 1920, 1080},
    };
    const fs::path dir = OutputDir("rotation");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        FixtureSpec spec = Spec("thumb-rotated", 2);
        spec.width = 1920;
        spec.height = 1080;
        spec.rotation = c.rotation;
        spec.audioCodec = 0;
        const fs::path output = dir / ("rotated" + std::to_string(c.rotation) + ".jpg");
        // Second 1: frame 25, whose bar pattern reads differently when mirrored.
        ASSERT_EQ(WriteStill(MakeFixture(spec), output, 1.0), 0);
        const AVFramePtr jpeg = DecodeJpeg(output);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->width, c.width);
        EXPECT_EQ(jpeg->height, c.height);
        EXPECT_EQ(jpeg->format, AV_PIX_FMT_YUVJ420P);
        const std::vector<uint8_t> luma = UnturnedLuma(jpeg.get(), c.quarterTurns, 1920, 1080);
        EXPECT_EQ(ReadFixtureFrameNumber(luma.data(), 1920, 1920, 1080), kFramesPerSecond);
    }
}

// The picture shown is the key frame at or before the time: key frames every second here.
TEST(Thumbnail, ShowsTheKeyFrameAtOrBeforeTheTime) {
    struct Case {
        double atSec;
        int frame;
    };
    const Case cases[] = {
        {0, 0},                  // the first picture, no seek
        {0.5, 0},                // between key frames: the earlier one
        {0.99, 0},               // just before a key frame
        {1.0, 25},               // on a key frame
        {2.7, 50},  {3.96, 75},  // the last picture's time
        {30, 75},                // past the end: the last key frame
        {1e30, 75},              // far past the end
    };
    const std::string input = MakeFixture(Spec("thumb-times"));
    const fs::path dir = OutputDir("times");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atSec);
        const fs::path output = dir / "image.jpg";
        ASSERT_EQ(WriteStill(input, output, c.atSec), 0);
        const AVFramePtr jpeg = DecodeJpeg(output);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->width, 320);
        EXPECT_EQ(jpeg->height, 240);
        EXPECT_EQ(FrameNumber(jpeg.get()), c.frame);
        ExpectColourOfSecond(jpeg.get(), c.frame / kFramesPerSecond);
    }
}

// In an open group of pictures the B-frames shown just before a key frame are decoded after it
// and refer to the group before, which a seek skipped: they are not the picture at the time.
TEST(Thumbnail, PassesOverLeadingPicturesOfAnOpenGroup) {
    struct Case {
        double atSec;
        int frame;
    };
    // 24 pictures a second: a key frame every 24 falls where the B, B, P pattern puts a P, so
    // x264 codes the two B-frames before it after it.
    constexpr int kRate = 24;
    const Case cases[] = {{1.5, kRate}, {2.2, 2 * kRate}, {0.5, 0}};
    FixtureSpec spec = Spec("thumb-open-gop");
    spec.openGop = true;
    spec.frameRateNum = kRate;
    spec.audioCodec = 0;
    const std::string input = MakeFixture(spec);
    const fs::path dir = OutputDir("open-gop");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atSec);
        const fs::path output = dir / "image.jpg";
        ASSERT_EQ(WriteStill(input, output, c.atSec), 0);
        const AVFramePtr jpeg = DecodeJpeg(output);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(FrameNumber(jpeg.get()), c.frame);
        ExpectColourOfSecond(jpeg.get(), c.frame / kRate);
    }
}

// Formats without an index (MPEG-TS) seek roughly; the picture is still the key frame at or
// before the time, and the container's start time is added to it as the worker does.
TEST(Thumbnail, AddsTheStartTimeAndFindsTheKeyFrameOfAnUnindexedFile) {
    struct Case {
        double atSec;
        int frame;
    };
    const Case cases[] = {
        {0, 0}, {0.5, 0}, {0.95, 0}, {1.2, 25}, {2.5, 50}, {3.5, 75}, {60, 75},
    };
    FixtureSpec spec = Spec("thumb-ts");
    spec.extension = "ts";
    spec.startTimeSec = 1.5;
    const std::string input = MakeFixture(spec);
    const fs::path dir = OutputDir("ts");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.atSec);
        const fs::path output = dir / "image.jpg";
        ASSERT_EQ(WriteStill(input, output, c.atSec), 0);
        const AVFramePtr jpeg = DecodeJpeg(output);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(FrameNumber(jpeg.get()), c.frame);
    }
}

// Whatever the decoder gives, the JPEG is a correct full-range 4:2:0 picture of the source.
TEST(Thumbnail, ConvertsEveryDecodedFormatToTheJpegFormat) {
    struct Case {
        const char* label;
        int pixelFormat;
        int videoCodec;
        const char* extension;
        int width;
        int height;
        int frame;  // at 1.5 s
    };
    const Case cases[] = {
        {"4:2:2", AV_PIX_FMT_YUV422P, AV_CODEC_ID_H264, "mp4", 320, 240, 25},
        {"10-bit", AV_PIX_FMT_YUV420P10LE, AV_CODEC_ID_H264, "mp4", 320, 240, 25},
        {"10-bit 4:2:2", AV_PIX_FMT_YUV422P10LE, AV_CODEC_ID_H264, "mp4", 320, 240, 25},
        {"4:4:4", AV_PIX_FMT_YUV444P, AV_CODEC_ID_H264, "mp4", 320, 240, 25},
        {"odd size", AV_PIX_FMT_YUV420P, AV_CODEC_ID_MPEG4, "avi", 853, 480, 25},
        // Every picture is a key frame: the one at 1.48 s.
        {"MJPEG source", AV_PIX_FMT_YUVJ420P, AV_CODEC_ID_MJPEG, "avi", 320, 240, 37},
    };
    const fs::path dir = OutputDir("formats");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FixtureSpec spec = Spec("thumb-format", 2);
        spec.pixelFormat = c.pixelFormat;
        spec.videoCodec = c.videoCodec;
        spec.extension = c.extension;
        spec.width = c.width;
        spec.height = c.height;
        spec.audioCodec = 0;
        const fs::path output = dir / "image.jpg";
        ASSERT_EQ(WriteStill(MakeFixture(spec), output, 1.5), 0);
        const AVFramePtr jpeg = DecodeJpeg(output);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->format, AV_PIX_FMT_YUVJ420P);
        EXPECT_EQ(jpeg->width, c.width);
        EXPECT_EQ(jpeg->height, c.height);
        EXPECT_EQ(FrameNumber(jpeg.get()), c.frame);
        if (c.pixelFormat != AV_PIX_FMT_YUVJ420P) {
            ExpectColourOfSecond(jpeg.get(), 1);
        }
    }
}

namespace {

// A picture of one flat colour, with a palette for PAL8.
AVFramePtr FlatPicture(AVPixelFormat format, int width, int height) {
    AVFramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    return frame;
}

void Fill(AVFrame* frame, int plane, int rows, int bytesPerRow, uint8_t value) {
    for (int y = 0; y < rows; ++y) {
        std::fill_n(frame->data[plane] + y * frame->linesize[plane], bytesPerRow, value);
    }
}

}  // namespace

// The encoder receives the pictures of decoders that give RGB, palette, grey or full-range YUV,
// and the JPEG shows their colours (not their bytes read as 4:2:0).
TEST(Thumbnail, WritesPicturesOfAnyPixelFormatWithTheirColours) {
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    struct Case {
        const char* label;
        AVFramePtr picture;
        int y, u, v;  // expected full-range JPEG values
    };
    std::vector<Case> cases;
    {
        // Limited range white and black stretch to the full range.
        AVFramePtr white = FlatPicture(AV_PIX_FMT_YUV420P, kWidth, kHeight);
        Fill(white.get(), 0, kHeight, kWidth, 235);
        Fill(white.get(), 1, kHeight / 2, kWidth / 2, 128);
        Fill(white.get(), 2, kHeight / 2, kWidth / 2, 128);
        cases.push_back({"limited-range white", std::move(white), 255, 128, 128});
        AVFramePtr black = FlatPicture(AV_PIX_FMT_YUV420P, kWidth, kHeight);
        Fill(black.get(), 0, kHeight, kWidth, 16);
        Fill(black.get(), 1, kHeight / 2, kWidth / 2, 128);
        Fill(black.get(), 2, kHeight / 2, kWidth / 2, 128);
        cases.push_back({"limited-range black", std::move(black), 0, 128, 128});
    }
    {
        // A decoder that says its 4:2:0 is full range is taken as it is.
        AVFramePtr full = FlatPicture(AV_PIX_FMT_YUV420P, kWidth, kHeight);
        full->color_range = AVCOL_RANGE_JPEG;
        Fill(full.get(), 0, kHeight, kWidth, 16);
        Fill(full.get(), 1, kHeight / 2, kWidth / 2, 200);
        Fill(full.get(), 2, kHeight / 2, kWidth / 2, 60);
        cases.push_back({"full-range 4:2:0", std::move(full), 16, 200, 60});
    }
    {
        // Pure red in RGB is Y 76, U 85, V 255 in the JPEG (BT.601, full range).
        AVFramePtr rgb = FlatPicture(AV_PIX_FMT_RGB24, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* pixel = rgb->data[0] + y * rgb->linesize[0] + 3 * x;
                pixel[0] = 255;
                pixel[1] = 0;
                pixel[2] = 0;
            }
        }
        cases.push_back({"RGB", std::move(rgb), 76, 85, 255});
    }
    {
        // Every index points at pure blue: Y 29, U 255, V 107.
        AVFramePtr palette = FlatPicture(AV_PIX_FMT_PAL8, kWidth, kHeight);
        Fill(palette.get(), 0, kHeight, kWidth, 7);
        auto* colours = reinterpret_cast<uint32_t*>(palette->data[1]);
        std::fill_n(colours, 256, 0xFF0000FFu);  // ARGB
        cases.push_back({"palette", std::move(palette), 29, 255, 107});
    }
    {
        AVFramePtr grey = FlatPicture(AV_PIX_FMT_GRAY8, kWidth, kHeight);
        Fill(grey.get(), 0, kHeight, kWidth, 128);
        grey->color_range = AVCOL_RANGE_JPEG;
        cases.push_back({"grey", std::move(grey), 128, 128, 128});
    }
    {
        // 10-bit 4:4:4, limited range, mid grey (502 of 64..940) in little-endian words.
        AVFramePtr deep = FlatPicture(AV_PIX_FMT_YUV444P10LE, kWidth, kHeight);
        for (int plane = 0; plane < 3; ++plane) {
            for (int y = 0; y < kHeight; ++y) {
                auto* row =
                    reinterpret_cast<uint16_t*>(deep->data[plane] + y * deep->linesize[plane]);
                std::fill_n(row, kWidth, plane == 0 ? 502 : 512);
            }
        }
        cases.push_back({"10-bit 4:4:4", std::move(deep), 128, 128, 128});
    }

    const fs::path dir = OutputDir("pixel-formats");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path output = dir / "image.jpg";
        ASSERT_EQ(WriteThumbnailJpeg(c.picture.get(), 0, output.string()), kThumbnailWritten);
        const AVFramePtr jpeg = DecodeJpeg(output);
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(jpeg->format, AV_PIX_FMT_YUVJ420P);
        EXPECT_EQ(jpeg->width, kWidth);
        EXPECT_EQ(jpeg->height, kHeight);
        const int x = kWidth / 2;
        const int y = kHeight / 2;
        EXPECT_NEAR(jpeg->data[0][y * jpeg->linesize[0] + x], c.y, kColourTolerance);
        EXPECT_NEAR(jpeg->data[1][y / 2 * jpeg->linesize[1] + x / 2], c.u, kColourTolerance);
        EXPECT_NEAR(jpeg->data[2][y / 2 * jpeg->linesize[2] + x / 2], c.v, kColourTolerance);
    }
}

TEST(Thumbnail, RefusesAnEmptyPictureOrPath) {
    const fs::path output = OutputDir("refused") / "image.jpg";
    AVFramePtr empty(av_frame_alloc());
    EXPECT_EQ(WriteThumbnailJpeg(nullptr, 0, output.string()), kThumbnailNotWritten);
    EXPECT_EQ(WriteThumbnailJpeg(empty.get(), 0, output.string()), kThumbnailNotWritten);
    AVFramePtr picture = FlatPicture(AV_PIX_FMT_YUV420P, 16, 16);
    EXPECT_EQ(WriteThumbnailJpeg(picture.get(), 0, ""), kThumbnailNotWritten);
    EXPECT_FALSE(fs::exists(output));
}

// When no picture can be written, the earlier still frame stays as it was (the main window draws
// what is there) and nothing else is left in its folder.
TEST(Thumbnail, LeavesTheEarlierPictureWhenNoneCanBeWritten) {
    const fs::path dir = OutputDir("unwritten");
    std::vector<std::pair<std::string, std::string>> inputs;  // label, path
    {
        FixtureSpec spec = Spec("thumb-audio", 2);
        spec.videoCodec = 0;
        inputs.emplace_back("audio only", MakeFixture(spec));
    }
    {
        // The only picture stream is a cover picture beside two audio tracks.
        FixtureSpec spec = Spec("thumb-cover", 2);
        spec.videoCodec = 0;
        spec.audioTracks = 2;
        spec.coverPicture = true;
        inputs.emplace_back("cover picture only", MakeFixture(spec));
    }
    inputs.emplace_back("missing file", (dir / "missing.mp4").string());
    {
        const fs::path text = dir / "notes.mp4";
        WriteBytes(text, std::string(4096, 'x'));
        inputs.emplace_back("not a media file", text.string());
    }
    {
        // An MP4 cut in half loses its index, written at the end.
        const std::string whole = ReadBytes(MakeFixture(Spec("thumb-truncated", 2)));
        const fs::path cut = dir / "cut.mp4";
        WriteBytes(cut, whole.substr(0, whole.size() / 2));
        inputs.emplace_back("a file cut short", cut.string());
    }

    const fs::path output = dir / "image.jpg";
    const std::string earlier = "the earlier picture";
    for (const auto& [label, input] : inputs) {
        SCOPED_TRACE(label);
        WriteBytes(output, earlier);
        EXPECT_LT(WriteStill(input, output, 1.0), 0);
        EXPECT_EQ(ReadBytes(output), earlier);
    }
    // Nothing but the inputs made here and the earlier picture.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "image.jpg" || name == "notes.mp4" || name == "cut.mp4") << name;
    }
}

TEST(Thumbnail, WritesNothingWhereTheFolderIsMissing) {
    const fs::path dir = OutputDir("no-folder");
    const fs::path output = dir / "missing" / "image.jpg";
    EXPECT_LT(WriteStill(MakeFixture(Spec("thumb-times")), output, 0), 0);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(fs::is_empty(dir));
}

namespace {

struct ByteRange {
    int64_t position;
    int size;
};

// Where the video packets shown before `untilSec` lie in the file.
std::vector<ByteRange> VideoPacketBytes(const std::string& path, double untilSec) {
    std::vector<ByteRange> ranges;
    AVInputFormatContextPtr input;
    EXPECT_EQ(OpenMediaInput(path, input), 0);
    AVPacketPtr packet(av_packet_alloc());
    while (input && av_read_frame(input.get(), packet.get()) >= 0) {
        const AVStream* stream = input->streams[packet->stream_index];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->pos >= 0 &&
            packet->pts * av_q2d(stream->time_base) < untilSec) {
            ranges.push_back({packet->pos, packet->size});
        }
        av_packet_unref(packet.get());
    }
    return ranges;
}

// Noise of a fixed seed, so a failure can be repeated.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 1103515245u + 12345u;
        return state_ >> 8;
    }

  private:
    uint32_t state_;
};

}  // namespace

// A stream whose first pictures are damaged gives a later picture, or none, without a crash or a
// hang (the ASan build checks that everything is released).
TEST(Thumbnail, SurvivesDamagedPackets) {
    const fs::path dir = OutputDir("damaged");
    FixtureSpec spec = Spec("thumb-damaged");
    spec.audioCodec = 0;
    const std::string source = MakeFixture(spec);
    std::string bytes = ReadBytes(source);
    // Garble every video packet of the first second, the key frame included (its stream headers
    // live in the container's index, so later key frames still decode).
    Noise noise(12345);
    for (const ByteRange& range : VideoPacketBytes(source, 1.0)) {
        for (int64_t i = range.position; i < range.position + range.size; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<char>(noise.Next());
        }
    }
    const fs::path damaged = dir / "damaged.mp4";
    WriteBytes(damaged, bytes);
    const fs::path output = dir / "image.jpg";
    {
        if (WriteStill(damaged.string(), output, 0.5) == 0) {
            const AVFramePtr jpeg = DecodeJpeg(output);
            ASSERT_TRUE(jpeg);
            EXPECT_EQ(jpeg->width, 320);
            EXPECT_EQ(jpeg->height, 240);
        } else {
            EXPECT_FALSE(fs::exists(output));
        }
    }
    // Past the damage, the key frame at 2 s decodes as it should.
    ASSERT_EQ(WriteStill(damaged.string(), output, 2.5), 0);
    const AVFramePtr jpeg = DecodeJpeg(output);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(FrameNumber(jpeg.get()), 2 * kFramesPerSecond);
}

// Files with bytes flipped all over (container and pictures) never crash or hang the extractor.
TEST(Thumbnail, SurvivesFilesWithFlippedBytes) {
    const fs::path dir = OutputDir("flipped");
    struct Source {
        const char* extension;
        int videoCodec;
    };
    for (const Source& source : {Source{"mp4", AV_CODEC_ID_H264}, Source{"ts", AV_CODEC_ID_H264},
                                 Source{"avi", AV_CODEC_ID_MPEG4}}) {
        FixtureSpec spec = Spec("thumb-flipped", 2);
        spec.extension = source.extension;
        spec.videoCodec = source.videoCodec;
        const std::string original = ReadBytes(MakeFixture(spec));
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(source.extension) + " seed " + std::to_string(seed));
            std::string bytes = original;
            Noise noise(seed);
            for (size_t flips = bytes.size() / 100; flips > 0; --flips) {
                bytes[noise.Next() % bytes.size()] ^= static_cast<char>(1 + noise.Next() % 255);
            }
            const fs::path input = dir / (std::string("flipped.") + source.extension);
            WriteBytes(input, bytes);
            for (double atSec : {0.0, 1.5}) {
                const fs::path output = dir / "image.jpg";
                fs::remove(output);
                if (WriteStill(input.string(), output, atSec) == 0 &&
                    WriteStill(input.string(), output, atSec, StillFrameKind::kShownAt) == 0) {
                    EXPECT_TRUE(DecodeJpeg(output));
                } else {
                    EXPECT_FALSE(fs::exists(output));
                }
            }
        }
    }
}

// The name says which image is written: JPEG for ".jpg" and ".jpeg", PNG for ".png", in any
// letter case; any other name is refused and nothing is written.
TEST(Thumbnail, WritesTheImageItsNameAsksFor) {
    const fs::path dir = OutputDir("image-kinds");
    StillFrameRequest request;
    request.path = MakeFixture(Spec("thumb-times"));
    request.timeSec = 1.5;
    struct Case {
        const char* name;
        int codec;  // 0: refused
    };
    const Case cases[] = {
        {"a.jpg", AV_CODEC_ID_MJPEG},
        {"b.JPEG", AV_CODEC_ID_MJPEG},
        {"c.png", AV_CODEC_ID_PNG},
        {"d.PNG", AV_CODEC_ID_PNG},
        {"e.bmp", 0},
        {"f.mp4", 0},
        {"jpg", 0},
        {"g.jpg.txt", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = dir / c.name;
        const WrittenStillFrame still =
            WriteStillFrameImage(request, output.string(), ThumbnailTarget::kNewFile);
        EXPECT_EQ(IsStillImageName(output.string()), c.codec != 0);
        if (c.codec == 0) {
            EXPECT_EQ(still.code, kErrorImageName);
            EXPECT_FALSE(still.ok());
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        ASSERT_TRUE(still.ok()) << MediaErrorText(still.code);
        EXPECT_EQ(still.written, output.string());
        EXPECT_NEAR(still.pictureTimeSec, 1.48, 1e-3);
        EXPECT_NEAR(still.keyFrameTimeSec, 1.0, 1e-3);
        AVInputFormatContextPtr input;
        ASSERT_EQ(OpenMediaInput(output.string(), input), 0);
        ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
        EXPECT_EQ(input->streams[0]->codecpar->codec_id, c.codec);
        EXPECT_EQ(input->streams[0]->codecpar->width, 320);
        EXPECT_EQ(input->streams[0]->codecpar->height, 240);
    }
    // The picture reads back as it was taken: frame 37 is shown at 1.5 s.
    const AVFramePtr jpeg = DecodeJpeg(dir / "a.jpg");
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(FrameNumber(jpeg.get()), 37);
    ExpectColourOfSecond(jpeg.get(), 1);
}
