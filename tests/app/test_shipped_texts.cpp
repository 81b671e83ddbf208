// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <string_view>

#include "app/language_texts.h"
#include "app/profile_file.h"
#include "app/program_folder.h"

namespace {

// Checks the language and settings files the build ships, read through ReadProfileText from the
// languages folder that ResolveProgramFolders finds for the running test binary. Each file in
// kLanguageFileNames must hold every key in kRequiredLanguageKeys and carry the build's name and
// version. Each must also differ from English except for the listed shared words. The shipped
// settings must name kLanguageCount distinct languages and start in English.
QString Latin(const char* text) {
    return QString::fromLatin1(text);
}

// The shipped language files, as the build places them beside the executables.
TEST(ShippedLanguageFiles, EveryFileHasEveryKey) {
    // The system environment is used, so the result depends on where the build placed the test
    // binary and its language files.
    const QString folder = ResolveProgramFolders(SystemProgramFolderEnvironment()).languagesFolder;
    for (const char* fileName : kLanguageFileNames) {
        SCOPED_TRACE(fileName);
        const QString path = QDir(folder).filePath(Latin(fileName));
        ASSERT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        for (const LanguageKey& key : kRequiredLanguageKeys) {
            const QString text = ReadProfileText(Latin(key.section), Latin(key.key), {}, path);
            EXPECT_FALSE(text.trimmed().isEmpty()) << key.section << "/" << key.key;
            EXPECT_FALSE(text.contains(QLatin1Char('@'))) << key.section << "/" << key.key;
        }
        EXPECT_EQ(ReadProfileText(QStringLiteral("APPLICATION"), QStringLiteral("name"), {}, path),
                  QStringLiteral("Trimbly"));
        EXPECT_EQ(
            ReadProfileText(QStringLiteral("APPLICATION"), QStringLiteral("version"), {}, path),
            QStringLiteral(TRIMBLY_VERSION_TEXT));
        // The file-name message reads "<wj><name> <wx>": wj brings its own separation.
        const QString before =
            ReadProfileText(QStringLiteral("TISHI"), QStringLiteral("wj"), {}, path);
        // A letter below U+2E80 at the end fails, while punctuation, blanks and letters from
        // U+2E80 upward pass. For example, a value ending in ':' passes and one ending in 'e'
        // fails.
        EXPECT_FALSE(before.back().isLetter() && before.back().unicode() < 0x2E80)
            << "wj must end with a blank or punctuation";
    }
}

// Every text a window shows is translated: a language may share the English word only where it
// is that language's own word too (the cognates below).
TEST(ShippedLanguageFiles, EveryTextIsTranslated) {
    struct SharedWord {
        const char* fileName;
        const char* key;
    };
    // Each pair lists a file and key whose text may equal the English one; any pair not listed
    // must differ.
    static constexpr SharedWord kSharedWords[] = {
        {"french.ini", "spgs"},    {"french.ini", "zanting"},  {"german.ini", "spgs"},
        {"german.ini", "zt"},      {"german.ini", "ksjq1"},    {"german.ini", "kshb"},
        {"german.ini", "zanting"}, {"polish.ini", "spgs"},     {"polish.ini", "ksjq1"},
        {"polish.ini", "kshb"},    {"portuguese.ini", "zgwj"}, {"romanian.ini", "spgs"},
        {"romanian.ini", "zgwj"},  {"spanish.ini", "zgwj"},    {"german.ini", "cutliststart"},
    };
    const QString folder = ResolveProgramFolders(SystemProgramFolderEnvironment()).languagesFolder;
    const QString english = QDir(folder).filePath(QStringLiteral("english.ini"));
    for (const char* fileName : kLanguageFileNames) {
        const QString path = QDir(folder).filePath(Latin(fileName));
        // English is the reference, so it is not compared with itself.
        if (path == english) {
            continue;
        }
        for (const LanguageKey& key : kRequiredLanguageKeys) {
            // Keys of the application section are skipped, because the first test requires them to
            // hold the same name and version in every file.
            if (std::string_view(key.section) == kApplicationSection) {
                continue;
            }
            bool shared = false;
            for (const SharedWord& word : kSharedWords) {
                // OR-ing across the whole list sets shared when any entry matches both the file
                // and the key.
                shared = shared || (std::string_view(word.fileName) == fileName &&
                                    std::string_view(word.key) == key.key);
            }
            const QString text = ReadProfileText(Latin(key.section), Latin(key.key), {}, path);
            const QString inEnglish =
                ReadProfileText(Latin(key.section), Latin(key.key), {}, english);
            EXPECT_TRUE(shared || text != inEnglish)
                << fileName << " " << key.section << "/" << key.key << " is English";
        }
    }
}

TEST(ShippedSettings, NamesEveryLanguageAndStartsInEnglish) {
    const QString path = QStringLiteral(TRIMBLY_SHIPPED_SETTINGS);
    QSet<QString> names;
    for (int n = 1; n <= kLanguageCount; ++n) {
        const QString name =
            ReadProfileText(QStringLiteral("LANGUAGE"), QStringLiteral("name%1").arg(n), {}, path);
        EXPECT_FALSE(name.isEmpty()) << n;
        names.insert(name);
    }
    // The set must be as large as the count, so two languages with the same name fail.
    EXPECT_EQ(names.size(), kLanguageCount);
    EXPECT_EQ(ReadProfileText(QStringLiteral("LANGUAGE"), QStringLiteral("file"), {}, path),
              QStringLiteral("english.ini"));
    EXPECT_EQ(ReadProfileText(QStringLiteral("DIR"), QStringLiteral("open"), {}, path),
              QStringLiteral("1"));
}

}  // namespace
