// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Resource numbers of the artwork in resources/bitmaps/<number>.svg, loaded with
// LoadBitmapResource, and the skin pictures loaded with LoadSkinPicture. Sizes are pixels: a
// button's picture is its control's rectangle (dialog units of its window's font), drawn from
// the control's top-left corner.

// Window icon (taskbar, minimised window).
constexpr int kIconTrimbly = 266;

// Main window, mode buttons 11286 and 11287. The active picture is also the hover picture.
constexpr int kBitmapCutModeActive = 267;     // scissors on the accent plate
constexpr int kBitmapCutModeInactive = 357;   // dimmed scissors
constexpr int kBitmapJoinModeActive = 359;    // merging arrows on the accent plate
constexpr int kBitmapJoinModeInactive = 360;  // dimmed merging arrows

// Main window caption buttons; close is also the close button of every dialog.
constexpr int kBitmapMinimiseNormal = 355;
constexpr int kBitmapMinimiseHover = 356;
constexpr int kBitmapCloseNormal = 353;
constexpr int kBitmapCloseHover = 354;  // red plate

// Main window, cut mode.
constexpr int kBitmapAddNormal = 334;  // large add button 1000 in the empty preview
constexpr int kBitmapAddHover = 337;
constexpr int kBitmapOpenFileNormal = 254;  // open-file button 1183
constexpr int kBitmapOpenFileHover = 335;
constexpr int kBitmapPlayNormal = 326;  // Play/Pause 1188 while stopped or paused
constexpr int kBitmapPlayHover = 341;
constexpr int kBitmapPauseNormal = 347;  // Play/Pause 1188 while playing
constexpr int kBitmapPauseHover = 345;
constexpr int kBitmapStopNormal = 348;  // Stop 1282
constexpr int kBitmapStopHover = 346;
constexpr int kBitmapStartPointNormal = 320;  // Start Point 1154
constexpr int kBitmapStartPointHover = 344;
constexpr int kBitmapEndPointNormal = 321;  // End Point 1149
constexpr int kBitmapEndPointHover = 340;
constexpr int kBitmapConvertNormal = 186;  // Convert 1004; its text is drawn over it
constexpr int kBitmapConvertHover = 338;

// Main window, join mode.
constexpr int kBitmapMergeNormal = 295;  // Merge 1099; its text is drawn over it
constexpr int kBitmapMergeHover = 339;
constexpr int kBitmapAddFilesNormal = 178;  // 1255
constexpr int kBitmapAddFilesHover = 336;
constexpr int kBitmapRemoveFileNormal = 331;  // 1254, the selected file
constexpr int kBitmapRemoveFileHover = 342;
constexpr int kBitmapRemoveAllNormal = 333;  // 1281
constexpr int kBitmapRemoveAllHover = 343;
constexpr int kBitmapMoveUpNormal = 349;  // 1283
constexpr int kBitmapMoveUpHover = 350;
constexpr int kBitmapMoveDownNormal = 351;  // 1003
constexpr int kBitmapMoveDownHover = 352;

// Seek slider 1140. The channel pictures are opaque; the thumb pictures are an orange pointer
// on a white field, white (the pixel at 0,0) being transparent.
constexpr int kSeekSliderChannel = 306;        // dark channel, darker groove
constexpr int kSeekSliderChannelActive = 307;  // same with the selected (blue) groove
constexpr int kSeekSliderThumb = 308;
constexpr int kSeekSliderThumbActive = 309;  // while dragged
constexpr uint32_t kSliderThumbKeyRgb = 0xFFFFFF;

// Join list header check box: three 16 x 16 cells (empty, unchecked, checked) in one strip,
// magenta transparent.
constexpr int kBitmapHeaderCheckImages = 292;
constexpr int kHeaderCheckImageSize = 16;
constexpr uint32_t kHeaderCheckKeyRgb = 0xFF00FF;

// Settings dialogs: Start and browse; progress dialog: Stop. Start and Stop get their text
// drawn over them; browse shows a folder.
constexpr int kBitmapStartNormal = 365;
constexpr int kBitmapStartHover = 366;
constexpr int kBitmapBrowseNormal = 363;
constexpr int kBitmapBrowseHover = 364;
constexpr int kBitmapProgressStopNormal = 369;
constexpr int kBitmapProgressStopHover = 370;

struct ArtworkSize {
    int number;
    int width;
    int height;
};

// Every picture's own size, for checks and for drawing before a control has its size.
inline constexpr ArtworkSize kBitmapSizes[] = {
    {kIconTrimbly, 256, 256},
    {kBitmapCutModeActive, 28, 28},
    {kBitmapCutModeInactive, 28, 28},
    {kBitmapJoinModeActive, 28, 28},
    {kBitmapJoinModeInactive, 28, 28},
    {kBitmapMinimiseNormal, 47, 26},
    {kBitmapMinimiseHover, 47, 26},
    // Widest and tallest of the close buttons (main window 44 x 26, settings 48 x 24, progress
    // 45 x 23); each overhangs its window's right edge, so the cross sits in the part shown.
    {kBitmapCloseNormal, 48, 26},
    {kBitmapCloseHover, 48, 26},
    {kBitmapAddNormal, 189, 111},
    {kBitmapAddHover, 189, 111},
    {kBitmapOpenFileNormal, 19, 21},
    {kBitmapOpenFileHover, 19, 21},
    {kBitmapPlayNormal, 19, 21},
    {kBitmapPlayHover, 19, 21},
    {kBitmapPauseNormal, 19, 21},
    {kBitmapPauseHover, 19, 21},
    {kBitmapStopNormal, 19, 21},
    {kBitmapStopHover, 19, 21},
    {kBitmapStartPointNormal, 32, 30},
    {kBitmapStartPointHover, 32, 30},
    {kBitmapEndPointNormal, 32, 30},
    {kBitmapEndPointHover, 32, 30},
    // Convert overhangs the window's right edge by 19 px; its plate stays in the 140 px shown.
    {kBitmapConvertNormal, 159, 49},
    {kBitmapConvertHover, 159, 49},
    {kBitmapMergeNormal, 135, 45},
    {kBitmapMergeHover, 135, 45},
    {kBitmapAddFilesNormal, 35, 38},
    {kBitmapAddFilesHover, 35, 38},
    {kBitmapRemoveFileNormal, 35, 38},
    {kBitmapRemoveFileHover, 35, 38},
    {kBitmapRemoveAllNormal, 35, 38},
    {kBitmapRemoveAllHover, 35, 38},
    {kBitmapMoveUpNormal, 35, 38},
    {kBitmapMoveUpHover, 35, 38},
    {kBitmapMoveDownNormal, 35, 38},
    {kBitmapMoveDownHover, 35, 38},
    {kSeekSliderChannel, 804, 36},
    {kSeekSliderChannelActive, 804, 36},
    {kSeekSliderThumb, 13, 36},
    {kSeekSliderThumbActive, 13, 36},
    {kBitmapHeaderCheckImages, 3 * kHeaderCheckImageSize, kHeaderCheckImageSize},
    {kBitmapStartNormal, 75, 29},
    {kBitmapStartHover, 75, 29},
    // Browse: the folder plate is as tall as the folder field beside it (23 px).
    {kBitmapBrowseNormal, 38, 36},
    {kBitmapBrowseHover, 38, 36},
    {kBitmapProgressStopNormal, 65, 26},
    {kBitmapProgressStopHover, 65, 26},
};

// Skin pictures, each the size of its window.
inline constexpr char kSkinMainWindow[] = "bk.png";                // 472 x 362 units, 9 pt
inline constexpr char kSkinSettingsDialog[] = "trimbly_bk.png";    // 324 x 324 units, 8 pt
inline constexpr char kSkinProgressDialog[] = "converter_bk.png";  // 324 x 111 units, 8 pt

struct SkinSize {
    const char* fileName;
    int width;
    int height;
};

inline constexpr SkinSize kSkinSizes[] = {
    {kSkinMainWindow, 826, 679},
    {kSkinSettingsDialog, 486, 527},
    {kSkinProgressDialog, 486, 180},
};
