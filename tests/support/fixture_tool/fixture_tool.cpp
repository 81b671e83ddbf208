// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-fixture: writes a generated media file (the one the tests use) from options and prints
// its path. Benchmarks use it to make big files.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/media_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Exit status for a bad command line. It is kept apart from the 1 that main returns when the file
// itself could not be made.
constexpr int kExitUsage = 2;

// --help prints this to stdout and exits with 0. The stream is a parameter so the same text could
// also go to stderr.
void PrintUsage(std::FILE* out) {
    std::fprintf(
        out,
        "usage: trimbly-fixture [options]\n"
        "  --dir DIR            folder to write to (default $TRIMBLY_FIXTURE_DIR or a temp "
        "folder)\n"
        "  --name NAME          file name stem (default fixture)\n"
        "  --ext EXT            extension, picks the container (default mp4)\n"
        "  --muxer NAME         force a muxer (mov for PCM in an .mp4 name)\n"
        "  --duration SEC       length (default 3)\n"
        "  --size WxH           picture size (default 320x240)\n"
        "  --fps NUM[/DEN]      frame rate (default 25)\n"
        "  --gop SEC            key frame interval (default 1)\n"
        "  --no-bframes         no B-frames\n"
        "  --vcodec NAME        h264, hevc, vp9, av1, mpeg2, mpeg4, mjpeg, prores or none "
        "(default h264)\n"
        "  --vbitrate BPS       video bit rate (default: encoder's)\n"
        "  --pix-fmt NAME       pixel format (default yuv420p)\n"
        "  --rotate DEG         rotation 90, -90, 180\n"
        "  --unknown-fps        leave the average frame rate unknown\n"
        "  --acodec NAME        aac, mp3, mp2, ac3, opus, flac, pcm or none (default aac)\n"
        "  --rate HZ            sample rate (default 44100)\n"
        "  --channels N         channels (default 2)\n"
        "  --tracks N           audio tracks (default 1)\n"
        "  --audio-shorter SEC  audio ends this much before the video\n"
        "  --audio-first        audio streams before the video\n"
        "  --subtitle           a text subtitle track\n"
        "  --subtitle-codec NAME  srt, mov_text, ass or webvtt (default srt)\n"
        "  --chapters SEC       chapters of this length\n"
        "  --vfr                variable frame rate\n"
        "  --empty-tail BYTES   zeros after the data (a hole in the file)\n"
        "  --junk-tail BYTES    noise after the data\n"
        "  --colour-space N     AVColorSpace stated in the stream headers\n"
        "  --grain              noise over the picture, so the bit rate is spent\n"
        "  --cover              an MJPEG cover picture\n"
        "  --start SEC          container start time (with --ext ts)\n"
        "  --threads N          encoder threads (default 0 = automatic)\n");
}

// Looks the name up only among entries of the asked kind. "none" has one entry per kind and gives
// AV_CODEC_ID_NONE, which Write reads as no stream of that kind. On no match `codec` is left as it
// was and false comes back. For example, "aac" asked for as video fails because its entry is
// audio.
bool CodecByName(const std::string& name, bool video, int& codec) {
    struct Name {
        const char* name;
        AVCodecID id;
        bool video;
    };
    static constexpr Name kNames[] = {
        {"none", AV_CODEC_ID_NONE, true},     {"none", AV_CODEC_ID_NONE, false},
        {"h264", AV_CODEC_ID_H264, true},     {"mpeg4", AV_CODEC_ID_MPEG4, true},
        {"mjpeg", AV_CODEC_ID_MJPEG, true},   {"aac", AV_CODEC_ID_AAC, false},
        {"mp3", AV_CODEC_ID_MP3, false},      {"pcm", AV_CODEC_ID_PCM_S16LE, false},
        {"hevc", AV_CODEC_ID_HEVC, true},     {"vp9", AV_CODEC_ID_VP9, true},
        {"av1", AV_CODEC_ID_AV1, true},       {"mpeg2", AV_CODEC_ID_MPEG2VIDEO, true},
        {"prores", AV_CODEC_ID_PRORES, true}, {"mp2", AV_CODEC_ID_MP2, false},
        {"ac3", AV_CODEC_ID_AC3, false},      {"opus", AV_CODEC_ID_OPUS, false},
        {"flac", AV_CODEC_ID_FLAC, false},
    };
    // The first entry of the right kind with the same name wins. The kind flag is what keeps the
    // two "none" entries apart.
    for (const Name& entry : kNames) {
        if (entry.video == video && name == entry.name) {
            codec = entry.id;
            return true;
        }
    }
    return false;
}

// Only these four names are known. An unknown name leaves `codec` untouched and returns false, and
// main turns that into a usage error.
bool SubtitleCodecByName(const std::string& name, int& codec) {
    struct Name {
        const char* name;
        AVCodecID id;
    };
    static constexpr Name kNames[] = {{"srt", AV_CODEC_ID_SUBRIP},
                                      {"mov_text", AV_CODEC_ID_MOV_TEXT},
                                      {"ass", AV_CODEC_ID_ASS},
                                      {"webvtt", AV_CODEC_ID_WEBVTT}};
    for (const Name& entry : kNames) {
        if (name == entry.name) {
            codec = entry.id;
            return true;
        }
    }
    return false;
}

}  // namespace

// Starts from FixtureSpec's defaults and changes them option by option. The first bad option ends
// the run with status 2. TryMakeFixture then makes the file, or finds an earlier one of the same
// spec, and its path is the only thing printed on stdout.
int main(int argc, char** argv) {
    FixtureSpec spec;
    spec.name = "fixture";
    // 0 is the automatic thread count the usage text promises. It is set here whatever the spec's
    // own default is.
    spec.encoderThreads = 0;
    // Skips argv[0]. `text` below points into these strings, which live until main returns.
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Consumes the next argument as the value and moves `i` past it, so the loop does not read
        // it as an option. It returns false when the option is the last argument.
        auto value = [&](const char*& text) {
            if (i + 1 >= args.size()) {
                return false;
            }
            text = args[++i].c_str();
            return true;
        };
        const char* text = nullptr;
        bool ok = true;
        // Options without a value are tested before `value`, so they never consume the next
        // argument. Every branch after the `value` call has one. An unknown option that is the
        // last argument therefore reports a missing value, not an unknown option.
        if (option == "--help" || option == "-h") {
            PrintUsage(stdout);
            return 0;
        } else if (option == "--no-bframes") {
            spec.bFrames = false;
        } else if (option == "--unknown-fps") {
            spec.unknownAverageFrameRate = true;
        } else if (option == "--audio-first") {
            spec.audioFirst = true;
        } else if (option == "--subtitle") {
            spec.subtitleTrack = true;
        } else if (option == "--cover") {
            spec.coverPicture = true;
        } else if (option == "--vfr") {
            spec.variableFrameRate = true;
        } else if (option == "--grain") {
            spec.grain = true;
        } else if (!value(text)) {
            ok = false;
        } else if (option == "--dir") {
            // The folder goes through the environment because FixtureDir reads it from there. The
            // 1 replaces any inherited value.
            setenv("TRIMBLY_FIXTURE_DIR", text, 1);
        } else if (option == "--name") {
            spec.name = text;
        } else if (option == "--ext") {
            spec.extension = text;
        } else if (option == "--muxer") {
            spec.muxer = text;
        } else if (option == "--duration") {
            // atof gives 0 for text it cannot read. The > 0 test turns away "abc" as well as 0 and
            // negative lengths.
            spec.durationSec = std::atof(text);
            ok = spec.durationSec > 0;
        } else if (option == "--size") {
            // Both numbers must be read: "640x480" sets 640 and 480, while "640" stops after one
            // and is refused.
            ok = std::sscanf(text, "%dx%d", &spec.width, &spec.height) == 2 && spec.width > 0 &&
                 spec.height > 0;
        } else if (option == "--fps") {
            // The denominator is reset first so that "25" reads only the numerator and means 25/1.
            // "30000/1001" fills both.
            spec.frameRateDen = 1;
            ok = std::sscanf(text, "%d/%d", &spec.frameRateNum, &spec.frameRateDen) >= 1 &&
                 spec.frameRateNum > 0 && spec.frameRateDen > 0;
        } else if (option == "--gop") {
            spec.keyFrameIntervalSec = std::atof(text);
            ok = spec.keyFrameIntervalSec > 0;
        } else if (option == "--vcodec") {
            ok = CodecByName(text, true, spec.videoCodec);
        } else if (option == "--vbitrate") {
            // Not checked. A value of 0 or less leaves the encoder's own rate, because OpenVideo
            // sets bit_rate only when it is above 0.
            spec.videoBitRate = std::atoi(text);
        } else if (option == "--pix-fmt") {
            // av_get_pix_fmt gives AV_PIX_FMT_NONE, which is negative, for a name it does not
            // know.
            spec.pixelFormat = av_get_pix_fmt(text);
            ok = spec.pixelFormat >= 0;
        } else if (option == "--rotate") {
            spec.rotation = std::atoi(text);
        } else if (option == "--acodec") {
            ok = CodecByName(text, false, spec.audioCodec);
        } else if (option == "--rate") {
            spec.audioSampleRate = std::atoi(text);
            ok = spec.audioSampleRate > 0;
        } else if (option == "--channels") {
            spec.audioChannels = std::atoi(text);
            ok = spec.audioChannels > 0;
        } else if (option == "--tracks") {
            spec.audioTracks = std::atoi(text);
            ok = spec.audioTracks > 0;
        } else if (option == "--audio-shorter") {
            spec.audioShorterBySec = std::atof(text);
        } else if (option == "--start") {
            spec.startTimeSec = std::atof(text);
        } else if (option == "--subtitle-codec") {
            // Naming a subtitle codec also turns the track on, so --subtitle is not needed with
            // it.
            spec.subtitleTrack = true;
            ok = SubtitleCodecByName(text, spec.subtitleCodec);
        } else if (option == "--chapters") {
            spec.chapterIntervalSec = std::atof(text);
            ok = spec.chapterIntervalSec > 0;
        } else if (option == "--empty-tail") {
            // atoll so tails past 2 GiB fit. Only a size above 0 is accepted.
            spec.emptyTailBytes = std::atoll(text);
            ok = spec.emptyTailBytes > 0;
        } else if (option == "--junk-tail") {
            spec.junkTailBytes = std::atoll(text);
            ok = spec.junkTailBytes > 0;
        } else if (option == "--colour-space") {
            // Taken as a raw AVColorSpace number. 0 leaves the encoder's default, as OpenVideo
            // skips it.
            spec.colourSpace = std::atoi(text);
        } else if (option == "--threads") {
            spec.encoderThreads = std::atoi(text);
        } else {
            std::fprintf(stderr, "trimbly-fixture: unknown option %s\n", option.c_str());
            return kExitUsage;
        }
        // Checked after every option, so the first bad value stops parsing. Options after it are
        // never looked at.
        if (!ok) {
            std::fprintf(stderr, "trimbly-fixture: bad or missing value for %s\n", option.c_str());
            return kExitUsage;
        }
    }
    std::string path;
    std::string error;
    // When a file of the same spec already exists, it is reused and nothing is encoded.
    if (!TryMakeFixture(spec, path, error)) {
        std::fprintf(stderr, "trimbly-fixture: %s\n", error.c_str());
        // Status 1 for a failed generation, as opposed to 2 for a bad command line.
        return 1;
    }
    // The path alone on stdout, so a benchmark script can capture it. Errors went to stderr.
    std::printf("%s\n", path.c_str());
    return 0;
}
