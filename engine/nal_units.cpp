// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/nal_units.h"

#include <algorithm>
#include <cstring>

namespace {

// An avcC or hvcC record begins with its version, 1. Extradata in start-code form begins with a
// zero byte, so this first byte tells the two forms apart.
constexpr uint8_t kAvcConfigurationVersion = 1;
constexpr size_t kAvcConfigHeaderBytes = 6;    // up to the count of sequence parameter sets
constexpr size_t kHevcConfigHeaderBytes = 23;  // up to the count of unit arrays
constexpr uint8_t kEmulationPreventionByte = 0x03;
// Caps the leading zeros of an Exp-Golomb code so its value fits 32 bits: 31 zeros give (1 << 31)
// - 1 plus 31 more bits.
constexpr int kMaxExpGolombZeros = 31;

// Reads `bytes` bytes, most significant first, with at most 4 bytes fitting. For example, 00 00 01
// 2C gives 300.
uint32_t ReadBigEndian(const uint8_t* data, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = (value << 8) | data[i];
    }
    return value;
}

// The position of the next start code (00 00 01) at or after `from`, or `size`.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 2 < size; ++i) {
        // A start code at i, i+1 or i+2 needs data[i+2] to be 1, 0 or 0 respectively. A byte above
        // 1 rules out all three, so the loop advances three bytes.
        if (data[i + 2] > 1) {
            i += 2;  // no start code can end within the next two bytes
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            return i;
        }
    }
    return size;
}

bool SplitStartCodes(const uint8_t* data, size_t size, std::vector<NalUnitView>& units) {
    // Any bytes before the first start code are dropped. No start code at all fails the split.
    size_t start = FindStartCode(data, size, 0);
    if (start == size) {
        return false;
    }
    while (start < size) {
        // The four-byte form's leading zero is trimmed below as the previous unit's trailing zero,
        // so only three code bytes are skipped here.
        const size_t begin = start + 3;
        const size_t next = FindStartCode(data, size, begin);
        size_t end = next;
        // Zero bytes before the next start code (its four-byte form, trailing zeros) are not part
        // of the unit: a unit never ends in a zero byte.
        while (end > begin && data[end - 1] == 0) {
            --end;
        }
        // Back-to-back start codes give an empty unit, which is skipped.
        if (end > begin) {
            units.push_back({data + begin, end - begin});
        }
        start = next;
    }
    return !units.empty();
}

bool SplitLengthPrefixed(const uint8_t* data, size_t size, int lengthSize,
                         std::vector<NalUnitView>& units) {
    size_t at = 0;
    while (at < size) {
        // A length field cut off by the end fails the whole packet, not just its tail.
        if (size - at < static_cast<size_t>(lengthSize)) {
            return false;
        }
        const size_t length = ReadBigEndian(data + at, lengthSize);
        at += static_cast<size_t>(lengthSize);
        // For example, with 4-byte lengths, a size of 10 and a length of 7 at offset 0: after the
        // field 6 bytes remain, and 7 > 6 refuses.
        if (length == 0 || length > size - at) {
            return false;
        }
        units.push_back({data + at, length});
        at += length;
    }
    return !units.empty();
}

bool ParseAvcConfig(const uint8_t* data, size_t size, NalCodecConfig& config) {
    if (size < kAvcConfigHeaderBytes) {
        return false;
    }
    // The low two bits of byte 4 hold the length size minus one, so 0xFF gives 4.
    config.lengthSize = (data[4] & 0x03) + 1;
    size_t at = 5;
    // Pass 0 reads the sequence parameter sets, whose count sits in the low five bits. Pass 1
    // reads the picture parameter sets, whose count is a whole byte.
    for (int kind = 0; kind < 2; ++kind) {
        if (at >= size) {
            return kind == 1;  // a record without picture parameter sets
        }
        const int count = kind == 0 ? (data[at] & 0x1f) : data[at];
        ++at;
        for (int i = 0; i < count; ++i) {
            // Each set is preceded by its two-byte length.
            if (size - at < 2) {
                return false;
            }
            const size_t length = ReadBigEndian(data + at, 2);
            at += 2;
            if (length == 0 || length > size - at) {
                return false;
            }
            config.parameterSets.emplace_back(data + at, data + at + length);
            at += length;
        }
    }
    return true;
}

bool ParseHevcConfig(const uint8_t* data, size_t size, NalCodecConfig& config) {
    if (size < kHevcConfigHeaderBytes) {
        return false;
    }
    // The low two bits of byte 21 hold the length size minus one; byte 22 holds the number of unit
    // arrays.
    config.lengthSize = (data[21] & 0x03) + 1;
    const int arrays = data[22];
    size_t at = kHevcConfigHeaderBytes;
    for (int a = 0; a < arrays; ++a) {
        // Each array is one byte of unit type followed by a two-byte count. The `+ 1` skips the
        // type byte.
        if (size - at < 3) {
            return false;
        }
        const size_t count = ReadBigEndian(data + at + 1, 2);
        at += 3;
        for (size_t i = 0; i < count; ++i) {
            if (size - at < 2) {
                return false;
            }
            const size_t length = ReadBigEndian(data + at, 2);
            at += 2;
            if (length == 0 || length > size - at) {
                return false;
            }
            config.parameterSets.emplace_back(data + at, data + at + length);
            at += length;
        }
    }
    return true;
}

}  // namespace

bool SplitNalUnits(const uint8_t* data, size_t size, NalLengthSize lengthSize,
                   std::vector<NalUnitView>& units) {
    // Cleared first, so `units` never holds units of an earlier packet.
    units.clear();
    if (!data || size == 0) {
        return false;
    }
    if (lengthSize == kStartCodes) {
        return SplitStartCodes(data, size, units);
    }
    // Lengths of 1 to 4 bytes are the only ones a 32-bit read can hold.
    if (lengthSize < 1 || lengthSize > 4) {
        return false;
    }
    return SplitLengthPrefixed(data, size, lengthSize, units);
}

void AppendNalUnit(std::vector<uint8_t>& out, const uint8_t* unit, size_t size,
                   NalLengthSize lengthSize) {
    if (lengthSize == kStartCodes) {
        // The start-code form always writes the four-byte code.
        out.insert(out.end(), {0, 0, 0, 1});
    } else {
        // Writes the length most significant byte first. For example, a size of 300 with 2-byte
        // lengths gives 01 2C.
        for (int i = lengthSize - 1; i >= 0; --i) {
            out.push_back(static_cast<uint8_t>(size >> (8 * i)));
        }
    }
    out.insert(out.end(), unit, unit + size);
}

int NalUnitType(NalCodec codec, const NalUnitView& unit) {
    if (unit.size == 0) {
        return -1;
    }
    // H.264 keeps the type in the low five bits of the header, so 0x65 gives 5 (IDR). HEVC keeps
    // six bits after the first bit, so a header of 0x40 gives 32 (VPS).
    return codec == NalCodec::kH264 ? unit.data[0] & 0x1f : (unit.data[0] >> 1) & 0x3f;
}

bool IsParameterSet(NalCodec codec, int type) {
    // In HEVC the VPS, SPS and PPS are the consecutive types 32 to 34.
    return codec == NalCodec::kH264 ? type == kH264NalSps || type == kH264NalPps
                                    : type >= kHevcNalVps && type <= kHevcNalPps;
}

bool IsAccessUnitDelimiter(NalCodec codec, int type) {
    return codec == NalCodec::kH264 ? type == kH264NalAud : type == kHevcNalAud;
}

std::vector<uint8_t> UnescapeNalUnit(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    out.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = data[i];
        // A 0x03 after two zeros is dropped and the zero count is reset. For example, 00 00 03 01
        // gives 00 00 01, and 00 00 03 00 00 03 loses both 0x03 bytes.
        if (zeros >= 2 && byte == kEmulationPreventionByte) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    return out;
}

void AppendEscaped(std::vector<uint8_t>& out, const uint8_t* rbsp, size_t size) {
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = rbsp[i];
        // Any byte from 0 to 3 after two zeros gets a 0x03 in front of it. For example, 00 00 01
        // becomes 00 00 03 01.
        if (zeros >= 2 && byte <= kEmulationPreventionByte) {
            out.push_back(kEmulationPreventionByte);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    // A unit may not end in a zero byte (trailing cabac_zero_words).
    if (size > 0 && rbsp[size - 1] == 0) {
        out.push_back(kEmulationPreventionByte);
    }
}

uint32_t BitReader::Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t bit = 0;
        // Past the end a bit reads as 0 and sets the failure. The position advances anyway, so
        // position() keeps counting the bits asked for.
        if (position_ < size_ * 8) {
            // Bit `position_ & 7` of the byte at `position_ / 8`, counted from the most
            // significant bit.
            bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1;
        } else {
            failed_ = true;
        }
        ++position_;
        value = (value << 1) | bit;
    }
    return value;
}

uint32_t BitReader::Ue() {
    int zeros = 0;
    // Counts the zeros before the first 1. For example, bits 00101 give 2 zeros, then Bits(2)
    // reads 01, so the result is 3 + 1 = 4.
    while (!Bit()) {
        // Stops as well when the data ran out, since a read past the end only ever yields zeros.
        if (++zeros > kMaxExpGolombZeros || failed_) {
            failed_ = true;
            return 0;
        }
    }
    if (zeros == 0) {
        return 0;
    }
    return ((1u << zeros) - 1) + Bits(zeros);
}

int32_t BitReader::Se() {
    // Maps codes 1, 2, 3 and 4 to 1, -1, 2 and -2. Code 0 gives 0.
    const uint32_t code = Ue();
    const auto magnitude = static_cast<int32_t>((code + 1) / 2);
    return (code & 1) ? magnitude : -magnitude;
}

void BitReader::Skip(size_t count) {
    position_ += count;
    // A position exactly at the end is not a failure; only one beyond it is.
    if (position_ > size_ * 8) {
        failed_ = true;
    }
}

void BitWriter::Bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        // A new zero byte is started each time the bit count reaches a byte boundary.
        if (bitCount_ % 8 == 0) {
            bytes_.push_back(0);
        }
        if ((value >> i) & 1) {
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (bitCount_ % 8));
        }
        ++bitCount_;
    }
}

void BitWriter::Ue(uint32_t value) {
    // Computed in 64 bits so that UINT32_MAX + 1 does not wrap. `length` ends as
    // floor(log2(code)).
    const uint64_t code = static_cast<uint64_t>(value) + 1;
    int length = 0;
    while ((code >> (length + 1)) != 0) {
        ++length;
    }
    // For example, a value of 3 gives code 4 (binary 100) with length 2: writes 00, then 100,
    // giving 00100.
    Bits(0, length);
    // Writes high bits only when the code needs 33 bits, which happens for UINT32_MAX alone.
    // Otherwise the count is 0.
    Bits(static_cast<uint32_t>(code >> 32), length + 1 > 32 ? length + 1 - 32 : 0);
    Bits(static_cast<uint32_t>(code), std::min(length + 1, 32));
}

void BitWriter::Se(int32_t value) {
    // The inverse of BitReader::Se: 1 gives code 1, -1 gives code 2, and 0 gives code 0.
    Ue(value > 0 ? static_cast<uint32_t>(value) * 2 - 1 : static_cast<uint32_t>(-value) * 2);
}

void BitWriter::CopyBits(const uint8_t* source, size_t from, size_t count) {
    // Single bits up to a byte boundary of the source, then bytes: memcpy when the writer is
    // aligned as well, else each byte shifted into place.
    while (count > 0 && (from % 8) != 0) {
        Bits((source[from >> 3] >> (7 - (from & 7))) & 1, 1);
        ++from;
        --count;
    }
    const size_t wholeBytes = count / 8;
    const uint8_t* bytes = source + from / 8;
    if (aligned()) {
        bytes_.insert(bytes_.end(), bytes, bytes + wholeBytes);
        bitCount_ += wholeBytes * 8;
    } else {
        // Unaligned, each source byte is split across bytes. Its high part fills the current
        // partial byte, and its low part starts a new byte.
        const int shift = static_cast<int>(bitCount_ % 8);
        bytes_.reserve(bytes_.size() + wholeBytes);
        for (size_t i = 0; i < wholeBytes; ++i) {
            // For example, with a shift of 3, source 0xFF ORs 0x1F into the last byte and pushes
            // 0xE0.
            bytes_.back() |= static_cast<uint8_t>(bytes[i] >> shift);
            bytes_.push_back(static_cast<uint8_t>(bytes[i] << (8 - shift)));
        }
        bitCount_ += wholeBytes * 8;
    }
    from += wholeBytes * 8;
    count -= wholeBytes * 8;
    // The bits left after the whole bytes, fewer than eight, are copied one at a time.
    while (count > 0) {
        Bits((source[from >> 3] >> (7 - (from & 7))) & 1, 1);
        ++from;
        --count;
    }
}

bool ParseNalCodecConfig(NalCodec codec, const uint8_t* extradata, size_t size,
                         NalCodecConfig& config) {
    // Reset first, so a failed parse leaves neither an old length size nor old parameter sets.
    config = {};
    if (!extradata || size == 0) {
        return false;
    }
    if (extradata[0] == kAvcConfigurationVersion) {
        return codec == NalCodec::kH264 ? ParseAvcConfig(extradata, size, config)
                                        : ParseHevcConfig(extradata, size, config);
    }
    std::vector<NalUnitView> units;
    if (!SplitNalUnits(extradata, size, kStartCodes, units)) {
        return false;
    }
    // Extradata in start-code form means the packets use start codes too.
    config.lengthSize = kStartCodes;
    for (const NalUnitView& unit : units) {
        // Only parameter sets are kept; other units in the extradata, such as SEI, are left out.
        if (IsParameterSet(codec, NalUnitType(codec, unit))) {
            config.parameterSets.emplace_back(unit.data, unit.data + unit.size);
        }
    }
    return true;
}
