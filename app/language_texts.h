// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The user-interface languages: the fixed list (position to file), the sections of a language
// file, every key the windows read, and the lookup of one text. A language file is an
// initialisation file read with the rules of profile_file.h; a missing file, section or key gives
// an empty text.

#include <QString>
#include <array>

inline constexpr int kLanguageCount = 14;

// The language list's order decides each entry's file; entry n shows LANGUAGE/name(n+1) of
// setting.ini.
inline constexpr std::array<const char*, kLanguageCount> kLanguageFileNames = {
    "english.ini",           "spanish.ini",  "german.ini",     "french.ini",
    "italian.ini",           "japanese.ini", "portuguese.ini", "arabic.ini",
    "russian.ini",           "polish.ini",   "romanian.ini",   "tamil.ini",
    "chinese_tradition.ini", "chinese.ini",
};

inline constexpr char kApplicationSection[] = "APPLICATION";  // product name, version, how-to link
inline constexpr char kInterfaceSection[] = "JIEMIAN";  // labels, buttons, headers, status words
inline constexpr char kMessageSection[] = "TISHI";      // messages and progress words
inline constexpr char kHintSection[] = "HINT";          // tooltips of the main window

struct LanguageKey {
    const char* section;
    const char* key;
};

// Every key a window reads; each language file provides all of them.
inline constexpr LanguageKey kRequiredLanguageKeys[] = {
    {kApplicationSection, "name"},
    {kApplicationSection, "version"},
    {kApplicationSection, "url"},

    {kMessageSection, "wj"},
    {kMessageSection, "wx"},
    {kMessageSection, "wj1"},
    {kMessageSection, "wjwczg"},
    {kMessageSection, "wjwc"},
    {kMessageSection, "qxtjsp"},
    {kMessageSection, "zslgwj"},
    {kMessageSection, "bnzjhb"},
    {kMessageSection, "sb"},
    {kMessageSection, "wc"},
    {kMessageSection, "jqcg"},
    {kMessageSection, "jqsb"},
    {kMessageSection, "hbcg"},
    {kMessageSection, "hbsb"},
    {kMessageSection, "mlbcz"},
    {kMessageSection, "xsrwjm"},
    {kMessageSection, "rwzzyx"},
    {kMessageSection, "rwytz"},
    {kMessageSection, "sjcw"},
    {kMessageSection, "cjsb"},
    {kMessageSection, "kjbz"},
    {kMessageSection, "mlwx"},
    {kMessageSection, "wxqx"},
    {kMessageSection, "xzml"},
    {kMessageSection, "wkzmjq"},
    {kMessageSection, "wkzmhb"},
    {kMessageSection, "jqht"},
    {kInterfaceSection, "jqan"},
    {kInterfaceSection, "hban"},
    {kInterfaceSection, "jzbt"},
    {kInterfaceSection, "yjz"},
    {kInterfaceSection, "yjzms"},
    {kInterfaceSection, "zsyc"},

    {kInterfaceSection, "yy"},
    {kInterfaceSection, "zysybrj"},
    {kInterfaceSection, "donation"},
    {kInterfaceSection, "ksjq"},
    {kInterfaceSection, "jsjq"},
    {kInterfaceSection, "jqsj"},
    {kInterfaceSection, "zb"},
    {kInterfaceSection, "symtwj"},
    {kInterfaceSection, "sywj"},
    {kInterfaceSection, "spjq"},
    {kInterfaceSection, "sphb"},
    {kInterfaceSection, "ywj"},
    {kInterfaceSection, "spgs"},
    {kInterfaceSection, "spcd"},
    {kInterfaceSection, "spdx"},
    {kInterfaceSection, "spzl"},
    {kInterfaceSection, "zl"},
    {kInterfaceSection, "zt"},
    {kInterfaceSection, "tfwj"},
    {kInterfaceSection, "scsywj"},
    {kInterfaceSection, "up"},
    {kInterfaceSection, "down"},
    {kInterfaceSection, "yzfa"},
    {kInterfaceSection, "zjjq"},
    {kInterfaceSection, "jjjq"},
    {kInterfaceSection, "jqjq"},
    {kInterfaceSection, "ypzl"},
    {kInterfaceSection, "ypcyl"},
    {kInterfaceSection, "zyzjjq"},
    {kInterfaceSection, "scml"},
    {kInterfaceSection, "ll"},
    {kInterfaceSection, "wjm"},
    {kInterfaceSection, "ksjq1"},
    {kInterfaceSection, "ywjyy"},
    {kInterfaceSection, "zjhb"},
    {kInterfaceSection, "jjhb"},
    {kInterfaceSection, "zyzjhb"},
    {kInterfaceSection, "kshb"},
    {kInterfaceSection, "hbhwj"},
    {kInterfaceSection, "mr"},
    {kInterfaceSection, "dqwj"},
    {kInterfaceSection, "tz"},
    {kInterfaceSection, "zgwj"},
    {kInterfaceSection, "dkml"},

    {kHintSection, "tjspwj"},
    {kHintSection, "ksjq"},
    {kHintSection, "hbcygwj"},
    {kHintSection, "djsbzj"},
    {kHintSection, "sc"},
    {kHintSection, "bf"},
    {kHintSection, "zanting"},
    {kHintSection, "bftz"},
    {kHintSection, "szksjqd"},
    {kHintSection, "szjsjqd"},
    {kHintSection, "zjsrsjd"},

    // The cut list and the job queue.
    {kInterfaceSection, "cutliststart"},
    {kInterfaceSection, "cutlistend"},
    {kInterfaceSection, "cutlistlength"},
    {kInterfaceSection, "cutlistup"},
    {kInterfaceSection, "cutlistdown"},
    {kInterfaceSection, "cutlistdelete"},
    {kInterfaceSection, "cutlistexport"},
    {kInterfaceSection, "cutlistimport"},
    {kInterfaceSection, "chaptersperfile"},
    {kMessageSection, "cutlistjoin"},
    {kMessageSection, "queuestopall"},
    {kMessageSection, "queueoutcome"},
    {kMessageSection, "queuestopped"},
    {kMessageSection, "queuenotrun"},
    {kMessageSection, "cutlistbadline"},
    {kMessageSection, "cutlistunread"},
    {kMessageSection, "cutlistwritefail"},
    {kHintSection, "cutlistadd"},
};

// The file of a list position; empty for a position outside the list (no selection).
QString LanguageFileOfPosition(int position);
// The position whose file name equals the name exactly (letter case counts); -1 if none.
int LanguagePositionOfFile(const QString& languageFileName);

// The path of a language file in the languages folder; empty for an empty name.
QString LanguageFilePath(const QString& languageFileName);

// A text of the active language: the file named by LANGUAGE/file of setting.ini, looked up anew
// on every call.
QString ReadLanguageText(const QString& section, const QString& key);
// The same, or `fallback` (English) when the language has no such text.
QString ReadLanguageTextOr(const char* section, const char* key, const QString& fallback);
// A text of the named language file (the main window keeps the active name itself).
QString ReadLanguageTextFrom(const QString& languageFileName, const QString& section,
                             const QString& key);
