// SPDX-License-Identifier: GPL-3.0-or-later
// Every container and codec a user brings: generated inputs (the codecs, containers, sounds and
// extras people's files have) through the probe, the still frame, a direct cut, a re-encoded cut,
// a direct join and a direct copy into every other common container, each output read back:
// its streams, its first and last pictures by the numbers drawn into them, decode errors, and the
// sound against the picture. Each refusal is checked for its reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/container_carriage.h"
#include "engine/conversion_worker.h"
#include "engine/job.h"
#include "engine/media_file.h"
#include "engine/stream_rules.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr double kRate = 25;  // the fixtures' pictures per second
// One frame of the re-encode's sound (AAC, 1024 samples at 44.1 kHz): how far sound and picture
// may be apart.
constexpr double kAudioFrameSec = 1024.0 / 44100;
// How precisely the sound's change is found (steps of a quarter millisecond, a 20 ms window).
constexpr double kSoundMeasureSec = 0.003;

std::string OutputFolder() {
    const std::filesystem::path dir =
        std::filesystem::path(FixtureDir()) / "matrix-out" / std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::string OutputPath(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(OutputFolder()) / name;
    std::filesystem::remove(path);
    return path.string();
}

struct Row {
    const char* name;
    FixtureSpec spec;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

FixtureSpec Input(const char* name, const char* extension, int video, int audio) {
    FixtureSpec spec;
    spec.name = std::string("matrix-") + name;
    spec.extension = extension;
    spec.durationSec = 2;
    spec.videoCodec = video;
    spec.audioCodec = audio;
    return spec;
}

// The inputs: one of each codec, each container, the sounds from mono to 7.1, 96 kHz, Opus,
// AC-3, FLAC and PCM, subtitles, chapters, a cover, a rotation, a variable rate, start offsets.
std::vector<Row> Rows() {
    std::vector<Row> rows;
    rows.push_back({"H.264 AAC MP4", Input("h264", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC)});
    {
        FixtureSpec spec = Input("hevc", "mp4", AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC);
        spec.audioChannels = 1;
        spec.chapterIntervalSec = 0.5;
        rows.push_back({"HEVC mono AAC MP4 with chapters", spec});
    }
    {
        FixtureSpec spec = Input("hevc-subs", "mkv", AV_CODEC_ID_HEVC, AV_CODEC_ID_AC3);
        spec.audioChannels = 6;
        spec.subtitleTrack = true;
        spec.chapterIntervalSec = 0.5;
        rows.push_back({"HEVC 5.1 AC-3 Matroska with SubRip and chapters", spec});
    }
    {
        FixtureSpec spec = Input("vp9", "webm", AV_CODEC_ID_VP9, AV_CODEC_ID_OPUS);
        spec.audioSampleRate = 48000;
        rows.push_back({"VP9 Opus WebM", spec});
    }
    {
        FixtureSpec spec = Input("av1", "mkv", AV_CODEC_ID_AV1, AV_CODEC_ID_OPUS);
        spec.audioSampleRate = 48000;
        rows.push_back({"AV1 Opus Matroska", spec});
    }
    {
        FixtureSpec spec = Input("mpeg2-ps", "mpg", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_MP2);
        spec.startTimeSec = 1.5;
        rows.push_back({"MPEG-2 MP2 program stream starting at 1.5 s", spec});
    }
    {
        FixtureSpec spec = Input("mpeg2-ts", "ts", AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_AC3);
        spec.startTimeSec = 2.5;
        rows.push_back({"MPEG-2 AC-3 transport stream starting at 2.5 s", spec});
    }
    rows.push_back(
        {"MPEG-4 Part 2 MP3 AVI", Input("mpeg4", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3)});
    {
        FixtureSpec spec = Input("mjpeg", "avi", AV_CODEC_ID_MJPEG, AV_CODEC_ID_PCM_S16LE);
        spec.audioSampleRate = 96000;
        rows.push_back({"MJPEG 96 kHz PCM AVI", spec});
    }
    {
        FixtureSpec spec = Input("prores", "mov", AV_CODEC_ID_PRORES, AV_CODEC_ID_PCM_S16LE);
        spec.audioSampleRate = 48000;
        rows.push_back({"ProRes 4:2:2 10-bit PCM MOV", spec});
    }
    rows.push_back({"H.264 AAC FLV", Input("h264-flv", "flv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC)});
    {
        FixtureSpec spec = Input("flac71", "mkv", AV_CODEC_ID_H264, AV_CODEC_ID_FLAC);
        spec.audioChannels = 8;
        spec.audioSampleRate = 96000;
        rows.push_back({"H.264 7.1 96 kHz FLAC Matroska", spec});
    }
    {
        FixtureSpec spec = Input("vfr", "mkv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
        spec.variableFrameRate = true;
        rows.push_back({"H.264 variable frame rate Matroska", spec});
    }
    {
        FixtureSpec spec = Input("rotated-cover", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
        spec.rotation = 90;
        spec.coverPicture = true;
        rows.push_back({"H.264 AAC MP4 turned 90 degrees with a cover picture", spec});
    }
    return rows;
}

JobResult Cut(const std::string& input, double start, double end, const std::string& output,
              Method method) {
    return RunJob(CutRequestFor(input, start, end, output, method));
}

JobResult Join(const std::vector<std::string>& inputs, const std::string& output) {
    return RunJob(JoinRequestFor(inputs, output));
}

// The reason of a failed job, for the test's own failure messages.
std::string Why(const JobResult& result, const std::string& input, const std::string& output) {
    return DescribeJobFailure(result, {input}, output);
}

const ReadBackStream* StreamOfKind(const ReadBackMedia& media, int kind) {
    return media.First(kind);
}

// The codec of the input's first stream of a kind; 0 when it has none.
int InputCodec(const std::string& path, int kind) {
    const ReadBackMedia media = ReadBackMediaFile(path);
    const ReadBackStream* stream = StreamOfKind(media, kind);
    return stream ? stream->codecId : 0;
}

// What a source shows: its pictures in display order at file times (0 is the container's start,
// as the clip's times are), which of them a copy can start at, and how far its sound leads.
struct Source {
    PictureNumbers pictures;
    bool intraOnly = false;  // every picture is a key frame (MJPEG, ProRes)
    double soundLeadSec = 0;

    explicit Source(const std::string& path) {
        pictures = ReadPictureNumbers(path);
        const double startSec = ReadPacketTimes(path).startSec;
        for (double& time : pictures.timesSec) {
            time -= startSec;
        }
        const ReadBackMedia media = ReadBackMediaFile(path);
        const AVCodecDescriptor* codec =
            avcodec_descriptor_get(static_cast<AVCodecID>(media.Video()->codecId));
        intraOnly = codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY);
        soundLeadSec = MeasureSoundLeadSec(path, kRate);
    }

    // The picture on screen at a time: the last one shown at or before it.
    int OnScreenAt(double sec) const {
        int shown = pictures.First();
        for (size_t i = 0; i < pictures.numbers.size(); ++i) {
            if (pictures.timesSec[i] <= sec + 1e-4) {
                shown = pictures.numbers[i];
            }
        }
        return shown;
    }
    // The last picture shown before a time.
    int LastBefore(double sec) const { return OnScreenAt(sec - 2e-4); }
    // The key frame a copy from a time starts at: the last one shown at or before it (a key
    // frame every second of the fixtures, or every picture).
    int KeyFrameAt(double sec) const {
        const int shown = OnScreenAt(sec);
        return intraOnly ? shown : shown / static_cast<int>(kRate) * static_cast<int>(kRate);
    }
};

// A direct copy starts at the key frame and holds every picture shown before the end, each
// decoding; past the end only the references the last B-frames need.
void ExpectCopiedPictures(const std::string& output, int keyFrame, int lastInside) {
    const PictureNumbers pictures = ReadPictureNumbers(output);
    ASSERT_TRUE(pictures.opened);
    EXPECT_EQ(pictures.decodeErrors, 0);
    EXPECT_EQ(pictures.First(), keyFrame);
    int previous = pictures.First() - 1;
    for (const int number : pictures.numbers) {
        if (previous < lastInside) {
            EXPECT_EQ(number, previous + 1);
        } else {
            EXPECT_GT(number, previous);
        }
        previous = number;
    }
    EXPECT_GE(pictures.Last(), lastInside);
    EXPECT_LE(pictures.Last(), lastInside + 4);
}

// The same sound, in another codec or container: MP2 is read back from MP4 as MP3 (one MPEG audio
// object type for both).
bool SameSound(int written, int read) {
    const auto mpegAudio = [](int codec) {
        return codec == AV_CODEC_ID_MP2 || codec == AV_CODEC_ID_MP3;
    };
    return written == read || (mpegAudio(written) && mpegAudio(read));
}

class FormatMatrix : public testing::TestWithParam<Row> {};

TEST_P(FormatMatrix, ProbeStillFrameCutsAndJoinReadBack) {
    const Row& row = GetParam();
    const FixtureSpec& spec = row.spec;
    std::string input;
    std::string error;
    ASSERT_TRUE(TryMakeFixture(spec, input, error)) << error;
    const int audioCodec = InputCodec(input, AVMEDIA_TYPE_AUDIO);
    const bool turned = spec.rotation % 180 != 0;
    const Source source(input);
    ASSERT_EQ(source.pictures.decodeErrors, 0);

    // The probe: the file is usable, with the picture it holds and its length.
    const ProbeOutcome probed = ProbeFile(input);
    ASSERT_TRUE(probed.usable()) << MediaRefusalText(probed.refusal, probed.code);
    EXPECT_EQ(probed.media.width, spec.width);
    EXPECT_EQ(probed.media.height, spec.height);
    EXPECT_NEAR(static_cast<double>(probed.media.durationUs) / 1e6, spec.durationSec, 0.1);
    EXPECT_EQ(probed.media.audioChannels, spec.audioChannels);
    EXPECT_EQ(probed.media.rotationDegrees, spec.rotation);

    // The still frame at 1.1 s: the key frame a copy from there starts at (upright when the file
    // is turned).
    {
        const StillFrame still = GrabStillFrame({input, 1.1, StillFrameKind::kKeyFrame});
        ASSERT_TRUE(still.ok()) << MediaRefusalText(still.refusal, still.code);
        EXPECT_EQ(still.width, turned ? spec.height : spec.width);
        if (!turned) {
            EXPECT_EQ(StillFrameNumber(still), source.KeyFrameAt(1.1));
        }
    }

    // A direct cut into the same container.
    {
        const std::string output = OutputPath("cut." + spec.extension);
        const JobResult cut = Cut(input, 0.5, 1.5, output, Method::kStreamCopy);
        ASSERT_EQ(cut.outcome, JobOutcome::kDone) << Why(cut, input, output);
        const ReadBackMedia media = ReadBackMediaFile(cut.written);
        ASSERT_TRUE(media.Video());
        EXPECT_EQ(media.Video()->codecId, spec.videoCodec);
        ASSERT_TRUE(media.Audio());
        EXPECT_EQ(media.Audio()->codecId, audioCodec);
        EXPECT_EQ(media.Audio()->channels, spec.audioChannels);
        EXPECT_EQ(media.Video()->rotation, spec.rotation);
        ExpectCopiedPictures(cut.written, source.KeyFrameAt(0.5), source.LastBefore(1.5));
    }

    // A re-encoded cut: the picture on screen at the start once, the last one before the end
    // kept, every picture between once, and the sound with the picture.
    {
        const std::string output = OutputPath("reencoded.mp4");
        const JobResult cut = Cut(input, 0.5, 1.5, output, Method::kReencode);
        ASSERT_EQ(cut.outcome, JobOutcome::kDone) << Why(cut, input, output);
        const PictureNumbers pictures = ReadPictureNumbers(cut.written);
        EXPECT_EQ(pictures.decodeErrors, 0);
        EXPECT_GE(pictures.First(), source.OnScreenAt(0.5));
        EXPECT_LE(pictures.First(), source.OnScreenAt(0.5) + 1);
        EXPECT_GE(pictures.Last(), source.LastBefore(1.5) - 1);
        EXPECT_LE(pictures.Last(), source.LastBefore(1.5));
        EXPECT_EQ(pictures.numbers.size(), 25u);
        const ReadBackMedia media = ReadBackMediaFile(cut.written);
        ASSERT_TRUE(media.Video());
        EXPECT_NEAR(media.Video()->durationSec(), 1.0, 0.001);
        ASSERT_TRUE(media.Audio());
        EXPECT_NEAR(media.Audio()->durationSec(), 1.0, kAudioFrameSec + 1e-3);  // whole frames
        // A variable rate made constant repeats and drops pictures by their times; its pictures
        // also stand a quarter frame off their second, so the sound is measured on the others.
        if (!spec.variableFrameRate) {
            EXPECT_EQ(pictures.Repeats(), 0);
            EXPECT_EQ(pictures.Gaps(), 0);
            // As the source has them (a container may start its pictures a little after the
            // sound), within one frame of the sound.
            const double lead = MeasureSoundLeadSec(cut.written, kRate);
            ASSERT_FALSE(std::isnan(lead));
            ASSERT_FALSE(std::isnan(source.soundLeadSec));
            EXPECT_LE(std::abs(lead - source.soundLeadSec), kAudioFrameSec + kSoundMeasureSec);
        }
    }

    // A direct join of the file with itself: both parts, every picture decoding.
    {
        const std::string output = OutputPath("joined." + spec.extension);
        const JobResult join = Join({input, input}, output);
        ASSERT_EQ(join.outcome, JobOutcome::kDone) << Why(join, input, output);
        const PictureNumbers pictures = ReadPictureNumbers(join.written);
        EXPECT_EQ(pictures.decodeErrors, 0);
        const int perPart = static_cast<int>(spec.durationSec * kRate);
        EXPECT_EQ(static_cast<int>(pictures.numbers.size()), 2 * perPart);
        EXPECT_EQ(pictures.First(), source.pictures.First());
        EXPECT_EQ(pictures.Last(), source.pictures.Last());
        EXPECT_EQ(pictures.Gaps(), 1);  // where the second part starts again from picture 0
        EXPECT_EQ(pictures.Repeats(), 0);
        const ReadBackMedia media = ReadBackMediaFile(join.written);
        ASSERT_TRUE(media.Audio());
        EXPECT_NEAR(media.Audio()->durationSec(), 2 * spec.durationSec, 0.15);
    }

    // A direct copy into every other common container: written and read back whole, or refused
    // before anything is written, naming the stream, the codec and the container.
    for (const char* extension : {"mp4", "mov", "mkv", "webm", "ts", "mpg", "avi", "flv"}) {
        if (spec.extension == extension) {
            continue;
        }
        SCOPED_TRACE(extension);
        const std::string output = OutputPath(std::string("copy.") + extension);
        // The container the copy writes (PCM sound in an ".mp4" name is written as MOV).
        const AVOutputFormat* container =
            ChooseOutputFormat(output.c_str(), IsPcmCodec(audioCodec));
        ASSERT_TRUE(container);
        const JobResult copy = Cut(input, 0, 1, output, Method::kStreamCopy);
        const bool videoCarried = ContainerCarries(container, spec.videoCodec);
        const bool audioCarried = ContainerCarries(container, audioCodec);
        if (!videoCarried || !audioCarried) {
            EXPECT_EQ(copy.outcome, JobOutcome::kFailed);
            EXPECT_EQ(copy.step, WorkerFailure::kContainerCodec);
            const int refused = videoCarried ? audioCodec : spec.videoCodec;
            EXPECT_NE(copy.detail.find(CodecWord(refused)), std::string::npos) << copy.detail;
            EXPECT_NE(copy.detail.find(ContainerName(container)), std::string::npos) << copy.detail;
            EXPECT_NE(copy.detail.find("re-encode"), std::string::npos) << copy.detail;
            EXPECT_FALSE(std::filesystem::exists(output));
            continue;
        }
        ASSERT_EQ(copy.outcome, JobOutcome::kDone) << Why(copy, input, output);
        const ReadBackMedia media = ReadBackMediaFile(copy.written);
        ASSERT_TRUE(media.Video());
        EXPECT_EQ(media.Video()->codecId, spec.videoCodec);
        ASSERT_TRUE(media.Audio());
        EXPECT_TRUE(SameSound(audioCodec, media.Audio()->codecId)) << media.Audio()->codecId;
        EXPECT_NEAR(media.Audio()->durationSec(), 1, 0.1);
        ExpectCopiedPictures(copy.written, source.KeyFrameAt(0), source.LastBefore(1));
        if (spec.subtitleTrack) {
            // Kept (as the container's own text format) or left out with a note naming it.
            const ReadBackStream* subtitles = media.First(AVMEDIA_TYPE_SUBTITLE);
            if (!subtitles) {
                ASSERT_EQ(copy.notes.size(), 1u);
                EXPECT_NE(copy.notes[0].find("subrip"), std::string::npos) << copy.notes[0];
            } else {
                EXPECT_GT(subtitles->packets, 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, FormatMatrix, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                             std::string name =
                                 info.param.spec.name.substr(7) + "_" + info.param.spec.extension;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
