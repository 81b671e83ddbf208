// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the program keeps its files. Normally all of them lie in the executable's folder. When
// that folder cannot be written, or the copy is installed (its languages are not beside the
// executable but in the data folder), setting.ini lives in the user's config folder (seeded once
// from the shipped copy) and the still frame in the user's cache folder, while the language
// files and the skin pictures are read from beside the executable or from the installed data
// folder.
// ProgramFilePath is the one place that answers "where is X"; nothing else builds these paths.

#include <QString>
#include <QStringList>
#include <functional>

enum class ProgramFile {
    Settings,         // setting.ini
    LanguagesFolder,  // the folder of the language files
    StillImage,       // image.jpg, the still frame of the loaded video
    SkinsFolder,      // the folder of the skin pictures; empty when the copy has none
    HowToPage,        // the shipped how-to page (HTML); empty when the copy has none
};

inline constexpr char kSettingsFileName[] = "setting.ini";
inline constexpr char kLanguagesFolderName[] = "languages";
inline constexpr char kStillImageFileName[] = "image.jpg";
inline constexpr char kSkinsFolderName[] = "images";
inline constexpr char kHowToPageName[] = "help/how-to.html";
// The installed data folder (share/trimbly) seen from the installed executable (bin).
inline constexpr char kInstalledDataFromExecutable[] = "../share/trimbly";
inline constexpr char kProgramFolderName[] = "trimbly";

// What the resolution looks at; tests build their own.
struct ProgramFolderEnvironment {
    QString executableFolder;
    QStringList dataFolders;  // installed data, searched in order
    QString configFolder;     // this program's folder among the user's config folders
    QString cacheFolder;      // this program's folder among the user's cache folders
    std::function<bool(const QString& folder)> isWritable;
};

struct ProgramFolders {
    QString settingsFile;
    QString languagesFolder;
    QString stillImageFile;
    QString skinsFolder;
    QString howToPage;
};

// The environment of this process: its executable's folder, the XDG folders, and a writability
// probe that creates (and removes) a file in the folder.
ProgramFolderEnvironment SystemProgramFolderEnvironment();

// Decides the locations; when setting.ini moves to the config folder and is not there yet, it
// is copied from the shipped one first.
ProgramFolders ResolveProgramFolders(const ProgramFolderEnvironment& environment);

// The locations of this process, resolved once on first use.
const ProgramFolders& CurrentProgramFolders();
// Replaces them, for a test that must not touch the real files.
void SetProgramFolders(const ProgramFolders& folders);

QString ProgramFilePath(ProgramFile file);
