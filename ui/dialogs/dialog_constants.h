// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers and fixed texts the dialogs are built on: template sizes, control ids (each
// widget's object name), colours, timer periods and the program's fixed English messages.

#include <cstdint>

// ---- Shared by the two output settings dialogs ----
inline constexpr int kSettingsDialogWidthDu = 324;
inline constexpr int kSettingsDialogHeightDu = 324;
inline constexpr int kDropDownHeightDu = 14;  // a closed drop-down list, as tall as an edit

inline constexpr int kIdFormatList = 1105;
inline constexpr int kIdFrameRateList = 1065;
inline constexpr int kIdMethodIndirectRadio = 1007;
inline constexpr int kIdFolderEdit = 1003;
inline constexpr int kIdFileNameEdit = 1075;
inline constexpr int kIdCloseButton = 1096;

// Colours as 0x00BBGGRR (ColourFromColorref).
inline constexpr uint32_t kDialogBackColorref = 0x463B33;  // red 51, green 59, blue 70
inline constexpr uint32_t kDialogTextColorref = 0xFFFFFF;
inline constexpr uint32_t kNoteTextColorref = 0x009CFF;           // red 255, green 156, blue 0
inline constexpr uint32_t kUnavailableTextColorref = 0x969696;    // red, green, blue 150
inline constexpr uint32_t kProgressCheckBackColorref = 0x574A40;  // red 64, green 74, blue 87

// The file created and removed again to learn whether a folder can be written.
inline constexpr char kProbeFileName[] = "jlewhqlhqwenqfwk.mp4";

// Fixed English texts of the settings dialogs (the full-width comma is U+FF0C).
inline constexpr char kChooseFolderTitle[] = "Please select output folder:";
inline constexpr char kCreateFileFailureText[] =
    "Create file failure! Please click browse button to save as other directory!";
inline constexpr char kNotEnoughSpaceText[] =
    "Not enough disk space\uFF0CPlease click browse button to save as other directory!";
inline constexpr char kInvalidFolderText[] =
    "The output folder name is invalid! please save to other directory!";
inline constexpr char kNoWriteRightText[] = "No write right\uFF0Cplease save to other directory!";

// Characters a file name loses on Start: the nine the program always removed, and NUL, which no
// file name can hold ("/" is among the nine).
inline constexpr char16_t kForbiddenFileNameChars[] = u"/\\:*?<>|@";

// ---- Cut settings dialog (template 165) ----
inline constexpr int kIdCutMethodHeading = 1259;
inline constexpr int kIdCutDirectRadio = 1189;
inline constexpr int kIdCutDirectLabel = 1289;
inline constexpr int kIdCutIndirectLabel = 1290;
// The third method of the cut dialog, the exact cut: ours, placed right of the format label.
inline constexpr int kIdCutExactRadio = 1295;
inline constexpr int kIdCutExactLabel = 1296;
inline constexpr int kIdCutFormatLabel = 1260;
inline constexpr int kIdCutQualityLabel = 1261;
inline constexpr int kIdCutQualityList = 1190;
inline constexpr int kIdCutSizeLabel = 1262;
inline constexpr int kIdCutSizeList = 1191;
inline constexpr int kIdCutFrameRateLabel = 1263;
inline constexpr int kIdCutAudioQualityLabel = 1264;
inline constexpr int kIdCutAudioQualityList = 1192;
inline constexpr int kIdCutSampleRateLabel = 1265;
inline constexpr int kIdCutSampleRateList = 1197;
inline constexpr int kIdCutNote = 1193;
inline constexpr int kIdCutFolderLabel = 1266;
inline constexpr int kIdCutBrowseButton = 1076;
inline constexpr int kIdCutFileNameLabel = 1267;
inline constexpr int kIdCutStartButton = 1194;

// ---- Join settings dialog (template 167) ----
inline constexpr int kIdJoinMethodHeading = 1268;
inline constexpr int kIdJoinDirectRadio = 1256;
inline constexpr int kIdJoinDirectLabel = 1291;
inline constexpr int kIdJoinIndirectLabel = 1292;
inline constexpr int kIdJoinFormatLabel = 1269;
inline constexpr int kIdJoinQualityLabel = 1270;
inline constexpr int kIdJoinQualityList = 1066;
inline constexpr int kIdJoinSizeLabel = 1271;
inline constexpr int kIdJoinSizeList = 1063;
inline constexpr int kIdJoinFrameRateLabel = 1272;
inline constexpr int kIdJoinAudioQualityLabel = 1273;
inline constexpr int kIdJoinAudioQualityList = 1070;
inline constexpr int kIdJoinSampleRateLabel = 1274;
inline constexpr int kIdJoinSampleRateList = 1067;
inline constexpr int kIdJoinChannelList = 1068;  // hidden
inline constexpr int kIdJoinUnusedList1 = 1064;  // hidden, never filled
inline constexpr int kIdJoinUnusedList2 = 1069;  // hidden, never filled
inline constexpr int kIdJoinNote = 1275;
inline constexpr int kIdJoinFolderLabel = 1276;
inline constexpr int kIdJoinBrowseButton = 1072;
inline constexpr int kIdJoinFileNameLabel = 1277;
inline constexpr int kIdJoinStartButton = 1;
// The tick for one chapter per joined file: ours, left of Start.
inline constexpr int kIdJoinChaptersPerFileBox = 1297;
inline constexpr int kIdJoinChaptersPerFileLabel = 1298;

// ---- Progress dialog (template 129) ----
inline constexpr int kProgressDialogWidthDu = 324;
inline constexpr int kProgressDialogHeightDu = 111;
inline constexpr int kIdProgressCurrentCaption = 1158;
inline constexpr int kIdProgressCurrentLine = 1018;
inline constexpr int kIdProgressCurrentBar = 1011;
inline constexpr int kIdProgressOverallCaption = 1159;
inline constexpr int kIdProgressOverallLine = 1019;
inline constexpr int kIdProgressOverallBar = 1012;
inline constexpr int kIdProgressOpenFolderCheck = 1148;
inline constexpr int kIdProgressOpenFolderLabel = 1293;
inline constexpr int kIdProgressStopButton = 1000;
inline constexpr int kProgressBarMax = 100;
// The stop question in English (the last character is the full-width question mark U+FF1F).
inline constexpr char kStopQuestionText[] = "The task is running! Do you want to cancel it\uFF1F";

// ---- Message dialog (template 371) ----
inline constexpr int kMessageDialogWidthDu = 317;
inline constexpr int kMessageDialogHeightDu = 77;
inline constexpr int kIdMessageText = 1294;
inline constexpr int kMessageShowMs = 1000;

// ---- Donation reminder (template 332) ----
inline constexpr int kDonateDialogWidthDu = 348;
inline constexpr int kDonateDialogHeightDu = 198;
inline constexpr int kIdDonateAppeal = 1018;
inline constexpr int kIdDonateTryAgain = 1000;
inline constexpr int kIdDonateDonate = 2;
inline constexpr int kIdDonateConfirm = 1;
inline constexpr int kDonateCountdownSeconds = 60;
inline constexpr int kDonateTickMs = 1000;
// The close-now button is offered while fewer than this many jobs were confirmed: it shows
// kDonateFreeCloses - TIMES/time uses left.
inline constexpr int kDonateFreeCloses = 4;
inline constexpr int kDonateLastFreeUse = 3;
// A light red, readable on the dialogs' dark background.
inline constexpr uint32_t kDonateAppealColorref = 0x8080FF;  // red 255, green 128, blue 128
inline constexpr int kDonateAppealPointSize = 12;
// Window title (the last character is the full-width exclamation mark U+FF01) and buttons.
inline constexpr char kDonateTitle[] = "Donate to Norvane\uFF01";
inline constexpr char kDonateTryAgainPrefix[] = "Try again(";
inline constexpr char kDonateTryAgainSuffix[] = "\n time left)";
inline constexpr char kDonateButtonText[] = "Donate";
inline constexpr char kDonateConfirmText[] = "I have donated, Next";
inline constexpr char kDonateConfirmCountPrefix[] = "I have donated, Next(";
inline constexpr char kDonateConfirmCountSuffix[] = " Seconds)";
