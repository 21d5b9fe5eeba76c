/*
 * Drives the keyboard system with injected raw input and checks its key words, repeats, properties
 * and lifetime. The fixture builds an active application, a main system and the keyboard; frame()
 * then sets the main timer by hand and runs one keyboard update. Most tests inject an event, run a
 * frame and compare the words through expectWords(). Since the words describe the change between
 * two updates, the number and order of frame() calls is part of what each test checks.
 */
#include "engine/framework/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/property_list.h"
#include "engine/framework/app.h"
#include "engine/framework/main_system_test_support.h"
#include "os/input/input.h"

namespace {

class KeyboardTest : public MainSystemTest {
protected:
    void SetUp() override {
        MainSystemTest::SetUp();
        // Injected keys and buttons live outside the fixture, so they are reset here and again in
        // TearDown() to keep tests independent.
        os::input::reset();
        mApp = std::make_unique<sApp>();
        // Keys are read only while the application is active; without this every word would stay
        // empty.
        mApp->setActive(true);
        // The keyboard takes its repeat time from the main system, and frame() writes to that
        // object's timer.
        makeMain();
        mKeyboard = std::make_unique<sKeyboard>();
    }
    void TearDown() override {
        // The keyboard goes first, while the main system and the application it uses still exist.
        mKeyboard.reset();
        MainSystemTest::TearDown();
        mApp.reset();
        os::input::reset();
    }

    // One frame at main-timer time `now`.
    void frame(uint64_t now = 0) {
        // The timer is written directly and the main system's own update never runs, so repeat
        // times are exact.
        mMain->mTimer = now;
        mKeyboard->update();
    }

    std::unique_ptr<sApp> mApp;
    std::unique_ptr<sKeyboard> mKeyboard;
};

struct WordsExpected {
    bool on, trg, rel, chg;
};

// Checks one code in the held, pressed, released, changed and previous words.
void expectWords(const sKeyboard& k, uint32_t vk, WordsExpected e, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(k.mOn.test(vk), e.on) << "held, code " << vk;
    EXPECT_EQ(k.mTrg.test(vk), e.trg) << "pressed, code " << vk;
    EXPECT_EQ(k.mRel.test(vk), e.rel) << "released, code " << vk;
    EXPECT_EQ(k.mChg.test(vk), e.chg) << "changed, code " << vk;
    // The previous state follows from the others: a key was down before if it was just released,
    // or if it is held without being newly pressed. Held alone gives true; held and pressed gives
    // false.
    EXPECT_EQ(k.mOld.test(vk), e.rel || (e.on && !e.trg)) << "previous, code " << vk;
}

struct KeyCase {
    uint8_t device;   // device key code injected
    uint8_t vk;       // virtual-key code expected
    uint8_t neutral;  // side-neutral code that follows it, 0 for none
};

// A press, a held frame, a release and an idle frame give the four words of each key.
TEST_F(KeyboardTest, InjectedKeysGiveHeldPressedReleasedAndChangedWords) {
    const KeyCase cases[] = {
        {0x1E, 0x41, 0},                  // A
        {0x1C, sKeyboard::kVkReturn, 0},  // Enter
        {0x9C, sKeyboard::kVkReturn, 0},  // keypad Enter
        {0x39, 0x20, 0},                  // space
        {0xC8, 0x26, 0},                  // up arrow
        {0x2A, sKeyboard::kVkLShift, sKeyboard::kVkShift},
        {0x36, sKeyboard::kVkRShift, sKeyboard::kVkShift},
        {0x1D, sKeyboard::kVkLControl, sKeyboard::kVkControl},
        {0x9D, sKeyboard::kVkRControl, sKeyboard::kVkControl},
        {0x38, sKeyboard::kVkLMenu, sKeyboard::kVkMenu},
        {0xB8, sKeyboard::kVkRMenu, sKeyboard::kVkMenu},
        {0x2B, 0xE2, 0},  // two device codes share one virtual key
        {0x56, 0xE2, 0},
        {0x0D, 0x00, 0},  // no entry: bit 0
    };
    // The cases share one keyboard, so each must end with its key up and an idle frame before the
    // next begins.
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "device code 0x" << std::hex << int(c.device));
        os::input::injectKey(c.device, true);
        frame();
        expectWords(*mKeyboard, c.vk, {true, true, false, true}, "pressed");
        if (c.neutral) expectWords(*mKeyboard, c.neutral, {true, true, false, true}, "pressed");
        // Nothing is injected in between, so the raw key is still down and only the held word may
        // remain.
        frame();
        expectWords(*mKeyboard, c.vk, {true, false, false, false}, "held");
        os::input::injectKey(c.device, false);
        frame();
        expectWords(*mKeyboard, c.vk, {false, false, true, true}, "released");
        if (c.neutral) expectWords(*mKeyboard, c.neutral, {false, false, true, true}, "released");
        frame();
        expectWords(*mKeyboard, c.vk, {false, false, false, false}, "idle");
        // Only the key (and its neutral code) was ever seen.
        for (uint32_t w = 0; w < sKeyboard::kWordCount; ++w) {
            // After the idle frame no bit at all may be left, which would reveal a key that mapped
            // to an extra code or a neutral code that stuck.
            EXPECT_EQ(mKeyboard->mOn.bits[w], 0u);
            EXPECT_EQ(mKeyboard->mChg.bits[w], 0u);
        }
    }
}

// The neutral code is rebuilt from both sides at each read, so releasing the left key while the
// right is down gives it no release edge.
TEST_F(KeyboardTest, OneOfTwoShiftKeysReleasedKeepsTheNeutralShift) {
    os::input::injectKey(0x2A, true);
    os::input::injectKey(0x36, true);
    frame();
    os::input::injectKey(0x2A, false);
    frame();
    expectWords(*mKeyboard, sKeyboard::kVkLShift, {false, false, true, true}, "left up");
    expectWords(*mKeyboard, sKeyboard::kVkShift, {true, false, false, false}, "right held");
}

TEST_F(KeyboardTest, AKeyHeldBeforeCreationIsPressedOnTheFirstUpdate) {
    // The first keyboard must go before the key is injected, so that the new one starts with the
    // key already down and an empty previous word.
    mKeyboard.reset();
    os::input::injectKey(0x1E, true);
    mKeyboard = std::make_unique<sKeyboard>();
    frame();
    expectWords(*mKeyboard, 0x41, {true, true, false, true}, "first update");
}

TEST_F(KeyboardTest, MouseButtonsShowAsTheirVirtualKeys) {
    // Indexed by device button number, so the order must match the button table in the keyboard
    // system.
    const uint8_t codes[] = {sKeyboard::kVkLButton, sKeyboard::kVkRButton, sKeyboard::kVkMButton,
                             sKeyboard::kVkXButton1, sKeyboard::kVkXButton2};
    for (uint32_t button = 0; button < 5; ++button) {
        SCOPED_TRACE(button);
        os::input::injectMouseButton(button, true);
        frame();
        expectWords(*mKeyboard, codes[button], {true, true, false, true}, "down");
        os::input::injectMouseButton(button, false);
        frame();
        expectWords(*mKeyboard, codes[button], {false, false, true, true}, "up");
    }
    // A click between two updates is still seen once.
    os::input::injectMouseButton(0, true);
    // Both events land before the next update. The press is still delivered to that update, and
    // the one after it finds nothing and reports the release.
    os::input::injectMouseButton(0, false);
    frame();
    EXPECT_TRUE(mKeyboard->mTrg.test(sKeyboard::kVkLButton));
    frame();
    EXPECT_TRUE(mKeyboard->mRel.test(sKeyboard::kVkLButton));
    // Buttons 5-7 have no virtual key.
    os::input::injectMouseButton(5, true);
    frame();
    for (uint32_t w = 0; w < sKeyboard::kWordCount; ++w) EXPECT_EQ(mKeyboard->mOn.bits[w], 0u);
}

// One setting of delay and interval with its timeline. The frames run in order on one held or
// released key, so each expectation depends on the ones before it.
struct RepeatCase {
    const char* name;
    uint32_t startTime;
    uint32_t repeatTime;
    // Per frame: main-timer time, key held, repeat bit expected.
    std::vector<std::tuple<uint64_t, bool, bool>> frames;
};

// In the default case the stamp is 1000 at the press and becomes 1100 at 1500, 1200 at 1600 and
// 1300 at 1700. At 1750 only 450 ms separate timer and stamp, so no repeat is due. With a delay of
// 200 and an interval of 300 the stamp lands ahead of the timer; the unsigned difference then
// wraps to a huge value and passes the delay test on every update.
TEST_F(KeyboardTest, HeldKeysRepeatOnPressAfterTheDelayAndThenAtTheInterval) {
    const RepeatCase cases[] = {
        {"defaults",
         500,
         100,
         {{1000, true, true},
          {1100, true, false},
          {1499, true, false},
          {1500, true, true},
          {1599, true, false},
          {1600, true, true},
          {1700, true, true},
          {1750, true, false}}},
        {"release restarts the delay",
         500,
         100,
         {{1000, true, true},
          {1200, false, false},
          {1300, true, true},
          {1700, true, false},
          {1800, true, true}}},
        {"interval above the delay repeats every update after it",
         200,
         300,
         {{1000, true, true},
          {1100, true, false},
          {1200, true, true},
          {1201, true, true},
          {1202, true, true}}},
        {"no delay and no interval repeat every update",
         0,
         0,
         {{1000, true, true}, {1000, true, true}, {1001, true, true}}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        mKeyboard->mRepeatStartTime = c.startTime;
        mKeyboard->mRepeatTime = c.repeatTime;
        for (const auto& [now, held, repeat] : c.frames) {
            SCOPED_TRACE(now);
            os::input::injectKey(0x1E, held);
            frame(now);
            EXPECT_EQ(mKeyboard->mRep.test(0x41), repeat);
            // A stamp of 0 stands for a key that is up, so it must be nonzero exactly while the
            // key is held.
            EXPECT_EQ(mKeyboard->mRepeatStamp[0x41] == 0, !held);
        }
        // Releasing the key and running a frame clears its stamp, so the next case starts with a
        // fresh press.
        os::input::injectKey(0x1E, false);
        frame(5000);
    }
}

// One way of losing the keyboard and the way back. The members are plain function pointers, so the
// lambdas given to them can't capture; they get the objects as arguments.
struct LossCase {
    const char* name;
    void (*lose)(KeyboardTest*, sApp&, sKeyboard&);
    void (*restore)(sApp&, sKeyboard&);
};

// Each loss leaves the raw key down but the held word empty, so the keyboard reports a release. On
// return the previous word is empty, and the same key counts as newly pressed.
TEST_F(KeyboardTest, KeysReadAsReleasedWhileInactiveLostOrOutOfFocus) {
    const LossCase cases[] = {
        {"window inactive", [](KeyboardTest*, sApp& a, sKeyboard&) { a.setActive(false); },
         [](sApp& a, sKeyboard&) { a.setActive(true); }},
        {"mActive cleared", [](KeyboardTest*, sApp&, sKeyboard& k) { k.mActive = false; },
         [](sApp&, sKeyboard& k) { k.mActive = true; }},
        {"device lost", [](KeyboardTest*, sApp&, sKeyboard&) { os::input::setDeviceLost(true); },
         [](sApp&, sKeyboard&) { os::input::setDeviceLost(false); }},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.name);
        os::input::injectKey(0x2A, true);
        frame();
        c.lose(this, *mApp, *mKeyboard);
        frame();
        expectWords(*mKeyboard, sKeyboard::kVkLShift, {false, false, true, true}, "lost");
        expectWords(*mKeyboard, sKeyboard::kVkShift, {false, false, true, true}, "lost");
        // A cleared stamp means the repeat delay starts afresh when the key comes back.
        EXPECT_EQ(mKeyboard->mRepeatStamp[sKeyboard::kVkLShift], 0u);
        c.restore(*mApp, *mKeyboard);
        frame();  // the key is still down
        expectWords(*mKeyboard, sKeyboard::kVkLShift, {true, true, false, true}, "back");
        // Leaves the key up for the next case, which expects its own press.
        os::input::injectKey(0x2A, false);
        frame();
    }
    // Focus loss releases the raw key itself: it stays up after the window is active again.
    os::input::injectKey(0x1E, true);
    frame();
    os::input::injectFocusLost();
    frame();
    expectWords(*mKeyboard, 0x41, {false, false, true, true}, "focus lost");
    frame();
    expectWords(*mKeyboard, 0x41, {false, false, false, false}, "after");
}

// Alt goes down one frame before Enter, so the check sees Alt as held and Enter as just pressed.
// Ctrl with Enter must not count.
TEST_F(KeyboardTest, AltEnterAsksForTheFullScreenToggleOnceAndThroughTheLink) {
    struct Case {
        uint8_t alt;
        bool expected;
    };
    const Case cases[] = {{0x38, true}, {0xB8, true}, {0x1D, false}};  // left, right Alt; Ctrl
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alt));
        os::input::injectKey(c.alt, true);
        frame();
        os::input::injectKey(0x1C, true);
        frame();
        EXPECT_EQ(mKeyboard->isFullScreenTogglePressed(), c.expected);
        frame();  // Enter still held: not pressed in this frame
        EXPECT_FALSE(mKeyboard->isFullScreenTogglePressed());
        os::input::injectKey(0x1C, false);
        os::input::injectKey(c.alt, false);
        frame();
    }
    // Enter first, Alt after: Enter was not pressed in the Alt frame.
    os::input::injectKey(0x1C, true);
    frame();
    os::input::injectKey(0x38, true);
    frame();
    // Both keys are in the held word here, but Enter's pressed bit belonged to the earlier frame.
    EXPECT_FALSE(mKeyboard->isFullScreenTogglePressed());
}

TEST_F(KeyboardTest, PropertiesComeInOrderAndPrintScreenGoesThroughItsAccessors) {
    JxPropertyList list;
    mKeyboard->registerProperties(&list);
    struct Expected {
        const char* name;
        uint16_t type;
        uint16_t attributes;
    };
    const Expected expected[] = {
        {"Repeat", kJxPropGroup, 0x6},      {"mRepeatStartTime", kJxPropU32, 0x2},
        {"mRepeatTime", kJxPropU32, 0x2},   {"WindowsKeys", kJxPropGroup, 0x6},
        {"PrintScreen", kJxPropBool, 0x82}, {"", kJxPropGroupEnd, 0x2},
        {"mActive", kJxPropBool, 0x2},
    };
    // A fatal check, because the loop below reads one record for each expected entry.
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (uint32_t i = 0; i < std::size(expected); ++i) {
        const JxProperty* p = list.getAt(i);
        EXPECT_STREQ(p->mName, expected[i].name) << i;
        EXPECT_EQ(p->mType, expected[i].type) << i;
        EXPECT_EQ(p->mAttr, expected[i].attributes) << i;
    }
    JxProperty* repeat = list.findPropertyByName("mRepeatTime");
    // This property is registered with the field's address, so setting it changes the field
    // without any setter.
    repeat->setU32(40);
    EXPECT_EQ(mKeyboard->mRepeatTime, 40u);
    JxProperty* printScreen = list.findPropertyByName("PrintScreen");
    EXPECT_EQ(printScreen->getU8(), 1);
    // The write must arrive through the static setter, and the read after it through the getter,
    // since no field address was registered.
    printScreen->setU8(0);
    EXPECT_FALSE(mKeyboard->getPrintScreen());
    EXPECT_EQ(printScreen->getU8(), 0);
    list.releaseAll();
}

TEST_F(KeyboardTest, ShortcutStateFollowsTheCallsAndIsRestoredAtDestruction) {
    EXPECT_FALSE(mKeyboard->getShortcutState());  // switched off at construction
    // A repeated call with the same value leaves the state as it was.
    mKeyboard->setAccessibilityShortcuts(false);
    EXPECT_FALSE(mKeyboard->getShortcutState());
    mKeyboard->setAccessibilityShortcuts(true);
    EXPECT_TRUE(mKeyboard->getShortcutState());
    EXPECT_EQ(sKeyboard::getInstance(), mKeyboard.get());
    // Destruction must also clear the instance pointer, or later callers would get a dead object.
    mKeyboard.reset();
    EXPECT_EQ(sKeyboard::getInstance(), nullptr);
}

TEST_F(KeyboardTest, TheTranslationTableFollowsTheLayout) {
    struct Pair {
        uint8_t device, vk;
    };
    // The last four device codes have no entry and must translate to 0.
    const Pair pairs[] = {{0x01, 0x1B}, {0x0B, 0x30}, {0x27, 0xBB}, {0x70, 0x15}, {0x7D, 0xDC},
                          {0x90, 0xDE}, {0xB7, 0x2C}, {0xC5, 0x13}, {0xDF, 0x5F}, {0x28, 0x00},
                          {0x29, 0x00}, {0x0D, 0x00}, {0xFF, 0x00}};
    for (const Pair& p : pairs) EXPECT_EQ(mKeyboard->translate(p.device), p.vk) << int(p.device);
    uint32_t entries = 0;
    for (uint32_t code = 0; code < sKeyboard::kKeyCount; ++code)
        entries += mKeyboard->translate(static_cast<uint8_t>(code)) != 0;
    // The table is built from 114 pairs, so 114 nonzero entries also prove that no two pairs share
    // a device code and none maps to 0.
    EXPECT_EQ(entries, 114u);
}

}  // namespace
