// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// A value that one thread writes and another only polls. Plain access is a relaxed atomic load
// or store; StoreRelease and LoadAcquire are for the one flag that publishes fields written
// before it (a stop publishes what the stop leaves).
template <typename T>
class RelaxedAtomic {
  public:
    constexpr RelaxedAtomic() noexcept = default;
    constexpr RelaxedAtomic(T value) noexcept : value_(value) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;

    RelaxedAtomic& operator=(T value) noexcept {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;
    operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void StoreRelease(T value) noexcept { value_.store(value, std::memory_order_release); }
    T LoadAcquire() const noexcept { return value_.load(std::memory_order_acquire); }

  private:
    std::atomic<T> value_{};
};
