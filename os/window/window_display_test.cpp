// SDL windows on a private X display: frames presented into a window as the X server shows them
// (whole, at the frame's size and stretched over a client area of another size), and the window
// thread's sleep, which input through the server and wakes from other threads end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "os/gpu/gpu_device.h"
#include "os/window/window.h"
#include "os/window/x_display_test_support.h"

namespace {

constexpr gpu::Rgba8 kPresentLeft{0, 0, 255, 255};
constexpr gpu::Rgba8 kPresentRight{255, 0, 0, 255};

// The display and SDL's video on it, for one test.
class WindowDisplayTest : public ::testing::Test {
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

TEST_F(WindowDisplayTest, TheWindowShowsTheFrameAtItsOwnSizeAndStretched) {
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

// A shown window of the given title whose X window the client has found.
struct ShownWindow {
    os::WindowHandle handle = 0;
    Window x = 0;
};

ShownWindow showFound(os::test::XClient& client, const char* title) {
    ShownWindow w;
    os::WindowDesc desc;
    desc.title = title;
    desc.width = 64;
    desc.height = 32;
    w.handle = os::createWindow(desc);
    if (!w.handle) return w;
    os::showWindow(w.handle, os::ShowCommand::Normal);
    os::test::waitUntil(std::chrono::seconds(20), [&] {
        os::Message m;
        while (os::peekMessage(&m, true)) os::dispatchMessage(m);
        w.x = client.findWindow(title);
        return w.x != 0;
    });
    return w;
}

// Takes every queued message; whether one of them had `code`.
bool drainFor(uint32_t code) {
    bool found = false;
    os::Message m;
    while (os::peekMessage(&m, true)) {
        found = found || m.code == code;
        os::dispatchMessage(m);
    }
    return found;
}

constexpr uint32_t kLongWaitMs = 20'000;

TEST_F(WindowDisplayTest, AWakeFromAnotherThreadEndsTheWindowThreadsSleep) {
    const ShownWindow w = showFound(*mClient, "wake test");
    ASSERT_NE(w.x, 0u);
    drainFor(os::kMsgNull);
    os::waitMessage(0);  // a wake left from showing the window
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> woke{false};
        std::thread waker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            woke = true;
            os::wakeWindowThread();
        });
        const auto start = std::chrono::steady_clock::now();
        // Native events (the window's own) may end a sleep first: sleep again until the wake.
        for (;;) {
            const bool ended = os::waitMessage(kLongWaitMs);
            drainFor(os::kMsgNull);
            if (!ended || woke.load()) break;
        }
        waker.join();
        EXPECT_TRUE(woke.load());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
    }
    os::destroyWindow(w.handle);
}

// Wakes come in bursts, some while the window thread is between its sleep's end and its return:
// a wake already answered must not end a later sleep with nothing arrived.
TEST_F(WindowDisplayTest, ASleepEndsWithSomethingArrivedAfterBurstsOfWakes) {
    const ShownWindow w = showFound(*mClient, "burst test");
    ASSERT_NE(w.x, 0u);
    drainFor(os::kMsgNull);
    os::waitMessage(0);
    constexpr int kRounds = 1000;
    std::atomic<int> answered{0};
    std::thread waker([&] {
        for (int round = 0; round < kRounds; ++round) {
            while (answered.load() < round) std::this_thread::yield();
            for (int i = 0; i < 3; ++i) os::wakeWindowThread();
        }
    });
    int emptyEnds = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (!os::waitMessage(kLongWaitMs)) ++emptyEnds;
        drainFor(os::kMsgNull);
        answered = round + 1;
    }
    waker.join();
    EXPECT_EQ(emptyEnds, 0);
    os::destroyWindow(w.handle);
}

TEST_F(WindowDisplayTest, AKeyTypedThroughTheServerEndsTheSleepAndArrives) {
    if (!mClient->hasXTest()) GTEST_SKIP() << "no XTest extension";
    const ShownWindow w = showFound(*mClient, "key test");
    ASSERT_NE(w.x, 0u);
    mClient->focus(w.x);
    bool pressed = false;
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        os::test::XClient client(mDisplay.name());
        client.keys({"a"}, true);
        client.keys({"a"}, false);
    });
    const auto start = std::chrono::steady_clock::now();
    while (!pressed && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kLongWaitMs)) {
        // Nothing else wakes this thread: the key itself must end the sleep.
        if (!os::waitMessage(kLongWaitMs)) break;
        pressed = drainFor(os::kMsgKeyDown);
    }
    typist.join();
    EXPECT_TRUE(pressed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
    os::destroyWindow(w.handle);
}

}  // namespace
