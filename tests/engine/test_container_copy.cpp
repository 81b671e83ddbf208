// SPDX-License-Identifier: GPL-3.0-or-later
// A copy into another container than the input's: streams the container cannot hold are refused
// before anything is written, with the stream, the codec and the container named; text subtitles
// take the container's own text format or are left out with a note; chapters are kept, cut to
// the clip, and a join keeps every part's.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/chapters.h"
#include "engine/ffmpeg_ptr.h"
#include "engine/job.h"
#include "engine/media_input.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

fs::path Folder(const std::string& name) {
    const fs::path dir =
        fs::path(FixtureDir()) / "container-copy" / std::to_string(::getpid()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

FixtureSpec Spec(const std::string& name, const std::string& extension, int video, int audio) {
    FixtureSpec spec;
    spec.name = name;
    spec.extension = extension;
    spec.durationSec = 2;
    spec.videoCodec = video;
    spec.audioCodec = audio;
    return spec;
}

struct Chapter {
    double startSec;
    double endSec;
    std::string title;
};

std::vector<Chapter> ReadChapters(const std::string& path) {
    std::vector<Chapter> chapters;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0) {
        return chapters;
    }
    for (unsigned i = 0; i < input->nb_chapters; ++i) {
        const AVChapter* chapter = input->chapters[i];
        const AVDictionaryEntry* title = av_dict_get(chapter->metadata, "title", nullptr, 0);
        chapters.push_back({chapter->start * av_q2d(chapter->time_base),
                            chapter->end * av_q2d(chapter->time_base), title ? title->value : ""});
    }
    return chapters;
}

struct Subtitle {
    double sec;
    std::string text;
};

// Every subtitle of the file's first subtitle stream that shows a text, decoded (MP4 also stores
// empty ones between them).
std::vector<Subtitle> ReadSubtitleTexts(const std::string& path) {
    std::vector<Subtitle> texts;
    AVInputFormatContextPtr input;
    if (OpenMediaInput(path, input) < 0 || avformat_find_stream_info(input.get(), nullptr) < 0) {
        return texts;
    }
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
    if (index < 0) {
        return texts;
    }
    const AVCodecParameters* par = input->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    AVCodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return texts;
    }
    const AVRational timeBase = input->streams[index]->time_base;
    AVPacketPtr packet(av_packet_alloc());
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            AVSubtitle subtitle = {};
            int got = 0;
            if (avcodec_decode_subtitle2(decoder.get(), &subtitle, &got, packet.get()) >= 0 &&
                got && subtitle.num_rects > 0 && subtitle.rects[0]->ass) {
                texts.push_back({packet->pts * av_q2d(timeBase), subtitle.rects[0]->ass});
            }
            avsubtitle_free(&subtitle);
        }
        av_packet_unref(packet.get());
    }
    return texts;
}

JobResult Copy(const std::string& input, double start, double end, const std::string& output) {
    return RunJob(CutRequestFor(input, start, end, output));
}

JobResult CopyJoin(const std::vector<std::string>& inputs, const std::string& output) {
    return RunJob(JoinRequestFor(inputs, output));
}

}  // namespace

// A stream the output container cannot hold is refused before anything is written, naming the
// stream, its codec and the container and suggesting the re-encode; a container that can hold it
// under the input's own tag (ProRes in AVI) writes a file that decodes.
TEST(ContainerCopy, AStreamTheContainerCannotHoldIsRefusedBeforeWriting) {
    struct Case {
        FixtureSpec input;
        const char* output;
        const char* refused;  // the codec named in the refusal; null when the copy is written
        const char* container;
    };
    const FixtureSpec h264 = Spec("carry-h264", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
    const FixtureSpec hevc = Spec("carry-hevc", "mkv", AV_CODEC_ID_HEVC, AV_CODEC_ID_AAC);
    const FixtureSpec prores = Spec("carry-prores", "mov", AV_CODEC_ID_PRORES, AV_CODEC_ID_AAC);
    const FixtureSpec mjpeg = Spec("carry-mjpeg", "mkv", AV_CODEC_ID_MJPEG, AV_CODEC_ID_AAC);
    const FixtureSpec pcm = Spec("carry-pcm", "mkv", AV_CODEC_ID_H264, AV_CODEC_ID_PCM_S16LE);
    const Case cases[] = {
        {h264, "clip.rm", "h264", "RealMedia"},     {hevc, "clip.avi", "hevc", "AVI"},
        {prores, "clip.avi", nullptr, "AVI"},       {mjpeg, "clip.ts", "mjpeg", "MPEG-TS"},
        {prores, "clip.m2ts", "prores", "MPEG-TS"}, {pcm, "clip.ts", "pcm_s16le", "MPEG-TS"},
        {h264, "clip.mpg", "h264", "MPEG-PS"},      {h264, "clip.vob", "h264", "MPEG-PS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.name + " into " + c.output);
        const fs::path folder = Folder("refuse");
        const std::string output = (folder / c.output).string();
        const JobResult result = Copy(MakeFixture(c.input), 0, 1.5, output);
        if (!c.refused) {
            ASSERT_EQ(result.outcome, JobOutcome::kDone) << result.detail;
            const PictureNumbers pictures = ReadPictureNumbers(result.written);
            EXPECT_EQ(pictures.decodeErrors, 0);
            EXPECT_EQ(pictures.First(), 0);
            EXPECT_GE(pictures.Last(), 37);
            continue;
        }
        EXPECT_EQ(result.outcome, JobOutcome::kFailed);
        EXPECT_EQ(result.step, WorkerFailure::kContainerCodec);
        EXPECT_NE(result.detail.find(std::string("(") + c.refused), std::string::npos)
            << result.detail;
        EXPECT_NE(result.detail.find(c.container), std::string::npos) << result.detail;
        EXPECT_NE(result.detail.find("re-encode"), std::string::npos) << result.detail;
        // Nothing was written: not the output, not a hidden temporary file.
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

// Text subtitles take the output container's own text format (SubRip and ASS become MP4's
// mov_text, mov_text becomes Matroska's SubRip), keeping each one's text and time; where the
// container has none (AVI), the stream is left out with a note that names it.
TEST(ContainerCopy, TextSubtitlesTakeTheContainersTextFormatOrAreLeftOutWithANote) {
    struct Case {
        const char* name;
        const char* inputExtension;
        int inputCodec;  // 0: SubRip
        const char* output;
        int writtenCodec;  // 0: left out
    };
    const Case cases[] = {
        {"SubRip into MP4", "mkv", 0, "clip.mp4", AV_CODEC_ID_MOV_TEXT},
        {"ASS into MOV", "mkv", AV_CODEC_ID_ASS, "clip.mov", AV_CODEC_ID_MOV_TEXT},
        {"mov_text into Matroska", "mp4", AV_CODEC_ID_MOV_TEXT, "clip.mkv", AV_CODEC_ID_SUBRIP},
        {"SubRip into Matroska, as it is", "mkv", 0, "clip.mkv", AV_CODEC_ID_SUBRIP},
        {"SubRip into AVI", "mkv", 0, "clip.avi", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureSpec spec = Spec("subtitles", c.inputExtension, AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
        spec.durationSec = 3;
        spec.subtitleTrack = true;
        spec.subtitleCodec = c.inputCodec;
        const std::string input = MakeFixture(spec);
        const std::string output = (Folder("subtitles") / c.output).string();
        const JobResult result = Copy(input, 0, 3, output);
        ASSERT_EQ(result.outcome, JobOutcome::kDone) << DescribeJobFailure(result, {input}, output);
        const MediaReadback media = ReadPacketTimes(result.written);
        const StreamReadback* subtitles = media.FirstOf(AVMEDIA_TYPE_SUBTITLE);
        if (c.writtenCodec == 0) {
            EXPECT_FALSE(subtitles);
            ASSERT_EQ(result.notes.size(), 1u);
            EXPECT_NE(result.notes[0].find("stream 1 (subrip subtitle) is left out"),
                      std::string::npos)
                << result.notes[0];
            continue;
        }
        ASSERT_TRUE(subtitles);
        EXPECT_EQ(subtitles->codecId, c.writtenCodec);
        // "Second 0" shown from the start, "Second 1" a second later, ...
        const std::vector<Subtitle> texts = ReadSubtitleTexts(result.written);
        ASSERT_EQ(texts.size(), 3u);
        for (size_t second = 0; second < texts.size(); ++second) {
            EXPECT_NE(texts[second].text.find("Second " + std::to_string(second)),
                      std::string::npos)
                << texts[second].text;
            EXPECT_NEAR(texts[second].sec - texts[0].sec, static_cast<double>(second), 0.002);
        }
    }
}

TEST(Chapters, ASpanIsCutToTheClipAndMovedWithIt) {
    struct Case {
        int64_t start, end, from, to, shift;
        bool kept;
        int64_t clippedStart, clippedEnd;
    };
    const Case cases[] = {
        {0, 500, 1000, 2700, -1000, false, 0, 0},       // wholly before the clip
        {1000, 1500, 1000, 2700, -1000, true, 0, 500},  // at its start
        {500, 1500, 1000, 2700, -1000, true, 0, 500},   // begun before it: from the clip's start
        {2500, 3000, 1000, 2700, -1000, true, 1500, 1700},       // runs past its end
        {2700, 3000, 1000, 2700, -1000, false, 0, 0},            // from its end on
        {0, 500, INT64_MIN, INT64_MAX, 2000, true, 2000, 2500},  // a join's part, moved
    };
    for (const Case& c : cases) {
        int64_t start = 0;
        int64_t end = 0;
        EXPECT_EQ(ClipSpan(c.start, c.end, c.from, c.to, c.shift, start, end), c.kept);
        if (c.kept) {
            EXPECT_EQ(start, c.clippedStart);
            EXPECT_EQ(end, c.clippedEnd);
        }
    }
}

// A copy cut keeps the chapters of its clip, cut to it and moved with it (the clip starts at the
// key frame before its start point); a join keeps every part's, each moved to where its part
// starts.
TEST(Chapters, ACopyCutKeepsItsClipsChaptersAndAJoinEveryPartsChapters) {
    for (const char* extension : {"mkv", "mp4"}) {
        SCOPED_TRACE(extension);
        FixtureSpec spec = Spec("chapters", extension, AV_CODEC_ID_H264, AV_CODEC_ID_AAC);
        spec.durationSec = 3;
        spec.chapterIntervalSec = 0.5;
        const std::string input = MakeFixture(spec);
        const fs::path folder = Folder("chapters");
        // From 1.2 s: the clip starts at the key frame at 1 s and ends at 2.7 s.
        const JobResult cut = Copy(input, 1.2, 2.7, (folder / ("cut." + spec.extension)).string());
        ASSERT_EQ(cut.outcome, JobOutcome::kDone) << cut.detail;
        const std::vector<Chapter> chapters = ReadChapters(cut.written);
        // The key frame's time in the input (a container may start its pictures a little late).
        const MediaReadback source = ReadPacketTimes(input);
        double keyFrameSec = 0;
        for (const PacketTimes& packet : source.FirstOf(AVMEDIA_TYPE_VIDEO)->packets) {
            if (packet.key && packet.pts <= 1.2 + source.startSec) {
                keyFrameSec = std::max(keyFrameSec, packet.pts - source.startSec);
            }
        }
        ASSERT_EQ(chapters.size(), 4u);
        const char* titles[] = {"Chapter 3", "Chapter 4", "Chapter 5", "Chapter 6"};
        for (size_t k = 0; k < chapters.size(); ++k) {
            EXPECT_EQ(chapters[k].title, titles[k]);
            // Chapter 3 began before the clip: it starts with it. MP4 also starts its first
            // chapter at 0.
            const double start = k == 0 ? 0 : 1.0 + 0.5 * static_cast<double>(k) - keyFrameSec;
            EXPECT_NEAR(chapters[k].startSec, start, 0.002) << k;
        }
        EXPECT_NEAR(chapters.back().endSec, 2.7 - keyFrameSec, 0.05);

        // A join of two: six chapters each, the second part's moved by the first's length.
        const JobResult join =
            CopyJoin({input, input}, (folder / ("join." + spec.extension)).string());
        ASSERT_EQ(join.outcome, JobOutcome::kDone) << join.detail;
        const std::vector<Chapter> joined = ReadChapters(join.written);
        ASSERT_EQ(joined.size(), 12u);
        const double partSec = ReadPacketTimes(join.written).durationSec / 2;
        for (size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(joined[6 + k].title, joined[k].title);
            EXPECT_NEAR(joined[6 + k].startSec - joined[k].startSec, partSec, 0.05) << k;
        }
    }
}
