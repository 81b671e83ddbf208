// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_name.h"

#include <filesystem>
#include <system_error>

std::string MakeUniqueOutputPath(const std::string& wantedPath) {
    return MakeUniqueOutputPath(wantedPath, [](const std::string& path) {
        std::error_code error;
        // A dangling link is taken too: writing would follow it.
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    });
}

std::string NumberedOutputPath(const std::string& wantedPath, unsigned long n) {
    // The extension is the text from the last "." of the file name, not of a folder name.
    const size_t slash = wantedPath.find_last_of('/');
    size_t dot = wantedPath.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1)) {
        dot = wantedPath.size();
    }
    return wantedPath.substr(0, dot) + "(" + std::to_string(n) + ")" + wantedPath.substr(dot);
}

std::string MakeUniqueOutputPath(const std::string& wantedPath,
                                 const std::function<bool(const std::string&)>& exists) {
    std::string candidate = wantedPath;
    for (unsigned long n = 0; exists(candidate); ++n) {
        candidate = NumberedOutputPath(wantedPath, n);
    }
    return candidate;
}
