// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers the main window is built on: its template, control ids, colours, timers and the
// texts it shows. Picture numbers live in platform/resource_ids.h, the controls' own numbers in
// controls/control_constants.h.

#include <cstdint>

#include "platform/dialog_units.h"

// ---- Window template 102: 472 x 362 units of "MS Shell Dlg" 9 point ----
inline constexpr int kMainDialogTemplate = 102;
inline constexpr DialogFont kMainDialogFont = DialogFont::ShellDlg9;
inline constexpr int kMainDialogWidthUnits = 472;
inline constexpr int kMainDialogHeightUnits = 362;

// ---- Control ids (each widget's object name) ----
inline constexpr int kIdCutMode = 11286;      // mode button: cut
inline constexpr int kIdJoinMode = 11287;     // mode button: join
inline constexpr int kIdProductLabel = 1288;  // product and version, always hidden
inline constexpr int kIdDonateLink = 1279;
inline constexpr int kIdHowToLink = 1180;
inline constexpr int kIdLanguageLabel = 1278;
inline constexpr int kIdLanguageList = 1105;
inline constexpr int kIdMinimise = 11135;
inline constexpr int kIdClose = 1096;
inline constexpr int kIdFileNameLabel = 1280;  // name of the loaded file
inline constexpr int kIdPreview = 1139;
inline constexpr int kIdAddLarge = 1000;  // large add button over the empty preview
inline constexpr int kIdFileList = 1114;  // join list
inline constexpr int kIdSeekSlider = 1140;
inline constexpr int kIdOpenFile = 1183;
inline constexpr int kIdPlayPause = 1188;
inline constexpr int kIdStop = 1282;
inline constexpr int kIdPositionLabel = 1155;
inline constexpr int kIdDurationLabel = 1022;
inline constexpr int kIdStartPoint = 1154;
inline constexpr int kIdEndPoint = 1149;
inline constexpr int kIdStartCaption = 1018;
inline constexpr int kIdEndCaption = 1019;
inline constexpr int kIdLengthCaption = 1157;
inline constexpr int kIdLengthLabel = 1025;
inline constexpr int kIdStartText = 1023;  // hidden edit: start time as text
inline constexpr int kIdEndText = 1024;    // hidden edit: end time as text
inline constexpr int kIdConvert = 1004;
inline constexpr int kIdMerge = 1099;
inline constexpr int kIdAddFiles = 1255;
inline constexpr int kIdRemoveFile = 1254;
inline constexpr int kIdRemoveAll = 1281;
inline constexpr int kIdMoveUp = 1283;
inline constexpr int kIdMoveDown = 1003;
inline constexpr int kIdStartTime = 1981;  // time control, made at start-up
inline constexpr int kIdEndTime = 1982;

// ---- The cut list (cut mode), our own controls beside the template's ----
inline constexpr int kIdCutListAdd = 2101;  // adds the marked clip to the cut list
inline constexpr int kIdCutList = 2102;     // the segments, over the right of the preview
struct DialogRectUnits {
    int x, y, width, height;
};
// In the cut bar between the end point button and the length caption.
// Under the two mark buttons, so a long clip-length caption keeps the room to its left.
inline constexpr DialogRectUnits kCutListAddRect = {249, 327, 38, 14};
inline constexpr DialogRectUnits kCutListRect = {318, 38, 147, 214};
inline constexpr int kCutListColumnCount = 3;  // start, end, length
inline constexpr char kCutListAddCaption[] = "+";
// The cut bar's dark buttons and the join list's colours.
inline constexpr char kCutListAddStyle[] =
    "QPushButton { background: #434B55; color: #FFFFFF; border: none; border-radius: 3px; "
    "font-weight: bold; } QPushButton:hover { background: #56606C; }";
inline constexpr char kCutListStyle[] =
    "QTreeWidget { background: #1D1D1D; color: #FFFFFF; border: 1px solid #2E353F; } "
    "QHeaderView::section { background: #2E353F; color: #FFFFFF; border: none; padding: 2px; }";
inline constexpr char kCutListFilePatterns[] = "Cut lists (*.txt *.cutlist);;All files (*)";

// ---- Time controls: the parts written with SetPart ----
inline constexpr int kTimePartHours = 0;
inline constexpr int kTimePartMinutes = 2;
inline constexpr int kTimePartSeconds = 4;
inline constexpr int kTimePartMilliseconds = 6;

// ---- Keyboard of the cut view: Left and Right move the position by this much ----
inline constexpr int kKeyboardStepMs = 5000;
inline constexpr int kKeyboardShortStepMs = 1000;  // with Shift

// The time a direct cut really starts at, under the rows of the start and end points.
inline constexpr int kDirectCutStartGap = 4;
inline constexpr int kDirectCutStartHeight = 16;
inline constexpr uint32_t kDirectCutStartRgb = 0xF0C040;  // the key-frame ticks' colour
// The picture over the slider where the pointer is.
inline constexpr int kHoverPictureWidth = 160;
inline constexpr int kHoverPictureHeight = 90;
inline constexpr int kHoverPictureGap = 4;

// ---- Seek slider ----
inline constexpr int kSeekRangeMin = 0;
inline constexpr int kSeekRangeMax = 1000;  // thousandths of the duration
inline constexpr int kSeekMarginLeft = 0;
inline constexpr int kSeekMarginTop = -2;
inline constexpr int kSeekMarginRight = 0;
inline constexpr int kSeekMarginBottom = 0;

// ---- Time controls: placed after their captions, in pixels ----
inline constexpr int kTimeControlRise = 5;  // top above the caption's top
inline constexpr int kTimeControlWidth = 125;
inline constexpr int kTimeControlHeight = 25;
inline constexpr uint32_t kTimeControlTextColorref = 0xDEDDDC;
inline constexpr uint32_t kTimeControlBackColorref = 0x574A40;
inline constexpr uint32_t kTimeControlSpinColorref = 0x433A33;

// ---- Join list ----
inline constexpr int kFileListColumnCount = 10;
inline constexpr int kFileListColumnWidths[kFileListColumnCount] = {45, 287, 90, 90, 75,
                                                                    90, 80,  50, 0,  0};
inline constexpr char kFileListProfileHeader[] = "profile";  // column 8, never shown
inline constexpr char kFileListPcmHeader[] = "mp4pcm";       // column 9, never shown
inline constexpr uint32_t kFileListBackRgb = 0x1D1D1D;       // red 29, green 29, blue 29
inline constexpr uint32_t kFileListTextRgb = 0xFFFFFF;

// ---- Fitting translated texts ----
inline constexpr int kFitGap = 4;  // pixels kept free between a grown control and its neighbour
inline constexpr int kFitSlack =
    2;  // pixels beyond a text's advance, for its last glyph's overhang

// ---- Label colours (RGB) ----
inline constexpr uint32_t kLabelTopBarRgb = 0x3E4852;      // 1288, 1180, 1279, 1278
inline constexpr uint32_t kLabelPreviewBarRgb = 0x262C34;  // 1280, 1155, 1022
inline constexpr uint32_t kLabelCutBarRgb = 0x2E353F;      // 1018, 1019, 1157, 1025
inline constexpr uint32_t kLabelTextRgb = 0xFFFFFF;
inline constexpr uint32_t kPlainTextRgb = 0xD0D1D2;  // any other static or button text
// The links on the top bar: light enough to be read on it (contrast 4.5:1 at least).
inline constexpr uint32_t kTopBarLinkRgb = 0x8CC8FF;
inline constexpr uint32_t kTopBarLinkVisitedRgb = 0xD0A8FF;
inline constexpr uint32_t kTopBarLinkHoverRgb = 0xFFA0A0;

// ---- Texts ----
inline constexpr char kTemplateProductText[] = "Trimbly V2024.1";  // label 1288
inline constexpr char kZeroTimeText[] = "00:00:00.000";
inline constexpr char kTemplatePositionText[] = "00:00:00:000";
inline constexpr char kTemplateDurationText[] = "/ 00:00:00:000";
inline constexpr char kConvertCaption[] = "&Convert";
inline constexpr char kMergeCaption[] = "Merge";
inline constexpr char kTimeControlErrorText[] = "Error";
inline constexpr char kNoExtensionDirectCutText[] =
    "This file name has no extension, so the direct cut cannot keep its container. Please "
    "choose the indirect cut.";
inline constexpr char kNoExtensionDirectJoinText[] =
    "These file names have no extension, so the direct join cannot keep their container. "
    "Please choose the indirect join.";
// The outcome of an exact cut that could not splice: %1 is the reason.
inline constexpr char kExactCutFallbackText[] =
    "The clip could not be cut exactly (%1), so it was re-encoded whole; it starts at the exact "
    "frame.";
inline constexpr char kStoppedOutcomeText[] = "The task was stopped. No file was kept.";
inline constexpr char kRmvbExtensionText[] = "rmvb";  // never cut or joined directly
inline constexpr char kClipTimeWrongText[] =
    "The clip time is not right: the end point must come after the start point. Please set the "
    "clip time again.";
inline constexpr char kDonationPage[] = "https://trimbly.example.org/donate";
inline constexpr char kNoDisplayText[] = "no display: set DISPLAY or run trimbly-cli";

// Environment variable: when set, the program prints the time from process start to the main
// window's first paint ("first paint: N ms"); the value "exit" then closes the window.
inline constexpr char kFirstPaintReportVariable[] = "TRIMBLY_REPORT_FIRST_PAINT";
inline constexpr char kFirstPaintReportExit[] = "exit";

// ---- Adding files ----
// The open-file chooser's first filter: the video formats the program reads.
inline constexpr char kVideoFilePatterns[] =
    "*.rm *.rmvb *.flv *.swf *.f4v *.mov *.qt *.avi *.mpg *.mpeg *.mod *.tod *.mts *.ts *.nut "
    "*.h264 *.nsv *.dv *.m2t *.vob *.dat *.mkv *.mp4 *.m4v *.3gp *.3g2 *.3gpp *.asf *.wmv *.wm";
inline constexpr char kAllFilesPattern[] = "*.*";
