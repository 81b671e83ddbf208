// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}

std::optional<double> ParseNonNegativeNumber(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
        std::count(text.begin(), text.end(), '.') > 1 || text == ".") {
        return std::nullopt;
    }
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace

CliCommandRegistration::CliCommandRegistration(const CliCommand& command) {
    auto& commands = Registry();
    commands.push_back(command);
    std::sort(commands.begin(), commands.end(),
              [](const CliCommand& a, const CliCommand& b) { return a.order < b.order; });
}

const std::vector<CliCommand>& CliCommands() {
    return Registry();
}

std::optional<double> ParseCliTime(const std::string& text) {
    // Up to three fields separated by ':'; the last may carry a fraction.
    std::vector<std::string> fields;
    size_t begin = 0;
    while (true) {
        const size_t colon = text.find(':', begin);
        fields.push_back(text.substr(begin, colon - begin));
        if (colon == std::string::npos) {
            break;
        }
        begin = colon + 1;
    }
    if (fields.size() > 3) {
        return std::nullopt;
    }
    double seconds = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool last = i + 1 == fields.size();
        if (!last && fields[i].find('.') != std::string::npos) {
            return std::nullopt;
        }
        const auto value = ParseNonNegativeNumber(fields[i]);
        if (!value) {
            return std::nullopt;
        }
        if (i > 0 && *value >= 60) {
            return std::nullopt;
        }
        seconds = seconds * 60 + *value;
    }
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}
