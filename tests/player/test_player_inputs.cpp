// SPDX-License-Identifier: GPL-3.0-or-later
// The player takes the same files as the probe: a playlist, a FIFO and a huge picture are
// refused with their reason, at once and without the memory the picture would take.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "engine/media_errors.h"
#include "tests/player/player_test_support.h"
#include "tests/support/cli_run.h"

namespace player_test {
namespace {

namespace fs = std::filesystem;

// The process's peak resident size in MB since the last ResetPeakMemory.
long PeakMemoryMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6)) / 1024;
        }
    }
    return -1;
}

void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A refused file costs its header read, not a decoded 16000x16000 picture (768 MB).
constexpr long kMaxExtraMemoryMb = 150;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct RefusedInput {
    const char* name;
    int reason;
};

void PrintTo(const RefusedInput& input, std::ostream* out) {
    *out << input.name;
}

class PlayerRefuses : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(PlayerRefuses, WithTheReasonAtOnce) {
    const fs::path dir = fs::path(FixtureDir()) / "player-inputs";
    fs::create_directories(dir);
    const fs::path path = dir / GetParam().name;
    fs::remove(path);
    FixtureSpec privateSpec = VideoOnlySpec();
    const std::string privateFile = MakeFixture(privateSpec);
    int fifoFd = -1;
    if (GetParam().reason == kErrorNotRegularFile) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Held open for writing, so that a player that opened it would end at its close
        // rather than block the test forever.
        fifoFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fifoFd, 0);
    } else if (GetParam().reason == kErrorReadsOtherFiles) {
        WriteFile(path, "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + privateFile +
                            "\n#EXT-X-ENDLIST\n");
    } else {
        WriteFile(path, HugePngBytes());
    }

    ResetPeakMemory();
    const long memoryBefore = PeakMemoryMb();
    Playback playback;
    playback.Start(path.string());
    const bool returned = playback.PollUntil([&] { return playback.Returned(); }, 10s);
    if (fifoFd >= 0) {
        ::close(fifoFd);
    }
    ASSERT_TRUE(playback.WaitForReturn()) << path;
    EXPECT_TRUE(returned) << path;
    EXPECT_EQ(playback.result, GetParam().reason) << MediaErrorText(playback.result);
    EXPECT_EQ(playback.recorder.ended.load(), 0);
    EXPECT_EQ(playback.Diagnostics().framesPresented.load(), 0);
    EXPECT_LT(PeakMemoryMb() - memoryBefore, kMaxExtraMemoryMb);

    // trimbly-cli play says why.
    if (fifoFd >= 0) {
        fifoFd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    const CliRun run = RunCli({"play", path.string()}, 30);
    if (fifoFd >= 0) {
        ::close(fifoFd);
    }
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(MediaErrorText(GetParam().reason)), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PlayerRefuses,
    ::testing::Values(RefusedInput{"playlist.mp4", kErrorReadsOtherFiles},
                      RefusedInput{"fifo.mp4", kErrorNotRegularFile},
                      RefusedInput{"huge.png", kErrorPictureTooLarge}),
    [](const ::testing::TestParamInfo<RefusedInput>& info) {
        return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
    });

}  // namespace
}  // namespace player_test
