// SPDX-License-Identifier: GPL-3.0-or-later
// The stream copy: cuts and joins of generated files as jobs, read back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "engine/media_file.h"
#include "engine/test_switches.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"
#include "tests/support/slow_reads.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/avutil.h>
}

namespace {

constexpr double kFrameSec = 1.0 / 25;           // the fixtures' frame rate
constexpr double kAacFrameSec = 1024.0 / 44100;  // one AAC frame at the fixtures' rate
constexpr double kTickSec = 0.0011;              // rounding of a 1/1000 time base, and some

std::string OutputPath(const std::string& name) {
    // One folder per process, so runs side by side do not share names.
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "copy-out" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    std::filesystem::remove(path);
    return path.string();
}

JobResult Cut(const std::string& input, double start, double end, const std::string& output,
              std::vector<JobProgress>* progress = nullptr) {
    return RunJob(CutRequestFor(input, start, end, output), progress);
}

JobResult Join(const std::vector<std::string>& inputs, const std::string& output,
               std::vector<JobProgress>* progress = nullptr) {
    return RunJob(JoinRequestFor(inputs, output), progress);
}

const std::vector<EntryOutcome> kOneDone = {EntryOutcome::kDone};

FixtureSpec Spec(const std::string& name, double seconds) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    return spec;
}

}  // namespace

TEST(StreamCopyCut, FromZeroStartsWithTheFirstPacketOfTheFile) {
    const std::string input = MakeFixture(Spec("copy-zero", 3));
    const std::string output = OutputPath("zero.mp4");
    const JobResult result = Cut(input, 0, 2, output);
    ASSERT_EQ(result.outcome, JobOutcome::kDone);
    EXPECT_EQ(result.entries, kOneDone);
    EXPECT_EQ(result.written, output);

    const MediaReadback source = ReadPacketTimes(input);
    const MediaReadback clip = ReadPacketTimes(output);
    ASSERT_TRUE(clip.opened);
    const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
    const StreamReadback* audio = clip.FirstOf(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->packets.front().size,
              source.FirstOf(AVMEDIA_TYPE_VIDEO)->packets.front().size);
    EXPECT_TRUE(video->packets.front().key);
    EXPECT_NEAR(video->FirstPts(), 0, 1e-6);
    EXPECT_NEAR(audio->FirstPts(), 0, 1e-6);
    EXPECT_EQ(video->Count(), 50);
    EXPECT_NEAR(video->EndSec(), 2.0, 1e-6);
    EXPECT_EQ(FirstFrameNumber(output), 0);
}

// A clip copied into another container than its source's: every picture decodes there, from the
// key frame before the start on (H.264 with length-prefixed units is tagged so in AVI).
TEST(StreamCopyCut, IntoAnotherContainerEveryPictureDecodes) {
    const std::pair<const char*, const char*> kCases[] = {
        {"mp4", "avi"}, {"mp4", "mkv"}, {"mp4", "mov"}, {"mp4", "ts"},
        {"mp4", "flv"}, {"mkv", "avi"}, {"ts", "mp4"},  {"ts", "avi"},
    };
    for (const auto& [from, to] : kCases) {
        SCOPED_TRACE(std::string(from) + " into " + to);
        FixtureSpec spec = Spec("copy-other-container", 4);
        spec.extension = from;
        const std::string input = MakeFixture(spec);
        const std::string output = OutputPath(std::string("other-") + from + "." + to);
        ASSERT_EQ(Cut(input, 1.5, 3, output).outcome, JobOutcome::kDone);
        const MediaReadback clip = ReadPacketTimes(output);
        ASSERT_TRUE(clip.opened);
        const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
        ASSERT_TRUE(video && clip.FirstOf(AVMEDIA_TYPE_AUDIO));
        int decoded = 0;
        DecodePictures(output, 1, 1000, &decoded);
        EXPECT_EQ(decoded, video->Count());
        EXPECT_EQ(FirstFrameNumber(output), 25);
    }
}

TEST(StreamCopyCut, StartsAtTheKeyFrameBeforeTheStartAndEndsAtTheEnd) {
    FixtureSpec spec = Spec("copy-gop4", 24);
    spec.keyFrameIntervalSec = 4;
    const std::string input = MakeFixture(spec);
    const std::string output = OutputPath("gop4.mp4");
    std::vector<JobProgress> progress;
    ASSERT_EQ(Cut(input, 10, 20, output, &progress).outcome, JobOutcome::kDone);

    const MediaReadback clip = ReadPacketTimes(output);
    const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
    const StreamReadback* audio = clip.FirstOf(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    // The key frame at 8 s starts the clip (frame 200), and the clip ends at 20 s of the source.
    EXPECT_EQ(FirstFrameNumber(output), 200);
    EXPECT_NEAR(video->FirstPts(), 0, 1e-6);
    EXPECT_NEAR(video->EndSec(), 12.0, kFrameSec);
    EXPECT_EQ(video->Count(), 300);
    // The last measure: the clip's last packets, at its end.
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back().percent, 99);

    // Audio keeps its place against the picture: each output packet sits where it sat in the
    // source, 8 s earlier; nothing from before the key frame.
    const MediaReadback source = ReadPacketTimes(input);
    const StreamReadback* sourceAudio = source.FirstOf(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(sourceAudio);
    EXPECT_GE(audio->FirstPts(), 0);
    EXPECT_LT(audio->FirstPts(), kAacFrameSec);
    for (int k : {0, audio->Count() / 2, audio->Count() - 1}) {
        const double sourceTime = audio->packets[static_cast<size_t>(k)].pts + 8.0;
        bool found = false;
        // An MP4 edit list keeps the audio delay in whole milliseconds.
        for (const PacketTimes& packet : sourceAudio->packets) {
            found = found || std::abs(packet.pts - sourceTime) < kTickSec;
        }
        EXPECT_TRUE(found) << "audio packet " << k << " moved against the picture";
    }
    EXPECT_NEAR(audio->EndSec(), 12.0, kAacFrameSec);
}

TEST(StreamCopyCut, AddsTheContainerStartTimeToTheSeek) {
    FixtureSpec spec = Spec("copy-start", 16);
    spec.extension = "ts";
    spec.startTimeSec = 2.5;
    spec.keyFrameIntervalSec = 2;
    const std::string input = MakeFixture(spec);
    const std::string output = OutputPath("start.mp4");
    ASSERT_EQ(Cut(input, 10.1, 13.1, output).outcome, JobOutcome::kDone);
    // The container starts with the audio, one AAC frame before the picture's 2.5 s.
    const double containerStartSec = ProbeFile(input).media.containerStartSec;
    EXPECT_NEAR(containerStartSec, 2.5, kAacFrameSec + kTickSec);
    // Key frames every 2 s of the file: the one at 10 s (frame 250), through the end point.
    EXPECT_EQ(FirstFrameNumber(output), 250);
    const MediaReadback clip = ReadPacketTimes(output);
    const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    // The end point falls inside a picture; a reference picture decoded before the end point may
    // be shown after it.
    const double expectedSec = 13.1 + containerStartSec - (2.5 + 10.0);
    EXPECT_GE(video->EndSec() - video->FirstPts(), expectedSec);
    EXPECT_LE(video->EndSec() - video->FirstPts(), expectedSec + 2 * kFrameSec);
}

TEST(StreamCopyCut, AnInputEndingBeforeTheEndPointEndsThereDone) {
    const std::string input = MakeFixture(Spec("copy-short", 3));
    const std::string output = OutputPath("short.mkv");
    std::vector<JobProgress> progress;
    const JobResult result = Cut(input, 1, 60, output, &progress);
    ASSERT_EQ(result.outcome, JobOutcome::kDone);
    EXPECT_EQ(result.entries, kOneDone);
    const MediaReadback clip = ReadPacketTimes(output);
    const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_NEAR(video->EndSec() - video->FirstPts(), 2.0, kFrameSec + kTickSec);
    // Measured against the clip asked for: the input ended early.
    ASSERT_FALSE(progress.empty());
    EXPECT_LT(progress.back().percent, 10);
}

TEST(StreamCopyCut, CopiesSubtitlesThatComeBeforeTheAudio) {
    FixtureSpec spec = Spec("copy-subs", 4);
    spec.extension = "mkv";
    spec.subtitleTrack = true;
    const std::string input = MakeFixture(spec);
    const MediaReadback source = ReadPacketTimes(input);
    ASSERT_EQ(source.streams.size(), 3u);
    ASSERT_EQ(source.streams[1].kind, AVMEDIA_TYPE_SUBTITLE);

    const std::string output = OutputPath("subs.mkv");
    ASSERT_EQ(Cut(input, 1.5, 3, output).outcome, JobOutcome::kDone);
    const MediaReadback clip = ReadPacketTimes(output);
    ASSERT_EQ(clip.streams.size(), 3u);
    EXPECT_EQ(clip.streams[0].kind, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(clip.streams[1].kind, AVMEDIA_TYPE_SUBTITLE);
    EXPECT_EQ(clip.streams[1].codecId, AV_CODEC_ID_SUBRIP);
    EXPECT_EQ(clip.streams[2].kind, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(clip.streams[2].codecId, AV_CODEC_ID_AAC);
    // One line per second: those of seconds 1 and 2.
    EXPECT_EQ(clip.streams[1].Count(), 2);
    EXPECT_GT(clip.streams[2].Count(), 80);
}

TEST(StreamCopyCut, KeepsTheRotationOfThePicture) {
    FixtureSpec spec = Spec("copy-rotated", 2);
    spec.rotation = 90;
    const std::string output = OutputPath("rotated.mp4");
    ASSERT_EQ(Cut(MakeFixture(spec), 0.5, 1.5, output).outcome, JobOutcome::kDone);
    const MediaReadback clip = ReadPacketTimes(output);
    const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->rotation, 90);
}

TEST(StreamCopyCut, PcmAudioInAnMp4NameIsWrittenWithoutTouchingTheInput) {
    FixtureSpec spec = Spec("copy-pcm", 3);
    spec.audioCodec = AV_CODEC_ID_PCM_S16LE;
    spec.muxer = "mov";
    const std::string input = MakeFixture(spec);
    const std::string before = ReadWholeFile(input);
    const std::string output = OutputPath("pcm.mp4");
    ASSERT_EQ(Cut(input, 1, 2, output).outcome, JobOutcome::kDone);
    EXPECT_TRUE(std::filesystem::exists(input));
    EXPECT_EQ(ReadWholeFile(input), before);
    const MediaReadback clip = ReadPacketTimes(output);
    ASSERT_TRUE(clip.opened);
    const StreamReadback* audio = clip.FirstOf(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->codecId, AV_CODEC_ID_PCM_S16LE);
    EXPECT_NEAR(clip.FirstOf(AVMEDIA_TYPE_VIDEO)->EndSec(), 1.0, kFrameSec);
}

TEST(StreamCopyCut, FailuresEndTheEntryFailed) {
    const std::string input = MakeFixture(Spec("copy-fail", 2));
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        WorkerFailure step;
    };
    const std::string missingFolder = OutputPath("no-such-folder") + "/clip.mp4";
    const Case cases[] = {
        {"missing input", OutputPath("missing.mp4"), OutputPath("a.mp4"),
         WorkerFailure::kInputRefused},
        {"missing output folder", input, missingFolder, WorkerFailure::kOpenOutput},
        {"no muxer for the name", input, OutputPath("clip.nosuchformat"),
         WorkerFailure::kOutputContext},
    };
    for (const Case& c : cases) {
        const JobResult result = Cut(c.input, 0.5, 1.5, c.output);
        EXPECT_EQ(result.outcome, JobOutcome::kFailed) << c.what;
        EXPECT_EQ(result.step, c.step) << c.what;
        // An input that fails is the entry's; a failure of the output is no entry's.
        EXPECT_EQ(result.failedEntry, c.step == WorkerFailure::kInputRefused ? 0 : -1) << c.what;
        EXPECT_TRUE(result.written.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c.output)) << c.what;
    }
}

TEST(StreamCopyCut, AFullDiskFailsTheEntry) {
    // A file size limit makes writes fail as a full disk does ("File too large" instead of "No
    // space left"), for this process only.
    const std::string input = MakeFixture(Spec("copy-full", 6));
    const std::string before = ReadWholeFile(input);
    const std::string output = OutputPath("full.mp4");
    const std::filesystem::path folder = std::filesystem::path(output).parent_path();
    rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const JobResult result = Cut(input, 0, 6, output);
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);

    // A packet write or the trailer fails the job; the header may already meet the full disk.
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_TRUE(result.step == WorkerFailure::kWrite || result.step == WorkerFailure::kHeader ||
                result.step == WorkerFailure::kTrailer);
    EXPECT_EQ(result.failedEntry, -1);
    EXPECT_TRUE(result.written.empty());
    EXPECT_EQ(ReadWholeFile(input), before);
    // Nothing is left: no broken file under the name, no hidden temporary file.
    EXPECT_FALSE(std::filesystem::exists(output));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".full.mp4"), std::string::npos)
            << entry.path();
    }
}

TEST(StreamCopyCut, AStopThatKeepsThePartLeavesAPlayableFileAndThePendingResult) {
    // A long, small file: the stop comes as soon as the worker reports progress, well before
    // the end even when the test thread waits a while for a core.
    FixtureSpec spec = Spec("copy-stop", 120);
    spec.extension = "ts";
    spec.width = 160;
    spec.height = 120;
    const std::string input = MakeFixture(spec);
    const std::string before = ReadWholeFile(input);
    const std::string output = OutputPath("stop.mp4");
    // Slow reads keep a quick copy going until its progress is told in the middle.
    const std::unique_ptr<SlowReads> slow =
        TestSwitchesBuiltIn() ? std::make_unique<SlowReads>(5) : nullptr;
    HoldInTheMiddle hold(1);
    const std::unique_ptr<Job> job =
        Job::StartCut(CutRequestFor(input, 0, 120, output), hold.Observer());
    hold.StopInTheMiddle(*job, StopLeaves::kFinishedPart);
    const JobResult& result = job->Wait();

    EXPECT_EQ(result.outcome, JobOutcome::kStopped);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kPending});
    EXPECT_EQ(result.written, output);
    const MediaReadback clip = ReadPacketTimes(output);
    ASSERT_TRUE(clip.opened) << "the trailer was not written";
    const StreamReadback* video = clip.FirstOf(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video);
    EXPECT_GT(video->Count(), 0);
    EXPECT_LT(video->EndSec(), 119.0);
    EXPECT_EQ(ReadWholeFile(input), before);
}

TEST(StreamCopyJoin, ASecondFileThatCannotBeOpenedEndsTheJob) {
    const std::string a = MakeFixture(Spec("copy-join-a", 2));
    const std::string output = OutputPath("join-missing.mp4");
    const JobResult result = Join({a, OutputPath("not-there.mp4"), a}, output);
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result.failedEntry, 1);
    EXPECT_EQ(result.step, WorkerFailure::kInputRefused);
    EXPECT_EQ(result.entries,
              (std::vector<EntryOutcome>{EntryOutcome::kPending, EntryOutcome::kFailed,
                                         EntryOutcome::kPending}));
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(StreamCopyJoin, LaysThePartsEndToEndWithTheAudioOfEachPartStartingWithItsVideo) {
    FixtureSpec first = Spec("copy-join-p1", 4);
    FixtureSpec second = Spec("copy-join-p2", 3);
    second.audioShorterBySec = 0.2;  // the next part must not start early to fill the gap
    const std::vector<std::string> parts = {MakeFixture(first), MakeFixture(second),
                                            MakeFixture(first)};
    const std::string output = OutputPath("join.mp4");
    std::vector<JobProgress> progress;
    const JobResult result = Join(parts, output, &progress);
    ASSERT_EQ(result.outcome, JobOutcome::kDone);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>(3, EntryOutcome::kDone));
    // One progress over the whole output: the last entry starts where the two before it end
    // (7 of 11 s) and runs to the end.
    ASSERT_FALSE(progress.empty());
    EXPECT_GE(progress.back().totalPercent, 95);
    EXPECT_EQ(progress.back().entry, 2);
    for (const JobProgress& told : progress) {
        if (told.entry == 2) {
            EXPECT_GE(told.totalPercent, 60);
        }
    }

    const MediaReadback joined = ReadPacketTimes(output);
    ASSERT_EQ(joined.streams.size(), 2u);
    const StreamReadback* video = joined.FirstOf(AVMEDIA_TYPE_VIDEO);
    const StreamReadback* audio = joined.FirstOf(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->Count(), 100 + 75 + 100);
    EXPECT_NEAR(video->EndSec(), 11.0, kFrameSec);
    EXPECT_NEAR(joined.durationSec, 11.0, kFrameSec);
    for (double partStart : {4.0, 7.0}) {
        // The first picture and the first sound of the part both start at its start.
        double firstVideo = INFINITY;
        double firstAudio = INFINITY;
        for (const PacketTimes& p : video->packets) {
            if (p.pts >= partStart - kFrameSec / 2) {
                firstVideo = std::min(firstVideo, p.pts);
            }
        }
        for (const PacketTimes& p : audio->packets) {
            if (p.pts >= partStart - kAacFrameSec / 2) {
                firstAudio = std::min(firstAudio, p.pts);
            }
        }
        EXPECT_NEAR(firstVideo, partStart, 1e-3) << partStart;
        EXPECT_NEAR(firstAudio, firstVideo, kAacFrameSec / 2) << partStart;
    }
}

TEST(StreamCopyJoin, FilesWithTheirStreamsInAnotherOrderJoinByKind) {
    FixtureSpec audioFirst = Spec("copy-join-af", 2);
    audioFirst.audioFirst = true;
    const std::string a = MakeFixture(Spec("copy-join-vf", 2));
    const std::string b = MakeFixture(audioFirst);
    ASSERT_EQ(ReadPacketTimes(b).streams[0].kind, AVMEDIA_TYPE_AUDIO);
    for (const auto& order : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
        const std::string output = OutputPath("order.mp4");
        ASSERT_EQ(Join(order, output).outcome, JobOutcome::kDone);
        const MediaReadback joined = ReadPacketTimes(output);
        ASSERT_EQ(joined.streams.size(), 2u);
        const StreamReadback* video = joined.FirstOf(AVMEDIA_TYPE_VIDEO);
        const StreamReadback* audio = joined.FirstOf(AVMEDIA_TYPE_AUDIO);
        ASSERT_TRUE(video && audio);
        EXPECT_EQ(video->codecId, AV_CODEC_ID_H264);
        EXPECT_EQ(audio->codecId, AV_CODEC_ID_AAC);
        EXPECT_EQ(video->Count(), 100);
        EXPECT_NEAR(video->EndSec(), 4.0, kFrameSec);
        EXPECT_NEAR(audio->EndSec(), 4.0, kAacFrameSec * 1.5);
    }
}

// A join keeps the subtitle track: every part's subtitles, moved with the part, as the ffmpeg
// tool's concat keeps them. A subtitle shown past the part's picture does not move the next part.
TEST(StreamCopyJoin, KeepsEveryPartsSubtitlesMovedWithThePart) {
    FixtureSpec spec = Spec("copy-join-subs", 2);
    spec.extension = "mkv";
    spec.subtitleTrack = true;
    const std::string input = MakeFixture(spec);
    const std::string output = OutputPath("join-subs.mkv");
    ASSERT_EQ(Join({input, input}, output).outcome, JobOutcome::kDone);
    const MediaReadback joined = ReadPacketTimes(output);
    ASSERT_EQ(joined.CountOf(AVMEDIA_TYPE_SUBTITLE), 1);
    EXPECT_EQ(joined.CountOf(AVMEDIA_TYPE_VIDEO), 1);
    EXPECT_EQ(joined.CountOf(AVMEDIA_TYPE_AUDIO), 1);
    // Each part lasts as long as its longest stream (here the audio, one frame of padding longer).
    const MediaReadback part = ReadPacketTimes(input);
    const double partSec = std::max(part.FirstOf(AVMEDIA_TYPE_VIDEO)->EndSec(),
                                    part.FirstOf(AVMEDIA_TYPE_AUDIO)->EndSec());
    EXPECT_NEAR(joined.durationSec, 2 * partSec, kTickSec);
    const StreamReadback& partSubtitles = *part.FirstOf(AVMEDIA_TYPE_SUBTITLE);
    const StreamReadback& subtitles = *joined.FirstOf(AVMEDIA_TYPE_SUBTITLE);
    const int count = partSubtitles.Count();
    ASSERT_GT(count, 0);
    ASSERT_EQ(subtitles.Count(), 2 * count);
    for (int i = 0; i < count; ++i) {
        const double inPart = partSubtitles.packets[static_cast<size_t>(i)].pts;
        EXPECT_NEAR(subtitles.packets[static_cast<size_t>(i)].pts, inPart, kTickSec);
        EXPECT_NEAR(subtitles.packets[static_cast<size_t>(count + i)].pts, inPart + partSec,
                    kTickSec);
    }
}
