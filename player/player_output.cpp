// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_output.h"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>

#include "player/player_audio.h"
#include "player/player_constants.h"
#include "player/player_state.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr const char* kOwnWindowTitle = "Trimbly";
constexpr const char* kWrappableVideoDriver = "x11";

// The SDL window made around the host's native window. SDL cannot unwrap a foreign window without
// touching it, so one wrapper is kept per native window and reused by every playback on it. Only
// the playback that holds SDL (one per process) uses it.
struct ForeignWindow {
    uintptr_t handle = 0;
    SDL_Window* window = nullptr;
};
ForeignWindow& WrappedHostWindow() {
    static ForeignWindow wrapped;
    return wrapped;
}

// Without a sound device there is no audio clock: the file plays as if it had no sound, so the
// picture runs on the wall clock and the reader is not held up by audio nobody takes.
void LeaveOutAudio(PlayerState& s) {
    av_log(nullptr, AV_LOG_WARNING, "player: no sound device (%s); playing without sound\n",
           SDL_GetError());
    s.audioStreamIndex = -1;
    s.audioDecoderContext.reset();
    s.sampleConverter.reset();
}

void OpenAudio(PlayerState& s) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        LeaveOutAudio(s);
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = kOutputSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = kOutputChannels;
    wanted.silence = 0;
    wanted.samples = kAudioCallbackSamples;
    wanted.callback = AudioCallback;
    wanted.userdata = &s;
    // No changes allowed: SDL converts when the hardware differs.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &s.obtainedSpec, 0);
    if (device == 0) {
        LeaveOutAudio(s);
        return;
    }
    s.audioDevice.reset(device);
    s.diagnostics.audioDeviceOpen.store(1, kRelaxed);
    // Silence until the FIFO has samples.
    SDL_PauseAudioDevice(device, 0);
}

// SDL receives no resize or expose events for a window it did not make; ask X for them on SDL's
// own connection.
void SelectHostWindowEvents(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XSelectInput(info.info.x11.display, info.info.x11.window,
                     StructureNotifyMask | ExposureMask);
        XFlush(info.info.x11.display);
    }
}

SDL_Window* WrapHostWindow(uintptr_t handle) {
    // Only an X window can be wrapped; a handle of another platform would kill the process.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, kWrappableVideoDriver) != 0) {
        return nullptr;
    }
    ForeignWindow& wrapped = WrappedHostWindow();
    if (wrapped.handle != handle || !wrapped.window) {
        wrapped.window = SDL_CreateWindowFrom(reinterpret_cast<void*>(handle));
        wrapped.handle = wrapped.window ? handle : 0;
    }
    if (wrapped.window) {
        SelectHostWindowEvents(wrapped.window);
    }
    return wrapped.window;
}

// A streaming planar YUV 4:2:0 texture of the picture's size; false when SDL cannot make it.
bool MakeTexture(PlayerState& s, int width, int height) {
    s.sdlTexture.reset(SDL_CreateTexture(s.sdlRenderer.get(), SDL_PIXELFORMAT_IYUV,
                                         SDL_TEXTUREACCESS_STREAMING, width, height));
    s.textureWidth = s.sdlTexture ? width : 0;
    s.textureHeight = s.sdlTexture ? height : 0;
    return s.sdlTexture != nullptr;
}

SDL_Window* MakeOwnWindow(const PlayerState& s) {
    int width = s.openWidth > 0 ? s.openWidth : kOwnWindowMaxWidth;
    int height = s.openHeight > 0 ? s.openHeight : kOwnWindowMaxHeight;
    const double shrink = std::min({1.0, static_cast<double>(kOwnWindowMaxWidth) / width,
                                    static_cast<double>(kOwnWindowMaxHeight) / height});
    width = std::max(1, static_cast<int>(width * shrink));
    height = std::max(1, static_cast<int>(height * shrink));
    return SDL_CreateWindow(kOwnWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                            height, SDL_WINDOW_RESIZABLE);
}

// The default renderer, else the software one.
SDL_Renderer* MakeRenderer(SDL_Window* window) {
    SDL_Renderer* renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

void MakePictureOutput(PlayerState& s) {
    SDL_Window* window = nullptr;
    if (s.nativeWindow != 0) {
        // Borrowed: the wrapper outlives the playback (see ForeignWindow).
        window = WrapHostWindow(s.nativeWindow);
    } else if (s.openOwnWindow) {
        s.sdlWindow.reset(MakeOwnWindow(s));
        s.ownWindow = s.sdlWindow != nullptr;
        window = s.sdlWindow.get();
    }
    if (!window) {
        return;
    }
    s.sdlRenderer.reset(MakeRenderer(window));
    if (!s.sdlRenderer) {
        return;
    }
    // The picture keeps the proportions of the decoder's size, letterboxed in the window.
    if (s.openWidth > 0 && s.openHeight > 0) {
        SDL_RenderSetLogicalSize(s.sdlRenderer.get(), s.openWidth, s.openHeight);
    }
    // Made now for the size the pictures will have, so the first one does not wait for it.
    if (s.openWidth > 0 && s.openHeight > 0) {
        const bool ownSize = ShownAtOwnSize(s.openWidth, s.openHeight);
        MakeTexture(s, ownSize ? s.openWidth : kPreviewWidth,
                    ownSize ? s.openHeight : kPreviewHeight);
    }
    s.diagnostics.windowMade.store(1, kRelaxed);
    SDL_SetRenderDrawColor(s.sdlRenderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(s.sdlRenderer.get());
}

// The picture covers the whole window: no logical size (it is stretched), or the window has the
// picture's proportions exactly (SDL then uses all of it, without bars).
bool PictureFillsWindow(const PlayerState& s) {
    int width = 0;
    int height = 0;
    if (s.openWidth <= 0 || s.openHeight <= 0) {
        return true;
    }
    return SDL_GetRendererOutputSize(s.sdlRenderer.get(), &width, &height) == 0 && width > 0 &&
           static_cast<int64_t>(width) * s.openHeight == static_cast<int64_t>(height) * s.openWidth;
}

void DrawTexture(PlayerState& s) {
    // The bars are cleared each time, so they stay black after a resize; a picture that covers
    // the whole window leaves nothing to clear (with the software renderer, clearing took almost
    // a tenth of the playback's CPU time).
    if (!PictureFillsWindow(s)) {
        SDL_RenderClear(s.sdlRenderer.get());
    }
    SDL_RenderCopy(s.sdlRenderer.get(), s.sdlTexture.get(), nullptr, nullptr);
    SDL_RenderPresent(s.sdlRenderer.get());
}

}  // namespace

int SetupOutput(PlayerState& s) {
    // Qt and the command line own SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        av_log(nullptr, AV_LOG_ERROR, "player: SDL_Init: %s\n", SDL_GetError());
        return AVERROR_EXTERNAL;
    }
    if (s.videoStreamIndex >= 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
            MakePictureOutput(s);
        } else {
            av_log(nullptr, AV_LOG_WARNING, "player: no video driver (%s); no picture\n",
                   SDL_GetError());
        }
    }
    // The sound device last: its thread reads SDL's hints as it starts, and SDL's hint list has
    // no lock, so nothing may add to it (the video set-up does) once that thread runs.
    if (s.audioStreamIndex >= 0) {
        OpenAudio(s);
    }
    return 0;
}

void PresentPicture(PlayerState& s, const AVFrame* picture) {
    if (!s.sdlRenderer) {
        return;
    }
    // The picture's planes go to the texture as they are; the renderer scales them into the
    // window (with an accelerated renderer, on the graphics card).
    if (!s.sdlTexture || s.textureWidth != picture->width || s.textureHeight != picture->height) {
        s.picturePresented = false;
        if (!MakeTexture(s, picture->width, picture->height)) {
            return;
        }
    }
    SDL_UpdateYUVTexture(s.sdlTexture.get(), nullptr, picture->data[0], picture->linesize[0],
                         picture->data[1], picture->linesize[1], picture->data[2],
                         picture->linesize[2]);
    DrawTexture(s);
    s.picturePresented = true;
}

void RedrawPicture(PlayerState& s) {
    if (s.sdlRenderer && s.sdlTexture && s.picturePresented) {
        DrawTexture(s);
    }
}

void ReleaseOutput(PlayerState& s) {
    s.sdlTexture.reset();
    s.textureWidth = 0;
    s.textureHeight = 0;
    s.sdlRenderer.reset();
    s.sdlWindow.reset();
    s.ownWindow = false;
    s.picturePresented = false;
    // Returns once no callback runs; the FIFO and its lock may go after this.
    s.audioDevice.reset();
}

void AudioCallback(void* userdata, Uint8* stream, int len) {
    FillAudioBuffer(*static_cast<PlayerState*>(userdata), stream, len);
}
