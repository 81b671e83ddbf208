// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/cli_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/media_fixtures.h"

namespace {

// timeout(1) exits 124 when it had to kill the program.
constexpr int kTimedOutStatus = 124;  // timeout(1) killed the program

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Each quote becomes close quote, escaped quote, reopen quote. For example, it's becomes
        // 'it'\''s', so the shell passes every character literally.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    // Trailing line breaks go first, so "a\nb\n\n" gives "b". Text without a break is returned
    // whole.
    while (!trimmed.empty() && trimmed.back() == '\n') {
        trimmed.pop_back();
    }
    const size_t newline = trimmed.find_last_of('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

CliRun RunCli(const std::vector<std::string>& args, int timeoutSec) {
    const char* cli = std::getenv("TRIMBLY_CLI");
    if (!cli) {
        return {-1, "", "TRIMBLY_CLI is not set"};
    }
    const std::filesystem::path dir = std::filesystem::path(FixtureDir()) / "cli-runs";
    std::filesystem::create_directories(dir);
    // Names come from the pid alone, so successive runs in one test process overwrite the same
    // .out and .err files.
    const std::string stem = (dir / std::to_string(::getpid())).string();
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string&& as an
    // overlapping copy (a false -Wrestrict).
    std::string command = "timeout ";
    command += std::to_string(timeoutSec);
    command += ' ';
    command += ShellQuote(cli);
    for (const std::string& arg : args) {
        command += ' ';
        command += ShellQuote(arg);
    }
    command += " >";
    command += ShellQuote(stem + ".out");
    command += " 2>";
    command += ShellQuote(stem + ".err");
    const int status = std::system(command.c_str());
    CliRun run;
    // Only a normal exit other than 124 sets exitCode. A kill by timeout or a signal leaves
    // CliRun's initial value in place.
    if (WIFEXITED(status) && WEXITSTATUS(status) != kTimedOutStatus) {
        run.exitCode = WEXITSTATUS(status);
    }
    run.out = ReadWholeFile(stem + ".out");
    run.err = ReadWholeFile(stem + ".err");
    return run;
}
