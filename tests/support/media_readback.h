// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reads a written media file back for tests: the stream layout, every packet's times, each
// stream's time span, and decoded pictures.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct PacketTimes {
    double pts = 0;  // seconds; NaN when missing
    double dts = 0;
    double duration = 0;
    bool key = false;
    int size = 0;
};

struct StreamReadback {
    int kind = -1;  // AVMediaType
    int codecId = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int frameRateNum = 0;  // the stream's average frame rate
    int frameRateDen = 0;
    int rotation = 0;                  // as ReadStreamRotation reads it
    double startSec = 0;               // the stream's start time (NaN when unknown)
    std::vector<PacketTimes> packets;  // in file order

    double FirstPts() const;
    double EndSec() const;  // largest pts + duration
    int Count() const { return static_cast<int>(packets.size()); }
};

struct MediaReadback {
    bool opened = false;
    std::string formatName;
    double durationSec = 0;  // the container's
    double startSec = 0;     // the container's start time (0 when unknown)
    std::vector<StreamReadback> streams;

    const StreamReadback* FirstOf(int kind) const;
    int CountOf(int kind) const;
};

// Every packet's times, by stream.
MediaReadback ReadPacketTimes(const std::string& path);

struct ReadBackStream {
    int index = -1;
    int mediaType = -1;  // AVMediaType
    int codecId = 0;
    int width = 0;
    int height = 0;
    int sampleRate = 0;
    int channels = 0;
    int frameRateNum = 0;  // the stream's average frame rate
    int frameRateDen = 0;
    int rotation = 0;  // as ReadStreamRotation reads it
    int64_t packets = 0;
    double startSec = 0;  // earliest packet pts
    double endSec = 0;    // latest packet pts + duration
    double durationSec() const { return endSec - startSec; }
};

struct ReadBackMedia {
    bool opened = false;
    std::string formatName;
    double containerDurationSec = 0;
    std::vector<ReadBackStream> streams;

    const ReadBackStream* First(int mediaType) const;
    const ReadBackStream* Video() const;
    const ReadBackStream* Audio() const;
};

// The same file summarised: layout and each stream's span.
ReadBackMedia ReadBackMediaFile(const std::string& path);

// A decoded picture of the first video stream, converted to nothing: 8-bit planar YUV expected.
struct ReadBackPicture {
    int width = 0;
    int height = 0;
    double timeSec = 0;
    std::vector<uint8_t> luma;     // width x height
    std::vector<uint8_t> chromaU;  // (width / 2) x (height / 2)
    uint8_t Y(int x, int y) const { return luma[static_cast<size_t>(y) * width + x]; }
    uint8_t U(int x, int y) const { return chromaU[static_cast<size_t>(y) * (width / 2) + x]; }
};

// Decodes the first video stream and returns every `step`-th picture (step 1 = all), at most
// `limit` pictures; the total count of decoded pictures goes to `decodedCount` when given.
std::vector<ReadBackPicture> DecodePictures(const std::string& path, int step, int limit,
                                            int* decodedCount = nullptr);

// The frame number drawn into the first picture of the first video stream, or -1.
int FirstFrameNumber(const std::string& path);

// The bytes of a file, to show that it was not touched.
std::string ReadWholeFile(const std::filesystem::path& path);

// Every picture of the video stream the program uses, decoded in display order, read back as
// the frame number the fixtures draw (-1 where the pattern cannot be read), with its time; and
// how many packets or pictures the decoder called damaged.
struct PictureNumbers {
    bool opened = false;
    std::vector<int> numbers;
    std::vector<double> timesSec;
    int decodeErrors = 0;

    int First() const { return numbers.empty() ? -1 : numbers.front(); }
    int Last() const { return numbers.empty() ? -1 : numbers.back(); }
    // Pictures whose number is the one before again, and steps of more than one.
    int Repeats() const;
    int Gaps() const;
};
PictureNumbers ReadPictureNumbers(const std::string& path);

// How far the sound leads the picture, in seconds (negative: it lags), in a file made from a
// fixture: the times at which the tone and the picture's frame number change to the next second
// are compared, over every whole second of the file. NaN when the file has no such change.
double MeasureSoundLeadSec(const std::string& path, double frameRate);

// The chapters of a file as a reader sees them: start, end (seconds) and title.
struct ReadBackChapter {
    double startSec = 0;
    double endSec = 0;
    std::string title;
};
std::vector<ReadBackChapter> ReadBackChapters(const std::string& path);
