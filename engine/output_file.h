// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where a job's output is written: never over an existing file, never as a broken file under its
// final name, never anywhere but the local file it names.
// - Only containers that write exactly this one file are accepted (not playlists, manifests,
//   segment lists or numbered images).
// - The output is written to a hidden temporary file (".NAME.trimbly-XXXXXXXX.part") in the
//   output's folder, through the "file" protocol only and with the name taken literally, and is
//   moved to its name only when it is complete. The move never replaces a file: when the name
//   was taken meanwhile (another job, another program), the next counter name is claimed
//   (clip(0).mp4, clip(1).mp4, ...). A killed run leaves only the hidden temporary file.
// - The hidden file is locked (flock) while it is written. One whose writer is gone (a killed or
//   crashed run) is removed the next time an output is created in its folder; one that is still
//   locked belongs to a running job and stays.

#include <string>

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
    ~OutputFile() { Discard(); }

    // Creates the temporary file (exclusively) in the folder of `wantedPath` and holds it locked
    // until it is placed or discarded; stale ones of the folder are removed first. 0 or an FFmpeg
    // error (the folder does not exist or cannot be written).
    int Create(const std::string& wantedPath);
    // The URL to open it with: the file protocol and the path taken literally.
    std::string Url() const;
    const std::string& TemporaryPath() const { return temporary_; }
    // Moves the finished file to the wanted name or the next free one (see above).
    int Place(std::string& placed);
    // Removes the temporary file, if there is one.
    void Discard();

  private:
    void Release();

    std::string wanted_;
    std::string temporary_;
    int lockFd_ = -1;  // holds the temporary file's lock while it is written
};
