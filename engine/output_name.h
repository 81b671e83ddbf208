// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The unique output name: an existing file is never overwritten. While the name in hand is
// taken, the next try inserts "(n)" before the extension of the wanted name, n = 0, 1, 2, ...
// (clip.mp4, clip(0).mp4, clip(1).mp4, ...); each try is built from the wanted name. A name
// without an extension gets the counter at its end. This only predicts the name: the output is
// claimed when it is moved into place (engine/output_file.h), which takes the next free name
// when this one was taken meanwhile.

#include <cstddef>
#include <functional>
#include <string>

// The wanted name with counter n ("clip.mp4", 0 -> "clip(0).mp4"). A name that would exceed the
// file system's limit for a name (`nameLimit` bytes; by default its folder's) loses the end of its
// stem, at a whole character, to make room for the counter.
std::string NumberedOutputPath(const std::string& wantedPath, unsigned long n);
std::string NumberedOutputPath(const std::string& wantedPath, unsigned long n, size_t nameLimit);

// The longest file name (bytes, not the folder) the file system of the path's folder takes.
size_t FileNameLimit(const std::string& path);

// The text cut to at most `maxBytes` bytes, never inside a UTF-8 character.
std::string CutAtCharacter(const std::string& text, size_t maxBytes);

// The first free name for `wantedPath` (UTF-8). `exists` tells whether a name is taken (the
// file system by default).
std::string MakeUniqueOutputPath(const std::string& wantedPath);
std::string MakeUniqueOutputPath(const std::string& wantedPath,
                                 const std::function<bool(const std::string&)>& exists);
