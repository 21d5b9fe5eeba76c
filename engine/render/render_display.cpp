// sRender's display settings: the screen-size rule, the setters, options and properties.
#include <cstdio>
#include <cstring>
#include <utility>

#include "engine/core/property_list.h"
#include "engine/render/render_system.h"

namespace {

// The null name ends each table. The tables are registered without a length, so a new entry must
// go before it.
const sApp::Choice kHDRChoices[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {nullptr, 0}};
const sApp::Choice kAltAntiAliasChoices[] = {{"NONE", 0}, {"FXAA", 1}, {"FXAA3", 2}, {"FXAA3HQ", 3}, {nullptr, 0}};
const sApp::Choice kAspectChoices[] = {{"DEFAULT", 0}, {"4:3", 1}, {"16:9", 2}, {"16:10", 3}, {nullptr, 0}};
const sApp::Choice kLightChoices[] = {
    {"MONOCHROME_SPECULAR", 0}, {"APPROXIMATE_SPECULAR", 1}, {"SEPARATE_SPECULAR", 2}, {nullptr, 0}};
const sApp::Choice kLightHDRChoices[] = {
    {"INTEGER", 0}, {"FLOAT", 1}, {"FLOAT_PRECISION", 2}, {"INTEGER_LOG", 3}, {nullptr, 0}};

// The property callbacks are captureless lambdas turned into plain function pointers, so the
// object they work on arrives as this untyped owner.
sRender* self(void* owner) {
    return static_cast<sRender*>(owner);
}

// Handed to the RefreshRate and FullScreen options. Their setters test mFullScreenAllowed
// themselves as well, so a call from code is held to the same rule.
bool fullScreenAllowed(void* owner) {
    return self(owner)->isFullScreenAllowed();
}

// For values whose change needs follow-up work: a write goes through the setter, which can refuse
// it or raise a display flag.
JxProperty accessor(sRender* owner, const char* name, uint16_t type, JxPropertyFn getter, JxPropertyFn setter) {
    JxProperty p{};
    p.initAccessor(owner, type, name, getter, setter, 0, nullptr, nullptr);
    return p;
}

// For plain fields: the property is given the address of the data and no setter, so a write raises
// no display flag.
JxProperty variable(sRender* owner, const char* name, uint16_t type, void* data) {
    JxProperty p{};
    p.initVariable(owner, type, name, data, 0, 0);
    return p;
}

// Answers the position in the list, not the entry's value, and -1 when no name matches exactly.
int32_t findChoice(const sApp::Choice* list, uint32_t capacity, const char* text) {
    // The capacity is tested before the name is read, so a completely filled list with no null
    // name is not read past its end.
    for (uint32_t i = 0; i < capacity && list[i].name; ++i)
        if (std::strcmp(list[i].name, text) == 0) return int32_t(i);
    return -1;
}

// Counts the entries before the null name, or the whole capacity if there is none. The setters
// that take an index use it as their upper limit.
uint32_t listLength(const sApp::Choice* list, uint32_t capacity) {
    uint32_t n = 0;
    while (n < capacity && list[n].name) ++n;
    return n;
}

}  // namespace

// ---- Screen size -------------------------------------------------------------------------------

JxPoint sRender::screenSizeForAspect(uint32_t aspect, int32_t width, int32_t height) {
    int32_t num, den;  // height = width * num / den
    // A value other than these three asks for no fixed shape and gets the full size back.
    switch (aspect) {
    case kAspect4x3: num = 3, den = 4; break;
    case kAspect16x9: num = 9, den = 16; break;
    case kAspect16x10: num = 10, den = 16; break;
    default: return {width, height};
    }
    // Tries the full width first and works out the height it needs, rounded down. The product is
    // taken in 64 bits so that a large width cannot overflow it. For 1920x1080 at 4:3 this wants
    // 1440 lines.
    const int32_t wantHeight = int32_t(int64_t(width) * num / den);
    // Too few lines for the full width: keeps the height and derives the width, rounded down to a
    // multiple of 8. 1366x768 at 16:10 wants 853 lines, so the width becomes 1228 and then 1224.
    if (height < wantHeight) return {int32_t(int64_t(height) * den / num) & ~7, height};
    // Enough lines: keeps the width and cuts the height, which is not rounded to 8. 1280x1024 at
    // 16:9 gives 1280x720.
    return {width, wantHeight};
}

void sRender::rebuildScreenSize(JxPoint backBuffer) {
    // Reads mAspect, so a new aspect has to be stored before this runs.
    mScreenSize = screenSizeForAspect(mAspect, backBuffer.x, backBuffer.y);
}

// Records the wanted state and marks in mDisplayFlags what has changed; it makes no device call
// itself. Device readiness and permission for full screen are left to the callers to check.
bool sRender::displayChange(JxPoint newSize, bool fullScreen, bool force) {
    mBackBufferSize = newSize;
    rebuildScreenSize(newSize);
    // Raised on every call, even for an unchanged size, because the screen size may differ through
    // the aspect alone.
    mDisplayFlags |= kDisplaySize;
    // With force the full-screen flag is raised even if the mode stays the same.
    if (force || fullScreen != (mFullScreen != 0)) {
        mFullScreen = fullScreen ? 1 : 0;
        mDisplayFlags |= kDisplayFullScreen;
        // A refresh-rate change belongs to full screen, so one still waiting is dropped on the way
        // to a window.
        if (!fullScreen) mDisplayFlags &= ~uint32_t(kDisplayRefresh);
    }
    return true;
}

// ---- Display setters ---------------------------------------------------------------------------

void sRender::setFullScreen(bool on) {
    // Without permission a request for full screen counts as one for a window: it does nothing in
    // a window and leaves full screen otherwise.
    const bool wanted = on && mFullScreenAllowed;
    if (wanted == (mFullScreen != 0)) return;
    // The request is dropped here, not kept for when the device is ready.
    if (!isDeviceReady()) return;
    displayChange(mBackBufferSize, wanted, false);
}

void sRender::toggleFullScreen(bool fullScreen) {
    // Keeps the present back buffer size and goes through the same checks as the longer form.
    toggleFullScreen(fullScreen, mBackBufferSize, false);
}

void sRender::toggleFullScreen(bool fullScreen, JxPoint size, bool force) {
    // Permission is applied before force is looked at, so force cannot bring about full screen
    // where it is not allowed.
    const bool wanted = fullScreen && mFullScreenAllowed;
    // Without force the mode decides alone: a new size passed along with an unchanged mode is
    // ignored. Use setResolution for that.
    if (!force && wanted == (mFullScreen != 0)) return;
    if (!isDeviceReady() && !force) return;
    displayChange(size, wanted, force);
}

void sRender::setResolution(int32_t index) {
    // Only entries the list holds: an index past its end names no mode.
    if (index < 0 || uint32_t(index) >= listLength(mResolutionList, kMaxResolutions)) return;
    // The index counts entries of the option list, not of mDisplayModes, so the mode is found
    // through the text they share.
    const char* text = mResolutionList[index].name;
    int32_t mode = -1;
    // Runs on after a match, so if several modes carry the same text the last one is taken.
    for (uint32_t i = 0; i < mDisplayModeCount; ++i)
        if (std::strcmp(mDisplayModes[i].resolutionText, text) == 0) mode = int32_t(i);
    if (mode < 0) return;
    const JxPoint size{mDisplayModes[mode].width, mDisplayModes[mode].height};
    if (size.x == mBackBufferSize.x && size.y == mBackBufferSize.y) return;
    if (!isDeviceReady()) return;
    // Passes the current mode and no force, so the size flag is raised but the full-screen flag is
    // not.
    displayChange(size, mFullScreen != 0, false);
}

void sRender::setAspect(uint32_t value) {
    if (value == mAspect) return;
    // Stored before the device check, so a value set early is still used by the next
    // rebuildScreenSize.
    mAspect = value;
    if (!isDeviceReady()) return;
    // The back buffer keeps its size; the call is made to derive mScreenSize from the new aspect
    // and raise the size flag.
    displayChange(mBackBufferSize, mFullScreen != 0, false);
}

void sRender::setRefreshRate(int32_t index) {
    if (index < 0 || uint32_t(index) >= listLength(mRefreshList, kMaxRefreshRates)) return;
    if (!mFullScreenAllowed || !isDeviceReady()) return;
    // As in setResolution, the list index is turned into a mode by its text, and the last match
    // supplies the rate.
    const char* text = mRefreshList[index].name;
    int32_t mode = -1;
    for (uint32_t i = 0; i < mDisplayModeCount; ++i)
        if (std::strcmp(mDisplayModes[i].refreshText, text) == 0) mode = int32_t(i);
    if (mode < 0) return;
    const float rate = mDisplayModes[mode].refreshRate;
    // While a full-screen switch is pending the rate is left as it is, and this request is
    // dropped.
    if (rate == mRefreshRate || (mDisplayFlags & kDisplayFullScreen)) return;
    mRefreshRate = rate;
    // In a window the rate is remembered in mRefreshRate, but there is nothing to switch, so no
    // flag is raised.
    if (!mFullScreen) return;
    mDisplayFlags |= kDisplayRefresh;
    if (!isDeviceReady()) return;
    // The mode is already full screen and force is off, so displayChange skips the branch that
    // could clear kDisplayRefresh.
    displayChange(mBackBufferSize, true, false);
}

int32_t sRender::getResolutionIndex() const {
    char text[64];
    // The text has to match the list's spelling exactly: 1920 by 1080 is looked up as "1920x1080".
    // A size not in the list gives -1.
    std::snprintf(text, sizeof text, "%dx%d", mBackBufferSize.x, mBackBufferSize.y);
    return findChoice(mResolutionList, kMaxResolutions, text);
}

int32_t sRender::getRefreshRateIndex() const {
    char text[16];
    // Two decimals are part of the name searched for: 60 becomes "60.00Hz" and 59.94 becomes
    // "59.94Hz".
    std::snprintf(text, sizeof text, "%.2fHz", double(mRefreshRate));
    return findChoice(mRefreshList, kMaxRefreshRates, text);
}

// ---- Other setters -----------------------------------------------------------------------------

void sRender::setHDR(uint32_t value) {
    if (value == mHDR) return;
    mHDR = value;
    mDisplayFlags |= kDisplayScene;
    // setAntiAlias accepts what this list holds, so the list is rebuilt once the new HDR value is
    // in place.
    buildAntiAliasList();
}

void sRender::setAntiAlias(uint32_t value) {
    if (value > 9 || value == mAntiAlias) return;
    bool listed = false;
    // Looks for the entry's value, not its position: the option hands over values here, whereas
    // the resolution and refresh options hand over indices.
    for (uint32_t i = 0; i < kMaxAntiAlias && mAntiAliasList[i].name; ++i)
        listed = listed || mAntiAliasList[i].value == int32_t(value);
    if (!listed) return;
    mAntiAlias = value;
    mDisplayFlags |= kDisplayAntiAlias;
}

// Shared setter for several scene fields, chosen by address. The field should be one of this
// object's, since the flag is raised here. Writing the value it already has raises nothing.
void sRender::setSceneValue(uint32_t* field, uint32_t value) {
    if (*field == value) return;
    *field = value;
    mDisplayFlags |= kDisplayScene;
}

void sRender::setOutputMode(uint8_t* field, bool value) {
    // Compares as on or off, so a field holding any non-zero byte already counts as on.
    if ((*field != 0) == value) return;
    *field = value ? 1 : 0;
    mDisplayFlags |= kDisplayOutput;
}

void sRender::setVSync(bool on) {
    // Any non-zero interval counts as on. Switching on with an interval of 2 keeps the 2, while
    // switching off and on again leaves 1.
    if ((mPresentInterval != 0) == on) return;
    mPresentInterval = on ? 1 : 0;
    mDisplayFlags |= kDisplayInterval;
}

void sRender::setPresentInterval(uint32_t value) {
    // Out-of-range values fall back to 0, which setVSync treats as off; they are not clamped to 3.
    if (value > 3) value = 0;
    if (value == mPresentInterval) return;
    mPresentInterval = value;
    mDisplayFlags |= kDisplayInterval;
}

void sRender::setPresentWidth(uint32_t value) {
    // Zero is ignored and the old rectangle stays.
    if (value == 0) return;
    // Centres the width on the screen: 1280 on a 1920 screen gives left 320 and right 1600. A
    // width above the screen's gives a negative left edge, as 2000 gives -40 and 1960.
    const int32_t left = (mScreenSize.x - int32_t(value)) / 2;
    mPresentRect.left = left;
    mPresentRect.right = left + int32_t(value);
}

void sRender::setPresentHeight(uint32_t value) {
    if (value == 0) return;
    // The same centring for the height: 720 on 1080 lines gives top 180 and bottom 900. Left and
    // right are not touched.
    const int32_t top = (mScreenSize.y - int32_t(value)) / 2;
    mPresentRect.top = top;
    mPresentRect.bottom = top + int32_t(value);
}

void sRender::setGamma(float value) {
    if (value == mGamma) return;
    mGamma = value;
    // Gamma has its own mark, apart from the bits in mDisplayFlags.
    mGammaDirty = 1;
}

// ---- Options -----------------------------------------------------------------------------------

void sRender::registerOptions() {
    sApp* app = sApp::getInstance();
    if (!app) return;
    const uint16_t graphics = sApp::kSectionGraphics, display = sApp::kSectionDisplay;

    // Bound straight to the field, which the mParallelRendering property also publishes.
    app->registerBoolOption(sApp::kSectionCpu, variable(this, "RenderingThread", kJxPropBool, &mParallelRendering),
                            nullptr, 0);
    // The conversion to JxPropertyFn hides the lambda's signature, so its value type must agree
    // with the property type given beside it: uint32_t for kJxPropU32, uint8_t for kJxPropBool.
    app->registerOption(graphics,
                        accessor(this, "HDR", kJxPropU32, jxPropertyFn(+[](void* o) { return self(o)->getHDR(); }),
                                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setHDR(v); })),
                        kHDRChoices, nullptr, nullptr, 1);
    app->registerOption(
        graphics,
        accessor(this, "AntiAlias", kJxPropU32, jxPropertyFn(+[](void* o) { return self(o)->getAntiAlias(); }),
                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setAntiAlias(v); })),
        mAntiAliasList, nullptr, nullptr, 1);
    app->registerOption(graphics, variable(this, "AltAntiAlias", kJxPropU32, &mAltAntiAlias), kAltAntiAliasChoices,
                        nullptr, nullptr, 1);
    // Carries a list index in both directions. A missing entry's -1 passes through uint32_t as
    // 0xFFFFFFFF, and the setter casts it back to a negative index, which setResolution refuses.
    app->registerOption(
        display,
        accessor(this, "Resolution", kJxPropS32,
                 jxPropertyFn(+[](void* o) { return uint32_t(self(o)->getResolutionIndex()); }),
                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setResolution(int32_t(v)); })),
        mResolutionList, nullptr, nullptr, 1);
    app->registerOption(display,
                        accessor(this, "Aspect", kJxPropU32, jxPropertyFn(+[](void* o) { return self(o)->getAspect(); }),
                                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setAspect(v); })),
                        kAspectChoices, nullptr, nullptr, 1);
    // Passing the field's address lets this option and the next share setSceneValue and its
    // kDisplayScene flag.
    app->registerOption(
        graphics,
        accessor(this, "DeferredLightingLight", kJxPropU32,
                 jxPropertyFn(+[](void* o) { return self(o)->mDeferredLightingLight; }),
                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setSceneValue(&self(o)->mDeferredLightingLight, v); })),
        kLightChoices, nullptr, nullptr, 1);
    app->registerOption(
        graphics,
        accessor(this, "DeferredLightingHDR", kJxPropU32,
                 jxPropertyFn(+[](void* o) { return self(o)->mDeferredLightingHDR; }),
                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setSceneValue(&self(o)->mDeferredLightingHDR, v); })),
        kLightHDRChoices, nullptr, nullptr, 1);
    app->registerOption(
        display,
        accessor(this, "RefreshRate", kJxPropU32,
                 jxPropertyFn(+[](void* o) { return uint32_t(self(o)->getRefreshRateIndex()); }),
                 jxPropertyFn(+[](void* o, uint32_t v) { self(o)->setRefreshRate(int32_t(v)); })),
        mRefreshList, nullptr, &fullScreenAllowed, 1);
    app->registerBoolOption(graphics,
                            accessor(this, "SLI", kJxPropBool, jxPropertyFn(+[](void* o) { return self(o)->mSLI; }),
                                     jxPropertyFn(+[](void* o, uint8_t v) { self(o)->setOutputMode(&self(o)->mSLI, v); })),
                            nullptr, 1);
    app->registerBoolOption(
        graphics,
        accessor(this, "Stereo", kJxPropBool, jxPropertyFn(+[](void* o) { return self(o)->mStereo; }),
                 jxPropertyFn(+[](void* o, uint8_t v) { self(o)->setOutputMode(&self(o)->mStereo, v); })),
        nullptr, 1);
    app->registerBoolOption(
        display,
        accessor(this, "FullScreen", kJxPropBool, jxPropertyFn(+[](void* o) { return uint8_t(self(o)->isFullScreen()); }),
                 jxPropertyFn(+[](void* o, uint8_t v) { self(o)->setFullScreen(v != 0); })),
        &fullScreenAllowed, 1);
    // A yes-or-no view of mPresentInterval, the same field that the PresentInterval property sets
    // as a number.
    app->registerBoolOption(
        display,
        accessor(this, "VSYNC", kJxPropBool, jxPropertyFn(+[](void* o) { return uint8_t(self(o)->mPresentInterval != 0); }),
                 jxPropertyFn(+[](void* o, uint8_t v) { self(o)->setVSync(v != 0); })),
        nullptr, 1);
}

// ---- Properties --------------------------------------------------------------------------------

namespace {

// A group marker: kept out of saving, shown opened.
void addGroup(JxPropertyList* list, const char* name) {
    // The marker may come back null, and then there is no attribute to set.
    if (JxProperty* group = list->addMarker(name, kJxPropGroup)) group->mAttr = 6;
}

}  // namespace

void sRender::registerProperties(JxPropertyList* list) {
    // The setter is empty, so a write through the list has no effect on the measured rate.
    list->addAccessor(this, "RenderFps", kJxPropF32, +[](void* o) { return self(o)->getRenderFps(); },
                      +[](void*, float) {}, 1);
    addGroup(list, "Presentation");
    list->addAccessor(this, "PresentInterval", kJxPropU32, +[](void* o) { return self(o)->mPresentInterval; },
                      +[](void* o, uint32_t v) { self(o)->setPresentInterval(v); }, 2);
    list->addAccessor(this, "PresentThreshold", kJxPropU32, +[](void* o) { return self(o)->mPresentThreshold; },
                      +[](void*, uint32_t) {}, 2);
    // The width is not stored but taken from the rectangle's edges; after setPresentWidth(1280) it
    // reads 1280 again.
    list->addAccessor(this, "PresentWidth", kJxPropU32,
                      +[](void* o) { return uint32_t(self(o)->mPresentRect.right - self(o)->mPresentRect.left); },
                      +[](void* o, uint32_t v) { self(o)->setPresentWidth(v); }, 2);
    list->addAccessor(this, "PresentHeight", kJxPropU32,
                      +[](void* o) { return uint32_t(self(o)->mPresentRect.bottom - self(o)->mPresentRect.top); },
                      +[](void* o, uint32_t v) { self(o)->setPresentHeight(v); }, 2);
    list->addVariable(this, "mPresentRect", kJxPropRect, &mPresentRect, 3);
    list->addAccessor(this, "ScaleMode", kJxPropU32, +[](void* o) { return self(o)->mScaleMode; },
                      +[](void* o, uint32_t v) { self(o)->mScaleMode = v; }, 0x100);
    list->addAccessor(this, "Gamma", kJxPropF32, +[](void* o) { return self(o)->getGamma(); },
                      +[](void* o, float v) { self(o)->setGamma(v); }, 2);
    list->addVariable(this, "mDisplaySize", kJxPropSize, &mDisplaySize, 3);
    list->addVariable(this, "mBackBufferSize", kJxPropSize, &mBackBufferSize, 3);
    list->addVariable(this, "mFrameSkip", kJxPropBool, &mFrameSkip, 0);
    addGroup(list, "Scene");
    list->addVariable(this, "mScreenSize", kJxPropSize, &mScreenSize, 3);
    list->addAccessor(this, "HDREmphasis", kJxPropF32, +[](void* o) { return self(o)->getHDREmphasis(); },
                      +[](void* o, float v) { self(o)->setHDREmphasis(v); }, 0x82);
    list->addAccessor(this, "SceneAttribute", kJxPropU32, +[](void* o) { return self(o)->mSceneAttribute; },
                      +[](void* o, uint32_t v) { self(o)->setSceneValue(&self(o)->mSceneAttribute, v); }, 2);
    list->addMarker("", kJxPropGroupEnd);
    addGroup(list, "DeferredLighting");
    list->addVariable(this, "mDeferredLightingHybridLighting", kJxPropBool, &mDeferredLightingHybridLighting, 0);
    list->addVariable(this, "mDeferredLightingForcedForwardRendering", kJxPropBool,
                      &mDeferredLightingForcedForwardRendering, 0);
    // Writes the field directly and raises no flag, unlike the transparent type below, which goes
    // through setSceneValue.
    list->addAccessor(this, "DeferredLightingNormalType", kJxPropU32,
                      +[](void* o) { return self(o)->mDeferredLightingNormalType; },
                      +[](void* o, uint32_t v) { self(o)->mDeferredLightingNormalType = v; }, 0);
    list->addAccessor(
        this, "DeferredLightingTransparentType", kJxPropU32,
        +[](void* o) { return self(o)->mDeferredLightingTransparentType; },
        +[](void* o, uint32_t v) { self(o)->setSceneValue(&self(o)->mDeferredLightingTransparentType, v); }, 0);
    list->addVariable(this, "mDeferredLightingDiffuseLuminanceThreshold", kJxPropF32,
                      &mDeferredLightingDiffuseLuminanceThreshold, 0);
    list->addVariable(this, "mDeferredLightingFadeOutLighting", kJxPropBool, &mDeferredLightingFadeOutLighting, 0);
    list->addAccessor(this, "DeferredLightingFadeOutLightinDistance", kJxPropF32,
                      +[](void* o) { return self(o)->mDeferredLightingFadeOutLightinDistance; },
                      +[](void* o, float v) {
                          // Zero, negative values and NaN fail this test, and the old distance
                          // stays.
                          if (v > 0.0f) self(o)->mDeferredLightingFadeOutLightinDistance = v;
                      },
                      0);
    list->addVariable(this, "mDeferredLightingLodThreshold", kJxPropF32, &mDeferredLightingLodThreshold, 0);
    list->addMarker("", kJxPropGroupEnd);
    addGroup(list, "DrawProfile");
    list->addVariable(this, "mDraw", kJxPropClass, &mDraw, kJxPropAttrNoSave);
    list->addMarker("", kJxPropGroupEnd);
    addGroup(list, "DrawBuffer");
    // This entry and the two arena positions below have empty setters: they show fill levels and
    // cannot be moved from the list.
    list->addAccessor(this, "mDrawBufferPt", kJxPropS32, +[](void* o) { return self(o)->getDrawBufferPt(); },
                      +[](void*, uint32_t) {}, 3);
    list->addVariable(this, "mDrawBufferSize", kJxPropU32, &mDrawBufferSize, 3);
    // The counter is loaded anew at each read of the property and narrowed to 32 bits.
    list->addAccessor(this, "mTempVertexBufPt", kJxPropS32,
                      +[](void* o) { return uint32_t(self(o)->mVertexArena.used.load()); }, +[](void*, uint32_t) {}, 3);
    list->addVariable(this, "mTempVertexBufSize", kJxPropU32, &mTempVertexBufSize, 3);
    list->addAccessor(this, "mTempIndexBufPt", kJxPropS32,
                      +[](void* o) { return uint32_t(self(o)->mIndexArena.used.load()); }, +[](void*, uint32_t) {}, 3);
    list->addVariable(this, "mTempIndexBufSize", kJxPropU32, &mTempIndexBufSize, 3);
    list->addMarker("", kJxPropGroupEnd);
    addGroup(list, "RenderingMode");
    list->addVariable(this, "mDynamicTrans", kJxPropBool, &mDynamicTrans, 0);
    list->addVariable(this, "mParallelTrans", kJxPropBool, &mParallelTrans, 0);
    list->addVariable(this, "mParallelRendering", kJxPropBool, &mParallelRendering, 0);
    list->addVariable(this, "mDisableRendering", kJxPropBool, &mDisableRendering, 0);
    list->addVariable(this, "mConnectDrawCall", kJxPropBool, &mConnectDrawCall, 0);
    list->addVariable(this, "mPersRate", kJxPropF32, &mPersRate, 0);
    list->addVariable(this, "mSkinningBorder", kJxPropU32, &mSkinningBorder, 0);
    list->addVariable(this, "mFeatureLevel", kJxPropS32, &mFeatureLevel, 3);
    list->addVariable(this, "mMipLODBias", kJxPropF32, &mMipLODBias, 0);
    list->addVariable(this, "mpPrimaryScene", kJxPropClassRef, &mpPrimaryScene, 0x807);
    addGroup(list, "FrameCache");
    list->addVariable(this, "mpFrameCacheBuffer", kJxPropClassRef, &mpFrameCacheBuffer, 3);
    // Publishes the two commands that start and end the frame cache; both differ just in name and
    // handler.
    for (const auto& [name, fn] : {std::pair<const char*, JxPropertyEventFn>{
                                       "Begin Cache", +[](void* o, uintptr_t) { self(o)->beginFrameCache(); }},
                                   {"End Cache", +[](void* o, uintptr_t) { self(o)->endFrameCache(); }}}) {
        JxProperty event;
        // An event has no data behind it, hence the null pointer.
        event.initVariable(this, kJxPropEvent, name, nullptr, 0xA, 0);
        // The handler travels in the getter field and must be there before the property is added.
        event.mGetter = jxPropertyFn(fn);
        list->addProperty(event);
    }
    list->addMarker("", kJxPropGroupEnd);
}
