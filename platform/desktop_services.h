// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The desktop's services the windows use: opening a folder or a web page with the user's
// default handler, the user's videos folder, and the free space of a volume.

#include <QString>
#include <QtGlobal>
#include <optional>

// False when the folder does not exist or no handler could be started.
bool OpenFolderInShell(const QString& folder);
// Opens a local file (a shipped page) with the user's default handler; false when it does not
// exist or no handler could be started.
bool OpenLocalFile(const QString& path);
// Whether an address names a page that can exist: a web address whose host is not one of the
// names reserved for examples and tests (example.org, .invalid, .test, localhost).
bool NamesRealWebPage(const QString& address);
// False for an empty or malformed address, or when no handler could be started. An address
// without a scheme ("www.example.org") is taken as a web address.
bool OpenWebPage(const QString& address);

// The user's videos folder; the home folder when the system names none that exists.
QString UserVideosFolder();

// The total free bytes (not only those available to this user) of the volume holding the
// folder; nullopt when that cannot be read (no such folder, a volume that is not ready).
std::optional<quint64> TotalFreeBytes(const QString& folder);
