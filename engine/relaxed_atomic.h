// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// A value that one thread writes and another only polls. Every access is a relaxed atomic
// load or store: no field depends on another being seen first.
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

  private:
    std::atomic<T> value_{};
};
