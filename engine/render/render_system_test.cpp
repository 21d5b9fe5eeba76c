/*
 * Exercises the render system from result codes and mode lists up to frames, teardown and recovery
 * from a lost device. The plain tests build a system with sRender(0) or call its static functions,
 * while the fixture tests build a small full system with start() and mostly follow it with
 * settle(), which applies the pending start-up reset. Setters leave display flags behind,
 * updateDisplay() acts on them and clears them, and runFrame() takes one frame from begin to
 * present. Some tests add a second thread that paints the window or holds back playback, and they
 * join it before checking the final state.
 */
#include "engine/render/render_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/render/buffer.h"
#include "engine/render/draw_buffer.h"
#include "engine/render/draw_resource.h"
#include "engine/framework/sync_point.h"
#include "engine/render/render_system_test_support.h"
#include "os/system/command_line.h"

namespace {

using render_system_test::FullRenderFixture;

// ---- Result checks -----------------------------------------------------------------------------

struct FatalCase {
    gpu::Result result;
    // A regular expression matched against the child process's stderr, which is why the table
    // escapes its full stops.
    const char* message;
};

TEST(RenderCheckResult, KnownFailuresEndTheProgramWithTheirMessage) {
    // The threadsafe style runs the test binary again for each death test, so the child does not
    // inherit threads or locks from a half-copied process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FatalCase cases[] = {
        {gpu::kErrOutOfMemory, "ERR08 : Memory overrun\\."},
        {gpu::kErrOutOfVideoMemory, "ERR08 : Memory overrun\\."},
        {gpu::kErrInvalidCall, "ERR09 : Unsupported function\\."},
        {gpu::kErrDeviceLost, "D3DERR_DEVICELOST : present_result"},
        {gpu::kErrFail, "E_FAIL : present_result"},
    };
    for (const FatalCase& c : cases) {
        // The system is built inside the statement so that it lives in the child alone. The child
        // must both exit with code 1 and print the message; one without the other fails the case.
        EXPECT_EXIT(
            {
                sRender render(0);
                render.checkResult(c.result, "present_result");
            },
            ::testing::ExitedWithCode(1), c.message)
            << std::hex << c.result;
    }
}

TEST(RenderCheckResult, SuccessAndUnknownCodesReturn) {
    sRender render(0);
    // kFalse is a non-zero success, and the two casts give negative values that checkResult has no
    // message for. All four come back as 0, so the return value does not carry the code through.
    for (gpu::Result r : {gpu::kOk, gpu::kFalse, int32_t(0x80001234u), int32_t(0x8876017Bu)})
        EXPECT_EQ(render.checkResult(r, "x"), 0) << std::hex << r;
}

// ---- Display modes -----------------------------------------------------------------------------

gpu::DisplayMode mode(uint32_t w, uint32_t h, uint32_t hz) {
    return gpu::DisplayMode{w, h, hz, gpu::Format::X8R8G8B8};
}

TEST(RenderDisplayModes, OnlyUsableModesAreListedAndListsHoldDistinctTexts) {
    sRender render(0);
    const gpu::DisplayMode modes[] = {
        mode(636, 480, 60),  mode(640, 472, 60),  mode(632, 480, 60),  // all refused
        mode(640, 480, 60),  mode(640, 480, 75),  mode(800, 600, 60),  mode(1280, 720, 75),
    };
    // The three refused modes are each narrower than 640 or lower than 480, so four of the seven
    // remain and index 1 is 640x480 at 75 Hz.
    render.enumerateDisplayModes(modes, 7);
    ASSERT_EQ(render.getDisplayModeCount(), 4u);
    EXPECT_STREQ(render.getDisplayMode(1).resolutionText, "640x480");
    EXPECT_STREQ(render.getDisplayMode(1).refreshText, "75.00Hz");
    // Four modes give three texts because 640x480 occurs at two rates. An entry's value is its
    // place in this list, not a mode index: 800x600 is mode 2 but entry 1. A null name ends the
    // list.
    const char* resolutions[] = {"640x480", "800x600", "1280x720", nullptr};
    for (int i = 0; i < 4; ++i) {
        if (!resolutions[i]) {
            EXPECT_EQ(render.getResolutionList()[i].name, nullptr);
            break;
        }
        EXPECT_STREQ(render.getResolutionList()[i].name, resolutions[i]);
        EXPECT_EQ(render.getResolutionList()[i].value, i);
    }
    EXPECT_STREQ(render.getRefreshList()[0].name, "60.00Hz");
    EXPECT_STREQ(render.getRefreshList()[1].name, "75.00Hz");
    EXPECT_EQ(render.getRefreshList()[2].name, nullptr);

    // Enumerating again replaces the earlier modes instead of adding to them. With only refused
    // modes, both lists start with their end mark and the search answers -1.
    render.enumerateDisplayModes(modes, 3);
    EXPECT_EQ(render.getDisplayModeCount(), 0u);
    EXPECT_EQ(render.getResolutionList()[0].name, nullptr);
    EXPECT_EQ(render.getRefreshList()[0].name, nullptr);
    EXPECT_EQ(render.findDisplayMode(640, 480), -1);
}

// The expected number is an index into modes. It matches the answer of findDisplayMode only while
// enumeration accepts every mode of the case, since a refused mode would shift the ones after it.
struct FindCase {
    const char* what;
    std::vector<gpu::DisplayMode> modes;
    int32_t width, height;
    int32_t expected;
};

TEST(RenderDisplayModes, FindDisplayModeScoresSizeThenRefresh) {
    // The lowest score wins, with the squared size distance multiplied by 256 and the squared
    // refresh difference by 4. For 1280x728, the 1280x720 mode at 120 Hz scores 64 * 256 + 4 *
    // 60^2 = 30784, while 1024x768 at 60 Hz scores (256^2 + 40^2) * 256 = 17186816, so index 0 is
    // found.
    const FindCase cases[] = {
        {"exact size and refresh", {mode(800, 600, 75), mode(800, 600, 60)}, 800, 600, 1},
        {"exact size, other refresh: nearest refresh", {mode(800, 600, 75), mode(800, 600, 61)}, 800, 600, 1},
        {"nearest size", {mode(640, 480, 60), mode(1280, 720, 60), mode(1920, 1080, 60)}, 1200, 700, 1},
        {"size outweighs refresh", {mode(1280, 720, 120), mode(1024, 768, 60)}, 1280, 728, 0},
        {"tie keeps the earlier mode", {mode(640, 480, 60), mode(656, 480, 60)}, 648, 480, 0},
        // 65536 wide: its squared distance is 2^32, which wraps to 0 in 32 bits.
        {"far size does not wrap", {mode(1920, 1080, 60), mode(66176, 480, 60)}, 640, 480, 0},
    };
    for (const FindCase& c : cases) {
        sRender render(0);
        render.enumerateDisplayModes(c.modes.data(), uint32_t(c.modes.size()));
        EXPECT_EQ(render.findDisplayMode(c.width, c.height), c.expected) << c.what;
    }
}

TEST(RenderDisplayModes, ScoreSaturatesInsteadOfWrapping) {
    // The mode is filled in by hand because the scoring function is static and needs no enumerated
    // list. Against INT32_MIN each side differs by almost 2^32, so the sum of the two squares
    // already exceeds 64 bits before it is multiplied.
    sRender::DisplayMode far{};
    far.width = INT32_MAX - 7;
    far.height = INT32_MAX;
    far.refreshRate = 60.0f;
    EXPECT_EQ(sRender::displayModeScore(far, INT32_MIN, INT32_MIN, 60.0f), UINT64_MAX);
    sRender::DisplayMode near{};
    near.width = 648;
    near.height = 480;
    near.refreshRate = 75.0f;
    // (8^2 << 8) + 4 * 15^2
    EXPECT_EQ(sRender::displayModeScore(near, 640, 480, 60.0f), 64u * 256u + 900u);
}

// ---- Caps and start-up -------------------------------------------------------------------------

TEST_F(FullRenderFixture, StartCreatesTheDeviceAndReadsCapsAndModes) {
    // No settle() follows here, because the checks below need to see the display flags that
    // start-up leaves pending.
    start();
    ASSERT_NE(mRender->getDevice(), nullptr);
    EXPECT_EQ(sRender::getInstance(), mRender.get());
    EXPECT_TRUE(mRender->isCapsRead());
    EXPECT_EQ(mRender->getPixelShaderVersion(), 0x300);
    EXPECT_EQ(mRender->getVertexShaderVersion(), 0x300);
    EXPECT_TRUE(mRender->isPureDeviceCapable());
    EXPECT_FALSE(mRender->isPow2Textures());
    EXPECT_STREQ(mRender->getAdapterDescription(), gpu::adapterIdentifier().description);
    EXPECT_EQ(mRender->getAvailableTextureMemory(), mRender->getDevice()->availableTextureMem());
    EXPECT_EQ(mRender->getRenderTargetFormats() & 1u, 1u);
    // Vertex textures of the three float formats; no render-to-vertex-buffer surface.
    EXPECT_EQ(mRender->getVertexTextureFormats(), 2u | 4u | 8u);
    EXPECT_EQ(mRender->getDisplayModeCount(), gpu::adapterModeCount(gpu::Format::X8R8G8B8));
    // Without multisampling the anti-alias list is just "NONE".
    EXPECT_STREQ(mRender->getAntiAliasList()[0].name, "NONE");
    EXPECT_EQ(mRender->getAntiAliasList()[1].name, nullptr);
    // The first update resets the device once.
    EXPECT_EQ(mRender->getDisplayFlags(), uint32_t(sRender::kDisplayLost | sRender::kDisplaySize));
    mRender->updateDisplay();
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
    // The flags just handled move to the previous set, so a caller can still see after
    // updateDisplay() what the reset was for.
    EXPECT_EQ(mRender->getPreviousDisplayFlags(), uint32_t(sRender::kDisplayLost | sRender::kDisplaySize));
    EXPECT_EQ(mRender->getResetCount(), 1u);
}

TEST_F(FullRenderFixture, TheTypeRecordCreatesTheFullSystemWithTheDefaultConfiguration) {
    // The object comes back as a raw pointer that the test owns and must delete itself; mRender
    // stays empty. HDR reads 2 here, whereas the fixture's small configuration sets it to 0.
    JxObject* object = sRender::DTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* render = static_cast<sRender*>(object);
    EXPECT_EQ(render->getDTI(), &sRender::DTI);
    EXPECT_NE(render->getDevice(), nullptr);
    EXPECT_TRUE(render->isCapsRead());
    EXPECT_EQ(render->getHDR(), 2u);
    EXPECT_EQ(render->mSceneAttribute, 574u);
    delete render;
}

TEST_F(FullRenderFixture, SyncPointFiveRunsAtTheStartOfEachFrame) {
    start(sRender::kCreateNoRenderingThread);
    settle();
    // The pool size is set before the pool is allocated, and the pool exists before the object is
    // made current, so a frame cannot meet a half-prepared object.
    sSyncPoint::setPoolSize(60);
    sSyncPoint points;
    ASSERT_TRUE(points.allocatePool());
    sSyncPoint::setCurrent(&points);
    // The counter is static because a lambda turned into a plain function pointer cannot capture
    // locals. It is set to 0 separately, since the initialiser does not run again when the test is
    // repeated in one process.
    static int runs = 0;
    runs = 0;
    // Each queued call adds its own argument, so the total tells which ones ran: 3 means point 5
    // alone, 103 would mean that point 4 ran as well.
    ASSERT_TRUE(points.queue(5, +[](uintptr_t add) { runs += int(add); }, 3));
    ASSERT_TRUE(points.queue(4, +[](uintptr_t add) { runs += int(add); }, 100));  // another point
    runFrame();
    EXPECT_EQ(runs, 3);
    runFrame();  // run once
    EXPECT_EQ(runs, 3);
    // The object is a local of this test while the render system lives until TearDown, so the
    // global pointer must be cleared before the object goes out of scope.
    sSyncPoint::setCurrent(nullptr);
    sSyncPoint::setPoolSize(0);
}

TEST_F(FullRenderFixture, PropertyGroupsCarryTheirAttributeAndTheDrawProfileHoldsTheContext) {
    start(sRender::kCreateNoRenderingThread);
    JxPropertyList list;
    mRender->registerProperties(&list);
    for (const char* name : {"Presentation", "Scene", "DeferredLighting", "DrawProfile", "DrawBuffer", "RenderingMode",
                             "FrameCache"}) {
        const JxProperty* group = list.findPropertyByName(name);
        ASSERT_NE(group, nullptr) << name;
        EXPECT_EQ(group->mType, kJxPropGroup) << name;
        EXPECT_EQ(group->mAttr, 6) << name;
    }
    const JxProperty* draw = list.findPropertyByName("mDraw");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->mType, kJxPropClass);
    // The property yields the address of the live member rather than of a copy, so the list must
    // not be used after the render system is gone.
    EXPECT_EQ(draw->getElementAddress(sizeof(cDraw)), &mRender->mDraw);
}

TEST_F(FullRenderFixture, PresentIntervalComesFromTheVSyncFlag) {
    start(sRender::kCreateVSync);
    EXPECT_EQ(mRender->getPresentInterval(), 1u);
    EXPECT_EQ(mRender->getDevice()->presentParameters().presentationInterval, gpu::kPresentIntervalOne);
    // start() builds the new system before the assignment destroys the old one. Without this reset
    // two systems would exist at the same time.
    mRender.reset();
    start(0);
    EXPECT_EQ(mRender->getDevice()->presentParameters().presentationInterval, gpu::kPresentIntervalImmediate);
}

// ---- Aspect rule and present rectangle ---------------------------------------------------------

struct AspectCase {
    uint32_t aspect;
    int32_t w, h;
    int32_t sw, sh;
};

TEST(RenderAspect, ScreenSizeFollowsTheAspectRule) {
    const AspectCase cases[] = {
        {sRender::kAspectDefault, 1280, 1024, 1280, 1024}, {sRender::kAspect16x9, 1280, 1024, 1280, 720},
        {sRender::kAspect16x9, 1280, 600, 1064, 600},      {sRender::kAspect4x3, 1280, 720, 960, 720},
        {sRender::kAspect4x3, 800, 600, 800, 600},         {sRender::kAspect16x10, 1280, 720, 1152, 720},
        {sRender::kAspect16x10, 1680, 1050, 1680, 1050},
    };
    for (const AspectCase& c : cases) {
        // The result is the largest picture of the wanted shape that fits the given size, with the
        // default rule keeping the size as it is. At 16:9, 1280x600 is limited by its height: 600
        // * 16 / 9 is about 1066, which comes down to 1064, a multiple of 8.
        const JxPoint s = sRender::screenSizeForAspect(c.aspect, c.w, c.h);
        EXPECT_EQ(s.x, c.sw) << c.aspect << " " << c.w << "x" << c.h;
        EXPECT_EQ(s.y, c.sh) << c.aspect << " " << c.w << "x" << c.h;
    }
}

// The list ends at a null name, and a text that is not listed gives -1. Callers should check for
// that before using the result as an index.
int32_t resolutionIndex(const sRender& render, const char* text) {
    for (int32_t i = 0; render.getResolutionList()[i].name; ++i)
        if (std::strcmp(render.getResolutionList()[i].name, text) == 0) return i;
    return -1;
}

TEST_F(FullRenderFixture, ResolutionAndAspectResetTheDeviceAndCentreTheScreen) {
    start();
    settle();
    const int32_t index = resolutionIndex(*mRender, "1280x1024");
    ASSERT_GE(index, 0);
    // Both setters only record the change and share one flag, so a single updateDisplay() applies
    // them together.
    mRender->setResolution(index);
    mRender->setAspect(sRender::kAspect16x9);
    EXPECT_EQ(mRender->getDisplayFlags(), uint32_t(sRender::kDisplaySize));
    mRender->updateDisplay();
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
    EXPECT_EQ(mRender->getDevice()->presentParameters().backBufferWidth, 1280u);
    EXPECT_EQ(mRender->getDevice()->presentParameters().backBufferHeight, 1024u);
    // The back buffer keeps its full 1280x1024 and the 1280x720 screen is centred in it: (1024 -
    // 720) / 2 = 152 at the top, and 152 + 720 = 872 at the bottom.
    const JxRect r = mRender->getPresentRect();
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 152);
    EXPECT_EQ(r.right, 1280);
    EXPECT_EQ(r.bottom, 872);
    EXPECT_EQ(mRender->getResolutionIndex(), index);

    // A size outside the list reads -1; an index past the list's end changes nothing.
    mRender->setBackBufferSize(1000, 700);
    EXPECT_EQ(mRender->getResolutionIndex(), -1);
    mRender->setResolution(255);
    // The zero covers both calls above: neither the new back buffer size nor the index 255 leaves
    // a display change pending.
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
}

// ---- Options -----------------------------------------------------------------------------------

class RenderOptions : public FullRenderFixture {
protected:
    void SetUp() override {
        FullRenderFixture::SetUp();
        os::setCommandLineText("render_test");
        // The application object must exist before start(), because the options looked up by
        // item() are found in it once the render system has been created.
        mApp = std::make_unique<sApp>();
        start();
        settle();
    }
    void TearDown() override {
        // The render system goes first, in reverse order of creation, so the application is still
        // there while it shuts down. The reset in the base TearDown then finds an empty pointer.
        mRender.reset();
        mApp.reset();
        FullRenderFixture::TearDown();
    }
    // A missing name records a failure but does not stop the test, so a caller that goes on must
    // check for null.
    sApp::Item* item(const char* name) {
        for (uint32_t i = 0; i < mApp->getItemCount(); ++i)
            if (std::strcmp(mApp->getItem(i)->getName(), name) == 0) return mApp->getItem(i);
        ADD_FAILURE() << "no option " << name;
        return nullptr;
    }
    std::unique_ptr<sApp> mApp;
};

struct OptionCase {
    const char* name;
    int32_t value;  // integer items; switches take value != 0
    uint32_t flags;
};

TEST_F(RenderOptions, OptionsSetDisplayFlagsOnlyWhenTheValueChanges) {
    const int32_t res800 = resolutionIndex(*mRender, "800x600");
    // The rows run in order on one system and build on each other. HDR starts at 0 from the small
    // configuration, so the first row changes it and sets a flag, while the same value in the
    // second row sets none.
    const OptionCase cases[] = {
        {"HDR", 1, sRender::kDisplayScene},
        {"HDR", 1, 0},
        {"DeferredLightingLight", 2, sRender::kDisplayScene},
        {"DeferredLightingHDR", 0, sRender::kDisplayScene},
        {"AntiAlias", 1, 0},  // not in the list
        {"AltAntiAlias", 2, 0},
        {"SLI", 1, sRender::kDisplayOutput},
        {"Stereo", 1, sRender::kDisplayOutput},
        {"VSYNC", 1, sRender::kDisplayInterval},
        {"VSYNC", 1, 0},
        {"Aspect", 2, sRender::kDisplaySize},
        {"Resolution", res800, sRender::kDisplaySize},
        {"FullScreen", 1, sRender::kDisplayFullScreen | sRender::kDisplaySize},
        {"FullScreen", 1, 0},
        {"RenderingThread", 1, 0},
    };
    for (const OptionCase& c : cases) {
        sApp::Item* it = item(c.name);
        if (!it) continue;
        if (it->mKind == sApp::Item::kSwitch)
            it->setBool(c.value != 0);
        else
            it->setInteger(c.value);
        EXPECT_EQ(mRender->getDisplayFlags(), c.flags) << c.name << " = " << c.value;
        // Applying the change clears the flags, so the next row sees only its own. If they stayed
        // set, every later comparison would be wrong, hence the assertion that ends the test.
        mRender->updateDisplay();
        ASSERT_EQ(mRender->getDisplayFlags(), 0u) << c.name;
    }
    // These values are what the whole sequence leaves behind. They also cover rows that expect no
    // flag, such as AltAntiAlias and RenderingThread, whose new values are still stored.
    EXPECT_EQ(mRender->getHDR(), 1u);
    EXPECT_EQ(mRender->mAltAntiAlias, 2u);
    EXPECT_EQ(mRender->mDeferredLightingLight, 2u);
    EXPECT_TRUE(mRender->isFullScreen());
    EXPECT_TRUE(mRender->isParallelRendering());
    EXPECT_EQ(mRender->getBackBufferSize().x, 800);
    EXPECT_EQ(item("Resolution")->getInteger(), res800);
    EXPECT_EQ(item("RefreshRate")->getInteger(), 0);
    EXPECT_STREQ(mApp->getSectionCaption(1), gpu::adapterIdentifier().description);  // GRAPHICS
}

TEST_F(RenderOptions, FullScreenAndRefreshNeedFullScreenAllowed) {
    mRender->setFullScreenAllowed(false);
    EXPECT_FALSE(item("FullScreen")->isEnabled());
    EXPECT_FALSE(item("RefreshRate")->isEnabled());
    // While full screen is not allowed the request is dropped: no flag is set, so there is nothing
    // for updateDisplay() to do.
    mRender->setFullScreen(true);
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
    // Alt+Enter with force applies the state even when unchanged.
    mRender->toggleFullScreen(false, JxPoint{1024, 768}, true);
    EXPECT_EQ(mRender->getDisplayFlags(), uint32_t(sRender::kDisplayFullScreen | sRender::kDisplaySize));
    // The size passed to the toggle is stored at once, before any updateDisplay() has applied it
    // to the device.
    EXPECT_EQ(mRender->getBackBufferSize().y, 768);
}

// ---- Gamma -------------------------------------------------------------------------------------

struct GammaCase {
    float gamma;
    uint32_t index;
    // The expected value is cut down, not rounded: 65535 * 0.5 = 32767.5 gives 32767, and 65535 *
    // 0.25 = 16383.75 gives 16383.
    uint16_t value;
};

TEST_F(FullRenderFixture, GammaIsAppliedAtTheNextFrameBegin) {
    start();
    settle();
    const GammaCase cases[] = {
        {2.0f, 64, 32767},   // 65535 * (64/256)^0.5
        {2.0f, 0, 0},        //
        {0.5f, 128, 16383},  // 65535 * (128/256)^2
        {1.0f, 192, 49151},  // 65535 * 0.75
    };
    for (const GammaCase& c : cases) {
        // Setting the gamma only marks it dirty. The device ramp is read after a whole frame,
        // because the frame's begin is what writes it.
        mRender->setGamma(c.gamma);
        runFrame();
        EXPECT_FALSE(mRender->isGammaDirty());
        gpu::GammaRamp ramp;
        mRender->getDevice()->getGammaRamp(0, &ramp);
        EXPECT_EQ(ramp.red[c.index], c.value) << c.gamma << " " << c.index;
        EXPECT_EQ(ramp.green[c.index], c.value);
        EXPECT_EQ(ramp.blue[c.index], c.value);
    }
}

TEST_F(FullRenderFixture, GammaChangesWhileTheWindowPresentsLeaveTheLastRamp) {
    start();
    settle();
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop.load()) mRender->paintWindow();
    });
    const float gammas[] = {2.0f, 0.5f};
    // The two values alternate and the eighth pass, i = 7, sets 0.5. The ramp checked at the end
    // therefore belongs to 0.5, whatever the painting thread did in between.
    for (int i = 0; i < 8; ++i) {
        mRender->setGamma(gammas[i % 2]);
        runFrame();
    }
    stop = true;
    // The painting thread is joined before the ramp is read, so no present is running during the
    // check.
    window.join();
    gpu::GammaRamp ramp;
    mRender->getDevice()->getGammaRamp(0, &ramp);
    EXPECT_EQ(ramp.red[128], 16383);  // 65535 * (128/256)^2
    EXPECT_EQ(ramp.blue[128], 16383);
}

// ---- Teardown ----------------------------------------------------------------------------------

// A resource that tells when it is deleted.
class WatchedResource : public nDraw::Resource {
public:
    // The flag belongs to the caller and is written by the destructor, so it must outlive the
    // resource even when deletion is put off to a later frame.
    explicit WatchedResource(std::atomic<bool>* deleted) : mpDeleted(deleted) {}
    ~WatchedResource() override { *mpDeleted = true; }

private:
    std::atomic<bool>* mpDeleted;
};

TEST_F(FullRenderFixture, ClearAllDeletesNothingBeforeAFrameLeftInFlightIsPlayed) {
    start();
    settle();
    mRender->setParallelRendering(true);
    mRender->setFrameSkip(true);
    // One ordinary frame runs before the hook is installed, so the blocking below starts from a
    // system that already plays frames in parallel.
    runFrame();

    std::atomic<bool> deleted{false}, deletedBeforeUse{false}, clearing{false};
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    mRender->setPlaybackFunction([&](sRender&, uint32_t) {
        // Only the first playback blocks. Later ones return at once, since setting the promise a
        // second time would throw.
        if (!first.exchange(false)) return;
        entered.set_value();
        released.wait();
        // The frame uses the resource at its end.
        deletedBeforeUse = deleted.load();
    });
    mRender->beginFrame();
    auto* resource = new WatchedResource(&deleted);
    // Marking the resource as used ties it to the frame being recorded. Releasing the last
    // reference then queues the deletion instead of carrying it out, which the count of 1
    // confirms.
    resource->markUsed();
    resource->release();
    ASSERT_EQ(mRender->getDeferredCount(), 1u);
    // Once this wait returns, playback is known to be inside the hook and held there, so the
    // present that follows meets a busy frame on every run.
    entered.get_future().wait();
    // Frame skip: the present gives up on the frame, which stays in flight.
    mRender->present();
    ASSERT_TRUE(mRender->isFrameInFlight());

    // Whatever clearAll waits for, the frame ends once clearAll has begun.
    std::thread releaser([&] {
        while (!clearing.load()) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.set_value();
    });
    clearing = true;
    mRender->clearAll();
    releaser.join();
    mRender->finishFrame();
    EXPECT_TRUE(deleted.load());
    // The hook sampled the deleted flag while the frame was still running, so this tells the order
    // of events, where the check above only tells that deletion happened at all.
    EXPECT_FALSE(deletedBeforeUse.load());
    EXPECT_FALSE(mRender->isFrameInFlight());
    // The hook refers to locals of this test, so it is removed before they go out of scope.
    mRender->setPlaybackFunction(nullptr);
}

TEST_F(FullRenderFixture, WindowPaintsThroughTheApplicationLinkNeverReachADestroyedSystem) {
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> paints{0};
    std::thread window([&] {
        while (!stop.load()) {
            sApp::paintThroughRenderLink();
            paints.fetch_add(1);
        }
    });
    for (int i = 0; i < 6; ++i) {
        const uint32_t before = paints.load();
        start();
        runFrame();
        // At least one paint overlaps the system's life.
        while (paints.load() < before + 2) std::this_thread::yield();
        mRender.reset();
    }
    stop = true;
    window.join();
    sApp::paintThroughRenderLink();  // no link: nothing happens
    // Each of the six rounds waits for at least two more paints than it started with, which gives
    // 6 * 2 = 12 as the lower bound.
    EXPECT_GE(paints.load(), 12u);
}

// ---- Device loss -------------------------------------------------------------------------------

// A buffer of the default pool that counts the reset calls it receives.
class CountingBuffer : public nDraw::Buffer {
public:
    CountingBuffer() : Buffer(kUsageDynamic) {}
    // Both overrides replace the base behaviour and only count, so the numbers show how often the
    // system made each call.
    void releaseDeviceObjects() override { ++released; }
    void restoreDeviceObjects() override { ++restored; }
    int released = 0;
    int restored = 0;
};

TEST_F(FullRenderFixture, ForcedDeviceLossRunsReleaseAndRestoreAndTheNextFramePresents) {
    start();
    settle();
    auto* counter = new CountingBuffer;
    auto* dynamic = new nDraw::VertexBuffer(256, nDraw::Buffer::kUsageDynamic, nullptr);
    ASSERT_NE(dynamic->getDeviceBuffer(), nullptr);
    runFrame();
    // Both counters are read after a normal frame and before the loss, so the later comparisons
    // measure the recovery and not the start-up.
    const uint32_t presents = mRender->getPresentCount();
    const uint32_t resets = mRender->getResetCount();

    gpu::Device* device = mRender->getDevice();
    device->forceLost(1);  // one more cooperative-level test answers lost
    // The frame notices the loss and only raises the flag; recovery is left to updateDisplay().
    runFrame();
    EXPECT_EQ(mRender->getDisplayFlags(), uint32_t(sRender::kDisplayLost));

    // This call uses up the one lost answer asked for above. Nothing may be released yet, because
    // the device cannot be reset until it stops reporting lost.
    mRender->updateDisplay();  // still lost: nothing happens, the flag stays
    EXPECT_EQ(mRender->getDisplayFlags(), uint32_t(sRender::kDisplayLost));
    EXPECT_EQ(counter->released, 0);

    mRender->updateDisplay();  // not reset: release, reset, restore
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
    EXPECT_EQ(counter->released, 1);
    EXPECT_EQ(counter->restored, 1);
    // The override never calls its base, so the pending mark does not depend on
    // restoreDeviceObjects() clearing it.
    EXPECT_FALSE(counter->isRestorePending());
    EXPECT_EQ(mRender->getResetCount(), resets + 1);
    EXPECT_EQ(device->testCooperativeLevel(), gpu::kOk);
    EXPECT_NE(dynamic->getDeviceBuffer(), nullptr);

    runFrame();
    EXPECT_GT(mRender->getPresentCount(), presents);
    EXPECT_EQ(mRender->getDisplayFlags(), 0u);
    std::vector<gpu::Rgba8> pixels;
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(device->readFrontBuffer(pixels, &w, &h));
    EXPECT_EQ(w, 1280u);

    // The test drops its own references first, and clearAll() comes after them so that deletions
    // put off by earlier frames are finished while the system still exists.
    dynamic->release();
    counter->release();
    mRender->clearAll();
}

}  // namespace
