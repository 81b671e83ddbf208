// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every window test needs: a program folder of its own (setting.ini and the language files
// copied into a temporary folder, so no test touches the real ones), the main window built
// there, controls found by id, clicks and keys as real events, and the next message boxes and
// modal dialogs answered through the platform's seams.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/profile_file.h"
#include "app/program_folder.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "tests/ui/drop_events.h"
#include "ui/main/main_window.h"

namespace window_test {

// The shipped setting.ini and the language files of the build tree.
inline QString ShippedSettingsFile() {
    return QStringLiteral(TRIMBLY_SHIPPED_SETTINGS);
}
inline QString BuiltLanguagesFolder() {
    return QStringLiteral(TRIMBLY_BUILT_LANGUAGES);
}

// A program folder in a temporary folder, made the process's program folder while it lives.
class ScopedProgramFolder {
  public:
    // With `withSettings` false there is no setting.ini at all.
    explicit ScopedProgramFolder(bool withSettings = true) : saved(CurrentProgramFolders()) {
        const QDir root(folder.path());
        root.mkdir(QStringLiteral("languages"));
        const QDir languages(BuiltLanguagesFolder());
        for (const QString& name : languages.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
            QFile::copy(languages.filePath(name),
                        root.filePath(QStringLiteral("languages/") + name));
        }
        if (withSettings) {
            QFile::copy(ShippedSettingsFile(), SettingsFile());
            QFile(SettingsFile()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        SetProgramFolders({SettingsFile(), root.filePath(QStringLiteral("languages")),
                           root.filePath(QStringLiteral("image.jpg"))});
    }
    ~ScopedProgramFolder() { SetProgramFolders(saved); }
    ScopedProgramFolder(const ScopedProgramFolder&) = delete;
    ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

    QString Path() const { return folder.path(); }
    QString SettingsFile() const {
        return QDir(folder.path()).filePath(QStringLiteral("setting.ini"));
    }
    // A value of this folder's setting.ini ("" when missing).
    QString Setting(const QString& section, const QString& key) const {
        return ReadProfileText(section, key, QString(), SettingsFile());
    }
    void SetSetting(const QString& section, const QString& key, const QString& value) const {
        WriteProfileText(section, key, value, SettingsFile());
    }

  private:
    QTemporaryDir folder;
    ProgramFolders saved;
};

// The main window in its own program folder, shown and exposed.
struct MainWindowFixture {
    explicit MainWindowFixture(bool withSettings = true) : programFolder(withSettings) {
        window = std::make_unique<MainWindow>();
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
    }
    ScopedProgramFolder programFolder;
    std::unique_ptr<MainWindow> window;
    bool exposed = false;
};

template <typename T = QWidget>
T* FindControl(const QWidget* window, int id) {
    return window->findChild<T*>(QString::number(id));
}

// A left click in the middle of the control, as the mouse gives it.
inline void Click(QWidget* control) {
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
}
inline void ClickControl(const QWidget* window, int id) {
    Click(FindControl(window, id));
}

// Settings of a user who has used the program before: outputs go to the given folder, and no
// donation reminder interrupts a job.
inline void SetUpForJobs(ScopedProgramFolder& programFolder, const QString& outputFolder) {
    programFolder.SetSetting(QStringLiteral("TIMES"), QStringLiteral("time"), QStringLiteral("5"));
    programFolder.SetSetting(QStringLiteral("PATH"), QStringLiteral("name"), outputFolder);
    programFolder.SetSetting(QStringLiteral("Zanzhu"), QStringLiteral("bzanzhu"),
                             QStringLiteral("1"));
}

// Answers every message box while it lives (Yes to a question unless told otherwise) and keeps
// what they said.
class MessageBoxAnswers {
  public:
    explicit MessageBoxAnswers(bool answerYes = true) {
        previous = SetMessageBoxHook([this, answerYes](const MessageBoxRequest& request) {
            seen.push_back(request);
            return answerYes;
        });
    }
    ~MessageBoxAnswers() { SetMessageBoxHook(previous); }
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;
    std::vector<MessageBoxRequest> seen;

  private:
    MessageBoxHook previous;
};

// Answers every modal dialog with the given action while it lives.
class ModalAnswers {
  public:
    explicit ModalAnswers(ModalHook answer) { previous = SetModalHook(std::move(answer)); }
    ~ModalAnswers() { SetModalHook(previous); }
    ModalAnswers(const ModalAnswers&) = delete;
    ModalAnswers& operator=(const ModalAnswers&) = delete;

  private:
    ModalHook previous;
};

// Answers every file or folder chooser with the given paths while it lives.
class ChooserAnswers {
  public:
    explicit ChooserAnswers(QStringList paths) {
        previous = SetFileChooserHook([this, paths](const FileChooserRequest& request) {
            seen.push_back(request);
            return paths;
        });
    }
    ~ChooserAnswers() { SetFileChooserHook(previous); }
    ChooserAnswers(const ChooserAnswers&) = delete;
    ChooserAnswers& operator=(const ChooserAnswers&) = delete;
    std::vector<FileChooserRequest> seen;

  private:
    FileChooserHook previous;
};

}  // namespace window_test
