// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sections and keys of setting.ini and their defaults, and reads and writes of the one
// settings file. Every value is read from the file at the moment it is needed and written at
// once when it changes; nothing is cached.

#include <QString>

namespace settings {

inline constexpr char kLanguageSection[] = "LANGUAGE";
inline constexpr char kLanguageFileKey[] = "file";        // the active language file's name
inline constexpr char kLanguageNameKeyPrefix[] = "name";  // name1 ... name14: the list's texts

inline constexpr char kDirSection[] = "DIR";
inline constexpr char kDirOpenKey[] = "open";  // "1": open the output folder after a success
inline constexpr char kDirOpenDefault[] = "1";
inline constexpr char kDirOpenYes[] = "1";
inline constexpr char kDirOpenNo[] = "0";

inline constexpr char kPathSection[] = "PATH";
inline constexpr char kPathNameKey[] = "name";      // the last output folder
inline constexpr char kPathOpenedKey[] = "opened";  // the folder files were last opened from

inline constexpr char kTimesSection[] = "TIMES";
inline constexpr char kTimesKey[] = "time";    // count of confirmed settings dialogs
inline constexpr int kTimesDefaultAtOpen = 0;  // 0 means first use
inline constexpr int kTimesDefaultAtStart = 1;

inline constexpr char kDonationSection[] = "Zanzhu";
inline constexpr char kDonationKey[] = "bzanzhu";  // 1 once the donation was confirmed
inline constexpr int kDonationDefault = 0;
// The donation page the reminder opens; only an https address is opened.
inline constexpr char kDonationPageKey[] = "page";
inline constexpr char kDonationPageDefault[] = "https://trimbly.example.org/donate";

// The remembered list entries of the cut and join settings dialogs.
inline constexpr char kCutSection[] = "CUT";
inline constexpr char kJoinSection[] = "JOIN";
inline constexpr char kFormatKey[] = "format";
inline constexpr char kQualityKey[] = "quality";
inline constexpr char kSizeKey[] = "size";
inline constexpr char kFrameRateKey[] = "framerate";
inline constexpr char kAudioQualityKey[] = "audioquality";
inline constexpr char kSampleRateKey[] = "samplerate";
inline constexpr char kExactCutKey[] = "exact";  // CUT: 1 when the exact cut was chosen last
// JOIN: 1 when the last join made one chapter per file.
inline constexpr char kChaptersPerFileKey[] = "chaptersperfile";
inline constexpr int kListIndexDefault = 0;

}  // namespace settings

// The same reading and writing rules as ReadProfileText and friends, on the program's
// setting.ini (ProgramFilePath(ProgramFile::Settings)). A failed write gives false.
QString ReadSettingText(const QString& section, const QString& key, const QString& defaultText);
int ReadSettingInt(const QString& section, const QString& key, int defaultValue);
bool WriteSettingText(const QString& section, const QString& key, const QString& text);
bool WriteSettingInt(const QString& section, const QString& key, int value);
