// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a job's output is written: never over an existing file, never as a broken file under its
// final name, never anywhere but the local file it names.
// - Only containers that write exactly this one file are accepted (not playlists, manifests,
//   segment lists or numbered images).
// - The output is written to a hidden temporary file (".NAME.trimbly-XXXXXXXX.part") in the
//   output's folder, by a writer of its own (no protocol, the name taken literally, large
//   writes), and is moved to its name only when it is complete. The move never replaces a file:
//   when the name was taken meanwhile (another job, another program), the next counter name is
//   claimed (clip(0).mp4, clip(1).mp4, ...). A killed run leaves only the hidden temporary file.
// - The hidden file is locked (flock) while it is written. One whose writer is gone (a killed or
//   crashed run) is removed the next time an output is created in its folder; one that is still
//   locked belongs to a running job and stays.

#include <cstdint>
#include <string>

struct AVIOContext;
struct AVOutputFormat;

// Muxers that write exactly one file.
bool IsSingleFileMuxer(const AVOutputFormat* format);

// The output name's container, chosen by its extension, when it writes one file; null otherwise.
const AVOutputFormat* SingleFileMuxerForName(const std::string& path);

// The extensions of the accepted containers, for a message ("3g2, 3gp, asf, avi, ...").
std::string AcceptedOutputExtensions();

// Moves `from` to `wanted`, or when that name is taken to the first free name of its counter
// sequence, without ever replacing a file. Returns 0 with the name in `placed`, or an FFmpeg
// error code (AVERROR(errno)).
int MoveIntoPlaceWithoutReplacing(const std::string& from, const std::string& wanted,
                                  std::string& placed);

// Removes the hidden temporary files of outputs in `folder` (a path ending in "/", or empty for
// the current folder) whose writers are gone: those no one holds locked. Returns how many.
int RemoveStaleTemporaryFiles(const std::string& folder);

// Whether a file name is that of an output's hidden temporary file.
bool IsTemporaryOutputName(const std::string& name);

// The hidden temporary file of one output. Removed when the object goes unless it was placed.
class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        FreeWriter();
        Discard();
    }

    // Creates the temporary file (exclusively) in the folder of `wantedPath` and holds it locked
    // until it is placed or discarded; stale ones of the folder are removed first. 0 or an FFmpeg
    // error (the folder does not exist or cannot be written).
    int Create(const std::string& wantedPath);
    // A writer of the temporary file for a muxer, with a large buffer (a copy writes its bytes in
    // few large writes): null when it cannot be made. The file owns it; the muxer's context must
    // be marked AVFMT_FLAG_CUSTOM_IO so that it leaves the writer alone.
    AVIOContext* OpenWriter();
    // Flushes and closes the writer: 0, or the first error any write or the close met (a full
    // disk).
    int CloseWriter();
    // The URL to open it with: the file protocol and the path taken literally.
    std::string Url() const;
    const std::string& TemporaryPath() const { return temporary_; }
    // Moves the finished file to the wanted name or the next free one (see above).
    int Place(std::string& placed);
    // Removes the temporary file, if there is one.
    void Discard();

  private:
    static int Write(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    void FreeWriter();
    void Release();

    std::string wanted_;
    std::string temporary_;
    int lockFd_ = -1;            // holds the temporary file's lock while it is written; written by
                                 // the writer
    AVIOContext* io_ = nullptr;  // the writer
    int writeError_ = 0;         // the first failed write, kept past a flush
};
