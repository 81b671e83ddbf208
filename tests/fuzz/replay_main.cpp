// SPDX-License-Identifier: GPL-3.0-or-later
// Replays a fuzz target without libFuzzer, so every build runs it: over the kept regression
// inputs (hex text files, one byte as two hex digits; the crashes the fuzzers found) and over
// generated files and some damaged copies of them.
//
// usage: NAME REGRESSION-FOLDER

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    int high = -1;
    for (const char c : text) {
        int value = -1;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            continue;
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    return bytes;
}

void Replay(const std::vector<uint8_t>& bytes) {
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s REGRESSION-FOLDER\n", argv[0]);
        return 2;
    }
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1], error)) {
        if (entry.path().extension() == ".hex") {
            Replay(FromHex(ReadWholeFile(entry.path())));
            ++count;
        }
    }
    // MP4 and Matroska carry the stream headers in their codec header, MPEG-TS in its packets;
    // HEVC, AV1 and VP9 have headers of their own kinds.
    struct Seed {
        const char* extension;
        int videoCodec;
    };
    constexpr int kH264 = 27;
    constexpr int kHevc = 173;
    constexpr int kVp9 = 167;
    constexpr int kAv1 = 226;
    for (const Seed& seed : {Seed{"mp4", kH264}, Seed{"ts", kH264}, Seed{"mkv", kHevc},
                             Seed{"ts", kHevc}, Seed{"webm", kVp9}, Seed{"mkv", kAv1}}) {
        FixtureSpec spec;
        spec.name = "fuzz-seed";
        spec.extension = seed.extension;
        spec.videoCodec = seed.videoCodec;
        if (seed.videoCodec == kVp9 || seed.videoCodec == kAv1) {
            spec.audioCodec = 86076;  // Opus
            spec.audioSampleRate = 48000;
        }
        spec.durationSec = 1;
        spec.width = 64;
        spec.height = 48;
        const std::string file = ReadWholeFile(MakeFixture(spec));
        const std::vector<uint8_t> bytes(file.begin(), file.end());
        constexpr size_t kPieces = 8;
        for (size_t k = 1; k <= kPieces; ++k) {
            Replay(std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * k / kPieces));
            ++count;
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
