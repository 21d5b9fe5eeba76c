/*
 * Checks the service mode's main window on a headless video back-end, the error path of the PNG
 * writer, and the words the keyboard board makes from desktop keys. The window tests post messages
 * and drain the queue in the test body, so a posted command takes effect only when drainForQuit
 * dispatches it. The large-screen flag and the injected keys are state outside the tests, which is
 * why they are put back at the end.
 */
#include "servicemode/test_mode_program.h"

#include <gtest/gtest.h>

#include "os/input/input.h"
#include "platform/desktop/desktop_board.h"
#include "servicemode/gdi_surface.h"
#include "servicemode/keyboard_board.h"
#include "servicemode/test_mode_main_form.h"

namespace {

// The window on the headless "null" video back-end.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(os::initVideo("null", true)); }
    void TearDown() override {
        os::quitVideo();
        setLargeScreen(true);
    }
    // Takes the queued messages; true when the quit message came (its code in *exitCode).
    static bool drainForQuit(int64_t* exitCode) {
        os::Message m;
        while (os::peekMessage(&m, true)) {
            if (m.code == WM_QUIT) {
                *exitCode = int64_t(m.wParam);
                // Messages behind the quit message stay queued, and the quit message itself is not
                // dispatched.
                return true;
            }
            os::dispatchMessage(m);
        }
        return false;
    }
};

TEST_F(MainWindowTest, ScreenSizeFollowsTheLargeScreenFlag) {
    for (const bool large : {false, true}) {
        setLargeScreen(large);
        const os::WindowHandle window = createMainWindow(false);
        ASSERT_NE(window, 0u);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(os::getClientSize(window, &w, &h));
        EXPECT_EQ(w, large ? 1280 : 640);
        EXPECT_EQ(h, large ? 768 : 480);
        os::destroyWindow(window);
        // Takes out what the destruction queued, a quit message included, so that it does not meet
        // the window of the next pass.
        int64_t code = -1;
        drainForQuit(&code);
    }
}

TEST_F(MainWindowTest, CloseCommandDestroysTheWindowAndQuitsWithCode0) {
    setLargeScreen(false);
    const os::WindowHandle window = createMainWindow(false);
    ASSERT_NE(window, 0u);
    int64_t code = -1;
    os::postMessage(window, WM_COMMAND, 999);  // an unknown command does nothing
    EXPECT_FALSE(drainForQuit(&code));
    EXPECT_TRUE(os::isWindow(window));
    os::postMessage(window, WM_COMMAND, kCommandClose);
    EXPECT_TRUE(drainForQuit(&code));
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(os::isWindow(window));
}

TEST(WriteBackBufferPng, RefusesAPathThatCannotBeWritten) {
    GdiSurface surface(4, 4);
    std::string error;
    EXPECT_FALSE(writeBackBufferPng(surface, "/nonexistent-directory/shot.png", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

TEST(KeyboardBoard, DesktopKeysPlayTheFirstBoard) {
    os::input::reset();
    KeyboardBoard board;
    const struct {
        uint8_t key;
        uint32_t pad;
    } cases[] = {{0xC8, 0x0010}, {0xD0, 0x0040}, {0x1D, 0x8000}, {0x02, 0x0008},
                 {0x0A, 0x0001}, {0x3C, 0x0002}, {0x1E, 0}};  // "A" plays nothing
    for (const auto& c : cases) {
        os::input::injectKey(c.key, true);
        board.sample();
        EXPECT_EQ(board.mInput[0][0], desktopInputWordOfPad(c.pad)) << std::hex << int(c.key);
        // The expected word is that of one key alone, so the key is up again before the next pass.
        os::input::injectKey(c.key, false);
    }
    // Input is a level and not a latch: a sample after the last release must clear the word.
    board.sample();
    EXPECT_EQ(board.mInput[0][0], 0u);
    os::input::reset();
}

}  // namespace
