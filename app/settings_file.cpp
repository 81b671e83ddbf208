// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings_file.h"

#include "app/profile_file.h"
#include "app/program_folder.h"

// Each call asks ProgramFilePath for the path, so the process's first read or write of a setting
// may resolve the folders and seed setting.ini; every value is read from the file anew.
QString ReadSettingText(const QString& section, const QString& key, const QString& defaultText) {
    return ReadProfileText(section, key, defaultText, ProgramFilePath(ProgramFile::Settings));
}

int ReadSettingInt(const QString& section, const QString& key, int defaultValue) {
    return ReadProfileInt(section, key, defaultValue, ProgramFilePath(ProgramFile::Settings));
}

bool WriteSettingText(const QString& section, const QString& key, const QString& text) {
    return WriteProfileText(section, key, text, ProgramFilePath(ProgramFile::Settings));
}

bool WriteSettingInt(const QString& section, const QString& key, int value) {
    return WriteProfileInt(section, key, value, ProgramFilePath(ProgramFile::Settings));
}
