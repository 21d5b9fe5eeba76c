#include "os/input/input.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "os/input/pad.h"
#include "os/window/sdl_events_lock.h"
#include "os/window/window.h"

namespace {

class InputTest : public ::testing::Test {
protected:
    void SetUp() override { os::input::reset(); }
    void TearDown() override { os::input::reset(); }

    static bool keyDown(uint8_t code) {
        uint8_t keys[os::input::kKeyCount];
        os::input::readKeyboard(keys);
        return keys[code] != 0;
    }
    // SDL's offscreen or dummy video; false when neither starts here.
    static bool startSdlHeadless() {
        for (const char* name : {"offscreen", "dummy"})
            if (os::initVideo(name, true)) return true;
        return false;
    }
    // Hands the queued messages over.
    static void pump() {
        os::Message message;
        while (os::peekMessage(&message, true)) {
        }
    }
};

TEST_F(InputTest, ScancodesMapToDeviceKeyCodes) {
    struct Case {
        uint32_t scancode;  // USB HID usage
        uint8_t code;
    };
    const Case cases[] = {
        {4, 0x1E},    // A
        {29, 0x2C},   // Z
        {30, 0x02},   // 1
        {39, 0x0B},   // 0
        {40, 0x1C},   // Return
        {41, 0x01},   // Escape
        {58, 0x3B},   // F1
        {69, 0x58},   // F12
        {70, 0xB7},   // Print Screen
        {82, 0xC8},   // Up
        {88, 0x9C},   // keypad Enter
        {98, 0x52},   // keypad 0
        {100, 0x56},  // the key beside Left Shift
        {135, 0x73},  // International 1
        {137, 0x7D},  // International 3 (yen)
        {224, 0x1D},  // Left Control
        {225, 0x2A},  // Left Shift
        {228, 0x9D},  // Right Control
        {230, 0xB8},  // Right Alt
        {231, 0xDC},  // Right GUI
        {0, 0},       // none
        {232, 0},     // beyond the table
        {0xFFFFFFFF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(os::input::keyCodeFromScancode(c.scancode), c.code) << c.scancode;
    // Every code reached has a single usage except the two backslash positions.
    uint32_t owners[256] = {};
    for (uint32_t usage = 0; usage < 232; ++usage)
        if (uint8_t code = os::input::keyCodeFromScancode(usage)) ++owners[code];
    for (uint32_t code = 0; code < 256; ++code)
        EXPECT_LE(owners[code], code == 0x2B ? 2u : 1u) << code;
}

TEST_F(InputTest, KeysFollowInjectionAndFocusLossReleasesThem) {
    os::input::injectScancode(4, true);
    os::input::injectKey(0x2A, true);
    EXPECT_TRUE(keyDown(0x1E));
    EXPECT_TRUE(keyDown(0x2A));
    os::input::injectScancode(4, false);
    EXPECT_FALSE(keyDown(0x1E));
    os::input::injectFocusLost();
    EXPECT_FALSE(keyDown(0x2A));
}

TEST_F(InputTest, ATapBetweenTwoReadsShowsInTheNextReadOnly) {
    os::input::injectScancode(4, true);
    os::input::injectScancode(4, false);
    os::input::injectKey(0x2A, true);
    os::input::injectKey(0x2A, false);
    os::input::injectKey(0x2A, true);
    uint8_t keys[os::input::kKeyCount];
    ASSERT_TRUE(os::input::readKeyboard(keys));
    EXPECT_EQ(keys[0x1E], 0x80) << "the tapped key";
    EXPECT_EQ(keys[0x2A], 0x80) << "the key tapped and held again";
    ASSERT_TRUE(os::input::readKeyboard(keys));
    EXPECT_EQ(keys[0x1E], 0) << "the tap shows once";
    EXPECT_EQ(keys[0x2A], 0x80) << "still held";
    os::input::injectKey(0x2A, false);
    os::input::injectKey(0x1E, true);
    os::input::injectFocusLost();
    ASSERT_TRUE(os::input::readKeyboard(keys));
    EXPECT_EQ(keys[0x1E], 0) << "a focus loss drops the presses not yet read";
    EXPECT_EQ(keys[0x2A], 0);
}

TEST_F(InputTest, ALostDeviceReadsNothing) {
    os::input::injectKey(0x1E, true);
    os::input::injectMouseButton(0, true);
    os::input::injectMouseMotion(5, 6, 1, 1);
    os::input::setDeviceLost(true);
    uint8_t keys[os::input::kKeyCount];
    std::memset(keys, 0xAA, sizeof(keys));
    EXPECT_FALSE(os::input::readKeyboard(keys));
    for (uint8_t k : keys) EXPECT_EQ(k, 0);
    os::input::MouseState m;
    EXPECT_FALSE(os::input::readMouse(&m));
    EXPECT_EQ(m.x, 5);
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.buttons[0], 0);
    os::input::setDeviceLost(false);
    EXPECT_TRUE(keyDown(0x1E));
}

TEST_F(InputTest, MouseMovementAddsUpUntilReadAndPressesAreLatched) {
    os::input::injectMouseMotion(10, 20, 3, -2);
    os::input::injectMouseMotion(12, 19, 2, -1);
    os::input::injectMouseWheel(2);
    os::input::injectMouseWheel(-1);
    os::input::MouseState m;
    ASSERT_TRUE(os::input::readMouse(&m));
    EXPECT_EQ(m.x, 12);
    EXPECT_EQ(m.y, 19);
    EXPECT_EQ(m.dx, 5);
    EXPECT_EQ(m.dy, -3);
    EXPECT_EQ(m.wheel, os::input::kWheelDelta);
    ASSERT_TRUE(os::input::readMouse(&m));
    EXPECT_EQ(m.dx, 0);
    EXPECT_EQ(m.wheel, 0);
    EXPECT_EQ(m.x, 12);

    // A click between two queries shows once; a held button every time.
    os::input::injectMouseButton(2, true);
    os::input::injectMouseButton(2, false);
    os::input::injectMouseButton(0, true);
    EXPECT_EQ(os::input::takeMouseButtonPresses(), 0x5u);
    EXPECT_EQ(os::input::takeMouseButtonPresses(), 0x1u);
    os::input::injectMouseButton(8, true);  // out of range: ignored
    EXPECT_EQ(os::input::takeMouseButtonPresses(), 0x1u);
}

// With SDL video running, focus loss coming through SDL reaches the raw state.
TEST_F(InputTest, SdlFocusLossReleasesKeysWhileAttached) {
    if (!startSdlHeadless()) GTEST_SKIP() << "no SDL headless video";
    os::input::attach();
    os::WindowDesc desc;
    const os::WindowHandle window = os::createWindow(desc);
    ASSERT_NE(window, 0u);
    os::input::injectKey(0x1E, true);
    ASSERT_TRUE(os::injectWindowEvent(window, os::WindowEvent::FocusLost));
    os::Message message;
    while (os::peekMessage(&message, true)) {
    }
    EXPECT_FALSE(keyDown(0x1E));

    // Once detached, SDL events no longer touch the state.
    os::input::detach();
    os::input::injectKey(0x1E, true);
    ASSERT_TRUE(os::injectWindowEvent(window, os::WindowEvent::FocusLost));
    while (os::peekMessage(&message, true)) {
    }
    EXPECT_TRUE(keyDown(0x1E));
    os::destroyWindow(window);
    os::quitVideo();
}

// A reader attached before SDL video starts (a program's keyboard made before its window) gets
// the keys SDL takes in once video runs, and again after video stopped and started anew.
TEST_F(InputTest, AReaderAttachedBeforeSdlVideoStartsSeesItsKeys) {
    constexpr uint32_t kUsageDown = 81;
    os::input::attach();
    for (int round = 0; round < 2; ++round) {
        if (!startSdlHeadless()) {
            os::input::detach();
            GTEST_SKIP() << "no SDL headless video";
        }
        const os::WindowHandle window = os::createWindow(os::WindowDesc{});
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(os::injectKeyEvent(window, kUsageDown, true));
        pump();
        EXPECT_TRUE(keyDown(0xD0)) << "round " << round;
        ASSERT_TRUE(os::injectKeyEvent(window, kUsageDown, false));
        pump();
        EXPECT_FALSE(keyDown(0xD0)) << "round " << round;
        os::destroyWindow(window);
        os::quitVideo();
    }
    os::input::detach();
}

// A key still held when SDL video stops is released: the release would come to no window, and a
// program that starts its video again (the game after the service program) must not see it held.
TEST_F(InputTest, KeysHeldWhenSdlVideoStopsAreReleased) {
    if (!startSdlHeadless()) GTEST_SKIP() << "no SDL headless video";
    os::input::attach();
    const os::WindowHandle window = os::createWindow(os::WindowDesc{});
    ASSERT_NE(window, 0u);
    constexpr uint32_t kUsageF2 = 59;
    ASSERT_TRUE(os::injectKeyEvent(window, kUsageF2, true));
    pump();
    ASSERT_TRUE(keyDown(0x3C));
    os::quitVideo();
    EXPECT_FALSE(keyDown(0x3C));
    os::input::detach();
}

TEST_F(InputTest, InjectionWorksOnTheNullBackEnd) {
    ASSERT_TRUE(os::initVideo("null", true));
    os::input::attach();
    os::input::injectKey(0x1C, true);
    os::input::injectMouseButton(1, true);
    EXPECT_TRUE(keyDown(0x1C));
    os::input::MouseState m;
    ASSERT_TRUE(os::input::readMouse(&m));
    EXPECT_EQ(m.buttons[1], 0x80);
    os::input::detach();
    os::quitVideo();
}

}  // namespace

// Pads start and stop SDL's controller subsystem on the game thread while the window thread
// pumps SDL's events: quitting the subsystem frees locks the pump takes, so the two must never
// overlap (a crash, or a ThreadSanitizer report, here).
TEST_F(InputTest, PadsAttachAndDetachWhileTheWindowThreadPumpsEvents) {
    std::atomic<int> ready{0};  // 1 pumping, -1 no headless video
    std::atomic<bool> stop{false};
    std::thread windowThread([&] {
        bool started = false;
        for (const char* name : {"offscreen", "dummy"})
            if (!started && os::initVideo(name, true)) started = true;
        const os::WindowHandle window = started ? os::createWindow(os::WindowDesc{}) : 0;
        if (!window) {
            if (started) os::quitVideo();
            os::releaseSdlThreadState();  // a thread SDL did not make, as os::Thread does
            ready = -1;
            return;
        }
        ready = 1;
        os::Message message;
        while (!stop.load())
            while (os::peekMessage(&message, true)) {
            }
        os::destroyWindow(window);
        os::quitVideo();
        os::releaseSdlThreadState();
    });
    while (ready.load() == 0) std::this_thread::yield();
    if (ready.load() < 0) {
        windowThread.join();
        GTEST_SKIP() << "no SDL headless video";
    }
    for (int i = 0; i < 40; ++i) {
        os::pad::attach();
        os::pad::GamepadState state;
        EXPECT_FALSE(os::pad::getState(0, &state));  // no controller on this machine
        os::pad::detach();
    }
    stop = true;
    windowThread.join();
}
