// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/language_texts.h"

#include <QDir>
#include <QFileInfo>

#include "app/profile_file.h"
#include "app/program_folder.h"
#include "app/settings_file.h"

// A position outside 0 to kLanguageCount - 1, such as -1 for no selection, gives an empty name,
// which ReadLanguageTextFrom turns into an empty text.
QString LanguageFileOfPosition(int position) {
    if (position < 0 || position >= kLanguageCount) {
        return {};
    }
    return QString::fromLatin1(kLanguageFileNames[position]);
}

// A linear search over the fixed list in which letter case counts, even though LanguageFilePath
// finds files without regard to case, so "English.ini" gives -1.
int LanguagePositionOfFile(const QString& languageFileName) {
    for (int position = 0; position < kLanguageCount; ++position) {
        if (languageFileName == QLatin1String(kLanguageFileNames[position])) {
            return position;
        }
    }
    return -1;
}

QString LanguageFilePath(const QString& languageFileName) {
    if (languageFileName.isEmpty()) {
        return {};
    }
    const QDir folder(ProgramFilePath(ProgramFile::LanguagesFolder));
    const QString exact = folder.filePath(languageFileName);
    if (QFileInfo::exists(exact)) {
        return exact;
    }
    // A name that differs only in letter case still finds its file, as on a file system that
    // ignores case.
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (name.compare(languageFileName, Qt::CaseInsensitive) == 0) {
            return folder.filePath(name);
        }
    }
    // When no name matches, the exact path is still returned, so the read treats the file as
    // missing and gives the default instead of working from an empty path.
    return exact;
}

QString ReadLanguageTextFrom(const QString& languageFileName, const QString& section,
                             const QString& key) {
    const QString path = LanguageFilePath(languageFileName);
    if (path.isEmpty()) {
        return {};
    }
    return ReadProfileText(section, key, QString(), path);
}

QString ReadLanguageTextOr(const char* section, const char* key, const QString& fallback) {
    const QString text = ReadLanguageText(QString::fromLatin1(section), QString::fromLatin1(key));
    // An empty value in the file counts as missing too, so it also gives the fallback.
    return text.isEmpty() ? fallback : text;
}

QString ReadLanguageText(const QString& section, const QString& key) {
    // The name is read from setting.ini on every call, so a change of language applies to the next
    // lookup without any reload.
    const QString languageFileName =
        ReadSettingText(QString::fromLatin1(settings::kLanguageSection),
                        QString::fromLatin1(settings::kLanguageFileKey), QString());
    return ReadLanguageTextFrom(languageFileName, section, key);
}
