// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "app/profile_file.h"

namespace {

// Exercises the INI-style profile reader and writer. ReadProfileText and ReadProfileInt look up a
// key inside a section, ignoring case, and return the caller's default whenever the file, section
// or key is missing or the file cannot be decoded. WriteProfileText and WriteProfileInt create or
// rewrite the file. The fixture gives every test its own temporary folder, writes raw bytes there
// with WriteBytes and reads files back byte for byte with FileBytes, so the writer's exact output
// can be compared. Table-driven suites cover the reading rules, and single tests cover length
// limits, format, refusals, corrupt input, interrupted writes, permissions and symbolic links.
class ProfileFileTest : public ::testing::Test {
  protected:
    QString PathOf(const QString& name) const { return folder.filePath(name); }

    // Writes the bytes unchanged, so embedded NUL bytes and broken encodings reach the reader as
    // they are. The default name means repeated calls overwrite the same file.
    QString WriteBytes(const QByteArray& bytes, const QString& name = QStringLiteral("t.ini")) {
        QFile file(PathOf(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QByteArray FileBytes(const QString& path) const {
        QFile file(path);
        // An unreadable file yields an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir folder;
};

// name becomes the test's suffix through the name generator below, so it may hold only letters,
// digits and underscores.
struct TextCase {
    const char* name;
    const char* file;  // nullptr: no file at all
    const char* section;
    const char* key;
    const char* expected;  // read with the default "dflt"
};

// Mixes CRLF and LF endings, a commented-out key, a blank line, values with surrounding blanks,
// quotes and an inner '=', and a later section [dir] that differs from [Dir] only in case. The
// cases below show that the first matching section is the one read, so open gives 0.
const QByteArray kSample =
    "[LANGUAGE]\r\n"
    "name1 = English \r\n"
    "file=english.ini\r\n"
    "; file=commented.ini\r\n"
    "\r\n"
    "[Dir]\n"
    "Open=0\n"
    "quoted=\"  spaced  \"\n"
    "single='x'\n"
    "empty=\n"
    "equals=a=b\n"
    "[Other]\n"
    "file=other.ini\n"
    "[dir]\n"
    "open=second section is not read\n";

class ProfileTextTable : public ProfileFileTest, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ProfileTextTable, ReadsByTheReadingRules) {
    const TextCase& c = GetParam();
    // A null file field points at a path where nothing was written, which tests the missing-file
    // case.
    const QString path =
        c.file ? WriteBytes(QByteArray(c.file)) : PathOf(QStringLiteral("missing.ini"));
    EXPECT_EQ(ReadProfileText(QString::fromUtf8(c.section), QString::fromUtf8(c.key),
                              QStringLiteral("dflt"), path),
              QString::fromUtf8(c.expected));
}

// Blanks around an unquoted value are trimmed, while quotes keep them and are themselves removed.
// An empty value is found and returned as empty, not as the default. Only the first '=' splits key
// from value. A UTF-8 byte-order mark is skipped, and a key above any section header belongs to no
// section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileTextTable,
    ::testing::Values(
        TextCase{"missing_file", nullptr, "LANGUAGE", "file", "dflt"},
        TextCase{"missing_section", kSample.constData(), "PATH", "name", "dflt"},
        TextCase{"missing_key", kSample.constData(), "LANGUAGE", "name2", "dflt"},
        TextCase{"plain", kSample.constData(), "LANGUAGE", "file", "english.ini"},
        TextCase{"blanks_trimmed", kSample.constData(), "LANGUAGE", "name1", "English"},
        TextCase{"section_case", kSample.constData(), "language", "FILE", "english.ini"},
        TextCase{"key_case", kSample.constData(), "DIR", "open", "0"},
        TextCase{"quotes_keep_blanks", kSample.constData(), "dir", "quoted", "  spaced  "},
        TextCase{"single_quotes", kSample.constData(), "dir", "single", "x"},
        TextCase{"empty_value_is_found", kSample.constData(), "dir", "empty", ""},
        TextCase{"first_equals_splits", kSample.constData(), "dir", "equals", "a=b"},
        TextCase{"keys_belong_to_their_section", kSample.constData(), "Other", "file", "other.ini"},
        TextCase{"comment_is_no_key", "[a]\n;k=1\n#k=2\n", "a", "k", "dflt"},
        TextCase{"utf8_bom", "\xEF\xBB\xBF[a]\nk=\xE6\x97\xA5\xE6\x9C\xAC\n", "a", "k",
                 "\xE6\x97\xA5\xE6\x9C\xAC"},
        TextCase{"key_before_any_section", "k=1\n[a]\n", "a", "k", "dflt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileFileTest, CutsLongValuesTo999Characters) {
    const QString path = PathOf(QStringLiteral("long.ini"));
    ASSERT_TRUE(
        WriteProfileText(QStringLiteral("a"), QStringLiteral("k"), QString(1500, 'x'), path));
    // 1500 characters are written, but reading returns only the first 999.
    EXPECT_EQ(ReadProfileText(QStringLiteral("a"), QStringLiteral("k"), {}, path),
              QString(999, 'x'));
    ASSERT_TRUE(
        WriteProfileText(QStringLiteral("a"), QStringLiteral("k"), QString(999, 'y'), path));
    EXPECT_EQ(ReadProfileText(QStringLiteral("a"), QStringLiteral("k"), {}, path).size(), 999);
    // A character outside the basic plane is never cut in half.
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 998 'z' plus a two-unit surrogate pair make 1000 UTF-16 units. Cutting at 999 would split
    // the pair, so the whole pair is dropped and 998 units remain.
    ASSERT_TRUE(
        WriteProfileText(QStringLiteral("a"), QStringLiteral("k"), QString(998, 'z') + face, path));
    EXPECT_EQ(ReadProfileText(QStringLiteral("a"), QStringLiteral("k"), {}, path),
              QString(998, 'z'));
}

struct IntCase {
    const char* value;  // nullptr: the key is missing
    int expected;       // read with the default 7
};

class ProfileIntTable : public ProfileFileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ProfileIntTable, ReadsTheLeadingDecimalNumber) {
    const IntCase& c = GetParam();
    // With a null value the section holds no key line at all, which tests the missing-key default.
    const QByteArray text = c.value ? "[n]\nk=" + QByteArray(c.value) + "\n" : "[n]\n";
    // Section N and key K are read from a file that spells them n and k, so integer lookups also
    // ignore case.
    EXPECT_EQ(ReadProfileInt(QStringLiteral("N"), QStringLiteral("K"), 7, WriteBytes(text)),
              c.expected);
}

// Only a leading decimal number counts: "12abc" gives 12, "3.9" gives 3, and "0x10" stops after
// its 0. A value with no digits gives 0 rather than the default, while an empty value gives the
// default 7. Numbers beyond int range clamp to 2147483647 and -2147483648. The minimum is written
// as -2147483647 - 1 because the literal 2147483648 does not fit in int.
INSTANTIATE_TEST_SUITE_P(Cases, ProfileIntTable,
                         ::testing::Values(IntCase{nullptr, 7}, IntCase{"", 7}, IntCase{"42", 42},
                                           IntCase{"-1", -1}, IntCase{"+3", 3},
                                           IntCase{"12abc", 12}, IntCase{"abc", 0},
                                           IntCase{"3.9", 3}, IntCase{"0x10", 0},
                                           IntCase{"99999999999", 2147483647},
                                           IntCase{"-99999999999", -2147483647 - 1}));

TEST_F(ProfileFileTest, ReadsIntegerFromMissingFileAsDefault) {
    EXPECT_EQ(ReadProfileInt(QStringLiteral("TIMES"), QStringLiteral("time"), 1,
                             PathOf(QStringLiteral("none.ini"))),
              1);
}

TEST_F(ProfileFileTest, WriteCreatesFileSectionAndKeyAndReplacesValues) {
    const QString path = PathOf(QStringLiteral("sub.ini"));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("PATH"), QStringLiteral("name"),
                                 QStringLiteral("/home/u/Videos"), path));
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("CUT"), QStringLiteral("quality"), 3, path));
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("CUT"), QStringLiteral("size"), -1, path));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("path"), QStringLiteral("NAME"),
                                 QStringLiteral("/tmp/out"), path));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("PATH"), QStringLiteral("spaced"),
                                 QStringLiteral(" ends with blank "), path));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("PATH"), QStringLiteral("quoted"),
                                 QStringLiteral("\"q\""), path));

    // The expected bytes show the writer's format. Sections appear in order of creation, keys in
    // order of creation within them, a blank line separates sections and lines end in LF. The
    // write to path/NAME replaced name in place and kept its first spelling. A value with blanks
    // at either end is wrapped in quotes, and so is one that itself starts and ends with quotes.
    EXPECT_EQ(FileBytes(path),
              "[PATH]\nname=/tmp/out\nspaced=\" ends with blank \"\nquoted=\"\"q\"\"\n\n"
              "[CUT]\nquality=3\nsize=-1\n");
    EXPECT_EQ(ReadProfileText(QStringLiteral("PATH"), QStringLiteral("name"), {}, path),
              QStringLiteral("/tmp/out"));
    EXPECT_EQ(ReadProfileText(QStringLiteral("PATH"), QStringLiteral("spaced"), {}, path),
              QStringLiteral(" ends with blank "));
    EXPECT_EQ(ReadProfileText(QStringLiteral("PATH"), QStringLiteral("quoted"), {}, path),
              QStringLiteral("\"q\""));
    // -1 is stored as plain text and read back through a section name given in a different case.
    EXPECT_EQ(ReadProfileInt(QStringLiteral("cut"), QStringLiteral("size"), 0, path), -1);
}

TEST_F(ProfileFileTest, WriteKeepsTheRestOfTheFile) {
    // CRLF endings in an existing file become LF on rewrite, and its comment line and blank
    // separator survive.
    const QString path = WriteBytes(
        "; shipped defaults\r\n[LANGUAGE]\r\nname1=English\r\nfile=english.ini\r\n\r\n"
        "[DIR]\r\nopen=1\r\n");
    ASSERT_TRUE(WriteProfileText(QStringLiteral("language"), QStringLiteral("File"),
                                 QStringLiteral("german.ini"), path));
    ASSERT_TRUE(WriteProfileText(QStringLiteral("LANGUAGE"), QStringLiteral("name2"),
                                 QStringLiteral("Español"), path));
    // The replaced key keeps the file's spelling "file" rather than the written "File". The new
    // key name2 goes at the end of its section, before the blank line that closes it, and is
    // encoded as UTF-8.
    EXPECT_EQ(FileBytes(path),
              "; shipped defaults\n[LANGUAGE]\nname1=English\nfile=german.ini\n"
              "name2=Espa\xC3\xB1ol\n\n[DIR]\nopen=1\n");
}

TEST_F(ProfileFileTest, RefusesWritesThatWouldBreakTheFormat) {
    const QString path = PathOf(QStringLiteral("r.ini"));
    // Each refused write would produce a line the reader could not map back: a value with a line
    // break, a section name with ']', a key with '=', or an empty section name.
    EXPECT_FALSE(WriteProfileText(QStringLiteral("PATH"), QStringLiteral("name"),
                                  QStringLiteral("two\nlines"), path));
    EXPECT_FALSE(WriteProfileText(QStringLiteral("PA]TH"), QStringLiteral("name"), {}, path));
    EXPECT_FALSE(WriteProfileText(QStringLiteral("PATH"), QStringLiteral("a=b"), {}, path));
    EXPECT_FALSE(WriteProfileText(QString(), QStringLiteral("k"), {}, path));
    // No refused call may create the file.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ProfileFileTest, CorruptFilesReadAsEveryKeyMissing) {
    // Each of these must read as if every key were missing: NUL bytes, bytes that are not valid
    // UTF-8, UTF-16 text and binary data.
    const QByteArray corrupt[] = {
        QByteArray("[a]\nk=1\n\0\0garbage", 17),              // NUL bytes
        QByteArray("[a]\nk=caf\xE9\n"),                       // Latin-1, not UTF-8
        QByteArray("\xFF\xFE[\0a\0]\0\n\0k\0=\0\x31\0", 16),  // UTF-16
        QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR", 16),
    };
    for (const QByteArray& bytes : corrupt) {
        const QString path = WriteBytes(bytes);
        EXPECT_EQ(
            ReadProfileText(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("d"), path),
            QStringLiteral("d"));
        EXPECT_EQ(ReadProfileInt(QStringLiteral("a"), QStringLiteral("k"), 5, path), 5);
    }
    // A folder in place of the file behaves as a missing file too.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("dir.ini")));
    EXPECT_EQ(ReadProfileText(QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("d"),
                              PathOf(QStringLiteral("dir.ini"))),
              QStringLiteral("d"));
}

// Whatever a file holds, reading never fails and a written value reads back unchanged.
TEST_F(ProfileFileTest, RandomFilesReadSafelyAndKeepWrittenValues) {
    // The length 18 must be given because the alphabet holds a NUL byte, which would otherwise end
    // the literal there.
    const QByteArray alphabet("[]=;\"' \t\r\naAkK\0\xC3\xA9\xFF", 18);
    // A fixed seed makes every run produce the same files, and each failure prints the file's
    // bytes in hex so the case can be rebuilt.
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> length(0, 120);
    for (int round = 0; round < 80; ++round) {
        QByteArray bytes;
        for (int i = length(random); i > 0; --i) {
            bytes.append(alphabet[pick(random)]);
        }
        const QString path = WriteBytes(bytes);
        // The results are ignored: these calls only have to return without failing on any
        // generated content.
        ReadProfileText(QStringLiteral("a"), QStringLiteral("k"), QString(), path);
        ReadProfileInt(QStringLiteral("A"), QStringLiteral("K"), 0, path);
        // The value has blanks at both ends, a quote, an '=' and brackets, so every round needs
        // quoting and must survive whatever bytes surround it. It is written as a/k and read back
        // as A/K.
        const QString value = QStringLiteral(" v%1 \"=[x] ").arg(round);
        ASSERT_TRUE(WriteProfileText(QStringLiteral("a"), QStringLiteral("k"), value, path))
            << bytes.toHex().constData();
        ASSERT_EQ(ReadProfileText(QStringLiteral("A"), QStringLiteral("K"), QString(), path), value)
            << bytes.toHex().constData();
    }
}

TEST_F(ProfileFileTest, WriteOverCorruptFileStartsAFreshOne) {
    const QString path = WriteBytes(QByteArray("\0\0\0\0", 4));
    // A file that cannot be decoded is not refused: the write replaces it with a file holding only
    // the new section and key.
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("DIR"), QStringLiteral("open"), 0, path));
    EXPECT_EQ(FileBytes(path), "[DIR]\nopen=0\n");
}

TEST_F(ProfileFileTest, InterruptedWriteLeavesTheOldFileWhole) {
    const QByteArray old = "[LANGUAGE]\nfile=english.ini\n";
    const QString path = WriteBytes(old);
    QByteArray seenInTemporary;
    QByteArray seenInFinal;
    // The write stops just before the rename: the new text is complete in the temporary
    // file, the old file is untouched.
    const bool written = WriteProfileText(
        QStringLiteral("LANGUAGE"), QStringLiteral("file"), QStringLiteral("french.ini"), path,
        [&](const QString& temporaryPath, const QString& finalPath) {
            // The hook runs once the new text is complete in a temporary file. That file sits in
            // the same folder as the target, so the final rename stays within one filesystem.
            // Returning false stops the write.
            EXPECT_EQ(QFileInfo(temporaryPath).absolutePath(), QFileInfo(finalPath).absolutePath());
            seenInTemporary = FileBytes(temporaryPath);
            seenInFinal = FileBytes(finalPath);
            return false;
        });
    EXPECT_FALSE(written);
    EXPECT_EQ(seenInTemporary, "[LANGUAGE]\nfile=french.ini\n");
    EXPECT_EQ(seenInFinal, old);
    EXPECT_EQ(FileBytes(path), old);
    // The stopped write must remove its temporary file, leaving only the original in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("t.ini")});

    ASSERT_TRUE(WriteProfileText(QStringLiteral("LANGUAGE"), QStringLiteral("file"),
                                 QStringLiteral("french.ini"), path));
    EXPECT_EQ(FileBytes(path), "[LANGUAGE]\nfile=french.ini\n");
    // A completed write also leaves no temporary file behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("t.ini")});
}

TEST_F(ProfileFileTest, ReadOnlyFileKeepsItsValues) {
    // The superuser bypasses file permission bits, so the refusal could not be observed.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    const QString path = WriteBytes("[a]\nk=1\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser));
    // The write fails because the file cannot be replaced, and the old content stays.
    EXPECT_FALSE(WriteProfileInt(QStringLiteral("a"), QStringLiteral("k"), 2, path));
    EXPECT_EQ(FileBytes(path), "[a]\nk=1\n");
}

TEST_F(ProfileFileTest, WriteKeepsPermissionsAndSymbolicLinks) {
    const QString target = WriteBytes("[a]\nk=1\n", QStringLiteral("real.ini"));
    // Group read and write bits are included, so the check below would catch a file recreated with
    // default permissions.
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ReadUser | QFileDevice::WriteUser |
                             QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    ASSERT_TRUE(QFile::setPermissions(target, permissions));
    const QString link = PathOf(QStringLiteral("link.ini"));
    ASSERT_TRUE(QFile::link(target, link));

    // Writing through the link must change the target's content, leave the link a link, and keep
    // the target's exact permissions.
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("a"), QStringLiteral("k"), 2, link));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(FileBytes(target), "[a]\nk=2\n");
    EXPECT_EQ(QFile::permissions(target), permissions);
}

}  // namespace
