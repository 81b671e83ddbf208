// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Wall-clock bounds of timed tests. A sanitizer build runs the program several times slower
// (ThreadSanitizer most), so its upper bounds and timeouts stretch by kTestSlowdown, which the
// build sets (tests/support/CMakeLists.txt); the plain build keeps every bound as written. Lower
// bounds (a file of 3 s plays at least about 3 s) hold in every build and are never stretched.

#include <chrono>

#ifndef TRIMBLY_TEST_SLOWDOWN
#define TRIMBLY_TEST_SLOWDOWN 1
#endif

constexpr int kTestSlowdown = TRIMBLY_TEST_SLOWDOWN;
// A sanitizer build: tests whose truth needs real-time speed pick a lighter fixture.
constexpr bool kSlowedBySanitizer = kTestSlowdown > 1;

// An upper bound or a timeout, stretched in a sanitizer build.
template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> Slack(std::chrono::duration<Rep, Period> bound) {
    return bound * kTestSlowdown;
}
constexpr double SlackSec(double seconds) {
    return seconds * kTestSlowdown;
}
