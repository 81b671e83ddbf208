// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The numbers the sessions are built on.

#include <chrono>
#include <cstdint>

inline constexpr int64_t kUsPerMs = 1000;
inline constexpr int64_t kUsPerSecond = 1000000;
inline constexpr int kMsPerSecond = 1000;

// Positions on the seek slider: thousandths of the duration.
inline constexpr int kPermilleMin = 0;
inline constexpr int kPermilleMax = 1000;

// Pool threads of the cut session: a load and a still frame may run side by side.
inline constexpr int kCutSessionThreads = 2;
// Pool threads of the join list: adding files and the merge check.
inline constexpr int kJoinListThreads = 1;
