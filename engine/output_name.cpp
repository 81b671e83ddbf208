// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_name.h"

#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

// A UTF-8 continuation byte: 10xxxxxx.
constexpr unsigned char kContinuationMask = 0xc0;
constexpr unsigned char kContinuationBits = 0x80;

// Where a name's folder part ends (after its last "/"); 0 when it has none.
size_t NameStart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

size_t FileNameLimit(const std::string& path) {
    const size_t start = NameStart(path);
    const std::string folder = start == 0 ? std::string(".") : path.substr(0, start);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : static_cast<size_t>(NAME_MAX);
}

std::string CutAtCharacter(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    size_t end = maxBytes;
    while (end > 0 &&
           (static_cast<unsigned char>(text[end]) & kContinuationMask) == kContinuationBits) {
        --end;
    }
    return text.substr(0, end);
}

std::string MakeUniqueOutputPath(const std::string& wantedPath) {
    return MakeUniqueOutputPath(wantedPath, [](const std::string& path) {
        std::error_code error;
        // A dangling link is taken too: writing would follow it.
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    });
}

std::string NumberedOutputPath(const std::string& wantedPath, unsigned long n, size_t nameLimit) {
    // The extension is the text from the last "." of the file name, not of a folder name.
    const size_t start = NameStart(wantedPath);
    size_t dot = wantedPath.find_last_of('.');
    if (dot == std::string::npos || dot <= start) {
        dot = wantedPath.size();
    }
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "(" + std::string.
    std::string counter(1, '(');
    counter += std::to_string(n);
    counter += ')';
    const std::string extension = wantedPath.substr(dot);
    std::string stem = wantedPath.substr(start, dot - start);
    // A name at the file system's limit makes room for its counter at the end of its stem.
    const size_t fixed = counter.size() + extension.size();
    if (stem.size() + fixed > nameLimit && nameLimit > fixed) {
        stem = CutAtCharacter(stem, nameLimit - fixed);
    }
    return wantedPath.substr(0, start) + stem + counter + extension;
}

std::string NumberedOutputPath(const std::string& wantedPath, unsigned long n) {
    return NumberedOutputPath(wantedPath, n, FileNameLimit(wantedPath));
}

std::string MakeUniqueOutputPath(const std::string& wantedPath,
                                 const std::function<bool(const std::string&)>& exists) {
    std::string candidate = wantedPath;
    const size_t nameLimit = FileNameLimit(wantedPath);
    for (unsigned long n = 0; exists(candidate); ++n) {
        candidate = NumberedOutputPath(wantedPath, n, nameLimit);
    }
    return candidate;
}
