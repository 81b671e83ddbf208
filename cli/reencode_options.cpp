// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/reencode_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/output_selection.h"

namespace {

// The choices the settings lists offer (cut and join lists together).
constexpr std::array<int, 23> kVideoBitRatesKbps{
    0,     500,   1000,  2000,  3000,  4000,  5000,  6000,  7000,  8000,  9000,  10000,
    12000, 16000, 20000, 30000, 40000, 50000, 60000, 70000, 80000, 90000, 100000};
// Audio bit rates are in kbps, like the video list; TakeInt accepts only exact members, so "130"
// is refused while "128" passes.
constexpr std::array<int, 8> kAudioBitRatesKbps{32, 64, 96, 128, 160, 192, 256, 320};
constexpr std::array<int, 4> kSampleRates{22050, 32000, 44100, 48000};
constexpr std::array<int, 3> kChannelCounts{1, 2, 6};
// One WIDTH*HEIGHT choice for --size. A value is accepted only when both numbers match one row of
// kSizes.
struct Size {
    int width;
    int height;
};
constexpr std::array<Size, 15> kSizes{{{0, 0},
                                       {640, 480},
                                       {720, 480},
                                       {720, 576},
                                       {960, 540},
                                       {1024, 768},
                                       {1280, 720},
                                       {1920, 1080},
                                       {2560, 1440},
                                       {2880, 1440},
                                       {3840, 2160},
                                       {480, 720},
                                       {540, 960},
                                       {720, 1280},
                                       {1080, 1920}}};
// Cut: the source's size; join: the first file's size.
constexpr int kCutKeepSize = 0;
// The width and height a join gets when no --size was given, in place of a real size.
constexpr int kJoinKeepSize = -1;
// Join: a negative bit rate keeps each source's.
constexpr int kJoinKeepBitRate = -1000;
// The options hold kbps and the encoding choices hold bits per second, so 5000 kbps becomes
// 5,000,000.
constexpr int kBitsPerKilobit = 1000;

// True only when the whole text is one number: "12x" fails because from_chars stops before the
// end, and an empty text fails too. The same template reads ints ("1280") and doubles ("29.97").
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// The comma-separated list a refusal prints, for example "1, 2, 6" for the channel counts.
template <size_t N>
std::string JoinInts(const std::array<int, N>& values) {
    std::string text;
    for (const int value : values) {
        text += (text.empty() ? "" : ", ") + std::to_string(value);
    }
    return text;
}

// %g drops a needless fraction, so 25 prints as "25" and 29.97 as "29.97" in the list of accepted
// rates.
std::string RateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// Names of one kind (video or audio) from kCodecNames, comma-separated. With no handler every row
// of that kind is listed; with one, only the rows known to a cut or to a join.
std::string AcceptedCodecs(bool video, std::optional<CodecHandler> handler) {
    std::string text;
    for (const CodecName& row : kCodecNames) {
        const bool known =
            !handler || (*handler == CodecHandler::kCut ? row.knownToCut : row.knownToJoin);
        if (row.video == video && known) {
            text += (text.empty() ? "" : ", ") + std::string(row.name);
        }
    }
    return text;
}

// A codec name as typed, for comparing: lower case, without dots ("H.264" and "h264" agree).
std::string CodecKey(std::string_view name) {
    std::string key;
    for (const char c : name) {
        if (c != '.') {
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return key;
}

// Short forms people type for the longer list names.
struct CodecAlias {
    std::string_view alias;
    std::string_view name;
};
constexpr std::array<CodecAlias, 2> kCodecAliases{{
    {"mpeg2", "MPEG2VIDEO"},
    {"mpeg1", "MPEG1VIDEO"},
}};

// The list's own spelling of a codec name typed in any case or short form; nothing when the name
// is not a codec of that kind.
std::optional<std::string> CanonicalCodecName(std::string_view typed, bool video) {
    // A short form is swapped for the key of its full name before the list is searched, so "MPEG2"
    // becomes "mpeg2" and then "mpeg2video", which matches the key of "MPEG2VIDEO".
    std::string key = CodecKey(typed);
    for (const CodecAlias& alias : kCodecAliases) {
        if (key == alias.alias) {
            key = CodecKey(alias.name);
        }
    }
    for (const CodecName& row : kCodecNames) {
        if (row.video == video && CodecKey(row.name) == key) {
            return std::string(row.name);
        }
    }
    return std::nullopt;
}

// Returns -1 so that each caller can hand the refusal straight back as the parse result.
int Refuse(const std::string& option, const std::string& value, const std::string& accepted) {
    std::fprintf(stderr, "trimbly-cli: %s %s is not accepted; accepted values: %s\n",
                 option.c_str(), value.c_str(), accepted.c_str());
    return -1;
}

// Sets target and returns 2 (the option and its value taken) only when the value parses and is a
// member of the list; otherwise target is left as it was and -1 comes back after the message.
template <size_t N>
int TakeInt(const std::string& option, const std::string& value, const std::array<int, N>& list,
            int& target) {
    int number = 0;
    if (!ParseNumber(std::string_view(value), number) ||
        std::find(list.begin(), list.end(), number) == list.end()) {
        return Refuse(option, value, JoinInts(list));
    }
    target = number;
    return 2;
}

}  // namespace

// Returns 0 when args[index] is not a re-encode option, 1 for --reencode, 2 when an option and its
// value were taken, and -1 after printing why; the caller moves on by the count returned.
int ParseReencodeOption(const std::vector<std::string>& args, size_t index,
                        ReencodeOptions& options) {
    const std::string& option = args[index];
    if (option == "--reencode") {
        options.reencode = true;
        return 1;
    }
    static constexpr std::array<std::string_view, 8> kValued{
        "--video-codec", "--video-bitrate", "--size",        "--fps",
        "--audio-codec", "--audio-bitrate", "--sample-rate", "--channels"};
    if (std::find(kValued.begin(), kValued.end(), option) == kValued.end()) {
        return 0;
    }
    if (index + 1 >= args.size()) {
        std::fprintf(stderr, "trimbly-cli: %s needs a value\n", option.c_str());
        return -1;
    }
    const std::string& value = args[index + 1];
    // Recorded before the value is checked and only once, so the first valued option typed is the
    // one ApplyReencodeOptions names when --reencode is missing.
    if (options.firstReencodeOption.empty()) {
        options.firstReencodeOption = option;
    }
    if (option == "--video-codec" || option == "--audio-codec") {
        const bool video = option == "--video-codec";
        const std::optional<std::string> name = CanonicalCodecName(value, video);
        if (!name) {
            // This list holds every codec of the kind, whatever the command; whether the command
            // itself can use the codec is checked later, in ApplyReencodeOptions.
            return Refuse(option, value,
                          AcceptedCodecs(video, std::nullopt) + " (any letter case; h264, h263)");
        }
        (video ? options.videoCodec : options.audioCodec) = *name;
        return 2;
    }
    if (option == "--video-bitrate") {
        return TakeInt(option, value, kVideoBitRatesKbps, options.videoBitRateKbps);
    }
    if (option == "--audio-bitrate") {
        return TakeInt(option, value, kAudioBitRatesKbps, options.audioBitRateKbps);
    }
    if (option == "--sample-rate") {
        return TakeInt(option, value, kSampleRates, options.sampleRate);
    }
    if (option == "--channels") {
        return TakeInt(option, value, kChannelCounts, options.channels);
    }
    if (option == "--size") {
        // The value has the form "1280*720", split at the star; "1280x720" has no star, so parsed
        // is false and the value is refused.
        const size_t star = value.find('*');
        int width = 0;
        int height = 0;
        const bool parsed = star != std::string::npos &&
                            ParseNumber(std::string_view(value).substr(0, star), width) &&
                            ParseNumber(std::string_view(value).substr(star + 1), height);
        const bool listed = std::any_of(kSizes.begin(), kSizes.end(), [&](const Size& size) {
            return size.width == width && size.height == height;
        });
        if (!parsed || !listed) {
            std::string accepted;
            for (const Size& size : kSizes) {
                accepted += (accepted.empty() ? "" : ", ") + std::to_string(size.width) + "*" +
                            std::to_string(size.height);
            }
            return Refuse(option, value, accepted);
        }
        options.width = width;
        options.height = height;
        return 2;
    }
    // --fps: one of the offered rates, written as a number ("29.97", "25").
    double rate = 0;
    // The rate is taken only when FrameRateEntryFor finds an entry for it; the refusal's list is
    // built from kFrameRates with the same exclusion of 18.
    if (!ParseNumber(std::string_view(value), rate) || !FrameRateEntryFor(rate) || rate == 18.0) {
        std::string accepted;
        for (const FrameRateEntry& row : kFrameRates) {
            if (row.rate != 18.0) {  // 18 fps has a time base but no list entry
                accepted += (accepted.empty() ? "" : ", ") + RateText(row.rate);
            }
        }
        return Refuse(option, value, accepted);
    }
    options.frameRate = rate;
    return 2;
}

bool ApplyReencodeOptions(const ReencodeOptions& options, bool isJoin, Method& method,
                          EncodingChoices& encoding) {
    // The method is set before any check, so it holds even when false is returned: a stream copy
    // unless --reencode was given.
    method = options.reencode ? Method::kReencode : Method::kStreamCopy;
    if (!options.reencode) {
        // A valued option is refused without --reencode rather than ignored.
        if (!options.firstReencodeOption.empty()) {
            std::fprintf(stderr,
                         "trimbly-cli: %s applies to a re-encode only; add --reencode or leave it "
                         "out\n",
                         options.firstReencodeOption.c_str());
            return false;
        }
        return true;
    }
    // The codec names were checked only by kind while parsing; here they must also be known to
    // this command's handler.
    const CodecHandler handler = isJoin ? CodecHandler::kJoin : CodecHandler::kCut;
    const auto videoCodec = CodecIdForName(options.videoCodec, handler);
    const auto audioCodec = CodecIdForName(options.audioCodec, handler);
    const char* command = isJoin ? "join" : "cut";
    if (!videoCodec) {
        Refuse("--video-codec", options.videoCodec + " (" + command + ")",
               AcceptedCodecs(true, handler));
        return false;
    }
    if (!audioCodec) {
        Refuse("--audio-codec", options.audioCodec + " (" + command + ")",
               AcceptedCodecs(false, handler));
        return false;
    }
    encoding.videoCodecId = *videoCodec;
    encoding.audioCodecId = *audioCodec;
    // A value of 0 means "keep": a join gets -1000, while a cut gets 0 * 1000 = 0. A value of 8000
    // becomes 8,000,000 for either command.
    const bool keepBitRate = options.videoBitRateKbps == 0;
    encoding.videoBitRate =
        isJoin && keepBitRate ? kJoinKeepBitRate : options.videoBitRateKbps * kBitsPerKilobit;
    // A width of -2 is taken to mean that no --size was given; then both dimensions get the
    // command's keep value, 0 for a cut and -1 for a join.
    const bool sizeGiven = options.width != -2;
    const int keepSize = isJoin ? kJoinKeepSize : kCutKeepSize;
    encoding.width = sizeGiven ? options.width : keepSize;
    encoding.height = sizeGiven ? options.height : keepSize;
    encoding.frameRate = options.frameRate;
    // Only the audio bit rate is converted (128 kbps becomes 128,000); the sample rate and the
    // channel count pass on as typed.
    encoding.audioBitRate = options.audioBitRateKbps * kBitsPerKilobit;
    encoding.audioSampleRate = options.sampleRate;
    encoding.audioChannels = options.channels;
    return true;
}
