#pragma once

// Reads a written media file back for the worker tests: its streams and every packet's times.

#include <cstdint>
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
    int rotation = 0;
    double startSec = 0;               // the stream's start time (NaN when unknown)
    std::vector<PacketTimes> packets;  // in file order

    double FirstPts() const;
    double EndSec() const;  // largest pts + duration
    int Count() const { return static_cast<int>(packets.size()); }
};

struct MediaReadback {
    bool opened = false;
    double durationSec = 0;
    std::vector<StreamReadback> streams;

    const StreamReadback* FirstOf(int kind) const;
    int CountOf(int kind) const;
};

MediaReadback ReadPacketTimes(const std::string& path);

// The frame number drawn into the first picture that decodes from the first video stream, or -1.
int FirstFrameNumber(const std::string& path);

// The bytes of a file, to show that it was not touched.
std::string FileBytes(const std::string& path);
