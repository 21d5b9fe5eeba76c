#include "os/input/pad.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class OsPad : public ::testing::Test {
protected:
    void SetUp() override { os::pad::reset(); }
    void TearDown() override { os::pad::reset(); }
};

TEST_F(OsPad, ControllersTakeTheLowestFreeUserSlot) {
    EXPECT_EQ(os::pad::injectControllerArrival("A"), 0u);
    EXPECT_EQ(os::pad::injectControllerArrival("B"), 1u);
    os::pad::injectControllerRemoval(0);
    EXPECT_EQ(os::pad::injectControllerArrival("C"), 0u);
    EXPECT_EQ(os::pad::injectControllerArrival("D"), 2u);
    EXPECT_EQ(os::pad::injectControllerArrival("E"), 3u);
    EXPECT_EQ(os::pad::injectControllerArrival("F"), os::pad::kUserCount);
}

TEST_F(OsPad, RemovedControllerReadsAsEmptyAndAtRest) {
    const uint32_t user = os::pad::injectControllerArrival("Pad");
    os::pad::GamepadState state;
    state.buttons = os::pad::kButtonA;
    state.thumbLX = 1234;
    os::pad::injectControllerState(user, state);
    os::pad::GamepadState read;
    ASSERT_TRUE(os::pad::getState(user, &read));
    EXPECT_EQ(read.buttons, os::pad::kButtonA);
    EXPECT_EQ(read.thumbLX, 1234);
    ASSERT_TRUE(os::pad::setVibration(user, 100, 200));

    os::pad::injectControllerRemoval(user);
    EXPECT_FALSE(os::pad::getState(user, &read));
    EXPECT_EQ(read.buttons, 0);
    EXPECT_EQ(read.thumbLX, 0);
    EXPECT_FALSE(os::pad::setVibration(user, 1, 1));
    uint16_t left = 1, right = 1;
    os::pad::getVibration(user, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

TEST_F(OsPad, JoysticksHaveUniqueIdsAndAreListedInArrivalOrder) {
    const uint32_t a = os::pad::injectJoystickArrival("Stick A");
    os::pad::injectControllerArrival("Pad");
    const uint32_t b = os::pad::injectJoystickArrival("Stick B");
    os::pad::injectJoystickRemoval(a);
    const uint32_t c = os::pad::injectJoystickArrival("Stick C");
    EXPECT_NE(a, os::pad::kNoDevice);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);

    os::pad::JoystickInfo infos[4];
    ASSERT_EQ(os::pad::enumerateJoysticks(infos, 4), 3u);
    EXPECT_STREQ(infos[0].productName, "Pad");
    EXPECT_TRUE(infos[0].controller);
    EXPECT_EQ(infos[1].id, b);
    EXPECT_FALSE(infos[1].controller);
    EXPECT_STREQ(infos[2].productName, "Stick C");
    EXPECT_EQ(os::pad::enumerateJoysticks(infos, 1), 1u);

    os::pad::JoystickState state;
    state.buttons[3] = 0x80;
    state.pov[0] = 9000;
    os::pad::injectJoystickState(b, state);
    os::pad::JoystickState read;
    ASSERT_TRUE(os::pad::readJoystick(b, &read));
    EXPECT_EQ(read.buttons[3], 0x80);
    EXPECT_EQ(read.pov[0], 9000u);
    EXPECT_FALSE(os::pad::readJoystick(a, &read));
    EXPECT_EQ(read.pov[0], 0xFFFFFFFFu);
    EXPECT_EQ(read.buttons[3], 0);
}

// Rumble is recorded per device: a controller's speeds read back through its user slot and its
// id alike, a plain joystick's through its id only, and a gone device reads as still.
TEST_F(OsPad, RumbleIsRecordedPerDevice) {
    const uint32_t user0 = os::pad::injectControllerArrival("Pad 0");
    const uint32_t user1 = os::pad::injectControllerArrival("Pad 1");
    const uint32_t stick = os::pad::injectJoystickArrival("Stick");
    os::pad::JoystickInfo infos[3];
    ASSERT_EQ(os::pad::enumerateJoysticks(infos, 3), 3u);
    const uint32_t pad1Id = infos[1].id;

    ASSERT_TRUE(os::pad::setVibration(user0, 0x1234, 0xFFFF));
    ASSERT_TRUE(os::pad::setJoystickVibration(pad1Id, 7, 8));
    ASSERT_TRUE(os::pad::setJoystickVibration(stick, 300, 0));

    struct Expect {
        const char* name;
        bool byUser;
        uint32_t key;
        uint16_t left, right;
    };
    const Expect expects[] = {
        {"pad 0 by slot", true, user0, 0x1234, 0xFFFF},
        {"pad 1 by slot", true, user1, 7, 8},
        {"pad 1 by id", false, pad1Id, 7, 8},
        {"stick by id", false, stick, 300, 0},
        {"empty slot", true, 3, 0, 0},
        {"unknown id", false, stick + 100, 0, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.name);
        uint16_t left = 1, right = 1;
        if (e.byUser)
            os::pad::getVibration(e.key, &left, &right);
        else
            os::pad::getJoystickVibration(e.key, &left, &right);
        EXPECT_EQ(left, e.left);
        EXPECT_EQ(right, e.right);
    }

    os::pad::injectJoystickRemoval(stick);
    EXPECT_FALSE(os::pad::setJoystickVibration(stick, 1, 1));
    uint16_t left = 1, right = 1;
    os::pad::getJoystickVibration(stick, &left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

}  // namespace
