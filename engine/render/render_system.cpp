/*
 * Runs the render system over a Direct3D 9 style device: start and shutdown, caps and display mode
 * queries, display changes with device reset, and the lists of buffers, external regions and
 * resources awaiting deletion. The full constructor fills present parameters and creates the
 * device, on the window thread when the application has one. Later changes gather in
 * mDisplayFlags; updateDisplay releases what hangs on the device, resets it and restores it, and
 * leaves the flags set when it has to try again. The system lock covers the buffer and deferred
 * lists, mDeviceLock covers resets and direct device use, and mRegionLock covers the regions.
 * mShownDevice is an atomic copy of the device pointer that the window hand-over reads without
 * mDeviceLock.
 */
#include "engine/render/render_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/fatal_error.h"
#include "engine/core/jx_registry.h"
#include "engine/render/buffer.h"
#include "engine/render/camera_system.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_resource.h"
#include "engine/render/external_region.h"
#include "engine/render/texture.h"
#include "os/time/clock.h"

// The type record creates the full system with the default configuration.
constinit JxDTI sRender::DTI{"sRender", &cSystem::DTI, sizeof(sRender), 0, 0, 0};
static JxDTIRegistrar gRenderRegistrar(sRender::DTI, +[]() -> JxObject* {
    void* block = jxAllocateFor(sRender::DTI, sRender::DTI.getSize(), sRender::DTI.getId());
    return block ? new (block) sRender(sRender::Config{}) : nullptr;
});

// Set by initDefaults and cleared by the destructor, which leaves it alone when a later system has
// taken the place.
sRender* sRender::mpInstance = nullptr;

namespace {

// The request record of a device creation on the window thread.
struct CreateRequest {
    // startDevice copies these back into mPresentParams after the creation, so a value changed on
    // the way is kept for later resets.
    gpu::PresentParameters params;
    uint32_t behavior = 0;
    // Points at the owner's device pointer and is written directly by createDevice. The record
    // lives on startDevice's stack, so the creation must be finished before the request call
    // returns.
    std::unique_ptr<gpu::Device>* out = nullptr;
    gpu::Result result = gpu::kOk;
};

// Device work goes through the window thread when the application runs one and the caller is
// not on it; otherwise (no application window, headless tests) the caller does it.
sApp* windowThreadApp() {
    sApp* app = sApp::getInstance();
    if (!app || app->getMainWindow() == 0 || os::isWindowThread()) return nullptr;
    return app;
}

}  // namespace

// Common part of both constructors. It runs before any device work, because startDevice uses
// mPresentInterval as set here as the fallback for the registry's VSYNC value.
void sRender::initDefaults(uint32_t creationFlags) {
    mOwnLock = true;
    mCreationFlags = creationFlags;
    mSRGBMode = (creationFlags & kCreateNoSrgb) ? 0 : 1;
    mPresentInterval = (creationFlags & kCreateVSync) ? 1 : 0;
    // Both reserves set room aside and are no limits: deferRelease and addBuffer push without
    // checking a count, and the vectors then grow.
    mDeferred.reserve(kMaxDeferredReleases);
    mBuffers.reserve(kMaxBuffers);
    // Deferred resources are judged by comparing their frame stamp with this clock in
    // purgeReleases, so a new system starts counting from zero.
    nDraw::setFrameClock(0);
    mpInstance = this;
}

// Light form: it creates no device and no frame memory and sets no link to the application, and
// the parts of the destructor that undo those are guarded by mStarted.
sRender::sRender(uint32_t creationFlags) {
    initDefaults(creationFlags);
    mFullScreen = 0;
}

// Full form. The order matters: the device comes before the frame memory, and both come before the
// drawing and the rendering thread that use them.
sRender::sRender(const Config& config) {
    mFrameTimer.restart();
    initDefaults(config.flags);
    mHDR = config.hdr;
    mAntiAlias = config.antiAlias;
    mSceneAttribute = config.sceneAttribute;
    mStarted = true;
    // From here on a window paint can reach the system although no device exists yet, which is why
    // startDevice publishes mpDevice under the device lock.
    sApp::setRenderLink(this);
    startDevice(config.flags);
    startFrameMemory(config);
    mDraw.setFrameMemory(this);
    if (sApp* app = sApp::getInstance()) {
        // Has to follow startDevice, since readDeviceCaps fills the adapter description there.
        app->setSectionCaption(sApp::kSectionGraphics | sApp::kSectionDisplay, mAdapterDescription);
        registerOptions();
    }
    // Resumed as the very last step, so that the thread finds the device, the frame memory and the
    // options in place.
    if (mRenderThread.valid()) mRenderThread.resume();
}

// Takes the system down from the outside in: window link, scene, rendering thread, frame buffers,
// back buffers, deferred resources, and last the device and raw memory. Resources must go before
// the device because deleting them may still use it.
sRender::~sRender() {
    // No window paint reaches the system from here on (a running one is waited for).
    if (mStarted) sApp::setRenderLink(nullptr);
    releasePrimaryScene();
    if (mStarted) {
        // The thread must have stopped before the frame buffers it may be playing from are
        // unlocked and released.
        stopRenderingThread();
        unlockFrameBuffers();
        for (uint32_t i = 0; i < kFrameBufferCount; ++i) {
            if (mFrameVertexBuffers[i]) mFrameVertexBuffers[i]->release();
            if (mFrameIndexBuffers[i]) mFrameIndexBuffers[i]->release();
            mFrameVertexBuffers[i] = nullptr;
            mFrameIndexBuffers[i] = nullptr;
        }
        for (Display& display : mDisplays) {
            if (display.backBuffer) display.backBuffer->release();
            display.backBuffer = nullptr;
            display.swapChain.reset();
        }
    }
    // Everything left in the deferred list goes regardless of its stamp, with what those
    // deletions defer in turn (a scene releases its targets).
    for (;;) {
        // The list is swapped out under the lock and deleted outside it. If deleting a scene
        // defers two targets, they land in the now empty mDeferred and the next round takes them;
        // the loop ends at the first round that finds nothing.
        std::vector<nDraw::Resource*> pending;
        {
            cSystemLock lock(*this);
            pending.swap(mDeferred);
        }
        if (pending.empty()) break;
        for (nDraw::Resource* resource : pending) delete resource;
    }
    // Targets still held elsewhere retire on their own once the registry is gone.
    mSharedTargets.clear();
    if (mStarted) {
        // Buffers still listed must not reach back into a dying system.
        mpInstance = nullptr;
        // Cleared before the device is destroyed, so a later showPresentedFrame loads null and
        // skips the device.
        mShownDevice.store(nullptr);
        mOwnedDevice.reset();
        mpDevice = nullptr;
        for (uint8_t*& half : mCommandMemory) {
            // The stored pointer lies kCommandBaseOffset bytes into its allocation. The offset is
            // taken off again because delete needs the address that new returned, together with
            // the same alignment of 16.
            if (half) ::operator delete[](half - kCommandBaseOffset, std::align_val_t(16));
            half = nullptr;
        }
        for (void*& area : mEntryArea) {
            ::operator delete[](area, std::align_val_t(16));
            area = nullptr;
        }
    }
    // Covers a system that never started. The comparison keeps a newer instance from being wiped
    // out by the end of an older one.
    if (mpInstance == this) mpInstance = nullptr;
}

// ---- Results ----------------------------------------------------------------------------------

const char* sRender::resultName(gpu::Result result) {
    // The cast to unsigned lets codes with the top bit set match these literals. A code without an
    // entry gives null, which checkResult takes as nothing to report.
    switch (uint32_t(result)) {
    case 0x80004005u: return "E_FAIL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80070057u: return "E_INVALIDARG";
    case 0x8876021Cu: return "D3DERR_WASSTILLDRAWING";
    case 0x88760818u: return "D3DERR_WRONGTEXTUREFORMAT";
    case 0x88760819u: return "D3DERR_UNSUPPORTEDCOLOROPERATION";
    case 0x8876081Au: return "D3DERR_UNSUPPORTEDCOLORARG";
    case 0x8876081Bu: return "D3DERR_UNSUPPORTEDALPHAOPERATION";
    case 0x8876081Cu: return "D3DERR_UNSUPPORTEDALPHAARG";
    case 0x8876081Du: return "D3DERR_TOOMANYOPERATIONS";
    case 0x8876081Eu: return "D3DERR_CONFLICTINGTEXTUREFILTER";
    case 0x8876081Fu: return "D3DERR_UNSUPPORTEDFACTORVALUE";
    case 0x88760821u: return "D3DERR_CONFLICTINGRENDERSTATE";
    case 0x88760822u: return "D3DERR_UNSUPPORTEDTEXTUREFILTER";
    case 0x88760826u: return "D3DERR_CONFLICTINGTEXTUREPALETTE";
    case 0x88760827u: return "D3DERR_DRIVERINTERNALERROR";
    case 0x88760866u: return "D3DERR_NOTFOUND";
    case 0x88760867u: return "D3DERR_MOREDATA";
    case 0x88760868u: return "D3DERR_DEVICELOST";
    case 0x88760869u: return "D3DERR_DEVICENOTRESET";
    case 0x8876086Au: return "D3DERR_NOTAVAILABLE";
    case 0x8876086Bu: return "D3DERR_INVALIDDEVICE";
    case 0x8876086Du: return "D3DERR_DRIVERINVALIDCALL";
    case 0x0876086Fu: return "D3DOK_NOAUTOGEN";
    default: return nullptr;
    }
}

// Ends in fatalError for memory errors, invalid calls and codes that resultName knows; an unlisted
// code passes silently and returns 0. Device-lost codes have names, so callers that can recover
// from them must sort them out before calling this.
int32_t sRender::checkResult(gpu::Result result, const char* expression) {
    if (result == gpu::kOk) return 0;
    if (result == gpu::kErrOutOfMemory || result == gpu::kErrOutOfVideoMemory)
        fatalError(nullptr, "ERR08 : Memory overrun.");
    if (result == gpu::kErrInvalidCall) fatalError(nullptr, "ERR09 : Unsupported function.");
    if (const char* name = resultName(result))
        fatalError(nullptr, "%s : %s", name, expression ? expression : "");
    return 0;
}

// ---- Device start ------------------------------------------------------------------------------

void sRender::startDevice(uint32_t flags) {
    // No anti-debugging check: graphics debuggers are welcome.
    mDisplayCount = 0;
    // enumerateDisplayModes fills the modes again further down; until then findDisplayMode would
    // answer -1.
    mDisplayModeCount = 0;
    const JxRegistry& registry = getRegistry();
    mSLI = registry.getBool("GRAPHICS", "SLI", false) ? 1 : 0;
    mStereo = registry.getBool("GRAPHICS", "Stereo", false) ? 1 : 0;
    const bool wantFullScreen = registry.getBool("DISPLAY", "FullScreen", false);
    mFullScreen = wantFullScreen ? 1 : 0;
    mFullScreenAllowed = 1;
    mSkinningBorder = 0;
    for (Display& display : mDisplays) display = Display{};

    sMain* main = sMain::getInstance();
    // Without an sMain a single processor is assumed when choosing whether a rendering thread
    // plays the commands.
    const uint32_t processors = main ? main->getProcessorInfo().logicalProcessorNum : 1;
    mParallelRendering = playsOnRenderingThread(flags, processors) ? 1 : 0;

    mPresentInterval = registry.getBool("DISPLAY", "VSYNC", mPresentInterval != 0) ? 1 : 0;
    mPresentThreshold = 0;

    sApp* app = sApp::getInstance();
    int32_t clientWidth = 0, clientHeight = 0;
    // A missing window, a failed query or a client area with no width or height, such as that of a
    // minimized window, falls back to the configured display size.
    if (app && app->getMainWindow() &&
        os::getClientSize(app->getMainWindow(), &clientWidth, &clientHeight) && clientWidth > 0 &&
        clientHeight > 0)
        mScreenSize = {clientWidth, clientHeight};
    else
        mScreenSize = mDisplaySize;
    mFeatureLevel = 2;
    mAdapter = 0;
    mDeviceType = 1;

    mAdapterMode = gpu::adapterDisplayMode();
    mBackBufferSize = mScreenSize;
    // Must be set before findDisplayMode, which looks for this rate as the text "60.00Hz" and
    // weighs other rates by their distance from it.
    mRefreshRate = 60.0f;
    enumerateDisplayModes();
    if (mFullScreen) {
        // The result is negative only for an empty mode list, in which case the window size is
        // kept. Otherwise the nearest mode replaces both the back buffer size and the screen size.
        const int32_t found = findDisplayMode(mBackBufferSize.x, mBackBufferSize.y);
        if (found >= 0) {
            mBackBufferSize = {mDisplayModes[found].width, mDisplayModes[found].height};
            mScreenSize = mBackBufferSize;
        }
    }
    fillPresentParameters(mPresentParams, mFullScreen != 0, mFullScreen ? mAdapterMode.refreshRate : 0);
    mPresentRect = {0, 0, mScreenSize.x, mScreenSize.y};

    // Fills the shader versions, sample masks and target formats that the anti-aliasing list, the
    // version checks and the choice of vertex processing below depend on.
    readDeviceCaps();
    buildAntiAliasList();
    // The high byte is the major version and the low byte the minor one: 0x0201 is refused and
    // printed as "2.1", while 0x0300 passes.
    if (mPixelShaderVersion < 0x300)
        fatalError(nullptr, "ERR06 : Unsupported pixel shader version detected. %x.%x",
                   mPixelShaderVersion >> 8, mPixelShaderVersion & 0xff);
    // Version 0 means the adapter has no vertex shaders of its own. It is let through here, and
    // the behaviour flags below then ask for software vertex processing.
    if (mVertexShaderVersion != 0 && mVertexShaderVersion < 0x300)
        fatalError(nullptr, "ERR07 : Unsupported vertex shader version detected. %x.%x",
                   mVertexShaderVersion >> 8, mVertexShaderVersion & 0xff);
    const uint32_t behavior =
        mVertexShaderVersion ? (gpu::CreateHardwareVertexProcessing | gpu::CreateMultithreaded | gpu::CreateFpuPreserve)
                             : (gpu::CreateSoftwareVertexProcessing | gpu::CreateMultithreaded | gpu::CreateFpuPreserve);

    CreateRequest request;
    request.params = mPresentParams;
    request.params.deviceWindow = app ? app->getMainWindow() : 0;
    request.behavior = behavior;
    request.out = &mOwnedDevice;
    if (sApp* windowApp = windowThreadApp())
        windowApp->requestCreateDevice(nullptr, &request);
    else
        createDevice(nullptr, &request);
    {
        // A window paint may already present.
        os::ScopedLock guard(mDeviceLock);
        mpDevice = mOwnedDevice.get();
    }
    // showPresentedFrame reads this copy, so it does not have to wait for mDeviceLock.
    mShownDevice.store(mpDevice);
    if (!mpDevice) fatalError(nullptr, "ERR05 : Failed to initialize DirectX9.");
    mPresentParams = request.params;

    mAvailableTextureMem = mpDevice->availableTextureMem();
    mDisplays[0].window = request.params.deviceWindow;
    mDisplayCount = 1;
    // A sub-display window gets no swap chain of its own here: the device presents to one
    // window.

    if (wantFullScreen) {
        // The device exists by now. The flag returns to windowed first, so setFullScreen is
        // entered from that state and not with the mode already marked as set.
        mFullScreen = 0;
        setFullScreen(true);
    }
    // Makes the next updateDisplay go through a whole reset. That pass is also what wraps the back
    // buffer in a view and creates the primary scene, neither of which is done here.
    mDisplayFlags |= kDisplayLost | kDisplaySize;
}

// Rebuilds the structure from scratch out of the current back buffer size and interval, so nothing
// from an earlier reset lingers. It may also correct mPresentInterval.
void sRender::fillPresentParameters(gpu::PresentParameters& params, bool fullScreen, uint32_t refresh) {
    params = gpu::PresentParameters{};
    // At least one pixel each way, because a back buffer size of zero has a meaning of its own in
    // a windowed Direct3D 9 device.
    params.backBufferWidth = uint32_t(std::max(mBackBufferSize.x, 1));
    params.backBufferHeight = uint32_t(std::max(mBackBufferSize.y, 1));
    params.backBufferFormat = gpu::Format::A8R8G8B8;
    params.backBufferCount = 1;
    params.multiSampleType = 0;
    params.swapEffect = gpu::SwapEffect::Discard;
    params.enableAutoDepthStencil = false;
    params.autoDepthStencilFormat = gpu::Format::D24S8;
    params.windowed = !fullScreen;
    // A windowed device must be given a rate of 0, whatever the caller passed.
    params.fullScreenRefreshRate = fullScreen ? refresh : 0;
    // Intervals of 4 and up are turned into 0 in the member itself. Of the rest, 0 presents at
    // once, and 1, 2 and 3 all wait for one refresh.
    if (mPresentInterval >= 4) mPresentInterval = 0;
    params.presentationInterval = mPresentInterval == 0 ? gpu::kPresentIntervalImmediate : gpu::kPresentIntervalOne;
    if (sApp* app = sApp::getInstance()) params.deviceWindow = app->getMainWindow();
}

void sRender::createDevice(void*, void* createParameters) {
    auto* request = static_cast<CreateRequest*>(createParameters);
    if (!request || !request->out) return;
    *request->out = gpu::Device::create(request->params, request->behavior, &request->result);
    // A failure leaves the owner's pointer null. Should checkResult return for an unlisted code,
    // startDevice still finds the null pointer and stops with ERR05.
    if (!*request->out) checkResult(request->result, "mpCore->CreateDevice(adapter,devicetype,hwnd,flags,&d3dpp,&pd)");
}

// Takes untyped pointers so that it can be run for the window thread's request as well as called
// directly. The device lock keeps presents and other direct device use out during the reset.
void sRender::resetDevice(void* device, void* presentParameters) {
    auto* target = static_cast<gpu::Device*>(device);
    auto* params = static_cast<gpu::PresentParameters*>(presentParameters);
    if (!target || !params) return;
    os::ScopedLock guard(mDeviceLock);
    const gpu::Result result = target->reset(*params);
    // This is how the outcome gets back to updateDisplay, as the function itself returns nothing.
    mLastResetResult = result;
    // A device lost again during the reset is retried at the next update.
    if (result == gpu::kErrDeviceLost) {
        // Returns before checkResult, which would treat the lost device as fatal, and before the
        // reset is counted.
        mDeviceLost = true;
        return;
    }
    checkResult(result, "getDevice()->Reset(&d3dpp)");
    if (gpu::succeeded(result)) mDeviceLost = false;
    ++mResetCount;
}

int32_t sRender::testCooperativeLevel(void* device) {
    auto* target = static_cast<gpu::Device*>(device);
    return target ? target->testCooperativeLevel() : gpu::kOk;
}

intptr_t sRender::regionWindowProc(const os::Message& message) {
    return os::defWindowProc(message);
}

// With no device the answer is kOk, so isDeviceReady reports true and the users of mpDevice have
// to test it themselves.
int32_t sRender::requestTestCooperativeLevel() {
    if (!mpDevice) return gpu::kOk;
    if (sApp* app = windowThreadApp()) return app->requestTestCooperativeLevel(mpDevice);
    return testCooperativeLevel(mpDevice);
}

void sRender::resetDeviceOnWindowThread(gpu::PresentParameters& params) {
    if (sApp* app = windowThreadApp())
        app->requestResetDevice(mpDevice, &params);
    else
        resetDevice(mpDevice, &params);
}

// Tells whether a reset can be tried, not whether drawing works: a device that waits for its reset
// counts as ready, since updateDisplay resets it next. A device still lost gives false.
bool sRender::isDeviceReady() {
    const int32_t result = requestTestCooperativeLevel();
    if (result == gpu::kErrDeviceLost) {
        mDeviceLost = true;
        return false;
    }
    if (result == gpu::kErrDeviceNotReset || result == gpu::kOk) return true;
    checkResult(result, "res");
    return true;
}

// ---- Caps and modes ---------------------------------------------------------------------------

void sRender::readDeviceCaps() {
    const gpu::AdapterIdentifier id = gpu::adapterIdentifier();
    std::strncpy(mAdapterDescription, id.description, sizeof mAdapterDescription - 1);
    // strncpy adds no terminator when the description fills the whole field, so the last byte is
    // set by hand.
    mAdapterDescription[sizeof mAdapterDescription - 1] = 0;
    const gpu::Caps caps = gpu::deviceCaps();
    // Direct3D 9 puts a marker in the upper half of the version word: 0xFFFE0300 becomes 0x0300,
    // the form startDevice compares against.
    mVertexShaderVersion = uint16_t(caps.vertexShaderVersion & 0xffff);
    mPixelShaderVersion = uint16_t(caps.pixelShaderVersion & 0xffff);
    mPureDevice = (caps.devCaps & gpu::DevCapsPureDevice) ? 1 : 0;
    // Texture caps of zero are taken as an adapter that reports nothing, and the stricter
    // power-of-two rule is then assumed.
    mPow2Textures = caps.textureCaps == 0 ? 1 : ((caps.textureCaps & gpu::TextureCapsPow2) ? 1 : 0);

    using gpu::Format;
    using gpu::ResourceType;
    const Format adapter = Format::X8R8G8B8;
    auto ok = [&](uint32_t usage, ResourceType type, Format format) {
        return gpu::checkDeviceFormat(adapter, usage, type, format) == gpu::kOk;
    };
    mFP16Filtering = ok(gpu::UsageQueryFilter, ResourceType::Texture, Format::A16B16G16R16F) ? 1 : 0;
    mFP16Blending = ok(gpu::UsageQueryPostPixelShaderBlending, ResourceType::Texture, Format::A16B16G16R16F) ? 1 : 0;

    // Multisampling: a sample count counts when the depth format and the colour format take it
    // both windowed and full screen.
    uint16_t msaa[2][3] = {};
    // The first index is full screen (0) or windowed (1), the second the colour format. Bit n of a
    // mask stands for 2^n samples, so 2, 4, 8 and 16 samples are tried as bits 1 to 4.
    for (int windowed = 0; windowed < 2; ++windowed) {
        for (uint32_t bit = 1; bit <= 4; ++bit) {
            const uint32_t samples = 1u << bit;
            uint32_t quality = 0;
            // If the depth format refuses the sample count, no colour format is asked, because
            // colour and depth targets must have the same count to be used together.
            if (gpu::checkDeviceMultiSampleType(Format::D24S8, windowed, samples, &quality) != gpu::kOk) continue;
            const Format formats[3] = {Format::A8R8G8B8, Format::A16B16G16R16F, Format::A2B10G10R10};
            for (int f = 0; f < 3; ++f)
                if (gpu::checkDeviceMultiSampleType(formats[f], windowed, samples, &quality) == gpu::kOk)
                    msaa[windowed][f] |= uint16_t(1u << bit);
        }
    }
    // The AND keeps counts that work both ways. With 2, 4 and 8 samples windowed (0x0e) but 2 and
    // 4 in full screen (0x06), the result is 0x06.
    mMsaaA8R8G8B8 = msaa[0][0] & msaa[1][0];
    mMsaaFP16 = msaa[0][1] & msaa[1][1];
    mMsaaA2B10G10R10 = msaa[0][2] & msaa[1][2];
    // Coverage sampling is a vendor extension this adapter does not have.
    mCsaaA8R8G8B8 = mCsaaFP16 = 0;
    mCsaaA2B10G10R10 = 0;

    mVertexTextureFormats = 0;
    if (ok(gpu::UsageQueryVertexTexture, ResourceType::Texture, Format::A16B16G16R16F)) mVertexTextureFormats |= 2;
    if (ok(gpu::UsageQueryVertexTexture, ResourceType::Texture, Format::R32F)) mVertexTextureFormats |= 4;
    if (ok(gpu::UsageQueryVertexTexture, ResourceType::Texture, Format::A32B32G32R32F)) mVertexTextureFormats |= 8;
    if (ok(0, ResourceType::Surface, Format::R2VB)) mVertexTextureFormats |= 0x10;

    mRenderTargetFormats = 0;
    // A format counts when it can be both rendered to and filtered as a texture. Bits 2 and 4 of
    // the result steer the format choice in buildAntiAliasList.
    const uint32_t target = gpu::UsageRenderTarget | gpu::UsageQueryFilter;
    if (ok(target, ResourceType::Texture, Format::A8R8G8B8)) mRenderTargetFormats |= 1;
    if (ok(target, ResourceType::Texture, Format::A16B16G16R16F)) mRenderTargetFormats |= 2;
    if (ok(target, ResourceType::Texture, Format::A2B10G10R10)) mRenderTargetFormats |= 4;
    // setGammaRamp does nothing until this is set.
    mCapsRead = 1;
}

// Turns the sample masks into the list of choices for the current HDR mode, so readDeviceCaps must
// have run. HDR modes 1 and 2 use the masks of their own target format, or those of A8R8G8B8 when
// the adapter cannot render to it.
void sRender::buildAntiAliasList() {
    uint32_t msaa = 0, csaa = 0;
    switch (mHDR) {
    case 0: msaa = mMsaaA8R8G8B8; csaa = mCsaaA8R8G8B8; break;
    case 1:
        if (mRenderTargetFormats & 4) { msaa = mMsaaA2B10G10R10; csaa = mCsaaA2B10G10R10; }
        else { msaa = mMsaaA8R8G8B8; csaa = mCsaaA8R8G8B8; }
        break;
    case 2:
        if (mRenderTargetFormats & 2) { msaa = mMsaaFP16; csaa = mCsaaFP16; }
        else { msaa = mMsaaA8R8G8B8; csaa = mCsaaA8R8G8B8; }
        break;
    default: break;
    }
    // "NONE" is present in every mode, and the unused tail gets null names that mark the end of
    // the list.
    uint32_t n = 0;
    auto add = [&](const char* name, int32_t value) { mAntiAliasList[n++] = {name, value}; };
    add("NONE", 0);
    if (csaa) {
        if (msaa & 2) add("MSAA2X", 1);
        if (msaa & 4) add("MSAA4X", 2);
        if (csaa & 1) add("CSAA8X", 4);
        if (csaa & 2) add("CSAA8XQ", 5);
        if (csaa & 4) add("CSAA16X", 6);
        if (csaa & 8) add("CSAA16XQ", 7);
    } else {
        // A mask of 0x0e gives NONE, MSAA2X, MSAA4X and MSAA8X with the values 0 to 3. A bit for
        // 16 samples is recorded in the caps but gets no entry.
        if (msaa & 2) add("MSAA2X", 1);
        if (msaa & 4) add("MSAA4X", 2);
        if (msaa & 8) add("MSAA8X", 3);
    }
    while (n <= kMaxAntiAlias) mAntiAliasList[n++] = {nullptr, 0};
}

void sRender::enumerateDisplayModes() {
    std::vector<gpu::DisplayMode> modes;
    const uint32_t count = gpu::adapterModeCount(gpu::Format::X8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        // Zeroed first: if a query fails with a code that checkResult lets pass, the mode keeps a
        // width of 0 and the size filter of the other overload drops it.
        gpu::DisplayMode mode{};
        checkResult(gpu::enumAdapterModes(gpu::Format::X8R8G8B8, i, &mode),
                    "mpCore->EnumAdapterModes(adapter,D3DFMT_X8R8G8B8,i,&mode)");
        modes.push_back(mode);
    }
    enumerateDisplayModes(modes.data(), uint32_t(modes.size()));
}

// Keeps the usable modes in the order given, up to kMaxDisplayModes, then builds the lists of
// distinct resolutions and refresh rates from them.
void sRender::enumerateDisplayModes(const gpu::DisplayMode* modes, uint32_t count) {
    mDisplayModeCount = 0;
    for (uint32_t i = 0; i < count && mDisplayModeCount < kMaxDisplayModes; ++i) {
        const gpu::DisplayMode& m = modes[i];
        // 1366x768 is dropped because 1366 leaves 6 when divided by 8, while 1360x768 stays.
        if (m.width % 8 != 0 || m.width < 640 || m.height < 480) continue;
        DisplayMode& out = mDisplayModes[mDisplayModeCount++];
        out.width = int32_t(m.width);
        out.height = int32_t(m.height);
        out.refreshRate = float(m.refreshRate);
        std::snprintf(out.resolutionText, sizeof out.resolutionText, "%dx%d", out.width, out.height);
        std::snprintf(out.refreshText, sizeof out.refreshText, "%.2fHz", double(out.refreshRate));
    }
    // Many modes share a size or a rate, so each text is listed once, at its first appearance. The
    // entries point into mDisplayModes instead of copying the text, so both lists must be rebuilt
    // whenever the modes change.
    uint32_t resolutions = 0, refreshes = 0;
    for (uint32_t i = 0; i < mDisplayModeCount; ++i) {
        const DisplayMode& m = mDisplayModes[i];
        bool seen = false;
        for (uint32_t j = 0; j < resolutions && !seen; ++j)
            seen = std::strcmp(mResolutionList[j].name, m.resolutionText) == 0;
        // The value stored is the position in the list before the count goes up: the first
        // resolution gets 0, the second 1.
        if (!seen && resolutions < kMaxResolutions)
            mResolutionList[resolutions] = {m.resolutionText, int32_t(resolutions)}, ++resolutions;
        seen = false;
        for (uint32_t j = 0; j < refreshes && !seen; ++j)
            seen = std::strcmp(mRefreshList[j].name, m.refreshText) == 0;
        if (!seen && refreshes < kMaxRefreshRates)
            mRefreshList[refreshes] = {m.refreshText, int32_t(refreshes)}, ++refreshes;
    }
    // Both arrays have one entry more than their maximum, so even a full list ends in a null name.
    std::fill(mResolutionList + resolutions, mResolutionList + kMaxResolutions + 1, sApp::Choice{nullptr, 0});
    std::fill(mRefreshList + refreshes, mRefreshList + kMaxRefreshRates + 1, sApp::Choice{nullptr, 0});
}

// Squared distance in pixels times 256, plus four times the squared refresh difference; smaller is
// better. One pixel off costs 256, as much as 8 Hz. A mode 80 lines too low and 15 Hz off scores
// 6400 * 256 + 900 = 1639300.
uint64_t sRender::displayModeScore(const DisplayMode& mode, int32_t width, int32_t height, float refreshRate) {
    // 128-bit sums: a far-off size saturates rather than wrapping to a small score.
    const __int128 dw = __int128(mode.width) - width;
    const __int128 dh = __int128(mode.height) - height;
    const unsigned __int128 distance = (unsigned __int128)(dw * dw + dh * dh) << 8;
    const double dr = double(mode.refreshRate) - double(refreshRate);
    const double refreshTerm = 4.0 * dr * dr;
    const double maxTerm = 18446744073709551615.0;
    // The negated comparison also catches a NaN, which compares false with everything. Such a
    // term, or one too large for 64 bits, becomes the maximum, as converting it directly would be
    // undefined.
    const unsigned __int128 refresh =
        !(refreshTerm < maxTerm) ? (unsigned __int128)UINT64_MAX : (unsigned __int128)uint64_t(refreshTerm);
    const unsigned __int128 score = distance + refresh;
    return score > UINT64_MAX ? UINT64_MAX : uint64_t(score);
}

// Looks for an exact size and rate first, then takes the mode with the lowest score. Rates are
// compared as text with two decimals, so 59.999 and 60 match. The result is -1 for an empty list
// and a valid index otherwise.
int32_t sRender::findDisplayMode(int32_t width, int32_t height) const {
    if (mDisplayModeCount == 0) return -1;
    char refreshText[16];
    std::snprintf(refreshText, sizeof refreshText, "%.2fHz", double(mRefreshRate));
    for (uint32_t i = 0; i < mDisplayModeCount; ++i) {
        const DisplayMode& m = mDisplayModes[i];
        if (m.width == width && m.height == height && std::strcmp(m.refreshText, refreshText) == 0)
            return int32_t(i);
    }
    int32_t best = 0;
    uint64_t bestScore = UINT64_MAX;
    for (uint32_t i = 0; i < mDisplayModeCount; ++i) {
        const uint64_t score = displayModeScore(mDisplayModes[i], width, height, mRefreshRate);
        // The first mode is taken unconditionally, since its score may itself be UINT64_MAX. On
        // equal scores the earlier mode stays.
        if (i == 0 || score < bestScore) {
            best = int32_t(i);
            bestScore = score;
        }
    }
    return best;
}

// ---- Display changes --------------------------------------------------------------------------

void sRender::updateDisplay() {
    // Saved on every call, also when nothing is pending, so this shows what the latest turn found
    // even after the flags are cleared.
    mPrevDisplayFlags = mDisplayFlags;
    if (mDisplayFlags == 0) return;
    mGammaDirty = 1;
    // A frame still being played uses the buffers and targets released below, so it has to end
    // first.
    finishFrameInFlight();
    // Leaves mDisplayFlags as they are, so the same change is tried again at the next call.
    // Nothing has been released yet at this point.
    if (!isDeviceReady()) return;

    const int32_t mode = findDisplayMode(mBackBufferSize.x, mBackBufferSize.y);
    if (mode < 0) mFullScreen = 0;
    releaseDeviceResources();

    // Window rectangles are kept as they are: no window restyling and no system-wide display
    // mode change happen here; full screen is a back-buffer size the window shows scaled.
    const bool fullScreen = mFullScreen != 0;
    const uint32_t refresh = (fullScreen && mode >= 0) ? uint32_t(mDisplayModes[mode].refreshRate) : 0;
    // Set beforehand because resetDevice writes it, possibly on the window thread, and the check
    // below must see the outcome of this turn and not of an earlier one.
    mLastResetResult = gpu::kOk;
    // A new refresh rate in full screen takes two resets: one with rate 0, the default, then the
    // one below with the rate of the chosen mode.
    if (fullScreen && (mDisplayFlags & kDisplayRefresh)) {
        fillPresentParameters(mPresentParams, true, 0);
        resetDeviceOnWindowThread(mPresentParams);
    }
    fillPresentParameters(mPresentParams, fullScreen, refresh);
    resetDeviceOnWindowThread(mPresentParams);
    if (mLastResetResult == gpu::kErrDeviceLost) {
        // Lost again during the reset: the buffers stay released and the next turn retries.
        mDisplayFlags |= kDisplayLost;
        return;
    }
    // The flags are cleared after the restore, so requests that led to this reset are dropped
    // while an early return keeps them.
    restoreDeviceResources();
    mDisplayFlags = 0;
    computePresentRect();
    // A screen with no area leaves the camera system's rectangle as it was.
    if (sCamera* camera = sCamera::getInstance();
        camera && mScreenSize.x != 0 && mScreenSize.y != 0)
        camera->setScreenRect({0, 0, mScreenSize.x, mScreenSize.y});
}

// Centres the screen area in the back buffer: 1280x720 in 1920x1080 gives {320, 180, 1600, 900}. A
// screen larger than the back buffer gives a negative left or top.
void sRender::computePresentRect() {
    const int32_t left = (mBackBufferSize.x - mScreenSize.x) / 2;
    const int32_t top = (mBackBufferSize.y - mScreenSize.y) / 2;
    mPresentRect = {left, top, left + mScreenSize.x, top + mScreenSize.y};
}

// Lets go of everything tied to the device, because Direct3D 9 fails a reset while default-pool
// resources or back buffer references are alive. The wait and clearAll are repeated after each
// stage so that the GPU is done with what that stage gave up.
void sRender::releaseDeviceResources() {
    releasePrimaryScene();
    static const float kIdentity = 1.0f;
    setGammaRamp(kIdentity);
    // The neutral ramp above is temporary; the mark asks for the configured one to be set again.
    mGammaDirty = 1;
    if (mpDevice) {
        os::ScopedLock guard(mDeviceLock);
        for (uint32_t i = 0; i < mDisplayCount; ++i) {
            if (!mDisplays[i].backBuffer) continue;
            // Each display that has a back buffer shows one black frame, so the old picture does
            // not stand there during the reset.
            mpDevice->setRenderTarget(0, mDisplays[i].backBuffer->getSurface());
            mpDevice->clear(0, nullptr, 1, 0xff000000u, 1.0f, 0);
            mpDevice->present();
        }
    }
    waitForGpu();
    clearAll();
    for (Display& display : mDisplays) {
        if (display.backBuffer) display.backBuffer->release();
        display.backBuffer = nullptr;
        display.swapChain.reset();
    }
    waitForGpu();
    clearAll();
    // Locked frame buffers must be unlocked before their device objects go; restoreDeviceResources
    // locks them again if a frame is in flight.
    unlockFrameBuffers();
    releaseBufferDeviceObjects();
    waitForGpu();
    clearAll();
}

// Counterpart of releaseDeviceResources after a successful reset. Buffers come first, because
// locking the frame buffers needs their device objects back.
void sRender::restoreDeviceResources() {
    restoreBufferDeviceObjects();
    if (mpDevice) {
        std::shared_ptr<gpu::Surface> back = mpDevice->getBackBuffer();
        if (back) {
            // This view is held by the display entry until releaseDeviceResources or the
            // destructor releases it.
            mDisplays[0].backBuffer = new nDraw::RenderTargetView(back, uint32_t(mBackBufferSize.x),
                                                                  uint32_t(mBackBufferSize.y));
        } else {
            checkResult(gpu::kErrInvalidCall,
                        "getDevice()->GetBackBuffer(0,0, D3DBACKBUFFER_TYPE_MONO, &hRT )");
        }
    }
    // The frame buffers of a frame that was being recorded stay locked for it.
    if (mFrameInFlight.load()) lockFrameBuffers();
    createPrimaryScene();
}

// Builds one curve for all three channels. With exponent 1, entry 128 becomes 32767 and entry 255
// becomes 65279, as the index is divided by 256. The clamp matters for negative exponents, where
// the power exceeds 1 or is infinite.
void sRender::setGammaRamp(float exponent) {
    if (!mCapsRead || !mpDevice) return;
    gpu::GammaRamp ramp;
    for (uint32_t i = 0; i < 256; ++i) {
        const double value = 65535.0 * std::pow(double(i) / 256.0, double(exponent));
        const uint16_t v = uint16_t(std::min(value, 65535.0));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = v;
    }
    // A present on another thread reads the ramp.
    os::ScopedLock guard(mDeviceLock);
    mpDevice->setGammaRamp(0, 0, ramp);
}

void sRender::paintWindow() {
    presentDevice(true);
    // The lock is taken with tries, serving requests between them: the game thread may hold it
    // while it waits for the window thread.
    sApp* app = sApp::getInstance();
    // The lock is wanted just to wait until its holder is done, so it is given back at once.
    // Waiting without serving requests would deadlock with a holder that needs this thread.
    while (!mCriticalSection.tryLock()) {
        if (app && os::isWindowThread()) app->serviceRequests();
        os::realClock().sleepMs(0);
    }
    mCriticalSection.unlock();
}

void sRender::showPresentedFrame() {
    // The device's hand-over has its own lock: a playback holding the device lock is not waited for.
    if (gpu::Device* device = mShownDevice.load()) device->flushWindow();
    // Held during the whole loop, so removeExternalRegion cannot return while its region is still
    // being flushed.
    os::ScopedLock guard(mRegionLock);
    for (nDraw::ExternalRegion* region : mRegions) region->flushWindow();
}

// ---- External regions -------------------------------------------------------------------------

void sRender::addExternalRegion(nDraw::ExternalRegion* region) {
    os::ScopedLock guard(mRegionLock);
    // Adding a region twice has no effect; otherwise it would be presented twice and one entry
    // would outlive its removal.
    if (std::find(mRegions.begin(), mRegions.end(), region) == mRegions.end())
        mRegions.push_back(region);
}

// Must be called before a region is destroyed, as the list holds plain pointers. A mirror pointer
// to the region is cleared under the same lock, and a region that was never added is ignored.
void sRender::removeExternalRegion(nDraw::ExternalRegion* region) {
    os::ScopedLock guard(mRegionLock);
    auto it = std::find(mRegions.begin(), mRegions.end(), region);
    if (it != mRegions.end()) mRegions.erase(it);
    if (mpMirrorRegion == region) mpMirrorRegion = nullptr;
}

void sRender::setMirrorRegion(nDraw::ExternalRegion* region) {
    os::ScopedLock guard(mRegionLock);
    mpMirrorRegion = region;
}

uint32_t sRender::getExternalRegionCount() const {
    os::ScopedLock guard(mRegionLock);
    return uint32_t(mRegions.size());
}

void sRender::presentExternalRegions() {
    os::ScopedLock guard(mRegionLock);
    for (nDraw::ExternalRegion* region : mRegions) region->present();
}

// ---- Buffer and deferred-release lists --------------------------------------------------------

int32_t sRender::addBuffer(nDraw::Buffer* buffer) {
    // The index returned holds until a buffer is removed, since removal moves the later ones down.
    // removeBuffer therefore searches by pointer.
    cSystemLock lock(*this);
    mBuffers.push_back(buffer);
    return int32_t(mBuffers.size() - 1);
}

// Returns the position the buffer had, or -1 if it was not listed. The list does not own its
// buffers, so nothing is deleted.
int32_t sRender::removeBuffer(nDraw::Buffer* buffer) {
    cSystemLock lock(*this);
    auto it = std::find(mBuffers.begin(), mBuffers.end(), buffer);
    if (it == mBuffers.end()) return -1;
    const int32_t index = int32_t(it - mBuffers.begin());
    mBuffers.erase(it);
    return index;
}

// The buffers stay listed and are marked, so that restoreBufferDeviceObjects rebuilds exactly the
// marked ones and passes over a buffer added in between.
void sRender::releaseBufferDeviceObjects() {
    cSystemLock lock(*this);
    for (nDraw::Buffer* buffer : mBuffers) {
        buffer->releaseDeviceObjects();
        buffer->setRestorePending(true);
    }
}

void sRender::restoreBufferDeviceObjects() {
    cSystemLock lock(*this);
    for (nDraw::Buffer* buffer : mBuffers) {
        if (!buffer->isRestorePending()) continue;
        buffer->restoreDeviceObjects();
        buffer->setRestorePending(false);
    }
}

// Hands the resource over to the list, which deletes it in purgeReleases or in the destructor. It
// must be handed over once, as every entry is deleted.
void sRender::deferRelease(nDraw::Resource* resource) {
    cSystemLock lock(*this);
    mDeferred.push_back(resource);
}

void sRender::purgeReleases() {
    std::vector<nDraw::Resource*> expired;
    {
        cSystemLock lock(*this);
        // A resource goes once its stamp is older than the current frame: at clock 120 a stamp of
        // 119 is deleted and one of 120 waits.
        const int32_t clock = int32_t(nDraw::getFrameClock());
        // The partition moves the resources to keep to the front in their old order; everything
        // from the returned position on has expired.
        auto keep = std::stable_partition(mDeferred.begin(), mDeferred.end(),
                                          [clock](nDraw::Resource* r) { return r->getRefFrame() >= clock; });
        expired.assign(keep, mDeferred.end());
        mDeferred.erase(keep, mDeferred.end());
    }
    // Deleted outside the lock: a destructor may take it again (buffers leave the buffer list).
    for (nDraw::Resource* resource : expired) delete resource;
}

uint32_t sRender::getDeferredCount() const {
    cSystemLock lock(const_cast<sRender&>(*this));
    return uint32_t(mDeferred.size());
}
