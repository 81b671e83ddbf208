// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged files made from the generated media (truncated at many points, bytes flipped, headers
// zeroed, wrong extensions) through the probe, the still frame, the stream-copy cut and the
// re-encode cut: no crash, no hang (each call well under 10 s), every failure with a reason.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/job.h"
#include "engine/media_errors.h"
#include "engine/media_file.h"
#include "tests/support/job_requests.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

// The limit for each probe, still-frame grab and cut.
constexpr auto kCallLimit = std::chrono::seconds(10);
// 20 truncations, 20 flips, 8 zeroed ranges and 4 renamed copies give 52 variants per source.
// Times 4 sources that is 208, which meets the check of at least 200.
constexpr int kTruncations = 20;
constexpr int kFlips = 20;
// Each flip changes one bit of a byte chosen at random; the same byte may be chosen twice.
constexpr int kFlippedBytesPerFile = 8;

struct Source {
    const char* name;
    const char* extension;
    int videoCodec;
    int audioCodec;
};

const Source kSources[] = {
    {"corpus-mp4", "mp4", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    {"corpus-mkv", "mkv", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
    {"corpus-avi", "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3},
    {"corpus-ts", "ts", AV_CODEC_ID_H264, AV_CODEC_ID_AAC},
};

// Each source gets copies under the four extensions other than its own.
const char* const kOtherExtensions[] = {"mp4", "mkv", "avi", "ts", "mov"};

struct Damaged {
    std::string name;  // file name, its extension included
    std::string bytes;
};

// The damaged variants of one file.
std::vector<Damaged> DamagedVariants(const Source& source, const std::string& bytes) {
    std::vector<Damaged> variants;
    const std::string stem = source.name;
    const std::string extension = std::string(".") + source.extension;
    for (int k = 1; k <= kTruncations; ++k) {
        // Multiplying before dividing keeps small files exact. For a 21000-byte file, k = 1 keeps
        // 1000 bytes and k = 20 keeps 20000, so no variant is empty or whole.
        const size_t size = bytes.size() * static_cast<size_t>(k) / (kTruncations + 1);
        variants.push_back({stem + "-cut" + std::to_string(k) + extension, bytes.substr(0, size)});
    }
    for (int seed = 0; seed < kFlips; ++seed) {
        // Seeded with its index, so each flip variant has the same bytes on every run.
        std::mt19937 random(static_cast<unsigned>(seed));
        std::string flipped = bytes;
        // Half of the files are damaged near the front, where the headers are.
        const size_t span = seed % 2 == 0 ? std::min<size_t>(bytes.size(), 4096) : bytes.size();
        for (int i = 0; i < kFlippedBytesPerFile; ++i) {
            const size_t at = random() % span;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << (random() % 8)));
        }
        variants.push_back({stem + "-flip" + std::to_string(seed) + extension, flipped});
    }
    const std::pair<size_t, size_t> zeroed[] = {
        {0, 16}, {0, 64},   {0, 256},     {0, 1024},
        {4, 12}, {32, 512}, {1024, 4096}, {bytes.size() / 2, 2048}};
    for (const auto& [offset, length] : zeroed) {
        std::string copy = bytes;
        // Clamping the end to the size, and the start to the end, lets a range past a short file
        // zero only what exists. For a 600-byte file, offset 1024 gives start = end = 600 and
        // writes nothing, though the name still shows the asked range.
        const size_t end = std::min(copy.size(), offset + length);
        for (size_t i = std::min(offset, end); i < end; ++i) {
            copy[i] = 0;
        }
        variants.push_back(
            {stem + "-zero" + std::to_string(offset) + "+" + std::to_string(length) + extension,
             copy});
    }
    for (const char* other : kOtherExtensions) {
        if (std::string(other) != source.extension) {
            variants.push_back({stem + "-named." + other, bytes});
        }
    }
    return variants;
}

// A second of the file from near its start.
CutRequest CorpusCut(const std::string& input, const std::string& output, bool reEncode) {
    // 0.2 s to 1.2 s of the 1.5-second fixture.
    CutRequest request =
        CutRequestFor(input, 0.2, 1.2, output, reEncode ? Method::kReencode : Method::kStreamCopy);
    request.encoding.audioBitRate = 64000;
    return request;
}

// Runs a cut as a job; one that takes longer than the limit is stopped and reported. Every
// failure has a reason, and nothing of a failed one is left.
void CheckCut(const std::string& input, const std::string& output, bool reEncode) {
    const std::unique_ptr<Job> job = Job::StartCut(CorpusCut(input, output, reEncode));
    // A job past the limit is stopped and then still waited for, so its result is checked and the
    // failed EXPECT on inTime reports the overrun.
    const bool inTime = job->WaitFor(kCallLimit);
    if (!inTime) {
        job->Stop();
    }
    const JobResult& result = job->Wait();
    EXPECT_TRUE(inTime) << (reEncode ? "re-encode" : "copy") << " cut of " << input;
    // There are three cases: output kept after a failed reading back, a failure with no output
    // left, or done with output.
    if (result.outcome == JobOutcome::kFailed && result.keptAfterFailedCheck) {
        // The output of a damaged input that fails its reading back is kept, marked as failed.
        EXPECT_TRUE(result.checked) << input;
        EXPECT_NE(result.checkFault, "none") << input;
        EXPECT_FALSE(result.written.empty()) << input;
        EXPECT_FALSE(DescribeJobFailure(result, {input}, output).empty()) << input;
    } else if (result.outcome == JobOutcome::kFailed) {
        EXPECT_NE(result.step, WorkerFailure::kNone) << input;
        EXPECT_FALSE(DescribeJobFailure(result, {input}, output).empty()) << input;
        EXPECT_TRUE(result.written.empty()) << input;
    } else {
        EXPECT_EQ(result.outcome, JobOutcome::kDone) << input;
        EXPECT_FALSE(result.written.empty()) << input;
    }
    // Any written output must open when read back, and it is removed so the folder ends empty.
    if (!result.written.empty()) {
        EXPECT_TRUE(ReadBackMediaFile(result.written).opened) << result.written;
        fs::remove(result.written);
    }
}

class DamagedCorpus : public testing::TestWithParam<Source> {};

}  // namespace

TEST_P(DamagedCorpus, EveryFileIsHandledInTimeWithAReason) {
    // Silences the FFmpeg log, which would otherwise print for each damaged file.
    av_log_set_level(AV_LOG_QUIET);
    const Source& source = GetParam();
    FixtureSpec spec;
    spec.name = source.name;
    spec.extension = source.extension;
    spec.durationSec = 1.5;
    spec.width = 160;
    spec.height = 120;
    spec.videoCodec = source.videoCodec;
    spec.audioCodec = source.audioCodec;
    const std::string bytes = ReadWholeFile(MakeFixture(spec));
    // The folder is keyed by process id and emptied first, so runs at the same time or leftovers
    // from earlier runs cannot mix.
    const fs::path dir =
        fs::path(FixtureDir()) / "corpus" / std::to_string(::getpid()) / source.name;
    fs::remove_all(dir);
    fs::create_directories(dir);

    const std::vector<Damaged> variants = DamagedVariants(source, bytes);
    ASSERT_GE(variants.size() * std::size(kSources), 200u);
    for (const Damaged& damaged : variants) {
        const std::string path = (dir / damaged.name).string();
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the probe.
        std::ofstream(path, std::ios::binary) << damaged.bytes;
        auto start = std::chrono::steady_clock::now();
        const ProbeOutcome probed = ProbeFile(path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kCallLimit) << "probe of " << path;
        if (!probed.usable()) {
            // The refusal has a cause: an error, or no video or duration to show.
            EXPECT_TRUE(probed.code < 0 || probed.refusal == MediaRefusal::kNoVideo ||
                        probed.refusal == MediaRefusal::kNoPlayableDuration)
                << path;
            EXPECT_FALSE(MediaRefusalText(probed.refusal, probed.code).empty()) << path;
        }

        // Both still-frame kinds are tried at 0.5 s. On success the RGB buffer must hold exactly
        // stride × height bytes.
        for (const StillFrameKind kind : {StillFrameKind::kKeyFrame, StillFrameKind::kShownAt}) {
            start = std::chrono::steady_clock::now();
            StillFrameRequest request;
            request.path = path;
            request.timeSec = 0.5;
            request.kind = kind;
            const StillFrame still = GrabStillFrame(request);
            EXPECT_LT(std::chrono::steady_clock::now() - start, kCallLimit)
                << "still frame of " << path;
            if (still.ok()) {
                EXPECT_EQ(still.rgb.size(), static_cast<size_t>(still.stride) * still.height);
            } else {
                EXPECT_FALSE(MediaRefusalText(still.refusal, still.code).empty()) << path;
            }
        }

        // Both cuts remove their outputs and the variant is removed after them, so each pass
        // leaves the folder as it found it.
        CheckCut(path, (dir / "copy.mp4").string(), false);
        CheckCut(path, (dir / "reencode.mp4").string(), true);
        fs::remove(path);
    }
    // Any entry still here, an output or a temporary file, fails the test by name.
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        ADD_FAILURE() << "left behind: " << entry.path().filename().string();
    }
}

// Instances are named by the source's extension, for example …/mp4.
INSTANTIATE_TEST_SUITE_P(Sources, DamagedCorpus, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& info) {
                             return std::string(info.param.extension);
                         });
