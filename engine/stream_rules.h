#pragma once

// Which input streams the probe, the worker and the still frame pass over, and the rotation a
// video stream asks for. Shared so that all three treat a file alike.

struct AVStream;

// FFmpeg codec ids the stream rules name.
constexpr int kCodecIdMjpeg = 7;
constexpr int kCodecIdPng = 61;
constexpr int kCodecIdDvdNav = 100357;

// Files with this many streams or more carry an MJPEG stream as a cover picture, not as video.
constexpr unsigned kCoverPictureStreamCount = 3;

// PNG and DVD navigation streams are never used.
bool IsIgnoredCodec(int codecId);
// An MJPEG stream in a file of three or more streams is a cover picture.
bool IsCoverPicture(int codecId, unsigned streamCount);

// Rotation of a video stream in degrees as its "rotate" tag states it (clockwise, e.g. 90, -90,
// 180), else as its display matrix side data implies; 0 when neither is present.
int ReadStreamRotation(const AVStream* stream);
