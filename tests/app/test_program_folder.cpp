// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "app/program_folder.h"

namespace {

// Tests ResolveProgramFolders, which decides from a ProgramFolderEnvironment where the settings
// file, still image, languages folder and skins folder live. The fixture builds a fake tree of
// bin, share/trimbly, config and cache folders inside a temporary root. Its writability probe
// reports only the executable folder as read-only, and only while executableFolderWritable is
// false. Each test sets that flag and the files it needs before resolving. In these cases
// everything stays beside the executable when that folder is writable and holds the languages.
// Otherwise settings go to the config folder, seeded once from a shipped copy, and the still image
// goes to the cache folder.
class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"bin", "share/trimbly", "config", "cache"}) {
            ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
        }
        // config/trimbly and cache/trimbly are left uncreated, so the tests can see which of them
        // resolution creates.
        environment.executableFolder = Path("bin");
        environment.dataFolders = {Path("share/trimbly")};
        environment.configFolder = Path("config/trimbly");
        environment.cacheFolder = Path("cache/trimbly");
        // The probe reads executableFolderWritable at call time, so a test can change the flag
        // after SetUp. It captures this, so copies of environment still answer from this fixture.
        environment.isWritable = [this](const QString& folder) {
            return executableFolderWritable || folder != environment.executableFolder;
        };
    }

    QString Path(const char* relative) const {
        return QDir(root.path()).filePath(QString::fromLatin1(relative));
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir root;
    ProgramFolderEnvironment environment;
    bool executableFolderWritable = true;
};

TEST_F(ProgramFolderTest, WritableExecutableFolderHoldsEverything) {
    ASSERT_TRUE(QDir(Path("bin")).mkdir(QStringLiteral("languages")));
    const ProgramFolders folders = ResolveProgramFolders(environment);
    EXPECT_EQ(folders.settingsFile, Path("bin/setting.ini"));
    EXPECT_EQ(folders.stillImageFile, Path("bin/image.jpg"));
    EXPECT_EQ(folders.languagesFolder, Path("bin/languages"));
    // When everything stays beside the executable, the config folder is never created.
    EXPECT_FALSE(QFileInfo::exists(Path("config/trimbly")));
}

TEST_F(ProgramFolderTest, ReadOnlyExecutableFolderMovesSettingsAndStillFrame) {
    executableFolderWritable = false;
    WriteFile(Path("bin/setting.ini"), "[LANGUAGE]\nfile=german.ini\n");
    ASSERT_TRUE(QDir(Path("bin")).mkdir(QStringLiteral("languages")));

    const ProgramFolders folders = ResolveProgramFolders(environment);
    EXPECT_EQ(folders.settingsFile, Path("config/trimbly/setting.ini"));
    EXPECT_EQ(folders.stillImageFile, Path("cache/trimbly/image.jpg"));
    EXPECT_EQ(folders.languagesFolder, Path("bin/languages"));
    // Resolution creates the cache folder itself.
    EXPECT_TRUE(QFileInfo(Path("cache/trimbly")).isDir());
    // Seeded from the shipped copy, and from then on the user's own.
    EXPECT_EQ(ReadFile(folders.settingsFile), "[LANGUAGE]\nfile=german.ini\n");
    WriteFile(folders.settingsFile, "[LANGUAGE]\nfile=french.ini\n");
    // A second resolve must not copy the shipped file over the user's edited one.
    ResolveProgramFolders(environment);
    EXPECT_EQ(ReadFile(folders.settingsFile), "[LANGUAGE]\nfile=french.ini\n");
}

TEST_F(ProgramFolderTest, InstalledCopySeedsFromTheDataFolder) {
    executableFolderWritable = false;
    // With no settings file beside the executable, the seed copy comes from the data folder.
    WriteFile(Path("share/trimbly/setting.ini"), "[LANGUAGE]\nfile=english.ini\n");
    const ProgramFolders folders = ResolveProgramFolders(environment);
    EXPECT_EQ(ReadFile(folders.settingsFile), "[LANGUAGE]\nfile=english.ini\n");
    // No languages folder anywhere: the path beside the executable, where nothing is found.
    EXPECT_EQ(folders.languagesFolder, Path("bin/languages"));
}

TEST_F(ProgramFolderTest, InstalledCopyNeverWritesBesideItsExecutable) {
    // Writable (say, run as root), but the languages live in the data folder.
    ASSERT_TRUE(QDir(Path("share/trimbly")).mkdir(QStringLiteral("languages")));
    WriteFile(Path("share/trimbly/setting.ini"), "[LANGUAGE]\nfile=english.ini\n");
    // Writability alone is not enough: with the languages in the data folder, settings and still
    // image still go to config and cache.
    const ProgramFolders folders = ResolveProgramFolders(environment);
    EXPECT_EQ(folders.settingsFile, Path("config/trimbly/setting.ini"));
    EXPECT_EQ(folders.stillImageFile, Path("cache/trimbly/image.jpg"));
    EXPECT_EQ(folders.languagesFolder, Path("share/trimbly/languages"));
    EXPECT_EQ(ReadFile(folders.settingsFile), "[LANGUAGE]\nfile=english.ini\n");
}

TEST_F(ProgramFolderTest, SkinsComeFromBesideTheExecutableOrTheInstalledDataFolder) {
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // made before resolving
        const char* expected;              // relative to the root; nullptr: no skins folder
    };
    // The data folder's skins are used only when bin/languages is absent. A skins folder beside
    // the executable wins whenever it exists. No skins folder gives an empty path.
    const Case cases[] = {
        {"installed copy",
         {"share/trimbly/languages", "share/trimbly/images"},
         "share/trimbly/images"},
        {"skins beside the executable win", {"bin/images", "share/trimbly/images"}, "bin/images"},
        {"self-contained copy ignores the data folder",
         {"bin/languages", "share/trimbly/images"},
         nullptr},
        {"self-contained copy with its skins", {"bin/languages", "bin/images"}, "bin/images"},
        {"no skins anywhere", {"share/trimbly/languages"}, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets its own temporary tree, since folders made by one case would change the
        // next case's answer.
        QTemporaryDir fresh;
        ASSERT_TRUE(fresh.isValid());
        // The copied probe answers true for these paths, because it compares them with the
        // fixture's executable folder and they differ from it.
        ProgramFolderEnvironment here = environment;
        const auto in = [&](const char* relative) {
            return QDir(fresh.path()).filePath(QString::fromLatin1(relative));
        };
        here.executableFolder = in("bin");
        here.dataFolders = {in("share/trimbly")};
        here.configFolder = in("config/trimbly");
        here.cacheFolder = in("cache/trimbly");
        for (const char* folder : c.folders) {
            ASSERT_TRUE(QDir().mkpath(in(folder)));
        }
        const ProgramFolders folders = ResolveProgramFolders(here);
        EXPECT_EQ(folders.skinsFolder, c.expected ? in(c.expected) : QString()) << c.name;
    }
}

TEST_F(ProgramFolderTest, WritabilityProbeSeesRealFolders) {
    const ProgramFolderEnvironment system = SystemProgramFolderEnvironment();
    EXPECT_TRUE(system.isWritable(root.path()));
    EXPECT_FALSE(system.isWritable(Path("no/such/folder")));
    EXPECT_FALSE(system.isWritable(QStringLiteral("/proc")));  // read-only even for root
    // The probe must leave nothing behind, not even hidden files, in the folders it tests.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_FALSE(system.executableFolder.isEmpty());
    EXPECT_TRUE(QFileInfo(system.executableFolder).isDir());
}

TEST_F(ProgramFolderTest, ProgramFilePathAnswersFromTheActiveFolders) {
    // The active folders are process-wide, so the test saves them and restores them at the end.
    const ProgramFolders saved = CurrentProgramFolders();
    // The aggregate is filled in the order settings file, languages folder, still image, skins
    // folder, as the checks below confirm.
    SetProgramFolders({Path("s.ini"), Path("langs"), Path("still.jpg"), Path("skins")});
    EXPECT_EQ(ProgramFilePath(ProgramFile::Settings), Path("s.ini"));
    EXPECT_EQ(ProgramFilePath(ProgramFile::SkinsFolder), Path("skins"));
    EXPECT_EQ(ProgramFilePath(ProgramFile::LanguagesFolder), Path("langs"));
    EXPECT_EQ(ProgramFilePath(ProgramFile::StillImage), Path("still.jpg"));
    SetProgramFolders(saved);
}

}  // namespace
