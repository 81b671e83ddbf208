// SPDX-License-Identifier: GPL-3.0-or-later
// The engine on the files people have: one stream choice for every part, a still frame that moves
// nothing of a job, true outcomes (read, write and decode failures), damaged packets skipped,
// program and transport streams cut at the right key frame, Matroska written as a stream.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffmpeg_ptr.h"
#include "engine/job.h"
#include "engine/media_file.h"
#include "engine/media_input.h"
#include "engine/output_selection.h"
#include "engine/reencode_rules.h"
#include "engine/stream_rules.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double kFrameSec = 1.0 / 25;  // the fixtures' frame rate
constexpr int kFramesPerKeyFrame = 25;  // and their key frame interval

std::string OutputPath(const std::string& name) {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "integrity-out" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

FixtureSpec Spec(const std::string& name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    return spec;
}

// An MPEG-1 program stream with MP2 sound that starts 1 s into its own clock, as DVD and SVCD
// recorders write them.
FixtureSpec ProgramStream(const std::string& name, double seconds) {
    FixtureSpec spec = Spec(name, seconds);
    spec.extension = "mpg";
    spec.videoCodec = AV_CODEC_ID_MPEG1VIDEO;
    spec.audioCodec = AV_CODEC_ID_MP2;
    spec.startTimeSec = 1.0;
    return spec;
}

// Theora pictures and Vorbis sound in Ogg, as screencast recorders write them.
FixtureSpec OggTheora(const std::string& name, double seconds) {
    FixtureSpec spec = Spec(name, seconds);
    spec.extension = "ogg";
    spec.videoCodec = AV_CODEC_ID_THEORA;
    spec.audioCodec = AV_CODEC_ID_VORBIS;
    return spec;
}

JobResult Cut(const std::string& input, double start, double end, const std::string& output,
              bool reEncode) {
    return RunJob(CutRequestFor(input, start, end, output,
                                reEncode ? Method::kReencode : Method::kStreamCopy));
}

// The time the file's container starts at (the reader adds it to every file time).
double ContainerStartSec(const std::string& input) {
    return ProbeFile(input).media.containerStartSec;
}

// The still frame a direct cut from the time starts with.
StillFrame KeyFrameStill(const std::string& input, double atSec) {
    StillFrameRequest request;
    request.path = input;
    request.timeSec = atSec;
    request.kind = StillFrameKind::kKeyFrame;
    return GrabStillFrame(request);
}

// What a copy cut promises: it starts at the last key frame of the video shown at or before the
// start point and runs to the end point (input times, the container's start added).
struct CopyPromise {
    int keyFrame = -1;     // the number drawn into that key frame
    double lengthSec = 0;  // from it to the end point
};
CopyPromise PromisedCopy(const std::string& input, double containerStartSec, double startSec,
                         double endSec) {
    const MediaReadback media = ReadPacketTimes(input);
    const StreamReadback* video = media.FirstOf(AVMEDIA_TYPE_VIDEO);
    CopyPromise promise;
    if (!video) {
        return promise;
    }
    // Containers without presentation times (AVI) give decoding times only.
    auto shown = [](const PacketTimes& packet) {
        return std::isnan(packet.pts) ? packet.dts : packet.pts;
    };
    // The fixtures have a key frame every second (25 pictures): the n-th key frame shows picture
    // 25 n. Counted, not derived from its time: program streams time some pictures roughly.
    std::vector<double> keys;
    for (const PacketTimes& packet : video->packets) {
        if (packet.key && !std::isnan(shown(packet))) {
            keys.push_back(shown(packet));
        }
    }
    std::sort(keys.begin(), keys.end());
    if (keys.empty()) {
        return promise;
    }
    size_t chosen = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] <= containerStartSec + startSec + 0.0005) {
            chosen = i;
        }
    }
    const double key = keys[chosen];
    promise.keyFrame = static_cast<int>(chosen) * kFramesPerKeyFrame;
    promise.lengthSec = containerStartSec + endSec - key;
    return promise;
}

// The copied video lasts what was promised: it holds every picture shown before the end point
// (the last of them lasts past it), and past it at most the reference that the last B-frames
// need (the H.264 fixtures have two B-frames: a reference at most three pictures on). Program
// streams time some pictures roughly, and a container without presentation times (AVI) ends by
// decoding times.
void ExpectCopyLength(const ReadBackStream& video, double promisedSec, int bFrames = 2) {
    EXPECT_GE(video.durationSec(), promisedSec - 2 * kFrameSec - 1e-3);
    EXPECT_LE(video.durationSec(), promisedSec + (bFrames + 1) * kFrameSec + 1e-3);
}

// An in-memory input with the given streams, for the stream choice alone.
struct FakeStream {
    AVMediaType type;
    AVCodecID codec;
    int disposition;
};
AVInputFormatContextPtr FakeInput(const std::vector<FakeStream>& streams) {
    AVInputFormatContextPtr input(avformat_alloc_context());
    for (const FakeStream& fake : streams) {
        AVStream* stream = avformat_new_stream(input.get(), nullptr);
        stream->codecpar->codec_type = fake.type;
        stream->codecpar->codec_id = fake.codec;
        stream->disposition = fake.disposition;
    }
    return input;
}

}  // namespace

TEST(ChooseStreams, TakesTheDefaultVideoElseTheFirstAndNeverACover) {
    constexpr AVMediaType kVideo = AVMEDIA_TYPE_VIDEO;
    constexpr AVMediaType kAudio = AVMEDIA_TYPE_AUDIO;
    constexpr int kDefault = AV_DISPOSITION_DEFAULT;
    constexpr int kCover = AV_DISPOSITION_ATTACHED_PIC;
    struct Case {
        const char* what;
        std::vector<FakeStream> streams;
        int video;
        int audio;
    };
    const Case cases[] = {
        {"video, audio", {{kVideo, AV_CODEC_ID_H264, 0}, {kAudio, AV_CODEC_ID_AAC, 0}}, 0, 1},
        {"audio first", {{kAudio, AV_CODEC_ID_AAC, 0}, {kVideo, AV_CODEC_ID_H264, 0}}, 1, 0},
        {"two videos: the first",
         {{kVideo, AV_CODEC_ID_H264, 0}, {kVideo, AV_CODEC_ID_MPEG4, 0}},
         0,
         kNoStream},
        {"two videos: the default one",
         {{kVideo, AV_CODEC_ID_H264, 0}, {kVideo, AV_CODEC_ID_MPEG4, kDefault}},
         1,
         kNoStream},
        {"a cover before the video",
         {{kVideo, AV_CODEC_ID_PNG, kCover | kDefault},
          {kVideo, AV_CODEC_ID_MJPEG, kCover},
          {kVideo, AV_CODEC_ID_H264, 0}},
         2,
         kNoStream},
        {"only a cover",
         {{kAudio, AV_CODEC_ID_MP3, 0}, {kVideo, AV_CODEC_ID_MJPEG, kCover}},
         kNoStream,
         0},
        {"motion JPEG beside its sound is video",
         {{kVideo, AV_CODEC_ID_MJPEG, 0}, {kAudio, AV_CODEC_ID_PCM_S16LE, 0}},
         0,
         1},
        {"DVD navigation and two sound tracks",
         {{kVideo, AV_CODEC_ID_DVD_NAV, 0},
          {kVideo, AV_CODEC_ID_MPEG2VIDEO, 0},
          {kAudio, AV_CODEC_ID_AC3, 0},
          {kAudio, AV_CODEC_ID_MP2, 0}},
         1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AVInputFormatContextPtr input = FakeInput(c.streams);
        const ChosenStreams chosen = ChooseStreams(input.get());
        EXPECT_EQ(chosen.video, c.video);
        EXPECT_EQ(chosen.audio, c.audio);
    }
}

TEST(ChooseStreams, EveryPartUsesTheSameOfTwoVideoStreams) {
    // 320x240 first, 160x120 second: whatever a part took shows in its size.
    FixtureSpec spec = Spec("two-video", 4);
    spec.extension = "mkv";
    spec.secondVideoStream = true;
    const std::string input = MakeFixture(spec);

    const ProbeOutcome probe = ProbeFile(input);
    ASSERT_TRUE(probe.usable());
    EXPECT_EQ(probe.media.width, 320);

    for (const StillFrameKind kind : {StillFrameKind::kKeyFrame, StillFrameKind::kShownAt}) {
        StillFrameRequest request;
        request.path = input;
        request.timeSec = 2.0;
        request.kind = kind;
        const StillFrame still = GrabStillFrame(request);
        EXPECT_EQ(std::make_pair(still.width, still.height), std::make_pair(320, 240));
        EXPECT_GE(StillFrameNumber(still), 0);
        EXPECT_LT(StillFrameNumber(still), kSecondVideoFirstFrame);
    }

    for (const bool reEncode : {false, true}) {
        SCOPED_TRACE(reEncode ? "re-encode" : "copy");
        const std::string output = OutputPath(reEncode ? "two-video-re.mp4" : "two-video.mkv");
        const JobResult job = Cut(input, 1.0, 3.0, output, reEncode);
        ASSERT_EQ(job.outcome, JobOutcome::kDone);
        const ReadBackMedia media = ReadBackMediaFile(output);
        ASSERT_TRUE(media.Video());
        EXPECT_EQ(media.Video()->width, 320);
        EXPECT_LT(FirstFrameNumber(output), kSecondVideoFirstFrame);
        EXPECT_TRUE(media.Audio());
        if (reEncode) {
            EXPECT_NEAR(media.Video()->durationSec(), 2.0, kFrameSec + 1e-6);
        } else {
            // The copy keeps both pictures; its clip is timed by the chosen one.
            const CopyPromise promise = PromisedCopy(input, ContainerStartSec(input), 1.0, 3.0);
            EXPECT_EQ(FirstFrameNumber(output), promise.keyFrame);
            ExpectCopyLength(*media.Video(), promise.lengthSec);
        }
    }
}

TEST(JobInputs, AStillFrameBetweenTwoCutsOfATransportStreamMovesNothing) {
    FixtureSpec spec = Spec("inputs-ts", 8);
    spec.extension = "ts";
    spec.startTimeSec = 2.5;
    const std::string input = MakeFixture(spec);
    const CutRequest request = CutRequestFor(input, 3.1, 5.0, OutputPath("inputs-1.ts"));
    auto cut = [&](const std::string& name) {
        CutRequest again = request;
        again.output = OutputPath(name);
        EXPECT_EQ(RunJob(again).outcome, JobOutcome::kDone);
        return FirstFrameNumber(again.output);
    };
    const int first = cut("inputs-1.ts");
    EXPECT_EQ(first, 75);  // the key frame at 3 s of the pictures

    // The window shows the picture at the start point between the two cuts.
    EXPECT_EQ(StillFrameNumber(KeyFrameStill(input, 3.1)), first);
    EXPECT_EQ(cut("inputs-2.ts"), first);
}

TEST(JobInputs, TheReencodeReportsWhatItUsedApart) {
    const std::string input = MakeFixture(Spec("inputs-re", 3));
    const std::string output = OutputPath("inputs-re.mp4");
    const JobResult result = Cut(input, 0, 2, output, true);
    ASSERT_EQ(result.outcome, JobOutcome::kDone);
    EXPECT_EQ(result.widthUsed, 320);
    EXPECT_EQ(result.heightUsed, 240);
    EXPECT_EQ(result.frameRateUsed, 25);
    EXPECT_GT(result.videoBitRateUsed, 0);
}

TEST(TrueOutcomes, AReencodeWriteFailureEndsTheJoinAtTheWriteStep) {
    // A file size limit makes writes fail as a full disk does, for this process only (outputs
    // never write through an existing name, so a link to /dev/full is not followed).
    const std::string input = MakeFixture(Spec("full-re", 3));
    const std::string output = OutputPath("full-re.mp4");
    const JoinRequest request = JoinRequestFor({input, input}, output, Method::kReencode);
    rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const JobResult result = RunJob(request);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    // The failure is met where the muxer first writes: a packet or, for a small output kept in
    // the write buffer, the trailer of the last entry. Either is the output's.
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result.failedEntry, -1);
    EXPECT_TRUE(result.step == WorkerFailure::kWrite || result.step == WorkerFailure::kHeader ||
                result.step == WorkerFailure::kTrailer);
    EXPECT_FALSE(std::filesystem::exists(output));
    std::filesystem::remove(output);
}

TEST(DamagedInput, ADamagedSoundFrameIsSkippedAndCounted) {
    for (const char* extension : {"mp4", "mpg"}) {
        SCOPED_TRACE(extension);
        FixtureSpec spec =
            std::string(extension) == "mpg" ? ProgramStream("damaged-ps", 4) : Spec("damaged", 4);
        spec.damagedAudioFromSec = 1.5;
        spec.damagedAudioToSec = 1.52;
        const std::string input = MakeFixture(spec);
        const std::string output = OutputPath(std::string("damaged-") + extension + ".mp4");
        const JobResult job = Cut(input, 1.0, 3.0, output, true);
        ASSERT_EQ(job.outcome, JobOutcome::kDone);
        EXPECT_GE(job.skippedPackets, 1);
        const ReadBackMedia media = ReadBackMediaFile(output);
        ASSERT_TRUE(media.Video());
        ASSERT_TRUE(media.Audio());
        EXPECT_NEAR(media.Video()->durationSec(), 2.0, kFrameSec + 1e-6);
        EXPECT_NEAR(media.Audio()->durationSec(), 2.0, 0.05);
    }
}

TEST(DamagedInput, SoundThatStopsDecodingFailsTheEntry) {
    FixtureSpec spec = Spec("damaged-long", 9);
    spec.damagedAudioFromSec = 1.0;
    spec.damagedAudioToSec = 9.0;
    const std::string input = MakeFixture(spec);
    const std::string output = OutputPath("damaged-long.mp4");
    const JobResult result = Cut(input, 0, 9, output, true);
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kFailed});
    EXPECT_EQ(result.step, WorkerFailure::kDecode);
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(PlausibleBitRate, TakesTheStreamsRateOnlyWhenTheFileCanHoldIt) {
    struct Case {
        const char* what;
        int64_t stream, container, audio;
        int width, height;
        int64_t expected;
    };
    const Case cases[] = {
        {"stated and plausible", 800000, 1000000, 128000, 640, 480, 800000},
        {"a buffer maximum", 104857600, 1200000, 224000, 640, 480, 976000},
        {"no stream rate", 0, 1200000, 200000, 640, 480, 1000000},
        {"no container rate", 800000, 0, 0, 640, 480, 800000},
        {"nothing stated", 0, 0, 0, 640, 480, 640 * 480 * kDefaultBitsPerPixelSecond},
        {"nothing at all", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlausibleVideoBitRate(c.stream, c.container, c.audio, c.width, c.height),
                  c.expected);
    }
}

TEST(PlausibleBitRate, AnMpeg1ProgramStreamIsNotEncodedAtItsBufferMaximum) {
    const std::string input = MakeFixture(ProgramStream("bitrate-ps", 3));
    const ProbeOutcome probe = ProbeFile(input);
    ASSERT_TRUE(probe.usable());
    EXPECT_GT(probe.media.videoBitRate, 0);
    EXPECT_LT(probe.media.videoBitRate, 10000000);

    const std::string output = OutputPath("bitrate-ps.mp4");
    const JobResult job = Cut(input, 0, 2, output, true);
    ASSERT_EQ(job.outcome, JobOutcome::kDone);
    EXPECT_GT(job.videoBitRateUsed, 0);
    EXPECT_LT(job.videoBitRateUsed, 10000000);
}

TEST(CopyCut, ProgramAndTransportStreamsStartAtTheLastKeyFrameBeforeTheStart) {
    FixtureSpec ts = Spec("keyframe-ts", 10);
    ts.extension = "ts";
    ts.startTimeSec = 2.5;
    const FixtureSpec kinds[] = {ProgramStream("keyframe-ps", 10), ts};
    for (const FixtureSpec& spec : kinds) {
        SCOPED_TRACE(spec.extension);
        const std::string input = MakeFixture(spec);
        for (const double start : {2.3, 4.5, 6.9}) {
            SCOPED_TRACE(start);
            const std::string output = OutputPath("keyframe." + spec.extension);
            const JobResult job = Cut(input, start, start + 1.5, output, false);
            ASSERT_EQ(job.outcome, JobOutcome::kDone);
            // Key frames every second of the pictures.
            const CopyPromise promise =
                PromisedCopy(input, ContainerStartSec(input), start, start + 1.5);
            EXPECT_EQ(promise.keyFrame, static_cast<int>(start) * 25);
            EXPECT_EQ(FirstFrameNumber(output), promise.keyFrame);
            const ReadBackMedia media = ReadBackMediaFile(output);
            ASSERT_TRUE(media.Video());
            ASSERT_TRUE(media.Audio());
            ExpectCopyLength(*media.Video(), promise.lengthSec);
        }
    }
}

// The still frame at a time shows the key frame a copy cut from that time starts at: both seek
// with one helper and take the last key frame shown at or before the time, in every container
// (indexed or not, timed by presentation or only by decoding, with or without a start offset).
TEST(KeyFrameSeek, TheStillFrameShowsTheKeyFrameTheCopyCutStartsFrom) {
    std::vector<FixtureSpec> kinds;
    kinds.push_back(Spec("seek-mp4", 6));
    {
        FixtureSpec spec = Spec("seek-mkv", 6);
        spec.extension = "mkv";
        kinds.push_back(spec);
    }
    kinds.push_back(ProgramStream("seek-ps", 6));
    {
        FixtureSpec spec = Spec("seek-ts", 6);
        spec.extension = "ts";
        spec.startTimeSec = 2.5;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("seek-avi", 6);
        spec.extension = "avi";
        spec.videoCodec = AV_CODEC_ID_MPEG4;
        spec.audioCodec = AV_CODEC_ID_MP3;
        kinds.push_back(spec);
    }
    kinds.push_back(OggTheora("seek-ogg", 6));
    // Between key frames, just before one, on one, just after one, in the last second.
    const double times[] = {0.5, 1.96, 2.0, 3.04, 4.6, 5.5};
    for (const FixtureSpec& spec : kinds) {
        SCOPED_TRACE(spec.name);
        const std::string input = MakeFixture(spec);
        for (const double at : times) {
            SCOPED_TRACE(at);
            const StillFrame still = KeyFrameStill(input, at);
            ASSERT_TRUE(still.ok());
            const std::string output = OutputPath("seek." + spec.extension);
            const JobResult job =
                Cut(input, at, std::min(at + 0.5, spec.durationSec), output, false);
            ASSERT_EQ(job.outcome, JobOutcome::kDone);
            const CopyPromise promise = PromisedCopy(input, ContainerStartSec(input), at, at + 0.5);
            // A picture shown at the time (the video may start a little after the file) belongs
            // to the key frame of that second or the one before.
            EXPECT_GE(promise.keyFrame, (static_cast<int>(at) - 1) * kFramesPerKeyFrame);
            EXPECT_LE(promise.keyFrame, static_cast<int>(at) * kFramesPerKeyFrame);
            EXPECT_EQ(FirstFrameNumber(output), promise.keyFrame);
            EXPECT_EQ(StillFrameNumber(still), promise.keyFrame);
        }
    }
}

// Wherever the end point falls in a run of B-frames, the copy holds every picture shown before
// it, and every picture decodes: the frame numbers run on from the key frame without a gap or a
// damaged picture to the last one shown before the end point; after it come at most the
// references those need (shown after the end point, so numbered higher).
TEST(CopyCut, KeepsEveryPictureShownBeforeTheEndPoint) {
    struct Kind {
        FixtureSpec spec;
        int bFrames;  // B-frames in a row: the references needed lie at most this many plus one on
    };
    std::vector<Kind> kinds;
    kinds.push_back({Spec("end-mp4", 6), 2});
    {
        FixtureSpec spec = Spec("end-mkv", 6);
        spec.extension = "mkv";
        kinds.push_back({spec, 2});
    }
    {
        FixtureSpec spec = Spec("end-ts", 6);
        spec.extension = "ts";
        spec.startTimeSec = 2.5;
        kinds.push_back({spec, 2});
    }
    // HEVC from x265: three B-frames in a pyramid, and Matroska states no decoding times.
    for (const char* extension : {"mkv", "mp4"}) {
        FixtureSpec spec = Spec("end-hevc", 6);
        spec.videoCodec = AV_CODEC_ID_HEVC;
        spec.extension = extension;
        kinds.push_back({spec, 3});
    }
    constexpr double kStart = 2.3;
    const double ends[] = {3.97, 4.0, 4.01, 4.05, 4.07, 4.1, 4.13, 4.17};
    for (const auto& [spec, bFrames] : kinds) {
        SCOPED_TRACE(spec.name + "." + spec.extension);
        const std::string input = MakeFixture(spec);
        for (const double end : ends) {
            SCOPED_TRACE(end);
            const std::string output = OutputPath("end." + spec.extension);
            const JobResult job = Cut(input, kStart, end, output, false);
            ASSERT_EQ(job.outcome, JobOutcome::kDone);
            const CopyPromise promise = PromisedCopy(input, ContainerStartSec(input), kStart, end);
            const ReadBackMedia media = ReadBackMediaFile(output);
            ASSERT_TRUE(media.Video());
            ExpectCopyLength(*media.Video(), promise.lengthSec, bFrames);
            int decoded = 0;
            const std::vector<ReadBackPicture> pictures =
                DecodePictures(output, 1, std::numeric_limits<int>::max(), &decoded);
            EXPECT_EQ(decoded, media.Video()->packets);
            const int lastInside =
                promise.keyFrame + static_cast<int>(std::ceil(promise.lengthSec * 25 - 1e-3)) - 1;
            int previous = promise.keyFrame - 1;
            int pastTheEnd = 0;
            for (const ReadBackPicture& picture : pictures) {
                const int number = ReadFixtureFrameNumber(picture.luma.data(), picture.width,
                                                          picture.width, picture.height);
                if (previous < lastInside) {
                    EXPECT_EQ(number, previous + 1);
                } else {
                    EXPECT_GT(number, previous);
                    EXPECT_LE(number, lastInside + bFrames + 1);
                    ++pastTheEnd;
                }
                previous = number;
            }
            EXPECT_GE(previous, lastInside);
            EXPECT_LE(pastTheEnd, bFrames);
        }
    }
}

TEST(CopyCut, AShortProgramStreamClipKeepsItsSound) {
    const std::string input = MakeFixture(ProgramStream("short-ps", 6));
    const std::string output = OutputPath("short-ps.mpg");
    const JobResult job = Cut(input, 3.2, 3.7, output, false);
    ASSERT_EQ(job.outcome, JobOutcome::kDone);
    const CopyPromise promise = PromisedCopy(input, ContainerStartSec(input), 3.2, 3.7);
    const ReadBackMedia media = ReadBackMediaFile(output);
    ASSERT_TRUE(media.Video());
    ASSERT_TRUE(media.Audio());
    EXPECT_GT(media.Audio()->packets, 0);
    // The sound of the clip's first moments lies before its key frame in the file.
    EXPECT_NEAR(media.Audio()->startSec, media.Video()->startSec, 0.05);
    EXPECT_NEAR(media.Audio()->durationSec(), promise.lengthSec, 0.06);
}

// Matroska and WebM as live recorders and pipes write them (no cues, no duration), and as
// FFmpeg's writer states the duration of timestamps that start late (the last timestamp): the
// probe measures the duration, and the still frame, the copy and the re-encode of the middle third
// work.
TEST(MatroskaWithoutCues, TheProbeMeasuresTheDurationAndEveryPartWorks) {
    constexpr double kSeconds = 6;
    std::vector<FixtureSpec> kinds;
    {
        FixtureSpec spec = Spec("no-cues", kSeconds);
        spec.extension = "mkv";
        spec.unseekableOutput = true;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("late-start", kSeconds);
        spec.extension = "mkv";
        spec.startTimeSec = 10;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("no-cues-late-start", kSeconds);
        spec.extension = "mkv";
        spec.unseekableOutput = true;
        spec.startTimeSec = 10;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("no-cues-webm", kSeconds);
        spec.extension = "webm";
        spec.videoCodec = AV_CODEC_ID_VP8;
        spec.bFrames = false;
        spec.audioCodec = AV_CODEC_ID_VORBIS;
        spec.unseekableOutput = true;
        kinds.push_back(spec);
    }
    for (const FixtureSpec& spec : kinds) {
        SCOPED_TRACE(spec.name);
        const std::string input = MakeFixture(spec);
        const ProbeOutcome probe = ProbeFile(input);
        ASSERT_TRUE(probe.usable());
        const double seconds = static_cast<double>(probe.media.durationUs) / AV_TIME_BASE;
        EXPECT_NEAR(seconds, kSeconds, 0.1);
        const double start = std::round(seconds / 3 * 1000) / 1000;
        const double end = std::round(2 * seconds / 3 * 1000) / 1000;

        // Reading starts at the beginning again after the measure at the end.
        EXPECT_EQ(StillFrameNumber(KeyFrameStill(input, 0)), 0);
        const std::string head = OutputPath(spec.name + "-head." + spec.extension);
        ASSERT_EQ(Cut(input, 0, 1, head, false).outcome, JobOutcome::kDone);
        EXPECT_EQ(FirstFrameNumber(head), 0);

        const StillFrame still = KeyFrameStill(input, start);
        for (const bool reEncode : {false, true}) {
            SCOPED_TRACE(reEncode ? "re-encode" : "copy");
            const std::string output =
                OutputPath(spec.name + (reEncode ? "-re.mp4" : "." + spec.extension));
            const JobResult job = Cut(input, start, end, output, reEncode);
            ASSERT_EQ(job.outcome, JobOutcome::kDone);
            const ReadBackMedia media = ReadBackMediaFile(output);
            ASSERT_TRUE(media.Video());
            ASSERT_TRUE(media.Audio());
            const CopyPromise promise = PromisedCopy(input, ContainerStartSec(input), start, end);
            const double promised = reEncode ? end - start : promise.lengthSec;
            EXPECT_NEAR(media.containerDurationSec, promised, 0.1);
            if (reEncode) {
                EXPECT_NEAR(media.Video()->durationSec(), promised, kFrameSec + 1e-3);
            } else {
                EXPECT_EQ(FirstFrameNumber(output), promise.keyFrame);
                EXPECT_EQ(StillFrameNumber(still), promise.keyFrame);
                ExpectCopyLength(*media.Video(), promised);
            }
        }
    }
}

TEST(AudioChannels, MoreThanTheEngineCanEncodeAreRefused) {
    const std::string input = MakeFixture(Spec("channels", 2));
    for (const int channels : {9, 16}) {
        SCOPED_TRACE(channels);
        const std::string output = OutputPath("channels.mp4");
        CutRequest request = CutRequestFor(input, 0, 1, output, Method::kReencode);
        request.encoding.audioChannels = channels;
        const JobResult result = RunJob(request);
        EXPECT_EQ(result.outcome, JobOutcome::kFailed);
        EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kFailed});
        EXPECT_EQ(result.step, WorkerFailure::kAudioChannels);
    }
}

// A file whose second half cannot be read (a bad sector, a vanished network share): every read
// there fails with an I/O error, as the disk would report it.
TEST(TrueOutcomes, AnInputThatCannotBeReadToTheEndPointFailsTheEntry) {
    FixtureSpec spec = Spec("bad-sector", 6);
    spec.extension = "ts";
    const std::string bytes = ReadWholeFile(MakeFixture(spec));
    const std::string input = OutputPath("bad-sector-input.ts");
    SetMediaInputBytes(input, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       static_cast<int64_t>(bytes.size() / 2));
    for (const bool reEncode : {false, true}) {
        SCOPED_TRACE(reEncode ? "re-encode" : "copy");
        const std::string output = OutputPath(reEncode ? "bad-sector.mp4" : "bad-sector.ts");
        const JobResult result = Cut(input, 0, 6, output, reEncode);
        EXPECT_EQ(result.outcome, JobOutcome::kFailed);
        EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kFailed});
        EXPECT_EQ(result.step, WorkerFailure::kRead);
        EXPECT_EQ(result.code, AVERROR(EIO));
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    SetMediaInputBytes(input, nullptr, 0);
}

TEST(Measure, TheMiddleThirdOfEveryKindOfFileIsCutAsPromised) {
    constexpr double kSeconds = 6;
    std::vector<FixtureSpec> kinds;
    kinds.push_back(Spec("measure-mp4", kSeconds));
    {
        FixtureSpec spec = Spec("measure-avi", kSeconds);
        spec.extension = "avi";
        spec.videoCodec = AV_CODEC_ID_MPEG4;
        spec.audioCodec = AV_CODEC_ID_MP3;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("measure-mkv-subtitles", kSeconds);
        spec.extension = "mkv";
        spec.subtitleTrack = true;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("measure-pcm", kSeconds);
        spec.muxer = "mov";
        spec.audioCodec = AV_CODEC_ID_PCM_S16LE;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("measure-ts", kSeconds);
        spec.extension = "ts";
        spec.startTimeSec = 2.5;
        kinds.push_back(spec);
    }
    kinds.push_back(ProgramStream("measure-ps", kSeconds));
    {
        FixtureSpec spec = Spec("measure-no-cues", kSeconds);
        spec.extension = "mkv";
        spec.unseekableOutput = true;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("measure-two-video", kSeconds);
        spec.extension = "mkv";
        spec.secondVideoStream = true;
        kinds.push_back(spec);
    }
    {
        FixtureSpec spec = Spec("measure-rotated", kSeconds);
        spec.rotation = 90;
        kinds.push_back(spec);
    }
    const double start = kSeconds / 3;
    const double end = 2 * kSeconds / 3;
    for (const FixtureSpec& spec : kinds) {
        SCOPED_TRACE(spec.name);
        const std::string input = MakeFixture(spec);
        for (const bool reEncode : {false, true}) {
            SCOPED_TRACE(reEncode ? "re-encode" : "copy");
            const std::string output =
                OutputPath(spec.name + (reEncode ? "-re.mp4" : "." + spec.extension));
            const JobResult job = Cut(input, start, end, output, reEncode);
            ASSERT_EQ(job.outcome, JobOutcome::kDone);
            EXPECT_EQ(job.skippedPackets, 0);
            const ReadBackMedia media = ReadBackMediaFile(output);
            ASSERT_TRUE(media.Video());
            ASSERT_TRUE(media.Audio());
            if (reEncode) {
                EXPECT_NEAR(media.Video()->durationSec(), end - start, kFrameSec + 1e-3);
                EXPECT_NEAR(media.Audio()->durationSec(), end - start, 0.05);
            } else {
                const CopyPromise promise =
                    PromisedCopy(input, ContainerStartSec(input), start, end);
                ExpectCopyLength(*media.Video(), promise.lengthSec);
                EXPECT_NEAR(media.Audio()->durationSec(), promise.lengthSec, 0.1);
            }
        }
    }
}
