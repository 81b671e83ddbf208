// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the two output settings dialogs offer and return: the option lists with their texts and
// order, the readers that turn a chosen entry's text into a number, the remembered list
// positions, and the two choice records `cutChoice` and `joinChoice`.
//
// The lists' texts live here and nowhere else; the engine keeps only the tables it encodes with
// (format index to codec names, codec names to ids, the frame rates and their time bases).

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "engine/job.h"

// The result of one settings dialog, copied into the job record by the main window.
struct OutputChoice {
    // kStreamCopy when the direct method was chosen and allowed, else kReencode.
    Method method = Method::kReencode;
    QString videoCodecName;  // a name of the engine's format table ("H.264")
    QString audioCodecName;
    int32_t videoBitRate = 0;  // bit/s; 0 (cut) or negative (join) keeps the source's
    int32_t width = 0;         // pixels; 0 (cut) or -1 (join) keeps the source size
    int32_t height = 0;
    QString frameRateText;     // the chosen entry's text ("29.97 fps"); FrameRateOfText reads it
    int32_t audioBitRate = 0;  // bit/s
    int32_t sampleRate = 0;    // Hz
    int32_t channels = 0;
    JoinChapters chapters = JoinChapters::kParts;  // join only
};

// Written only by the cut dialog's Start; zeroed until the first one.
extern OutputChoice cutChoice;
// Written only by the join dialog's Start; starts with JoinChoiceStartValues().
extern OutputChoice joinChoice;

// Sensible join settings before the join dialog was ever confirmed (the main window also sets
// them at its start-up).
OutputChoice JoinChoiceStartValues();

enum class ChoiceDialog { kCut, kJoin };

// The lists of one dialog, entries in the order shown. Only the first entry of the quality, size
// and (cut) frame-rate lists comes from the language file: "same as source" (JIEMIAN/ywjyy) in
// the cut dialog, "default" (JIEMIAN/mr) in the join dialog. The cut dialog has no channel list.
struct OptionLists {
    QStringList formats;
    QStringList videoQualities;
    QStringList sizes;
    QStringList frameRates;
    QStringList audioQualities;
    QStringList sampleRates;
    QStringList channels;
};
OptionLists MakeOptionLists(ChoiceDialog dialog, const QString& firstEntryText);

// The language key of the lists' first entry.
const char* FirstEntryLanguageKey(ChoiceDialog dialog);
// The setting.ini section of the remembered positions: CUT or JOIN.
const char* ChoiceSection(ChoiceDialog dialog);

// The selected position of each list. A position outside its list counts as position 0.
struct ListPositions {
    static constexpr int kDefaultChannelPosition = 1;  // "2 Channel Stereo"

    int format = 0;
    int quality = 0;
    int size = 0;
    int frameRate = 0;
    int audioQuality = 0;
    int sampleRate = 0;
    int channels = kDefaultChannelPosition;  // join only; not remembered
};

// The positions remembered in setting.ini (0 when missing), each brought into its list.
ListPositions ReadListPositions(ChoiceDialog dialog, const OptionLists& lists);
// Writes format, quality, size, frame rate, audio quality and sample rate, in that order.
void WriteListPositions(ChoiceDialog dialog, const ListPositions& positions);
// Position 0 for a position outside a list of `count` entries.
int PositionInList(int position, int count);

// Fills `choice` from the chosen entries as the dialog's Start does (all but `direct`); returns
// the output extension the format entry names.
QString DeriveOutputChoice(ChoiceDialog dialog, const OptionLists& lists,
                           const ListPositions& positions, OutputChoice& choice);

// The encoding a job is asked for from a dialog's choice (its codec names taken from the cut or
// join table).
EncodingChoices EncodingOfChoice(ChoiceDialog dialog, const OutputChoice& choice);

// The readers of an entry's text.
// "500 kbps" gives 500000 ("-1 kbps" -1000), "44100 Hz" 44100; any other text 0.
int32_t RateValueOfText(const QString& text);
// "1080*1920" gives 1080 and 1920; nothing without a "*" or with an empty part.
struct SizeValue {
    int32_t width;
    int32_t height;
};
std::optional<SizeValue> SizeValueOfText(const QString& text);
// From the text's last "." on, at most four characters: ".mp4"; empty without a ".".
QString ExtensionOfFormatText(const QString& formatText);
// "1 Channel Mono" 1, "2 Channel Stereo" 2, "5.1 Channel" 6; nothing for another text.
std::optional<int32_t> ChannelsOfText(const QString& text);
// The rate of a frame-rate entry ("29.97 fps") when it is one of the rates the engine encodes
// with; 0 (keep the source's) for any other text, such as the "same as source" entry.
double FrameRateOfText(const QString& text);
