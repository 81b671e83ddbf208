// trimbly-cli: the Trimbly engine from the command line.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "engine/media_input.h"

namespace {

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "trimbly-cli " TRIMBLY_VERSION_TEXT
                      " - cut and join videos from the command line\n\n"
                      "usage: trimbly-cli COMMAND [ARGS...]\n"
                      "       trimbly-cli --help | --version\n\ncommands:\n");
    for (const CliCommand& command : CliCommands()) {
        std::fprintf(out, "  %s\n      %s\n      example: %s\n", command.usage, command.summary,
                     command.example);
    }
    std::fprintf(out,
                 "\nTIME is HH:MM:SS.mmm or seconds (12.5).\n"
                 "Exit status: 0 done, 1 failed, 2 bad usage, 3 input refused, 130 interrupted.\n");
}

}  // namespace

int main(int argc, char** argv) {
    InstallFfmpegLog();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        PrintHelp(stderr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp(stdout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::printf("trimbly-cli " TRIMBLY_VERSION_TEXT "\n");
        return kExitOk;
    }
    for (const CliCommand& command : CliCommands()) {
        if (args[0] == command.name) {
            return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
        }
    }
    std::fprintf(stderr, "trimbly-cli: unknown command '%s' (see trimbly-cli --help)\n",
                 args[0].c_str());
    return kExitUsage;
}
