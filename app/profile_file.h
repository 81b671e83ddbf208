// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading and writing initialisation files ("[section]" lines opening sections, "key=value"
// lines): setting.ini and the language files. This is the one module that touches their text.
//
// Reading rules: section and key names match without regard to case; a missing file, section or
// key gives the default; a text value holds at most kProfileTextBufferChars - 1 characters (a
// longer one is cut); an integer is the leading decimal number of the text. Blanks around a value
// are dropped, and one pair of enclosing quotes (" or ') is removed, so a value that must keep
// its blanks is written quoted. Files are UTF-8; a file that is not valid UTF-8 or holds NUL
// bytes reads as a file in which every key is missing. Every call reads the file anew.
//
// A write creates the file, the section and the key as needed and replaces an existing value.
// It never leaves a half-written file: the new text goes to a temporary file beside the old one,
// which is then renamed over it.

#include <QString>
#include <functional>

// The read buffer of a text value, in UTF-16 characters, including the terminator it once had.
inline constexpr int kProfileTextBufferChars = 1000;
inline constexpr int kProfileTextMaxChars = kProfileTextBufferChars - 1;

QString ReadProfileText(const QString& section, const QString& key, const QString& defaultText,
                        const QString& filePath);
int ReadProfileInt(const QString& section, const QString& key, int defaultValue,
                   const QString& filePath);

// False when the file could not be written (or an existing one could not be read); the old file
// is then left as it was. Names and values cannot hold line breaks; such a write is refused.
bool WriteProfileText(const QString& section, const QString& key, const QString& text,
                      const QString& filePath);
// The value is stored as decimal text ("%d").
bool WriteProfileInt(const QString& section, const QString& key, int value,
                     const QString& filePath);

// Publishes a completely written temporary file under the final name. The default renames it
// over the old file in one step; tests replace it to stop a write just before that step.
using ProfilePublish = std::function<bool(const QString& temporaryPath, const QString& finalPath)>;
bool WriteProfileText(const QString& section, const QString& key, const QString& text,
                      const QString& filePath, const ProfilePublish& publish);
