// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/output_choice.h"

#include <array>
#include <charconv>
#include <string>

#include "app/settings_file.h"
#include "engine/output_selection.h"

// Builds the option lists of the cut and join settings dialogs and turns a dialog's chosen list
// positions into an OutputChoice, then into the EncodingChoices a job asks for. MakeOptionLists
// fixes each list's entries. ReadListPositions and WriteListPositions keep the chosen positions in
// the dialog's setting.ini section. DeriveOutputChoice reads each chosen entry's text back through
// the text readers. A position only has meaning against lists built by MakeOptionLists for the
// same dialog, because the same position names different entries in the cut and join tables.
OutputChoice cutChoice;
// Initialized from JoinChoiceStartValues at static start-up, while cutChoice keeps the struct's
// defaults.
OutputChoice joinChoice = JoinChoiceStartValues();

namespace {

// The one format entry both dialogs offer.
constexpr char kMp4FormatText[] = "MP4 - (H264 AAC) AVC(*.mp4)";

// Each table holds the entries that follow a list's optional first entry. Cut and join tables
// differ in count and order, so a remembered position is only valid for its own dialog.
constexpr std::array kCutVideoQualities{
    "500 kbps",   "1000 kbps",  "2000 kbps",  "3000 kbps",  "4000 kbps",  "6000 kbps",
    "8000 kbps",  "12000 kbps", "16000 kbps", "20000 kbps", "30000 kbps", "40000 kbps",
    "50000 kbps", "60000 kbps", "70000 kbps", "80000 kbps", "90000 kbps", "100000 kbps"};
constexpr std::array kJoinVideoQualities{
    "500 kbps",   "1000 kbps",  "2000 kbps",  "3000 kbps",  "4000 kbps",  "5000 kbps",
    "6000 kbps",  "7000 kbps",  "8000 kbps",  "9000 kbps",  "10000 kbps", "12000 kbps",
    "16000 kbps", "20000 kbps", "30000 kbps", "40000 kbps", "50000 kbps", "60000 kbps",
    "70000 kbps", "80000 kbps", "90000 kbps", "100000 kbps"};
constexpr std::array kCutSizes{"640*480",  "720*480",   "720*576",   "960*540",  "1024*768",
                               "1280*720", "1920*1080", "2880*1440", "3840*2160"};
constexpr std::array kJoinSizes{"640*480",  "720*480",   "720*576",   "960*540",   "1024*768",
                                "1280*720", "1920*1080", "2560*1440", "2880*1440", "3840*2160",
                                "480*720",  "540*960",   "720*1280",  "1080*1920"};
constexpr std::array kCutFrameRates{"8.0 fps",  "10.0 fps",   "12.0 fps", "14.985 fps", "15.0 fps",
                                    "20.0 fps", "23.975 fps", "24.0 fps", "25.0 fps",   "29.97 fps",
                                    "30.0 fps", "50.0 fps",   "60.0 fps"};
constexpr std::array kJoinFrameRates{"10.0 fps", "15.0 fps",  "20.0 fps", "23.975 fps", "24.0 fps",
                                     "25.0 fps", "29.97 fps", "30.0 fps", "50.0 fps",   "60.0 fps"};
constexpr std::array kCutAudioQualities{"32 kbps",  "64 kbps",  "96 kbps",  "128 kbps",
                                        "160 kbps", "192 kbps", "256 kbps", "320 kbps"};
constexpr std::array kJoinAudioQualities{"64 kbps",  "96 kbps",  "128 kbps", "160 kbps",
                                         "192 kbps", "256 kbps", "320 kbps"};
constexpr std::array kCutSampleRates{"22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz"};
// Join puts 44100 first, so join position 0 gives 44100 Hz while cut position 0 gives 22050 Hz.
constexpr std::array kJoinSampleRates{"44100 Hz", "48000 Hz", "22050 Hz", "32000 Hz"};

// Pairs a channel entry's text with the count ChannelsOfText returns for it; "5.1 Channel" maps to
// 6.
struct ChannelText {
    const char* text;
    int32_t channels;
};
// The join channel list offers the first two; the third is still read.
constexpr std::array<ChannelText, 3> kChannelTexts{{
    {"1 Channel Mono", 1},
    {"2 Channel Stereo", 2},
    {"5.1 Channel", 6},
}};
// The number of kChannelTexts rows the join list shows; ChannelsOfText still searches all three.
constexpr int kOfferedChannelTexts = 2;

// What the first entries stand for when Start reads them.
constexpr char kCutKeepQualityText[] = "0";
// SizeValueOfText reads this as width 0 and height 0.
constexpr char kCutKeepSizeText[] = "0*0";
// RateValueOfText reads this as -1 × 1000 = -1000. The cut text "0" has no kbps marker and reads
// 0.
constexpr char kJoinKeepQualityText[] = "-1 kbps";
constexpr int32_t kJoinKeepSize = -1;
// The cut dialog has no channel list, so every cut choice gets this count.
constexpr int32_t kCutChannels = 2;

constexpr char kRateKbpsMarker[] = " kbps";
constexpr char kRateHzMarker[] = " Hz";
// Turns a kbps number into bit/s: "500 kbps" gives 500 × 1000 = 500000.
constexpr double kBitsPerKilobit = 1000;
constexpr char kFpsSuffix[] = " fps";
// Counted from the last dot: "(*.mp4)" gives ".mp4" and drops the closing parenthesis.
constexpr int kExtensionChars = 4;

// A null `first` adds nothing. An empty but non-null `first` still takes position 0.
template <size_t N>
QStringList ListOf(const QString& first, const std::array<const char*, N>& rest) {
    QStringList list;
    if (!first.isNull()) {
        list.append(first);
    }
    for (const char* text : rest) {
        list.append(QString::fromLatin1(text));
    }
    return list;
}

// Returns a null QString for any position outside the list, including -1 from a combo box with no
// selection. The readers then see empty text.
QString EntryAt(const QStringList& list, int position) {
    return position >= 0 && position < list.size() ? list.at(position) : QString();
}

// The leading decimal integer of a text ("44100 Hz" reads 44100), 0 without one.
int32_t LeadingInt(const QString& text) {
    // The text is trimmed because std::from_chars accepts no leading spaces. Without digits,
    // from_chars leaves `value` untouched, so the result is 0.
    const std::string utf8 = text.trimmed().toStdString();
    int32_t value = 0;
    std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    return value;
}

double LeadingDouble(const QString& text) {
    const std::string utf8 = text.trimmed().toStdString();
    double value = 0;
    std::from_chars(utf8.data(), utf8.data() + utf8.size(), value);
    return value;
}

}  // namespace

OutputChoice JoinChoiceStartValues() {
    OutputChoice choice;
    choice.videoCodecName = QStringLiteral("MPEG4");
    choice.audioCodecName = QStringLiteral("AAC");
    choice.videoBitRate = 3000000;
    choice.width = 320;
    choice.height = 240;
    choice.frameRateText = QStringLiteral("29.97 fps");
    choice.audioBitRate = 192000;
    choice.sampleRate = 44100;
    choice.channels = 2;
    return choice;
}

// Only the video quality, size and cut frame-rate lists get the first entry. The audio lists and
// the join frame rates pass a null QString, so ListOf adds nothing. Only join fills the channel
// list.
OptionLists MakeOptionLists(ChoiceDialog dialog, const QString& firstEntryText) {
    // An empty language text still makes an entry, so every list keeps its positions.
    const QString first = firstEntryText.isNull() ? QString(QLatin1String("")) : firstEntryText;
    OptionLists lists;
    lists.formats = QStringList{QString::fromLatin1(kMp4FormatText)};
    if (dialog == ChoiceDialog::kCut) {
        lists.videoQualities = ListOf(first, kCutVideoQualities);
        lists.sizes = ListOf(first, kCutSizes);
        lists.frameRates = ListOf(first, kCutFrameRates);
        lists.audioQualities = ListOf(QString(), kCutAudioQualities);
        lists.sampleRates = ListOf(QString(), kCutSampleRates);
    } else {
        lists.videoQualities = ListOf(first, kJoinVideoQualities);
        lists.sizes = ListOf(first, kJoinSizes);
        lists.frameRates = ListOf(QString(), kJoinFrameRates);
        lists.audioQualities = ListOf(QString(), kJoinAudioQualities);
        lists.sampleRates = ListOf(QString(), kJoinSampleRates);
        for (int i = 0; i < kOfferedChannelTexts; ++i) {
            lists.channels.append(QString::fromLatin1(kChannelTexts[i].text));
        }
    }
    return lists;
}

const char* FirstEntryLanguageKey(ChoiceDialog dialog) {
    return dialog == ChoiceDialog::kCut ? "ywjyy" : "mr";
}

const char* ChoiceSection(ChoiceDialog dialog) {
    return dialog == ChoiceDialog::kCut ? settings::kCutSection : settings::kJoinSection;
}

// (5, 3) gives 0, (-1, 3) gives 0, and (2, 3) gives 2.
int PositionInList(int position, int count) {
    return position >= 0 && position < count ? position : 0;
}

// Each stored position is clamped against its own list's size. Channels are not read, so they stay
// at kDefaultChannelPosition.
ListPositions ReadListPositions(ChoiceDialog dialog, const OptionLists& lists) {
    const QString section = QString::fromLatin1(ChoiceSection(dialog));
    const auto read = [&](const char* key, const QStringList& list) {
        return PositionInList(
            ReadSettingInt(section, QString::fromLatin1(key), settings::kListIndexDefault),
            static_cast<int>(list.size()));
    };
    ListPositions positions;
    positions.format = read(settings::kFormatKey, lists.formats);
    positions.quality = read(settings::kQualityKey, lists.videoQualities);
    positions.size = read(settings::kSizeKey, lists.sizes);
    positions.frameRate = read(settings::kFrameRateKey, lists.frameRates);
    positions.audioQuality = read(settings::kAudioQualityKey, lists.audioQualities);
    positions.sampleRate = read(settings::kSampleRateKey, lists.sampleRates);
    return positions;
}

void WriteListPositions(ChoiceDialog dialog, const ListPositions& positions) {
    const QString section = QString::fromLatin1(ChoiceSection(dialog));
    const auto write = [&](const char* key, int position) {
        WriteSettingInt(section, QString::fromLatin1(key), position);
    };
    write(settings::kFormatKey, positions.format);
    write(settings::kQualityKey, positions.quality);
    write(settings::kSizeKey, positions.size);
    write(settings::kFrameRateKey, positions.frameRate);
    write(settings::kAudioQualityKey, positions.audioQuality);
    write(settings::kSampleRateKey, positions.sampleRate);
}

// A field whose chosen text cannot be read keeps the value `choice` already held, so the caller
// passes its current record in.
QString DeriveOutputChoice(ChoiceDialog dialog, const OptionLists& lists,
                           const ListPositions& positions, OutputChoice& choice) {
    const bool cut = dialog == ChoiceDialog::kCut;
    // When no codec pair exists for the format position, join clears both names and cut keeps what
    // it had.
    if (const auto codecs = OutputFormatCodecs(positions.format)) {
        choice.videoCodecName = QString::fromUtf8(
            codecs->videoCodecName.data(), static_cast<qsizetype>(codecs->videoCodecName.size()));
        choice.audioCodecName = QString::fromUtf8(
            codecs->audioCodecName.data(), static_cast<qsizetype>(codecs->audioCodecName.size()));
    } else if (!cut) {
        choice.videoCodecName.clear();
        choice.audioCodecName.clear();
    }

    // Position 0 holds the language-file text, which has no rate. Its rate comes from a fixed text
    // instead: cut "0" gives 0, join "-1 kbps" gives -1000.
    if (positions.quality == 0) {
        choice.videoBitRate =
            RateValueOfText(QString::fromLatin1(cut ? kCutKeepQualityText : kJoinKeepQualityText));
    } else {
        choice.videoBitRate = RateValueOfText(EntryAt(lists.videoQualities, positions.quality));
    }

    // Join's first size entry sets -1 directly, and cut reads "0*0". A text SizeValueOfText
    // rejects, such as the empty text of an out-of-range position, leaves width and height
    // unchanged.
    if (positions.size == 0 && !cut) {
        choice.width = kJoinKeepSize;
        choice.height = kJoinKeepSize;
    } else {
        const QString sizeText = positions.size == 0 ? QString::fromLatin1(kCutKeepSizeText)
                                                     : EntryAt(lists.sizes, positions.size);
        if (const auto size = SizeValueOfText(sizeText)) {
            choice.width = size->width;
            choice.height = size->height;
        }
    }

    // The text is kept as it is; EncodingOfChoice parses it later with FrameRateOfText.
    choice.frameRateText = EntryAt(lists.frameRates, positions.frameRate);
    choice.audioBitRate = RateValueOfText(EntryAt(lists.audioQualities, positions.audioQuality));
    choice.sampleRate = RateValueOfText(EntryAt(lists.sampleRates, positions.sampleRate));
    if (cut) {
        choice.channels = kCutChannels;
    } else if (const auto channels = ChannelsOfText(EntryAt(lists.channels, positions.channels))) {
        choice.channels = *channels;
    }
    return ExtensionOfFormatText(EntryAt(lists.formats, positions.format));
}

// " kbps" is tested before " Hz": "128 kbps" gives 128000 and "48000 Hz" gives 48000. A text with
// neither, such as "0", gives 0. A fractional kbps result is truncated by the cast.
int32_t RateValueOfText(const QString& text) {
    if (text.isEmpty()) {
        return 0;
    }
    if (const qsizetype kbps = text.indexOf(QLatin1String(kRateKbpsMarker)); kbps >= 0) {
        return static_cast<int32_t>(LeadingDouble(text.left(kbps)) * kBitsPerKilobit);
    }
    if (const qsizetype hz = text.indexOf(QLatin1String(kRateHzMarker)); hz >= 0) {
        return LeadingInt(text.left(hz));
    }
    return 0;
}

// A star at position 0 or at the end is rejected. Other malformed parts still parse, each reading
// 0 through LeadingInt.
std::optional<SizeValue> SizeValueOfText(const QString& text) {
    const qsizetype star = text.indexOf(QLatin1Char('*'));
    if (star <= 0 || star == text.size() - 1) {
        return std::nullopt;
    }
    return SizeValue{LeadingInt(text.left(star)), LeadingInt(text.mid(star + 1))};
}

QString ExtensionOfFormatText(const QString& formatText) {
    const qsizetype dot = formatText.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : formatText.mid(dot, kExtensionChars);
}

// An exact, case-sensitive match, including the 5.1 row that the join list does not show.
std::optional<int32_t> ChannelsOfText(const QString& text) {
    for (const ChannelText& row : kChannelTexts) {
        if (text == QLatin1String(row.text)) {
            return row.channels;
        }
    }
    return std::nullopt;
}

double FrameRateOfText(const QString& text) {
    const QLatin1String suffix(kFpsSuffix);
    if (text.size() <= suffix.size() || !text.endsWith(suffix)) {
        return 0;
    }
    const std::string number = text.left(text.size() - suffix.size()).toStdString();
    double rate = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), rate);
    if (error != std::errc{} || end != number.data() + number.size()) {
        return 0;
    }
    return FrameRateEntryFor(rate) ? rate : 0;
}

// Codec names are looked up in the table of the dialog's handler. A name that is not found leaves
// that id at EncodingChoices' default. The other numbers pass through unchanged, including the
// zero or negative values that keep the source's.
EncodingChoices EncodingOfChoice(ChoiceDialog dialog, const OutputChoice& choice) {
    const CodecHandler handler =
        dialog == ChoiceDialog::kCut ? CodecHandler::kCut : CodecHandler::kJoin;
    EncodingChoices encoding;
    if (const auto id = CodecIdForName(choice.videoCodecName.toStdString(), handler)) {
        encoding.videoCodecId = *id;
    }
    if (const auto id = CodecIdForName(choice.audioCodecName.toStdString(), handler)) {
        encoding.audioCodecId = *id;
    }
    encoding.videoBitRate = choice.videoBitRate;
    encoding.width = choice.width;
    encoding.height = choice.height;
    // A text that names no rate keeps the source's rate.
    encoding.frameRate = FrameRateOfText(choice.frameRateText);
    encoding.audioBitRate = choice.audioBitRate;
    encoding.audioSampleRate = choice.sampleRate;
    encoding.audioChannels = choice.channels;
    return encoding;
}
