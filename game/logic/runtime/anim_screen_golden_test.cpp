// Animated objects on the game screen: the generated test objects' scripts run frame by frame
// and their objects are drawn through the display wrappers by the game screen unit: a script at
// each of its frames, mirrored objects and the frame flip bits, half and double scale,
// translucency over a checker and a blinking pair of which one shows; the game picture compared
// with a golden image, and the blinking pair swapped on the next frame.
#include <gtest/gtest.h>

#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/anim_file.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/runtime_screen_test_support.h"
#include "game/logic/runtime/sprite_render.h"
#include "game/logic/runtime/test_task.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

using gpu::Rgba8;

constexpr uint32_t kObjects = 24;
ObjWork gObj[kObjects];
uint32_t gCount = 0;
constexpr uint32_t kBlinkA = 20;
constexpr int32_t kBlinkLeft[2] = {262, 315};  // screen columns of the blinking pair
constexpr int32_t kBlinkRight[2] = {325, 384};

ObjWork& animated(int16_t x, int16_t y, int16_t column, int16_t frame, uint16_t attr) {
    ObjWork& o = gObj[gCount++];
    o = ObjWork{};
    o.kind = kKindEffect;
    o.disp_mode = 1;
    o.gfx_group = 14;
    o.prio = 30;
    o.base_attr = attr;
    o.x = x << 16;
    o.y = y << 16;
    const GameHostIo& io = game_host();
    anim_file_install(&o, io.file_image_table[anim_file::kTestObject], io.file_size[anim_file::kTestObject]);
    anim_set_frame(&o, anim_file::kRowShow, column, frame, 0);
    return o;
}

void buildObjects() {
    gCount = 0;
    using namespace anim_file;
    // Row 1: the cycling script started at each of its five entries (ring, mirrored arrow,
    // checker, ring, ring on the shot frame).
    for (int16_t e = 1; e <= 5; ++e) animated(int16_t(-50 + 75 * e), 195, kColCycle, e, 0);
    // Row 2: the arrow with each of its flip bits (3, 0, 1 and 2 on the shot frame).
    const int16_t flippedX[4] = {70, 110, 250, 290};
    for (int16_t e = 1; e <= 4; ++e) animated(flippedX[e - 1], 145, kColFlipped, e, 35);
    // Row 3: mirrored objects; the three-frame script at its first and last frame (the end
    // frame shows nothing).
    for (int16_t e : {1, 2, 3}) animated(int16_t(-50 + 90 * e), 95, kColCycle, e, 33).facing = 1;
    animated(300, 95, kColOnce, 1, 16);
    animated(350, 95, kColOnce, 3, 16);
    // Row 4: half and double scale, a translucent ring over a still checker, a blinking pair.
    ObjWork& half = animated(25, 40, kColCycle, 1, 0);
    half.zoom_on = 1;
    half.zoom_x = half.zoom_y = 31;
    ObjWork& twice = animated(150, 30, kColCycle, 2, 16);
    twice.zoom_on = 1;
    twice.zoom_x = twice.zoom_y = 127;
    ObjWork& checker = gObj[gCount++];
    checker = ObjWork{};
    checker.disp_mode = 1;
    checker.gfx_group = 14;
    checker.prio = 50;
    checker.base_attr = 32;
    checker.frame.sprite = test_sprite::kChecker;
    checker.x = 200 << 16;
    checker.y = 45 << 16;
    ObjWork& glass = animated(208, 38, kColCycle, 1, 34);
    glass.attr_flags = 0x400;
    gCount = kBlinkA;
    for (uint8_t phase : {uint8_t(0), uint8_t(1)}) {
        ObjWork& b = animated(int16_t(280 + 70 * phase), 40, kColCycle, 1, 36);
        b.disp_mode = 2;
        b.blink_phase = phase;
    }
}

void animTask(TaskSlot* task) {
    if (runtime_test_files_ready(task)) {
        gfx_groups_rebuild_lists();
        render_items_reset();
        if (task->timer == 0) buildObjects();
        ++gs().frame_counter;
        for (uint32_t i = 0; i < gCount; ++i) {
            ObjWork& o = gObj[i];
            if (o.gfx_group == 0) continue;
            if (task->timer) anim_step(&o);
            obj_disp_screen(&o);
        }
        render_items_flush();
        gfx_groups_age();
        ++task->timer;
    }
    file_queue_step();
}

using AnimScreenGolden = runtime_test::ScreenTest;

TEST_F(AnimScreenGolden, AnimatedTestObjects) {
    boot(animTask);
    for (uint32_t i = 0; i < 200 && gs().task_slot[0].step < 2; ++i) frame();
    for (uint32_t i = 0; i < 7; ++i) frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    // The objects went through their scripts: the three-frame script reached its end frame.
    EXPECT_EQ(gObj[13].frame.anim_event, 255);
    EXPECT_EQ(gObj[13].frame.sprite, 0);
    EXPECT_EQ(gObj[12].frame.sprite, test_sprite::kChecker);
    const std::vector<Rgba8> picture = gamePicture();
    ASSERT_EQ(picture.size(), 384u * 224u);
    gpu::test::expectMatchesGolden("runtime_anim_objects.png", picture, 384, 224, 2);

    // The blinking pair: one of them shows on each frame.
    auto inked = [](const std::vector<Rgba8>& p, int32_t x0, int32_t x1) {
        for (int32_t y = 224 - 75; y < 224 - 5; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (p[y * 384 + x].r | p[y * 384 + x].g | p[y * 384 + x].b) return true;
        return false;
    };
    EXPECT_TRUE(inked(picture, kBlinkLeft[0], kBlinkLeft[1]) != inked(picture, kBlinkRight[0], kBlinkRight[1]));
    frame();
    const std::vector<Rgba8> next = gamePicture();
    EXPECT_NE(inked(picture, kBlinkLeft[0], kBlinkLeft[1]), inked(next, kBlinkLeft[0], kBlinkLeft[1]));
    EXPECT_NE(inked(picture, kBlinkRight[0], kBlinkRight[1]), inked(next, kBlinkRight[0], kBlinkRight[1]));
}

}  // namespace
