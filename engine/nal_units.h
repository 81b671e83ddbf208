// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// NAL units of H.264 and HEVC as containers carry them: behind start codes (MPEG-TS, raw
// streams) or each behind its length (MP4, MOV, Matroska), and the bit-level reading and writing
// of their payloads. The exact cut reads, rewrites and inserts units in both forms.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class NalCodec { kH264, kHevc };

// How the units of a packet are delimited: 0 = start codes; 1..4 = bytes of each unit's length.
using NalLengthSize = int;
constexpr NalLengthSize kStartCodes = 0;
constexpr NalLengthSize kDefaultLengthSize = 4;

// H.264 unit types the exact cut looks at.
constexpr int kH264NalSlice = 1;
constexpr int kH264NalIdr = 5;
constexpr int kH264NalSei = 6;
constexpr int kH264NalSps = 7;
constexpr int kH264NalPps = 8;
constexpr int kH264NalAud = 9;
// HEVC unit types.
constexpr int kHevcNalRadlN = 6;
constexpr int kHevcNalRaslR = 9;
constexpr int kHevcNalBlaWLp = 16;
constexpr int kHevcNalBlaNLp = 18;
constexpr int kHevcNalIdrWRadl = 19;
constexpr int kHevcNalIdrNLp = 20;
constexpr int kHevcNalCra = 21;
constexpr int kHevcNalLastIrap = 23;  // 22 and 23 are reserved random-access types
constexpr int kHevcNalVps = 32;
constexpr int kHevcNalSps = 33;
constexpr int kHevcNalPps = 34;
constexpr int kHevcNalAud = 35;
constexpr int kHevcNalPrefixSei = 39;

// One unit inside a packet, header included, with its emulation prevention bytes.
struct NalUnitView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Splits a packet into its units. False when the bytes do not parse in that form.
bool SplitNalUnits(const uint8_t* data, size_t size, NalLengthSize lengthSize,
                   std::vector<NalUnitView>& units);
// Appends one unit in the given form (a four-byte start code, or its length).
void AppendNalUnit(std::vector<uint8_t>& out, const uint8_t* unit, size_t size,
                   NalLengthSize lengthSize);

int NalUnitType(NalCodec codec, const NalUnitView& unit);
bool IsParameterSet(NalCodec codec, int type);
bool IsAccessUnitDelimiter(NalCodec codec, int type);
// HEVC: IDR, CRA and BLA pictures (the random-access types 16..23).
constexpr bool IsHevcIrap(int type) {
    return type >= kHevcNalBlaWLp && type <= kHevcNalLastIrap;
}
// HEVC: slice types 0..21 that are not reserved (coded pictures).
constexpr bool IsHevcPicture(int type) {
    return (type >= 0 && type <= kHevcNalRaslR) || (type >= kHevcNalBlaWLp && type <= kHevcNalCra);
}

// The payload without emulation prevention bytes (the header bytes stay in front).
std::vector<uint8_t> UnescapeNalUnit(const uint8_t* data, size_t size);
// Appends `rbsp` with emulation prevention bytes inserted where the standard requires them.
void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* rbsp, size_t size);

// Reads bits most significant first; reading past the end sets failed() and yields zeros.
class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t Bits(int count);
    bool Bit() { return Bits(1) != 0; }
    uint32_t Ue();  // Exp-Golomb, unsigned
    int32_t Se();   // Exp-Golomb, signed
    void Skip(size_t count);
    size_t position() const { return position_; }
    size_t sizeInBits() const { return size_ * 8; }
    bool failed() const { return failed_; }
    const uint8_t* data() const { return data_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
};

class BitWriter {
  public:
    void Bits(uint32_t value, int count);
    void Bit(bool value) { Bits(value ? 1 : 0, 1); }
    void Ue(uint32_t value);
    void Se(int32_t value);
    // Copies `count` bits of `source` starting at bit `from` (whole bytes at once when aligned).
    void CopyBits(const uint8_t* source, size_t from, size_t count);
    bool aligned() const { return bitCount_ % 8 == 0; }
    size_t bitCount() const { return bitCount_; }
    // The bytes written; a last partial byte is padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// The parameter sets of a stream as its codec configuration (the container's avcC or hvcC record,
// or units with start codes) gives them, and the form of its packets.
struct NalCodecConfig {
    NalLengthSize lengthSize = kStartCodes;
    std::vector<std::vector<uint8_t>> parameterSets;  // whole units, escaped, in record order
};
bool ParseNalCodecConfig(NalCodec codec, const uint8_t* extradata, size_t size,
                         NalCodecConfig& config);
