// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace {

// Muxers that write one file, seekable or not, and never open another.
constexpr std::array<std::string_view, 25> kSingleFileMuxers{
    "mp4", "mov", "ipod", "3gp",    "3g2",  "psp", "matroska",  "webm", "avi",
    "flv", "f4v", "asf",  "mpegts", "mpeg", "vob", "dvd",       "svcd", "ogg",
    "ogv", "mxf", "nut",  "rm",     "swf",  "dv",  "asf_stream"};

// The temporary name is "." + the wanted name + this mark + 16 lowercase hex digits + ".part",
// which is exactly the shape IsTemporaryOutputName accepts, so clean-up only ever looks at names
// built this way.
constexpr std::string_view kTemporaryMark = ".trimbly-";
constexpr std::string_view kTemporarySuffix = ".part";
constexpr size_t kTemporaryHexDigits = 16;
constexpr const char* kFileProtocolPrefix = "file:";
// Tries of a temporary name and of counter names before giving up.
constexpr int kMaxTemporaryTries = 100;
// The wanted name itself is tried first, so up to this many numbered names follow it.
constexpr unsigned long kMaxCounterTries = 100000;
// The process umask still narrows these permissions when open creates the file.
constexpr mode_t kNewFileMode = 0666;
// The writer's buffer: a copy's bytes go out in writes of this size.
constexpr int kWriteBufferBytes = 1 << 20;

// Keeps the trailing slash so folder + name joins directly: "/a/b.mp4" gives "/a/", and a bare
// "b.mp4" gives "", which RemoveStaleTemporaryFiles reads as the current directory.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Each thread has its own generator, so no state is shared. %016llx zero-pads to exactly 16
// lowercase digits, the only form IsTemporaryOutputName matches.
std::string RandomHex() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char text[kTemporaryHexDigits + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

// Whether `fd` is the file at `path` now (it was not removed or replaced meanwhile).
bool StillAt(int fd, const std::string& path) {
    // The same device and inode mean the same file. lstat makes a symbolic link at the path count
    // as a different file.
    struct stat open = {};
    struct stat named = {};
    return fstat(fd, &open) == 0 && lstat(path.c_str(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Moves `from` to `to` unless `to` exists. 0, EEXIST, or another errno.
int MoveUnlessTaken(const std::string& from, const std::string& to) {
    // The no-replace rename is atomic: if `to` exists it fails with EEXIST and leaves both names
    // untouched.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These three errors mean the flag is not supported here. Any other error, EEXIST included,
    // goes back to the caller as it is.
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
    // The rename replaces the empty file just claimed. While the claim stands, a rival using this
    // same path fails on O_EXCL with EEXIST.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        // Frees the claimed name again so it does not stay behind as an empty file.
        unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace

// A null format is rejected. Formats flagged AVFMT_NOFILE do their own I/O, so they are refused
// even when their name is on the list.
bool IsSingleFileMuxer(const AVOutputFormat* format) {
    return format && !(format->flags & AVFMT_NOFILE) &&
           std::find(kSingleFileMuxers.begin(), kSingleFileMuxers.end(),
                     std::string_view(format->name)) != kSingleFileMuxers.end();
}

const AVOutputFormat* SingleFileMuxerForName(const std::string& path) {
    // The guess comes from the file name's extension only.
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    return IsSingleFileMuxer(format) ? format : nullptr;
}

// The set removes duplicates and sorts. An extension is kept only if a file named "x.<ext>"
// guesses back to a listed muxer.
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
            // With no comma left, find gives npos and min clamps it to the size. The last item is
            // taken, and begin becomes size + 1, which ends the loop.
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
    const size_t nameLimit = FileNameLimit(wanted);
    // n = 0 tries the wanted path. Each later n passes n − 1 to NumberedOutputPath, so counters
    // start at 0.
    for (unsigned long n = 0; n <= kMaxCounterTries; ++n) {
        const std::string candidate =
            n == 0 ? wanted : NumberedOutputPath(wanted, n - 1, nameLimit);
        const int error = MoveUnlessTaken(from, candidate);
        if (error == 0) {
            placed = candidate;
            return 0;
        }
        // Any failure other than a taken name stops the search at once, returned as a negative
        // AVERROR code. Running out of names returns AVERROR(EEXIST).
        if (error != EEXIST) {
            return AVERROR(error);
        }
    }
    return AVERROR(EEXIST);
}

bool IsTemporaryOutputName(const std::string& name) {
    const size_t tail = kTemporaryMark.size() + kTemporaryHexDigits + kTemporarySuffix.size();
    // The tail is 9 + 16 + 5 = 30 characters, so a name needs at least 32: the leading dot, at
    // least one character of its own, and the tail.
    if (name.size() <= tail + 1 || name[0] != '.') {
        return false;
    }
    const std::string_view end = std::string_view(name).substr(name.size() - tail);
    if (!end.starts_with(kTemporaryMark) || !end.ends_with(kTemporarySuffix)) {
        return false;
    }
    const std::string_view hex = end.substr(kTemporaryMark.size(), kTemporaryHexDigits);
    // Uppercase digits are rejected, which matches what RandomHex produces.
    return hex.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (!directory) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (!IsTemporaryOutputName(name)) {
            continue;
        }
        const std::string path = folder + name;
        // O_NOFOLLOW refuses a symbolic link with a matching name. O_NONBLOCK keeps a FIFO from
        // blocking the open, and the S_ISREG test below skips such entries.
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat status = {};
        // Unlocked: its writer is gone. Still locked: a running job writes it.
        if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && StillAt(fd, path) && unlink(path.c_str()) == 0) {
            ++removed;
        }
        close(fd);
    }
    closedir(directory);
    return removed;
}

int OutputFile::Create(const std::string& wantedPath) {
    // Any earlier temporary file is removed and its lock dropped before a new one is made.
    Discard();
    wanted_ = wantedPath;
    const std::string folder = FolderOf(wantedPath);
    RemoveStaleTemporaryFiles(folder);
    // The hidden name adds its marks to the name; a name near the file system's limit gives up
    // the end of its own part instead, so every valid name can be written.
    const size_t added = 1 + kTemporaryMark.size() + kTemporaryHexDigits + kTemporarySuffix.size();
    const size_t limit = FileNameLimit(wantedPath);
    // added is 1 + 9 + 16 + 5 = 31, so with a limit of 255 the name is cut to 224. A limit of 31
    // or less cuts it to 0.
    const std::string name = CutAtCharacter(NameOf(wantedPath), limit > added ? limit - added : 0);
    const std::string stem = folder + "." + name;
    for (int attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
        const std::string candidate =
            stem + std::string(kTemporaryMark) + RandomHex() + std::string(kTemporarySuffix);
        // O_EXCL guarantees a fresh file. A random-name collision (EEXIST) tries again, and any
        // other error gives up.
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
        if (fd < 0) {
            if (errno != EEXIST) {
                return AVERROR(errno);
            }
            continue;
        }
        // Between its creation and the lock, another job's clean-up may have taken it for a
        // stale one (it waits for that to end) and removed it: then another name is tried.
        if (flock(fd, LOCK_EX) != 0 || !StillAt(fd, candidate)) {
            close(fd);
            continue;
        }
        // This descriptor holds the lock and also carries every byte Write and Seek move. It stays
        // open until Place succeeds or Discard runs.
        lockFd_ = fd;
        temporary_ = candidate;
        return 0;
    }
    return AVERROR(EEXIST);
}

AVIOContext* OutputFile::OpenWriter() {
    FreeWriter();
    // A writer needs a successful Create first.
    if (temporary_.empty() || lockFd_ < 0) {
        return nullptr;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(kWriteBufferBytes));
    if (!buffer) {
        return nullptr;
    }
    // Writable, with this object as opaque and no read callback. Seek lets a muxer go back into
    // the file it has written.
    io_ = avio_alloc_context(buffer, kWriteBufferBytes, 1, this, nullptr, Write, Seek);
    if (!io_) {
        av_free(buffer);
        return nullptr;
    }
    writeError_ = 0;
    return io_;
}

int OutputFile::Write(void* opaque, uint8_t* data, int size) {
    auto* self = static_cast<OutputFile*>(opaque);
    int left = size;
    // Partial writes are looped over, and a write interrupted by a signal is simply retried.
    while (left > 0) {
        const ssize_t written = write(self->lockFd_, data, static_cast<size_t>(left));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as EIO so the loop cannot spin. Only the first failure is
        // stored in writeError_.
        if (written <= 0) {
            const int error = written < 0 ? AVERROR(errno) : AVERROR(EIO);
            if (self->writeError_ == 0) {
                self->writeError_ = error;
            }
            return error;
        }
        data += written;
        left -= static_cast<int>(written);
    }
    return size;
}

int64_t OutputFile::Seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<OutputFile*>(opaque);
    // AVSEEK_SIZE asks for the file's size, not a move. The AVSEEK_FORCE bit is masked off both
    // here and for lseek.
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) {
        struct stat status = {};
        return fstat(self->lockFd_, &status) == 0 ? static_cast<int64_t>(status.st_size)
                                                  : AVERROR(errno);
    }
    const off_t position = lseek(self->lockFd_, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
}

int OutputFile::CloseWriter() {
    if (!io_) {
        return 0;
    }
    // The flush sends buffered bytes through Write before the errors are read. The first write
    // failure is reported ahead of the context's own error.
    avio_flush(io_);
    const int result = writeError_ < 0 ? writeError_ : io_->error;
    FreeWriter();
    return result;
}

void OutputFile::FreeWriter() {
    if (io_) {
        // avio_context_free leaves the buffer alone, so io_->buffer is freed here. That is the
        // current buffer, which may differ from the one allocated in OpenWriter.
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

void OutputFile::Release() {
    if (lockFd_ >= 0) {
        // Closing the descriptor drops the flock, so a later clean-up may remove a temporary file
        // still left at this path.
        close(lockFd_);
        lockFd_ = -1;
    }
}

std::string OutputFile::Url() const {
    // The "file:" prefix keeps a path containing ':' from being taken as another protocol name.
    return kFileProtocolPrefix + temporary_;
}

int OutputFile::Place(std::string& placed) {
    if (temporary_.empty()) {
        return AVERROR(ENOENT);
    }
    // On failure the temporary name and its lock are kept, so the caller can still Discard it.
    const int result = MoveIntoPlaceWithoutReplacing(temporary_, wanted_, placed);
    if (result == 0) {
        temporary_.clear();
        Release();
    }
    return result;
}

void OutputFile::Discard() {
    if (!temporary_.empty()) {
        // A failed unlink is ignored; the name is forgotten either way.
        unlink(temporary_.c_str());
        temporary_.clear();
    }
    Release();
}
