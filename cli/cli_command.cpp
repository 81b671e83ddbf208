// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_command.h"

#include "engine/clip_time.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Built on first call, so registrations from other files' static objects do not depend on their
// initialization order.
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

}  // namespace

CliCommandRegistration::CliCommandRegistration(const CliCommand& command) {
    auto& commands = Registry();
    commands.push_back(command);
    // Sorted on every insertion; std::sort is unstable, so equal orders have no fixed sequence.
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.order < b.order; });
}

const std::vector<CliCommand>& CliCommands() {
    return Registry();
}

std::optional<double> ParseCliTime(const std::string& text) {
    return ParseClipTime(text);
}
