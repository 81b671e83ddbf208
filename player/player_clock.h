// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A media clock: a media time tied to an instant of the steady clock, from which it runs at normal
// speed for a limited span and then stands. Each clock has one writer thread; any thread reads it.
// It carries the seek generation (serial) of the media it was set from, so a clock left from
// before a seek is never read as the time of the new position.

#include <cmath>
#include <cstdint>
#include <mutex>

class PlayerClock {
  public:
    // The writer: at `atUs` (steady microseconds) the media time is `mediaMs`; it runs on for
    // `runMs` (INFINITY: without end; 0: it stands).
    void Set(double mediaMs, int64_t atUs, double runMs, int64_t serial);
    // The writer: the clock stands where it is at `atUs` (nothing is done while it is unset).
    void Stand(int64_t atUs);
    // The writer: the clock runs on without end from where it is at `atUs`.
    void Run(int64_t atUs);
    // Forgets the time (a new playback).
    void Reset();

    // The media time at `nowUs`; NaN when unset or set from another generation than `serial`.
    double Read(int64_t nowUs, int64_t serial) const;
    // The generation it was last set from (-1 when unset).
    int64_t Serial() const;
    // True when it has reached the end of its span (the sound handed to the device has played).
    bool Standing(int64_t nowUs) const;

  private:
    double ReadLocked(int64_t nowUs) const;

    mutable std::mutex lock_;
    double mediaMs_ = NAN;
    int64_t atUs_ = 0;
    double runMs_ = 0;
    int64_t serial_ = -1;
};

// Microseconds of the steady clock (av_gettime_relative).
int64_t NowUs();
