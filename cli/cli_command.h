// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// trimbly-cli's commands. Each command lives in a file of its own and registers itself here,
// so `--help` lists every command that is linked in.

#include <optional>
#include <string>
#include <vector>

// Exit status of every command.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;         // an entry failed / nothing could be written
constexpr int kExitUsage = 2;          // bad usage
constexpr int kExitRefused = 3;        // an input is refused by the probe
constexpr int kExitInterrupted = 130;  // Ctrl-C (SIGTERM 143, SIGHUP 129: 128 + the signal)

struct CliCommand {
    const char* name;
    int order;                                         // position in --help
    const char* usage;                                 // "probe FILE [--json]"
    const char* summary;                               // one line
    const char* example;                               // "trimbly-cli probe holiday.mp4 --json"
    int (*run)(const std::vector<std::string>& args);  // args after the command name
    const char* details = nullptr;                     // more for its --help (paragraphs), or null
    // Its job ends in order on SIGINT, SIGTERM and SIGHUP (cli/stop_signals.h); for the other
    // commands the signals act as usual.
    bool endsInOrderOnSignals = false;
};

struct CliCommandRegistration {
    explicit CliCommandRegistration(const CliCommand& command);
};

const std::vector<CliCommand>& CliCommands();

// Ends the options: every argument after it is a FILE, even one that starts with "-".
inline constexpr const char* kEndOfOptions = "--";

// A time given on the command line: "HH:MM:SS.mmm" (also "MM:SS", "SS.mmm") or seconds ("12.5").
// Returns seconds, or nothing when the text is not a time.
std::optional<double> ParseCliTime(const std::string& text);
