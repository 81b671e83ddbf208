// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/profile_file.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

namespace {

// The UTF-8 byte order mark; sizeof counts the terminator, hence the - 1 when it is stripped.
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
constexpr QFileDevice::Permissions kNewFilePermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
    QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The lines of a file; nullopt when it exists but cannot be read. A missing file and a file
// that is not UTF-8 text both give no lines.
std::optional<QStringList> LoadLines(const QString& filePath) {
    QFile file(filePath);
    // A missing file gives an empty list rather than nullopt, so a read gives the default and a
    // write creates the file.
    if (!file.exists()) {
        return QStringList();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    // NUL bytes mark content that is not text; such a file reads as having no lines.
    if (bytes.contains('\0')) {
        return QStringList();
    }
    if (bytes.startsWith(kUtf8Bom)) {
        bytes.remove(0, sizeof(kUtf8Bom) - 1);
    }
    // The whole buffer is decoded at once; hasError reports any invalid sequence, and such a file
    // also reads as having no lines.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return QStringList();
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
    }
    // A final newline leaves an empty last element ("a\nb\n" splits into a, b and an empty
    // string); dropping it keeps SaveLines, which appends one newline, from adding a blank line on
    // every write.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

bool IsComment(QStringView trimmed) {
    return trimmed.startsWith(QLatin1Char(';')) || trimmed.startsWith(QLatin1Char('#'));
}

// The name of a "[section]" line, or nullopt for any other line.
std::optional<QStringView> SectionName(QStringView trimmed) {
    if (!trimmed.startsWith(QLatin1Char('['))) {
        return std::nullopt;
    }
    const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
    // Without a closing bracket the rest of the line is the name, so "[video" opens section video.
    const QStringView name = close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
    return name.trimmed();
}

bool SameName(QStringView a, const QString& b) {
    return a.compare(QStringView(b).trimmed(), Qt::CaseInsensitive) == 0;
}

// Where Locate found things; lastEntryLine starts at the header, so a key added to an empty
// section goes right after it.
struct KeyLocation {
    qsizetype sectionLine = -1;    // the first "[section]" line of that name, or -1
    qsizetype keyLine = -1;        // the first line of the key in that section, or -1
    qsizetype lastEntryLine = -1;  // the last non-blank line of that section
};

// Only the first section with a matching name is scanned: the next header after it ends the
// search, so a later section of the same name is never read or written. Comments count as entries
// for lastEntryLine but never as keys; blank lines count as neither.
KeyLocation Locate(const QStringList& lines, const QString& section, const QString& key) {
    KeyLocation location;
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringView trimmed = QStringView(lines[i]).trimmed();
        if (const auto name = SectionName(trimmed)) {
            if (inSection) {
                break;
            }
            inSection = SameName(*name, section);
            if (inSection) {
                location.sectionLine = i;
                location.lastEntryLine = i;
            }
            continue;
        }
        if (!inSection || trimmed.isEmpty()) {
            continue;
        }
        location.lastEntryLine = i;
        if (IsComment(trimmed)) {
            continue;
        }
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        // equals > 0 skips a line that starts with '=', since it has no key name.
        if (equals > 0 && SameName(trimmed.left(equals).trimmed(), key)) {
            location.keyLine = i;
            return location;
        }
    }
    return location;
}

bool IsQuote(QChar c) {
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

QString Unquoted(QStringView value) {
    // Only a matching pair is removed: 'a' gives a, but a value opening with ' and closing with "
    // keeps both marks.
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front()) {
        return value.mid(1, value.size() - 2).toString();
    }
    return value.toString();
}

// Blanks around a value and enclosing quotes are dropped when it is read; quoting keeps both.
QString Stored(const QString& text) {
    // A text with a leading or trailing blank, or one already wrapped in matching quotes, gets one
    // extra pair of quotes, so Unquoted removes just that pair and the text reads back unchanged.
    const bool needsQuotes =
        !text.isEmpty() &&
        (text.front().isSpace() || text.back().isSpace() ||
         (text.size() >= 2 && IsQuote(text.front()) && text.back() == text.front()));
    return needsQuotes ? QLatin1Char('"') + text + QLatin1Char('"') : text;
}

QString CutToBuffer(QString text) {
    // Example: a text of 1200 characters is cut to 999; if the 999th is the first half of a
    // surrogate pair, 998 remain.
    if (text.size() > kProfileTextMaxChars) {
        text.truncate(kProfileTextMaxChars);
        if (text.back().isHighSurrogate()) {
            text.chop(1);  // never leave half of a character
        }
    }
    return text;
}

bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool IsWritableName(const QString& section, const QString& key) {
    const QString trimmedKey = key.trimmed();
    // Names that would not read back as written are refused: ']' in a section would end its header
    // early, '=' in a key would move the split, and a key starting with '[', ';' or '#' would read
    // as a header or a comment.
    return !section.trimmed().isEmpty() && !trimmedKey.isEmpty() && !HasLineBreak(section) &&
           !HasLineBreak(key) && !section.contains(QLatin1Char(']')) &&
           !key.contains(QLatin1Char('=')) && !trimmedKey.startsWith(QLatin1Char('[')) &&
           !IsComment(trimmedKey);
}

bool RenameOver(const QString& temporaryPath, const QString& finalPath) {
    // On POSIX, std::rename replaces an existing target in one step, so readers see either the old
    // file or the new one.
    return std::rename(QFile::encodeName(temporaryPath).constData(),
                       QFile::encodeName(finalPath).constData()) == 0;
}

bool SaveLines(const QStringList& lines, const QString& filePath, const ProfilePublish& publish) {
    QString target = filePath;
    const QFileInfo info(filePath);
    if (info.isSymLink()) {
        target = info.symLinkTarget();  // replace the file the link points to, keep the link
    }
    const QFileInfo old(target);
    if (old.exists() && !old.isWritable()) {
        return false;  // a file made read-only keeps its values
    }
    // The temporary file is created in the target's own folder so that the rename stays within one
    // file system.
    QTemporaryFile temporary(target + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) {
        return false;
    }
    // Lines are joined with LF only, so a file that had CRLF endings is written back with LF.
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    const bool written = temporary.write(bytes) == bytes.size() && temporary.flush() &&
                         ::fsync(temporary.handle()) == 0;
    temporary.close();
    // The replacement takes over the old file's mode; a new file gets kNewFilePermissions.
    temporary.setPermissions(old.exists() ? old.permissions() : kNewFilePermissions);
    if (!written || !publish(temporary.fileName(), target)) {
        return false;  // the temporary file is removed, the old file stays as it was
    }
    // The file now lives under the final name, so the destructor must not try to remove it.
    temporary.setAutoRemove(false);
    return true;
}

// The leading decimal number of a text, held within the range of int.
int LeadingInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // The magnitude is capped at INT_MAX + 1 so it cannot overflow and INT_MIN stays reachable:
    // "-99999999999" gives INT_MIN, "99999999999" gives INT_MAX, "+12ab" gives 12 and "ab" gives
    // 0.
    constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 magnitude = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        magnitude = std::min(magnitude * 10 + (text[i].unicode() - '0'), kLimit);
    }
    const qint64 value = negative ? -magnitude : magnitude;
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

}  // namespace

QString ReadProfileText(const QString& section, const QString& key, const QString& defaultText,
                        const QString& filePath) {
    const std::optional<QStringList> lines = LoadLines(filePath);
    // An unreadable file gives the default, the same as a missing key.
    if (!lines) {
        return CutToBuffer(defaultText);
    }
    const KeyLocation location = Locate(*lines, section, key);
    if (location.keyLine < 0) {
        return CutToBuffer(defaultText);
    }
    const QStringView line = QStringView((*lines)[location.keyLine]).trimmed();
    // The value starts after the first '=', so "a=b=c" reads as b=c.
    const QStringView value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    return CutToBuffer(Unquoted(value));
}

int ReadProfileInt(const QString& section, const QString& key, int defaultValue,
                   const QString& filePath) {
    const QString text = ReadProfileText(section, key, QString(), filePath);
    // An empty or missing value gives the default; a non-empty value without leading digits gives
    // 0.
    return text.isEmpty() ? defaultValue : LeadingInteger(text);
}

bool WriteProfileText(const QString& section, const QString& key, const QString& text,
                      const QString& filePath, const ProfilePublish& publish) {
    if (!IsWritableName(section, key) || HasLineBreak(text)) {
        return false;
    }
    std::optional<QStringList> lines = LoadLines(filePath);
    if (!lines) {
        return false;  // never replace a file we could not read
    }
    const QString entry = key.trimmed() + QLatin1Char('=') + Stored(text);
    const KeyLocation location = Locate(*lines, section, key);
    if (location.keyLine >= 0) {
        const QString& old = (*lines)[location.keyLine];
        // The existing key keeps its own spelling and letter case; only its value changes.
        const QString oldKey = old.left(old.indexOf(QLatin1Char('='))).trimmed();
        (*lines)[location.keyLine] = oldKey + QLatin1Char('=') + Stored(text);
    } else if (location.sectionLine >= 0) {
        // A new key goes right after the section's last non-blank line, so blank lines that
        // separate it from the next section stay below it.
        lines->insert(location.lastEntryLine + 1, entry);
    } else {
        // A missing section is appended at the end, after one blank line unless the file already
        // ends with one or is empty.
        if (!lines->isEmpty() && !lines->back().trimmed().isEmpty()) {
            lines->append(QString());
        }
        lines->append(QLatin1Char('[') + section.trimmed() + QLatin1Char(']'));
        lines->append(entry);
    }
    return SaveLines(*lines, filePath, publish);
}

bool WriteProfileText(const QString& section, const QString& key, const QString& text,
                      const QString& filePath) {
    return WriteProfileText(section, key, text, filePath, RenameOver);
}

bool WriteProfileInt(const QString& section, const QString& key, int value,
                     const QString& filePath) {
    return WriteProfileText(section, key, QString::asprintf("%d", value), filePath);
}
