#pragma once

#include <string>

#include "engine/ffmpeg_ptr.h"

// Opens a media file for reading. Only the "file" protocol is allowed, for the file itself and
// for anything it refers to, so a crafted file (a playlist inside a container) cannot make the
// program reach the network or another protocol. Returns 0 or the FFmpeg error; on failure
// `input` stays empty. Every module that opens media (worker, probe, still frame, player) opens
// it here.
int OpenMediaInput(const std::string& utf8Path, AVInputFormatContextPtr& input);

// Routes FFmpeg's log through one callback: the level is taken from TRIMBLY_FFMPEG_LOG
// ("quiet", "error", "warning", "info", "debug"), default "error". Safe to call more than once.
void InstallFfmpegLog();
