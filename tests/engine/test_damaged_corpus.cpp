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

#include "engine/conversion_job.h"
#include "engine/conversion_worker.h"
#include "engine/media_errors.h"
#include "engine/media_probe.h"
#include "engine/thumbnail.h"
#include "tests/support/job_fixtures.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/media_readback.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;

namespace {

constexpr auto kCallLimit = std::chrono::seconds(10);
constexpr int kTruncations = 20;
constexpr int kFlips = 20;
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
        const size_t size = bytes.size() * static_cast<size_t>(k) / (kTruncations + 1);
        variants.push_back({stem + "-cut" + std::to_string(k) + extension, bytes.substr(0, size)});
    }
    for (int seed = 0; seed < kFlips; ++seed) {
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
std::unique_ptr<ConversionJob> CorpusCutJob(const std::string& input, const std::string& output,
                                            bool reEncode) {
    auto job = CutJob(input, 0.2, 1.2, output, reEncode);
    job->audioBitRate = 64000;
    return job;
}

// Runs a cut on the worker thread; a job that takes longer than the limit is stopped and
// reported. Every failed entry has a reason.
void CheckCut(const std::string& input, const std::string& output, bool reEncode) {
    auto job = CorpusCutJob(input, output, reEncode);
    std::promise<int> done;
    std::future<int> finished = done.get_future();
    std::thread worker([&] { done.set_value(ConversionWorker(job.get())); });
    const bool inTime = finished.wait_for(kCallLimit) == std::future_status::ready;
    if (!inTime) {
        job->stopRequested = 1;
    }
    worker.join();
    EXPECT_TRUE(inTime) << (reEncode ? "re-encode" : "copy") << " cut of " << input;
    const int result = job->fileResults[0];
    if (result == kFileFailed) {
        EXPECT_NE(job->failureStep, WorkerFailure::kNone) << input;
        EXPECT_FALSE(MediaErrorText(job->failureCode).empty()) << input;
    } else {
        EXPECT_EQ(result, kFileDone) << input;
        EXPECT_FALSE(job->outputWritten.empty()) << input;
    }
    if (!job->outputWritten.empty()) {
        EXPECT_TRUE(ReadBackMediaFile(job->outputWritten).opened) << job->outputWritten;
        fs::remove(job->outputWritten);
    }
}

class DamagedCorpus : public testing::TestWithParam<Source> {};

}  // namespace

TEST_P(DamagedCorpus, EveryFileIsHandledInTimeWithAReason) {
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
    const fs::path dir =
        fs::path(FixtureDir()) / "corpus" / std::to_string(::getpid()) / source.name;
    fs::remove_all(dir);
    fs::create_directories(dir);

    const std::vector<Damaged> variants = DamagedVariants(source, bytes);
    ASSERT_GE(variants.size() * std::size(kSources), 200u);
    for (const Damaged& damaged : variants) {
        const std::string path = (dir / damaged.name).string();
        std::ofstream(path, std::ios::binary) << damaged.bytes;
        ConversionJob* job = GetConversionJob();

        auto start = std::chrono::steady_clock::now();
        job->inputPath = path;
        const int probed = ProbeMedia(job);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kCallLimit) << "probe of " << path;
        if (!IsProbedMediaUsable(probed, *job)) {
            // The refusal has a cause: an error, or no video or duration to show.
            EXPECT_TRUE(job->lastError < 0 || probed == kProbeNotOpenedOrNoVideo ||
                        job->durationUs <= 0)
                << path;
        }

        start = std::chrono::steady_clock::now();
        job->inputPath = path;
        job->thumbnailPath = (dir / "still.jpg").string();
        job->currentFile = 0;
        job->clipStartSec[0] = 0.5;
        GrabThumbnail(job);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kCallLimit)
            << "still frame of " << path;

        CheckCut(path, (dir / "copy.mp4").string(), false);
        CheckCut(path, (dir / "reencode.mp4").string(), true);
        fs::remove(path);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "still.jpg") << "left behind: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, DamagedCorpus, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& info) {
                             return std::string(info.param.extension);
                         });
