// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/h264_slices.h"

#include <algorithm>

namespace {

// The SEI payload type of the recovery point message.
constexpr int kSeiRecoveryPoint = 6;
// In an SEI message header, each 0xff byte adds 255 to the type or size and means another byte
// follows.
constexpr uint8_t kSeiByteContinues = 0xff;
// The rbsp trailing byte (stop bit then seven zeros); meeting it where a message would start ends
// the message list.
constexpr uint8_t kRbspTrailing = 0x80;
// The IDR picture the copied part starts with; the head's own IDR picture has number 0.
constexpr uint32_t kClosedGroupIdrPicId = 1;
// Up to 12 scaling lists: the first six have 16 entries (4x4), the rest 64 (8x8).
constexpr int kMaxScalingLists = 12;
constexpr int kSmallScalingListSize = 16;
constexpr int kLargeScalingListSize = 64;

// The profile_idc values whose SPS codes chroma_format_idc, bit depths and scaling matrices; for
// other profiles the struct's defaults (chroma format 1, 8-bit) stand.
bool HasChromaFormatFields(int profileIdc) {
    switch (profileIdc) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// Reads a scaling list only to move the reader past it: each entry is a signed delta from the last
// value, modulo 256. Once a delta makes `next` 0, no more deltas are read and the rest of the list
// repeats `last`; e.g. last 8 and delta -8 give next 0, and the remaining iterations read nothing.
void SkipScalingList(BitReader& bits, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            next = (last + bits.Se() + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Reads the SPS only up to frame_mbs_only_flag, as far as the slice header depends on it; the
// size, cropping and VUI fields after it are not read. False on a read failure or a field width
// above 16 bits, which later Bits() calls and shifts would use.
bool ParseSps(BitReader& bits, H264Sps& sps) {
    sps.profileIdc = static_cast<int>(bits.Bits(8));
    bits.Bits(8);  // constraint flags
    sps.levelIdc = static_cast<int>(bits.Bits(8));
    sps.id = static_cast<int>(bits.Ue());
    if (HasChromaFormatFields(sps.profileIdc)) {
        sps.chromaFormatIdc = static_cast<int>(bits.Ue());
        if (sps.chromaFormatIdc == 3) {
            sps.separateColourPlane = bits.Bit();
        }
        sps.bitDepthLuma = static_cast<int>(bits.Ue()) + 8;
        bits.Ue();   // chroma bit depth
        bits.Bit();  // qpprime_y_zero_transform_bypass_flag
        if (bits.Bit()) {
            // chroma_format_idc 3 (4:4:4) has 12 lists, every other format 8.
            const int lists = sps.chromaFormatIdc != 3 ? 8 : kMaxScalingLists;
            for (int i = 0; i < lists; ++i) {
                if (bits.Bit()) {
                    SkipScalingList(bits, i < 6 ? kSmallScalingListSize : kLargeScalingListSize);
                }
            }
        }
    }
    // Coded as minus 4: a coded 0 gives 4, so frame_num is 4 bits wide in each slice header.
    sps.log2MaxFrameNum = static_cast<int>(bits.Ue()) + 4;
    sps.pocType = static_cast<int>(bits.Ue());
    if (sps.pocType == 0) {
        sps.log2MaxPocLsb = static_cast<int>(bits.Ue()) + 4;
    } else if (sps.pocType == 1) {
        sps.deltaPicOrderAlwaysZero = bits.Bit();
        bits.Se();
        bits.Se();
        const uint32_t cycle = bits.Ue();
        // The failed() check stops a huge cycle count from bad data once the input is used up.
        for (uint32_t i = 0; i < cycle && !bits.failed(); ++i) {
            bits.Se();
        }
    }
    sps.maxNumRefFrames = static_cast<int>(bits.Ue());
    sps.gapsInFrameNumAllowed = bits.Bit();
    bits.Ue();  // width in macroblocks
    bits.Ue();  // height in map units
    sps.frameMbsOnly = bits.Bit();
    // For POC types other than 0 log2MaxPocLsb keeps its default 4 and passes the check.
    return !bits.failed() && sps.log2MaxFrameNum <= 16 && sps.log2MaxPocLsb <= 16;
}

// Reads the PPS up to redundant_pic_cnt_present_flag; fields after it are not used by the slice
// header parser.
bool ParsePps(BitReader& bits, H264Pps& pps) {
    pps.id = static_cast<int>(bits.Ue());
    pps.spsId = static_cast<int>(bits.Ue());
    pps.cabac = bits.Bit();
    pps.bottomFieldPicOrderInFramePresent = bits.Bit();
    pps.numSliceGroups = static_cast<int>(bits.Ue()) + 1;
    // Returns true with the later fields at their defaults; ParseH264SliceHeader refuses every
    // slice that uses such a PPS.
    if (pps.numSliceGroups > 1) {
        // Slice groups (flexible macroblock order) are not carried by a rewrite; what follows is
        // not needed.
        return !bits.failed();
    }
    pps.numRefIdxDefault[0] = static_cast<int>(bits.Ue()) + 1;
    pps.numRefIdxDefault[1] = static_cast<int>(bits.Ue()) + 1;
    pps.weightedPred = bits.Bit();
    // weighted_bipred_idc 1 means B slices carry an explicit weight table.
    pps.weightedBipredIdc = static_cast<int>(bits.Bits(2));
    bits.Se();  // pic_init_qp_minus26
    bits.Se();  // pic_init_qs_minus26
    bits.Se();  // chroma_qp_index_offset
    pps.deblockingFilterControlPresent = bits.Bit();
    bits.Bit();  // constrained_intra_pred_flag
    pps.redundantPicCntPresent = bits.Bit();
    return !bits.failed();
}

// Skips one list's ref_pic_list_modification: when its flag is set, operations are read until idc
// 3, and idc 0 to 2 each carry one value; the failed() check ends the loop when data runs out.
void SkipRefPicListModification(BitReader& bits) {
    if (!bits.Bit()) {
        return;
    }
    uint32_t idc = 0;
    do {
        idc = bits.Ue();
        if (idc <= 2) {
            bits.Ue();
        }
    } while (idc != 3 && !bits.failed());
}

// Skips pred_weight_table; the number of entries per list comes from `activeRefs` (the slice's
// override or the PPS default), which is why the parser must track it. Each entry has a luma flag
// with weight and offset, and, when chroma exists, a chroma flag with two weight/offset pairs.
void SkipPredWeightTable(BitReader& bits, const H264Sps& sps, const int activeRefs[2],
                         bool bSlice) {
    bits.Ue();  // luma_log2_weight_denom
    const bool chroma = sps.ChromaArrayType() != 0;
    if (chroma) {
        bits.Ue();
    }
    for (int list = 0; list < (bSlice ? 2 : 1); ++list) {
        for (int i = 0; i < activeRefs[list] && !bits.failed(); ++i) {
            if (bits.Bit()) {
                bits.Se();
                bits.Se();
            }
            if (chroma && bits.Bit()) {
                for (int j = 0; j < 4; ++j) {
                    bits.Se();
                }
            }
        }
    }
}

// The position just after the last set bit of the payload (its stop bit), 0 when there is none.
size_t StopBitEnd(const std::vector<uint8_t>& rbsp) {
    // Trailing zero bytes are stripped first, then the lowest set bit of the last non-zero byte is
    // the stop bit. Example: 10 bytes ending in 0x80 give last 10 and 7 trailing zeros, so 80 - 7
    // = 73; the stop bit is bit 72, counted from the first byte's top bit.
    size_t last = rbsp.size();
    while (last > 0 && rbsp[last - 1] == 0) {
        --last;
    }
    if (last == 0) {
        return 0;
    }
    const uint8_t byte = rbsp[last - 1];
    int trailingZeros = 0;
    while (((byte >> trailingZeros) & 1) == 0) {
        ++trailingZeros;
    }
    return last * 8 - static_cast<size_t>(trailingZeros);
}

// C++ % keeps the sign of `value`, so `range` is added and % taken again; e.g. -3 with 4 bits:
// range 16, -3 % 16 = -3, +16 = 13, 13 % 16 = 13.
uint32_t Modulo(int64_t value, int bits) {
    const int64_t range = int64_t{1} << bits;
    return static_cast<uint32_t>(((value % range) + range) % range);
}

}  // namespace

// Unescapes the unit, reads nal_unit_type from the low five bits of the header byte and dispatches
// on it; any other type, a unit under 2 bytes or a set that fails to parse returns false and
// leaves the stored sets unchanged.
bool H264ParameterSets::Add(const NalUnitView& unit) {
    const std::vector<uint8_t> rbsp = UnescapeNalUnit(unit.data, unit.size);
    if (rbsp.size() < 2) {
        return false;
    }
    // The reader starts after the header byte, since no bit positions are kept from parameter
    // sets.
    BitReader bits(rbsp.data() + 1, rbsp.size() - 1);
    const int type = rbsp[0] & 0x1f;
    if (type == kH264NalSps) {
        H264Sps sps;
        if (!ParseSps(bits, sps)) {
            return false;
        }
        sps_[sps.id] = sps;
        return true;
    }
    if (type == kH264NalPps) {
        H264Pps pps;
        if (!ParsePps(bits, pps)) {
            return false;
        }
        pps_[pps.id] = pps;
        return true;
    }
    return false;
}

const H264Sps* H264ParameterSets::Sps(int id) const {
    const auto found = sps_.find(id);
    return found == sps_.end() ? nullptr : &found->second;
}

const H264Pps* H264ParameterSets::Pps(int id) const {
    const auto found = pps_.find(id);
    return found == pps_.end() ? nullptr : &found->second;
}

// Scans ids 0 to 31 and returns the first that neither map holds.
int H264ParameterSets::UnusedId() const {
    constexpr int kMaxSharedId = 31;  // SPS ids go to 31, PPS ids further
    for (int id = 0; id <= kMaxSharedId; ++id) {
        if (!sps_.count(id) && !pps_.count(id)) {
            return id;
        }
    }
    return 0;
}

bool ParseH264SliceHeader(const std::vector<uint8_t>& rbsp, const H264ParameterSets& sets,
                          H264SliceHeader& h) {
    // Clearing `h` first leaves every field the slice does not code at its default, e.g. idrPicId
    // 0 for a non-IDR slice.
    h = {};
    if (rbsp.size() < 2) {
        return false;
    }
    // Header byte: forbidden bit, two bits of nal_ref_idc, five bits of nal_unit_type.
    h.nalRefIdc = (rbsp[0] >> 5) & 3;
    h.nalType = rbsp[0] & 0x1f;
    // The reader covers the whole unit, header byte included, so the positions kept below are bit
    // offsets into `rbsp`, the same offsets WriteH264Slice passes to CopyBits.
    BitReader bits(rbsp.data(), rbsp.size());
    bits.Skip(8);
    h.firstMbInSlice = bits.Ue();
    h.sliceType = bits.Ue();
    h.ppsId = bits.Ue();
    const H264Pps* pps = sets.Pps(static_cast<int>(h.ppsId));
    const H264Sps* sps = pps ? sets.SpsOf(*pps) : nullptr;
    // slice_type above 9 is not a valid value; slice groups are refused because their PPS was not
    // read past num_slice_groups.
    if (!pps || !sps || pps->numSliceGroups > 1 || h.sliceType > 9) {
        return false;
    }
    if (sps->separateColourPlane) {
        h.colourPlaneId = bits.Bits(2);
    }
    h.frameNum = bits.Bits(sps->log2MaxFrameNum);
    if (!sps->frameMbsOnly) {
        h.fieldPic = bits.Bit();
        if (h.fieldPic) {
            h.bottomField = bits.Bit();
        }
    }
    if (h.IsIdr()) {
        h.idrPicId = bits.Ue();
    }
    if (sps->pocType == 0) {
        h.pocLsb = bits.Bits(sps->log2MaxPocLsb);
        if (pps->bottomFieldPicOrderInFramePresent && !h.fieldPic) {
            h.deltaPocBottom = bits.Se();
        }
    } else if (sps->pocType == 1 && !sps->deltaPicOrderAlwaysZero) {
        h.deltaPoc[0] = bits.Se();
        if (pps->bottomFieldPicOrderInFramePresent && !h.fieldPic) {
            h.deltaPoc[1] = bits.Se();
        }
    }
    if (pps->redundantPicCntPresent) {
        h.redundantPicCnt = bits.Ue();
    }
    // From here to middleEnd the fields are never changed by a rewrite, so only their bit range is
    // kept: direct flag, reference count override, list modifications and weight table.
    h.middleBegin = bits.position();
    const int kind = h.SliceKind();
    const bool bSlice = kind == kH264SliceB;
    if (bSlice) {
        bits.Bit();  // direct_spatial_mv_pred_flag
    }
    // The PPS defaults hold unless the slice overrides them; the weight table's length depends on
    // the result.
    int activeRefs[2] = {pps->numRefIdxDefault[0], pps->numRefIdxDefault[1]};
    if (kind == kH264SliceP || kind == kH264SliceSp || bSlice) {
        if (bits.Bit()) {
            activeRefs[0] = static_cast<int>(bits.Ue()) + 1;
            if (bSlice) {
                activeRefs[1] = static_cast<int>(bits.Ue()) + 1;
            }
        }
    }
    if (kind != kH264SliceI && kind != kH264SliceSi) {
        SkipRefPicListModification(bits);
        if (bSlice) {
            SkipRefPicListModification(bits);
        }
    }
    if ((pps->weightedPred && (kind == kH264SliceP || kind == kH264SliceSp)) ||
        (pps->weightedBipredIdc == 1 && bSlice)) {
        SkipPredWeightTable(bits, *sps, activeRefs, bSlice);
    }
    // middleEnd is also where dec_ref_pic_marking starts; it is coded only for reference pictures
    // (nal_ref_idc not 0).
    h.middleEnd = bits.position();
    if (h.nalRefIdc != 0) {
        if (h.IsIdr()) {
            h.noOutputOfPriorPics = bits.Bit();
            h.longTermReference = bits.Bit();
        } else {
            h.adaptiveMarking = bits.Bit();
            // Operations are read until operation 0, which is not stored; the failed() check ends
            // the loop on cut data.
            while (h.adaptiveMarking && !bits.failed()) {
                H264Mmco op;
                op.operation = bits.Ue();
                if (op.operation == kMmcoEnd) {
                    break;
                }
                // Values above 6 are not marking operations, so the header does not parse.
                if (op.operation > kMmcoCurrentToLongTerm) {
                    return false;
                }
                if (op.operation == kMmcoUnrefShortTerm || op.operation == kMmcoShortToLongTerm) {
                    op.differenceOfPicNumsMinus1 = bits.Ue();
                }
                if (op.operation == kMmcoUnrefLongTerm) {
                    op.longTermPicNum = bits.Ue();
                }
                if (op.operation == kMmcoShortToLongTerm ||
                    op.operation == kMmcoCurrentToLongTerm) {
                    op.longTermFrameIdx = bits.Ue();
                }
                if (op.operation == kMmcoMaxLongTermIndex) {
                    op.maxLongTermFrameIdxPlus1 = bits.Ue();
                }
                h.mmcos.push_back(op);
            }
        }
    }
    // Everything from here to headerEnd is copied unchanged by a rewrite.
    h.restBegin = bits.position();
    if (pps->cabac && kind != kH264SliceI && kind != kH264SliceSi) {
        bits.Ue();  // cabac_init_idc
    }
    bits.Se();  // slice_qp_delta
    // SP slices have sp_for_switch_flag and slice_qs_delta, SI slices only slice_qs_delta.
    if (kind == kH264SliceSp || kind == kH264SliceSi) {
        if (kind == kH264SliceSp) {
            bits.Bit();
        }
        bits.Se();
    }
    if (pps->deblockingFilterControlPresent) {
        // disable_deblocking_filter_idc 1 turns the filter off and codes no alpha and beta
        // offsets.
        if (bits.Ue() != 1) {
            bits.Se();
            bits.Se();
        }
    }
    h.headerEnd = bits.position();
    // headerEnd must lie inside the unit, since WriteH264Slice copies from it onward.
    return !bits.failed() && h.headerEnd <= rbsp.size() * 8;
}

// Writes the fields in the same order and under the same conditions as ParseH264SliceHeader, so
// the two must change together. Field widths come from the current SPS, so changed values must fit
// them (frameNum below 2^log2MaxFrameNum). Empty when the PPS or SPS is unknown or the CAVLC data
// has no stop bit after the header.
std::vector<uint8_t> WriteH264Slice(const H264SliceHeader& h, const std::vector<uint8_t>& rbsp,
                                    const H264ParameterSets& sets) {
    const H264Pps* pps = sets.Pps(static_cast<int>(h.ppsId));
    const H264Sps* sps = pps ? sets.SpsOf(*pps) : nullptr;
    if (!pps || !sps) {
        return {};
    }
    BitWriter out;
    // forbidden_zero_bit.
    out.Bits(0, 1);
    out.Bits(static_cast<uint32_t>(h.nalRefIdc), 2);
    out.Bits(static_cast<uint32_t>(h.nalType), 5);
    out.Ue(h.firstMbInSlice);
    out.Ue(h.sliceType);
    out.Ue(h.ppsId);
    if (sps->separateColourPlane) {
        out.Bits(h.colourPlaneId, 2);
    }
    out.Bits(h.frameNum, sps->log2MaxFrameNum);
    if (!sps->frameMbsOnly) {
        out.Bit(h.fieldPic);
        if (h.fieldPic) {
            out.Bit(h.bottomField);
        }
    }
    // idr_pic_id is written whenever nalType is IDR, so a slice whose type RewriteSlice changed to
    // IDR gains the field.
    if (h.IsIdr()) {
        out.Ue(h.idrPicId);
    }
    if (sps->pocType == 0) {
        out.Bits(h.pocLsb, sps->log2MaxPocLsb);
        if (pps->bottomFieldPicOrderInFramePresent && !h.fieldPic) {
            out.Se(h.deltaPocBottom);
        }
    } else if (sps->pocType == 1 && !sps->deltaPicOrderAlwaysZero) {
        out.Se(h.deltaPoc[0]);
        if (pps->bottomFieldPicOrderInFramePresent && !h.fieldPic) {
            out.Se(h.deltaPoc[1]);
        }
    }
    if (pps->redundantPicCntPresent) {
        out.Ue(h.redundantPicCnt);
    }
    // The range kept by the parser is copied unchanged from the source unit.
    out.CopyBits(rbsp.data(), h.middleBegin, h.middleEnd - h.middleBegin);
    // Marking is written from the fields rather than copied, because the first picture swaps
    // adaptive marking for the IDR flags and FilterMarking may drop operations, both of which
    // change its length.
    if (h.nalRefIdc != 0) {
        if (h.IsIdr()) {
            out.Bit(h.noOutputOfPriorPics);
            out.Bit(h.longTermReference);
        } else {
            out.Bit(h.adaptiveMarking);
            if (h.adaptiveMarking) {
                for (const H264Mmco& op : h.mmcos) {
                    out.Ue(op.operation);
                    if (op.operation == kMmcoUnrefShortTerm ||
                        op.operation == kMmcoShortToLongTerm) {
                        out.Ue(op.differenceOfPicNumsMinus1);
                    }
                    if (op.operation == kMmcoUnrefLongTerm) {
                        out.Ue(op.longTermPicNum);
                    }
                    if (op.operation == kMmcoShortToLongTerm ||
                        op.operation == kMmcoCurrentToLongTerm) {
                        out.Ue(op.longTermFrameIdx);
                    }
                    if (op.operation == kMmcoMaxLongTermIndex) {
                        out.Ue(op.maxLongTermFrameIdxPlus1);
                    }
                }
                // The closing operation 0, which `mmcos` does not hold.
                out.Ue(kMmcoEnd);
            }
        }
    }
    // With CABAC the source header is followed by alignment ones and then byte-aligned slice data.
    // The rewritten header may differ in length, so the ones are written again for the new header
    // and the data is copied from the source's next byte boundary: headerEnd 45 gives dataByte 6
    // and copying from bit 48 to the end of the unit.
    if (pps->cabac) {
        // The header ends with ones up to a byte boundary; the coded data follows in whole bytes.
        out.CopyBits(rbsp.data(), h.restBegin, h.headerEnd - h.restBegin);
        while (!out.aligned()) {
            out.Bit(true);
        }
        const size_t dataByte = (h.headerEnd + 7) / 8;
        out.CopyBits(rbsp.data(), dataByte * 8, (rbsp.size() - dataByte) * 8);
    } else {
        // The coded data continues bit by bit after the header, up to and with its stop bit.
        const size_t stopEnd = StopBitEnd(rbsp);
        // A stop bit before restBegin means there is no slice data; the empty result makes
        // RewriteSlice fail.
        if (stopEnd < h.restBegin) {
            return {};
        }
        // Trailing zero bytes after the stop bit are not copied.
        out.CopyBits(rbsp.data(), h.restBegin, stopEnd - h.restBegin);
    }
    std::vector<uint8_t> unit;
    // Emulation prevention bytes are added again for the new bit string.
    AppendEscaped(unit, out.bytes().data(), out.bytes().size());
    return unit;
}

// Walks the SEI messages from after the header byte: type and size are each a run of 0xff bytes
// (255 each) plus one final byte, so 0xff 0x10 gives 255 + 16 = 271. The walk ends at the trailing
// byte, at the end of the data, or at a size running past it.
std::optional<uint32_t> H264RecoveryFrameCount(const NalUnitView& sei) {
    const std::vector<uint8_t> rbsp = UnescapeNalUnit(sei.data, sei.size);
    size_t at = 1;
    while (at < rbsp.size() && rbsp[at] != kRbspTrailing) {
        uint32_t type = 0;
        while (at < rbsp.size() && rbsp[at] == kSeiByteContinues) {
            type += rbsp[at++];
        }
        if (at >= rbsp.size()) {
            break;
        }
        type += rbsp[at++];
        uint32_t size = 0;
        while (at < rbsp.size() && rbsp[at] == kSeiByteContinues) {
            size += rbsp[at++];
        }
        if (at >= rbsp.size()) {
            break;
        }
        size += rbsp[at++];
        if (size > rbsp.size() - at) {
            break;
        }
        if (type == kSeiRecoveryPoint) {
            BitReader bits(rbsp.data() + at, size);
            // recovery_frame_cnt is the first field of the message; if it cannot be read, nothing
            // is returned.
            const uint32_t count = bits.Ue();
            if (!bits.failed()) {
                return count;
            }
            break;
        }
        at += size;
    }
    return std::nullopt;
}

H264RandomAccess ClassifyH264RandomAccess(const std::vector<NalUnitView>& units,
                                          const H264ParameterSets& sets) {
    bool recoveryPoint = false;
    bool anySlice = false;
    bool allIntra = true;
    for (const NalUnitView& unit : units) {
        const int type = NalUnitType(NalCodec::kH264, unit);
        if (type == kH264NalIdr) {
            return H264RandomAccess::kIdr;
        }
        if (type == kH264NalSei) {
            const std::optional<uint32_t> count = H264RecoveryFrameCount(unit);
            recoveryPoint = recoveryPoint || (count && *count == 0);
        } else if (type == kH264NalSlice) {
            anySlice = true;
            H264SliceHeader header;
            const std::vector<uint8_t> rbsp = UnescapeNalUnit(unit.data, unit.size);
            if (!ParseH264SliceHeader(rbsp, sets, header) || header.SliceKind() != kH264SliceI ||
                header.fieldPic) {
                allIntra = false;
            }
        }
    }
    return anySlice && allIntra && recoveryPoint ? H264RandomAccess::kRecoveryPoint
                                                 : H264RandomAccess::kNone;
}

bool H264GroupCloser::Rewrite(const std::vector<NalUnitView>& units,
                              std::vector<std::vector<uint8_t>>& out) {
    out.clear();
    // `first` is taken before started_ is set, so only the first call sees true.
    const bool first = !started_;
    started_ = true;
    // The source's own IDR picture starts a group that needs nothing.
    for (const NalUnitView& unit : units) {
        // Once a source IDR is seen, active_ stays false, and this and every later unit pass
        // unchanged.
        if (NalUnitType(NalCodec::kH264, unit) == kH264NalIdr) {
            active_ = false;
        }
    }
    if (!active_) {
        for (const NalUnitView& unit : units) {
            out.emplace_back(unit.data, unit.data + unit.size);
        }
        return true;
    }
    H264SliceHeader pictureHeader;
    bool pictureSeen = false;
    for (const NalUnitView& unit : units) {
        const int type = NalUnitType(NalCodec::kH264, unit);
        // Parameter sets go into `sets_`, which the caller's object shares by reference, before
        // the slices that may use them.
        if (IsParameterSet(NalCodec::kH264, type)) {
            sets_.Add(unit);
        }
        // Only the first picture's recovery point SEI is dropped, since that picture becomes an
        // IDR picture.
        if (type == kH264NalSei && first && H264RecoveryFrameCount(unit)) {
            continue;  // an IDR picture needs no recovery point
        }
        if (type != kH264NalSlice) {
            out.emplace_back(unit.data, unit.data + unit.size);
            continue;
        }
        std::vector<uint8_t> rewritten;
        // On failure `out` may hold part of this access unit; the caller gives up the splice.
        if (!RewriteSlice(unit, first, rewritten)) {
            return false;
        }
        if (!pictureSeen) {
            pictureSeen = true;
            // The first slice's header stands for the picture; it is parsed again without a check
            // because RewriteSlice has just parsed the same unit against the same sets.
            ParseH264SliceHeader(UnescapeNalUnit(unit.data, unit.size), sets_, pictureHeader);
        }
        out.push_back(std::move(rewritten));
    }
    if (pictureSeen) {
        const H264Pps* pps = sets_.Pps(static_cast<int>(pictureHeader.ppsId));
        const H264Sps* sps = pps ? sets_.SpsOf(*pps) : nullptr;
        if (!sps) {
            return false;
        }
        if (first) {
            // The first picture becomes an IDR picture, after which the only reference is itself,
            // in source numbering.
            references_.assign(1, pictureHeader.frameNum);
        } else {
            UpdateReferences(pictureHeader, *sps);
        }
        // Set by UpdateReferences on a clearing operation: this picture was still renumbered,
        // later ones pass unchanged.
        if (endAfterThisPicture_) {
            active_ = false;
        }
    }
    return true;
}

bool H264GroupCloser::RewriteSlice(const NalUnitView& unit, bool first, std::vector<uint8_t>& out) {
    const std::vector<uint8_t> rbsp = UnescapeNalUnit(unit.data, unit.size);
    H264SliceHeader h;
    // Field slices are refused, as ParseH264SliceHeader does not refuse them itself.
    if (!ParseH264SliceHeader(rbsp, sets_, h) || h.fieldPic) {
        return false;
    }
    // A parse that succeeded found both the PPS and its SPS.
    const H264Sps& sps = *sets_.SpsOf(*sets_.Pps(static_cast<int>(h.ppsId)));
    // Gaps in frame_num and POC type 1 are refused; POC type 2 follows frame_num and needs only
    // the renumbering below.
    if (sps.gapsInFrameNumAllowed || sps.pocType == 1) {
        return false;
    }
    if (first) {
        if (h.SliceKind() != kH264SliceI) {
            return false;
        }
        frameNumBase_ = h.frameNum;
        pocLsbBase_ = h.pocLsb;
        h.nalType = kH264NalIdr;
        h.idrPicId = kClosedGroupIdrPicId;
        h.noOutputOfPriorPics = false;
        h.longTermReference = false;
        h.adaptiveMarking = false;
        h.mmcos.clear();
    } else if (!FilterMarking(h)) {
        return false;
    }
    // Example: log2MaxFrameNum 4, base 14 and a source frame_num 2 (after 15, 0, 1) give 2 - 14 =
    // -12, modulo 16 = 4.
    h.frameNum = Modulo(static_cast<int64_t>(h.frameNum) - frameNumBase_, sps.log2MaxFrameNum);
    if (sps.pocType == 0) {
        // Only POC type 0 codes pocLsb; it is renumbered from its own base the same way.
        h.pocLsb = Modulo(static_cast<int64_t>(h.pocLsb) - pocLsbBase_, sps.log2MaxPocLsb);
    }
    out = WriteH264Slice(h, rbsp, sets_);
    return !out.empty();
}

// Drops the operations that name a picture from before the group: the output's decoder never
// had it, so the source's marking of the pictures it does have is kept exactly.
bool H264GroupCloser::FilterMarking(H264SliceHeader& h) const {
    if (!h.adaptiveMarking) {
        return true;
    }
    const H264Sps& sps = *sets_.SpsOf(*sets_.Pps(static_cast<int>(h.ppsId)));
    const int64_t maxFrameNum = int64_t{1} << sps.log2MaxFrameNum;
    std::vector<H264Mmco> kept;
    for (const H264Mmco& op : h.mmcos) {
        switch (op.operation) {
            case kMmcoUnrefShortTerm: {
                // picNum = frameNum - (difference + 1), wrapped into range: with maxFrameNum 16,
                // frameNum 1 and difference 2, picNum -2 becomes 14. The operation is kept only if
                // frame 14 is a reference the output's decoder has.
                const int64_t picNum =
                    static_cast<int64_t>(h.frameNum) - (op.differenceOfPicNumsMinus1 + 1);
                const int64_t frameNum = picNum < 0 ? picNum + maxFrameNum : picNum;
                if (std::find(references_.begin(), references_.end(), frameNum) !=
                    references_.end()) {
                    kept.push_back(op);
                }
                break;
            }
            // These two name no single picture and are kept as they are.
            case kMmcoMaxLongTermIndex:
            case kMmcoClearAll:
                kept.push_back(op);
                break;
            default:
                // Operations 2, 3 and 6 involve long-term references, which the rewrite refuses.
                return false;  // long-term references
        }
    }
    h.mmcos = std::move(kept);
    return true;
}

// Tracks the source's short-term references by frame number: the sliding window, or the
// unreference and clear operations, then the current picture; non-reference pictures change
// nothing.
void H264GroupCloser::UpdateReferences(const H264SliceHeader& h, const H264Sps& sps) {
    if (h.nalRefIdc == 0) {
        return;
    }
    const int64_t maxFrameNum = int64_t{1} << sps.log2MaxFrameNum;
    // Frame numbers above the current one lie before a wrap, so they map to negative values and
    // order by decoding: with maxFrameNum 16 and current 2, entry 15 becomes -1, older than 1.
    auto wrapped = [&](uint32_t frameNum) {
        return frameNum > h.frameNum ? static_cast<int64_t>(frameNum) - maxFrameNum
                                     : static_cast<int64_t>(frameNum);
    };
    if (h.adaptiveMarking) {
        for (const H264Mmco& op : h.mmcos) {
            if (op.operation == kMmcoUnrefShortTerm) {
                const int64_t picNum =
                    static_cast<int64_t>(h.frameNum) - (op.differenceOfPicNumsMinus1 + 1);
                // Here picNum is not wrapped; the entry whose wrapped value matches it goes:
                // current 1, difference 2 gives -2, and entry 14 wraps to -2.
                std::erase_if(references_, [&](uint32_t f) { return wrapped(f) == picNum; });
            } else if (op.operation == kMmcoClearAll) {
                // Numbering starts again from this picture in the source as in the output.
                references_.clear();
                endAfterThisPicture_ = true;
            }
        }
    } else if (static_cast<int>(references_.size()) >= std::max(sps.maxNumRefFrames, 1)) {
        const auto oldest =
            std::min_element(references_.begin(), references_.end(),
                             [&](uint32_t a, uint32_t b) { return wrapped(a) < wrapped(b); });
        references_.erase(oldest);
    }
    // After a clearing operation the list holds only this picture.
    references_.push_back(h.frameNum);
}
