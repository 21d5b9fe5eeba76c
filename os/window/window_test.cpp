/*
 * Drives the windowing interface through its public calls and checks what a window procedure sees,
 * once per headless back-end. A test makes windows whose user pointer is a Recorder, causes
 * something by a call or an injected event, then pumps the queue on the window thread. The
 * procedure runs from that pump or from a direct send and appends to the Recorder, which the test
 * reads afterwards. initVideo has to come before any window is made, and its caller becomes the
 * window thread. The plain tests at the end cover back-end choice and point packing without the
 * fixture.
 */
#include "os/window/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "os/thread/thread.h"

namespace {

// The thread id sits beside the message fields so that a test can prove where the procedure ran,
// not just that it ran.
struct Seen {
    os::WindowHandle window;
    uint32_t code;
    uint64_t wParam;
    uint32_t thread;
};

// A window procedure that records what it sees. Close destroys the window, destroy posts the
// quit message with `quitCode`, and kMsgUser answers 42.
struct Recorder {
    std::vector<Seen> seen;
    int32_t quitCode = 0;
    // When false, destroying a window posts no quit message, so a test can keep pumping or post
    // the only quit message itself.
    bool quitOnDestroy = true;

    static intptr_t proc(void* user, const os::Message& m) {
        auto* self = static_cast<Recorder*>(user);
        // Recorded before the message is handled: the default close handling destroys the window,
        // and should that re-enter this procedure, close still stands before destroy in `seen`.
        self->seen.push_back({m.window, m.code, m.wParam, os::currentThreadId()});
        switch (m.code) {
            case os::kMsgDestroy:
                if (self->quitOnDestroy) os::postQuitMessage(self->quitCode);
                return 0;
            case os::kMsgUser:
                return 42;
            default:
                return os::defWindowProc(m);
        }
    }

    // Keeps the order of arrival, because the close test compares positions in the result.
    std::vector<uint32_t> codesFor(os::WindowHandle w) const {
        std::vector<uint32_t> codes;
        for (const Seen& s : seen)
            if (s.window == w) codes.push_back(s.code);
        return codes;
    }
    bool saw(os::WindowHandle w, uint32_t code, uint64_t wParam) const {
        for (const Seen& s : seen)
            if (s.window == w && s.code == code && s.wParam == wParam) return true;
        return false;
    }
};

// Dispatches everything queued; answers the quit code when kMsgQuit came, else -1.
int32_t pumpAll() {
    os::Message m;
    while (os::peekMessage(&m, true)) {
        // The quit message ends the pump and is not dispatched. A quit code of -1 would look like
        // "no quit", so the tests use codes of 0 and above.
        if (m.code == os::kMsgQuit) return static_cast<int32_t>(m.wParam);
        os::dispatchMessage(m);
    }
    return -1;
}

// Each test runs on every headless back-end that starts here.
class WindowTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The skip leaves SetUp and the test body does not run, so a back-end missing on this
        // machine is no failure. TearDown still runs, so quitVideo is also reached after a failed
        // start.
        if (!os::initVideo(GetParam(), false)) GTEST_SKIP() << GetParam() << " does not start";
        ASSERT_TRUE(os::isVideoHeadless());
    }
    void TearDown() override { os::quitVideo(); }

    os::WindowHandle make(Recorder& r, const char* title = "test", os::WindowHandle owner = 0,
                          uint32_t style = os::kWindowPopup) {
        os::WindowDesc d;
        d.title = title;
        d.x = 10;
        d.y = 20;
        d.width = 320;
        d.height = 240;
        d.style = style;
        d.owner = owner;
        d.proc = &Recorder::proc;
        // Recorder::proc gets this address back as `user`; without it the static procedure could
        // not tell which Recorder to fill.
        d.user = &r;
        return os::createWindow(d);
    }
};

TEST_P(WindowTest, ShownWindowBecomesActiveAndVisible) {
    Recorder r;
    os::WindowHandle w = make(r);
    ASSERT_NE(w, 0u);
    EXPECT_FALSE(os::isWindowVisible(w));
    EXPECT_EQ(os::getVideoBackendName(), std::string(GetParam()));

    // False is the expected answer for a window that was hidden until now, not a sign of failure:
    // the checks below require it to be visible.
    EXPECT_FALSE(os::showWindow(w, os::ShowCommand::Normal));
    EXPECT_EQ(pumpAll(), -1);
    EXPECT_TRUE(os::isWindowVisible(w));
    EXPECT_EQ(os::getActiveWindow(), w);
    EXPECT_TRUE(r.saw(w, os::kMsgShowWindow, 1));
    EXPECT_TRUE(r.saw(w, os::kMsgActivate, 1));

    int32_t width = 0, height = 0;
    ASSERT_TRUE(os::getClientSize(w, &width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    os::Rect rect;
    ASSERT_TRUE(os::getWindowRect(w, &rect));
    EXPECT_EQ(rect.right - rect.left, 320);  // no frame on a popup window
    EXPECT_EQ(os::getWindowTitle(w), "test");
}

TEST_P(WindowTest, ActivationMovesBetweenWindowsAndLeavesOnMinimize) {
    Recorder ra, rb;
    os::WindowHandle a = make(ra, "a");
    os::WindowHandle b = make(rb, "b");
    os::showWindow(a, os::ShowCommand::Normal);
    pumpAll();
    os::showWindow(b, os::ShowCommand::Normal);
    pumpAll();
    // kMsgActivate carries 0 in wParam for the window that loses activation and 1 for the one that
    // gains it.
    EXPECT_TRUE(ra.saw(a, os::kMsgActivate, 0));
    EXPECT_EQ(os::getActiveWindow(), b);

    os::showWindow(b, os::ShowCommand::Minimize);
    pumpAll();
    EXPECT_TRUE(os::isWindowMinimized(b));
    EXPECT_TRUE(rb.saw(b, os::kMsgSize, os::kSizeMinimized));
    EXPECT_TRUE(rb.saw(b, os::kMsgActivate, 0));
    // Window a is still shown, yet it does not take over: minimizing the active window leaves none
    // active.
    EXPECT_EQ(os::getActiveWindow(), 0u);

    os::showWindow(b, os::ShowCommand::Restore);
    pumpAll();
    EXPECT_FALSE(os::isWindowMinimized(b));
    EXPECT_EQ(os::getActiveWindow(), b);

    // Shown without activation: the active window stays.
    Recorder rc;
    os::WindowHandle c = make(rc, "c");
    os::showWindow(c, os::ShowCommand::NoActivate);
    pumpAll();
    EXPECT_TRUE(os::isWindowVisible(c));
    EXPECT_EQ(os::getActiveWindow(), b);
}

TEST_P(WindowTest, CloseRequestDestroysWindowAndEndsLoop) {
    Recorder r;
    r.quitCode = 7;
    os::WindowHandle w = make(r);
    os::showWindow(w, os::ShowCommand::Normal);
    // Only starts a chain: close request, kMsgClose, default handling, kMsgDestroy, and then the
    // Recorder posts quit with 7, which pumpAll returns.
    ASSERT_TRUE(os::injectWindowEvent(w, os::WindowEvent::CloseRequest));

    int32_t code = -1;
    // `code` stays negative until quit arrives. The turn limit makes a lost message fail the check
    // below instead of hanging the test.
    for (int turn = 0; turn < 100 && code < 0; ++turn) {
        code = pumpAll();
        if (code < 0) os::waitMessage(1);
    }
    EXPECT_EQ(code, 7);
    EXPECT_FALSE(os::isWindow(w));
    std::vector<uint32_t> codes = r.codesFor(w);
    auto close = std::find(codes.begin(), codes.end(), os::kMsgClose);
    auto destroy = std::find(codes.begin(), codes.end(), os::kMsgDestroy);
    ASSERT_NE(close, codes.end());
    // Without this check a missing destroy would go unnoticed: its iterator would be end(), and
    // any found close compares less than that.
    ASSERT_NE(destroy, codes.end());
    EXPECT_LT(close, destroy);
}

TEST_P(WindowTest, FocusEventsBecomeActivation) {
    Recorder r;
    os::WindowHandle w = make(r);
    // Shown without activation, so that only the injected FocusGained can make the window active.
    os::showWindow(w, os::ShowCommand::NoActivate);
    ASSERT_TRUE(os::injectWindowEvent(w, os::WindowEvent::FocusGained));
    pumpAll();
    EXPECT_EQ(os::getActiveWindow(), w);
    ASSERT_TRUE(os::injectWindowEvent(w, os::WindowEvent::FocusLost));
    pumpAll();
    EXPECT_EQ(os::getActiveWindow(), 0u);
    EXPECT_TRUE(r.saw(w, os::kMsgActivate, 1));
    EXPECT_TRUE(r.saw(w, os::kMsgActivate, 0));

    ASSERT_TRUE(os::injectWindowEvent(w, os::WindowEvent::Minimized));
    pumpAll();
    EXPECT_TRUE(os::isWindowMinimized(w));
    ASSERT_TRUE(os::injectWindowEvent(w, os::WindowEvent::Restored));
    pumpAll();
    EXPECT_FALSE(os::isWindowMinimized(w));
}

TEST_P(WindowTest, TerminateRequestClosesOldestTopLevelWindow) {
    Recorder first, owned, second;
    first.quitOnDestroy = owned.quitOnDestroy = second.quitOnDestroy = false;
    os::WindowHandle a = make(first, "first");
    os::WindowHandle child = make(owned, "owned", a);
    os::WindowHandle b = make(second, "second");
    // The event names b, yet the close goes to a, which was made first and has no owner. `child`
    // is also older than b but is passed over because a owns it.
    ASSERT_TRUE(os::injectWindowEvent(b, os::WindowEvent::TerminateRequest));
    pumpAll();
    EXPECT_TRUE(first.saw(a, os::kMsgClose, 0));
    // Empty means b's procedure was not called at all, neither by its creation nor by the request.
    EXPECT_TRUE(second.codesFor(b).empty());
    // The default close handling destroyed the first window and, before it, its owned one.
    EXPECT_FALSE(os::isWindow(a));
    EXPECT_FALSE(os::isWindow(child));
    EXPECT_TRUE(os::isWindow(b));
    ASSERT_FALSE(owned.seen.empty());
    // Destroy is the last message a window receives; one recorded after it would fail here.
    EXPECT_EQ(owned.seen.back().code, os::kMsgDestroy);
}

TEST_P(WindowTest, KeyEventsBecomeKeyMessagesOfTheirWindow) {
    Recorder r;
    os::WindowHandle w = make(r);
    ASSERT_NE(w, 0u);
    constexpr uint32_t kUsageF2 = 59;
    // Both key messages must carry the injected usage unchanged in wParam, here 59.
    ASSERT_TRUE(os::injectKeyEvent(w, kUsageF2, true));
    ASSERT_TRUE(os::injectKeyEvent(w, kUsageF2, false));
    EXPECT_EQ(pumpAll(), -1);
    EXPECT_TRUE(r.saw(w, os::kMsgKeyDown, kUsageF2));
    EXPECT_TRUE(r.saw(w, os::kMsgKeyUp, kUsageF2));
    EXPECT_FALSE(os::injectKeyEvent(w + 100, kUsageF2, true)) << "no such window";
}

TEST_P(WindowTest, WindowWithoutCloseIgnoresCloseRequests) {
    Recorder r;
    os::WindowHandle w = make(r, "fixed", 0, os::kWindowPopup | os::kWindowNoClose);
    // The injection itself succeeds; the request is then dropped without a kMsgClose, so the
    // default handling has no chance to destroy the window.
    ASSERT_TRUE(os::injectWindowEvent(w, os::WindowEvent::CloseRequest));
    pumpAll();
    EXPECT_TRUE(os::isWindow(w));
    std::vector<uint32_t> codes = r.codesFor(w);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), os::kMsgClose), 0);
}

TEST_P(WindowTest, QuitArrivesAfterQueuedMessages) {
    Recorder r;
    r.quitOnDestroy = false;
    os::WindowHandle w = make(r);
    // Empties the queue first, so that `order` holds nothing but the three messages posted below.
    pumpAll();
    os::postMessage(w, os::kMsgUser + 1);
    // Posted between the two user messages but read after both: quit waits until the queue has no
    // other message.
    os::postQuitMessage(3);
    os::postMessage(w, os::kMsgUser + 2);
    std::vector<uint32_t> order;
    os::Message m;
    while (os::peekMessage(&m, true)) order.push_back(m.code);
    EXPECT_EQ(order, (std::vector<uint32_t>{os::kMsgUser + 1, os::kMsgUser + 2, os::kMsgQuit}));
    // Quit is handed out once; reading it removed it.
    EXPECT_FALSE(os::peekMessage(&m, false));
}

TEST_P(WindowTest, SentMessageRunsOnWindowThreadWhileSenderWaits) {
    Recorder r;
    os::WindowHandle w = make(r);
    pumpAll();
    r.seen.clear();
    const uint32_t windowThread = os::currentThreadId();

    // The procedure answers 42, so -1 can only mean that the sender is still waiting.
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] { answer = os::sendMessage(w, os::kMsgUser, 5); });
    // This thread has to keep pumping: sendMessage returns in the other thread only once the
    // procedure has run here. Joining first would leave both threads waiting for each other.
    for (int turn = 0; turn < 5000 && answer.load() < 0; ++turn) {
        os::waitMessage(1);
        pumpAll();
    }
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0].code, os::kMsgUser);
    EXPECT_EQ(r.seen[0].wParam, 5u);
    EXPECT_EQ(r.seen[0].thread, windowThread);

    // On the window thread itself the procedure runs at once.
    EXPECT_EQ(os::sendMessage(w, os::kMsgUser), 42);
    // The count rises from 1 to 2 with no pump in between, which shows a direct call.
    EXPECT_EQ(r.seen.size(), 2u);
}

TEST_P(WindowTest, StoppingVideoReleasesWaitingSender) {
    Recorder r;
    os::WindowHandle w = make(r);
    std::atomic<bool> queued{false};
    std::atomic<intptr_t> answer{-1};
    std::thread sender([&] {
        // Set before the send, so it proves only that the thread runs. The peek loop below finds
        // out when the message has really arrived.
        queued = true;
        answer = os::sendMessage(w, os::kMsgUser);
    });
    while (!queued) std::this_thread::yield();
    // Wait until the message is in the queue, without dispatching it.
    os::Message m;
    for (int turn = 0; turn < 5000 && !os::peekMessage(&m, false); ++turn) os::waitMessage(1);
    // Has to come before the join, since nothing else lets the sender go: its message is never
    // dispatched.
    os::quitVideo();
    sender.join();
    // 0 is the answer of a send cut off by the stop; 42 would mean that the procedure ran, and -1
    // that sendMessage never returned.
    EXPECT_EQ(answer.load(), 0);
    EXPECT_FALSE(os::isWindow(w));
}

TEST_P(WindowTest, WakeEndsWaitEarly) {
    std::thread waker([] { os::wakeWindowThread(); });
    // The wake is complete before the wait begins, so it must be remembered rather than lost. The
    // second wait, with no time allowed, shows that one wake ends one wait.
    waker.join();
    EXPECT_TRUE(os::waitMessage(10'000));
    EXPECT_FALSE(os::waitMessage(0));
}

TEST_P(WindowTest, CursorCounterFollowsShowAndHide) {
    // The counter starts at 0 and the new value is returned. Two hides reach -2, so it takes two
    // shows to get back to 0.
    EXPECT_EQ(os::showCursor(false), -1);
    EXPECT_EQ(os::showCursor(false), -2);
    EXPECT_EQ(os::showCursor(true), -1);
    EXPECT_EQ(os::showCursor(true), 0);
}

TEST_P(WindowTest, WindowsBelongToTheWindowThread) {
    Recorder r;
    // Both start at the opposite of the expected result, so the checks fail if the thread does not
    // set them.
    os::WindowHandle created = 1;
    bool isWindowThread = true;
    std::thread other([&] {
        os::WindowDesc d;
        created = os::createWindow(d);
        isWindowThread = os::isWindowThread();
    });
    other.join();
    EXPECT_EQ(created, 0u);
    EXPECT_FALSE(isWindowThread);
    EXPECT_TRUE(os::isWindowThread());
}

// Each name reaches initVideo through GetParam, so every TEST_P above runs up to three times.
INSTANTIATE_TEST_SUITE_P(Headless, WindowTest, ::testing::Values("offscreen", "dummy", "null"));

TEST(VideoChoice, UnknownBackendFailsAndHeadlessPicksAHeadlessOne) {
    EXPECT_FALSE(os::initVideo("no-such-backend", false));
    EXPECT_FALSE(os::isVideoRunning());
    // With no name given, the second argument alone decides that a headless back-end is picked.
    ASSERT_TRUE(os::initVideo(nullptr, true));
    EXPECT_TRUE(os::isVideoHeadless());
    EXPECT_TRUE(os::isWindowThread());
    os::quitVideo();
    EXPECT_FALSE(os::isVideoRunning());
    EXPECT_STREQ(os::getVideoBackendName(), "");
}

TEST(VideoChoice, TableListsDesktopFirstAndNullLast) {
    // At least two entries, so that the first and last rows checked below are different ones.
    ASSERT_GE(os::getVideoBackendCount(), 2u);
    const os::VideoBackendInfo* table = os::getVideoBackends();
    EXPECT_STREQ(table[0].name, "sdl");
    EXPECT_FALSE(table[0].headless);
    EXPECT_STREQ(table[os::getVideoBackendCount() - 1].name, "null");
    EXPECT_TRUE(table[os::getVideoBackendCount() - 1].headless);
}

TEST(MessageParams, PointsKeepTheirSigns) {
    struct Case {
        int32_t x, y;
    };
    // Both coordinates share one 64-bit value, so a negative one must not spill its sign bits into
    // the other: (-1, 5) has to come back as -1 and 5. The last case takes both to the ends of
    // their range.
    for (Case c : {Case{0, 0}, Case{-1, 5}, Case{1280, -768}, Case{INT32_MIN, INT32_MAX}}) {
        int64_t p = os::pointParam(c.x, c.y);
        EXPECT_EQ(os::paramX(p), c.x);
        EXPECT_EQ(os::paramY(p), c.y);
    }
}

}  // namespace
