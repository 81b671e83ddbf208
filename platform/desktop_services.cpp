// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop_services.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

// Refuses an empty or non-folder path without asking the desktop; otherwise returns whether the
// desktop accepted the request. The path is made absolute, since a relative one would give a
// relative URL.
bool OpenFolderInShell(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

// Same checks for a regular file, so a folder path gives false here.
bool OpenLocalFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

// True only for an http or https address with a host outside the reserved names. Scheme and host
// are compared in lower case.
bool NamesRealWebPage(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        host.isEmpty()) {
        return false;
    }
    // The names kept for examples and tests (RFC 2606) never name a real page.
    for (const char* reserved : {"example.org", "example.com", "example.net", "localhost"}) {
        const QString name = QString::fromLatin1(reserved);
        if (host == name || host.endsWith(QLatin1Char('.') + name)) {
            return false;
        }
    }
    for (const char* reserved : {".invalid", ".test", ".example", ".localhost"}) {
        if (host.endsWith(QLatin1String(reserved))) {
            return false;
        }
    }
    return true;
}

// Unlike NamesRealWebPage, this accepts any scheme and any host. An address with no scheme goes
// through fromUserInput, which turns a bare host name into an http URL.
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

// Nullopt when the folder is missing, when the volume is invalid or not ready, or when Qt reports
// a negative count, which it gives when the free space is unknown.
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
