// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QSet>

#include "app/language_texts.h"
#include "app/profile_file.h"
#include "app/program_folder.h"

namespace {

QString Latin(const char* text) {
    return QString::fromLatin1(text);
}

// The shipped language files, as the build places them beside the executables.
TEST(ShippedLanguageFiles, EveryFileHasEveryKey) {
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
        EXPECT_FALSE(before.back().isLetter() && before.back().unicode() < 0x2E80)
            << "wj must end with a blank or punctuation";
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
    EXPECT_EQ(names.size(), kLanguageCount);
    EXPECT_EQ(ReadProfileText(QStringLiteral("LANGUAGE"), QStringLiteral("file"), {}, path),
              QStringLiteral("english.ini"));
    EXPECT_EQ(ReadProfileText(QStringLiteral("DIR"), QStringLiteral("open"), {}, path),
              QStringLiteral("1"));
}

}  // namespace
