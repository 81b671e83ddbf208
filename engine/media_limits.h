// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Bounds on what a media file may make the decoders allocate, so a small crafted file (one
// 16000x16000 PNG) cannot take gigabytes: pictures above this many pixels are refused.
constexpr int kMaxPictureWidth = 8192;
constexpr int kMaxPictureHeight = 8192;
constexpr long long kMaxPicturePixels =
    static_cast<long long>(kMaxPictureWidth) * kMaxPictureHeight;
