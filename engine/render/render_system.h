// sRender: the render system, owner of the graphics device.
//
// Two ways to build it:
//   - sRender(creationFlags): a bare system over a device the caller sets with setDevice. It
//     has the buffer list, the deferred-release list, the frame number and checkResult, and
//     beginFrame only advances the frame number. Renderer unit tests use it.
//   - sRender(const Config&): the full system. It creates the device (on the window thread
//     through the application's request word when the application has a main window, else on
//     the calling thread), reads caps and display modes, registers its options, owns the
//     per-frame memory (two command-memory halves, three frame vertex and index buffers) and
//     the rendering thread that plays a recorded frame while the game thread records the next.
//     Its main draw context mDraw records each frame into the current half.
//
// Threads: the game thread records, begins frames, presents and applies display changes; the
// rendering thread plays; the window thread creates, resets and tests the device and presents
// from paintWindow. Device work that can meet another thread's device work (playback, present,
// reset, the paint present, the gamma ramp) runs under the device lock. The destructor first
// clears the application's render link, so no paint reaches a system being torn down. The
// buffer list and the deferred list change only under the system lock, whose own-lock flag is
// always on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/performance.h"
#include "engine/core/property_values.h"
#include "engine/framework/app.h"
#include "engine/framework/system.h"
#include "engine/render/draw_context.h"
#include "os/gpu/gpu_device.h"
#include "os/thread/event.h"
#include "os/thread/mutex.h"
#include "os/thread/thread.h"

namespace nDraw {
class Resource;
class Buffer;
class ExternalRegion;
class VertexBuffer;
class IndexBuffer;
class RenderTargetView;
class Texture;
class Scene;
}  // namespace nDraw

class sRender : public cSystem, public sAppRenderLink, public cDraw::FrameMemory {
    JX_DECLARE_CLASS(sRender)
public:
    static constexpr uint32_t kMaxBuffers = 4096;
    static constexpr uint32_t kMaxDeferredReleases = 8192;
    static constexpr uint32_t kMaxDisplayModes = 256;
    static constexpr uint32_t kMaxResolutions = 256;
    static constexpr uint32_t kMaxRefreshRates = 32;
    static constexpr uint32_t kMaxAntiAlias = 9;
    static constexpr uint32_t kEntryAreaEntries = 32768;
    static constexpr uint32_t kEntryBytes = sizeof(cDraw::CommandEntry);
    // Bytes in front of each command half: references are offsets from the block's start, and
    // no command lies at offset 0.
    static constexpr uint32_t kCommandBaseOffset = 16;
    static constexpr uint32_t kFrameBufferCount = 3;
    static constexpr uint32_t kRecordReserve = 0x20000;

    // Creation flags.
    static constexpr uint32_t kCreateVSync = 0x08;              // PresentInterval default 1
    static constexpr uint32_t kCreateNoRenderingThread = 0x80;  // play inline at the present
    static constexpr uint32_t kCreateNoSrgb = 0x200;            // no sRGB output

    // Display flags: pending display changes.
    enum DisplayFlag : uint32_t {
        kDisplayFullScreen = 0x01,
        kDisplayRefresh = 0x02,
        kDisplaySize = 0x04,
        kDisplayLost = 0x10,
        kDisplayInterval = 0x20,
        kDisplayScene = 0x40,
        kDisplayAntiAlias = 0x80,
        kDisplayOutput = 0x100,
    };

    enum Aspect : uint32_t { kAspectDefault = 0, kAspect4x3 = 1, kAspect16x9 = 2, kAspect16x10 = 3 };

    // Arguments of the full system.
    struct Config {
        uint32_t flags = 2;
        uint32_t commandMemory = 0x200000;  // bytes, split into two halves
        uint32_t vertexMemory = 0x400000;   // bytes per frame vertex buffer
        uint32_t indexMemory = 0x100000;    // bytes per frame index buffer
        uint32_t hdr = 2;
        uint32_t antiAlias = 0;
        uint32_t sceneAttribute = 574;
    };

    struct DisplayMode {
        char resolutionText[64];
        char refreshText[16];
        int32_t width;
        int32_t height;
        float refreshRate;
    };

    struct Display {
        os::WindowHandle window = 0;
        std::shared_ptr<gpu::SwapChain> swapChain;  // null for the device's own swap chain
        nDraw::RenderTargetView* backBuffer = nullptr;
        JxRect savedRect{0, 0, 0, 0};
    };

    // Plays one recorded half in place of the command playback (playRecordedCommands), which
    // plays when no such function is set.
    using PlaybackFn = std::function<void(sRender& render, uint32_t half)>;
    // Records further passes through mDraw, which is begun on the current half before phase 0
    // and sorted after the frame's last pass; its sorted top-level entries become the half's
    // played entries unless the hook set the half's played entries itself.
    // Phase 0: after the main passes, in memory less the reserve; phase 1: after the overlay
    // passes (the primary scene's final targets bound, the reserve given back), before the
    // copies to the displays. Without the frame's own passes (setFramePasses) the hook's
    // passes are the whole frame.
    using RecordFn = std::function<void(sRender& render, uint32_t phase)>;

    explicit sRender(uint32_t creationFlags = 0);
    explicit sRender(const Config& config);
    ~sRender() override;

    // The live render system, or null.
    static sRender* getInstance() { return mpInstance; }

    gpu::Device* getDevice() const { return mpDevice; }
    // Bare system: the device, kept alive by the caller.
    void setDevice(gpu::Device* device) {
        mpDevice = device;
        mShownDevice.store(device);
    }

    bool isSrgbMode() const { return mSRGBMode != 0; }
    uint32_t getCreationFlags() const { return mCreationFlags; }

    // ---- Device results --------------------------------------------------------------------
    // Returns 0 for success and for codes it does not know; a known failure ends the program
    // ("ERR08 : Memory overrun.", "ERR09 : Unsupported function." or "<code name> : <text>").
    int32_t checkResult(gpu::Result result, const char* expression);
    static const char* resultName(gpu::Result result);

    // ---- Device, caps and display modes ----------------------------------------------------
    // False while the device is lost; a result other than lost / not-reset / ok is checked.
    bool isDeviceReady();
    // Display modes of the adapter (width a multiple of 8, at least 640 x 480); the resolution
    // and refresh lists are rebuilt from them.
    void enumerateDisplayModes();
    void enumerateDisplayModes(const gpu::DisplayMode* modes, uint32_t count);
    // Index of the best mode for the size, -1 with no modes. An exact size and refresh text
    // match wins; else the lowest score, earlier on a tie.
    int32_t findDisplayMode(int32_t width, int32_t height) const;
    // The score findDisplayMode ranks by; saturates instead of wrapping.
    static uint64_t displayModeScore(const DisplayMode& mode, int32_t width, int32_t height,
                                     float refreshRate);
    uint32_t getDisplayModeCount() const { return mDisplayModeCount; }
    const DisplayMode& getDisplayMode(uint32_t i) const { return mDisplayModes[i]; }
    const sApp::Choice* getResolutionList() const { return mResolutionList; }
    const sApp::Choice* getRefreshList() const { return mRefreshList; }
    const sApp::Choice* getAntiAliasList() const { return mAntiAliasList; }
    void readDeviceCaps();
    void buildAntiAliasList();
    const char* getAdapterDescription() const { return mAdapterDescription; }
    uint16_t getVertexShaderVersion() const { return mVertexShaderVersion; }
    uint16_t getPixelShaderVersion() const { return mPixelShaderVersion; }
    bool isCapsRead() const { return mCapsRead != 0; }
    bool isPow2Textures() const { return mPow2Textures != 0; }
    bool isPureDeviceCapable() const { return mPureDevice != 0; }
    uint32_t getRenderTargetFormats() const { return mRenderTargetFormats; }
    uint32_t getVertexTextureFormats() const { return mVertexTextureFormats; }
    uint32_t getAvailableTextureMemory() const { return mAvailableTextureMem; }

    // ---- Display changes -------------------------------------------------------------------
    // Game thread, once per loop turn: applies the pending display flags with a device reset.
    void updateDisplay() override;
    void releaseDeviceResources();
    void restoreDeviceResources();
    // Builds the 256-entry ramp value = 65535 * (i/256)^exponent for red, green and blue.
    void setGammaRamp(float exponent);
    uint32_t getDisplayFlags() const { return mDisplayFlags; }
    uint32_t getPreviousDisplayFlags() const { return mPrevDisplayFlags; }
    void addDisplayFlags(uint32_t flags) { mDisplayFlags |= flags; }
    uint32_t getResetCount() const { return mResetCount; }

    // ---- sAppRenderLink --------------------------------------------------------------------
    void paintWindow() override;
    void showPresentedFrame() override;
    bool isFullScreen() override { return mFullScreen != 0; }
    void toggleFullScreen(bool fullScreen) override;
    void createDevice(void* factory, void* createParameters) override;
    void resetDevice(void* device, void* presentParameters) override;
    int32_t testCooperativeLevel(void* device) override;
    intptr_t regionWindowProc(const os::Message& message) override;

    // ---- Frame memory ----------------------------------------------------------------------
    // Atomic bump allocation in the current frame's memory. A request that does not fit ends
    // the allocator's frame: it and every later request fail until the allocator is reset,
    // and one warning per exhaustion is logged.
    void* allocFrameMemory(uint32_t bytes) override;
    void* allocFrameVertices(uint32_t bytes) override;
    void* allocFrameIndices(uint32_t count) override;
    // The current half's reference base (null before the frame memory exists).
    const uint8_t* getFrameMemoryBase() const override { return getCommandMemoryBase(mCurrentHalf); }
    // Reference base of a half: playback resolves the half's command references against it.
    const uint8_t* getCommandMemoryBase(uint32_t half) const;
    const uint8_t* getLockedVertices() const override { return mLockedVertices; }
    const uint8_t* getLockedIndices() const override { return mLockedIndices; }
    uint32_t getFrameVertexBufferRef() override;
    uint32_t getFrameIndexBufferRef() override;
    // References are 1-based positions in the current half's object table, which is emptied
    // when the half's recording starts; thread-safe.
    uint32_t getObjectRef(const void* object) override;
    // The object behind a reference recorded into a half, or null. The half's table does not
    // change while the half is played.
    const void* resolveObjectRef(uint32_t half, uint32_t ref) const;
    const void* resolveObjectRef(uint32_t ref) const override { return resolveObjectRef(mCurrentHalf, ref); }
    bool isFrameMemory(const void* pointer) const;
    // Offsets back to 0 with the sizes less `reserve` (recording start), or the full sizes
    // given back (reserve 0) with each offset clamped; both clear the exhausted state.
    void resetFrameAllocators(uint32_t reserve);
    void restoreFrameReserve();
    uint32_t getDrawBufferSize() const { return mDrawBufferSize; }
    uint32_t getDrawBufferPt() const;
    uint32_t getTempVertexBufSize() const { return mTempVertexBufSize; }
    uint32_t getTempIndexBufSize() const { return mTempIndexBufSize; }
    uint32_t getFrameMemoryWarnings() const { return mFrameMemoryWarnings.load(); }
    void* getEntryArea(uint32_t half) const { return mEntryArea[half & 1]; }
    void setPlayedEntries(uint32_t half, const void* entries, uint32_t count);
    const void* getPlayedEntries(uint32_t half) const { return mPlayedEntries[half & 1]; }
    uint32_t getPlayedEntryCount(uint32_t half) const { return mPlayedEntryCount[half & 1]; }
    uint32_t getCurrentHalf() const { return mCurrentHalf; }
    // The half the playback of this frame reads: the previous one with the rendering thread.
    uint32_t getPlaybackHalf() const;

    // ---- Frame cycle -----------------------------------------------------------------------
    uint32_t getFrameNumber() const { return mFrameNumber; }
    void beginFrame();
    // cSystem::update: records the frame's passes (recordFrame).
    void update() override { recordFrame(); }
    void recordFrame();
    void present();
    void finishFrame();
    void clearAll() override;
    void waitForGpu();
    void setPlaybackFunction(PlaybackFn fn) { mPlayback = std::move(fn); }
    void setRecordFunction(RecordFn fn) { mRecord = std::move(fn); }
    // Off: recordFrame records nothing of its own (units, cameras, menu, display output), only
    // what the record hook records (renderer tests that build whole frames). On by default.
    void setFramePasses(bool on) { mFramePasses = on; }
    // Whether the frame being recorded ends by copying this scene's screen into its output
    // texture (the display output, after the overlay): the primary scene's.
    bool copiesOutputOf(const nDraw::Scene* scene) const {
        return mRecording && mFramePasses && scene && scene == mpPrimaryScene;
    }
    // Plays the selected half: the playback hook, under the device lock.
    virtual void playCommands();
    bool isFrameInFlight() const { return mFrameInFlight.load() != 0; }
    bool doesThreadPlayFrame() const { return mThreadPlaysFrame != 0; }
    bool isRenderingThreadRunning() const { return mRenderThread.valid(); }
    uint32_t getRenderThreadId() const { return mRenderThreadId.load(); }
    float getRenderFps() const;
    void setParallelRendering(bool on) { mParallelRendering = on ? 1 : 0; }
    bool isParallelRendering() const { return mParallelRendering != 0; }
    // Whether a render system created with `flags` on a machine of `processors` logical
    // processors plays its frames on the rendering thread (until the option says otherwise).
    static bool playsOnRenderingThread(uint32_t flags, uint32_t processors) {
        return processors > 1 && !(flags & kCreateNoRenderingThread);
    }
    void setFrameSkip(bool on) { mFrameSkip = on ? 1 : 0; }
    uint32_t getPresentCount() const { return mPresentCount; }

    // ---- Command playback (render_playback.cpp) ---------------------------------------------
    // What the last playback did on the device (written by the thread that played).
    struct PlaybackStats {
        uint32_t commands = 0;       // entries walked
        uint32_t draws = 0;          // DrawPrimitive calls
        uint32_t indexedDraws = 0;   // DrawIndexedPrimitive calls
        uint32_t mergedDraws = 0;    // indexed draws folded into the pending one
        uint32_t primitives = 0;
        uint32_t clears = 0;         // device clears
        uint32_t clearQuads = 0;     // clears drawn as their quad
        uint32_t copies = 0;         // StretchRect calls
        uint32_t duplicateCopies = 0;
        uint32_t rejected = 0;       // commands and references outside the recorded memory
    };
    struct PlaybackState;  // render_playback.h
    // The default playback: plays the half getPlaybackHalf() selects on the device.
    void playRecordedCommands();
    void beginPlayback(PlaybackState& state);
    void endPlayback(PlaybackState& state);
    // Each makes one recorded block current (nothing when it already is); false when the
    // block does not lie in the played half.
    bool applyTargetState(PlaybackState& state, uint32_t core);
    bool applyPipelineState(PlaybackState& state, uint32_t renderState);
    bool applyStreams(PlaybackState& state, uint32_t streams);
    bool applyShaderBinding(PlaybackState& state, uint32_t binding);
    // Packed state words onto the device: all states without `previous`, else those that differ.
    void applySamplerState(PlaybackState& state, uint32_t sampler, const uint32_t* words, const uint32_t* previous);
    void applyBlendState(PlaybackState& state, const uint32_t* words, const uint32_t* previous);
    void applyDepthStencilState(PlaybackState& state, const uint32_t* words, const uint32_t* previous);
    void applyRasterizerState(PlaybackState& state, const uint32_t* words, const uint32_t* previous);
    // `bytes` of a half's command memory at a reference, or null when any of them lies outside
    // the half (or the reference is 0 or not word-aligned).
    const void* resolveCommandRef(uint32_t half, uint32_t ref, uint32_t bytes) const;
    const PlaybackStats& getPlaybackStats() const { return mPlaybackStats; }
    // Optional timing of played frames, for benchmarks: the milliseconds the commands of each
    // pass (the top five bits of their keys) and the device's present took since the owner last
    // reset it. Set and taken away under the device lock (getDeviceLock); added to by whichever
    // thread plays (once a playback, at its end) or presents, and read and reset by its owner,
    // under the profile lock (getFrameProfileLock), which no playback holds for longer than
    // the adding: reading the profile never waits for a frame being played.
    struct FrameProfile {
        static constexpr uint32_t kPasses = 32;
        double passMs[kPasses] = {};
        double presentMs = 0.0;
    };
    void setFrameProfile(FrameProfile* profile) { mpFrameProfile = profile; }
    FrameProfile* getFrameProfile() const { return mpFrameProfile; }
    os::Mutex& getFrameProfileLock() { return mFrameProfileLock; }
    // Adds pass times (kPasses of them, or null) and a present's time to the profile, if any.
    void addFrameProfile(const double* passMs, double presentMs);
    os::Mutex& getDeviceLock() { return mDeviceLock; }
    // The back-buffer view of a display, or null (between a release and a restore).
    nDraw::RenderTargetView* getDisplayBackBuffer(uint32_t display) const;

    // ---- External regions (external_region.h) ---------------------------------------------
    // Regions add themselves when made and leave at their destruction.
    void addExternalRegion(nDraw::ExternalRegion* region);
    void removeExternalRegion(nDraw::ExternalRegion* region);
    uint32_t getExternalRegionCount() const;
    // Presents every live region; the frame's present runs it after the main present.
    void presentExternalRegions();
    // The region whose view shows the screen each frame (the display output draws it there),
    // or null. A region leaving the list stops being it.
    void setMirrorRegion(nDraw::ExternalRegion* region);
    nDraw::ExternalRegion* getMirrorRegion() const { return mpMirrorRegion; }
    // Held while the region list is walked and while a region's swap chain changes.
    os::Mutex& getRegionLock() { return mRegionLock; }
    // Set when a present, a reset or the cooperative-level test found the device lost; cleared
    // by a reset that succeeds.
    bool isDeviceLost() const { return mDeviceLost.load(); }

    // ---- Buffer and deferred-release lists -------------------------------------------------
    int32_t addBuffer(nDraw::Buffer* buffer);
    int32_t removeBuffer(nDraw::Buffer* buffer);
    uint32_t getBufferCount() const { return uint32_t(mBuffers.size()); }
    nDraw::Buffer* getBuffer(uint32_t index) const { return mBuffers[index]; }
    void releaseBufferDeviceObjects();
    void restoreBufferDeviceObjects();
    void deferRelease(nDraw::Resource* resource);
    void purgeReleases();
    uint32_t getDeferredCount() const;

    // ---- Options and properties ------------------------------------------------------------
    void registerProperties(JxPropertyList* list) override;
    void registerOptions();
    // Screen size for a back buffer under the aspect rule.
    static JxPoint screenSizeForAspect(uint32_t aspect, int32_t width, int32_t height);
    // Centres the screen in the back buffer.
    void computePresentRect();
    void setFullScreen(bool on);
    void toggleFullScreen(bool fullScreen, JxPoint size, bool force);
    void setResolution(int32_t index);
    void setAspect(uint32_t value);
    void setRefreshRate(int32_t index);
    int32_t getResolutionIndex() const;
    int32_t getRefreshRateIndex() const;
    void setHDR(uint32_t value);
    void setAntiAlias(uint32_t value);
    void setSceneValue(uint32_t* field, uint32_t value);
    void setOutputMode(uint8_t* field, bool value);
    void setVSync(bool on);
    void setPresentInterval(uint32_t value);
    void setPresentWidth(uint32_t value);
    void setPresentHeight(uint32_t value);
    void setGamma(float value);
    float getGamma() const { return mGamma; }
    bool isGammaDirty() const { return mGammaDirty != 0; }
    uint32_t getPresentInterval() const { return mPresentInterval; }
    JxRect getPresentRect() const { return mPresentRect; }
    JxPoint getScreenSize() const { return mScreenSize; }
    JxPoint getBackBufferSize() const { return mBackBufferSize; }
    void setBackBufferSize(int32_t width, int32_t height) { mBackBufferSize = {width, height}; }
    float getRefreshRate() const { return mRefreshRate; }
    uint32_t getAspect() const { return mAspect; }
    uint32_t getHDR() const { return mHDR; }
    uint32_t getAntiAlias() const { return mAntiAlias; }
    bool isFullScreenAllowed() const { return mFullScreenAllowed != 0; }
    void setFullScreenAllowed(bool on) { mFullScreenAllowed = on ? 1 : 0; }

    // Published values other systems read.
    uint8_t mDisableRendering = 0;
    uint8_t mParallelTrans = 1;
    float mPersRate = 0.5f;
    uint8_t mConnectDrawCall = 1;
    int32_t mFeatureLevel = 2;
    uint8_t mDynamicTrans = 1;
    uint32_t mScaleMode = 0;
    uint32_t mAltAntiAlias = 0;
    uint32_t mSceneAttribute = 0;
    uint32_t mSkinningBorder = 0;
    float mMipLODBias = 0.0f;
    uint32_t mDeferredLightingLight = 1;
    uint32_t mDeferredLightingHDR = 3;
    uint8_t mDeferredLightingHybridLighting = 1;
    uint8_t mDeferredLightingForcedForwardRendering = 0;
    uint32_t mDeferredLightingNormalType = 0;
    uint32_t mDeferredLightingTransparentType = 0;
    float mDeferredLightingDiffuseLuminanceThreshold = 0.125f;
    uint8_t mDeferredLightingFadeOutLighting = 0;
    float mDeferredLightingFadeOutLightinDistance = 4000000.0f;
    float mDeferredLightingLodThreshold = 0.057f;
    uint8_t mSLI = 0;
    uint8_t mStereo = 0;
    // The main draw context: begun on the current half's entry area at each recording.
    cDraw mDraw;

    // ---- Screen passes and shared targets (render_screen.cpp, render_shared_target.cpp) ----
    static constexpr uint32_t kMaxSharedTargets = 512;
    enum FrameCacheState : uint32_t { kFrameCacheOff = 0, kFrameCacheRequested = 1, kFrameCacheCaptured = 2 };

    // Records a textured quad (x, y, u, v vertices) over `viewport` showing `source` of a
    // texture of `textureSize`; with `fullBackBuffer` the quad lands in the presentation
    // rectangle (the back buffer cleared to black first where the rectangle leaves it
    // uncovered), moved half a pixel up and left so that each pixel samples the middle of its
    // texel. Technique, texture and states are the caller's.
    static void drawScreenQuad(cDraw& context, const JxRect& viewport, const JxRect& source,
                               JxPoint textureSize, uint32_t reserved, bool fullBackBuffer);
    // Records the primary scene's output texture onto display `display`'s back buffer.
    void drawToDisplay(cDraw& context, uint32_t display);
    // Records the primary scene's output texture scaled onto a whole render-target view (an
    // external region's); nothing without view or scene.
    void drawToView(cDraw& context, nDraw::RenderTargetView* view);
    // Copies the frame into the frame-cache texture when a capture is requested.
    void captureFrameCache(cDraw& context);
    // Draws the captured frame (null rectangles: the whole screen); nothing before a capture.
    void drawFrameCache(cDraw& context, const JxRect* destination, const JxRect* source);
    // Fills mip levels 1 and up of `texture`, each drawn from the level above (through
    // `scratch` when given); `whiteLastLevel` clears the 1 x 1 level to white.
    void buildMipChain(cDraw& context, nDraw::Texture* texture, nDraw::Texture* scratch,
                       uint32_t variant, bool whiteLastLevel, uint32_t reserved);
    // The primary scene and the frame-cache texture, made after every device reset and
    // released before it.
    void createPrimaryScene();
    void releasePrimaryScene();
    nDraw::Scene* getPrimaryScene() const { return mpPrimaryScene; }
    nDraw::Texture* getFrameCacheBuffer() const { return mpFrameCacheBuffer; }
    uint32_t getFrameCacheState() const { return mFrameCacheState; }
    // The "Begin Cache" and "End Cache" events.
    void beginFrameCache() { mFrameCacheState = kFrameCacheRequested; }
    void endFrameCache() { mFrameCacheState = kFrameCacheOff; }
    float getHDREmphasis() const;
    void setHDREmphasis(float value);
    // The description the primary scene is made from (10 words: width, height, HDR,
    // AntiAlias, attribute bits, HDR emphasis, clear colour, light mode, light HDR mode,
    // transparent type).
    struct SceneDesc {
        uint32_t width, height;
        int32_t colourMode, multiSample;
        uint32_t flags;
        float hdrEmphasis;
        uint32_t clearColour;
        int32_t accumulationMode, accumulationPrecision, transMode;
    };
    SceneDesc getSceneDesc() const;
    // Blend capability bits and multisample masks as nDraw::Scene reads them.
    void getSceneDeviceCaps(uint32_t* blend, uint16_t msaaLow[4], uint16_t msaaHigh[4]) const;

    // Registers a named target (one more reference) and answers the registered texture whose
    // memory it may share, or null: one of its group with its name, or one of another group
    // whose memory no target of its group uses yet; both with an equal description. `out`
    // becomes 0, or 1 when the registry is full and the texture was not registered.
    nDraw::Texture* registerSharedTarget(const char* name, const char* group,
                                         nDraw::Texture* texture, uint32_t* out);
    void unregisterSharedTarget(nDraw::Texture* texture);
    uint32_t getSharedTargetCount() const;

private:
    struct FrameArena {
        std::atomic<uint64_t> used{0};
        uint32_t size = 0;  // current limit
        uint32_t fullSize = 0;
        std::atomic<bool> exhausted{false};
    };

    void initDefaults(uint32_t creationFlags);
    void startDevice(uint32_t flags);
    void startFrameMemory(const Config& config);
    void stopRenderingThread();
    void fillPresentParameters(gpu::PresentParameters& params, bool fullScreen, uint32_t refresh);
    void resetDeviceOnWindowThread(gpu::PresentParameters& params);
    int32_t requestTestCooperativeLevel();
    void presentDevice(bool fromWindow);
    void playFrameInline();
    void finishFrameInFlight();
    // True while an inline-played frame records: finishing it then waits for its present.
    bool isRecordingInlineFrame() const;
    // The passes of recordFrame: the scene passes (units in "Common", the cameras' viewports of
    // display 0), the overlay passes on the primary scene's final targets ("Overlay" units,
    // "SysMenu"), and the copies to the displays.
    void recordMainPasses();
    void recordOverlayPasses();
    void recordDisplayOutput();
    // Scene pass 23 at priority 0 with the primary scene's final colour and depth targets.
    void bindScreenTargets();
    void lockFrameBuffers();
    void unlockFrameBuffers();
    void rebuildScreenSize(JxPoint backBuffer);
    bool displayChange(JxPoint newSize, bool fullScreen, bool force);
    void startRenderTiming();
    void finishRenderTiming();
    uint32_t renderThreadProc();
    uint64_t arenaAlloc(FrameArena& arena, uint32_t amount, const char* what);
    void clearObjectRefs(uint32_t half);
    void logFrameMemoryWarning(const char* what, uint32_t amount);

    static sRender* mpInstance;

    // Frame state.
    std::atomic<uint8_t> mFrameInFlight{0};
    uint8_t mFrameSkip = 0;
    uint8_t mFullScreen = 1;
    uint8_t mParallelRendering = 0;
    uint8_t mThreadPlaysFrame = 1;
    uint32_t mCreationFlags = 0;
    uint8_t mSRGBMode = 1;
    JxPerformance mFrameTimer;
    gpu::Device* mpDevice = nullptr;
    // mpDevice as the window thread reads it to show presented frames, without the device lock.
    std::atomic<gpu::Device*> mShownDevice{nullptr};
    std::unique_ptr<gpu::Device> mOwnedDevice;
    // The event query waitForGpu issues, made once for the device it was made on.
    std::shared_ptr<gpu::Query> mGpuWaitQuery;
    gpu::Device* mGpuWaitDevice = nullptr;
    bool mStarted = false;  // full system

    // Screen.
    JxRect mPresentRect{0, 0, 1280, 720};
    JxPoint mScreenSize{1280, 720};
    JxPoint mDisplaySize{1280, 720};
    JxPoint mBackBufferSize{1280, 720};
    float mGamma = 1.0f;
    uint8_t mGammaDirty = 1;
    uint32_t mAspect = 0;
    uint32_t mAntiAlias = 0;
    uint32_t mHDR = 0;
    uint32_t mPresentInterval = 0;
    uint32_t mPresentThreshold = 0;
    std::atomic<uint32_t> mDisplayFlags{0};  // set by the window thread's present too
    float mRefreshRate = 60.0f;
    uint32_t mPrevDisplayFlags = 0;
    uint32_t mResetCount = 0;
    gpu::Result mLastResetResult = gpu::kOk;
    uint32_t mPresentCount = 0;
    gpu::PresentParameters mPresentParams;
    gpu::DisplayMode mAdapterMode{};

    // Rendering thread.
    os::Thread mRenderThread;
    std::atomic<uint32_t> mRenderThreadId{0};
    std::unique_ptr<os::Event> mStartEvent;
    std::unique_ptr<os::Event> mDoneEvent;
    std::atomic<bool> mQuit{false};
    bool mRecording = false;  // game thread: inside recordFrame
    bool mFramePasses = true;
    os::Mutex mDeviceLock;  // device work of the rendering, game and window threads
    PlaybackFn mPlayback;
    RecordFn mRecord;
    uint64_t mRenderStart = 0;
    std::atomic<int64_t> mRenderDuration{0};

    // Caps.
    char mAdapterDescription[256] = {};
    uint32_t mAvailableTextureMem = 0;
    uint16_t mVertexShaderVersion = 0;
    uint16_t mPixelShaderVersion = 0;
    uint8_t mPureDevice = 0;
    uint8_t mCapsRead = 0;
    uint8_t mFP16Filtering = 0;
    uint8_t mFP16Blending = 0;
    uint8_t mPow2Textures = 0;
    uint16_t mMsaaFP16 = 0, mMsaaA8R8G8B8 = 0, mMsaaA2B10G10R10 = 0;
    uint16_t mCsaaFP16 = 0, mCsaaA8R8G8B8 = 0;
    uint32_t mCsaaA2B10G10R10 = 0;
    uint32_t mVertexTextureFormats = 0;
    uint32_t mRenderTargetFormats = 0;

    // Modes and option lists.
    DisplayMode mDisplayModes[kMaxDisplayModes] = {};
    uint32_t mDisplayModeCount = 0;
    sApp::Choice mResolutionList[kMaxResolutions + 1] = {};
    sApp::Choice mRefreshList[kMaxRefreshRates + 1] = {};
    sApp::Choice mAntiAliasList[kMaxAntiAlias + 1] = {};
    Display mDisplays[2];
    uint32_t mDisplayCount = 0;
    uint8_t mFullScreenAllowed = 0;
    uint32_t mAdapter = 0;
    uint32_t mDeviceType = 1;

    // Frame memory.
    uint32_t mCurrentHalf = 0;
    uint32_t mFrameNumber = 0;
    uint8_t* mCommandMemory[2] = {nullptr, nullptr};
    uint32_t mDrawBufferSize = 0;
    FrameArena mDrawArena;
    FrameArena mVertexArena;
    FrameArena mIndexArena;
    void* mEntryArea[2] = {nullptr, nullptr};
    const void* mPlayedEntries[2] = {nullptr, nullptr};
    uint32_t mPlayedEntryCount[2] = {0, 0};
    nDraw::VertexBuffer* mFrameVertexBuffers[kFrameBufferCount] = {};
    nDraw::IndexBuffer* mFrameIndexBuffers[kFrameBufferCount] = {};
    uint8_t* mLockedVertices = nullptr;
    uint8_t* mLockedIndices = nullptr;
    uint32_t mTempVertexBufSize = 0;
    uint32_t mTempIndexBufSize = 0;
    std::atomic<uint32_t> mFrameMemoryWarnings{0};
    // Command playback.
    PlaybackStats mPlaybackStats;
    FrameProfile* mpFrameProfile = nullptr;
    os::Mutex mFrameProfileLock;
    std::atomic<bool> mPlaybackWarned{false};

    // Objects referenced by the commands of each half, in order of first use.
    struct ObjectTable {
        mutable os::Mutex lock;
        // Changes (to a value never used before) whenever the table is cleared; 0 until the
        // first clear. Recording threads cache references of the current generation.
        std::atomic<uint64_t> generation{0};
        // Object to reference by open addressing; clearing keeps the slots, so that a frame's
        // references cost no allocation once the table has grown to a frame's size.
        struct RefMap {
            // The reference of object (not null), adding `ref` for it when it has none.
            std::pair<uint32_t, bool> findOrAdd(const void* object, uint32_t ref);
            void clear();
            std::vector<std::pair<const void*, uint32_t>> slots;
            size_t count = 0;
        } refs;
        std::vector<const void*> objects;
    };
    ObjectTable mObjectRefs[2];

    std::vector<nDraw::Resource*> mDeferred;
    std::vector<nDraw::Buffer*> mBuffers;
    mutable os::Mutex mRegionLock;
    std::vector<nDraw::ExternalRegion*> mRegions;
    nDraw::ExternalRegion* mpMirrorRegion = nullptr;
    std::atomic<bool> mDeviceLost{false};

    // Screen passes and shared targets.
    struct SharedTarget {
        std::string name;
        std::string group;
        nDraw::Texture* texture;
    };
    void logSharedTargetsFull();
    std::vector<SharedTarget> mSharedTargets;
    uint8_t mSharedTargetsFullLogged = 0;
    nDraw::Scene* mpPrimaryScene = nullptr;
    nDraw::Texture* mpFrameCacheBuffer = nullptr;
    uint32_t mFrameCacheState = kFrameCacheOff;
};
