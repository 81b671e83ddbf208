// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <optional>

namespace {

constexpr char kSelfExecutableLink[] = "/proc/self/exe";

QString ExecutableFolder() {
    // applicationDirPath needs a QCoreApplication; before one exists, the /proc/self/exe link is
    // resolved to the executable's real path instead.
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QFileInfo(QString::fromLatin1(kSelfExecutableLink)).canonicalFilePath())
        .absolutePath();
}

bool CanCreateFileIn(const QString& folder) {
    // The probe file is removed again when the QTemporaryFile goes out of scope; a successful open
    // counts as proof that the folder accepts new files.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

QString InFolder(const QString& folder, const char* name) {
    return QDir(folder).filePath(QString::fromLatin1(name));
}

std::optional<QString> ShippedFile(const ProgramFolderEnvironment& environment, const char* name) {
    // The executable's folder is searched before the installed data folders, so a file beside the
    // executable wins.
    QStringList folders{environment.executableFolder};
    folders += environment.dataFolders;
    for (const QString& folder : folders) {
        const QString path = InFolder(folder, name);
        if (QFileInfo(path).isFile()) {
            return path;
        }
    }
    return std::nullopt;
}

std::optional<QString> ShippedFolder(const QStringList& folders, const char* name) {
    for (const QString& folder : folders) {
        const QString path = InFolder(folder, name);
        if (QFileInfo(path).isDir()) {
            return path;
        }
    }
    return std::nullopt;
}

QString LanguagesFolder(const ProgramFolderEnvironment& environment) {
    QStringList folders{environment.executableFolder};
    folders += environment.dataFolders;
    // When no candidate holds a languages folder, the path beside the executable is still
    // returned, so language lookups get a non-empty path that reads as missing.
    return ShippedFolder(folders, kLanguagesFolderName)
        .value_or(InFolder(environment.executableFolder, kLanguagesFolderName));
}

// Touched from the user-interface thread only.
std::optional<ProgramFolders>& ActiveFolders() {
    // Empty until CurrentProgramFolders resolves it or SetProgramFolders fills it.
    static std::optional<ProgramFolders> folders;
    return folders;
}

}  // namespace

ProgramFolderEnvironment SystemProgramFolderEnvironment() {
    ProgramFolderEnvironment environment;
    environment.executableFolder = ExecutableFolder();
    // Data folders in search order: the installed share folder relative to the executable, cleaned
    // so that ../ is resolved, then the program's folder under each XDG data location.
    environment.dataFolders.append(
        QDir::cleanPath(InFolder(environment.executableFolder, kInstalledDataFromExecutable)));
    const QString programFolder = QString::fromLatin1(kProgramFolderName);
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        environment.dataFolders.append(QDir(folder).filePath(programFolder));
    }
    environment.configFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
            .filePath(programFolder);
    environment.cacheFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
            .filePath(programFolder);
    environment.isWritable = CanCreateFileIn;
    return environment;
}

ProgramFolders ResolveProgramFolders(const ProgramFolderEnvironment& environment) {
    ProgramFolders folders;
    folders.languagesFolder = LanguagesFolder(environment);
    // A copy that keeps its languages beside the executable (the build tree, an unpacked
    // folder) keeps everything there; an installed copy keeps its data in share/ and never
    // writes beside its executable, even when it could.
    const bool selfContained =
        QFileInfo(InFolder(environment.executableFolder, kLanguagesFolderName)).isDir();
    // The skins of a self-contained copy lie beside it too, never in an installed data folder.
    QStringList skinFolders{environment.executableFolder};
    if (!selfContained) {
        skinFolders += environment.dataFolders;
    }
    folders.skinsFolder = ShippedFolder(skinFolders, kSkinsFolderName).value_or(QString());
    folders.howToPage = ShippedFile(environment, kHowToPageName).value_or(QString());
    // Both conditions are needed; an installed copy or an unwritable executable folder sends
    // setting.ini and the still frame to the user's folders.
    if (selfContained && environment.isWritable(environment.executableFolder)) {
        folders.settingsFile = InFolder(environment.executableFolder, kSettingsFileName);
        folders.stillImageFile = InFolder(environment.executableFolder, kStillImageFileName);
        return folders;
    }
    folders.settingsFile = InFolder(environment.configFolder, kSettingsFileName);
    folders.stillImageFile = InFolder(environment.cacheFolder, kStillImageFileName);
    // The config folder is created before the copy below, which needs it to exist.
    QDir().mkpath(environment.configFolder);
    QDir().mkpath(environment.cacheFolder);
    // The folder is seeded only when setting.ini is absent, so the user's own settings are never
    // replaced by the shipped copy.
    if (!QFileInfo::exists(folders.settingsFile)) {
        // Without the shipped names the language list would be empty.
        if (const auto shipped = ShippedFile(environment, kSettingsFileName)) {
            QFile::copy(*shipped, folders.settingsFile);
            // The copy is made owner-writable so that SaveLines, which refuses a read-only
            // existing file, can later store settings in it.
            QFile::setPermissions(folders.settingsFile,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                      QFileDevice::ReadUser | QFileDevice::WriteUser);
        }
    }
    return folders;
}

const ProgramFolders& CurrentProgramFolders() {
    std::optional<ProgramFolders>& folders = ActiveFolders();
    if (!folders) {
        // Resolved lazily on first use; this may create the user's folders and copy setting.ini.
        folders = ResolveProgramFolders(SystemProgramFolderEnvironment());
    }
    return *folders;
}

void SetProgramFolders(const ProgramFolders& folders) {
    // Later calls of CurrentProgramFolders and ProgramFilePath return these instead of resolving.
    ActiveFolders() = folders;
}

QString ProgramFilePath(ProgramFile file) {
    const ProgramFolders& folders = CurrentProgramFolders();
    switch (file) {
        case ProgramFile::Settings:
            return folders.settingsFile;
        case ProgramFile::LanguagesFolder:
            return folders.languagesFolder;
        case ProgramFile::StillImage:
            return folders.stillImageFile;
        case ProgramFile::SkinsFolder:
            return folders.skinsFolder;
        case ProgramFile::HowToPage:
            return folders.howToPage;
    }
    // Reached only for a value outside the enumerators.
    return {};
}
