// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli and the files it reads and writes: outputs never replace a file, are local files of
// one container, appear only when complete; inputs are regular single files; results are told
// as they are.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cli_run.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace fs = std::filesystem;

namespace {

// For a path such as "clip.ts" the extension ".ts" loses its leading dot and gives "ts"; the
// callers here pass fixture paths that carry an extension.
std::string FileExtensionOf(const std::string& path) {
    return fs::path(path).extension().string().substr(1);
}

// Each test gets its own folder under the fixture folder and the process id, emptied first, so the
// later checks that a folder holds nothing, or holds only certain names, see this run's files
// alone.
fs::path WorkDir(const std::string& name) {
    const fs::path dir = fs::path(FixtureDir()) / "cli-files" / std::to_string(::getpid()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Small 160x120 pictures keep the fixtures quick to make; the spec is returned rather than made so
// a test can change one setting before calling MakeFixture.
FixtureSpec SmallSpec(const std::string& name, double seconds = 2) {
    FixtureSpec spec;
    spec.name = name;
    spec.durationSec = seconds;
    spec.width = 160;
    spec.height = 120;
    return spec;
}

std::string Small(const std::string& name, double seconds = 2) {
    return MakeFixture(SmallSpec(name, seconds));
}

// Only the entries directly in the folder are listed, not those of subfolders; a refused output
// must leave this set empty.
std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Written in binary mode so the text lands byte for byte, replacing any file of that name; used to
// plant files the CLI must not touch or must refuse.
void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// True only when the file opens, has a video stream, and that stream has at least one packet, so
// an empty or unreadable output counts as no video.
bool HasVideo(const std::string& path) {
    const ReadBackMedia media = ReadBackMediaFile(path);
    return media.opened && media.Video() && media.Video()->packets > 0;
}

// Runs a shell command line; its exit status, or -1.
int Shell(const std::string& command) {
    // std::system returns a wait status, not an exit code; a shell ended by a signal gives -1,
    // which never equals the exit codes the tests compare with.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The CLI path comes from the TRIMBLY_CLI environment variable; when it is unset the empty string
// makes the shell commands built from it fail their exit-code checks.
std::string Cli() {
    const char* cli = std::getenv("TRIMBLY_CLI");
    return cli ? cli : "";
}

}  // namespace

TEST(CliFiles, OutputNamesThatAreNotOneLocalFileAreRefused) {
    const fs::path dir = WorkDir("names");
    const std::string input = Small("files-names");
    struct Case {
        std::string output;
        int exitCode;
        const char* message;
    };
    // Playlists, image sequences, unknown extensions and line breaks are refused as usage errors
    // (2); the URL-like names pass as paths whose folder is missing, so they fail later (1).
    const Case cases[] = {
        {(dir / "list.m3u8").string(), 2, "accepted extensions: "},
        {(dir / "manifest.mpd").string(), 2, "accepted extensions: "},
        {(dir / "frame%d.png").string(), 2, "accepted extensions: "},
        {(dir / "notes.txt").string(), 2, "no container is known"},
        {(dir / "two\nlines.mp4").string(), 2, "line break"},
        // A URL is a path like any other: here a folder "file:" or "tcp:" that does not exist.
        {"file:" + input, 1, "cannot be created"},
        {"tcp://127.0.0.1:9/clip.mp4", 1, "cannot be created"},
    };
    // The "file:" case names the input itself, so its bytes are kept to prove that no case wrote
    // over it.
    const std::string before = ReadWholeFile(input);
    for (const Case& c : cases) {
        const CliRun run = RunCli({"cut", input, "--start", "0", "--end", "1", "-o", c.output});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.output << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    EXPECT_EQ(ReadWholeFile(input), before);
    // No case may leave a file or partial output behind in the folder.
    EXPECT_TRUE(Names(dir).empty());
}

TEST(CliFiles, TheStillFrameNeverReplacesAFile) {
    const fs::path dir = WorkDir("thumbnail");
    const fs::path input = dir / "video.mp4";
    fs::copy_file(Small("files-thumbnail"), input);
    const std::string video = ReadWholeFile(input);
    // A file already under the requested name, whose content must survive every run below.
    WriteText(dir / "still.jpg", "keep me");
    struct Case {
        fs::path output;
        fs::path written;  // empty: the name is refused
    };
    // An existing name is not replaced: the picture goes to the same name with the counter "(0)"
    // before the extension.
    const Case cases[] = {
        {dir / "still.jpg", dir / "still(0).jpg"},
        // The input's own name asks for no picture: refused, and the input stays as it was.
        {input, fs::path()},
        {dir / "new.jpg", dir / "new.jpg"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli({"thumbnail", input.string(), "--output", c.output.string()});
        // An empty expected path marks a refused name: exit 2, and the message lists the picture
        // extensions accepted.
        if (c.written.empty()) {
            EXPECT_EQ(run.exitCode, 2) << run.err;
            EXPECT_NE(run.err.find(".jpg, .jpeg or .png"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(LastLine(run.out), c.written.string());
        EXPECT_TRUE(fs::exists(c.written));
    }
    // Refusing the input's own name must not fall back to a numbered copy of it either.
    EXPECT_FALSE(fs::exists(dir / "video(0).mp4"));
    EXPECT_EQ(ReadWholeFile(dir / "still.jpg"), "keep me");
    EXPECT_EQ(ReadWholeFile(input), video);

    // A folder that does not exist fails at writing (1), with the system's error text passed on.
    const CliRun missing =
        RunCli({"thumbnail", input.string(), "--output", (dir / "none" / "x.jpg").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    // The fixture lasts 2 s, so 99 s lies past its end: the picture is still written, with a
    // warning saying which picture was used instead.
    const CliRun late = RunCli(
        {"thumbnail", input.string(), "--output", (dir / "late.jpg").string(), "--at", "99"});
    EXPECT_EQ(late.exitCode, 0) << late.err;
    EXPECT_NE(late.err.find("the still frame is its last picture"), std::string::npos) << late.err;
    // With --key-frame the fallback is the last key frame rather than the last picture, and the
    // warning says so.
    const CliRun lateKey = RunCli({"thumbnail", input.string(), "--output",
                                   (dir / "late.jpg").string(), "--at", "99", "--key-frame"});
    EXPECT_EQ(lateKey.exitCode, 0) << lateKey.err;
    EXPECT_NE(lateKey.err.find("the still frame is its last key frame"), std::string::npos)
        << lateKey.err;
}

TEST(CliFiles, OnlyRegularSingleMediaFilesAreRead) {
    const fs::path dir = WorkDir("inputs");
    const std::string video = Small("files-inputs");
    fs::copy_file(video, dir / "private.mp4");
    // A named pipe with a media extension; reading it would block, so it must be refused by its
    // file type before any opening.
    ASSERT_EQ(mkfifo((dir / "fifo.mp4").c_str(), 0600), 0);
    // Playlist text under a .mp4 name, pointing at another file in the folder; it and the concat
    // list below must be refused by content, not by extension.
    WriteText(dir / "holiday.mp4",
              "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nprivate.mp4\n#EXT-X-ENDLIST\n");
    WriteText(dir / "list.mp4", "ffconcat version 1.0\nfile private.mp4\n");
    struct Case {
        std::string input;
        const char* message;
    };
    const Case cases[] = {
        {(dir / "fifo.mp4").string(), "not a regular file"},
        {dir.string(), "not a regular file"},
        {(dir / "holiday.mp4").string(), "playlist or sequence"},
        {(dir / "list.mp4").string(), "playlist or sequence"},
    };
    for (const Case& c : cases) {
        // Every unreadable input is refused with exit 3 by each command that reads one.
        for (const char* command : {"probe", "cut", "thumbnail"}) {
            std::vector<std::string> args = {command, c.input};
            // probe takes only the input; cut gets a range and an output.
            if (std::string(command) != "probe") {
                args.insert(args.end(),
                            {"--start", "0", "--end", "1", "--output", (dir / "out.mp4").string()});
                // thumbnail takes no end point, so its arguments are rebuilt from scratch with a
                // picture output.
                if (std::string(command) == "thumbnail") {
                    args = {command, c.input, "--output", (dir / "out.jpg").string()};
                }
            }
            const CliRun run = RunCli(args, 20);
            EXPECT_EQ(run.exitCode, 3) << command << " " << c.input << ": " << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        }
    }
    // Camera and screen-recorder names carry colons.
    fs::copy_file(video, dir / "2024-05-05T10:30.mp4");
    // Colons in both input and output names must read as plain file names, not as protocol
    // prefixes.
    const CliRun colon = RunCli({"cut", (dir / "2024-05-05T10:30.mp4").string(), "--start", "0",
                                 "--end", "1", "--output", (dir / "12:00 clip.mp4").string()});
    EXPECT_EQ(colon.exitCode, 0) << colon.err;
    EXPECT_EQ(LastLine(colon.out), (dir / "12:00 clip.mp4").string());
    EXPECT_TRUE(HasVideo((dir / "12:00 clip.mp4").string()));
    // None of the refused runs above may have created the shared output name.
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
}

TEST(CliFiles, CutsStartedTogetherUnderOneNameKeepEveryClip) {
    const fs::path dir = WorkDir("together");
    const std::string input = Small("files-together", 3);
    // The jobs run in a subshell inside the work folder, so all four are given the same relative
    // name clip.mp4.
    std::string command = "cd " + ShellQuote(dir.string()) + " && (";
    constexpr int kJobs = 4;
    for (int i = 0; i < kJobs; ++i) {
        // Job i cuts 0 to 0.5 * (i + 1) seconds, so 0.5, 1.0, 1.5 and 2.0 s, each writing its
        // output and errors to out<i>.
        command += ShellQuote(Cli()) + " cut " + ShellQuote(input) + " --start 0 --end " +
                   std::to_string(0.5 * (i + 1)) + " --quiet -o clip.mp4 >out" + std::to_string(i) +
                   " 2>&1 & ";
    }
    // wait with no operands ends with status 0 once every background job is done, so each job's
    // result is checked through its own clip below.
    command += "wait)";
    ASSERT_EQ(Shell(command), 0);
    std::set<std::string> written;
    for (int i = 0; i < kJobs; ++i) {
        // The path printed is the one given (relative), with its counter.
        const std::string path =
            (dir / LastLine(ReadWholeFile(dir / ("out" + std::to_string(i))))).string();
        written.insert(path);
        EXPECT_TRUE(HasVideo(path)) << path;
        // Each clip is the one its job asked for: (i + 1) / 2 seconds from the start.
        const ReadBackMedia media = ReadBackMediaFile(path);
        ASSERT_TRUE(media.Video()) << path;
        // Each duration within 0.1 s of its own request shows that no job's clip replaced
        // another's.
        EXPECT_NEAR(media.Video()->durationSec(), 0.5 * (i + 1), 0.1) << path;
    }
    // Four distinct paths: every job got a name of its own.
    EXPECT_EQ(written.size(), static_cast<size_t>(kJobs));
}

TEST(CliFiles, JoinsOfDifferentSoundOrH264SettingsAreRefusedNamingTheDifference) {
    const fs::path dir = WorkDir("join");
    const std::string a = Small("files-join-a");
    FixtureSpec rate = SmallSpec("files-join-rate");
    // Each of these specs differs from the first file in one setting, so the refusal message must
    // name that setting.
    rate.audioSampleRate = 48000;
    FixtureSpec mono = SmallSpec("files-join-mono");
    mono.audioChannels = 1;
    // The fixtures are CAVLC with one reference frame; three references change only the stream
    // headers (CABAC would change the profile, which the check names first).
    FixtureSpec refs = SmallSpec("files-join-refs");
    // Three reference frames alter only the stream headers, leaving the profile the same.
    refs.x264Params = "ref=3";
    // MPEG-TS carries the stream headers in its packets only. Weighted prediction makes both
    // Main profile, so CAVLC and CABAC differ in the stream headers alone.
    auto transport = [](const std::string& name, const std::string& x264Params) {
        FixtureSpec spec = SmallSpec(name);
        spec.extension = "ts";
        spec.x264Params = x264Params;
        return MakeFixture(spec);
    };
    // The transport-stream base file; its two partners differ only in cabac or ref.
    const std::string ts = transport("files-join-ts-a", "weightp=1:cabac=0");
    struct Case {
        std::string first;
        std::string other;
        const char* words;
    };
    const Case cases[] = {
        {a, MakeFixture(rate), "sound sample rate 48000 Hz"},
        {a, MakeFixture(mono), "sound channels 1"},
        {a, MakeFixture(refs), "H.264 settings"},
        {ts, transport("files-join-ts-cabac", "weightp=1:cabac=1"), "H.264 settings"},
        {ts, transport("files-join-ts-refs", "weightp=1:cabac=0:ref=3"), "H.264 settings"},
    };
    for (const Case& c : cases) {
        // The output takes the first input's extension, so the TS cases write a .ts join.
        const std::string output = (dir / ("joined." + FileExtensionOf(c.first))).string();
        const CliRun refused = RunCli({"join", c.first, c.other, "--output", output});
        EXPECT_EQ(refused.exitCode, 3) << refused.err;
        EXPECT_NE(refused.err.find(c.words), std::string::npos) << refused.err;
        // A refused join writes nothing under the output name.
        EXPECT_FALSE(fs::exists(output));
        // Forced, the join is written and read back: where the decoders stumble over the change
        // the check fails the job (the output is kept), where they cope it passes.
        const CliRun forced = RunCli({"join", c.first, c.other, "--output", output, "--force"});
        // With --force the join is written and checked; either the check passes (exit 0) or fails
        // with the output kept (exit 1), and a damage warning is printed in both cases.
        const bool checked = forced.out.find("done, checked\n") != std::string::npos;
        EXPECT_TRUE(checked || forced.out.find("failed check: ") != std::string::npos)
            << forced.out;
        EXPECT_EQ(forced.exitCode, checked ? 0 : 1) << forced.err;
        EXPECT_NE(forced.err.find("will be damaged"), std::string::npos) << forced.err;
        // The forced output is removed by the path printed, so the next case sharing this name can
        // check that a refusal writes nothing.
        fs::remove(LastLine(forced.out));
    }
    // The same settings join, also two TS files of other pictures.
    FixtureSpec longer = SmallSpec("files-join-ts-b", 3);
    longer.extension = "ts";
    longer.x264Params = "weightp=1:cabac=0";
    const std::string tsSame = MakeFixture(longer);
    for (const auto& [first, second] : {std::pair{a, a}, std::pair{ts, tsSame}}) {
        const std::string output = (dir / ("same." + FileExtensionOf(first))).string();
        const CliRun same = RunCli({"join", first, second, "--output", output});
        EXPECT_EQ(same.exitCode, 0) << same.err;
        // Joins of matching settings succeed without any message about a difference.
        EXPECT_EQ(same.err.find("differs"), std::string::npos) << same.err;
    }
}

TEST(CliFiles, ATruncatedInputGivesAShorterClipWithAWarningOrNothing) {
    const fs::path dir = WorkDir("truncated");
    FixtureSpec spec = SmallSpec("files-truncated", 6);
    // With the index at the front, the first third of the file still opens and lists its samples,
    // though their data runs out.
    spec.indexAtFront = true;
    const std::string whole = ReadWholeFile(MakeFixture(spec));
    const fs::path input = dir / "truncated.mp4";
    // The 6 s fixture is cut to a third of its bytes, so roughly its first two seconds remain.
    WriteText(input, whole.substr(0, whole.size() / 3));

    const CliRun shorter = RunCli(
        {"cut", input.string(), "--start", "0", "--end", "5", "-o", (dir / "a.mp4").string()});
    EXPECT_EQ(shorter.exitCode, 0) << shorter.err;
    // The clip is written short, and the warning names the end asked for and why it was not
    // reached.
    EXPECT_NE(shorter.err.find("not 5.000 s: the input ends early"), std::string::npos)
        << shorter.err;
    // The packet the file's end cuts short is left out: what is written reads back cleanly.
    EXPECT_NE(shorter.out.find("done, checked\n"), std::string::npos) << shorter.out;
    const ReadBackMedia media = ReadBackMediaFile(LastLine(shorter.out));
    ASSERT_TRUE(media.Video());
    EXPECT_LT(media.Video()->durationSec(), 4);

    // A range that lies wholly in the missing part gives no clip: exit 1, no output file, and no
    // path on standard output.
    const CliRun nothing = RunCli(
        {"cut", input.string(), "--start", "4", "--end", "5", "-o", (dir / "b.mp4").string()});
    EXPECT_EQ(nothing.exitCode, 1) << nothing.err;
    EXPECT_NE(nothing.err.find("nothing was written"), std::string::npos) << nothing.err;
    EXPECT_TRUE(nothing.out.empty());
    EXPECT_FALSE(fs::exists(dir / "b.mp4"));
}

TEST(CliFiles, CommandLinePolish) {
    const fs::path dir = WorkDir("polish");
    const std::string input = Small("files-polish");
    // Each command's help exits 0 and shows both its usage line and an example.
    for (const char* command : {"probe", "cut", "join", "thumbnail", "play"}) {
        const CliRun help = RunCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_NE(help.out.find(std::string("usage: trimbly-cli ") + command), std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find("example: "), std::string::npos) << help.out;
    }
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::string out = (dir / "clip.mp4").string();
    // Each combination is a usage error (2): a size without re-encoding, a codec outside the
    // accepted list, and an end point before the start point, with both times shown to three
    // decimals.
    const Case cases[] = {
        {{"cut", input, "--start", "0", "--end", "1", "-o", out, "--size", "640*480"},
         2,
         "--size applies to a re-encode only"},
        {{"cut", input, "--start", "0", "--end", "1", "-o", out, "--reencode", "--video-codec",
          "x265"},
         2,
         "accepted values: MPEG4, H.264"},
        {{"cut", input, "--start", "2", "--end", "1", "-o", out},
         2,
         "the end point (1.000 s) must come after the start point (2.000 s)"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // Codec names in any case and their short forms.
    const CliRun lower = RunCli({"cut", input, "--start", "0", "--end", "1", "-o", out, "--quiet",
                                 "--reencode", "--video-codec", "h264", "--audio-codec", "aac"});
    EXPECT_EQ(lower.exitCode, 0) << lower.err;
    EXPECT_TRUE(HasVideo(LastLine(lower.out)));

    // "--" ends the options: a file whose name starts with "-".
    fs::copy_file(input, dir / "-dash.mp4");
    // The shell runs in the work folder so the name given is the relative "-dash.mp4"; only the
    // "--" before it stops it from being read as an option.
    const std::string dashed = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote(Cli()) +
                               " probe -- -dash.mp4 >/dev/null 2>&1";
    EXPECT_EQ(Shell(dashed), 0);
    const std::string dashedCut = "cd " + ShellQuote(dir.string()) + " && " + ShellQuote(Cli()) +
                                  " cut --start 0 --end 1 -o dashed.mp4 --quiet -- -dash.mp4 " +
                                  ">/dev/null 2>&1";
    EXPECT_EQ(Shell(dashedCut), 0);
    EXPECT_TRUE(HasVideo((dir / "dashed.mp4").string()));

    // Standard output that cannot be written is a failure, not a silent success.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(
            Shell(ShellQuote(Cli()) + " probe " + ShellQuote(input) + " >/dev/full 2>/dev/null"),
            1);
        EXPECT_EQ(Shell(ShellQuote(Cli()) + " cut " + ShellQuote(input) +
                        " --start 0 --end 1 --quiet -o " + ShellQuote((dir / "full.mp4").string()) +
                        " >/dev/full 2>/dev/null"),
                  1);
    }
}
