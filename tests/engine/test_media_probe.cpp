// SPDX-License-Identifier: GPL-3.0-or-later
// The probe through the typed interface: what it describes, what it refuses and why, several
// files at once, and a stop that ends it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <thread>

#include "engine/ffmpeg_ptr.h"
#include "engine/join_rules.h"
#include "engine/media_errors.h"
#include "engine/media_file.h"
#include "engine/media_input.h"
#include "engine/test_switches.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/slow_reads.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// A 2 s default that each test overrides only where its case differs.
FixtureSpec Spec(const char* name) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = 2;
    return spec;
}

// Opens a file through the media layer rather than the probe, so tests can compare the probe with
// what the library itself reports.
AVInputFormatContextPtr OpenWithStreamInfo(const std::string& path) {
    AVInputFormatContextPtr input;
    EXPECT_EQ(OpenMediaInput(path, input), 0);
    EXPECT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    return input;
}

// The container's overall bit rate; the temporary context is closed when the full expression ends.
int64_t ContainerBitRate(const std::string& path) {
    return OpenWithStreamInfo(path)->bit_rate;
}

// Nested under the process id, so test runs at the same time do not touch each other's files; a
// directory that already exists is reused.
std::filesystem::path WorkDir(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "probe" / std::to_string(::getpid()) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

// Uses the steady clock, so a change to the system time cannot skew the timing checks.
double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(MediaProbe, DescribesAnH264AacFile) {
    FixtureSpec spec = Spec("probe");
    spec.audioSampleRate = 48000;
    spec.audioChannels = 1;
    const std::string path = MakeFixture(spec);

    // Each field is checked against the spec: 320x240 at 25/1, H.264 and AAC, and here 48000 Hz
    // mono audio.
    const ProbeOutcome probed = ProbeFile(path);
    ASSERT_TRUE(probed.usable()) << MediaRefusalText(probed.refusal, probed.code);
    const MediaDescription& media = probed.media;
    EXPECT_EQ(media.path, path);
    EXPECT_EQ(media.extension, "mp4");
    EXPECT_EQ(media.width, 320);
    EXPECT_EQ(media.height, 240);
    EXPECT_EQ(media.frameRateNum, 25);
    EXPECT_EQ(media.frameRateDen, 1);
    EXPECT_EQ(media.videoCodecId, AV_CODEC_ID_H264);
    EXPECT_EQ(media.videoProfile, FF_PROFILE_H264_MAIN);
    EXPECT_GT(media.videoBitRate, 0);
    EXPECT_EQ(media.rotationDegrees, 0);
    EXPECT_TRUE(media.hasAudio);
    EXPECT_EQ(media.audioCodecId, AV_CODEC_ID_AAC);
    EXPECT_EQ(media.audioSampleRate, 48000);
    EXPECT_EQ(media.audioChannels, 1);
    EXPECT_GT(media.audioBitRate, 0);
    EXPECT_FALSE(media.pcmAudioInMp4Name);
    // durationUs is in microseconds: 2 s of fixture, give or take 50 ms.
    EXPECT_NEAR(media.durationUs, 2000000, 50000);
    EXPECT_EQ(media.containerStartSec, 0);
    // What the direct-join check compares comes with it.
    EXPECT_EQ(media.joinFacts.path, path);
    EXPECT_EQ(media.joinFacts.width, 320);
    EXPECT_EQ(media.joinFacts.videoCodecId, AV_CODEC_ID_H264);
    EXPECT_EQ(media.joinFacts.audioSampleRate, 48000);
    EXPECT_FALSE(media.joinFacts.videoHeaders.empty());
}

TEST(MediaProbe, VideoProfileFollowsThePixelFormat) {
    struct Case {
        int pixelFormat;
        int profile;
    };
    // The profile follows the pixel format: 4:2:2 needs High 4:2:2, and 10-bit 4:2:0 needs High
    // 10.
    for (const Case& c : {Case{AV_PIX_FMT_YUV422P, FF_PROFILE_H264_HIGH_422},
                          Case{AV_PIX_FMT_YUV420P10LE, FF_PROFILE_H264_HIGH_10}}) {
        FixtureSpec spec = Spec("yuv422");
        spec.pixelFormat = c.pixelFormat;
        const ProbeOutcome probed = ProbeFile(MakeFixture(spec));
        ASSERT_TRUE(probed.usable());
        EXPECT_EQ(probed.media.videoProfile, c.profile) << c.pixelFormat;
    }
}

TEST(MediaProbe, PcmAudioCountsOnlyInAnMp4NameInAnyCase) {
    struct Case {
        const char* extension;
        int audioCodec;
        bool pcmAudio;
    };
    const Case cases[] = {
        {"mp4", AV_CODEC_ID_PCM_S16LE, true},
        {"MP4", AV_CODEC_ID_PCM_S16LE, true},
        {"mov", AV_CODEC_ID_PCM_S16LE, false},
        {"mp4", AV_CODEC_ID_AAC, false},
    };
    // Every case uses the mov muxer, so only the name and the audio codec differ: PCM sets the
    // flag only with an mp4 extension, whatever its case.
    for (const Case& c : cases) {
        FixtureSpec spec = Spec("pcm");
        spec.muxer = "mov";
        spec.extension = c.extension;
        spec.audioCodec = c.audioCodec;
        const ProbeOutcome probed = ProbeFile(MakeFixture(spec));
        ASSERT_TRUE(probed.usable()) << c.extension;
        EXPECT_EQ(probed.media.pcmAudioInMp4Name, c.pcmAudio)
            << c.extension << " codec " << c.audioCodec;
    }
}

TEST(MediaProbe, ACoverPictureIsNeverTheVideo) {
    // Sound with cover art, next to one or two audio tracks: no video to cut.
    for (const int tracks : {1, 2}) {
        FixtureSpec spec = Spec("cover");
        spec.coverPicture = true;
        spec.videoCodec = 0;
        spec.audioTracks = tracks;
        const ProbeOutcome probed = ProbeFile(MakeFixture(spec));
        // The refusal still carries what was read: the audio's 44100 Hz is filled in, while the
        // width stays 0 because the cover does not count as video.
        EXPECT_EQ(probed.refusal, MediaRefusal::kNoVideo) << tracks;
        EXPECT_EQ(probed.media.width, 0) << tracks;
        EXPECT_EQ(probed.media.audioSampleRate, 44100) << tracks;
        EXPECT_EQ(MediaRefusalText(probed.refusal, probed.code), "it holds no video stream");
    }
}

TEST(MediaProbe, MjpegCoverOfTheVideoFileDoesNotReplaceThePictureSize) {
    FixtureSpec spec = Spec("cover");
    spec.coverPicture = true;
    // With real video in the file, the size comes from the H.264 stream and not from the MJPEG
    // cover.
    const ProbeOutcome probed = ProbeFile(MakeFixture(spec));
    ASSERT_TRUE(probed.usable());
    EXPECT_EQ(probed.media.width, 320);
    EXPECT_EQ(probed.media.height, 240);
}

TEST(MediaProbe, MjpegVideoInAFileOfTwoStreamsIsTheVideo) {
    // A camera's motion-JPEG clip with its sound.
    FixtureSpec spec = Spec("mjpeg-video");
    spec.extension = "avi";
    spec.videoCodec = AV_CODEC_ID_MJPEG;
    spec.audioCodec = AV_CODEC_ID_MP3;
    // Here MJPEG is the only picture stream and is not marked as a cover, so it is taken as the
    // video.
    const ProbeOutcome probed = ProbeFile(MakeFixture(spec));
    ASSERT_TRUE(probed.usable());
    EXPECT_EQ(probed.media.width, 320);
    EXPECT_EQ(probed.media.videoCodecId, AV_CODEC_ID_MJPEG);
}

TEST(MediaProbe, UnknownAverageFrameRateReportsTheGuessedRate) {
    FixtureSpec spec = Spec("nofps");
    spec.extension = "mkv";
    spec.videoCodec = AV_CODEC_ID_MPEG4;
    spec.unknownAverageFrameRate = true;
    spec.frameRateNum = 30;
    const std::string path = MakeFixture(spec);
    // This first confirms that the file really has no average rate, so the 30/1 reported must have
    // been guessed.
    ASSERT_EQ(OpenWithStreamInfo(path)->streams[0]->avg_frame_rate.den, 0);
    const ProbeOutcome probed = ProbeFile(path);
    ASSERT_TRUE(probed.usable());
    EXPECT_EQ(probed.media.frameRateNum, 30);
    EXPECT_EQ(probed.media.frameRateDen, 1);
}

TEST(MediaProbe, VideoBitRateFallsBackToTheContainers) {
    // Matroska stores no per-stream bit rate; MP4 does.
    FixtureSpec spec = Spec("bitrate");
    spec.extension = "mkv";
    std::string path = MakeFixture(spec);
    ProbeOutcome probed = ProbeFile(path);
    ASSERT_TRUE(probed.usable());
    EXPECT_GT(probed.media.videoBitRate, 0);
    // The container's rate, less the sound's where the file states it.
    EXPECT_LE(probed.media.videoBitRate, ContainerBitRate(path));

    spec.extension = "mp4";
    path = MakeFixture(spec);
    probed = ProbeFile(path);
    ASSERT_TRUE(probed.usable());
    EXPECT_GT(probed.media.videoBitRate, 0);
    // In MP4 the stream states its own rate, which differs from the container's total.
    EXPECT_NE(probed.media.videoBitRate, ContainerBitRate(path));
}

TEST(MediaProbe, TheContainerStartTimeIsNotPartOfTheLength) {
    FixtureSpec spec = Spec("start");
    spec.extension = "ts";
    spec.startTimeSec = 1.5;
    const ProbeOutcome probed = ProbeFile(MakeFixture(spec));
    ASSERT_TRUE(probed.usable());
    // The 1.5 s start offset is reported on its own; the length stays near 2 s, not 3.5 s.
    EXPECT_NEAR(probed.media.durationUs, 2000000, 100000);
    EXPECT_NEAR(probed.media.containerStartSec, 1.5, 0.1);
}

TEST(MediaProbe, ReportsTheRotationAndTheInBandH264Headers) {
    FixtureSpec rotated = Spec("probe-rotated");
    rotated.rotation = 90;
    EXPECT_EQ(ProbeFile(MakeFixture(rotated)).media.rotationDegrees, 90);
    // A transport stream carries its H.264 headers with the pictures only.
    FixtureSpec ts = Spec("probe-headers");
    ts.extension = "ts";
    const ProbeOutcome probed = ProbeFile(MakeFixture(ts));
    ASSERT_TRUE(probed.usable());
    EXPECT_FALSE(probed.media.joinFacts.videoHeaders.empty());
}

TEST(MediaProbe, RefusesWhatCannotBeCutSayingWhy) {
    const std::filesystem::path dir = WorkDir("bad");
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a video\n";
    const std::string empty = (dir / "empty.mp4").string();
    // Creates a zero-byte file and closes it at once.
    std::ofstream{empty};
    FixtureSpec audio = Spec("audioonly");
    audio.videoCodec = 0;
    struct Case {
        std::string path;
        MediaRefusal refusal;
        const char* words;
    };
    const Case cases[] = {
        {(dir / "missing.mp4").string(), MediaRefusal::kCannotOpen,
         "it cannot be opened: No such file or directory"},
        {text, MediaRefusal::kCannotOpen, "it cannot be opened: Invalid data"},
        {empty, MediaRefusal::kCannotOpen, "it cannot be opened"},
        {dir.string(), MediaRefusal::kCannotOpen, "it is not a regular file"},
        {MakeFixture(audio), MediaRefusal::kNoVideo, "it holds no video stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProbeOutcome probed = ProbeFile(c.path);
        EXPECT_FALSE(probed.usable());
        EXPECT_EQ(probed.refusal, c.refusal);
        // Only a no-video refusal has a duration, because the audio-only file was opened and
        // measured; every file that could not be opened reports 0.
        EXPECT_EQ(probed.media.durationUs == 0, c.refusal != MediaRefusal::kNoVideo);
        EXPECT_EQ(probed.media.width, 0);
        // A fragment is matched, since the system's error text follows the fixed start of the
        // message.
        EXPECT_NE(MediaRefusalText(probed.refusal, probed.code).find(c.words), std::string::npos)
            << MediaRefusalText(probed.refusal, probed.code);
    }
}

// Adding several files: every usable one is taken in order, whatever comes between them, and the
// refused ones are named with their reasons in one line.
TEST(MediaProbe, SeveralFilesGiveEveryUsableOneAndNameTheRefusedOnes) {
    const std::filesystem::path dir = WorkDir("several");
    const std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "not a video\n";
    FixtureSpec audio = Spec("several-audio");
    audio.videoCodec = 0;
    const std::string a = MakeFixture(Spec("several-a"));
    const std::string b = MakeFixture(Spec("several-b"));
    const std::string c = MakeFixture(Spec("several-c"));
    const std::string missing = (dir / "missing.mp4").string();
    // Usable files are mixed with a text file, an audio-only file and a missing path, so order is
    // checked across the gaps.
    const std::vector<std::string> paths = {a, text, b, MakeFixture(audio), missing, c};

    const ProbedFiles probed = ProbeFiles(paths);
    EXPECT_FALSE(probed.stopped);
    ASSERT_EQ(probed.usable.size(), 3u);
    EXPECT_EQ(probed.usable[0].path, a);
    EXPECT_EQ(probed.usable[1].path, b);
    EXPECT_EQ(probed.usable[2].path, c);
    // Each usable entry maps back to its place in the input: a, b and c were at 0, 2 and 5.
    EXPECT_EQ(probed.usableIndex, (std::vector<int>{0, 2, 5}));
    ASSERT_EQ(probed.refused.size(), 3u);
    // Refused entries keep input order too: the text at 1, the audio-only file at 3, the missing
    // path at 4.
    EXPECT_EQ(probed.refused[0].index, 1);
    EXPECT_EQ(probed.refused[1].refusal, MediaRefusal::kNoVideo);
    EXPECT_EQ(probed.refused[2].path, missing);
    const std::string message = DescribeRefusedFiles(probed.refused);
    for (const RefusedFile& refused : probed.refused) {
        EXPECT_NE(message.find(refused.path + ": "), std::string::npos) << message;
    }
    EXPECT_NE(message.find("it holds no video stream"), std::string::npos) << message;
    EXPECT_EQ(DescribeRefusedFiles({}), "");
}

TEST(MediaProbe, AStopEndsTheProbeAtOnce) {
    const std::string path = MakeFixture(Spec("probe-stop"));
    std::stop_source stopped;
    // The stop comes before either call, so a single file is refused as stopped, and the batch
    // reports stopped with both lists empty instead of refusing each file.
    stopped.request_stop();
    EXPECT_EQ(ProbeFile(path, stopped.get_token()).refusal, MediaRefusal::kStopped);
    const ProbedFiles files = ProbeFiles({path, path}, stopped.get_token());
    EXPECT_TRUE(files.stopped);
    EXPECT_TRUE(files.usable.empty());
    EXPECT_TRUE(files.refused.empty());
}

// A file that reads slowly (a stalled network share) is given up as soon as the caller asks.
TEST(MediaProbe, AStopInterruptsASlowRead) {
    // Reads can only be slowed in builds with test switches; in other builds the test is skipped.
    if (!TestSwitchesBuiltIn()) {
        GTEST_SKIP() << "this build has no test switches";
    }
    const std::string path = MakeFixture(Spec("probe-slow"));
    constexpr int kDelayMs = 400;
    SlowReads slow(kDelayMs);
    std::stop_source stop;
    const auto start = std::chrono::steady_clock::now();
    // The stop comes 100 ms in, while the first 400 ms read is still waiting; the 0.35 s limit
    // leaves room above 0.1 s but stays under one read's delay.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    const ProbeOutcome probed = ProbeFile(path, stop.get_token());
    const double seconds = SecondsSince(start);
    // Joined before any check, so the thread never outlives the stop_source it uses.
    stopper.join();
    EXPECT_EQ(probed.refusal, MediaRefusal::kStopped);
    // The first read alone would wait 0.4 s, the whole probe many of them.
    EXPECT_LT(seconds, 0.35);
    // Unstopped, the slow reader still reads the file whole.
    const auto unstopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(ProbeFile(path).usable());
    // At least one full delay must pass, which shows reads were slowed and that only the stop cut
    // the first probe short.
    EXPECT_GE(SecondsSince(unstopped), kDelayMs / 1000.0);
}
