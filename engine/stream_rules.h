// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which input streams the probe, the worker, the still frame, the player and the cut use, and
// the small rules every part reads a file by (its extension, PCM sound, the rotation a video
// stream asks for). Shared so that all of them treat a file alike.

#include <string>

struct AVFormatContext;
struct AVStream;

// FFmpeg codec ids the stream rules name.
constexpr int kCodecIdMjpeg = 7;
constexpr int kCodecIdPng = 61;
// DVD navigation packets; FFmpeg 5.1 numbers them 98312 (100357 in the 4.x series).
constexpr int kCodecIdDvdNav = 98312;

// Files with this many streams or more carry an MJPEG stream as a cover picture, not as video.
constexpr unsigned kCoverPictureStreamCount = 3;

// No stream chosen.
constexpr int kNoStream = -1;

// PNG and DVD navigation streams are never used.
bool IsIgnoredCodec(int codecId);
// An MJPEG stream in a file of three or more streams is a cover picture.
bool IsCoverPicture(int codecId, unsigned streamCount);
// A cover picture by either sign: the attached-picture disposition or the MJPEG rule above.
bool IsCoverPictureStream(const AVStream* stream, unsigned streamCount);

// The streams a file is played, shown and cut by.
struct ChosenStreams {
    int video = kNoStream;  // input index of the video stream
    int audio = kNoStream;  // input index of the audio stream
};

// The video stream is the first one that is not a cover picture or an ignored codec and that
// FFmpeg can decode, the one marked default first; the audio stream is the first decodable one.
ChosenStreams ChooseStreams(const AVFormatContext* input);

// Whether the stream copy copies an input stream: video, audio and subtitles, except PNG and DVD
// navigation streams and cover pictures. (Whether the output container holds it is decided by
// engine/container_carriage.h.)
bool IsCopiedStream(const AVStream* stream, unsigned streamCount);

// Clockwise quarter turns, 0..3, nearest to a rotation in degrees.
int ClockwiseQuarterTurns(int rotationDegrees);

// The text after the last "." of the file name (not of a folder); empty when there is none.
std::string FileExtension(const std::string& path);
// The extension equals `extension` ignoring letter case.
bool HasExtension(const std::string& path, const char* extension);

// PCM sound: the codec's name contains "pcm_".
bool IsPcmCodec(int codecId);

// Rotation of a video stream in degrees as its "rotate" tag states it (clockwise, e.g. 90, -90,
// 180), else as its display matrix side data implies; 0 when neither is present.
int ReadStreamRotation(const AVStream* stream);
