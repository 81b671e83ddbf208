// SPDX-License-Identifier: GPL-3.0-or-later
// The NAL unit and slice header layer of the exact cut: bits are read and written back unchanged,
// and a closed open group decodes to the very pictures of the source.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/h264_slices.h"
#include "engine/media_input.h"
#include "engine/nal_units.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/picture_compare.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Every alignment of 0 to 7 leading bits is tried, so the codes start off a byte boundary as often
// as on one; the values include 0, the pairs around 255/256 and 65534, 1 << 20 and 0xfffffffe,
// where the code length changes.
TEST(BitStream, ExpGolombCodesReadBackForEveryAlignment) {
    const uint32_t unsignedValues[] = {0,   1,   2,   3,     6,        7,
                                       254, 255, 256, 65534, 1u << 20, 0xfffffffe};
    const int32_t signedValues[] = {0, 1, -1, 2, -2, 100, -100, 32767, -32768};
    for (int lead = 0; lead < 8; ++lead) {
        BitWriter writer;
        // The low lead bits of 0x5a only fill the space before the codes and are skipped unread
        // below.
        writer.Bits(0x5a, lead);
        for (const uint32_t value : unsignedValues) {
            writer.Ue(value);
        }
        for (const int32_t value : signedValues) {
            writer.Se(value);
        }
        // The reader walks the writer's bytes, skipping the same lead before reading the values
        // back in the order written.
        BitReader reader(writer.bytes().data(), writer.bytes().size());
        reader.Skip(static_cast<size_t>(lead));
        for (const uint32_t value : unsignedValues) {
            EXPECT_EQ(reader.Ue(), value) << "lead " << lead;
        }
        for (const int32_t value : signedValues) {
            EXPECT_EQ(reader.Se(), value) << "lead " << lead;
        }
        // After all 21 values the reader must not have run past the written bytes.
        EXPECT_FALSE(reader.failed());
    }
}

TEST(BitStream, CopiedBitsLandWhereverTheWriterStands) {
    std::vector<uint8_t> source(37);
    for (size_t i = 0; i < source.size(); ++i) {
        // Multiplying by 73 and adding 11, kept to a byte, gives bytes with varied bit patterns,
        // so a shifted copy cannot match by chance.
        source[i] = static_cast<uint8_t>(i * 73 + 11);
    }
    for (int lead = 0; lead < 8; ++lead) {
        for (const size_t from : {0u, 3u, 8u, 13u}) {
            // The copy starts at an odd bit and stops 5 bits short of the end, so both ends fall
            // inside a byte: from 13 copies 296 - 13 - 5 = 278 bits.
            const size_t count = source.size() * 8 - from - 5;
            BitWriter writer;
            writer.Bits(0, lead);
            writer.CopyBits(source.data(), from, count);
            BitReader copied(writer.bytes().data(), writer.bytes().size());
            BitReader original(source.data(), source.size());
            copied.Skip(static_cast<size_t>(lead));
            original.Skip(from);
            // Bit by bit against the source at the same offset; the first mismatch stops the run,
            // with its lead, start and bit.
            for (size_t bit = 0; bit < count; ++bit) {
                ASSERT_EQ(copied.Bit(), original.Bit()) << lead << " " << from << " " << bit;
            }
        }
    }
}

TEST(NalUnits, EscapingSurvivesTheZeroRunsItGuards) {
    // Payloads as a slice can end: in data, or in pairs of zero bytes (cabac_zero_word).
    const std::vector<std::vector<uint8_t>> payloads = {{0x65, 0, 0, 0, 1},
                                                        {0x65, 0, 0, 1, 0, 0, 2},
                                                        {0x65, 0, 0, 3, 0, 0, 0, 0},
                                                        {0x65, 1, 2, 3, 4},
                                                        {0x65, 0, 0},
                                                        {0x65, 0, 0, 4, 0, 0, 0, 0, 3}};
    // Each payload holds zero runs where escaping must act, or none at all as a control.
    for (const std::vector<uint8_t>& payload : payloads) {
        std::vector<uint8_t> escaped;
        AppendEscaped(escaped, payload.data(), payload.size());
        // Every window of three escaped bytes is checked, from the third byte on.
        for (size_t i = 2; i < escaped.size(); ++i) {
            // No start code and no zero run into a small byte remains.
            EXPECT_FALSE(escaped[i - 2] == 0 && escaped[i - 1] == 0 && escaped[i] <= 2);
        }
        // An escaped unit must not end in a zero byte, so a payload ending in 0, 0 such as {0x65,
        // 0, 0} needs a final byte added.
        EXPECT_NE(escaped.back(), 0);
        // Removing the escapes gives back exactly the payload.
        EXPECT_EQ(UnescapeNalUnit(escaped.data(), escaped.size()), payload);
        // Both forms of a packet split back into the same unit.
        for (const NalLengthSize form : {kStartCodes, 2, 4}) {
            std::vector<uint8_t> packet;
            AppendNalUnit(packet, escaped.data(), escaped.size(), form);
            // The unit is appended twice so that the split has to find where the first ends; the
            // second unit, compared below, shows that boundary was found.
            AppendNalUnit(packet, escaped.data(), escaped.size(), form);
            std::vector<NalUnitView> units;
            ASSERT_TRUE(SplitNalUnits(packet.data(), packet.size(), form, units));
            ASSERT_EQ(units.size(), 2u);
            EXPECT_EQ(std::vector<uint8_t>(units[1].data, units[1].data + units[1].size), escaped);
        }
    }
}

// The label names the test instance and its output files; cabac picks the x264 parameters of the
// source.
struct H264Source {
    const char* label;
    bool cabac;
};

class SliceRoundTrip : public ::testing::TestWithParam<H264Source> {};

// Four seconds of video with a key frame each second, open groups and no sound, so key frames
// after the first can be recovery points rather than IDR pictures.
FixtureSpec OpenGroupSource(bool cabac) {
    FixtureSpec spec;
    spec.name = "slices-open";
    spec.extension = "mkv";
    spec.durationSec = 4.0;
    spec.keyFrameIntervalSec = 1.0;
    spec.openGop = true;
    spec.audioCodec = 0;
    spec.x264Params = cabac ? "cabac=1:ref=3:weightp=2" : "ref=3";
    return spec;
}

// Every slice of an x264 stream parses and writes back bit for bit: the header fields, the copied
// parts and the coded data all land where they were.
TEST_P(SliceRoundTrip, EverySliceIsWrittenBackUnchanged) {
    const std::string path = MakeFixture(OpenGroupSource(GetParam().cabac));
    AVInputFormatContextPtr input;
    ASSERT_EQ(OpenMediaInput(path, input), 0);
    ASSERT_GE(FindMediaStreamInfo(input.get()), 0);
    const AVCodecParameters* par = input->streams[0]->codecpar;
    NalCodecConfig config;
    // The parameter sets come from the stream's extradata and must all be known before any slice
    // header can be parsed.
    ASSERT_TRUE(ParseNalCodecConfig(NalCodec::kH264, par->extradata,
                                    static_cast<size_t>(par->extradata_size), config));
    H264ParameterSets sets;
    for (const std::vector<uint8_t>& set : config.parameterSets) {
        ASSERT_TRUE(sets.Add({set.data(), set.size()}));
    }
    AVPacketPtr packet(av_packet_alloc());
    int slices = 0;
    int withMarking = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        std::vector<NalUnitView> units;
        ASSERT_TRUE(SplitNalUnits(packet->data, static_cast<size_t>(packet->size),
                                  config.lengthSize, units));
        for (const NalUnitView& unit : units) {
            const int type = NalUnitType(NalCodec::kH264, unit);
            // Only slice and IDR units are parsed; parameter sets and other units are skipped.
            if (type != kH264NalSlice && type != kH264NalIdr) {
                continue;
            }
            // The header is parsed from the unescaped data but compared escaped, so the writer
            // must escape its output the same way the source was escaped.
            const std::vector<uint8_t> rbsp = UnescapeNalUnit(unit.data, unit.size);
            H264SliceHeader header;
            ASSERT_TRUE(ParseH264SliceHeader(rbsp, sets, header)) << "slice " << slices;
            // Counts slices that mark references themselves, so the test proves that part of the
            // header is read and written.
            withMarking += header.adaptiveMarking ? 1 : 0;
            const std::vector<uint8_t> written = WriteH264Slice(header, rbsp, sets);
            ASSERT_EQ(written, std::vector<uint8_t>(unit.data, unit.data + unit.size))
                << "slice " << slices;
            ++slices;
        }
        // Each packet is released before the next read fills it.
        av_packet_unref(packet.get());
    }
    // 100 slices for the 4 s source, one per picture at 25 pictures per second.
    EXPECT_EQ(slices, 100);
    EXPECT_GT(withMarking, 0) << "the source marks references itself (B-pyramid)";
}

// The group closed at each recovery point decodes alone to the source's pictures from that
// point, without one error.
TEST_P(SliceRoundTrip, AClosedGroupDecodesToTheSourcePictures) {
    const std::string path = MakeFixture(OpenGroupSource(GetParam().cabac));
    // The whole source, decoded once, gives the digests each closed group is matched against.
    const PictureDecode source = DecodePicturesForComparison(path);
    ASSERT_EQ(source.decoderErrors, 0);
    // Key frames 1 to 3 are the ones at 1, 2 and 3 s; key frame 0 opens the stream and needs no
    // closing.
    for (int closeAt = 1; closeAt <= 3; ++closeAt) {
        SCOPED_TRACE("closed at key frame " + std::to_string(closeAt));
        AVInputFormatContextPtr input;
        ASSERT_EQ(OpenMediaInput(path, input), 0);
        ASSERT_GE(FindMediaStreamInfo(input.get()), 0);
        const AVStream* stream = input->streams[0];
        NalCodecConfig config;
        ASSERT_TRUE(ParseNalCodecConfig(NalCodec::kH264, stream->codecpar->extradata,
                                        static_cast<size_t>(stream->codecpar->extradata_size),
                                        config));
        H264ParameterSets sets;
        // The parameter sets go first, in start-code form, so the raw stream written below decodes
        // on its own.
        std::vector<uint8_t> annexB;
        for (const std::vector<uint8_t>& set : config.parameterSets) {
            sets.Add({set.data(), set.size()});
            AppendNalUnit(annexB, set.data(), set.size(), kStartCodes);
        }
        // One closer per closing point, fed the packets in decode order.
        H264GroupCloser closer(sets);
        AVPacketPtr packet(av_packet_alloc());
        int keys = 0;
        int64_t closedPts = AV_NOPTS_VALUE;
        while (av_read_frame(input.get(), packet.get()) >= 0) {
            std::vector<NalUnitView> units;
            SplitNalUnits(packet->data, static_cast<size_t>(packet->size), config.lengthSize,
                          units);
            // keys counts key packets from 0 and only advances on key packets: with closeAt 2 the
            // third key packet, at 2 s, is chosen.
            if (closedPts == AV_NOPTS_VALUE && (packet->flags & AV_PKT_FLAG_KEY) &&
                keys++ == closeAt) {
                // The chosen key frame must be a recovery point, not an IDR picture, or there
                // would be no open group to close.
                ASSERT_EQ(ClassifyH264RandomAccess(units, sets), H264RandomAccess::kRecoveryPoint);
                closedPts = packet->pts;
            }
            // Packets are read in decode order; those after the key frame but shown before it (the
            // open group's leading pictures) have lower pts and are left out.
            if (closedPts != AV_NOPTS_VALUE && packet->pts >= closedPts) {
                std::vector<std::vector<uint8_t>> rewritten;
                ASSERT_TRUE(closer.Rewrite(units, rewritten));
                for (const std::vector<uint8_t>& unit : rewritten) {
                    AppendNalUnit(annexB, unit.data(), unit.size(), kStartCodes);
                }
            }
            av_packet_unref(packet.get());
        }
        ASSERT_NE(closedPts, AV_NOPTS_VALUE);
        // The label, process id and closing point in the name keep parallel runs and instances
        // from writing the same file.
        const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "slices-out";
        std::filesystem::create_directories(dir);
        const std::string closedPath =
            (dir / (std::string(GetParam().label) + "-" + std::to_string(::getpid()) + "-" +
                    std::to_string(closeAt) + ".h264"))
                .string();
        FILE* file = std::fopen(closedPath.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(annexB.data(), 1, annexB.size(), file);
        std::fclose(file);

        const PictureDecode closed = DecodePicturesForComparison(closedPath);
        // The stream file is only needed for this one decode.
        std::filesystem::remove(closedPath);
        EXPECT_EQ(closed.decoderErrors, 0) << closed.firstError;
        // The key frame's pts in seconds, on the same time base as the source's picture times.
        const double closedSec = static_cast<double>(closedPts) * av_q2d(stream->time_base);
        std::vector<const ComparedPicture*> expected;
        for (const ComparedPicture& picture : source.pictures) {
            // The source pictures from the closing point on, with 1 ms of slack for rounding, are
            // the ones the closed group must reproduce.
            if (picture.timeSec >= closedSec - 0.001) {
                expected.push_back(&picture);
            }
        }
        // The same number of pictures, and each digest equal in display order.
        ASSERT_EQ(closed.pictures.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(closed.pictures[i].digest, expected[i]->digest) << "picture " << i;
        }
    }
}

// Two instances, named by their labels: one with CAVLC and one with CABAC entropy coding.
INSTANTIATE_TEST_SUITE_P(Entropy, SliceRoundTrip,
                         ::testing::Values(H264Source{"cavlc", false}, H264Source{"cabac", true}),
                         [](const ::testing::TestParamInfo<H264Source>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
