/*
 * Checks the region's window, swap chain and view through creation, presenting, closing, device
 * loss and destruction. Tests without an application build a bare renderer and cover the
 * windowless paths. The others hand a list of steps to run(), which starts a headless application
 * whose main system executes them inside its frames. Steps start the renderer, draw a flat colour
 * into a back buffer, present, and read the shown frame back. Each such test drops its regions
 * first and then the renderer while the application still exists. Checks that a window has gone
 * sit in a later step, after the window thread has caught up.
 */
#include "engine/render/external_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_registry.h"
#include "engine/framework/app.h"
#include "engine/framework/main_system.h"
#include "engine/framework/processor_info.h"
#include "engine/render/render_system.h"
#include "engine/render/render_system_test_support.h"
#include "engine/render/texture.h"
#include "os/file/file_test_support.h"
#include "os/system/command_line.h"
#include "os/window/window.h"

namespace {

// Runs the test's steps on the game thread of a headless application, one step per frame: the
// region windows are made and destroyed by the window thread through the application's
// requests, which the game thread waits for.
std::vector<std::function<void()>>* gSteps = nullptr;

class sRegionTestMain : public sMain {
    JX_DECLARE_CLASS(sRegionTestMain)
public:
    void update() override {
        sMain::update();
        // Without a list the application just keeps running frames, with neither steps nor a quit.
        if (!gSteps) return;
        if (mStep < gSteps->size()) (*gSteps)[mStep]();
        // Quits in the same frame as the last step. With two steps, the first frame leaves mStep
        // at 1 and goes on; the second leaves it at 2 and quits. An empty list quits in the first
        // frame.
        if (++mStep >= gSteps->size()) quit();
    }

private:
    size_t mStep = 0;
};
JX_DEFINE_CLASS(sRegionTestMain, sMain, 0);

// Sets process-wide options that the application reads, so they have to be in place before run()
// creates it and are taken back after each test.
class ExternalRegionTest : public render_system_test::FullRenderFixture {
protected:
    void SetUp() override {
        FullRenderFixture::SetUp();
        JxProcessorInfo info;
        info.caps = kJxCpuMMX | kJxCpuSSE | kJxCpuSSE2;
        info.coreNum = 2;
        info.logicalProcessorNum = 2;
        std::strcpy(info.name, "Test Processor");
        setProcessorInfoOverride(&info);
        sMain::setSingleThreadMode(true);
        os::setCommandLineText("external_region_test");
        // Kept in a member because the host options hold just the character pointer, which must
        // stay valid while the application runs.
        mRunDir = mDir.native("run");
        sApp::HostOptions host;
        host.headless = true;
        host.runDirectory = mRunDir.c_str();
        sApp::setHostOptions(host);
    }
    void TearDown() override {
        // Needed besides the reset in run(): a failed ASSERT_TRUE there returns early and would
        // leave gSteps pointing at a destroyed parameter.
        gSteps = nullptr;
        sApp::setHostOptions(sApp::HostOptions{});
        sMain::setSingleThreadMode(false);
        setProcessorInfoOverride(nullptr);
        FullRenderFixture::TearDown();
    }

    // Runs the steps, then ends the application.
    void run(std::vector<std::function<void()>> steps) {
        // The list is run()'s own parameter, declared before the application and so destroyed
        // after it. Since run() returns once the loop has ended, steps may capture the test's
        // locals by reference.
        gSteps = &steps;
        sApp app;
        sApp::WindowOptions options;
        ASSERT_TRUE(app.init("REGION TEST", "REGION TEST", &sRegionTestMain::DTI, nullptr, nullptr,
                             0, options));
        EXPECT_EQ(app.messageLoop(), 0);
        gSteps = nullptr;
    }

    // The full render system with a small frame memory, its start-up reset applied.
    void startRender() {
        start();
        settle();
    }

    std::string mRunDir;
};

// Returns once the window thread has served every request posted before: a waiting request
// can only be posted after the earlier ones were carried out.
void waitForWindowThread() {
    // Called just for its wait; the answer is not used. Without an application there is nothing to
    // wait for.
    if (sApp* app = sApp::getInstance()) app->requestTestCooperativeLevel(nullptr);
}

// Searches the renderer's device-object list, which is separate from the region list behind
// getExternalRegionCount.
bool isListed(const sRender& render, const nDraw::Buffer* buffer) {
    for (uint32_t i = 0; i < render.getBufferCount(); ++i)
        if (render.getBuffer(i) == buffer) return true;
    return false;
}

// Fills the region's back buffer with one colour through the device.
void fillBackBuffer(sRender& render, nDraw::ExternalRegion& region, uint32_t argb) {
    gpu::Device* device = render.getDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(region.getBackBuffer(), nullptr);
    ASSERT_EQ(device->setRenderTarget(0, region.getBackBuffer()), gpu::kOk);
    ASSERT_EQ(device->clear(0, nullptr, 1, argb, 1.0f, 0), gpu::kOk);
}

// The last presented frame of the region's swap chain: its size and whether every pixel is argb.
struct Shown {
    bool presented = false;
    uint32_t width = 0, height = 0;
    bool uniform = false;
};
Shown shownFrame(const nDraw::ExternalRegion& region, uint32_t argb) {
    Shown shown;
    // A region without a swap chain reports the defaults: not presented, size 0 by 0, not uniform.
    if (!region.getSwapChain()) return shown;
    std::vector<gpu::Rgba8> pixels;
    shown.presented = region.getSwapChain()->readFrontBuffer(pixels, &shown.width, &shown.height);
    // The casts keep the low byte of each shift: 0xff3060c0 gives red 0x30, green 0x60 and blue
    // 0xc0. Alpha is expected to be 0xFF whatever the top byte of argb says.
    const gpu::Rgba8 want{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), 0xFF};
    // The empty test matters because all_of is true for an empty range, which would pass a frame
    // with no pixels.
    shown.uniform = shown.presented && !pixels.empty() &&
                    std::all_of(pixels.begin(), pixels.end(), [&](const gpu::Rgba8& p) {
                        return p.r == want.r && p.g == want.g && p.b == want.b && p.a == want.a;
                    });
    return shown;
}

TEST(ExternalRegionParameters, SwapChainParametersFollowTheRegion) {
    // An arbitrary number will do as the handle, since the function copies it without using the
    // window.
    const os::WindowHandle window = 77;
    const gpu::PresentParameters p = nDraw::externalRegionPresentParameters(window, 1280, 720);
    EXPECT_EQ(p.backBufferWidth, 1280u);
    EXPECT_EQ(p.backBufferHeight, 720u);
    EXPECT_EQ(p.backBufferFormat, gpu::Format::Unknown);  // the display format
    EXPECT_EQ(p.backBufferCount, 1u);
    EXPECT_EQ(p.multiSampleType, 0u);
    EXPECT_EQ(p.swapEffect, gpu::SwapEffect::Discard);
    EXPECT_EQ(p.deviceWindow, window);
    EXPECT_TRUE(p.windowed);
    EXPECT_FALSE(p.enableAutoDepthStencil);
    EXPECT_EQ(p.autoDepthStencilFormat, gpu::Format::D24S8);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.fullScreenRefreshRate, 0u);
    EXPECT_EQ(p.presentationInterval, gpu::kPresentIntervalImmediate);
}

TEST(ExternalRegionAlone, WithoutApplicationThereIsNoWindowAndNothingToPresent) {
    sRender render;
    // Declared after the renderer and so destroyed before it, while the lists it has to leave
    // still exist.
    nDraw::ExternalRegion region(JxRect{0, 0, 64, 32}, false);
    EXPECT_EQ(region.getWindow(), 0u);
    EXPECT_EQ(region.getSwapChain(), nullptr);
    EXPECT_EQ(region.getView(), nullptr);
    // Returns at the window test, before the presenting byte is ever set.
    region.present();
    EXPECT_FALSE(region.isPresenting());
    EXPECT_EQ(render.getExternalRegionCount(), 1u);
    EXPECT_TRUE(isListed(render, &region));
}

TEST(ExternalRegionAlone, ARegionGoneIsNoLongerTheMirror) {
    sRender render;
    auto* region = new nDraw::ExternalRegion(JxRect{0, 0, 64, 32}, false);
    auto* other = new nDraw::ExternalRegion(JxRect{0, 0, 32, 32}, false);
    render.setMirrorRegion(region);
    EXPECT_EQ(render.getMirrorRegion(), region);
    delete other;  // another region leaving changes nothing
    EXPECT_EQ(render.getMirrorRegion(), region);
    // The destructor's removal from the renderer must also clear the mirror pointer, which would
    // otherwise dangle.
    delete region;
    EXPECT_EQ(render.getMirrorRegion(), nullptr);
    EXPECT_EQ(render.getExternalRegionCount(), 0u);
}

// A rectangle with the size expected from right minus left and bottom minus top.
struct SizeCase {
    JxRect rect;
    uint32_t width, height;
};

TEST_F(ExternalRegionTest, RectangleGivesSwapChainBackBufferAndViewOfItsSize) {
    // The last case starts at negative coordinates: 0 - (-64) = 64 wide and 24 - (-8) = 32 high.
    // The second has an origin away from zero, so using right and bottom as the size would fail.
    const SizeCase cases[] = {
        {{1280, 0, 2560, 720}, 1280, 720},
        {{10, 20, 110, 70}, 100, 50},
        {{-64, -8, 0, 24}, 64, 32},
    };
    run({[&] {
        startRender();
        for (const SizeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << ","
                                            << c.rect.right << "," << c.rect.bottom);
            // Destroyed at the end of each round, which is why the region count is 1 in every
            // round and 0 after the loop.
            auto region = std::make_unique<nDraw::ExternalRegion>(c.rect, false);
            EXPECT_NE(region->getWindow(), 0u);
            EXPECT_TRUE(os::isWindow(region->getWindow()));
            // A failed ASSERT leaves just this lambda. The main system still advances and ends the
            // application, so the test reports the failure and does not hang.
            ASSERT_NE(region->getSwapChain(), nullptr);
            const gpu::PresentParameters& p = region->getSwapChain()->parameters();
            EXPECT_EQ(p.backBufferWidth, c.width);
            EXPECT_EQ(p.backBufferHeight, c.height);
            EXPECT_EQ(p.deviceWindow, region->getWindow());
            EXPECT_EQ(p.presentationInterval, gpu::kPresentIntervalImmediate);
            ASSERT_NE(region->getBackBuffer(), nullptr);
            // Compares the surface pointers: region, swap chain and view have to share one
            // surface, not three of equal size.
            EXPECT_EQ(region->getBackBuffer(), region->getSwapChain()->backBuffer());
            EXPECT_EQ(region->getBackBuffer()->width(), c.width);
            EXPECT_EQ(region->getBackBuffer()->height(), c.height);
            ASSERT_NE(region->getView(), nullptr);
            EXPECT_EQ(region->getView()->getWidth(), c.width);
            EXPECT_EQ(region->getView()->getHeight(), c.height);
            EXPECT_EQ(region->getView()->getSurface(), region->getBackBuffer());
            EXPECT_EQ(region->getView()->isSRGB(), mRender->isSrgbMode());
            EXPECT_EQ(region->getUsageType(), uint32_t(nDraw::Buffer::kUsageRenderTarget));
            EXPECT_TRUE(isListed(*mRender, region.get()));
            EXPECT_EQ(mRender->getExternalRegionCount(), 1u);
        }
        EXPECT_EQ(mRender->getExternalRegionCount(), 0u);
        mRender.reset();
    }});
}

TEST_F(ExternalRegionTest, EmptyRectangleHasAWindowButNoSwapChain) {
    // Zero width (100 - 100), zero height (50 - 50) and both. One zero side is enough for
    // createSwapChain to stop.
    const JxRect rects[] = {{100, 0, 100, 720}, {0, 50, 640, 50}, {0, 0, 0, 0}};
    // Lives outside the steps, because the handles gathered in the first are checked in the
    // second, after the regions are gone.
    std::vector<os::WindowHandle> windows;
    run({[&] {
             startRender();
             for (const JxRect& rect : rects) {
                 auto region = std::make_unique<nDraw::ExternalRegion>(rect, false);
                 EXPECT_NE(region->getWindow(), 0u);
                 EXPECT_TRUE(os::isWindow(region->getWindow()));
                 EXPECT_EQ(region->getSwapChain(), nullptr);
                 EXPECT_EQ(region->getBackBuffer(), nullptr);
                 EXPECT_EQ(region->getView(), nullptr);
                 // Nothing to present, and the renderer's frame passes it by.
                 region->present();
                 EXPECT_FALSE(region->isPresenting());
                 runFrame();
                 EXPECT_EQ(region->getSwapChain(), nullptr);
                 windows.push_back(region->getWindow());
                 // Destruction does not wait for anything: no present is running.
                 region.reset();
             }
         },
         [&] {
             // The window thread has destroyed the windows since.
             waitForWindowThread();
             for (os::WindowHandle window : windows) EXPECT_FALSE(os::isWindow(window));
             mRender.reset();
         }});
    // Without this, a first step that broke off early would leave the second looping over too few
    // handles and passing.
    EXPECT_EQ(windows.size(), 3u);
}

TEST_F(ExternalRegionTest, TypeRecordMakesARegionWithAnEmptyRectangle) {
    run({[&] {
        startRender();
        // Goes through the creator registered with the type record, hence the default constructor.
        // The caller owns the object and deletes it below.
        JxObject* object = nDraw::ExternalRegion::DTI.newInstance();
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getDTI(), &nDraw::ExternalRegion::DTI);
        auto* region = static_cast<nDraw::ExternalRegion*>(object);
        EXPECT_EQ(region->getRect().left, 0);
        EXPECT_EQ(region->getRect().top, 0);
        EXPECT_EQ(region->getRect().right, 0);
        EXPECT_EQ(region->getRect().bottom, 0);
        EXPECT_EQ(region->getSwapChain(), nullptr);
        EXPECT_TRUE(isListed(*mRender, region));
        delete region;
        EXPECT_FALSE(isListed(*mRender, region));
        mRender.reset();
    }});
}

TEST_F(ExternalRegionTest, ClosingTheRegionWindowHasNoEffect) {
    os::WindowHandle window = 0;
    run({[&] {
             startRender();
             auto region = std::make_unique<nDraw::ExternalRegion>(JxRect{0, 0, 64, 32}, false);
             window = region->getWindow();
             ASSERT_NE(window, 0u);
             // A raw pointer, compared for identity only, so that the test does not keep the chain
             // alive itself.
             const gpu::SwapChain* chain = region->getSwapChain().get();
             // The message is answered with 0 and the window stays. Its lifetime belongs to the
             // region, whose destructor asks for the destruction seen in the second step.
             EXPECT_EQ(os::sendMessage(window, os::kMsgClose), 0);
             EXPECT_TRUE(os::isWindow(window));
             EXPECT_EQ(region->getWindow(), window);
             EXPECT_EQ(region->getSwapChain().get(), chain);
             // It still presents what is drawn into it.
             fillBackBuffer(*mRender, *region, 0xff3060c0u);
             region->present();
             EXPECT_TRUE(shownFrame(*region, 0xff3060c0u).uniform);
             region.reset();
         },
         [&] {
             waitForWindowThread();
             EXPECT_FALSE(os::isWindow(window));
             mRender.reset();
         }});
}

TEST_F(ExternalRegionTest, PresentShowsTheBackBufferUntilClosingBegins) {
    run({[&] {
        startRender();
        // 264 - 200 = 64 wide and 132 - 100 = 32 high, the size checked on the shown frame. This
        // region is also shown activated, unlike those of the other tests.
        auto region = std::make_unique<nDraw::ExternalRegion>(JxRect{200, 100, 264, 132}, true);
        // Nothing has been presented yet, so there is no frame to read and the colour passed does
        // not matter.
        EXPECT_FALSE(shownFrame(*region, 0).presented);
        fillBackBuffer(*mRender, *region, 0xff20a040u);
        region->present();
        const Shown first = shownFrame(*region, 0xff20a040u);
        EXPECT_TRUE(first.presented);
        EXPECT_EQ(first.width, 64u);
        EXPECT_EQ(first.height, 32u);
        EXPECT_TRUE(first.uniform);
        EXPECT_FALSE(region->isPresenting());

        // A second colour is drawn before closing begins, so a present that slipped through would
        // replace the first colour and be noticed.
        fillBackBuffer(*mRender, *region, 0xffc02010u);
        region->markClosing();
        region->present();
        EXPECT_TRUE(shownFrame(*region, 0xff20a040u).uniform);  // the earlier frame stays
        // Nor does the renderer's frame present it.
        runFrame();
        EXPECT_TRUE(shownFrame(*region, 0xff20a040u).uniform);
        // The destructor sets the closing byte again, which changes nothing, and does not wait
        // because no present is running.
        region.reset();
        mRender.reset();
    }});
}

TEST_F(ExternalRegionTest, RendererPresentsEveryLiveRegionAfterItsMainPresent) {
    run({[&] {
        startRender();
        // The two regions differ in size and, below, in colour, so mixing up their chains would
        // show. The second is 56 - 40 = 16 wide and 24 high.
        auto a = std::make_unique<nDraw::ExternalRegion>(JxRect{0, 0, 32, 16}, false);
        auto b = std::make_unique<nDraw::ExternalRegion>(JxRect{40, 0, 56, 24}, false);
        EXPECT_EQ(mRender->getExternalRegionCount(), 2u);
        fillBackBuffer(*mRender, *a, 0xff102030u);
        fillBackBuffer(*mRender, *b, 0xff405060u);
        EXPECT_FALSE(shownFrame(*a, 0xff102030u).presented);
        // Counts main presents: with two regions alive, one frame still raises it by exactly one.
        const uint32_t presents = mRender->getPresentCount();
        runFrame();
        EXPECT_EQ(mRender->getPresentCount(), presents + 1);
        EXPECT_TRUE(shownFrame(*a, 0xff102030u).uniform);
        const Shown shownB = shownFrame(*b, 0xff405060u);
        EXPECT_TRUE(shownB.uniform);
        EXPECT_EQ(shownB.width, 16u);
        EXPECT_EQ(shownB.height, 24u);
        // A region gone is presented no more; the other still is.
        a.reset();
        EXPECT_EQ(mRender->getExternalRegionCount(), 1u);
        // A fresh colour tells a new present from the frame left by the previous one.
        fillBackBuffer(*mRender, *b, 0xff708090u);
        runFrame();
        EXPECT_TRUE(shownFrame(*b, 0xff708090u).uniform);
        b.reset();
        mRender.reset();
    }});
}

TEST_F(ExternalRegionTest, ReleaseAndRestoreMakeSwapChainBackBufferAndViewAgain) {
    run({[&] {
        startRender();
        auto region = std::make_unique<nDraw::ExternalRegion>(JxRect{1280, 0, 2560, 720}, false);
        ASSERT_NE(region->getSwapChain(), nullptr);
        // Weak, so it can show that the chain is really destroyed and not merely dropped by the
        // region while another owner holds it.
        std::weak_ptr<gpu::SwapChain> before = region->getSwapChain();

        // Runs the renderer's release and restore halves directly, without a device reset between
        // them, so the state in the middle can be examined.
        mRender->releaseBufferDeviceObjects();
        EXPECT_EQ(region->getSwapChain(), nullptr);
        EXPECT_EQ(region->getBackBuffer(), nullptr);
        EXPECT_EQ(region->getView(), nullptr);
        EXPECT_TRUE(before.expired());
        EXPECT_TRUE(region->isRestorePending());
        region->present();  // nothing to present between the two

        mRender->restoreBufferDeviceObjects();
        EXPECT_FALSE(region->isRestorePending());
        ASSERT_NE(region->getSwapChain(), nullptr);
        EXPECT_EQ(region->getSwapChain()->parameters().backBufferWidth, 1280u);
        EXPECT_EQ(region->getSwapChain()->parameters().backBufferHeight, 720u);
        ASSERT_NE(region->getBackBuffer(), nullptr);
        EXPECT_EQ(region->getBackBuffer(), region->getSwapChain()->backBuffer());
        ASSERT_NE(region->getView(), nullptr);
        EXPECT_EQ(region->getView()->getWidth(), 1280u);
        EXPECT_EQ(region->getView()->getHeight(), 720u);
        EXPECT_EQ(region->getView()->getSurface(), region->getBackBuffer());
        region.reset();
        mRender.reset();
    }});
}

TEST_F(ExternalRegionTest, LostDeviceGivesNoSwapChainUntilTheReset) {
    run({[&] {
        startRender();
        // One region has its chain before the loss and the other is made during it, so the reset
        // has to remake one chain and create the other for the first time.
        auto kept = std::make_unique<nDraw::ExternalRegion>(JxRect{0, 0, 64, 32}, false);
        mRender->getDevice()->forceLost(0);
        runFrame();  // the present finds the device lost
        EXPECT_TRUE(mRender->isDeviceLost());
        // The window does not depend on the device and is made at once; the chain is held back by
        // the isDeviceLost test in createSwapChain.
        auto late = std::make_unique<nDraw::ExternalRegion>(JxRect{0, 40, 48, 56}, false);
        EXPECT_NE(late->getWindow(), 0u);
        EXPECT_EQ(late->getSwapChain(), nullptr);
        EXPECT_EQ(late->getView(), nullptr);

        // The display update resets the device; both regions then have their swap chains.
        const uint32_t resets = mRender->getResetCount();
        mRender->updateDisplay();
        EXPECT_GT(mRender->getResetCount(), resets);
        EXPECT_FALSE(mRender->isDeviceLost());
        ASSERT_NE(late->getSwapChain(), nullptr);
        // The chain made late still takes its size from the stored rectangle: 48 - 0 = 48 wide and
        // 56 - 40 = 16 high.
        EXPECT_EQ(late->getSwapChain()->parameters().backBufferWidth, 48u);
        EXPECT_EQ(late->getSwapChain()->parameters().backBufferHeight, 16u);
        ASSERT_NE(late->getView(), nullptr);
        ASSERT_NE(kept->getSwapChain(), nullptr);
        ASSERT_NE(kept->getView(), nullptr);
        // Drawing and presenting through the late chain shows that it works after the reset, not
        // just that it exists.
        fillBackBuffer(*mRender, *late, 0xff806040u);
        runFrame();
        EXPECT_TRUE(shownFrame(*late, 0xff806040u).uniform);
        late.reset();
        kept.reset();
        mRender.reset();
    }});
}

}  // namespace
