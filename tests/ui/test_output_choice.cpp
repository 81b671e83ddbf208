// SPDX-License-Identifier: GPL-3.0-or-later
// The option lists of the settings dialogs, the readers of their texts, the remembered
// positions and what each dialog's Start makes of the chosen entries.

#include <QtTest>

#include "dialog_test_support.h"
#include "engine/output_selection.h"
#include "ui/dialogs/output_choice.h"

class TestOutputChoice : public QObject {
    Q_OBJECT

  private slots:
    // The cut dialog's lists: one MP4 format, 19 video qualities headed by the language text
    // passed in, 10 sizes, 14 frame rates, 8 audio qualities from 32 kbps, 4 sample rates rising
    // from 22050 Hz, and no channel entries at all.
    void cutListsHaveTheirEntriesInOrder() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kCut, QStringLiteral("Same"));
        QCOMPARE(lists.formats, QStringList{QStringLiteral("MP4 - (H264 AAC) AVC(*.mp4)")});
        QCOMPARE(lists.videoQualities.size(), 19);
        QCOMPARE(lists.videoQualities.first(), QStringLiteral("Same"));
        QCOMPARE(lists.videoQualities.at(5), QStringLiteral("4000 kbps"));
        QCOMPARE(lists.videoQualities.at(6), QStringLiteral("6000 kbps"));  // no 5000
        QCOMPARE(lists.videoQualities.last(), QStringLiteral("100000 kbps"));
        QCOMPARE(lists.sizes.size(), 10);
        // Index 8 is 2880*1440, so the cut size list skips 2560*1440, which sits between
        // 1920*1080-class sizes and 2880*1440 elsewhere.
        QCOMPARE(lists.sizes.at(8), QStringLiteral("2880*1440"));  // no 2560*1440
        QCOMPARE(lists.sizes.last(), QStringLiteral("3840*2160"));
        QCOMPARE(lists.frameRates.size(), 14);
        QCOMPARE(lists.frameRates.at(4), QStringLiteral("14.985 fps"));
        QCOMPARE(lists.audioQualities,
                 (QStringList{"32 kbps", "64 kbps", "96 kbps", "128 kbps", "160 kbps", "192 kbps",
                              "256 kbps", "320 kbps"}));
        QCOMPARE(lists.sampleRates, (QStringList{"22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz"}));
        QVERIFY(lists.channels.isEmpty());
    }

    // The join dialog's lists differ from the cut's: 23 qualities (5000 kbps present at index 6),
    // 15 sizes ending in four portrait sizes, 10 frame rates starting at "10.0 fps", 7 audio
    // qualities from 64 kbps, sample rates not in rising order, and two channel entries.
    void joinListsHaveTheirEntriesInOrder() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kJoin, QStringLiteral("Default"));
        QCOMPARE(lists.videoQualities.size(), 23);
        QCOMPARE(lists.videoQualities.at(6), QStringLiteral("5000 kbps"));
        QCOMPARE(lists.sizes.size(), 15);
        QCOMPARE(lists.sizes.mid(11), (QStringList{"480*720", "540*960", "720*1280", "1080*1920"}));
        QCOMPARE(lists.frameRates.size(), 10);
        QCOMPARE(lists.frameRates.first(), QStringLiteral("10.0 fps"));
        QCOMPARE(lists.audioQualities.size(), 7);
        QCOMPARE(lists.audioQualities.first(), QStringLiteral("64 kbps"));
        QCOMPARE(lists.sampleRates, (QStringList{"44100 Hz", "48000 Hz", "22050 Hz", "32000 Hz"}));
        QCOMPARE(lists.channels, (QStringList{"1 Channel Mono", "2 Channel Stereo"}));
    }

    // An empty language text is still placed as entry 0, so the quality list keeps its 19 entries
    // and later indices do not shift.
    void anEmptyLanguageTextStillMakesTheFirstEntry() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kCut, QString());
        QCOMPARE(lists.videoQualities.size(), 19);
        QCOMPARE(lists.videoQualities.first(), QString());
    }

    // Only "kbps" and "Hz" texts give a value: kbps is multiplied by 1000 ("500 kbps" gives
    // 500000, "-1 kbps" keeps its sign as -1000), Hz is taken as is. The unit is case-sensitive
    // ("Kbps" gives 0), and text without a unit or number gives 0.
    void rateValuesOfTexts() {
        const struct {
            const char* text;
            int32_t value;
        } cases[] = {
            {"500 kbps", 500000},
            {"-1 kbps", -1000},
            {"100000 kbps", 100000000},
            {"44100 Hz", 44100},
            {"22050 Hz", 22050},
            {"", 0},
            {"0", 0},
            {"Same as source", 0},
            {"500 Kbps", 0},
        };
        for (const auto& c : cases) {
            QCOMPARE(RateValueOfText(QString::fromLatin1(c.text)), c.value);
        }
    }

    // A size reads as "W*H" into an optional width and height; "0*0" is a real value with width 0,
    // while any text lacking a number on either side of the star, or empty text, gives no value.
    void sizeValuesOfTexts() {
        QCOMPARE(SizeValueOfText(QStringLiteral("1080*1920"))->width, 1080);
        QCOMPARE(SizeValueOfText(QStringLiteral("1080*1920"))->height, 1920);
        QCOMPARE(SizeValueOfText(QStringLiteral("0*0"))->width, 0);
        QVERIFY(!SizeValueOfText(QStringLiteral("Default")));
        QVERIFY(!SizeValueOfText(QStringLiteral("*480")));
        QVERIFY(!SizeValueOfText(QStringLiteral("640*")));
        QVERIFY(!SizeValueOfText(QString()));
    }

    // The readers the engine once held, with their cases.
    void formatExtensionFrameRateAndChannelTexts() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kJoin, QString());
        // The first join format maps to the re-encode extension constant, and a format text with
        // no "(*.ext)" part gives an empty extension.
        QCOMPARE(ExtensionOfFormatText(lists.formats.first()),
                 QString::fromLatin1(kReencodeExtension.data(), kReencodeExtension.size()));
        QCOMPARE(ExtensionOfFormatText(QString()), QString());
        // In "(*.mkv2000)" only ".mkv" is taken, so the digits after the letters are not part of
        // the extension.
        QCOMPARE(ExtensionOfFormatText(QStringLiteral("Matroska (*.mkv2000)")),
                 QStringLiteral(".mkv"));
        // Frame rates are read from "N fps" texts, but "27.0 fps" gives 0 just as "Same as source"
        // and empty text do, so a well-formed text still fails when its rate is not one the reader
        // accepts.
        QCOMPARE(FrameRateOfText(QStringLiteral("14.985 fps")), 14.985);
        QCOMPARE(FrameRateOfText(QStringLiteral("29.97 fps")), 29.97);
        QCOMPARE(FrameRateOfText(QStringLiteral("8.0 fps")), 8.0);
        QCOMPARE(FrameRateOfText(QStringLiteral("Same as source")), 0.0);
        QCOMPARE(FrameRateOfText(QStringLiteral("27.0 fps")), 0.0);
        QCOMPARE(FrameRateOfText(QString()), 0.0);
        QCOMPARE(ChannelsOfText(QStringLiteral("1 Channel Mono")), std::optional<int32_t>(1));
        QCOMPARE(ChannelsOfText(QStringLiteral("2 Channel Stereo")), std::optional<int32_t>(2));
        // "5.1 Channel" counts as 6 channels; a text without a leading channel count gives an
        // empty optional.
        QCOMPARE(ChannelsOfText(QStringLiteral("5.1 Channel")), std::optional<int32_t>(6));
        QVERIFY(!ChannelsOfText(QStringLiteral("Stereo")));
        // Every frame-rate entry but "same as source" is a rate the engine encodes with.
        for (const QString& text :
             MakeOptionLists(ChoiceDialog::kCut, QString()).frameRates.mid(1)) {
            // mid(1) skips entry 0, the language text, which is the one entry expected to read as
            // 0.
            QVERIFY2(FrameRateOfText(text) > 0, qPrintable(text));
        }
    }

    // Default positions pick entry 0 of each list. The width preset to 77 ends as 0, showing the
    // derived size overwrites the field. "Same" reads as rate 0 and as no size, giving width and
    // height 0. Channels come out as 2 although the cut has no channel list.
    void cutStartWithTheFirstEntries() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kCut, QStringLiteral("Same"));
        OutputChoice choice;
        choice.width = 77;
        const QString extension = DeriveOutputChoice(ChoiceDialog::kCut, lists, {}, choice);
        QCOMPARE(extension, QStringLiteral(".mp4"));
        QCOMPARE(choice.videoCodecName, QStringLiteral("H.264"));
        QCOMPARE(choice.audioCodecName, QStringLiteral("AAC"));
        QCOMPARE(choice.videoBitRate, 0);
        QCOMPARE(choice.width, 0);
        QCOMPARE(choice.height, 0);
        QCOMPARE(choice.frameRateText, QStringLiteral("Same"));
        QCOMPARE(choice.audioBitRate, 32000);
        QCOMPARE(choice.sampleRate, 22050);
        QCOMPARE(choice.channels, 2);
    }

    // Entry 0 of each join list gives -1000 for the video rate and -1 by -1 for the size, unlike
    // the cut's zeros. The first frame rate, audio quality and sample rate come through as 10.0
    // fps, 64000 and 44100.
    void joinStartWithTheFirstEntries() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kJoin, QStringLiteral("Default"));
        OutputChoice choice;
        DeriveOutputChoice(ChoiceDialog::kJoin, lists, {}, choice);
        QCOMPARE(choice.videoBitRate, -1000);
        QCOMPARE(choice.width, -1);
        QCOMPARE(choice.height, -1);
        QCOMPARE(choice.frameRateText, QStringLiteral("10.0 fps"));
        QCOMPARE(choice.audioBitRate, 64000);
        QCOMPARE(choice.sampleRate, 44100);
        QCOMPARE(choice.channels, 2);
    }

    // Positions are found with indexOf so they follow the list order. For example, "32000 Hz" is
    // index 3 of the join sample rates, and channels index 0 is "1 Channel Mono", which gives 1.
    void joinStartWithChosenEntries() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kJoin, QStringLiteral("Default"));
        ListPositions positions;
        positions.quality = lists.videoQualities.indexOf(QStringLiteral("5000 kbps"));
        positions.size = lists.sizes.indexOf(QStringLiteral("1080*1920"));
        positions.frameRate = lists.frameRates.indexOf(QStringLiteral("23.975 fps"));
        positions.audioQuality = lists.audioQualities.indexOf(QStringLiteral("320 kbps"));
        positions.sampleRate = lists.sampleRates.indexOf(QStringLiteral("32000 Hz"));
        positions.channels = 0;
        OutputChoice choice;
        DeriveOutputChoice(ChoiceDialog::kJoin, lists, positions, choice);
        QCOMPARE(choice.videoBitRate, 5000000);
        QCOMPARE(choice.width, 1080);
        QCOMPARE(choice.height, 1920);
        QCOMPARE(choice.frameRateText, QStringLiteral("23.975 fps"));
        QCOMPARE(choice.audioBitRate, 320000);
        QCOMPARE(choice.sampleRate, 32000);
        QCOMPARE(choice.channels, 1);
    }

    // The cut's frame rate is handed on as its text, not as a number read from it.
    void cutFrameRateTravelsAsItsText() {
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kCut, QStringLiteral("Same"));
        ListPositions positions;
        positions.frameRate = lists.frameRates.indexOf(QStringLiteral("14.985 fps"));
        OutputChoice choice;
        DeriveOutputChoice(ChoiceDialog::kCut, lists, positions, choice);
        QCOMPARE(choice.frameRateText, QStringLiteral("14.985 fps"));
    }

    // The joinChoice global must equal the start values; these are not entry 0 of the join lists
    // (MPEG4, 3000 kbps, 320*240, 29.97 fps).
    void joinChoiceStartsWithItsStartValues() {
        const OutputChoice start = JoinChoiceStartValues();
        QCOMPARE(joinChoice.videoCodecName, start.videoCodecName);
        QCOMPARE(start.videoCodecName, QStringLiteral("MPEG4"));
        QCOMPARE(start.videoBitRate, 3000000);
        QCOMPARE(start.width, 320);
        QCOMPARE(start.height, 240);
        QCOMPARE(start.frameRateText, QStringLiteral("29.97 fps"));
        QCOMPARE(start.audioBitRate, 192000);
        QCOMPARE(start.sampleRate, 44100);
        QCOMPARE(start.channels, 2);
    }

    // With fresh settings every position reads 0. Stored positions are checked against each list's
    // size: quality 18 is below the 19 qualities and stays, size 10 equals the 10 sizes and
    // becomes 0, samplerate -1 becomes 0, and audioquality 7 stays within the 8 entries.
    void rememberedPositionsOutsideTheirListCountAsTheFirst() {
        ScopedProgramFiles files;
        const OptionLists lists = MakeOptionLists(ChoiceDialog::kCut, QStringLiteral("Same"));
        QCOMPARE(ReadListPositions(ChoiceDialog::kCut, lists).quality, 0);  // fresh file
        files.Set("CUT", "quality", QStringLiteral("18"));
        files.Set("CUT", "size", QStringLiteral("10"));
        files.Set("CUT", "samplerate", QStringLiteral("-1"));
        files.Set("CUT", "audioquality", QStringLiteral("7"));
        const ListPositions positions = ReadListPositions(ChoiceDialog::kCut, lists);
        QCOMPARE(positions.quality, 18);
        QCOMPARE(positions.size, 0);
        QCOMPARE(positions.sampleRate, 0);
        QCOMPARE(positions.audioQuality, 7);
        // Writing stores the corrected positions under the cut section only; the join section's
        // keys stay unset and read back as "<missing>".
        WriteListPositions(ChoiceDialog::kCut, positions);
        QCOMPARE(files.Setting("CUT", "size"), QStringLiteral("0"));
        QCOMPARE(files.Setting("CUT", "samplerate"), QStringLiteral("0"));
        QCOMPARE(files.Setting("CUT", "quality"), QStringLiteral("18"));
        QCOMPARE(files.Setting("JOIN", "size"), QStringLiteral("<missing>"));
    }
};

QTEST_MAIN(TestOutputChoice)
#include "test_output_choice.moc"
