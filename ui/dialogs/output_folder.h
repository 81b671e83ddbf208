// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The output folder and file name rules the two settings dialogs share: the folder shown at
// open, Browse with its existence and write tests, Start's folder checks, the file-name
// clean-up, and the use count with the donation reminder.

#include <QString>
#include <QtGlobal>

class QWidget;

// The folder a settings dialog shows when it opens: PATH/name, or the user's videos folder on
// first use (TIMES/time missing or 0). `useCount` receives TIMES/time.
QString OpeningOutputFolder(int& useCount);

// The write test: creates the probe file in the folder and removes it again. A file of that
// name that was there already is opened for writing and left in place.
bool CanWriteInFolder(const QString& folder);

enum class FolderCheck {
    kOk,
    kMissing,      // no such folder
    kNotWritable,  // the probe file cannot be created
    kNoRoom,       // the volume's free bytes are fewer than required
};
// Start's checks in their order. When the volume's free bytes cannot be read the room check
// passes: the write itself will tell.
FolderCheck CheckOutputFolder(const QString& folder, quint64 requiredBytes);
// The same, showing the failed check's message (`missingText` for a missing folder). True when
// all passed.
bool ConfirmOutputFolder(QWidget* parent, const QString& folder, quint64 requiredBytes,
                         const QString& missingText);

// Browse: the folder chooser, again after a chosen path that does not exist, then the write
// test. Returns the chosen folder, already written to PATH/name, or an empty text when nothing
// changes (cancelled, or the folder cannot be written: its message was shown).
QString BrowseForOutputFolder(QWidget* parent, const QString& startFolder);

// A folder typed or pasted into the folder field, as a path to check: spaces and one pair of
// quotes around it dropped, a file:// address or a leading ~ turned into a path, separators
// tidied. A relative path names no folder the user can know: empty.
QString TypedOutputFolder(const QString& typed);

// The file name without the characters a name may not hold here.
QString CleanOutputFileName(const QString& name);

// The end of a confirmed Start: shows the donation reminder while no donation was confirmed,
// then counts the use in TIMES/time; then remembers the folder in PATH/name.
void CountConfirmedUse(QWidget* parent, const QString& folder);
