// The `arena` program as a person meets it: in a real X window on a private virtual display
// (Xvfb), keys typed through the X server, the window's pixels read back from the X server.
//
// The program holds at its last frame (--frames N --hold) and saves that frame itself
// (--screenshot N:FILE); the window must then show exactly that picture. Screenshots of every
// few frames serve as the test's frame clock: a key stays down until the program has run
// frames past the press, however fast or slow it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/file/file_test_support.h"
#include "os/gpu/gpu_golden_test_support.h"
#include "os/gpu/gpu_png.h"
#include "os/window/x_display_test_support.h"

namespace {

using namespace std::chrono_literals;
using os::test::waitUntil;

// Bounds of the waits against hangs: far beyond what a loaded machine or a sanitizer build needs.
constexpr auto kStartLimit = 60s;
constexpr auto kRunLimit = 900s;
constexpr auto kShowLimit = 60s;
// How long a key waits for the program's answer before it is pressed again.
constexpr auto kKeyAnswerLimit = 10s;

// The service-mode program's window.
constexpr char kServiceTitle[] = "TestMode";

// Frames between two screenshots of the frame clock.
constexpr uint32_t kClockStep = 10;

// Key symbols of the default key map (platform/desktop/desktop_board.cpp).
const std::vector<std::string> kCoins = {"5", "6"};
const std::vector<std::string> kStart1 = {"1"}, kStart2 = {"2"};
const std::vector<std::string> kPunches = {"Control_L", "a"};  // 1P and 2P button 1
const std::vector<std::string> kRight1 = {"Right"};

uint32_t litPixels(const std::vector<gpu::Rgba8>& pixels) {
    return uint32_t(std::count_if(pixels.begin(), pixels.end(), [](const gpu::Rgba8& p) {
        return std::max({p.r, p.g, p.b}) >= 24;
    }));
}

// One run of the program in a window on its own display.
class ArenaInWindow {
public:
    explicit ArenaInWindow(const os::test::TempDir& dir) : mDir(dir) {}

    // Starts the display and the program for `frames` frames, held at the last one, with the
    // frame clock's screenshots when `clock` is set.
    void start(uint32_t frames, bool clock, const std::vector<std::string>& extra = {}) {
        mFrames = frames;
        std::string error;
        ASSERT_TRUE(mDisplay.start(1280, 800, kStartLimit, &error)) << error;
        std::vector<std::string> argv = {JX_ARENA_PROGRAM, "--video", "sdl", "--pause", "0",
                                         "--frames", std::to_string(frames), "--hold",
                                         "--run-dir", mDir.native("run"),
                                         "--screenshot", std::to_string(frames) + ":" + heldShot()};
        for (uint32_t f = kClockStep; clock && f < frames; f += kClockStep)
            argv.insert(argv.end(), {"--screenshot", std::to_string(f) + ":" + clockShot(f)});
        argv.insert(argv.end(), extra.begin(), extra.end());
        ASSERT_TRUE(mArena.start(argv,
                                 os::test::environmentWith("DISPLAY", mDisplay.name(),
                                                           {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "JX_VIDEO"}),
                                 mDir.native("out.txt").c_str()));
        mClient = std::make_unique<os::test::XClient>(mDisplay.name());
        ASSERT_TRUE(mClient->open()) << "no connection to " << mDisplay.name();
        ASSERT_TRUE(mClient->hasXTest());
        ASSERT_TRUE(waitUntil(kStartLimit, [&] { return mClient->findWindow("Arena") != 0; }))
            << "no window titled \"Arena\"\n"
            << output();
    }

    std::string heldShot() const { return mDir.native("held.png"); }
    std::string clockShot(uint32_t frame) const { return mDir.native("clock_" + std::to_string(frame) + ".png"); }
    std::string output() const { return mDir.read("out.txt"); }

    // The frames the program has run, as far as the frame clock shows (a multiple of its step).
    uint32_t framesRun() {
        while (mClockSeen + kClockStep < mFrames && mDir.exists("clock_" + std::to_string(mClockSeen + kClockStep) + ".png"))
            mClockSeen += kClockStep;
        return mClockSeen;
    }
    // Waits until the program has run `frames` frames; false when it ends or the bound passes.
    bool waitFrames(uint32_t frames) {
        return waitUntil(kRunLimit, [&] { return framesRun() >= frames || mArena.ended(); }) && !mArena.ended();
    }
    // Holds keys down while the program runs two steps of the frame clock (so at least one whole
    // frame reads them), then lets them go and waits a step.
    void tap(const std::vector<std::string>& keys) {
        if (const Window window = mClient->findWindow("Arena")) mClient->focus(window);
        const uint32_t now = framesRun();
        mClient->keys(keys, true);
        const bool seen = waitFrames(now + 2 * kClockStep);
        mClient->keys(keys, false);
        if (seen) waitFrames(framesRun() + kClockStep);
    }

    // Drags the mouse with `button` held across the window from (x0, y) to (x1, y) in `steps`
    // moves, a step of the frame clock between two of them, so that the program reads them as a
    // drag over several frames.
    void drag(unsigned button, int x0, int x1, int y, int steps) {
        const Window window = mClient->findWindow("Arena");
        if (!window) return;
        mClient->focus(window);
        mClient->pointerTo(window, x0, y);
        waitFrames(framesRun() + kClockStep);
        mClient->button(button, true);
        for (int i = 1; i <= steps; ++i) {
            mClient->pointerTo(window, x0 + (x1 - x0) * i / steps, y);
            waitFrames(framesRun() + kClockStep);
        }
        mClient->button(button, false);
        waitFrames(framesRun() + kClockStep);
    }
    // The program's own picture of the frame clock's last frame.
    std::vector<gpu::Rgba8> clockFrame() {
        std::vector<gpu::Rgba8> pixels;
        uint32_t w = 0, h = 0;
        std::string error;
        const uint32_t frame = framesRun();
        // The screenshot may still be being written: read until it is whole.
        waitUntil(kShowLimit, [&] { return gpu::readPng(clockShot(frame), pixels, &w, &h, &error); });
        return pixels;
    }

    // The test switch (F2) typed into the game's window ends the game and brings up the
    // service-mode program's window; there `keys` are typed one after another, each held a
    // moment as a person presses it. False (after a failure) when the window never shows.
    bool serviceMode(const std::vector<std::string>& keys) {
        if (const Window window = mClient->findWindow("Arena")) mClient->focus(window);
        mClient->keys({"F2"}, true);
        const bool shown = waitUntil(kStartLimit, [&] { return mClient->findWindow(kServiceTitle) != 0; });
        mClient->keys({"F2"}, false);
        EXPECT_TRUE(shown) << "no service-mode window\n" << output();
        if (!shown) return false;
        // Its menu drawn before the first key.
        std::vector<gpu::Rgba8> before;
        const bool drawn = waitUntil(kShowLimit, [&] { return grabShown(&before); });
        EXPECT_TRUE(drawn) << "the service-mode window shows nothing\n" << output();
        if (!drawn) return false;
        // Each key is pressed until the window shows its effect (the cursor moved, or the window
        // closed): a key the program had not yet been reading is pressed again.
        for (const std::string& key : keys) {
            bool answered = false;
            for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
                if (const Window window = mClient->findWindow(kServiceTitle)) mClient->focus(window);
                mClient->keys({key}, true);
                std::this_thread::sleep_for(150ms);
                mClient->keys({key}, false);
                std::vector<gpu::Rgba8> now;
                answered = waitUntil(kKeyAnswerLimit, [&] {
                    if (!mClient->findWindow(kServiceTitle)) return true;
                    return grabShown(&now) && now != before;
                });
                if (answered && !now.empty()) before = now;
            }
            EXPECT_TRUE(answered) << "service mode did not answer " << key << "\n" << output();
            if (!answered) return false;
        }
        return true;
    }
    // The service-mode window's picture (found again each time: a renderer may make the window
    // anew), when it can be read and is not all black.
    bool grabShown(std::vector<gpu::Rgba8>* pixels) {
        uint32_t w = 0, h = 0;
        const Window window = mClient->findWindow(kServiceTitle);
        if (!window || !mClient->grab(window, pixels, &w, &h)) return false;
        for (const gpu::Rgba8& p : *pixels)
            if (p.r || p.g || p.b) return true;
        return false;
    }
    // Whether the service-mode window has gone and the game's window is back.
    bool gameIsBack() {
        return waitUntil(kStartLimit, [&] {
            return mClient->findWindow(kServiceTitle) == 0 && mClient->findWindow("Arena") != 0;
        });
    }

    // Waits for the program's own picture of the held frame.
    void readHeldFrame(std::vector<gpu::Rgba8>* pixels) {
        uint32_t w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(waitUntil(kRunLimit, [&] { return gpu::readPng(heldShot(), *pixels, &w, &h, &error) || mArena.ended(); }) &&
                    !mArena.ended())
            << "no screenshot of frame " << mFrames << ": " << error << "\n"
            << output();
        ASSERT_EQ(w, 1280u);
        ASSERT_EQ(h, 768u);
    }

    // The window, read back from the X server, shows `expected` exactly (it draws the held frame
    // on its own thread, so it is waited for).
    void expectWindowShows(const std::vector<gpu::Rgba8>& expected) {
        std::vector<gpu::Rgba8> shown;
        uint32_t w = 0, h = 0;
        const bool same = waitUntil(kShowLimit, [&] {
            // Found again each time: a renderer may make the window anew.
            const Window window = mClient->findWindow("Arena");
            return window && mClient->grab(window, &shown, &w, &h) && shown.size() == expected.size() &&
                   std::equal(shown.begin(), shown.end(), expected.begin(), [](const gpu::Rgba8& a, const gpu::Rgba8& b) {
                       return a.r == b.r && a.g == b.g && a.b == b.b;
                   });
        });
        ASSERT_EQ(w, 1280u);
        ASSERT_EQ(h, 768u);
        uint32_t differing = 0;
        for (size_t i = 0; i < shown.size() && i < expected.size(); ++i)
            differing += gpu::test::channelDifference(shown[i], expected[i]) > 0;
        EXPECT_TRUE(same) << differing << " of " << shown.size() << " pixels of the window differ from frame "
                          << mFrames << "; " << litPixels(shown) << " of them are not black";
        EXPECT_GT(litPixels(shown), shown.size() / 10) << "the window is black";
    }

    // Closes the program as the system would (SIGTERM reaches it as a close request): it ends
    // with exit code 0 after exactly the frames asked for.
    void close() {
        mArena.signal(SIGTERM);
        ASSERT_TRUE(mArena.waitEnd(kStartLimit)) << output();
        EXPECT_EQ(mArena.exitCode(), 0) << output();
        EXPECT_NE(output().find("arena: sdl video, " + std::to_string(mFrames) + " frames"), std::string::npos)
            << output();
    }

private:
    const os::test::TempDir& mDir;
    os::test::VirtualDisplay mDisplay;
    os::test::ChildProcess mArena;
    std::unique_ptr<os::test::XClient> mClient;
    uint32_t mFrames = 0;
    uint32_t mClockSeen = 0;
};

class ArenaWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!os::test::VirtualDisplay::available()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(mDir.path().empty());
    }
    os::test::TempDir mDir;
};

// The attract loop: the window shows the frame the program holds at, pixel for pixel as the
// program saved it, under the game's name. Its profile gives each of the game thread's stages
// a time of its own: none below zero, together within the frame's update (the rendering thread
// plays the frames beside them).
TEST_F(ArenaWindowTest, TheWindowShowsTheProgramsOwnPictureOfTheFrame) {
    ArenaInWindow arena(mDir);
    ASSERT_NO_FATAL_FAILURE(arena.start(150, false, {"--profile", mDir.native("profile.csv")}));
    std::vector<gpu::Rgba8> held;
    ASSERT_NO_FATAL_FAILURE(arena.readHeldFrame(&held));
    ASSERT_NO_FATAL_FAILURE(arena.expectWindowShows(held));
    arena.close();
    std::ifstream in(mDir.native("profile.csv"));
    std::string line;
    ASSERT_TRUE(std::getline(in, line)) << "no profile";
    uint32_t rows = 0;
    for (; std::getline(in, line); ++rows) {
        std::vector<double> v;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) v.push_back(std::stod(f));
        ASSERT_GE(v.size(), 5u) << line;
        const double update = v[1], logic = v[2], record = v[3], presentCall = v[4];
        for (double stage : {logic, record, presentCall}) EXPECT_GE(stage, -0.001) << line;
        EXPECT_LE(logic + record + presentCall, update + 0.005) << line;
    }
    EXPECT_EQ(rows, 150u);
}

// Whether both side panels show their fighters: in the attract loop and at the select they
// stand in the game's blue, in a match in the warm colours of the fighters' panels.
bool showsTheFight(const std::vector<gpu::Rgba8>& frame) {
    for (const uint32_t x0 : {20u, 1140u}) {
        uint32_t r = 0, b = 0, n = 0;
        for (uint32_t y = 560; y < 700; y += 4)
            for (uint32_t x = x0; x < x0 + 120; x += 4, ++n) {
                r += frame[y * 1280 + x].r;
                b += frame[y * 1280 + x].b;
            }
        if (r <= b + 30 * n) return false;
    }
    return true;
}

// Coins, starts and punches typed through the X server start a two-player fight; the window
// shows the held frame of the fight exactly as the program saved it.
TEST_F(ArenaWindowTest, KeysThroughTheXServerStartAFightThatTheWindowShows) {
    uint32_t w = 0, h = 0;
    std::string error;
    // Enough frames for the fight to start on a machine that keeps sixty a second, also when a
    // busy machine delivers the typed keys late.
    constexpr uint32_t kFrames = 1500;
    ArenaInWindow arena(mDir);
    ASSERT_NO_FATAL_FAILURE(arena.start(kFrames, true));
    ASSERT_TRUE(arena.waitFrames(30)) << arena.output();
    arena.tap(kCoins);
    arena.tap(kStart1);
    arena.tap(kStart2);
    // The select: both sides choose with a punch (2P's start again in case it joined late),
    // until the program's pictures show the fight.
    bool fight = false;
    while (!fight && arena.framesRun() + 8 * kClockStep < kFrames) {
        arena.tap(kPunches);
        arena.tap(kStart2);
        std::vector<gpu::Rgba8> frame;
        fight = gpu::readPng(arena.clockShot(arena.framesRun()), frame, &w, &h, &error) &&
                frame.size() == 1280u * 768u && showsTheFight(frame);
    }
    ASSERT_TRUE(fight) << "no fight by frame " << arena.framesRun() << "\n" << arena.output();
    // 1P walks up to 2P and punches.
    arena.tap(kRight1);
    arena.tap({"Control_L"});

    std::vector<gpu::Rgba8> held;
    ASSERT_NO_FATAL_FAILURE(arena.readHeldFrame(&held));
    EXPECT_TRUE(showsTheFight(held));
    ASSERT_NO_FATAL_FAILURE(arena.expectWindowShows(held));
    arena.close();
}

// The test switch typed in the game's window starts service mode in its own window, which takes
// the keys: up from its first row to the exit row, and button 1 leaves it. The game then starts
// again in its window, runs on and shows its frames.
TEST_F(ArenaWindowTest, TheTestSwitchStartsServiceModeWhichTakesKeysAndGivesTheGameBack) {
    constexpr uint32_t kFrames = 200;
    ArenaInWindow arena(mDir);
    ASSERT_NO_FATAL_FAILURE(arena.start(kFrames, true));
    ASSERT_TRUE(arena.waitFrames(30)) << arena.output();
    const uint32_t before = arena.framesRun();
    ASSERT_TRUE(arena.serviceMode({"Up", "Control_L"}));
    ASSERT_TRUE(arena.gameIsBack()) << "service mode did not end by its exit row\n" << arena.output();
    EXPECT_NE(arena.output().find("exit state 3"), std::string::npos) << arena.output();
    ASSERT_TRUE(arena.waitFrames(before + 3 * kClockStep)) << arena.output();
    std::vector<gpu::Rgba8> held;
    ASSERT_NO_FATAL_FAILURE(arena.readHeldFrame(&held));
    ASSERT_NO_FATAL_FAILURE(arena.expectWindowShows(held));
    arena.close();
}

// Pixels that differ between two pictures of the viewer below its status line (whose numbers
// change from frame to frame).
uint32_t differingBelowStatus(const std::vector<gpu::Rgba8>& a, const std::vector<gpu::Rgba8>& b) {
    uint32_t n = 0;
    if (a.size() != b.size() || a.size() != size_t(1280) * 768) return uint32_t(a.size() + b.size());
    for (size_t i = size_t(48) * 1280; i < a.size(); ++i) n += gpu::test::channelDifference(a[i], b[i]) > 0;
    return n;
}

// The viewer in a window: an arrow key typed through the X server turns the camera, a mouse drag
// with the left button turns it further; each changes the picture (below the status line); the
// window then shows the held frame exactly as the program saved it.
TEST_F(ArenaWindowTest, TheViewersCameraTurnsWithAKeyAndAMouseDrag) {
    constexpr uint32_t kFrames = 900;
    ArenaInWindow arena(mDir);
    ASSERT_NO_FATAL_FAILURE(arena.start(kFrames, true, {"--viewer", "effects"}));
    ASSERT_TRUE(arena.waitFrames(30)) << arena.output();
    const std::vector<gpu::Rgba8> before = arena.clockFrame();
    arena.tap({"Right"});
    const std::vector<gpu::Rgba8> turned = arena.clockFrame();
    EXPECT_GT(differingBelowStatus(before, turned), 10000u) << "the arrow key did not turn the camera";
    arena.drag(1, 500, 800, 400, 6);
    const std::vector<gpu::Rgba8> dragged = arena.clockFrame();
    EXPECT_GT(differingBelowStatus(turned, dragged), 10000u) << "the drag did not turn the camera";
    ASSERT_LT(arena.framesRun() + 2 * kClockStep, kFrames) << "the program ran out of frames";
    std::vector<gpu::Rgba8> held;
    ASSERT_NO_FATAL_FAILURE(arena.readHeldFrame(&held));
    EXPECT_GT(differingBelowStatus(before, held), 10000u);
    ASSERT_NO_FATAL_FAILURE(arena.expectWindowShows(held));
    arena.close();
}

}  // namespace
