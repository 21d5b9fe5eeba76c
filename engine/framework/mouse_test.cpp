/*
 * Runs sMouse through whole updates with injected input and a fake renderer link, and compares the
 * resulting state with tables of expected values. The fixture builds the application, main system
 * and mouse, and frame() sets the time by hand, so repeat times are exact. Injected buttons, the
 * active flags and the renderer fields keep their values between frames, so the steps within a
 * test build on one another and their order matters.
 */
#include "engine/framework/mouse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/main_system_test_support.h"
#include "os/input/input.h"

namespace {

// Returns whatever the test last stored in its fields, so a test can change the picture between
// two frames.
class FakeRender final : public sMouseRenderLink {
public:
    os::Rect getPresentRect() override { return present; }
    void getScreenSize(int32_t* w, int32_t* h) override {
        *w = width;
        *h = height;
    }
    bool isFullScreen() override { return fullScreen; }

    os::Rect present;
    int32_t width = 0;
    int32_t height = 0;
    bool fullScreen = false;
};

class MouseTest : public MainSystemTest {
protected:
    // The order matters: the base installs the clock and processor before the main system is made,
    // and the application must exist before sMouse, whose constructor registers the speed option
    // with it. Without setActive(true) update() would not read the mouse.
    void SetUp() override {
        MainSystemTest::SetUp();
        os::input::reset();
        mApp = std::make_unique<sApp>();
        mApp->setActive(true);
        makeMain();
        mMouse = std::make_unique<sMouse>();
        sMouse::setRenderLink(&mRender);
    }
    // The render link is static and mRender belongs to the fixture, so the link is cleared before
    // mRender goes away. The mouse goes before the application that lists its option, and the
    // input reset keeps held buttons out of the next test.
    void TearDown() override {
        sMouse::setRenderLink(nullptr);
        mMouse.reset();
        MainSystemTest::TearDown();
        mApp.reset();
        os::input::reset();
    }

    // Writes the main system's timer directly instead of advancing the clock. Tests that leave
    // `now` at 0 do not look at mRep.
    void frame(uint64_t now = 0) {
        mMain->mTimer = now;
        mMouse->update();
    }

    // The window layer's cursor display counter, left as it was.
    static int32_t cursorCounter() {
        // The call returns the count after raising it, so the count before was one less; the
        // second call takes the raise back.
        const int32_t value = os::showCursor(true);
        os::showCursor(false);
        return value - 1;
    }

    FakeRender mRender;
    std::unique_ptr<sApp> mApp;
    std::unique_ptr<sMouse> mMouse;
};

TEST_F(MouseTest, ButtonsGiveHeldPressedReleasedAndChangedWords) {
    for (uint32_t button = 0; button < sMouse::kButtonCount; ++button) {
        SCOPED_TRACE(button);
        const uint32_t bit = 1u << button;
        struct Step {
            bool down;
            uint32_t on, old, trg, rel, chg;
        };
        // The old column is the on column of the row before, so the rows must run in order. The
        // idle row leaves all words at 0 for the next button.
        const Step steps[] = {
            {true, bit, 0, bit, 0, bit},   // pressed
            {true, bit, bit, 0, 0, 0},     // held
            {false, 0, bit, 0, bit, bit},  // released
            {false, 0, 0, 0, 0, 0},        // idle
        };
        for (const Step& s : steps) {
            os::input::injectMouseButton(button, s.down);
            frame();
            const sMouse::State& m = mMouse->mState;
            EXPECT_EQ(m.mOn, s.on);
            EXPECT_EQ(m.mOld, s.old);
            EXPECT_EQ(m.mTrg, s.trg);
            EXPECT_EQ(m.mRel, s.rel);
            EXPECT_EQ(m.mChg, s.chg);
        }
    }
}

TEST_F(MouseTest, HeldButtonsRepeatWithTheirOwnTiming) {
    mMouse->mRepeatStartTime = 300;
    mMouse->mRepeatTime = 50;
    struct Step {
        uint64_t now;
        bool held;
        bool repeat;
    };
    // The press at 1000 reports at once. 1299 is 299 later, one short of the start time; 1300
    // repeats and moves the stamp to 1300 + 50 - 300 = 1050, so 1349 is again one short and 1350
    // repeats. The release at 1360 clears the stamp, so the press at 1370 reports without a wait.
    const Step steps[] = {{1000, true, true},  {1299, true, false}, {1300, true, true},
                          {1349, true, false}, {1350, true, true},  {1360, false, false},
                          {1370, true, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.now);
        os::input::injectMouseButton(1, s.held);
        frame(s.now);
        // Bit 1 stands for button 1, hence 2.
        EXPECT_EQ(mMouse->mState.mRep, s.repeat ? 2u : 0u);
    }
}

TEST_F(MouseTest, MovementAndWheelAreScaledByTheSpeedOption) {
    // The option is registered with the application on the field.
    sApp::Item* item = nullptr;
    for (uint32_t i = 0; i < mApp->getItemCount(); ++i)
        if (std::strcmp(mApp->getItem(i)->getName(), "MouseBaseSpeed") == 0)
            item = mApp->getItem(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mSections, sApp::kSectionGame);
    EXPECT_EQ(item->mKind, sApp::Item::kRealRange);
    EXPECT_FLOAT_EQ(item->mMinimumF, 0.1f);
    EXPECT_FLOAT_EQ(item->mMaximumF, 8.0f);
    EXPECT_FLOAT_EQ(item->getFloat(), 2.0f);

    struct Case {
        const char* speed;  // config text
        int32_t dx, dy, notches;
        int32_t expectDx, expectDy, expectWheel;
    };
    // One wheel notch counts 120 before scaling, so speed 2.0 gives 240. 5 at 0.1 is 0.5 and is
    // cut to 0; 300 million at 8.0 is 2.4 billion, beyond int32_t, and stops at the limit.
    const Case cases[] = {
        {"2.0", 3, -3, 1, 6, -6, 240},
        {"0.1", 5, -5, 0, 0, 0, 0},
        {"1.5", 3, -3, -1, 4, -4, -180},                                 // truncated towards zero
        {"8.0", 300'000'000, -300'000'000, 0, INT32_MAX, INT32_MIN, 0},  // kept in range
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Setting the option changes mMouseBaseSpeed, which the next frame uses.
        item->parseValue(c.speed);
        os::input::injectMouseMotion(10, 10, c.dx, c.dy);
        if (c.notches) os::input::injectMouseWheel(c.notches);
        frame();
        EXPECT_EQ(mMouse->mState.dx, c.expectDx);
        EXPECT_EQ(mMouse->mState.dy, c.expectDy);
        EXPECT_EQ(mMouse->mState.wheel, c.expectWheel);
        frame();  // the movement was used up
        EXPECT_EQ(mMouse->mState.dx, 0);
        EXPECT_EQ(mMouse->mState.wheel, 0);
    }
    // Two motions before one update add up.
    item->parseValue("1.0");
    os::input::injectMouseMotion(0, 0, 2, 1);
    os::input::injectMouseMotion(0, 0, 5, 1);
    frame();
    EXPECT_EQ(mMouse->mState.dx, 7);
    EXPECT_EQ(mMouse->mState.dy, 2);
}

TEST_F(MouseTest, PositionMapsThePresentationRectangleToTheScreenSize) {
    mRender.present = {160, 24, 1120, 744};  // 960 x 720 inside a 1280 x 768 screen
    mRender.width = 384;
    mRender.height = 224;
    // The application has no window, so its client area is empty; full screen makes read() use the
    // screen size instead and map the position.
    mRender.fullScreen = true;
    struct Case {
        int32_t px, py, x, y;
    };
    // 640 gives (640 - 160) * 384 / 960 = 192. The right and bottom edges give the full 384 and
    // 224. Points outside are not clamped: y 0 gives -24 * 224 / 720 = -7.47, cut towards zero to
    // -7.
    const Case cases[] = {
        {160, 24, 0, 0}, {1120, 744, 384, 224}, {640, 384, 192, 112},
        {0, 0, -64, -7}, {1280, 768, 448, 231}, {161, 25, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
        os::input::injectMouseMotion(c.px, c.py, 0, 0);
        frame();
        EXPECT_EQ(mMouse->mState.x, c.x);
        EXPECT_EQ(mMouse->mState.y, c.y);
    }
    // An empty presentation rectangle, or (in a window) no client area: client pixels.
    mRender.present = {};
    os::input::injectMouseMotion(33, 44, 0, 0);
    frame();
    EXPECT_EQ(mMouse->mState.x, 33);
    EXPECT_EQ(mMouse->mState.y, 44);
    mRender.present = {160, 24, 1120, 744};
    mRender.fullScreen = false;  // the application has no window here
    frame();
    // Mapping would have given -50 here, so 33 shows that the client position was used.
    EXPECT_EQ(mMouse->mState.x, 33);
}

TEST_F(MouseTest, NothingIsReadWhileInactiveOrLostButThePositionSurvivesTheLoss) {
    os::input::injectMouseButton(0, true);
    os::input::injectMouseMotion(50, 60, 4, 4);
    frame();
    ASSERT_EQ(mMouse->mState.mOn, 1u);

    // Button 0 stays down in the input layer throughout. Each stop in reading must show as a
    // release, and the first frame after it as a new press.
    mApp->setActive(false);
    frame();
    EXPECT_EQ(mMouse->mState.mOn, 0u);
    EXPECT_EQ(mMouse->mState.mRel, 1u);
    mApp->setActive(true);
    frame();
    EXPECT_EQ(mMouse->mState.mTrg, 1u);

    mMouse->mActive = false;
    frame();
    EXPECT_EQ(mMouse->mState.mRel, 1u);
    mMouse->mActive = true;
    frame();

    os::input::setDeviceLost(true);
    os::input::injectMouseMotion(70, 80, 9, 9);
    frame();
    EXPECT_EQ(mMouse->mState.mOn, 0u);
    EXPECT_EQ(mMouse->mState.dx, 0);
    EXPECT_EQ(mMouse->mState.x, 70);  // the position is still reported
    os::input::setDeviceLost(false);
    frame();
    EXPECT_EQ(mMouse->mState.dx, 0);  // movement of the lost update is gone
    EXPECT_EQ(mMouse->mState.mOn, 1u);

    // The application is still active here, so this release comes from the input layer dropping
    // its held buttons.
    os::input::injectFocusLost();
    frame();
    EXPECT_EQ(mMouse->mState.mOn, 0u);
    EXPECT_EQ(mMouse->mState.mRel, 1u);
}

TEST_F(MouseTest, TheCursorRequestReachesTheApplicationOnlyWhenItChanges) {
    const int32_t start = cursorCounter();
    struct Step {
        bool show;
        int32_t counter;  // relative to the start
    };
    // Each show or hide moves the counter by one, so a repeated hide passed on again would show as
    // -2.
    const Step steps[] = {{true, 0}, {false, -1}, {false, -1}, {true, 0}, {true, 0}};
    for (const Step& s : steps) {
        mMouse->mState.mShowCursor = s.show;
        frame();
        mApp->serviceRequests();
        EXPECT_EQ(cursorCounter() - start, s.counter);
        EXPECT_EQ(mMouse->mCursorShown, s.show);
    }
}

TEST_F(MouseTest, TheClipFollowsTheRequestModeAndActivation) {
    mRender.present = {0, 0, 960, 720};
    int32_t rect[4];
    frame();
    EXPECT_FALSE(os::input::getCursorClip(rect));  // no request

    mMouse->mState.mClip = true;
    frame();
    // A clip can be on with an empty rectangle, so the flag and the size are checked separately.
    ASSERT_TRUE(os::input::getCursorClip(rect));  // mode 0: the client area (none here)
    EXPECT_EQ(rect[2] - rect[0], 0);

    mMouse->mClipMode = 1;  // the presentation size centred in the client area
    frame();
    ASSERT_TRUE(os::input::getCursorClip(rect));
    // With no client area the centre is 0, 0, so the 960 x 720 picture reaches 480 and 360 to each
    // side.
    EXPECT_EQ(rect[0], -480);
    EXPECT_EQ(rect[1], -360);
    EXPECT_EQ(rect[2], 480);
    EXPECT_EQ(rect[3], 360);

    struct Release {
        const char* name;
        void (*apply)(sApp&, sMouse&, bool lose);
    };
    // Each entry takes away one condition for the clip and then restores it, so the clip must go
    // and come back within one frame each time. Mode 2 stands for a mode that is neither 0 nor 1.
    const Release releases[] = {
        {"request cleared", [](sApp&, sMouse& m, bool lose) { m.mState.mClip = !lose; }},
        {"window inactive", [](sApp& a, sMouse&, bool lose) { a.setActive(!lose); }},
        {"mActive cleared", [](sApp&, sMouse& m, bool lose) { m.mActive = !lose; }},
        {"other mode", [](sApp&, sMouse& m, bool lose) { m.mClipMode = lose ? 2 : 1; }},
    };
    for (const Release& r : releases) {
        SCOPED_TRACE(r.name);
        r.apply(*mApp, *mMouse, true);
        frame();
        EXPECT_FALSE(os::input::getCursorClip(rect));
        r.apply(*mApp, *mMouse, false);
        frame();
        EXPECT_TRUE(os::input::getCursorClip(rect));
    }
}

TEST_F(MouseTest, PropertiesComeInOrder) {
    JxPropertyList list;
    mMouse->registerProperties(&list);
    struct Expected {
        const char* name;
        uint16_t type;
        uint16_t attributes;
    };
    const Expected expected[] = {{"Repeat", kJxPropGroup, 0x6},
                                 {"mRepeatStartTime", kJxPropU32, 0x2},
                                 {"mRepeatTime", kJxPropU32, 0x2},
                                 {"", kJxPropGroupEnd, 0x2},
                                 {"mActive", kJxPropBool, 0x2}};
    // Stops the test on a wrong count, before the loop indexes both lists.
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        const JxProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, expected[i].name) << i;
        EXPECT_EQ(p->mType, expected[i].type) << i;
        EXPECT_EQ(p->mAttr, expected[i].attributes) << i;
    }
    // The property holds the address of the field, so setting it changes the mouse directly.
    list.findPropertyByName("mRepeatStartTime")->setU32(250);
    EXPECT_EQ(mMouse->mRepeatStartTime, 250u);
    list.releaseAll();
}

}  // namespace
