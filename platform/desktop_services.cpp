// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

bool OpenFolderInShell(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

bool OpenWebPage(const QString& address) {
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    QUrl url(trimmed, QUrl::StrictMode);
    if (url.scheme().isEmpty()) {
        url = QUrl::fromUserInput(trimmed);
    }
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}

QString UserVideosFolder() {
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (!videos.isEmpty() && QFileInfo(videos).isDir()) {
        return QDir::toNativeSeparators(videos);
    }
    return QDir::toNativeSeparators(QDir::homePath());
}

std::optional<quint64> TotalFreeBytes(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return std::nullopt;
    }
    const QStorageInfo volume(folder);
    if (!volume.isValid() || !volume.isReady() || volume.bytesFree() < 0) {
        return std::nullopt;
    }
    return static_cast<quint64>(volume.bytesFree());
}
