// SPDX-License-Identifier: GPL-3.0-or-later
// trimbly-cli: the Trimbly engine from the command line.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/stop_signals.h"
#include "engine/media_input.h"

namespace {

constexpr const char* kCommonHelp =
    "TIME is HH:MM:SS.mmm or seconds (12.5). \"--\" ends the options, so a FILE may start "
    "with \"-\".\n"
    "Exit status: 0 done, 1 failed, 2 bad usage, 3 input refused, 130 interrupted (Ctrl-C), "
    "143 SIGTERM, 129 SIGHUP.\n";

// Held before anything else of the program runs, so that a Ctrl-C while it starts waits for the
// command (a job command then ends in order, any other as the signal would end it).
__attribute__((constructor)) void HoldStopSignalsFromTheStart() {
    HoldStopSignals();
}

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "trimbly-cli " TRIMBLY_VERSION_TEXT
                      " - cut and join videos from the command line\n\n"
                      "usage: trimbly-cli COMMAND [ARGS...]\n"
                      "       trimbly-cli --help | --version\n\ncommands:\n");
    for (const CliCommand& command : CliCommands()) {
        std::fprintf(out, "  %s\n      %s\n      example: %s\n", command.usage, command.summary,
                     command.example);
    }
    std::fprintf(out, "\n%s", kCommonHelp);
}

// "--help" or "-h" among the options (before a "--" that ends them).
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == kEndOfOptions) {
            return false;
        }
        if (arg == "--help" || arg == "-h") {
            return true;
        }
    }
    return false;
}

void PrintCommandHelp(const CliCommand& command, std::FILE* out) {
    std::fprintf(out, "usage: trimbly-cli %s\n\n%s\n\n", command.usage, command.summary);
    if (command.details) {
        std::fprintf(out, "%s\n", command.details);
    }
    std::fprintf(out, "example: %s\n\n%s", command.example, kCommonHelp);
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away makes writes fail (and is told), never ends the program.
    std::signal(SIGPIPE, SIG_IGN);
    InstallFfmpegLog();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CliCommand* chosen = nullptr;
    for (const CliCommand& command : CliCommands()) {
        if (!args.empty() && args[0] == command.name) {
            chosen = &command;
        }
    }
    if (chosen && chosen->endsInOrderOnSignals) {
        // Started now, so that a signal that came meanwhile is taken at once.
        StopSignalWatch::Instance();
    } else {
        ReleaseStopSignals();
    }
    if (args.empty()) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::printf("trimbly-cli " TRIMBLY_VERSION_TEXT "\n" TRIMBLY_LICENSE_NOTICE);
        return kExitOk;
    }
    if (chosen) {
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (AsksForHelp(rest)) {
            PrintCommandHelp(*chosen, stdout);
            return kExitOk;
        }
        return chosen->run(rest);
    }
    std::fprintf(stderr, "trimbly-cli: unknown command '%s' (see trimbly-cli --help)\n",
                 args[0].c_str());
    return kExitUsage;
}
