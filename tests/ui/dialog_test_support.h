// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the dialog tests share: a private setting.ini in a temporary folder with the shipped
// language files, finding a control by its id, and answering message boxes and the folder
// chooser.

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <functional>

#include "app/profile_file.h"
#include "app/program_folder.h"
#include "app/settings_file.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"

// Replaces the program's files for the test's life: a fresh setting.ini (only LANGUAGE/file
// set) and the language files and skins the build ships; restores the old places at the end.
class ScopedProgramFiles {
  public:
    explicit ScopedProgramFiles(const QString& languageFile = QStringLiteral("english.ini"))
        : saved(CurrentProgramFolders()) {
        ProgramFolders folders = ResolveProgramFolders(SystemProgramFolderEnvironment());
        folders.settingsFile = folder.filePath(QStringLiteral("setting.ini"));
        folders.stillImageFile = folder.filePath(QStringLiteral("image.jpg"));
        SetProgramFolders(folders);
        if (!languageFile.isEmpty()) {
            WriteSettingText(QStringLiteral("LANGUAGE"), QStringLiteral("file"), languageFile);
        }
    }
    ~ScopedProgramFiles() { SetProgramFolders(saved); }
    ScopedProgramFiles(const ScopedProgramFiles&) = delete;
    ScopedProgramFiles& operator=(const ScopedProgramFiles&) = delete;

    QString SettingsPath() const { return folder.filePath(QStringLiteral("setting.ini")); }
    QString Setting(const char* section, const char* key) const {
        return ReadProfileText(QString::fromLatin1(section), QString::fromLatin1(key),
                               QStringLiteral("<missing>"), SettingsPath());
    }
    void Set(const char* section, const char* key, const QString& value) const {
        WriteSettingText(QString::fromLatin1(section), QString::fromLatin1(key), value);
    }

  private:
    ProgramFolders saved;
    QTemporaryDir folder;
};

template <typename Widget = QWidget>
Widget* Control(QWidget* dialog, int id) {
    return dialog->findChild<Widget*>(QString::number(id));
}

// Collects the message boxes shown while it lives and answers questions with `answer`.
class ScopedMessageBoxes {
  public:
    explicit ScopedMessageBoxes(bool answer = true) {
        previous = SetMessageBoxHook([this, answer](const MessageBoxRequest& request) {
            shown.append(request);
            return answer;
        });
    }
    ~ScopedMessageBoxes() { SetMessageBoxHook(previous); }
    ScopedMessageBoxes(const ScopedMessageBoxes&) = delete;
    ScopedMessageBoxes& operator=(const ScopedMessageBoxes&) = delete;

    QStringList Texts() const {
        QStringList texts;
        for (const MessageBoxRequest& request : shown) {
            texts.append(request.text);
        }
        return texts;
    }

    QList<MessageBoxRequest> shown;

  private:
    MessageBoxHook previous;
};

// Answers the folder choosers with the given paths in turn (an empty path cancels).
class ScopedFolderAnswers {
  public:
    explicit ScopedFolderAnswers(QStringList answers) : pending(std::move(answers)) {
        previous = SetFileChooserHook([this](const FileChooserRequest& request) {
            requests.append(request);
            const QString answer = pending.isEmpty() ? QString() : pending.takeFirst();
            return answer.isEmpty() ? QStringList() : QStringList{answer};
        });
    }
    ~ScopedFolderAnswers() { SetFileChooserHook(previous); }
    ScopedFolderAnswers(const ScopedFolderAnswers&) = delete;
    ScopedFolderAnswers& operator=(const ScopedFolderAnswers&) = delete;

    QList<FileChooserRequest> requests;

  private:
    QStringList pending;
    FileChooserHook previous;
};

// Runs `act` on each dialog RunModal shows while it lives.
class ScopedModalAnswers {
  public:
    explicit ScopedModalAnswers(std::function<int(QDialog&)> act) {
        previous = SetModalHook(std::move(act));
    }
    ~ScopedModalAnswers() { SetModalHook(previous); }
    ScopedModalAnswers(const ScopedModalAnswers&) = delete;
    ScopedModalAnswers& operator=(const ScopedModalAnswers&) = delete;

  private:
    ModalHook previous;
};

// The texts of a shown dialog that do not fit their control: labels (wrapped where they wrap),
// push buttons, and the skinned buttons that draw their text (`textButtonIds`). Empty when all
// fit.
inline QStringList ClippedTexts(QWidget* dialog, const QList<int>& textButtonIds = {}) {
    QStringList clipped;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) {
            continue;
        }
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, label->text());
        if (needed.width() > room.width() || needed.height() > room.height()) {
            clipped.append(label->objectName() + QStringLiteral(": ") + label->text());
        }
    }
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || button->text().isEmpty() || !button->icon().isNull()) {
            continue;
        }
        const QFontMetrics metrics(button->font());
        const QRect needed =
            metrics.boundingRect(QRect(0, 0, button->width(), 1 << 20), 0, button->text());
        const bool pushButton = button->inherits("QPushButton");
        // A push button also needs its frame's margins.
        const QSize room = pushButton ? button->size() - QSize(6, 4) : button->size();
        if (button->inherits("QRadioButton") || button->inherits("QCheckBox")) {
            continue;
        }
        const bool drawsText = pushButton || textButtonIds.contains(button->objectName().toInt());
        if (drawsText && (needed.width() > room.width() || needed.height() > room.height())) {
            clipped.append(button->objectName() + QStringLiteral(": ") + button->text());
        }
    }
    return clipped;
}
