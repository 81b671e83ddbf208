// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Owners for SDL objects: one std::unique_ptr per object, with a deleter that calls the matching
// SDL release function.

#include <SDL2/SDL.h>

#include <memory>

struct SdlWindowDeleter {
    // A window made with SDL_CreateWindowFrom is only unwrapped: SDL leaves the foreign window.
    void operator()(SDL_Window* window) const noexcept { SDL_DestroyWindow(window); }
};
struct SdlRendererDeleter {
    void operator()(SDL_Renderer* renderer) const noexcept { SDL_DestroyRenderer(renderer); }
};
struct SdlTextureDeleter {
    void operator()(SDL_Texture* texture) const noexcept { SDL_DestroyTexture(texture); }
};
struct SdlMutexDeleter {
    void operator()(SDL_mutex* mutex) const noexcept { SDL_DestroyMutex(mutex); }
};
struct SdlCondDeleter {
    void operator()(SDL_cond* cond) const noexcept { SDL_DestroyCond(cond); }
};

using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;
using SdlTexturePtr = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;
using SdlMutexPtr = std::unique_ptr<SDL_mutex, SdlMutexDeleter>;
using SdlCondPtr = std::unique_ptr<SDL_cond, SdlCondDeleter>;

// An opened audio device; closing it waits for a running callback to return.
class SdlAudioDevice {
  public:
    SdlAudioDevice() = default;
    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;
    ~SdlAudioDevice() { reset(); }

    void reset(SDL_AudioDeviceID id = 0) noexcept {
        if (id_ != 0) {
            SDL_CloseAudioDevice(id_);
        }
        id_ = id;
    }
    SDL_AudioDeviceID get() const noexcept { return id_; }
    explicit operator bool() const noexcept { return id_ != 0; }

  private:
    SDL_AudioDeviceID id_ = 0;
};

// Locks an SDL mutex for a scope.
class SdlLockGuard {
  public:
    explicit SdlLockGuard(SDL_mutex* mutex) noexcept : mutex_(mutex) { SDL_LockMutex(mutex_); }
    SdlLockGuard(const SdlLockGuard&) = delete;
    SdlLockGuard& operator=(const SdlLockGuard&) = delete;
    ~SdlLockGuard() { SDL_UnlockMutex(mutex_); }

  private:
    SDL_mutex* mutex_;
};
