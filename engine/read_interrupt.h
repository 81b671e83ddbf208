// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What ends a blocking read early: the stop of a job or the stop token of a call. FFmpeg asks
// through its interrupt callback before each read of a file and in its own long loops (the stream
// analysis); the engine's slow test reader asks while it waits. A read that is interrupted fails
// with AVERROR_EXIT.

#include <cstdint>
#include <stop_token>

#include "engine/relaxed_atomic.h"

struct AVIOInterruptCB;

class ReadInterrupt {
  public:
    // Never interrupts.
    ReadInterrupt() = default;
    explicit ReadInterrupt(std::stop_token token) : token_(std::move(token)) {}
    // Interrupts once the flag is set (a job's stop flag; its owner outlives this object).
    explicit ReadInterrupt(const RelaxedAtomic<uint8_t>& flag) : flag_(&flag) {}
    // The callback refers to this object, so it neither moves nor copies.
    ReadInterrupt(const ReadInterrupt&) = delete;
    ReadInterrupt& operator=(const ReadInterrupt&) = delete;

    bool Requested() const { return (flag_ && *flag_ != 0) || token_.stop_requested(); }

    // The callback for an input or a reader; valid while this object lives.
    void Fill(AVIOInterruptCB& callback) const;
    // The object behind a callback that Fill filled; null for any other callback.
    static const ReadInterrupt* Of(const AVIOInterruptCB& callback);

  private:
    std::stop_token token_;
    const RelaxedAtomic<uint8_t>* flag_ = nullptr;
};
