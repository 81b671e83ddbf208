// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <string_view>

#include "engine/output_name.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

// Muxers that write one file, seekable or not, and never open another.
constexpr std::array<std::string_view, 25> kSingleFileMuxers{
    "mp4", "mov", "ipod", "3gp",    "3g2",  "psp", "matroska",  "webm", "avi",
    "flv", "f4v", "asf",  "mpegts", "mpeg", "vob", "dvd",       "svcd", "ogg",
    "ogv", "mxf", "nut",  "rm",     "swf",  "dv",  "asf_stream"};

constexpr std::string_view kTemporaryMark = ".trimbly-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr const char* kFileProtocolPrefix = "file:";
// Tries of a temporary name and of counter names before giving up.
constexpr int kMaxTemporaryTries = 100;
constexpr unsigned long kMaxCounterTries = 100000;
constexpr mode_t kNewFileMode = 0666;

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RandomHex() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Moves `from` to `to` unless `to` exists. 0, EEXIST, or another errno.
int MoveUnlessTaken(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return errno;
    }
    // A file system without the no-replace move: claim the name exclusively, then move over
    // the empty claim.
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        return errno;
    }
    close(fd);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace

bool IsSingleFileMuxer(const AVOutputFormat* format) {
    return format && !(format->flags & AVFMT_NOFILE) &&
           std::find(kSingleFileMuxers.begin(), kSingleFileMuxers.end(),
                     std::string_view(format->name)) != kSingleFileMuxers.end();
}

const AVOutputFormat* SingleFileMuxerForName(const std::string& path) {
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return IsSingleFileMuxer(format) ? format : nullptr;
}

std::string AcceptedOutputExtensions() {
    std::set<std::string> extensions;
    for (const std::string_view name : kSingleFileMuxers) {
        const AVOutputFormat* format = av_guess_format(std::string(name).c_str(), nullptr, nullptr);
        if (!format || !format->extensions) {
            continue;
        }
        const std::string_view list(format->extensions);
        size_t begin = 0;
        while (begin < list.size()) {
            const size_t comma = std::min(list.find(',', begin), list.size());
            // Only extensions that lead back to an accepted container.
            const std::string extension(list.substr(begin, comma - begin));
            if (SingleFileMuxerForName("x." + extension)) {
                extensions.insert(extension);
            }
            begin = comma + 1;
        }
    }
    std::string text;
    for (const std::string& extension : extensions) {
        text += (text.empty() ? "" : ", ") + extension;
    }
    return text;
}

int MoveIntoPlaceWithoutReplacing(const std::string& from, const std::string& wanted,
                                  std::string& placed) {
    for (unsigned long n = 0; n <= kMaxCounterTries; ++n) {
        const std::string candidate = n == 0 ? wanted : NumberedOutputPath(wanted, n - 1);
        const int error = MoveUnlessTaken(from, candidate);
        if (error == 0) {
            placed = candidate;
            return 0;
        }
        if (error != EEXIST) {
            return AVERROR(error);
        }
    }
    return AVERROR(EEXIST);
}

int OutputFile::Create(const std::string& wantedPath) {
    Discard();
    wanted_ = wantedPath;
    const std::string stem = FolderOf(wantedPath) + "." + NameOf(wantedPath);
    for (int attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
        const std::string candidate =
            stem + std::string(kTemporaryMark) + RandomHex() + std::string(kTemporarySuffix);
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd >= 0) {
            close(fd);
            temporary_ = candidate;
            return 0;
        }
        if (errno != EEXIST) {
            return AVERROR(errno);
        }
    }
    return AVERROR(EEXIST);
}

std::string OutputFile::Url() const {
    return kFileProtocolPrefix + temporary_;
}

int OutputFile::Place(std::string& placed) {
    if (temporary_.empty()) {
        return AVERROR(ENOENT);
    }
    const int result = MoveIntoPlaceWithoutReplacing(temporary_, wanted_, placed);
    if (result == 0) {
        temporary_.clear();
    }
    return result;
}

void OutputFile::Discard() {
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        temporary_.clear();
    }
}
