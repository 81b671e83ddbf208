// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the window, trimbly-cli and the tests learn about a media file: its description (the
// probe) and a picture at a time (the still frame). Both are values; nothing is shared between
// calls, so any number may run at once on any thread. Every blocking read of either call can be
// interrupted through its stop token (FFmpeg's interrupt callback): a stopped call returns at once
// with kStopped.

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/join_rules.h"

// Why a file was refused or a picture could not be made.
enum class MediaRefusal {
    kNone,
    kStopped,             // the caller's stop token asked the call to end
    kCannotOpen,          // the file cannot be opened (code holds the FFmpeg or engine error)
    kNoVideo,             // it holds no video stream
    kNoStreamInfo,        // its stream information cannot be read
    kDecoder,             // its video decoder cannot be opened
    kOutOfMemory,         //
    kNoPlayableDuration,  // its playable range is empty
    kNoPicture,           // still frame: no picture could be decoded at or before the time
};

// The file as the probe saw it. Times are file times: 0 is the first moment of the file, whatever
// the container's own start time.
struct MediaDescription {
    std::string path;              // UTF-8, as asked
    std::string extension;         // the text after the last "." of the file name; empty when none
    int64_t durationUs = 0;        // the playable length
    double containerStartSec = 0;  // the container's start time (added by every reader itself)
    int width = 0;                 // of the video stream the program uses (engine/stream_rules.h)
    int height = 0;
    int frameRateNum = 0;  // its frame rate; 0/0 when unknown
    int frameRateDen = 0;
    int videoCodecId = 0;  // FFmpeg codec id
    int videoProfile = 0;
    int videoBitRate = 0;     // the plausible bit rate, bit/s
    int rotationDegrees = 0;  // the stream's display rotation
    bool hasAudio = false;
    int audioCodecId = 0;  // of the audio stream the program uses; 0 when there is none
    int audioChannels = 0;
    int audioSampleRate = 0;
    int audioBitRate = 0;
    bool pcmAudioInMp4Name = false;  // PCM sound inside an ".mp4" name (a copy writes MOV)
    // Bytes at the end of the file that hold no media (a pre-allocated download, a recording cut
    // short) and are never read; 0 when there are none. EmptyTailNote (engine/media_errors.h)
    // words it.
    int64_t emptyTailBytes = 0;
    JoinFileFacts joinFacts;  // what the direct-join check compares
};

struct ProbeOutcome {
    MediaRefusal refusal = MediaRefusal::kNone;
    int code = 0;            // the FFmpeg or engine error behind the refusal; 0 when there is none
    MediaDescription media;  // filled when refusal is kNone
    bool usable() const { return refusal == MediaRefusal::kNone; }
};

// Opens the file, reads what it holds without decoding pictures (apart from what the stream
// information needs), and closes it.
ProbeOutcome ProbeFile(const std::string& path, std::stop_token stop = {});

// What the probe made of each of several files: the one policy for adding several files at once.
// Every usable file is taken; the refused ones are listed with their reasons, so one message can
// name them all.
struct RefusedFile {
    int index = 0;  // its position in the list asked for
    std::string path;
    MediaRefusal refusal = MediaRefusal::kNone;
    int code = 0;
};

struct ProbedFiles {
    std::vector<MediaDescription> usable;  // in the order asked for
    std::vector<int> usableIndex;          // the position of each in the list asked for
    std::vector<RefusedFile> refused;      // in the order asked for
    bool stopped = false;  // the stop token ended the probing; the files after were not probed
};

// Probes the files one after another (stopping early when asked).
ProbedFiles ProbeFiles(const std::vector<std::string>& paths, std::stop_token stop = {});

// One line naming each refused file and its reason ("b.txt: it holds no video stream; c.mp4: it
// cannot be opened: No such file or directory"); empty when none was refused.
std::string DescribeRefusedFiles(const std::vector<RefusedFile>& refused);

// Why a probe or a still frame refused a file, in words for a person ("it holds no video stream";
// for kCannotOpen the error's text). The window shows it after the file's name, trimbly-cli after
// "is refused:".
std::string MediaRefusalText(MediaRefusal refusal, int code);

// Which picture a still frame shows.
enum class StillFrameKind {
    kShownAt,   // the picture shown at the time (decoded forward from the key frame before it)
    kKeyFrame,  // the key frame a direct cut from the time starts at
};

struct StillFrameRequest {
    std::string path;
    double timeSec = 0;  // file time
    StillFrameKind kind = StillFrameKind::kShownAt;
    // The picture is reduced (aspect kept) to fit this box; 0 keeps the decoded size.
    int maxWidth = 0;
    int maxHeight = 0;
};

// One picture, upright (the stream's rotation applied), as 8-bit RGB rows.
struct StillFrame {
    MediaRefusal refusal = MediaRefusal::kNone;
    int code = 0;
    int width = 0;
    int height = 0;
    int stride = 0;               // bytes per row of rgb
    std::vector<uint8_t> rgb;     // width * 3 bytes used per row
    double pictureTimeSec = -1;   // file time of the picture shown
    double keyFrameTimeSec = -1;  // file time of the key frame it was decoded from (where a direct
                                  // cut from timeSec starts)
    bool ok() const { return refusal == MediaRefusal::kNone; }
};

StillFrame GrabStillFrame(const StillFrameRequest& request, std::stop_token stop = {});
