// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "app/language_texts.h"
#include "app/profile_file.h"
#include "app/program_folder.h"
#include "app/settings_file.h"

namespace {

// Checks the language lookups: the fixed mapping between list positions and language file names,
// and reading texts from the file the settings name. The fixture points the program folders at a
// temporary directory with a languages folder of two small files, leaves the settings file
// unwritten until a test chooses a language, and restores the previous folders afterwards. Each
// test writes a choice into the settings and reads texts back, covering letter case, absent
// sections and missing or unreadable files.
QString Latin(const char* text) {
    return QString::fromLatin1(text);
}

TEST(LanguageList, MapsPositionsToFilesBothWays) {
    // Positions outside 0 to kLanguageCount - 1 give an empty name; the reverse map matches names
    // exactly, so a capitalised or empty name gives -1.
    EXPECT_EQ(LanguageFileOfPosition(0), QStringLiteral("english.ini"));
    EXPECT_EQ(LanguageFileOfPosition(12), QStringLiteral("chinese_tradition.ini"));
    EXPECT_EQ(LanguageFileOfPosition(13), QStringLiteral("chinese.ini"));
    EXPECT_TRUE(LanguageFileOfPosition(-1).isEmpty());
    EXPECT_TRUE(LanguageFileOfPosition(kLanguageCount).isEmpty());
    for (int position = 0; position < kLanguageCount; ++position) {
        EXPECT_EQ(LanguagePositionOfFile(LanguageFileOfPosition(position)), position);
    }
    EXPECT_EQ(LanguagePositionOfFile(QStringLiteral("English.ini")), -1);
    EXPECT_EQ(LanguagePositionOfFile(QString()), -1);
}

class LanguageLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folders are saved before being replaced so TearDown restores them for later tests;
        // setting.ini is only a path until ChooseLanguage writes it.
        saved = CurrentProgramFolders();
        ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("languages")));
        SetProgramFolders({root.filePath(QStringLiteral("setting.ini")),
                           root.filePath(QStringLiteral("languages")),
                           root.filePath(QStringLiteral("image.jpg"))});
        WriteLanguage("german.ini", "[JIEMIAN]\nyy=Sprache\n[HINT]\nbf=Wiedergabe\n");
        WriteLanguage("french.ini", "[JIEMIAN]\nyy=Langue\n");
    }
    void TearDown() override { SetProgramFolders(saved); }

    void WriteLanguage(const char* name, const QByteArray& text) {
        // An ASSERT here only leaves this helper, not the calling test; the file is closed when
        // QFile leaves the scope.
        QFile file(QDir(root.filePath(QStringLiteral("languages"))).filePath(Latin(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    static void ChooseLanguage(const char* fileName) {
        ASSERT_TRUE(WriteSettingText(Latin(settings::kLanguageSection),
                                     Latin(settings::kLanguageFileKey), Latin(fileName)));
    }

    QTemporaryDir root;
    ProgramFolders saved;
};

TEST_F(LanguageLookupTest, FollowsTheLanguageChosenInTheSettings) {
    EXPECT_EQ(ReadLanguageText(QStringLiteral("JIEMIAN"), QStringLiteral("yy")), QString())
        << "no setting.ini yet";
    ChooseLanguage("german.ini");
    // Section and key match in any letter case, and a new choice applies to the next lookup.
    EXPECT_EQ(ReadLanguageText(QStringLiteral("jiemian"), QStringLiteral("YY")),
              QStringLiteral("Sprache"));
    EXPECT_EQ(ReadLanguageText(QStringLiteral("HINT"), QStringLiteral("bf")),
              QStringLiteral("Wiedergabe"));
    ChooseLanguage("french.ini");
    EXPECT_EQ(ReadLanguageText(QStringLiteral("JIEMIAN"), QStringLiteral("yy")),
              QStringLiteral("Langue"));
    EXPECT_EQ(ReadLanguageText(QStringLiteral("HINT"), QStringLiteral("bf")), QString())
        << "a file without the HINT section";
    EXPECT_EQ(ReadLanguageTextFrom(QStringLiteral("german.ini"), QStringLiteral("JIEMIAN"),
                                   QStringLiteral("yy")),
              QStringLiteral("Sprache"));
}

TEST_F(LanguageLookupTest, MissingOrEmptyLanguageGivesEmptyTexts) {
    // A directory named like a language file is a choice that exists but cannot be read as a file.
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("languages"))).mkdir(QStringLiteral("dir.ini")));
    for (const char* fileName : {"", "polish.ini", "dir.ini"}) {
        SCOPED_TRACE(fileName);
        ChooseLanguage(fileName);
        EXPECT_EQ(ReadLanguageText(QStringLiteral("JIEMIAN"), QStringLiteral("yy")), QString());
        EXPECT_EQ(ReadLanguageText(QStringLiteral("LANGUAGE"), QStringLiteral("file")), QString());
    }
}

TEST_F(LanguageLookupTest, NameInOtherLetterCaseStillFindsItsFile) {
    ChooseLanguage("German.INI");
    EXPECT_EQ(ReadLanguageText(QStringLiteral("JIEMIAN"), QStringLiteral("yy")),
              QStringLiteral("Sprache"));
}

}  // namespace
