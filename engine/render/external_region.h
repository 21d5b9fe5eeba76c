// nDraw::ExternalRegion: an extra output area of the renderer. It owns a window of its own at a
// screen rectangle (a borderless pop-up owned by the main window, made and destroyed on the
// window thread through the application's requests 1 and 2), an additional swap chain of the
// rectangle's size presenting into that window, and a render-target view over the swap chain's
// back buffer, which draw contexts bind like any colour target.
//
// The region registers with the renderer's device-object list (usage type 2): around a device
// reset its swap chain, back buffer and view are released and made again. The renderer presents
// every live region once per frame after its main present, on the presenting thread, and shows
// their presented frames from the window thread as it shows its own.
//
// A region without a window, with an empty rectangle or made while the device is lost has no
// swap chain: it presents nothing. Creation failures of the swap chain or its back buffer end
// the program through the renderer's result check.
//
// Threads: present runs on the thread that presents the frame, the destructor on the game
// thread. The presenting and closing bytes keep the destructor from releasing the swap chain
// while a present runs; the renderer's region lock orders both against the window thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/core/property_values.h"
#include "engine/render/draw_buffer.h"
#include "os/gpu/gpu_device.h"
#include "os/window/window.h"

namespace nDraw {

class RenderTargetView;

class ExternalRegion : public Buffer {
    JX_DECLARE_CLASS(ExternalRegion)
public:
    // The type record's creator: an all-zero rectangle, shown without activation.
    ExternalRegion();
    // Asks the application for the window at `rect` (waiting until it exists), shown activated
    // when `showActive` is set, then makes the swap chain.
    ExternalRegion(const JxRect& rect, bool showActive);
    ~ExternalRegion() override;

    // With a window: drops the view, the back buffer and the swap chain.
    void releaseDeviceObjects() override;
    // Makes the swap chain, its back buffer and the view again.
    void restoreDeviceObjects() override;

    // Presents the swap chain into the window; nothing once closing, or without window or swap
    // chain. Called by the renderer once per frame after its main present.
    void present();
    // Window thread: shows the frame last presented (the renderer's window upkeep).
    void flushWindow();

    os::WindowHandle getWindow() const { return mWindow; }
    const std::shared_ptr<gpu::SwapChain>& getSwapChain() const { return mpSwapChain; }
    const std::shared_ptr<gpu::Surface>& getBackBuffer() const { return mpBackBuffer; }
    const JxRect& getRect() const { return mRect; }
    int32_t getWidth() const { return mRect.right - mRect.left; }
    int32_t getHeight() const { return mRect.bottom - mRect.top; }
    // The view over the back buffer, null without swap chain.
    RenderTargetView* getView() const { return mpView; }
    bool isPresenting() const { return mPresenting.load() != 0; }
    bool isClosing() const { return mClosing.load() != 0; }
    // Begins the destruction's first step: no present runs from here on.
    void markClosing() { mClosing.store(1); }

private:
    // Steps of the swap chain's creation; nothing without a window, with an empty rectangle or
    // while the device is lost.
    void createSwapChain();
    void releaseSwapChain();

    os::WindowHandle mWindow = 0;
    std::shared_ptr<gpu::SwapChain> mpSwapChain;
    std::shared_ptr<gpu::Surface> mpBackBuffer;
    JxRect mRect{0, 0, 0, 0};
    uint32_t mReserved = 0;
    RenderTargetView* mpView = nullptr;
    std::atomic<uint8_t> mPresenting{0};
    std::atomic<uint8_t> mClosing{0};
};

// The present parameters of a region's swap chain: the rectangle's size, the display format,
// one back buffer, no multisampling, discard, the region's window, windowed, no automatic depth
// buffer, no vertical sync.
gpu::PresentParameters externalRegionPresentParameters(os::WindowHandle window, uint32_t width,
                                                       uint32_t height);

}  // namespace nDraw
