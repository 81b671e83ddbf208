// SPDX-License-Identifier: GPL-3.0-or-later
// Files in and out: which outputs are written and how they are placed, which inputs are opened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "engine/media_errors.h"
#include "engine/media_file.h"
#include "engine/media_input.h"
#include "engine/output_file.h"
#include "engine/output_name.h"
#include "engine/thumbnail.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// The folder is emptied and recreated on every call. The exact Names() comparisons below rely on
// it starting empty.
fs::path WorkDir(const std::string& name) {
    // One folder per process and test, so runs side by side do not share names.
    const fs::path dir =
        fs::path(FixtureDir()) / "files-in-out" / std::to_string(::getpid()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void WriteText(const fs::path& path, const std::string& text) {
    // Binary mode writes the text byte for byte. The temporary stream is flushed and closed at the
    // end of the statement, so the file is complete before the next line.
    std::ofstream(path, std::ios::binary) << text;
}

// The names in a folder, hidden ones included.
std::set<std::string> Names(const fs::path& dir) {
    // The result is a set, so the comparisons ignore order. Only the folder's own entries are
    // listed, not those of subfolders.
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A 160x120 fixture keeps the jobs fast. indexAtFront is used by the truncated-file test to put
// the index before the data.
std::string SmallVideo(const std::string& name, double seconds = 2, bool indexAtFront = false) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    spec.width = 160;
    spec.height = 120;
    spec.indexAtFront = indexAtFront;
    return MakeFixture(spec);
}

}  // namespace

TEST(OutputContainers, OnlyContainersThatWriteOneFileAreAccepted) {
    struct Case {
        const char* name;
        bool accepted;
    };
    // The extension decides, case-insensitively (clip.MKV is accepted). Playlists, manifests,
    // image patterns, still images, unknown extensions and names without one are all refused.
    const Case cases[] = {
        {"clip.mp4", true},      {"clip.MKV", true},      {"clip.mov", true},
        {"clip.avi", true},      {"clip.ts", true},       {"clip.wmv", true},
        {"clip.flv", true},      {"clip.webm", true},     {"clip.mpg", true},
        {"list.m3u8", false},    {"manifest.mpd", false}, {"frame%d.png", false},
        {"still.jpg", false},    {"notes.txt", false},    {"noextension", false},
        {"segments.ism", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SingleFileMuxerForName(c.name) != nullptr, c.accepted) << c.name;
    }
    // The list is checked only by substring: it must name mp4 and mkv and must not offer m3u8.
    const std::string accepted = AcceptedOutputExtensions();
    EXPECT_NE(accepted.find("mp4"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("mkv"), std::string::npos) << accepted;
    EXPECT_EQ(accepted.find("m3u8"), std::string::npos) << accepted;
}

TEST(OutputPlacing, NeverReplacesAndTakesTheNextCounterName) {
    const fs::path dir = WorkDir("placing");
    // clip.mp4 and clip(0).mp4 are taken. The counter starts at 0 after the plain name, and the
    // dangling link also takes clip(1).mp4, so the first free name is clip(2).mp4.
    WriteText(dir / "clip.mp4", "first");
    WriteText(dir / "clip(0).mp4", "second");
    // A dangling link holds its name too: moving onto it would follow it.
    fs::create_symlink(dir / "nowhere", dir / "clip(1).mp4");
    WriteText(dir / ".new", "new");
    std::string placed;
    ASSERT_EQ(
        MoveIntoPlaceWithoutReplacing((dir / ".new").string(), (dir / "clip.mp4").string(), placed),
        0);
    EXPECT_EQ(placed, (dir / "clip(2).mp4").string());
    EXPECT_EQ(ReadWholeFile(dir / "clip.mp4"), "first");
    EXPECT_EQ(ReadWholeFile(dir / "clip(0).mp4"), "second");
    EXPECT_EQ(ReadWholeFile(placed), "new");
    // The move consumes the source, so the hidden file is gone.
    EXPECT_FALSE(fs::exists(dir / ".new"));
}

TEST(OutputPlacing, JobsFinishingAtOnceEachGetANameOfTheirOwn) {
    // Outputs finished at the same moment under one wanted name: every one is kept whole.
    const fs::path dir = WorkDir("race");
    // Sixteen outputs all want clip.mp4, each with its own hidden file, and all are placed at
    // once.
    constexpr int kJobs = 16;
    std::vector<std::unique_ptr<OutputFile>> files;
    for (int i = 0; i < kJobs; ++i) {
        files.push_back(std::make_unique<OutputFile>());
        ASSERT_EQ(files.back()->Create((dir / "clip.mp4").string()), 0);
        WriteText(files.back()->TemporaryPath(), "job " + std::to_string(i));
    }
    std::vector<std::string> placed(kJobs);
    std::vector<int> results(kJobs, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kJobs; ++i) {
        // Both vectors are sized before any thread starts, and each thread writes only its own
        // slot.
        threads.emplace_back([&, i] { results[i] = files[i]->Place(placed[i]); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> contents;
    for (int i = 0; i < kJobs; ++i) {
        ASSERT_EQ(results[i], 0);
        EXPECT_EQ(ReadWholeFile(placed[i]), "job " + std::to_string(i));
        contents.insert(ReadWholeFile(placed[i]));
    }
    // Sixteen distinct contents show that no placement overwrote another. Exactly sixteen names
    // show that every hidden file was moved and none remains.
    EXPECT_EQ(contents.size(), static_cast<size_t>(kJobs));
    EXPECT_EQ(Names(dir).size(), static_cast<size_t>(kJobs)) << "no temporary file is left";
}

TEST(OutputPlacing, TheTemporaryFileIsHiddenBesideTheOutputAndRemovedUnlessPlaced) {
    const fs::path dir = WorkDir("hidden");
    std::string temporary;
    {
        // The scope ends with the unplaced OutputFile's destructor, which must remove the hidden
        // file.
        OutputFile file;
        ASSERT_EQ(file.Create((dir / "clip.mp4").string()), 0);
        temporary = file.TemporaryPath();
        EXPECT_EQ(fs::path(temporary).parent_path(), dir);
        EXPECT_EQ(fs::path(temporary).filename().string()[0], '.');
        EXPECT_EQ(file.Url(), "file:" + temporary);
        EXPECT_TRUE(fs::exists(temporary));
    }
    EXPECT_FALSE(fs::exists(temporary));
    OutputFile missingFolder;
    // Create returns a negative code when the output's folder does not exist.
    EXPECT_LT(missingFolder.Create((dir / "none" / "clip.mp4").string()), 0);
}

// Names up to the file system's limit are written: the hidden temporary name and a counter name
// give up the end of the name's own part, never in the middle of a character, rather than exceed
// the limit.
TEST(OutputPlacing, NamesUpToTheFileSystemsLimitAreWritten) {
    const fs::path dir = WorkDir("long-names");
    const size_t limit = FileNameLimit((dir / "x").string());
    const std::string input = MakeFixture(FixtureSpec{});
    // A name of the longest length, of two-byte characters with the extension after them.
    std::string stem;
    // The loop adds é while another one plus ".mp4" still fits, so the name ends up at the limit
    // or one byte under. With a limit of 255, the stem stops at 250 bytes and the name is 254
    // bytes, which is above 253.
    while (stem.size() + 2 + 4 <= limit) {
        stem += "\xc3\xa9";  // é
    }
    const std::string name = stem + ".mp4";
    ASSERT_LE(name.size(), limit);
    ASSERT_GT(name.size(), limit - 2);
    // The second run finds the name taken and must fall back to a counter name within the same
    // limit.
    for (int run = 0; run < 2; ++run) {
        const JobResult result = RunJob(CutRequestFor(input, 0, 1, (dir / name).string()));
        ASSERT_EQ(result.outcome, JobOutcome::kDone) << WorkerFailureText(result.step);
        const std::string placed = fs::path(result.written).filename().string();
        EXPECT_TRUE(fs::exists(result.written));
        EXPECT_LE(placed.size(), limit);
        if (run == 0) {
            EXPECT_EQ(placed, name);
        } else {
            // The name was taken: the counter goes before the extension, at a whole character.
            EXPECT_EQ(placed.substr(placed.size() - 7), "(0).mp4");
            // "(0).mp4" takes 7 bytes, so the stem is cut to fit limit - 7 at a character
            // boundary. With a limit of 255, the 250-byte stem is cut to 248 bytes and the name is
            // exactly 255.
            EXPECT_EQ(placed.substr(0, placed.size() - 7), CutAtCharacter(stem, limit - 7));
        }
    }
    // Nothing hidden is left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

TEST(OutputName, ACounterNameWithinTheLimitCutsTheStemAtAWholeCharacter) {
    struct Case {
        const char* wanted;
        size_t limit;
        const char* expected;
    };
    // The counter and extension are subtracted from the limit; the folder does not count.
    // "abcdef.mp4" at 10 keeps 3 bytes ("abc"). "abéf" at 10 would split é's two bytes and stops
    // at "ab", while at 11 it keeps "abé". "noextension" at 8 keeps 5 bytes before "(0)".
    const Case cases[] = {
        {"/v/clip.mp4", 255, "/v/clip(0).mp4"},
        {"/v/abcdef.mp4", 10, "/v/abc(0).mp4"},
        {"/v/ab\xc3\xa9"
         "f.mp4",
         10, "/v/ab(0).mp4"},  // é is not cut in half
        {"/v/ab\xc3\xa9"
         "f.mp4",
         11, "/v/ab\xc3\xa9(0).mp4"},
        {"/v/noextension", 8, "/v/noext(0)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedOutputPath(c.wanted, 0, c.limit), c.expected) << c.wanted;
    }
}

// The hidden file of an output whose writer is gone (a killed run) is removed the next time an
// output is created in its folder; one still locked by its writer stays.
TEST(OutputPlacing, AHiddenFileWhoseWriterIsGoneIsRemovedAndALockedOneStays) {
    const fs::path dir = WorkDir("stale");
    // A stale or live name is hidden and ends in the output name, a marker, 16 lowercase hex
    // digits and .part. Each of the others differs in one way: too few digits, not hidden,
    // uppercase hex, or no marker at all.
    const std::string stale = (dir / ".old.mp4.trimbly-0123456789abcdef.part").string();
    const std::string live = (dir / ".running.mkv.trimbly-fedcba9876543210.part").string();
    WriteText(stale, "what a killed run left");
    WriteText(live, "what a running job writes");
    // Names that only look alike are never touched.
    const std::vector<std::string> others = {".notes.trimbly-0123.part",
                                             "clip.trimbly-0123456789abcdef.part",
                                             ".a.trimbly-0123456789ABCDEF.part", "a.part"};
    for (const std::string& other : others) {
        WriteText(dir / other, "someone else's");
    }
    // An exclusive flock held on the live file marks it as still being written.
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    {
        OutputFile file;
        // Creating an output sweeps its folder. Matching files nobody holds a lock on are removed,
        // and locked ones are kept.
        ASSERT_EQ(file.Create((dir / "new.mp4").string()), 0);
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(live));
        // Its own hidden file is locked while it is written.
        const int probe = open(file.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
        // A flock taken through a separate open conflicts even within one process. The
        // non-blocking attempt fails because OutputFile holds the lock on its own hidden file.
        EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
        close(probe);
        std::set<std::string> expected(others.begin(), others.end());
        expected.insert(fs::path(live).filename().string());
        expected.insert(fs::path(file.TemporaryPath()).filename().string());
        EXPECT_EQ(Names(dir), expected);
    }
    // Closing the descriptor drops the lock, so the live file now counts as abandoned.
    close(held);
    // Its writer gone, the once running job's file goes with the next output.
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.string() + "/"), 1);
    EXPECT_FALSE(fs::exists(live));
    for (const std::string& other : others) {
        EXPECT_TRUE(fs::exists(dir / other)) << other;
    }
}

TEST(MediaInputs, OnlyRegularSingleFilesAreOpened) {
    const fs::path dir = WorkDir("inputs");
    const std::string video = SmallVideo("inputs-video");
    const std::string matroska = ReadWholeFile(MakeFixture([] {
        FixtureSpec spec;
        spec.name = "inputs-picture";
        spec.extension = "mkv";
        spec.durationSec = 1;
        return spec;
    }()));
    // A FIFO, a folder named like a video and /dev/zero are not regular files. Opening the FIFO
    // for reading would block, which the 10 s bound below would catch.
    ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.mp4");
    WriteText(dir / "private.mp4", ReadWholeFile(video));
    // A playlist, a DASH manifest and a concat list, all under .mp4 names, each point at
    // private.mp4. They must be refused because they would read another file.
    WriteText(dir / "holiday.mp4",
              "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nprivate.mp4\n#EXT-X-ENDLIST\n");
    WriteText(dir / "manifest.mp4",
              "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
              "type=\"static\" "
              "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\"><Period><AdaptationSet><"
              "Representation id=\"1\" "
              "bandwidth=\"1\"><BaseURL>private.mp4</BaseURL></Representation></AdaptationSet>"
              "</Period></MPD>\n");
    WriteText(dir / "list.mp4", "ffconcat version 1.0\nfile private.mp4\n");
    // Two copies of a Matroska file: one named like an image sequence pattern, and one named like
    // the sequence's first member.
    WriteText(dir / "frame%d.mkv", matroska);
    WriteText(dir / "frame1.mkv", matroska);
    WriteText(dir / "2024-05-05T10:30.mp4", ReadWholeFile(video));

    struct Case {
        std::string path;
        int result;
    };
    // A name with a colon opens as a plain path. A "file:" prefix is not stripped and becomes part
    // of a literal path that does not exist, giving ENOENT.
    const Case cases[] = {
        {(dir / "fifo.mp4").string(), kErrorNotRegularFile},
        {(dir / "folder.mp4").string(), kErrorNotRegularFile},
        {"/dev/zero", kErrorNotRegularFile},
        {(dir / "holiday.mp4").string(), kErrorReadsOtherFiles},
        {(dir / "manifest.mp4").string(), kErrorReadsOtherFiles},
        {(dir / "list.mp4").string(), kErrorReadsOtherFiles},
        {(dir / "2024-05-05T10:30.mp4").string(), 0},
        {"file:" + (dir / "private.mp4").string(), AVERROR(ENOENT)},
        {(dir / "missing.mp4").string(), AVERROR(ENOENT)},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        AVInputFormatContextPtr input;
        EXPECT_EQ(OpenMediaInput(c.path, input), c.result) << c.path;
        // The context is filled only on success.
        EXPECT_EQ(input != nullptr, c.result == 0) << c.path;
        // Every refusal must come quickly, without blocking on the FIFO or reading /dev/zero
        // without end.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.path;
    }
    // A name that is an image pattern is a file name, not a pattern: the one file is a
    // Matroska file and is opened as one.
    AVInputFormatContextPtr literal;
    EXPECT_EQ(OpenMediaInput((dir / "frame%d.mkv").string(), literal), 0);
}

TEST(MediaInputs, APictureNamedLikeASequenceIsThatOnePicture) {
    const fs::path dir = WorkDir("pattern");
    FixtureSpec spec;
    spec.name = "pattern-source";
    spec.durationSec = 1;
    spec.width = 640;
    spec.height = 480;
    StillFrameRequest request;
    request.path = MakeFixture(spec);
    // The still frame writes the name as it is; frame1.jpg and frame2.jpg lie beside it.
    for (const char* name : {"frame%d.jpg", "frame1.jpg", "frame2.jpg"}) {
        const WrittenStillFrame still =
            WriteStillFrameImage(request, (dir / name).string(), ThumbnailTarget::kNewFile);
        ASSERT_EQ(still.written, (dir / name).string());
    }
    AVInputFormatContextPtr input;
    ASSERT_EQ(OpenMediaInput((dir / "frame%d.jpg").string(), input), 0);
    AVPacketPtr packet(av_packet_alloc());
    int packets = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        ++packets;
        av_packet_unref(packet.get());
    }
    // One packet means only the literal file was read.
    EXPECT_EQ(packets, 1);
}

TEST(MediaInputs, AHugePictureIsRefusedForItsSizeWithoutTakingTheMemory) {
    const fs::path dir = WorkDir("huge");
    // Only the PNG content, not the .mp4 extension, marks this file as a picture whose size must
    // be refused before its memory is taken.
    WriteText(dir / "huge.mp4", HugePngBytes());
    const auto start = std::chrono::steady_clock::now();
    const ProbeOutcome probed = ProbeFile((dir / "huge.mp4").string());
    EXPECT_FALSE(probed.usable());
    EXPECT_EQ(probed.code, kErrorPictureTooLarge) << MediaErrorText(probed.code);
    EXPECT_EQ(MediaRefusalText(probed.refusal, probed.code), MediaErrorText(kErrorPictureTooLarge));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The error text states the size limit, 8192x8192.
    EXPECT_NE(MediaErrorText(kErrorPictureTooLarge).find("8192x8192"), std::string::npos);
}

TEST(MediaInputs, BytesInMemoryAreOpenedUnderTheirName) {
    const std::string bytes = ReadWholeFile(SmallVideo("inputs-memory"));
    const std::string name = "memory:clip.mp4";
    // The bytes are registered under the name and probed from memory. Registering nullptr with 0
    // removes them, after which the same name no longer probes.
    SetMediaInputBytes(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const ProbeOutcome probed = ProbeFile(name);
    EXPECT_TRUE(probed.usable());
    EXPECT_EQ(probed.media.width, 160);
    SetMediaInputBytes(name, nullptr, 0);
    EXPECT_FALSE(ProbeFile(name).usable());
}

TEST(WorkerOutput, ACompleteCutIsPlacedAndNoHiddenFileStays) {
    const fs::path dir = WorkDir("complete");
    const std::string input = SmallVideo("complete-input", 3);
    // clip.mp4 is taken, so the stream-copy run is placed as clip(0).mp4 and the re-encode run
    // after it as clip(1).mp4.
    WriteText(dir / "clip.mp4", "taken");
    for (const bool reEncode : {false, true}) {
        const JobResult result =
            RunJob(CutRequestFor(input, 0.5, 2, (dir / "clip.mp4").string(),
                                 reEncode ? Method::kReencode : Method::kStreamCopy));
        EXPECT_EQ(result.outcome, JobOutcome::kDone);
        EXPECT_EQ(result.written, (dir / (reEncode ? "clip(1).mp4" : "clip(0).mp4")).string());
        EXPECT_GT(ReadBackMediaFile(result.written).streams.size(), 0u);
    }
    EXPECT_EQ(ReadWholeFile(dir / "clip.mp4"), "taken");
    EXPECT_EQ(Names(dir), (std::set<std::string>{"clip.mp4", "clip(0).mp4", "clip(1).mp4"}));
}

TEST(WorkerOutput, NothingIsLeftWhenAJobStopsBeforeAPictureOrFails) {
    const fs::path dir = WorkDir("nothing");
    const std::string input = SmallVideo("nothing-input", 2);
    // Stopped before it began, whatever the stop was to leave.
    for (const StopLeaves leaves : {StopLeaves::kNothing, StopLeaves::kFinishedPart}) {
        // Stopping right after starting must write nothing, whichever StopLeaves value is given.
        const std::unique_ptr<Job> stopped =
            Job::StartCut(CutRequestFor(input, 0, 1, (dir / "stopped.mp4").string()));
        stopped->Stop(leaves);
        EXPECT_EQ(stopped->Wait().outcome, JobOutcome::kStopped);
        EXPECT_TRUE(stopped->Wait().written.empty());
    }
    // Failed at its second file.
    const JobResult join = RunJob(
        JoinRequestFor({input, (dir / "missing.mp4").string()}, (dir / "joined.mp4").string()));
    EXPECT_EQ(join.outcome, JobOutcome::kFailed);
    EXPECT_TRUE(join.written.empty());
    // A muxer that writes several files is never started.
    const JobResult playlist = RunJob(CutRequestFor(input, 0, 1, (dir / "list.m3u8").string()));
    EXPECT_EQ(playlist.outcome, JobOutcome::kFailed);
    EXPECT_EQ(playlist.code, kErrorMultiFileOutput);
    // gtest evaluates the streamed message only on failure, so begin() is dereferenced only when
    // the folder is not empty.
    EXPECT_TRUE(Names(dir).empty()) << *Names(dir).begin();
}

TEST(WorkerOutput, ACutOfATruncatedFileThatHoldsNothingOfTheClipFailsWithItsReason) {
    const fs::path dir = WorkDir("truncated");
    // The index at the front promises 6 s; the data stops after about a second.
    const std::string whole = ReadWholeFile(SmallVideo("truncated-input", 6, true));
    const std::string truncated = (dir / "truncated.mp4").string();
    // Keeping the first sixth of a 6 s file with its index in front leaves a promise of 6 s but
    // data for only about one.
    WriteText(truncated, whole.substr(0, whole.size() / 6));
    // The clip from 3 to 5 s lies past the data that remains, so no picture of it can be written.
    const JobResult result = RunJob(CutRequestFor(truncated, 3, 5, (dir / "clip.mp4").string()));
    EXPECT_EQ(result.outcome, JobOutcome::kFailed);
    EXPECT_EQ(result.entries, std::vector<EntryOutcome>{EntryOutcome::kFailed});
    EXPECT_EQ(result.step, WorkerFailure::kNothingWritten);
    // The failed cut must leave no output or hidden file, only its own input.
    EXPECT_EQ(Names(dir), std::set<std::string>{"truncated.mp4"});
}
