// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_clock.h"

#include <algorithm>

extern "C" {
#include <libavutil/time.h>
}

int64_t NowUs() {
    return av_gettime_relative();
}

void PlayerClock::Set(double mediaMs, int64_t atUs, double runMs, int64_t serial) {
    std::lock_guard<std::mutex> guard(lock_);
    mediaMs_ = mediaMs;
    atUs_ = atUs;
    runMs_ = runMs;
    serial_ = serial;
}

void PlayerClock::Stand(int64_t atUs) {
    std::lock_guard<std::mutex> guard(lock_);
    // An unset clock (NaN) stays unset, so standing never invents a time.
    if (std::isnan(mediaMs_)) {
        return;
    }
    // Folding the current reading into mediaMs_ before moving atUs_ keeps the time continuous; the
    // serial is kept.
    mediaMs_ = ReadLocked(atUs);
    atUs_ = atUs;
    runMs_ = 0;
}

void PlayerClock::Run(int64_t atUs) {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::isnan(mediaMs_)) {
        return;
    }
    mediaMs_ = ReadLocked(atUs);
    atUs_ = atUs;
    runMs_ = INFINITY;
}

void PlayerClock::Reset() {
    std::lock_guard<std::mutex> guard(lock_);
    mediaMs_ = NAN;
    atUs_ = 0;
    runMs_ = 0;
    serial_ = -1;
}

double PlayerClock::ReadLocked(int64_t nowUs) const {
    const double elapsedMs = static_cast<double>(nowUs - atUs_) / 1000.0;
    return mediaMs_ + std::clamp(elapsedMs, 0.0, runMs_);
}

double PlayerClock::Read(int64_t nowUs, int64_t serial) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (serial_ != serial) {
        return NAN;
    }
    return ReadLocked(nowUs);
}

int64_t PlayerClock::Serial() const {
    std::lock_guard<std::mutex> guard(lock_);
    return serial_;
}

bool PlayerClock::Standing(int64_t nowUs) const {
    std::lock_guard<std::mutex> guard(lock_);
    // With an endless span this is never true; with a span of 0 it is true at once.
    return static_cast<double>(nowUs - atUs_) / 1000.0 >= runMs_;
}
