// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The parts of H.264 that the exact cut reads and rewrites: the parameter sets (as far as the
// slice header depends on them), the slice header, the recovery point, and the closing of an open
// group, which turns the group's first picture into an IDR picture so that the copied part decodes
// as a stream of its own after a re-encoded head.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "engine/nal_units.h"

struct H264Sps {
    int id = 0;
    int profileIdc = 0;
    int levelIdc = 0;
    int chromaFormatIdc = 1;
    bool separateColourPlane = false;
    int bitDepthLuma = 8;
    int log2MaxFrameNum = 4;
    int pocType = 0;
    int log2MaxPocLsb = 4;
    bool deltaPicOrderAlwaysZero = false;
    int maxNumRefFrames = 0;
    bool gapsInFrameNumAllowed = false;
    bool frameMbsOnly = true;
    int ChromaArrayType() const { return separateColourPlane ? 0 : chromaFormatIdc; }
};

struct H264Pps {
    int id = 0;
    int spsId = 0;
    bool cabac = false;
    bool bottomFieldPicOrderInFramePresent = false;
    int numSliceGroups = 1;
    int numRefIdxDefault[2] = {1, 1};
    bool weightedPred = false;
    int weightedBipredIdc = 0;
    bool deblockingFilterControlPresent = false;
    bool redundantPicCntPresent = false;
};

// The parameter sets seen so far, by id; later ones replace earlier ones of the same id.
class H264ParameterSets {
  public:
    // Takes an SPS or PPS unit (escaped, header included); false when it does not parse.
    bool Add(const NalUnitView& unit);
    const H264Sps* Sps(int id) const;
    const H264Pps* Pps(int id) const;
    // The SPS that a PPS refers to.
    const H264Sps* SpsOf(const H264Pps& pps) const { return Sps(pps.spsId); }
    // The lowest number no SPS or PPS seen so far uses (0 when all are taken).
    int UnusedId() const;

  private:
    std::map<int, H264Sps> sps_;
    std::map<int, H264Pps> pps_;
};

constexpr int kH264SliceP = 0;
constexpr int kH264SliceB = 1;
constexpr int kH264SliceI = 2;
constexpr int kH264SliceSp = 3;
constexpr int kH264SliceSi = 4;

// A memory management control operation of dec_ref_pic_marking.
struct H264Mmco {
    uint32_t operation = 0;
    uint32_t differenceOfPicNumsMinus1 = 0;
    uint32_t longTermPicNum = 0;
    uint32_t longTermFrameIdx = 0;
    uint32_t maxLongTermFrameIdxPlus1 = 0;
};

constexpr uint32_t kMmcoEnd = 0;
constexpr uint32_t kMmcoUnrefShortTerm = 1;
constexpr uint32_t kMmcoUnrefLongTerm = 2;
constexpr uint32_t kMmcoShortToLongTerm = 3;
constexpr uint32_t kMmcoMaxLongTermIndex = 4;
constexpr uint32_t kMmcoClearAll = 5;
constexpr uint32_t kMmcoCurrentToLongTerm = 6;

// One slice header, with the bit positions (in the unit without emulation prevention) of the
// parts that a rewrite copies as they are.
struct H264SliceHeader {
    int nalRefIdc = 0;
    int nalType = 0;
    uint32_t firstMbInSlice = 0;
    uint32_t sliceType = 0;  // as coded (0..9); SliceKind() folds it
    uint32_t ppsId = 0;
    uint32_t colourPlaneId = 0;
    uint32_t frameNum = 0;
    bool fieldPic = false;
    bool bottomField = false;
    uint32_t idrPicId = 0;
    uint32_t pocLsb = 0;
    int32_t deltaPocBottom = 0;
    int32_t deltaPoc[2] = {0, 0};
    uint32_t redundantPicCnt = 0;
    // From direct_spatial_mv_pred_flag up to the end of pred_weight_table.
    size_t middleBegin = 0;
    size_t middleEnd = 0;
    // dec_ref_pic_marking
    bool noOutputOfPriorPics = false;
    bool longTermReference = false;
    bool adaptiveMarking = false;
    std::vector<H264Mmco> mmcos;  // without the closing operation 0
    // From after dec_ref_pic_marking to the end of the header.
    size_t restBegin = 0;
    size_t headerEnd = 0;

    int SliceKind() const { return static_cast<int>(sliceType % 5); }
    bool IsIdr() const { return nalType == kH264NalIdr; }
};

// Parses the header of a slice unit (`rbsp` from UnescapeNalUnit, header byte included). False
// when it does not parse, or uses what a rewrite cannot carry (slice groups, interlaced fields).
bool ParseH264SliceHeader(const std::vector<uint8_t>& rbsp, const H264ParameterSets& sets,
                          H264SliceHeader& header);
// Writes the slice with `header` (as changed by the caller) and the rest of `rbsp` as it was;
// returns the unit escaped.
std::vector<uint8_t> WriteH264Slice(const H264SliceHeader& header, const std::vector<uint8_t>& rbsp,
                                    const H264ParameterSets& sets);

// The recovery_frame_cnt of a recovery point message in an SEI unit, if it holds one.
std::optional<uint32_t> H264RecoveryFrameCount(const NalUnitView& sei);

// How a key picture of H.264 can start the copied part of an exact cut.
enum class H264RandomAccess {
    kNone,           // not an I picture at an IDR or a recovery point
    kIdr,            // an IDR picture: copied as it is
    kRecoveryPoint,  // an I picture at a recovery point with nothing to wait for: closed first
};
H264RandomAccess ClassifyH264RandomAccess(const std::vector<NalUnitView>& units,
                                          const H264ParameterSets& sets);

// Closes an open group for the copied part of an exact cut. The group's first picture becomes an
// IDR picture; the pictures after it, up to the source's next IDR picture, get frame numbers and
// picture order counts counted from it, and lose the marking operations that name pictures from
// before it (which a decoder of the output never saw). What a decoder shows is unchanged.
class H264GroupCloser {
  public:
    explicit H264GroupCloser(H264ParameterSets& sets) : sets_(sets) {}

    // Rewrites one access unit in decoding order; the first one given must be the recovery-point
    // picture. `out` receives the units to write (escaped). False when the stream uses what the
    // rewrite cannot carry (long-term references, gaps in frame numbers): the splice is given up.
    bool Rewrite(const std::vector<NalUnitView>& units, std::vector<std::vector<uint8_t>>& out);
    // True until the source's next IDR picture (or a clearing operation) ends the renumbering.
    bool active() const { return active_; }

  private:
    bool RewriteSlice(const NalUnitView& unit, bool first, std::vector<uint8_t>& out);
    bool FilterMarking(H264SliceHeader& header) const;
    void UpdateReferences(const H264SliceHeader& header, const H264Sps& sps);

    H264ParameterSets& sets_;
    bool started_ = false;
    bool active_ = true;
    bool endAfterThisPicture_ = false;
    uint32_t frameNumBase_ = 0;
    uint32_t pocLsbBase_ = 0;
    std::vector<uint32_t> references_;  // short-term reference frame numbers (source numbering)
};
