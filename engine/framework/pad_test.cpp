/*
 * Runs sPad against devices injected through os::pad and checks the words, stick values and motor
 * levels that come out. A test injects arrivals, creates the pad system, then alternates injected
 * states with frames whose time it sets itself, so delays and search gaps are exact and no real
 * clock is involved. Devices injected before the system is created are attached by its
 * constructor; later ones have to wait for a search in update. The fixtures build on each other:
 * plain pads, a joystick with a chosen preset, a temporary config.ini, and the JOYPAD options on
 * top of that.
 */
#include "engine/framework/pad.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/jx_registry.h"
#include "engine/framework/app.h"
#include "engine/framework/main_system_test_support.h"
#include "os/input/pad.h"

namespace {

using os::pad::GamepadState;
using os::pad::JoystickState;

// Creating the pad system is left to each test, because whether a device arrives before or after
// makePad decides if the constructor or a later frame finds it.
class PadTest : public MainSystemTest {
protected:
    // The device layer is reset before each test because the tests count on the first controller
    // getting user slot 0.
    void SetUp() override {
        MainSystemTest::SetUp();
        os::pad::reset();
        makeMain();
    }
    // The pad system goes first, while the main system and the injected devices it refers to still
    // exist.
    void TearDown() override {
        mPad.reset();
        MainSystemTest::TearDown();
        os::pad::reset();
    }

    void makePad() { mPad = std::make_unique<sPad>(); }

    // One frame at main-timer time `now` (ms).
    void frame(uint64_t now) {
        // The timer has to be set before the update: repeat delays, envelope steps and the
        // one-second search gap are all measured from it.
        mMain->mTimer = now;
        mPad->update();
    }

    // The reference points into mPad, so it must not be kept across mPad.reset() or another
    // makePad().
    sPad::Pad& pad(uint32_t i) { return mPad->mPad[i]; }

    std::unique_ptr<sPad> mPad;
};

// Holds only the expected button word; the expected stick and trigger values are taken from the
// state itself.
struct ControllerCase {
    const char* name;
    GamepadState state;
    uint32_t on;
};

// Each controller input and threshold gives its bit of the held word, and nothing else.
TEST_F(PadTest, ControllerStateGivesTheButtonWord) {
    using namespace os::pad;
    auto buttons = [](uint16_t b) {
        GamepadState s;
        s.buttons = b;
        return s;
    };
    auto sticks = [](int16_t lx, int16_t ly, int16_t rx, int16_t ry) {
        GamepadState s;
        s.thumbLX = lx;
        s.thumbLY = ly;
        s.thumbRX = rx;
        s.thumbRY = ry;
        return s;
    };
    auto triggers = [](uint8_t l, uint8_t r) {
        GamepadState s;
        s.leftTrigger = l;
        s.rightTrigger = r;
        return s;
    };
    // Thresholds are exclusive. A trigger at 128 gives no bit and at 129 gives LT; a stick at
    // 0x3fff gives none and at 0x4000 does, and the same holds on the negative side. Full
    // deflection to -32768 is included because its negation does not fit in 16 bits.
    const ControllerCase cases[] = {
        {"rest", {}, 0},
        {"back", buttons(kButtonBack), sPad::BACK},
        {"left thumb", buttons(kButtonLeftThumb), sPad::LEFT_THUMB},
        {"right thumb", buttons(kButtonRightThumb), sPad::RIGHT_THUMB},
        {"start", buttons(kButtonStart), sPad::START},
        {"dpad up", buttons(kButtonDpadUp), sPad::UP},
        {"dpad right", buttons(kButtonDpadRight), sPad::RIGHT},
        {"dpad down", buttons(kButtonDpadDown), sPad::DOWN},
        {"dpad left", buttons(kButtonDpadLeft), sPad::LEFT},
        {"left shoulder", buttons(kButtonLeftShoulder), sPad::LB},
        {"right shoulder", buttons(kButtonRightShoulder), sPad::RB},
        {"y", buttons(kButtonY), 0x1000},
        {"b", buttons(kButtonB), 0x2000},
        {"a", buttons(kButtonA), 0x4000},
        {"x", buttons(kButtonX), 0x8000},
        {"a and start", buttons(kButtonA | kButtonStart), 0x4008},
        {"triggers at threshold", triggers(128, 128), 0},
        {"left trigger above", triggers(129, 0), sPad::LT},
        {"right trigger above", triggers(0, 255), sPad::RT},
        {"sticks at threshold", sticks(0x3fff, 0x3fff, -0x3fff, -0x3fff), 0},
        {"left up", sticks(0, 0x4000, 0, 0), sPad::LSTICK_UP},
        {"left right", sticks(0x4000, 0, 0, 0), sPad::LSTICK_RIGHT},
        {"left down", sticks(0, -0x4000, 0, 0), sPad::LSTICK_DOWN},
        {"left left", sticks(-32768, 0, 0, 0), sPad::LSTICK_LEFT},
        {"right up", sticks(0, 0, 0, 32767), sPad::RSTICK_UP},
        {"right right", sticks(0, 0, 0x4000, 0), sPad::RSTICK_RIGHT},
        {"right down", sticks(0, 0, 0, -0x4000), sPad::RSTICK_DOWN},
        {"right left", sticks(0, 0, -0x4000, 0), sPad::RSTICK_LEFT},
        {"diagonal", sticks(0x5000, -0x5000, 0, 0), sPad::LSTICK_RIGHT | sPad::LSTICK_DOWN},
    };
    // The controller arrives before the system exists, so the constructor's own search must attach
    // it; the two assertions run before any frame.
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    ASSERT_EQ(pad(0).mKind, sPad::kKindGamepad);
    ASSERT_EQ(pad(0).mSocketNo, static_cast<int32_t>(user));
    uint64_t now = 1000;
    for (const ControllerCase& c : cases) {
        SCOPED_TRACE(c.name);
        os::pad::injectControllerState(user, c.state);
        frame(now += 16);
        EXPECT_EQ(pad(0).mOn, c.on);
        // The analog values pass through unchanged, with no dead zone applied: at 0x3fff the
        // direction bit is clear, yet mLx still reads 0x3fff.
        EXPECT_EQ(pad(0).mLx, c.state.thumbLX);
        EXPECT_EQ(pad(0).mLy, c.state.thumbLY);
        EXPECT_EQ(pad(0).mRx, c.state.thumbRX);
        EXPECT_EQ(pad(0).mRy, c.state.thumbRY);
        EXPECT_EQ(pad(0).mLz, c.state.leftTrigger);
        EXPECT_EQ(pad(0).mRz, c.state.rightTrigger);
    }
}

// Lowered thresholds move the dead zones.
TEST_F(PadTest, ThresholdsAreProperties) {
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    // With the limits at 100 and 10, a stick at 101 and a trigger at 11 count, while the stick at
    // -100 lies exactly on the limit and does not.
    pad(0).mAnalogFree = 100;
    pad(0).mTriggerFree = 10;
    GamepadState s;
    s.thumbLX = 101;
    s.thumbRY = -100;
    s.leftTrigger = 11;
    os::pad::injectControllerState(user, s);
    frame(1000);
    EXPECT_EQ(pad(0).mOn, sPad::LSTICK_RIGHT | sPad::LT);
}

TEST_F(PadTest, EdgeWordsFollowPressHoldAndRelease) {
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    struct Step {
        uint16_t buttons;
        uint32_t on, old, trg, rel, chg;
    };
    using namespace os::pad;
    // The steps build on each other, since each frame's mOld is the previous row's held word. In
    // the third row A|B becomes B: nothing is newly pressed, and A shows up in both released and
    // changed. The last row shows that edges last a single frame.
    const Step steps[] = {
        {kButtonA, sPad::A, 0, sPad::A, 0, sPad::A},
        {kButtonA | kButtonB, sPad::A | sPad::B, sPad::A, sPad::B, 0, sPad::B},
        {kButtonB, sPad::B, sPad::A | sPad::B, 0, sPad::A, sPad::A},
        {0, 0, sPad::B, 0, sPad::B, sPad::B},
        {0, 0, 0, 0, 0, 0},
    };
    uint64_t now = 1000;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "buttons 0x" << std::hex << s.buttons);
        GamepadState state;
        state.buttons = s.buttons;
        os::pad::injectControllerState(user, state);
        frame(now += 16);
        EXPECT_EQ(pad(0).mOn, s.on);
        EXPECT_EQ(pad(0).mOld, s.old);
        EXPECT_EQ(pad(0).mTrg, s.trg);
        EXPECT_EQ(pad(0).mRel, s.rel);
        EXPECT_EQ(pad(0).mChg, s.chg);
    }
}

// With the defaults (240, 24) and 8 ms frames, a held button repeats on its press, once 240 ms
// have gathered (frame 29, the press frame's 8 ms counted) and every 24 ms (3 frames) after.
TEST_F(PadTest, HeldButtonRepeatsAfterDelayThenEveryInterval) {
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    // An idle frame at 1000 sets the last time, so the press frame measures 8 ms and not the whole
    // gap since start-up.
    frame(1000);
    GamepadState state;
    state.buttons = os::pad::kButtonA;
    os::pad::injectControllerState(user, state);
    std::vector<int> repeats;
    uint64_t now = 1000;
    for (int f = 0; f < 40; ++f) {
        frame(now += 8);
        if (pad(0).mRep & sPad::A) repeats.push_back(f);
        // Repeat is counted per button, so holding A must not raise a repeat bit for any other.
        EXPECT_EQ(pad(0).mRep & ~static_cast<uint32_t>(sPad::A), 0u);
    }
    // The 30th held frame, index 29, brings the total to 30 x 8 = 240 ms. From the reload value
    // 216 (240 - 24), three more frames reach 240 again.
    EXPECT_EQ(repeats, (std::vector<int>{0, 29, 32, 35, 38}));

    // Released, the counter starts again.
    os::pad::injectControllerState(user, GamepadState{});
    // One released frame is enough to drop the time gathered so far: the next press repeats at
    // once as a fresh press, and the frame after it is silent.
    frame(now += 8);
    EXPECT_EQ(pad(0).mRep, 0u);
    os::pad::injectControllerState(user, state);
    frame(now += 8);
    EXPECT_EQ(pad(0).mRep, static_cast<uint32_t>(sPad::A));
    frame(now += 8);
    EXPECT_EQ(pad(0).mRep, 0u);
}

TEST_F(PadTest, RepeatAccessorsKeepDelayAndInterval) {
    makePad();
    sPad::Pad& p = pad(0);
    struct Case {
        uint16_t delay, reload;  // start
        bool setStart;           // else RepeatTime
        uint16_t value;
        uint16_t expectDelay, expectReload;
    };
    // The reload value is the delay minus the interval, so 240 with interval 50 gives 190, and
    // moving the delay to 500 keeps interval 24 and gives 476. When the interval is not below the
    // delay, the reload value equals the delay: 20 - 24 would otherwise wrap round in 16 bits.
    const Case cases[] = {
        {240, 216, false, 50, 240, 190},   // interval 50
        {240, 216, false, 240, 240, 240},  // interval not below the delay: every update
        {240, 216, true, 500, 500, 476},   // interval 24 kept
        {240, 216, true, 20, 20, 20},      // delay not above the interval
    };
    for (const Case& c : cases) {
        p.mRepeatDelay = c.delay;
        p.mRepeatReload = c.reload;
        if (c.setStart)
            p.setRepeatStartTime(c.value);
        else
            p.setRepeatTime(c.value);
        EXPECT_EQ(p.mRepeatDelay, c.expectDelay);
        EXPECT_EQ(p.mRepeatReload, c.expectReload);
        EXPECT_EQ(p.getRepeatStartTime(), c.expectDelay);
    }
}

// Adds a single plain joystick, taken by pad 0, and a running clock for tests that feed it raw
// states.
class PadJoystickTest : public PadTest {
protected:
    // The preset is applied after the pad has attached, replacing the PS2 table that Map's
    // constructor sets. The function returns void because gtest's ASSERT macros need that.
    void attachStick(void (sPad::Map::*preset)()) {
        mStick = os::pad::injectJoystickArrival("Stick");
        makePad();
        ASSERT_EQ(pad(0).mKind, sPad::kKindJoystick);
        (pad(0).mMap.*preset)();
    }
    // Each reading is one 16 ms frame; the state must be injected before the update that is to see
    // it.
    void read(const JoystickState& s) {
        os::pad::injectJoystickState(mStick, s);
        frame(mNow += 16);
    }
    // The device id given by os::pad, not the pad's socket number, which is an index into
    // mDeviceSlot.
    uint32_t mStick = 0;
    uint64_t mNow = 1000;
};

TEST_F(PadJoystickTest, HatUnderXboxPresetGivesDirectionBits) {
    attachStick(&sPad::Map::setXboxPad);
    struct Case {
        uint32_t pov;
        uint32_t on;
    };
    // Hat angles are hundredths of a degree clockwise from up, so 4500 lies between up and right
    // and sets both bits. The all-ones value means centred; it must not be taken for an angle.
    const Case cases[] = {
        {0, sPad::UP},       {4500, sPad::UP | sPad::RIGHT},   {9000, sPad::RIGHT},
        {18000, sPad::DOWN}, {22500, sPad::DOWN | sPad::LEFT}, {27000, sPad::LEFT},
        {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pov);
        JoystickState s;
        s.pov[0] = c.pov;
        read(s);
        EXPECT_EQ(pad(0).mOn, c.on);
    }
}

// One axis carries both triggers in opposite directions, each spread over its whole range: +32767
// gives left 255 and right 0, and -32767 gives the reverse.
TEST_F(PadJoystickTest, X360PresetReadsBothTriggersFromZ) {
    attachStick(&sPad::Map::setX360Pad);
    JoystickState s;
    s.z = 32767;
    read(s);
    EXPECT_EQ(pad(0).mLz, 255);
    EXPECT_EQ(pad(0).mRz, 0);
    EXPECT_EQ(pad(0).mOn, static_cast<uint32_t>(sPad::LT));
    s.z = -32767;
    read(s);
    EXPECT_EQ(pad(0).mLz, 0);
    EXPECT_EQ(pad(0).mRz, 255);
    EXPECT_EQ(pad(0).mOn, static_cast<uint32_t>(sPad::RT));
    s.z = 0;
    read(s);
    // The axis at rest puts the left trigger halfway, at 127. That is still under the limit of
    // 128, so neither trigger bit is set.
    EXPECT_EQ(pad(0).mLz, 127);
    EXPECT_EQ(pad(0).mOn, 0u);
}

// PS2 preset: buttons through the table, sticks with y turned up, extra entries to bits 25+.
TEST_F(PadJoystickTest, PS2PresetMapsButtonsAndSticks) {
    attachStick(&sPad::Map::setPS2Pad);
    struct Case {
        uint32_t button;
        uint32_t on;
    };
    // Buttons 0 to 15 reach the named bits through the preset. From button 20 on, button n gives
    // bit n + 5: 20 gives bit 25 and 26 gives bit 31. Button 27 would need bit 32, which a 32-bit
    // word does not have, so it gives nothing.
    const Case cases[] = {
        {2, sPad::A},
        {1, sPad::B},
        {3, sPad::X},
        {0, sPad::Y},
        {15, sPad::LEFT},
        {13, sPad::RIGHT},
        {12, sPad::UP},
        {14, sPad::DOWN},
        {9, sPad::START},
        {8, sPad::BACK},
        {4, sPad::LT},
        {6, sPad::LB},
        {5, sPad::RT},
        {7, sPad::RB},
        {10, sPad::LEFT_THUMB},
        {11, sPad::RIGHT_THUMB},
        {20, 0x2000000},
        {26, 0x80000000},
        {27, 0},
        {31, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        JoystickState s;
        s.buttons[c.button] = 0x80;
        read(s);
        EXPECT_EQ(pad(0).mOn, c.on);
    }
    JoystickState s;
    s.buttons[0] = 0x20;  // not above the press level
    // The device's y grows downwards and the pad's upwards, so 20000 becomes -20000. The preset
    // takes the right stick's vertical from z, also turned round, and its horizontal from rz,
    // unchanged. Only values past 0x3fff set direction bits, so 100 sets none.
    s.x = 20000;
    s.y = 20000;  // down on the device
    s.z = -20000;
    s.rz = 100;
    read(s);
    EXPECT_EQ(pad(0).mLx, 20000);
    EXPECT_EQ(pad(0).mLy, -20000);
    EXPECT_EQ(pad(0).mRy, 20000);
    EXPECT_EQ(pad(0).mRx, 100);
    EXPECT_EQ(pad(0).mOn, sPad::LSTICK_RIGHT | sPad::LSTICK_DOWN | sPad::RSTICK_UP);
}

TEST_F(PadJoystickTest, Button31CodeNeverReadsPressed) {
    attachStick(&sPad::Map::setPS2Pad);
    // 0x4F is 0x30 + 31, the code of the last raw button. testButton accepts buttons 0 to 30 only,
    // so the entry reads released even while that button is down.
    pad(0).mMap.mEntry[sPad::Map::MAP_A] = 0x4F;
    JoystickState s;
    s.buttons[31] = 0x80;
    read(s);
    EXPECT_EQ(pad(0).mOn, 0u);
    EXPECT_FALSE(pad(0).mMap.testButton(sPad::Map::MAP_A));
}

// Bits from the extra entries repeat only on their press.
TEST_F(PadJoystickTest, ExtraBitsRepeatOnlyOnPress) {
    attachStick(&sPad::Map::setPS2Pad);
    JoystickState s;
    s.buttons[20] = 0x80;
    s.buttons[2] = 0x80;
    read(s);
    EXPECT_EQ(pad(0).mRep, 0x2000000u | sPad::A);
    uint32_t extraRepeats = 0, aRepeats = 0;
    // Forty frames of 16 ms make 640 ms, well past the 240 ms delay, so A must repeat. Counters
    // exist for the 24 lowest bits only; bit 25 has none and shows in mRep just on its press.
    for (int f = 0; f < 40; ++f) {
        read(s);
        if (pad(0).mRep & 0x2000000u) ++extraRepeats;
        if (pad(0).mRep & sPad::A) ++aRepeats;
    }
    EXPECT_EQ(extraRepeats, 0u);
    EXPECT_GT(aRepeats, 0u);
}

TEST_F(PadTest, ControllerRemovalClearsThePadAndArrivalIsTakenAfterASecond) {
    uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    GamepadState s;
    s.buttons = os::pad::kButtonA;
    s.thumbLX = 30000;
    s.rightTrigger = 200;
    os::pad::injectControllerState(user, s);
    frame(2000);
    ASSERT_NE(pad(0).mOn, 0u);

    os::pad::injectControllerRemoval(user);
    // Losing the device clears the pad outright and is not treated as a release, which would have
    // left A in mOld for this frame.
    frame(2016);
    EXPECT_EQ(pad(0).mKind, sPad::kKindNone);
    EXPECT_EQ(pad(0).mRno, 0);
    EXPECT_EQ(pad(0).mOn, 0u);
    EXPECT_EQ(pad(0).mOld, 0u);
    EXPECT_EQ(pad(0).mLx, 0);
    EXPECT_EQ(pad(0).mRz, 0);
    EXPECT_EQ(pad(0).mBeFlag, 1);

    user = os::pad::injectControllerArrival("Pad again");
    frame(2032);  // searched (the last search was at start-up, time 0)
    EXPECT_EQ(pad(0).mKind, sPad::kKindGamepad);
    os::pad::injectControllerRemoval(user);
    frame(2048);
    ASSERT_EQ(pad(0).mKind, sPad::kKindNone);
    user = os::pad::injectControllerArrival("Pad once more");
    // The last search ran at 2032, so 2500 comes 468 ms after it and is refused, while 3032 is
    // exactly 1000 ms after it and is allowed.
    frame(2500);
    EXPECT_EQ(pad(0).mKind, sPad::kKindNone) << "searched again within a second";
    frame(3032);
    EXPECT_EQ(pad(0).mKind, sPad::kKindGamepad);
}

TEST_F(PadJoystickTest, JoystickRemovalClearsThePadAndFreesItsSlot) {
    attachStick(&sPad::Map::setPS2Pad);
    JoystickState s;
    s.buttons[2] = 0x80;
    s.x = 30000;
    read(s);
    ASSERT_NE(pad(0).mOn, 0u);
    // Saved before the removal, because the pad's own fields are cleared by the time the freed
    // slot is checked.
    const int32_t slot = pad(0).mSocketNo;
    ASSERT_EQ(mPad->mDeviceSlot[slot], mStick);

    os::pad::injectJoystickRemoval(mStick);
    frame(mNow += 16);
    EXPECT_EQ(pad(0).mKind, sPad::kKindNone);
    EXPECT_EQ(pad(0).mOn, 0u);
    EXPECT_EQ(pad(0).mLx, 0);
    EXPECT_EQ(mPad->mDeviceSlot[slot], os::pad::kNoDevice);
}

TEST_F(PadTest, PadsAreFilledInOrderAndNeverShareAUserSlot) {
    makePad();
    EXPECT_EQ(pad(0).mKind, sPad::kKindNone);
    EXPECT_EQ(pad(1).mKind, sPad::kKindNone);
    os::pad::injectControllerArrival("First");
    os::pad::injectControllerArrival("Second");
    // One frame fills both pads: once pad 0 has taken slot 0, pad 1 may be searched in the same
    // update and takes slot 1.
    frame(1000);
    EXPECT_EQ(pad(0).mKind, sPad::kKindGamepad);
    EXPECT_EQ(pad(0).mSocketNo, 0);
    EXPECT_EQ(pad(1).mKind, sPad::kKindGamepad);
    EXPECT_EQ(pad(1).mSocketNo, 1);

    // Slots 2 and 3 are never used.
    os::pad::injectControllerArrival("Third");  // slot 2
    // Slots 0 and 1 are still occupied here, so the arrival has to land in slot 2; only then is
    // slot 1 emptied.
    os::pad::injectControllerRemoval(1);
    frame(1016);
    ASSERT_EQ(pad(1).mKind, sPad::kKindNone);
    // Pad 1's last search was at 1000, so at 2100 it is searched again. It stays empty because the
    // one free controller sits in slot 2.
    frame(2100);
    EXPECT_EQ(pad(1).mKind, sPad::kKindNone);
    EXPECT_EQ(pad(0).mSocketNo, 0);
}

TEST_F(PadTest, JoystickPluggedInLaterIsFound) {
    makePad();
    ASSERT_EQ(pad(0).mKind, sPad::kKindNone);
    os::pad::injectJoystickArrival("Stick");
    // The constructor's search at time 0 found nothing, so 500 is too early for another and 1000
    // is the first moment one may run.
    frame(500);
    EXPECT_EQ(pad(0).mKind, sPad::kKindNone);
    frame(1000);
    EXPECT_EQ(pad(0).mKind, sPad::kKindJoystick);
    // Detection leaves the flags at 0x18, controller and joystick both, so finding a stick does
    // not narrow what later searches accept.
    EXPECT_EQ(pad(0).mInputAttr, 0x18);
}

TEST_F(PadTest, SecondPadWaitsForTheFirst) {
    makePad();
    // A plain joystick is pad 0's to take; pad 1 is not searched while pad 0 has none.
    mPad->mPad[0].mInputAttr = sPad::kAttrController;  // pad 0 looks for controllers only
    os::pad::injectJoystickArrival("Stick");
    // Pad 1 still has the default flags and could take the stick, and a second has passed since
    // start-up. Only the filling order keeps it empty.
    frame(1000);
    EXPECT_EQ(pad(0).mKind, sPad::kKindNone);
    EXPECT_EQ(pad(1).mKind, sPad::kKindNone);
}

TEST_F(PadTest, ControllersAreNotOpenedAsJoysticks) {
    os::pad::injectControllerArrival("Pad");
    os::pad::injectJoystickArrival("Stick");
    makePad();
    EXPECT_EQ(pad(0).mKind, sPad::kKindGamepad);
    EXPECT_EQ(pad(1).mKind, sPad::kKindJoystick);
    os::pad::JoystickInfo info;
    // The product name is read back through the slot table, which proves that pad 1 opened the
    // stick and not the controller a second time.
    ASSERT_TRUE(os::pad::getJoystickInfo(mPad->mDeviceSlot[pad(1).mSocketNo], &info));
    EXPECT_STREQ(info.productName, "Stick");
}

TEST_F(PadTest, InactiveSystemKeepsEveryWordAtZero) {
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    GamepadState s;
    s.buttons = os::pad::kButtonA;
    s.thumbLY = 30000;
    s.leftTrigger = 255;
    os::pad::injectControllerState(user, s);
    frame(1000);
    ASSERT_NE(pad(0).mOn, 0u);
    mPad->mActive = false;
    // The controller still reports A held, so the zeros come from the system being inactive. mOld
    // is cleared as well, so no release edge appears, and the pad keeps its controller.
    frame(1016);
    EXPECT_EQ(pad(0).mOn, 0u);
    EXPECT_EQ(pad(0).mOld, 0u);
    EXPECT_EQ(pad(0).mTrg | pad(0).mRel | pad(0).mChg | pad(0).mRep, 0u);
    EXPECT_EQ(pad(0).mLy, 0);
    EXPECT_EQ(pad(0).mLz, 0);
    EXPECT_EQ(pad(0).mKind, sPad::kKindGamepad);
}

TEST_F(PadTest, DetectRejectsPadsBeyondTheTwo) {
    makePad();
    EXPECT_FALSE(mPad->detect(2, 0x18));
    EXPECT_FALSE(mPad->detect(0xFFFFFFFFu, 0x18));
}

// --- vibration -------------------------------------------------------------------------------

TEST_F(PadTest, EnvelopeDrivesMotorsAndStopRequestSilencesThem) {
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    makePad();
    frame(1000);
    // A length of zero frames uses up the trigger flag but starts no envelope.
    pad(0).mVibTime = 0;
    pad(0).mTriggerVibHigh = true;
    frame(1016);
    EXPECT_FALSE(pad(0).mTriggerVibHigh);
    EXPECT_EQ(pad(0).mEnvelope[0][0].active, 0);

    pad(0).mVibTime = 60;  // one second at 60 fps
    pad(0).mVibStartValue = 1000;
    pad(0).mVibEndValue = 1000;
    pad(0).mTriggerVibHigh = true;
    // Equal start and end values give a slope of 0, so the motor reads exactly 1000 after 16 ms.
    // The "high" trigger drives motor set 0, the left one, and the right stays at 0.
    frame(1032);
    uint16_t left = 0, right = 0;
    os::pad::getVibration(user, &left, &right);
    EXPECT_EQ(left, 1000);
    EXPECT_EQ(right, 0);

    // This only leaves a request; the motors stop and the request is cleared in the next update.
    mPad->stopAllVibration();
    frame(1048);
    os::pad::getVibration(user, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(pad(0).mEnvelope[0][0].active, 0);
    EXPECT_EQ(pad(0).mStopVibration.load(), 0);
}

TEST_F(PadTest, NinthEnvelopeReplacesTheShortestOnlyWhenLonger) {
    makePad();
    sPad::Pad& p = pad(0);
    // Fills every slot of the left motor set, with lengths from 60 frames (1000 ms) to 67 frames
    // (1116 ms).
    for (uint32_t i = 0; i < sPad::kEnvelopeSlots; ++i)
        p.startEnvelope(0, 100, 100, static_cast<uint16_t>(60 + i));  // 1000 ms and up
    // Makes slot 3 the shortest, and so the only candidate for replacement. A 30-frame envelope
    // lasts exactly 500 ms and is dropped; 31 frames give 516 ms, rounded down, and take the slot.
    p.mEnvelope[0][3].remaining = 500;
    p.startEnvelope(0, 7, 7, 30);  // 500 ms: not longer than the shortest
    for (const sPad::Envelope& e : p.mEnvelope[0]) EXPECT_NE(e.value, 7 * 256);
    p.startEnvelope(0, 9, 9, 31);  // 516 ms
    EXPECT_EQ(p.mEnvelope[0][3].value, 9 * 256);
    EXPECT_EQ(p.mEnvelope[0][3].remaining, 516);
}

// An envelope advanced by any frame gap, however long, ends within the motor range.
TEST_F(PadTest, EnvelopeStepsStayInRangeWhateverTheFrameGap) {
    makePad();
    struct Case {
        const char* what;
        uint16_t start, end;
        uint32_t dt;
        int32_t motor;  // evaluate's answer
        uint8_t active;
    };
    // The slope is 65535 x 256 / 1000 = 16776 per ms, so 16 ms give 268416 >> 8 = 1048. Over 1000
    // s the same product is about 1.7e10, too large for 32 bits, and gaps of 3000000000 and
    // 0xffffffff turn negative if read as signed. Past its end an envelope must answer its end
    // value and go inactive.
    const Case cases[] = {
        {"one frame of a rising ramp", 0, 65535, 16, 16776 * 16 >> 8, 1},
        {"a rising ramp just past its end", 0, 65535, 1016, 65535, 0},
        {"a rising ramp after a 1000 s gap", 0, 65535, 1000000, 65535, 0},
        {"a falling ramp after a 1000 s gap", 65535, 0, 1000000, 0, 0},
        {"a rising ramp after a 3000000 s gap", 0, 65535, 3000000000u, 65535, 0},
        {"a rising ramp after the longest gap", 0, 65535, 0xffffffffu, 65535, 0},
        {"a level envelope after the longest gap", 1000, 1000, 0xffffffffu, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sPad::Pad& p = pad(0);
        // Empties the slots so that the new envelope lands in slot 0, the one inspected below.
        p.clearMotorsAndEnvelopes();
        p.startEnvelope(0, c.start, c.end, 60);  // 1000 ms at 60 fps
        EXPECT_EQ(p.evaluate(0, c.dt), c.motor);
        const sPad::Envelope& e = p.mEnvelope[0][0];
        EXPECT_EQ(e.active, c.active);
        EXPECT_GE(e.remaining, 0);
        EXPECT_GE(e.value, 0);
        EXPECT_LE(e.value, 65535 * 256);
    }
}

// --- product name ------------------------------------------------------------------------------

class PadProductNameTest : public PadTest {
protected:
    // Gives each test its own empty directory and points the registry at a config.ini inside it,
    // keeping the old path for TearDown.
    void SetUp() override {
        PadTest::SetUp();
        // Must be a writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/jx_pad_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mDir = pattern;
        mSavedPath = getRegistry().getPath();
        ASSERT_TRUE(getRegistry().setPath((mDir + "/config.ini").c_str()));
    }
    // The pad system goes before the application that holds its options. The registry is pointed
    // back to its old path before the file is removed, and the directory comes last because it can
    // be removed only when empty.
    void TearDown() override {
        PadTest::TearDown();
        mApp.reset();
        getRegistry().setPath(mSavedPath.c_str());
        std::remove((mDir + "/config.ini").c_str());
        std::remove(mDir.c_str());
    }
    // A missing key reads as an empty string.
    std::string stored() { return getRegistry().getString("JOYPAD", "ProductName", "").c_str(); }
    static const char* joypadCaption(const sApp& app) {
        for (uint32_t i = 0; i < 8; ++i)
            if (sApp::getSectionBit(i) == 0x80) return app.getSectionCaption(i);
        return nullptr;
    }

    std::string mDir;
    std::string mSavedPath;
    std::unique_ptr<sApp> mApp;
};

TEST_F(PadProductNameTest, StickNameIsWrittenBackWhenItDiffers) {
    struct Case {
        const char* before;  // null: no key
        bool changed;
    };
    const Case cases[] = {{nullptr, true}, {"Old Stick", true}, {"Arcade Stick", false}};
    // The application must exist before makePad, because the name is stored only when there is
    // one.
    mApp = std::make_unique<sApp>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        getRegistry().setString("JOYPAD", "ProductName", c.before);
        const uint32_t id = os::pad::injectJoystickArrival("Arcade Stick");
        makePad();
        ASSERT_EQ(pad(0).mKind, sPad::kKindJoystick);
        EXPECT_EQ(stored(), "Arcade Stick");
        EXPECT_EQ(mPad->mProductNameChanged, c.changed);
        const char* caption = joypadCaption(*mApp);
        ASSERT_NE(caption, nullptr);
        EXPECT_STREQ(caption, "Arcade Stick");
        // The changed flag lasts until the next update, which clears it.
        frame(1000);
        EXPECT_FALSE(mPad->mProductNameChanged);
        // The pad system and then the stick are removed, so the next case starts with one fresh
        // arrival and a new search.
        mPad.reset();
        os::pad::injectJoystickRemoval(id);
    }
}

TEST_F(PadProductNameTest, WithoutApplicationNothingIsWritten) {
    getRegistry().setString("JOYPAD", "ProductName", "Kept");
    os::pad::injectJoystickArrival("Arcade Stick");
    makePad();
    EXPECT_EQ(pad(0).mKind, sPad::kKindJoystick);
    EXPECT_EQ(stored(), "Kept");
    EXPECT_FALSE(mPad->mProductNameChanged);
}

TEST_F(PadProductNameTest, ControllersLeaveTheNameAlone) {
    mApp = std::make_unique<sApp>();
    getRegistry().setString("JOYPAD", "ProductName", "Kept");
    os::pad::injectControllerArrival("Pad");
    makePad();
    EXPECT_EQ(pad(0).mKind, sPad::kKindGamepad);
    EXPECT_EQ(stored(), "Kept");
}

// --- JOYPAD options ------------------------------------------------------------------------------

class PadOptionsTest : public PadProductNameTest {
protected:
    void writeConfig(const std::string& text) {
        std::FILE* f = std::fopen((mDir + "/config.ini").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // Looks through all sections and returns the first item of that name, or null.
    sApp::Item* option(const char* name) {
        for (uint32_t i = 0; i < mApp->getItemCount(); ++i)
            if (std::strcmp(mApp->getItem(i)->getName(), name) == 0) return mApp->getItem(i);
        return nullptr;
    }
};

// One choice option per map entry 0-19 in the JOYPAD section, reading and writing pad 0's map.
TEST_F(PadOptionsTest, OptionsReadAndWritePadZerosMap) {
    mApp = std::make_unique<sApp>();
    // The application may have items of its own, so the pad's options are counted and indexed from
    // here.
    const uint32_t before = mApp->getItemCount();
    makePad();
    ASSERT_EQ(mApp->getItemCount(), before + sPad::kOptionCount);
    const sPad::Map presets = pad(1).mMap;
    for (uint32_t entry = 0; entry < sPad::kOptionCount; ++entry) {
        const char* name = sPad::getOptionName(entry);
        SCOPED_TRACE(name);
        sApp::Item* item = mApp->getItem(before + entry);
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->getName(), name);
        EXPECT_EQ(item->mSections, sApp::kSectionJoypad);
        EXPECT_EQ(item->mKind, sApp::Item::kChoice);
        EXPECT_EQ(item->mProperty.mIndex, entry);
        EXPECT_EQ(item->mProperty.getCount(), 32u);
        EXPECT_EQ(item->mpChoices, sPad::getMapCodeChoices());
        EXPECT_EQ(item->getInteger(), pad(0).mMap.mEntry[entry]);

        // Even entries get a button code and odd ones 0x8C, the negated RX axis (0x80 | 0x0C).
        // Both kinds are in the choice list, so both must be accepted.
        const uint8_t code = entry % 2 ? 0x8C : static_cast<uint8_t>(0x30 + entry);
        item->setInteger(code);
        EXPECT_EQ(pad(0).mMap.mEntry[entry], code);
        // The code is valid for the raw state but has no name in the list, so the option refuses
        // it and the map keeps the earlier value.
        item->setInteger(0x18);  // a slider: not in the list, refused
        EXPECT_EQ(pad(0).mMap.mEntry[entry], code);
    }
    EXPECT_EQ(std::memcmp(pad(1).mMap.mEntry, presets.mEntry, sizeof(presets.mEntry)), 0)
        << "pad 1's map is left alone";
    char text[16];
    // Entry 0 was left at 0x30, shown as "0", and entry 1 at 0x8C, shown as "-RX".
    option("A")->formatValue(text, sizeof(text));
    EXPECT_STREQ(text, "0");
    option("B")->formatValue(text, sizeof(text));
    EXPECT_STREQ(text, "-RX");
}

TEST_F(PadOptionsTest, MapCodeNamesListEveryNamedCode) {
    const sApp::Choice* choices = sPad::getMapCodeChoices();
    uint32_t n = 0;
    while (choices[n].name) ++n;
    ASSERT_EQ(n, 32u + 7u + 7u);
    for (uint32_t b = 0; b < 32; ++b) {
        EXPECT_EQ(std::to_string(b), choices[b].name);
        EXPECT_EQ(choices[b].value, static_cast<int32_t>(0x30 + b));
    }
    const char* const axes[] = {"POV", "X", "Y", "Z", "RX", "RY", "RZ"};
    // Same order as the names above. The negated half of the list adds 0x80 to each, so "-X" is
    // 0x80 and "-POV" is 0xA0.
    const int32_t codes[] = {0x20, 0x00, 0x04, 0x08, 0x0C, 0x10, 0x14};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(choices[32 + i].name, axes[i]);
        EXPECT_EQ(choices[32 + i].value, codes[i]);
        EXPECT_EQ(std::string("-") + axes[i], choices[39 + i].name);
        EXPECT_EQ(choices[39 + i].value, codes[i] | 0x80);
    }
}

// JOYPAD entries of config.ini change pad 0's map, whether read after the options were
// registered or before (options registered after the full read take their values at once).
TEST_F(PadOptionsTest, ConfigIniJoypadEntriesChangeTheMap) {
    // The A in [GAME] must not reach the map. Names and values match in any letter case, so "-ry"
    // gives 0x10 | 0x80 = 0x90, and START=31 gives 0x30 + 31 = 0x4F.
    writeConfig(
        "[GAME]\nA=7\n"
        "[JOYPAD]\nA=5\nrstick_horz=-ry\nLT=bogus\nUP=POV\nSTART=31\n");
    for (bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "read before" : "read after");
        // The old pad system is dropped before the application it registered its options with is
        // replaced.
        mPad.reset();
        mApp = std::make_unique<sApp>();
        // Here the file is read while the pad options do not exist yet, so registering them in
        // makePad has to apply the stored values.
        if (readFirst) mApp->readItems(0xffff);
        makePad();
        if (!readFirst) mApp->readItems(sApp::kSectionJoypad);
        const sPad::Map& map = pad(0).mMap;
        EXPECT_EQ(map.mEntry[sPad::Map::MAP_A], 0x35);
        EXPECT_EQ(map.mEntry[sPad::Map::MAP_RSTICK_HORZ], 0x90);
        EXPECT_EQ(map.mEntry[sPad::Map::MAP_LT], 0x34) << "an unknown name leaves the preset";
        EXPECT_EQ(map.mEntry[sPad::Map::MAP_UP], 0x20);
        EXPECT_EQ(map.mEntry[sPad::Map::MAP_START], 0x4F);
        // Pad 1 keeps the preset's button 2 for A: the options reach pad 0 only.
        EXPECT_EQ(pad(1).mMap.mEntry[sPad::Map::MAP_A], 0x32);
    }
}

}  // namespace
