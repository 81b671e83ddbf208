// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether files can be joined by stream copy: what the join list compares between each ticked
// file and the one before it. The main window and trimbly-cli use this one rule.

#include <string>
#include <vector>

struct AVFormatContext;
struct ConversionJob;

// What the rule looks at, for one file.
struct JoinFileFacts {
    std::string path;
    std::string extension;  // the text after the last "." of the file name; empty when none
    int width = 0;
    int height = 0;
    int profile = 0;          // codec profile of the video stream
    int videoCodecId = 0;     // FFmpeg codec id of the video stream; 0 when there is none
    int audioCodecId = 0;     // of the first audio stream; 0 when there is none
    int audioSampleRate = 0;  // of the first audio stream
    int audioChannels = 0;
    int rotationDegrees = 0;  // the display rotation of the video stream
    // The video stream's headers, which the decoder of the joined file takes from the first file
    // only; from the container's codec header or, when it has none as in MPEG-TS, from the first
    // packets. H.264: the sequence and picture parameter sets, HEVC: the video, sequence and
    // picture parameter sets (each unit after a start code); AV1: the sequence header; VP9: the
    // settings of its first key frame (profile, bit depth, subsampling, colour).
    std::string videoHeaders;
};

enum class JoinDifference {
    kNone,
    kExtension,        // the extensions differ (letter case aside)
    kRmvb,             // an ".rmvb" file is never copied
    kPictureSize,      // the picture sizes differ
    kProfile,          // the video profiles differ
    kVideoCodec,       // the video codecs differ
    kAudioCodec,       // the audio codecs differ (or one file has audio and the other none)
    kAudioSampleRate,  // the sound's sample rates differ
    kAudioChannels,    // the sound's channel counts differ
    kVideoHeaders,     // the video stream headers differ (H.264 and HEVC parameter sets, the AV1
                       // sequence header, VP9 profile, bit depth and colour)
    kRotation,         // the pictures are turned differently ("rotation differs")
};

struct JoinCheck {
    bool directJoinPossible = true;
    JoinDifference difference = JoinDifference::kNone;  // the first difference found
    int differentFile = -1;  // index of the file that differs from the one before it
};

// Compares each file with the one before it, in order.
JoinCheck CheckDirectJoin(const std::vector<JoinFileFacts>& files);

// One line naming the difference ("picture size 640x480 of b.mp4 differs from 320x240 of
// a.mp4"); empty when there is none.
std::string DescribeJoinDifference(const JoinCheck& check, const std::vector<JoinFileFacts>& files);

// The facts of a file that the probe has just read into `probed` (size, profile), plus the codecs
// of its streams, read from the file. Returns 0 or the FFmpeg error of opening it.
int ReadJoinFileFacts(const std::string& path, const ConversionJob& probed, JoinFileFacts& facts);

// The facts of an input the probe has opened and analysed: the picture size and profile it found,
// and the codecs of the chosen streams. Reads the first packets when the H.264 headers travel with
// the pictures only (MPEG-TS).
void FillJoinFileFacts(AVFormatContext* input, const std::string& path, int width, int height,
                       int profile, JoinFileFacts& facts);

// The text after the last "." of the file name (not of a folder); empty when there is none.
std::string FileNameExtension(const std::string& path);
