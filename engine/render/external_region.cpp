/*
 * Gives a window outside the main one its own swap chain, with a view over the back buffer for
 * drawing. Construction gets the window first, then the chain, then joins the renderer's region
 * list; destruction waits out a running present and undoes these in reverse. Chain, back buffer
 * and view are set and cleared together under the renderer's region lock, so a thread holding it
 * finds the full set or none. A device reset drops and remakes the set while the window stays.
 */
#include "engine/render/external_region.h"

#include "engine/framework/app.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"
#include "os/thread/mutex.h"
#include "os/time/clock.h"

namespace nDraw {

constinit JxDTI ExternalRegion::DTI{
    "nDraw::ExternalRegion", &Buffer::DTI, sizeof(ExternalRegion), 0, 0, 0};
static JxDTIRegistrar gExternalRegionRegistrar(ExternalRegion::DTI,
                                               &jxCreateInstance<ExternalRegion>);

gpu::PresentParameters externalRegionPresentParameters(os::WindowHandle window, uint32_t width,
                                                       uint32_t height) {
    gpu::PresentParameters params;
    params.backBufferWidth = width;
    params.backBufferHeight = height;
    params.backBufferFormat = gpu::Format::Unknown;
    params.backBufferCount = 1;
    params.multiSampleType = 0;
    params.multiSampleQuality = 0;
    params.swapEffect = gpu::SwapEffect::Discard;
    params.deviceWindow = window;
    params.windowed = true;
    params.enableAutoDepthStencil = false;
    params.autoDepthStencilFormat = gpu::Format::D24S8;
    params.flags = 0;
    params.fullScreenRefreshRate = 0;
    params.presentationInterval = gpu::kPresentIntervalImmediate;
    return params;
}

ExternalRegion::ExternalRegion() : ExternalRegion(JxRect{0, 0, 0, 0}, false) {}

ExternalRegion::ExternalRegion(const JxRect& rect, bool showActive) : Buffer(kUsageRenderTarget) {
    mRect = rect;
    // Without an application mWindow stays 0, createSwapChain returns early, and the region still
    // joins the renderer's list.
    if (sApp* app = sApp::getInstance()) {
        os::WindowHandle window = 0;
        app->requestExternalRegionWindow(
            &window, os::Rect{rect.left, rect.top, rect.right, rect.bottom}, showActive);
        mWindow = window;
    }
    createSwapChain();
    if (sRender* render = sRender::getInstance()) render->addExternalRegion(this);
}

ExternalRegion::~ExternalRegion() {
    // Set before mPresenting is read, while present() sets mPresenting before it reads mClosing
    // again. With sequentially consistent atomics the two cannot both miss the other's flag.
    mClosing.store(1);
    // A present on the presenting thread finishes before its swap chain goes.
    while (mPresenting.load()) os::realClock().sleepMs(1);
    sRender* render = sRender::getInstance();
    if (render) render->removeExternalRegion(this);
    releaseSwapChain();
    if (mWindow) {
        if (sApp* app = sApp::getInstance()) app->requestDestroyExternalRegionWindow(mWindow);
    }
    mWindow = 0;
    mRect = JxRect{0, 0, 0, 0};
}

void ExternalRegion::createSwapChain() {
    sRender* render = sRender::getInstance();
    gpu::Device* device = render ? render->getDevice() : nullptr;
    const int32_t width = getWidth();
    const int32_t height = getHeight();
    // The device test must precede isDeviceLost: a null render leaves device null, so render is
    // not dereferenced.
    if (!mWindow || width == 0 || height == 0 || !device || render->isDeviceLost()) return;

    gpu::PresentParameters params =
        externalRegionPresentParameters(mWindow, uint32_t(width), uint32_t(height));
    std::shared_ptr<gpu::SwapChain> chain;
    render->checkResult(device->createAdditionalSwapChain(params, &chain),
                        "IRender->getDevice()->CreateAdditionalSwapChain(&d3dppm,&mpSwapChain)");
    std::shared_ptr<gpu::Surface> back = chain ? chain->backBuffer() : nullptr;
    if (chain && !back)
        render->checkResult(
            gpu::kErrInvalidCall,
            "mpSwapChain->GetBackBuffer( 0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer )");
    if (!chain || !back) return;

    // Made before the lock is taken, which then covers just the assignments. mpView is overwritten
    // without a release, so callers must come here with no chain set.
    auto* view = new RenderTargetView(back, uint32_t(width), uint32_t(height));
    os::ScopedLock guard(render->getRegionLock());
    mpSwapChain = std::move(chain);
    mpBackBuffer = std::move(back);
    mpView = view;
}

// Moves the members into locals under the lock and lets the objects go after it is dropped. A
// second call finds nulls and does nothing, as when the destructor follows releaseDeviceObjects.
void ExternalRegion::releaseSwapChain() {
    RenderTargetView* view = nullptr;
    std::shared_ptr<gpu::SwapChain> chain;
    std::shared_ptr<gpu::Surface> back;
    auto take = [&] {
        view = mpView;
        mpView = nullptr;
        back = std::move(mpBackBuffer);
        chain = std::move(mpSwapChain);
    };
    // The window thread may be showing the swap chain's last frame.
    if (sRender* render = sRender::getInstance()) {
        os::ScopedLock guard(render->getRegionLock());
        take();
    } else {
        take();
    }
    if (view) view->release();
}

void ExternalRegion::releaseDeviceObjects() {
    if (mWindow) releaseSwapChain();
}

void ExternalRegion::restoreDeviceObjects() {
    Buffer::restoreDeviceObjects();
    // Also gives a region made during a device loss its first chain. One that still has a chain
    // keeps it.
    if (!mpSwapChain) createSwapChain();
}

void ExternalRegion::present() {
    if (mClosing.load() || !mWindow || !mpSwapChain) return;
    mPresenting.store(1);
    // A closing that began since the test above waits for this byte; the swap chain is still ours.
    if (!mClosing.load()) mpSwapChain->present();
    // Cleared even when closing was seen and nothing was presented, or the destructor's wait would
    // not end.
    mPresenting.store(0);
}

void ExternalRegion::flushWindow() {
    if (mpSwapChain) mpSwapChain->flushWindow();
}

}  // namespace nDraw
