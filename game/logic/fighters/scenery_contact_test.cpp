#include "game/logic/fighters/scenery_contact.h"

#include <gtest/gtest.h>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

struct SlotAimCase {
    int32_t start;   // slot position, pixels
    int16_t target;  // camera target
    int32_t frames;
};

class SlotAim : public ::testing::TestWithParam<SlotAimCase> {
protected:
    void SetUp() override {
        for (ScreenSlot& s : gs().screen_slot) s = ScreenSlot{};
    }
};

// A slide that starts at the planned speed and adds the acceleration every frame lands exactly
// on the camera's target after the planned frames, on both axes.
TEST_P(SlotAim, TheSlideEndsExactlyOnTheTarget) {
    const SlotAimCase& c = GetParam();
    ScreenSlot& slot = gs().screen_slot[2];
    slot.pos_x = c.start * 65536 + 0x4321;  // a fraction the aim drops
    slot.pos_y = -c.start * 65536 + 0x8000;
    gs().camera_target_x = c.target;
    gs().camera_target_y = int16_t(-c.target / 2);
    gs().slot_slide_step_x = gs().slot_slide_step_y = 99;
    screen_slot_aim_x(2, c.frames);
    screen_slot_aim_y(2, c.frames);
    EXPECT_EQ(gs().slot_slide_speed, gs().slot_slide_accel);
    EXPECT_EQ(gs().slot_slide_speed_y, gs().slot_slide_accel_y);
    EXPECT_EQ(gs().slot_slide_step_x, 0);
    EXPECT_EQ(gs().slot_slide_step_y, 0);
    int64_t x = slot.pos_x, y = slot.pos_y, vx = gs().slot_slide_speed,
            vy = gs().slot_slide_speed_y;
    for (int32_t f = 0; f < c.frames; ++f) {
        x += vx;
        y += vy;
        vx += gs().slot_slide_accel;
        vy += gs().slot_slide_accel_y;
    }
    EXPECT_EQ(x, int64_t(c.target) * 65536);
    EXPECT_EQ(y, int64_t(-c.target / 2) * 65536);
}

INSTANTIATE_TEST_SUITE_P(Slides, SlotAim,
                         ::testing::Values(SlotAimCase{0, 120, 6},     // d a multiple of nothing
                                           SlotAimCase{300, 100, 6},   // backwards
                                           SlotAimCase{17, 18, 7},     // one pixel over many frames
                                           SlotAimCase{-40, 411, 1},   // one frame: all at once
                                           SlotAimCase{512, 512, 6},   // already there
                                           SlotAimCase{0, 32767, 13}));

TEST(SlotAimEdges, NoFramesGiveNoMotionAndKeepTheWholePosition) {
    ScreenSlot& slot = gs().screen_slot[1];
    slot.pos_x = 77 * 65536;
    gs().camera_target_x = 300;
    gs().slot_slide_speed = gs().slot_slide_accel = 5;
    screen_slot_aim_x(1, 0);
    EXPECT_EQ(slot.pos_x, 77 * 65536);
    EXPECT_EQ(gs().slot_slide_speed, 0);
    EXPECT_EQ(gs().slot_slide_accel, 0);
}

TEST(SlotAimEdges, SlotsOutsideTheTableAreLeftAlone) {
    gs().slot_slide_speed = 11;
    gs().slot_slide_speed_y = 12;
    screen_slot_aim_x(-1, 6);
    screen_slot_aim_x(int16_t(kMenuSlots), 6);
    screen_slot_aim_y(int16_t(kMenuSlots + 3), 6);
    EXPECT_EQ(gs().slot_slide_speed, 11);
    EXPECT_EQ(gs().slot_slide_speed_y, 12);
}

}  // namespace
