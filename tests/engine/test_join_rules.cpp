// SPDX-License-Identifier: GPL-3.0-or-later
// The join time line, the direct-join rule and the unique output name.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/join_rules.h"
#include "engine/media_file.h"
#include "engine/output_name.h"
#include "engine/stream_copy.h"
#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
#include <libavutil/pixfmt.h>
}

namespace {

CopyOutputTrack Track(int kind, int den, int64_t endTicks) {
    CopyOutputTrack track;
    track.kind = kind;
    track.timeBaseNum = 1;
    track.timeBaseDen = den;
    track.endTicks = endTicks;
    return track;
}

std::vector<CopyOutputTrack> Tracks(CopyOutputTrack video, CopyOutputTrack audio) {
    std::vector<CopyOutputTrack> tracks;
    tracks.push_back(std::move(video));
    tracks.push_back(std::move(audio));
    return tracks;
}

JoinFileFacts Facts(const std::string& path, int width = 320, int profile = 77,
                    int video = AV_CODEC_ID_H264, int audio = AV_CODEC_ID_AAC) {
    JoinFileFacts facts;
    facts.path = path;
    facts.extension = FileNameExtension(path);
    facts.width = width;
    facts.height = 240;
    facts.profile = profile;
    facts.videoCodecId = video;
    facts.audioCodecId = audio;
    facts.audioSampleRate = audio ? 44100 : 0;
    facts.audioChannels = audio ? 2 : 0;
    facts.videoHeaders = std::string("\x01\x4d\x40\x1e", 4);
    return facts;
}

JoinFileFacts With(JoinFileFacts facts, int sampleRate, int channels, std::string headers = {}) {
    facts.audioSampleRate = sampleRate;
    facts.audioChannels = channels;
    if (!headers.empty()) {
        facts.videoHeaders = std::move(headers);
    }
    return facts;
}

// Small H.264 files for the stream-header checks; the fixtures are CAVLC with one reference
// frame, and weighted prediction makes them Main profile with CAVLC or CABAC alike.
FixtureSpec HeaderFixture(const std::string& name, const std::string& extension,
                          const std::string& x264Params, double seconds = 1) {
    FixtureSpec spec;
    spec.name = name;
    spec.extension = extension;
    spec.durationSec = seconds;
    spec.width = 160;
    spec.height = 120;
    spec.x264Params = x264Params;
    return spec;
}

JoinFileFacts ReadFacts(const FixtureSpec& spec) {
    const std::string path = MakeFixture(spec);
    const ProbeOutcome probed = ProbeFile(path);
    EXPECT_TRUE(probed.usable()) << path;
    return probed.media.joinFacts;
}

}  // namespace

TEST(JoinTimeline, TheNextPartStartsWhereTheLongerStreamEnded) {
    // Both time bases 1/1000: the first file's last picture is at 9960 (40 ms long), its last
    // sound at 9980 (21 ms long). Both streams of the second file start at 10001, so its sound
    // starts with its picture and neither overlaps the first file.
    std::vector<CopyOutputTrack> tracks = Tracks(Track(AVMEDIA_TYPE_VIDEO, 1000, 9960 + 40),
                                                 Track(AVMEDIA_TYPE_AUDIO, 1000, 9980 + 21));
    const int64_t startUs = JoinNextPartStartUs(tracks);
    EXPECT_EQ(startUs, 10001000);
    SetJoinPartBases(tracks, startUs);
    EXPECT_EQ(tracks[0].partBase, 10001);
    EXPECT_EQ(tracks[1].partBase, 10001);

    // Audio 0.2 s shorter than the video: the audio waits for the video's end.
    tracks = Tracks(Track(AVMEDIA_TYPE_VIDEO, 1000, 10000), Track(AVMEDIA_TYPE_AUDIO, 1000, 9800));
    SetJoinPartBases(tracks, JoinNextPartStartUs(tracks));
    EXPECT_EQ(tracks[0].partBase, 10000);
    EXPECT_EQ(tracks[1].partBase, 10000);
}

TEST(JoinTimeline, BasesInOtherTimeBasesAreRoundedUp) {
    // 90 kHz video ending at 1001/30000 s steps and 44.1 kHz audio: no base lies before any end.
    std::vector<CopyOutputTrack> tracks =
        Tracks(Track(AVMEDIA_TYPE_VIDEO, 90000, 900900), Track(AVMEDIA_TYPE_AUDIO, 44100, 441344));
    const int64_t startUs = JoinNextPartStartUs(tracks);
    SetJoinPartBases(tracks, startUs);
    const double videoEnd = 900900.0 / 90000;  // ends after the audio
    for (const CopyOutputTrack& track : tracks) {
        const double base = static_cast<double>(track.partBase) / track.timeBaseDen;
        EXPECT_GE(base, videoEnd) << track.timeBaseDen;
        EXPECT_LT(base, videoEnd + 1.0 / track.timeBaseDen + 1e-6) << track.timeBaseDen;
    }
}

TEST(JoinRules, FindsTheFirstDifferenceBetweenNeighbours) {
    struct Case {
        std::vector<JoinFileFacts> files;
        JoinDifference difference;
        int differentFile;
        const char* words;  // in the description
    };
    const Case cases[] = {
        {{Facts("/v/a.mp4"), Facts("/v/b.MP4")}, JoinDifference::kNone, -1, ""},
        {{Facts("/v/a.mp4"), Facts("/v/b.mkv")}, JoinDifference::kExtension, 1, "extension"},
        {{Facts("/v/a.rmvb"), Facts("/v/b.RMVB")}, JoinDifference::kRmvb, 1, "RMVB"},
        {{Facts("/v/a.mp4"), Facts("/v/b.mp4"), Facts("/v/c.mp4", 640)},
         JoinDifference::kPictureSize,
         2,
         "picture size 640x240 of c.mp4 differs from 320x240"},
        {{Facts("/v/a.mp4"), Facts("/v/b.mp4", 320, 100)},
         JoinDifference::kProfile,
         1,
         "profile 100"},
        {{Facts("/v/a.mp4"), Facts("/v/b.mp4", 320, 77, AV_CODEC_ID_HEVC)},
         JoinDifference::kVideoCodec,
         1,
         "video codec hevc"},
        {{Facts("/v/a.mp4"), Facts("/v/b.mp4", 320, 77, AV_CODEC_ID_H264, AV_CODEC_ID_MP3)},
         JoinDifference::kAudioCodec,
         1,
         "audio codec mp3"},
        {{Facts("/v/a.mp4"), Facts("/v/b.mp4", 320, 77, AV_CODEC_ID_H264, 0)},
         JoinDifference::kAudioCodec,
         1,
         "none"},
        {{Facts("/v/a.mp4"), With(Facts("/v/b.mp4"), 48000, 2)},
         JoinDifference::kAudioSampleRate,
         1,
         "sound sample rate 48000 Hz of b.mp4 differs from 44100 Hz"},
        {{Facts("/v/a.mp4"), With(Facts("/v/b.mp4"), 44100, 1)},
         JoinDifference::kAudioChannels,
         1,
         "sound channels 1 of b.mp4 differs from 2"},
        {{Facts("/v/a.mp4"), With(Facts("/v/b.mp4"), 44100, 2, std::string("\x01\x4d\x40\x1f", 4))},
         JoinDifference::kVideoHeaders,
         1,
         "H.264 settings"},
    };
    for (const Case& c : cases) {
        const JoinCheck check = CheckDirectJoin(c.files);
        EXPECT_EQ(check.difference, c.difference) << c.words;
        EXPECT_EQ(check.directJoinPossible, c.difference == JoinDifference::kNone) << c.words;
        EXPECT_EQ(check.differentFile, c.differentFile) << c.words;
        const std::string text = DescribeJoinDifference(check, c.files);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
    }
}

// MPEG-TS has no codec header: the stream headers come from the first key frame's packet, so
// two TS files differing only in their H.264 settings are not joined directly.
TEST(JoinRules, StreamHeadersOfTransportStreamsAreReadFromThePackets) {
    constexpr const char* kMain = "weightp=1:cabac=0";
    struct Case {
        const char* name;
        FixtureSpec second;
        JoinDifference difference;
    };
    const FixtureSpec first = HeaderFixture("headers-ts-a", "ts", kMain);
    const Case cases[] = {
        {"same settings, other pictures", HeaderFixture("headers-ts-b", "ts", kMain, 2),
         JoinDifference::kNone},
        {"CABAC", HeaderFixture("headers-ts-cabac", "ts", "weightp=1:cabac=1"),
         JoinDifference::kVideoHeaders},
        {"three reference frames",
         HeaderFixture("headers-ts-refs", "ts", kMain + std::string(":ref=3")),
         JoinDifference::kVideoHeaders},
    };
    const JoinFileFacts a = ReadFacts(first);
    EXPECT_FALSE(a.videoHeaders.empty());
    for (const Case& c : cases) {
        const std::vector<JoinFileFacts> files = {a, ReadFacts(c.second)};
        // Same profile and size: only the stream headers can tell them apart.
        EXPECT_EQ(files[0].profile, files[1].profile) << c.name;
        const JoinCheck check = CheckDirectJoin(files);
        EXPECT_EQ(check.difference, c.difference) << c.name;
        if (c.difference != JoinDifference::kNone) {
            EXPECT_NE(DescribeJoinDifference(check, files).find("H.264 settings"),
                      std::string::npos);
        }
    }
    // The headers read from an MP4 codec header and from TS packets compare alike.
    EXPECT_EQ(ReadFacts(HeaderFixture("headers-mp4-a", "mp4", kMain)).videoHeaders, a.videoHeaders);
    EXPECT_NE(ReadFacts(HeaderFixture("headers-mp4-refs", "mp4", kMain + std::string(":ref=3")))
                  .videoHeaders,
              a.videoHeaders);
}

TEST(OutputName, InsertsACounterBeforeTheExtensionUntilTheNameIsFree) {
    struct Case {
        std::string wanted;
        std::set<std::string> taken;
        std::string expected;
    };
    const Case cases[] = {
        {"/out/clip.mp4", {}, "/out/clip.mp4"},
        {"/out/clip.mp4", {"/out/clip.mp4"}, "/out/clip(0).mp4"},
        {"/out/clip.mp4", {"/out/clip.mp4", "/out/clip(0).mp4"}, "/out/clip(1).mp4"},
        // Each try is built from the wanted name, not from the one before.
        {"/out/a.b.mkv", {"/out/a.b.mkv"}, "/out/a.b(0).mkv"},
        {"/out.d/clip", {"/out.d/clip"}, "/out.d/clip(0)"},
        {"/out/.hidden", {"/out/.hidden"}, "/out/.hidden(0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeUniqueOutputPath(
                      c.wanted, [&](const std::string& path) { return c.taken.count(path) > 0; }),
                  c.expected)
            << c.wanted;
    }
}

// The direct-join check reads the stream headers of HEVC (video, sequence and picture parameter
// sets), AV1 (the sequence header) and VP9 (the settings of its key frames) as it reads H.264's,
// from the codec header or the first packets, and the rotation of the pictures: files that differ
// there are refused, with the difference named; the same settings join.
TEST(JoinRules, StreamHeadersOfEveryCodecAndTheRotationAreCompared) {
    auto spec = [](const std::string& name, int codec, const std::string& extension) {
        FixtureSpec made = HeaderFixture(name, extension, "");
        made.videoCodec = codec;
        made.audioCodec = codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC ? AV_CODEC_ID_AAC
                                                                                 : AV_CODEC_ID_OPUS;
        made.audioSampleRate = made.audioCodec == AV_CODEC_ID_OPUS ? 48000 : 44100;
        return made;
    };
    auto with = [](FixtureSpec made, const std::string& name, auto change) {
        made.name = name;
        change(made);
        return made;
    };
    const auto otherPictures = [](FixtureSpec& made) { made.durationSec = 1.5; };
    const auto bt709 = [](FixtureSpec& made) { made.colourSpace = AVCOL_SPC_BT709; };
    struct Case {
        const char* name;
        FixtureSpec first;
        FixtureSpec second;
        JoinDifference difference;
        const char* words;  // the difference as the description names it
    };
    const FixtureSpec hevc = spec("headers-hevc", AV_CODEC_ID_HEVC, "mkv");
    const FixtureSpec hevcTs = spec("headers-hevc", AV_CODEC_ID_HEVC, "ts");
    const FixtureSpec av1 = spec("headers-av1", AV_CODEC_ID_AV1, "mkv");
    const FixtureSpec vp9 = spec("headers-vp9", AV_CODEC_ID_VP9, "webm");
    const FixtureSpec h264 = spec("headers-h264", AV_CODEC_ID_H264, "mp4");
    const Case cases[] = {
        {"HEVC, same settings", hevc, with(hevc, "headers-hevc-b", otherPictures),
         JoinDifference::kNone, ""},
        {"HEVC, another coding tree size", hevc,
         with(hevc, "headers-hevc-ctu", [](FixtureSpec& made) { made.x265Params = "ctu=16"; }),
         JoinDifference::kVideoHeaders, "HEVC settings (stream headers: SPS"},
        {"HEVC in packets (MPEG-TS), another colour space", hevcTs,
         with(hevcTs, "headers-hevc-709", bt709), JoinDifference::kVideoHeaders, "HEVC settings"},
        {"AV1, same settings", av1, with(av1, "headers-av1-b", otherPictures),
         JoinDifference::kNone, ""},
        {"AV1, another colour space", av1, with(av1, "headers-av1-709", bt709),
         JoinDifference::kVideoHeaders, "AV1 settings (sequence header"},
        {"VP9, same settings", vp9, with(vp9, "headers-vp9-b", otherPictures),
         JoinDifference::kNone, ""},
        {"VP9, another colour space", vp9, with(vp9, "headers-vp9-709", bt709),
         JoinDifference::kVideoHeaders, "VP9 settings (profile 0, 8 bits, 4:2:0, colour space 2"},
        {"turned 90 degrees", h264,
         with(h264, "headers-h264-turned", [](FixtureSpec& made) { made.rotation = 90; }),
         JoinDifference::kRotation, "rotation differs: headers-h264-turned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<JoinFileFacts> files = {ReadFacts(c.first), ReadFacts(c.second)};
        EXPECT_FALSE(files[0].videoHeaders.empty());
        const JoinCheck check = CheckDirectJoin(files);
        EXPECT_EQ(check.difference, c.difference);
        const std::string text = DescribeJoinDifference(check, files);
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
    }
    // The headers read from a codec header and from the packets compare alike.
    EXPECT_EQ(ReadFacts(hevc).videoHeaders, ReadFacts(hevcTs).videoHeaders);
    EXPECT_EQ(ReadFacts(av1).videoHeaders,
              ReadFacts(spec("headers-av1", AV_CODEC_ID_AV1, "mp4")).videoHeaders);
}
