// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/desktop_services.h"
#include "platform/dialog_units.h"
#include "platform/message_box.h"

namespace {

// Checks the platform helpers through their public calls. Dialog units are converted and compared
// with a table of expected pixel values. Free-space and folder queries run against the real
// filesystem. Shell and web requests that cannot be opened must be refused. A process-wide
// message-box hook answers in place of a user. Each test stands alone, except that the hook test
// swaps the hook and puts the previous one back before it checks what the hook saw.
struct UnitCase {
    DialogFont font;
    int units;
    int pixelsX;
    int pixelsY;
};

class DialogUnitTable : public ::testing::TestWithParam<UnitCase> {};

TEST_P(DialogUnitTable, ConvertsWithTheTemplateFontsBaseUnits) {
    const UnitCase& c = GetParam();
    EXPECT_EQ(DialogUnitsToPixelsX(c.font, c.units), c.pixelsX);
    EXPECT_EQ(DialogUnitsToPixelsY(c.font, c.units), c.pixelsY);
}

// The expected values equal units times 1.5 across and 1.625 down for ShellDlg8, and 1.75 and
// 1.875 for ShellDlg9, rounded to the nearest pixel with halves going up. So 324 gives 486 and
// 526.5 → 527, 362 gives 633.5 → 634 and 678.75 → 679, and -2 gives -3 and -3.25 → -3.
INSTANTIATE_TEST_SUITE_P(Cases, DialogUnitTable,
                         ::testing::Values(UnitCase{DialogFont::ShellDlg8, 0, 0, 0},
                                           UnitCase{DialogFont::ShellDlg8, 1, 2,
                                                    2},  // 1.5 and 1.625 round up
                                           UnitCase{DialogFont::ShellDlg8, 8, 12, 13},
                                           UnitCase{DialogFont::ShellDlg8, 324, 486, 527},
                                           UnitCase{DialogFont::ShellDlg8, -2, -3, -3},
                                           UnitCase{DialogFont::ShellDlg9, 1, 2, 2},
                                           UnitCase{DialogFont::ShellDlg9, 8, 14, 15},
                                           UnitCase{DialogFont::ShellDlg9, 472, 826, 885},
                                           UnitCase{DialogFont::ShellDlg9, 362, 634, 679}));

// Each edge is scaled on its own: 21 × 1.5 = 31.5 → 32, 32 × 1.625 = 52, 12 × 1.5 = 18 and 26 ×
// 1.625 = 42.25 → 42.
TEST(DialogUnits, RectanglesConvertEachEdge) {
    // Radio 1189 of the cut settings dialog: 21,32 12x26.
    EXPECT_EQ(DialogRectToPixels(DialogFont::ShellDlg8, 21, 32, 12, 26), QRect(32, 52, 18, 42));
    EXPECT_EQ(DialogSizeToPixels(DialogFont::ShellDlg9, 472, 362), QSize(826, 679));
    // Only the order is checked: the ShellDlg9 template font must be larger in pixels than the
    // ShellDlg8 one.
    EXPECT_GT(DialogTemplateFont(DialogFont::ShellDlg9).pixelSize(),
              DialogTemplateFont(DialogFont::ShellDlg8).pixelSize());
}

TEST(DesktopServices, FreeBytesAreTheVolumesTotalFreeBytes) {
    QTemporaryDir folder;
    const std::optional<quint64> free = TotalFreeBytes(folder.path());
    ASSERT_TRUE(free.has_value());
    struct statvfs volume {};
    ASSERT_EQ(statvfs(QFile::encodeName(folder.path()).constData(), &volume), 0);
    // f_bfree counts every free block, including any reserved for the superuser, and f_frsize is
    // the unit those blocks are counted in.
    const double expected = double(volume.f_bfree) * double(volume.f_frsize);
    // The margin of 1% plus 64 MiB allows for other processes changing the free space between the
    // two queries.
    EXPECT_NEAR(double(*free), expected, expected * 0.01 + 64.0 * 1024 * 1024);
    // A path that does not exist and an empty path both give no value rather than zero.
    EXPECT_FALSE(TotalFreeBytes(folder.filePath(QStringLiteral("missing"))).has_value());
    EXPECT_FALSE(TotalFreeBytes(QString()).has_value());
}

TEST(DesktopServices, VideosFolderExists) {
    EXPECT_TRUE(QFileInfo(UserVideosFolder()).isDir());
}

TEST(DesktopServices, RefusesWhatCannotBeOpened) {
    QTemporaryDir folder;
    // Every call here must return false: a folder that does not exist, an empty path, and web
    // addresses that are empty, blank or cannot be parsed.
    EXPECT_FALSE(OpenFolderInShell(folder.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(OpenFolderInShell(QString()));
    EXPECT_FALSE(OpenWebPage(QString()));
    EXPECT_FALSE(OpenWebPage(QStringLiteral("   ")));
    EXPECT_FALSE(OpenWebPage(QStringLiteral("http://[broken")));
}

TEST(MessageBoxes, HookAnswersInsteadOfTheUser) {
    std::vector<MessageBoxRequest> seen;
    // The hook records each request and answers yes only to the text "cancel?", so the two
    // AskYesNo calls below get opposite answers without any dialog.
    const MessageBoxHook previous = SetMessageBoxHook([&](const MessageBoxRequest& request) {
        seen.push_back(request);
        return request.text == QStringLiteral("cancel?");
    });
    ShowMessageBox(nullptr, QStringLiteral("done"));
    EXPECT_TRUE(AskYesNo(nullptr, QStringLiteral("cancel?")));
    EXPECT_FALSE(AskYesNo(nullptr, QStringLiteral("other"), QStringLiteral("Caption")));
    // The earlier hook is restored before any assertion runs, so a failing check cannot leave this
    // test's hook in place for later tests.
    SetMessageBoxHook(previous);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].isQuestion);
    // With no caption given, the request carries the application name as its caption.
    EXPECT_EQ(seen[0].caption, QStringLiteral("Trimbly"));
    EXPECT_TRUE(seen[1].isQuestion);
    EXPECT_EQ(seen[2].caption, QStringLiteral("Caption"));
}

}  // namespace
