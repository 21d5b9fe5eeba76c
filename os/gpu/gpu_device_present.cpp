// Presentation: the back buffer through the gamma ramp into the front buffer, and from there
// through an SDL streaming texture into the window (scaled to its client area). SDL calls are
// made only on the window thread; a present from another thread hands the frame over, wakes the
// window thread and returns: the window shows it at the window thread's next present or flush.
#include "os/gpu/gpu_device.h"

#include "os/gpu/gpu_device_local.h"
#include "os/gpu/gpu_png.h"
#include "os/window/window_local.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

namespace gpu {
namespace {

// 16-bit ramp entries to 8-bit output, rounded: the identity ramp (i * 257) gives i.
void rampTables(const GammaRamp& ramp, uint8_t (&lut)[3][256]) {
    for (uint32_t i = 0; i < 256; ++i) {
        lut[0][i] = uint8_t((uint32_t(ramp.red[i]) * 255 + 32767) / 65535);
        lut[1][i] = uint8_t((uint32_t(ramp.green[i]) * 255 + 32767) / 65535);
        lut[2][i] = uint8_t((uint32_t(ramp.blue[i]) * 255 + 32767) / 65535);
    }
}

// One row of the back buffer as 0xAARRGGBB words through the tables (null: identity). The alpha
// byte means nothing: the texture is drawn opaque and read() makes it 255.
void convertRow(const Surface& back, uint32_t y, const uint8_t (*lut)[256], uint32_t* out, Rgba8* scratch) {
    const uint32_t w = back.width();
    const Format f = back.format();
    if (f == Format::A8R8G8B8 || f == Format::X8R8G8B8) {
        const uint8_t* src = back.bits() + size_t(y) * back.pitch();
        if (!lut) {
            std::memcpy(out, src, size_t(w) * 4);  // alpha is ignored by the display and by read()
            return;
        }
        for (uint32_t x = 0; x < w; ++x, src += 4)
            out[x] = 0xFF000000u | uint32_t(lut[0][src[2]]) << 16 | uint32_t(lut[1][src[1]]) << 8 | lut[2][src[0]];
        return;
    }
    back.readRgba8(0, y, w, 1, scratch);
    for (uint32_t x = 0; x < w; ++x) {
        const Rgba8 c = scratch[x];
        out[x] = lut ? 0xFF000000u | uint32_t(lut[0][c.r]) << 16 | uint32_t(lut[1][c.g]) << 8 | lut[2][c.b]
                     : 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b;
    }
}

}  // namespace

namespace {

// Whether `renderer` draws through OpenGL on a software rasterizer (a display without a GPU):
// uploading a composed frame there and drawing it costs more than SDL's software renderer,
// which copies it to the window.
bool glRendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString ? reinterpret_cast<const char*>(getString(kGlRenderer)) : nullptr;
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                    std::strstr(name, "Software Rasterizer"));
}

}  // namespace

// The SDL side of an output; lives and dies on the window thread. A window whose frames SDL
// would draw in software anyway takes them straight into its own surface: a renderer there
// would copy each frame into a texture, clear its output and copy the texture over it.
struct SwapChain::Output::Window {
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0, textureHeight = 0;
    bool ownRenderer = false;
    bool useSurface = false;          // frames go into the window's surface, no renderer
    SDL_Surface* staging = nullptr;   // a frame of another size or format than the surface

    // Finds the window again (it may have been destroyed: SDL then freed what we made for it).
    bool attach(os::WindowHandle handle, bool vsync) {
        auto* current = static_cast<SDL_Window*>(os::video::sdlWindowOf(handle));
        if (current != sdl) {
            sdl = current;
            renderer = nullptr;
            texture = nullptr;
            textureWidth = textureHeight = 0;
            ownRenderer = false;
            useSurface = false;
        }
        if (!sdl) return false;
        if (!renderer && !useSurface) {
            renderer = SDL_GetRenderer(sdl);
            if (!renderer) {
                renderer = SDL_CreateRenderer(sdl, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
                if (!renderer || glRendersInSoftware(renderer)) {
                    if (renderer) SDL_DestroyRenderer(renderer);
                    renderer = nullptr;
                    // The window's own surface then, not one drawn through the same GL.
                    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
                    useSurface = true;
                    return true;
                }
                ownRenderer = true;
            }
            SDL_RenderSetVSync(renderer, vsync ? 1 : 0);
        }
        return true;
    }

    // Shows width x height words produced row by row by `row(y, destination)`.
    template <class RowFn>
    void show(uint32_t width, uint32_t height, RowFn row) {
        if (useSurface)
            showInSurface(width, height, row);
        else
            showThroughRenderer(width, height, row);
    }

    template <class RowFn>
    static void fill(void* pixels, int pitch, uint32_t height, RowFn& row) {
        for (uint32_t y = 0; y < height; ++y)
            row(y, reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * size_t(pitch)));
    }

    template <class RowFn>
    void showInSurface(uint32_t width, uint32_t height, RowFn& row) {
        SDL_Surface* surface = SDL_GetWindowSurface(sdl);
        if (!surface) return;
        if (surface->w == int(width) && surface->h == int(height) &&
            surface->format->format == SDL_PIXELFORMAT_RGB888) {
            // XRGB words, as ours: the rows go straight in.
            if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
            fill(surface->pixels, surface->pitch, height, row);
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        } else {
            if (!staging || staging->w != int(width) || staging->h != int(height)) {
                if (staging) SDL_FreeSurface(staging);
                staging = SDL_CreateRGBSurfaceWithFormat(0, int(width), int(height), 32, SDL_PIXELFORMAT_RGB888);
                if (!staging) return;
                SDL_SetSurfaceBlendMode(staging, SDL_BLENDMODE_NONE);
            }
            fill(staging->pixels, staging->pitch, height, row);
            // Stretched over the whole client area, as a renderer draws it.
            if (surface->w == int(width) && surface->h == int(height))
                SDL_BlitSurface(staging, nullptr, surface, nullptr);
            else
                SDL_BlitScaled(staging, nullptr, surface, nullptr);
        }
        SDL_UpdateWindowSurface(sdl);
    }

    template <class RowFn>
    void showThroughRenderer(uint32_t width, uint32_t height, RowFn& row) {
        if (!texture || textureWidth != int(width) || textureHeight != int(height)) {
            if (texture) SDL_DestroyTexture(texture);
            // XRGB: the alpha byte is ignored.
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, int(width),
                                        int(height));
            textureWidth = int(width);
            textureHeight = int(height);
            if (!texture) return;
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
        fill(pixels, pitch, height, row);
        SDL_UnlockTexture(texture);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    ~Window() {
        if (staging) SDL_FreeSurface(staging);
        // Off the window thread, or with the window gone, SDL cleans up with the window.
        if (!sdl || !os::isWindowThread()) return;
        if (texture) SDL_DestroyTexture(texture);
        if (ownRenderer && renderer) SDL_DestroyRenderer(renderer);
    }
};

SwapChain::Output::Output(os::WindowHandle window, uint32_t presentationInterval)
    : windowHandle(window), vsync(presentationInterval != kPresentIntervalImmediate) {}

SwapChain::Output::~Output() = default;

SwapChain::Output::FrontHold::FrontHold(const Output& o, bool* pending) : output(o) {
    std::lock_guard<std::mutex> guard(output.lock);
    if (pending) {
        if (!*pending) return;
        *pending = false;
    }
    frame = output.front;
}

SwapChain::Output::FrontHold::~FrontHold() {
    std::lock_guard<std::mutex> guard(output.lock);
    frame.reset();
}

std::shared_ptr<SwapChain::Output::Frame> SwapChain::Output::takeSpareFrame() {
    // Holds are let go under the lock (FrontHold): a count of one seen under it comes after
    // the last read through the hold.
    std::lock_guard<std::mutex> guard(lock);
    // The newest free spare first: its bytes are the likeliest still in the caches.
    for (auto it = spares.rbegin(); it != spares.rend(); ++it) {
        // Not the front buffer, so no other thread can take a new hold of it: once the window
        // thread has dropped its hold, the buffer is ours.
        if (it->use_count() != 1 || (*it)->bytes.use_count() != 1) continue;
        std::shared_ptr<Frame> spare = std::move(*it);
        spares.erase(std::next(it).base());
        return spare;
    }
    return std::make_shared<Frame>();
}

Result SwapChain::Output::present(Surface& backBuffer, const GammaRamp* ramp, bool keep) {
    uint8_t lut[3][256];
    if (ramp) rampTables(*ramp, lut);
    const uint8_t (*tables)[256] = ramp ? lut : nullptr;
    const uint32_t w = backBuffer.width(), h = backBuffer.height();
    if (scratch.size() < w) scratch.resize(w);
    const bool onWindowThread = windowHandle && os::isWindowThread();
    if (onWindowThread && !keep) {
        // Straight from the back buffer into the texture.
        if (!window) window = std::make_unique<Window>();
        if (window->attach(windowHandle, vsync))
            window->show(w, h, [&](uint32_t y, uint32_t* out) { convertRow(backBuffer, y, tables, out, scratch.data()); });
        std::lock_guard<std::mutex> guard(lock);
        pending = false;
        return kOk;
    }
    bool unchanged = false;
    {
        // Nothing was drawn into the back buffer since it gave the front buffer its bytes: the
        // front buffer shows this frame already (a headless run presents many frames it never
        // draws).
        std::lock_guard<std::mutex> guard(lock);
        if (!tables && front && front->width == w && front->height == h && backBuffer.holdsGiven(front->bytes.get())) {
            pending = windowHandle != 0;
            unchanged = true;
        }
    }
    if (unchanged) {
        if (onWindowThread)
            flush();
        else if (windowHandle)
            os::wakeWindowThread();
        return kOk;
    }
    std::shared_ptr<Frame> frame = takeSpareFrame();
    // A new frame's bytes are on large pages where the system gives them, as the back buffer's
    // are (os::LargePageBytes): they become the back buffer's in turn.
    frame->bytes->resize(size_t(w) * h * 4);
    frame->width = w;
    frame->height = h;
    const Format f = backBuffer.format();
    // The back buffer's bytes are the frame's words (the alpha byte is ignored as in convertRow).
    const bool given = !tables && (f == Format::A8R8G8B8 || f == Format::X8R8G8B8) && backBuffer.pitch() == w * 4 &&
                       backBuffer.giveBytes(frame->bytes);
    if (!given)
        for (uint32_t y = 0; y < h; ++y)
            convertRow(backBuffer, y, tables, reinterpret_cast<uint32_t*>(frame->bytes->data()) + size_t(y) * w,
                       scratch.data());
    {
        std::lock_guard<std::mutex> guard(lock);
        front.swap(frame);
        pending = windowHandle != 0;
    }
    // The previous front buffer, for a later present; two spares cover one the window thread
    // still draws from.
    if (frame) spares.push_back(std::move(frame));
    if (spares.size() > 2) spares.erase(spares.begin());
    if (onWindowThread)
        flush();
    else if (windowHandle)
        os::wakeWindowThread();
    return kOk;
}

void SwapChain::Output::flush() {
    if (!windowHandle || !os::isWindowThread()) return;
    const FrontHold hold(*this, &pending);
    const Frame* frame = hold.frame.get();
    if (!frame) return;
    if (!window) window = std::make_unique<Window>();
    if (!window->attach(windowHandle, vsync)) return;
    const uint32_t w = frame->width;
    window->show(w, frame->height, [&](uint32_t y, uint32_t* out) {
        std::memcpy(out, frame->bytes->data() + size_t(y) * w * 4, size_t(w) * 4);
    });
}

bool SwapChain::Output::read(std::vector<Rgba8>& out, uint32_t* w, uint32_t* h) const {
    const FrontHold hold(*this);
    const Frame* frame = hold.frame.get();
    if (!frame) return false;
    const size_t n = size_t(frame->width) * frame->height;
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t word;
        std::memcpy(&word, frame->bytes->data() + i * 4, 4);
        out[i] = rgbaFromArgb(word | 0xFF000000u);
    }
    if (w) *w = frame->width;
    if (h) *h = frame->height;
    return true;
}

// ---- device ----------------------------------------------------------------------------------

Result Device::present() {
    DeviceCore& c = *core_;
    if (c.lost) return kErrDeviceLost;
    if (c.inScene) return kErrInvalidCall;
    // As on a real display adapter, the gamma ramp applies to full-screen presentation only.
    const bool ramp = !c.gammaIdentity && !c.params.windowed;
    return c.output->present(*c.backBuffer, ramp ? &c.gamma : nullptr, c.keepFrontBuffer);
}

void Device::flushWindow() {
    if (core_->output) core_->output->flush();
}

bool Device::readFrontBuffer(std::vector<Rgba8>& out, uint32_t* width, uint32_t* height) const {
    return core_->output && core_->output->read(out, width, height);
}

bool Device::saveScreenshot(const std::string& pngPath, std::string* error) const {
    std::vector<Rgba8> pixels;
    uint32_t w = 0, h = 0;
    if (!readFrontBuffer(pixels, &w, &h)) {
        if (error) *error = "nothing presented yet";
        return false;
    }
    return writePng(pngPath, w, h, pixels.data(), w, error);
}

void Device::setKeepFrontBuffer(bool keep) { core_->keepFrontBuffer = keep; }

Result Device::createAdditionalSwapChain(const PresentParameters& params, std::shared_ptr<SwapChain>* out) {
    if (!out) return kErrInvalidCall;
    out->reset();
    if (params.multiSampleType != 0) return kErrNotAvailable;
    PresentParameters p = params;
    if (p.backBufferFormat == Format::Unknown) p.backBufferFormat = Format::X8R8G8B8;
    if ((p.backBufferWidth == 0 || p.backBufferHeight == 0) && p.deviceWindow) {
        int32_t w = 0, h = 0;
        if (os::getClientSize(p.deviceWindow, &w, &h) && w > 0 && h > 0) {
            if (!p.backBufferWidth) p.backBufferWidth = uint32_t(w);
            if (!p.backBufferHeight) p.backBufferHeight = uint32_t(h);
        }
    }
    if (!raster::targetFormat(p.backBufferFormat) || p.backBufferWidth == 0 || p.backBufferHeight == 0)
        return kErrInvalidCall;
    auto back = Surface::create(p.backBufferWidth, p.backBufferHeight, p.backBufferFormat);
    if (!back) return kErrInvalidCall;
    auto* chain = new SwapChain;
    chain->core_ = core_;
    chain->params_ = p;
    chain->backBuffer_ = std::move(back);
    chain->output_ = std::make_unique<SwapChain::Output>(p.deviceWindow, p.presentationInterval);
    // Counted as a default-pool object until released.
    auto counter = core_->defaultPoolObjects;
    counter->fetch_add(1);
    *out = std::shared_ptr<SwapChain>(chain, [counter](SwapChain* s) {
        delete s;
        counter->fetch_sub(1);
    });
    return kOk;
}

SwapChain::SwapChain() = default;
SwapChain::~SwapChain() = default;

Result SwapChain::present() {
    auto core = core_.lock();
    if (!core) return kErrInvalidCall;
    if (core->lost) return kErrDeviceLost;
    return output_->present(*backBuffer_, nullptr, true);
}

void SwapChain::flushWindow() { output_->flush(); }

bool SwapChain::readFrontBuffer(std::vector<Rgba8>& out, uint32_t* width, uint32_t* height) const {
    return output_->read(out, width, height);
}

}  // namespace gpu
