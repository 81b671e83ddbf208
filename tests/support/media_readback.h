#pragma once

// Reads a written media file back for tests: the stream layout, each stream's time span from its
// packets, and decoded pictures.

#include <cstdint>
#include <string>
#include <vector>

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
