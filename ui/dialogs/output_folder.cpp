// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/output_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/settings_file.h"
#include "platform/desktop_services.h"
#include "platform/message_box.h"
#include "platform/modal_runner.h"
#include "ui/dialogs/dialog_constants.h"
#include "ui/dialogs/donation_reminder.h"

namespace {

// Holds the output-folder rules both settings dialogs share: the folder shown at open, the Browse
// loop, Start's checks, the file-name clean-up and the counted use. The folder and the use count
// live in setting.ini under PATH/name and TIMES/time. BrowseForOutputFolder and CountConfirmedUse
// write the folder there, and OpeningOutputFolder reads both values back at the next open.
// CanWriteInFolder's probe file is the write test behind both Browse and Start.
QString Setting(const char* text) {
    return QString::fromLatin1(text);
}

}  // namespace

QString OpeningOutputFolder(int& useCount) {
    const QString stored = ReadSettingText(Setting(settings::kPathSection),
                                           Setting(settings::kPathNameKey), QString());
    useCount = ReadSettingInt(Setting(settings::kTimesSection), Setting(settings::kTimesKey),
                              settings::kTimesDefaultAtOpen);
    // A use count of 0 shows the videos folder even when a folder is stored.
    return useCount == 0 ? UserVideosFolder() : stored;
}

bool CanWriteInFolder(const QString& folder) {
    if (folder.isEmpty()) {
        return false;
    }
    QFile probe(QDir(folder).filePath(QString::fromLatin1(kProbeFileName)));
    // NewOnly fails when the probe name already exists, so an existing file of that name is
    // neither truncated nor removed.
    if (probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        probe.close();
        probe.remove();
        return true;
    }
    // Someone's own file of that name: writable is all we need to know, and it stays.
    return probe.exists() && probe.open(QIODevice::WriteOnly | QIODevice::Append);
}

FolderCheck CheckOutputFolder(const QString& folder, quint64 requiredBytes) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return FolderCheck::kMissing;
    }
    if (!CanWriteInFolder(folder)) {
        return FolderCheck::kNotWritable;
    }
    // A nullopt free size skips the room check. With a size, 1500000 free bytes against 2000000
    // required gives kNoRoom.
    const std::optional<quint64> freeBytes = TotalFreeBytes(folder);
    if (freeBytes && *freeBytes < requiredBytes) {
        return FolderCheck::kNoRoom;
    }
    return FolderCheck::kOk;
}

bool ConfirmOutputFolder(QWidget* parent, const QString& folder, quint64 requiredBytes,
                         const QString& missingText) {
    switch (CheckOutputFolder(folder, requiredBytes)) {
        case FolderCheck::kOk:
            return true;
        case FolderCheck::kMissing:
            ShowMessageBox(parent, missingText);
            return false;
        case FolderCheck::kNotWritable:
            ShowMessageBox(parent, QString::fromUtf8(kCreateFileFailureText));
            return false;
        case FolderCheck::kNoRoom:
            ShowMessageBox(parent, QString::fromUtf8(kNotEnoughSpaceText));
            return false;
    }
    // Reached only for a value outside the four enumerators.
    return false;
}

QString BrowseForOutputFolder(QWidget* parent, const QString& startFolder) {
    for (;;) {
        const QString chosen =
            ChooseFolder(parent, QString::fromLatin1(kChooseFolderTitle), startFolder);
        if (chosen.isEmpty()) {
            return {};
        }
        // A path that is not a folder reopens the chooser at the same startFolder. An unwritable
        // folder ends Browse instead.
        if (!QFileInfo(chosen).isDir()) {
            ShowMessageBox(parent, QString::fromUtf8(kInvalidFolderText));
            continue;
        }
        if (!CanWriteInFolder(chosen)) {
            ShowMessageBox(parent, QString::fromUtf8(kNoWriteRightText));
            return {};
        }
        // Stored as an absolute path with native separators, the same text OnBrowse puts in the
        // folder field.
        const QString folder = QDir::toNativeSeparators(QFileInfo(chosen).absoluteFilePath());
        WriteSettingText(Setting(settings::kPathSection), Setting(settings::kPathNameKey), folder);
        return folder;
    }
}

QString CleanOutputFileName(const QString& name) {
    QString cleaned;
    cleaned.reserve(name.size());
    const QString forbidden = QString::fromUtf16(kForbiddenFileNameChars);
    for (const QChar c : name) {
        // Drops NUL and every listed character and keeps the rest in order: "a\0b" gives "ab".
        if (c != QChar(u'\0') && !forbidden.contains(c)) {
            cleaned.append(c);
        }
    }
    return cleaned;
}

void CountConfirmedUse(QWidget* parent, const QString& folder) {
    const QString timesSection = Setting(settings::kTimesSection);
    const QString timesKey = Setting(settings::kTimesKey);
    const int useCount = ReadSettingInt(timesSection, timesKey, settings::kTimesDefaultAtStart);
    const int donated = ReadSettingInt(Setting(settings::kDonationSection),
                                       Setting(settings::kDonationKey), settings::kDonationDefault);
    // The reminder appears only while no donation is recorded and the count is non-zero.
    if (donated == 0 && useCount != 0) {
        DonationReminder reminder(parent);
        RunModal(reminder);
    }
    // Read again: a confirmed donation started the count anew.
    const int counted = ReadSettingInt(timesSection, timesKey, settings::kTimesDefaultAtStart);
    WriteSettingInt(timesSection, timesKey, counted + 1);
    WriteSettingText(Setting(settings::kPathSection), Setting(settings::kPathNameKey), folder);
}
