// Frames presented into a real X window, read back from the X server: the window shows the frame
// whole, at its own size and stretched over a client area of another size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "os/gpu/gpu_device.h"
#include "os/window/window.h"
#include "os/window/x_display_test_support.h"

namespace {

constexpr gpu::Rgba8 kPresentLeft{0, 0, 255, 255};
constexpr gpu::Rgba8 kPresentRight{255, 0, 0, 255};

// The display and SDL's video on it, for one test.
class PresentWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!os::test::VirtualDisplay::available()) GTEST_SKIP() << "Xvfb is not installed";
        std::string error;
        if (!mDisplay.start(320, 240, std::chrono::seconds(20), &error)) GTEST_SKIP() << error;
        setenv("DISPLAY", mDisplay.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (!os::initVideo("sdl", false)) GTEST_SKIP() << "SDL video does not start on the display";
        mClient = std::make_unique<os::test::XClient>(mDisplay.name());
        ASSERT_TRUE(mClient->open());
    }
    void TearDown() override {
        mClient.reset();
        os::quitVideo();
    }

    os::test::VirtualDisplay mDisplay;
    std::unique_ptr<os::test::XClient> mClient;
};

TEST_F(PresentWindowTest, TheWindowShowsTheFrameAtItsOwnSizeAndStretched) {
    struct Case {
        const char* title;
        int32_t width, height;  // the window's client area; the frame is 32 x 16
    };
    const Case cases[] = {{"present at the frame's size", 32, 16}, {"present stretched", 96, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        os::WindowDesc desc;
        desc.title = c.title;
        desc.width = c.width;
        desc.height = c.height;
        const os::WindowHandle window = os::createWindow(desc);
        ASSERT_NE(window, 0u);
        os::showWindow(window, os::ShowCommand::Normal);
        gpu::PresentParameters p;
        p.deviceWindow = window;
        p.backBufferWidth = 32;
        p.backBufferHeight = 16;
        p.presentationInterval = gpu::kPresentIntervalImmediate;
        std::unique_ptr<gpu::Device> device = gpu::Device::create(p, 0);
        ASSERT_TRUE(device);
        device->setKeepFrontBuffer(false);
        const gpu::Rect left{0, 0, 16, 16};
        // The left half one colour, the right half another, presented until the server shows it.
        Window shown = 0;
        std::vector<gpu::Rgba8> pixels;
        uint32_t w = 0, h = 0;
        const bool seen = os::test::waitUntil(std::chrono::seconds(20), [&] {
            os::Message m;
            while (os::peekMessage(&m, true)) os::dispatchMessage(m);
            device->clear(0, nullptr, gpu::ClearTarget, 0xFFFF0000, 1.0f, 0);
            device->clear(1, &left, gpu::ClearTarget, 0xFF0000FF, 1.0f, 0);
            device->present();
            if (!shown) shown = mClient->findWindow(c.title);
            return shown && mClient->grab(shown, &pixels, &w, &h) && w == uint32_t(c.width) &&
                   h == uint32_t(c.height) && pixels[0] == kPresentLeft && pixels.back() == kPresentRight;
        });
        ASSERT_TRUE(seen);
        // Every column of the window's left half shows the left colour, of its right half the
        // right one.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const gpu::Rgba8 expected = x < w / 2 ? kPresentLeft : kPresentRight;
                const gpu::Rgba8 got = pixels[size_t(y) * w + x];
                ASSERT_TRUE(got == expected) << "at " << x << ", " << y;
            }
        device.reset();
        os::destroyWindow(window);
    }
}

}  // namespace
