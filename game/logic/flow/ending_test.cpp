// The endings frame by frame over the generated data: every ending's scenes last their lengths,
// ending 0's last scene ends by its own sequence, a skip press ends a scene at once, the closing
// wait is 61 or 181 frames by the name entry, and an ending number outside the table runs no
// scenes. The staff roll's rows start at the credit table's waits.
#include "game/logic/flow/ending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "game/logic/effects/ending_effects.h"
#include "game/logic/effects/ending_text.h"
#include "game/logic/effects/services.h"
#include "game/logic/flow/ending_test_support.h"
#include "game/logic/flow/staff_roll.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/stage/ending_places.h"
#include "game/logic/state/game_state.h"

namespace {

using EndingTest = ending_test::EndingTestOf<runtime_test::RuntimeTest>;
using ending_test::record;

struct SceneCase {
    uint32_t ending;
    std::vector<int32_t> lengths;
};

// The scene lengths in frames of every ending's script.
const SceneCase kSceneCases[] = {
    {0, {720, 1140, 720, 720, 960}},
    {1, {1200, 900, 1260, 240, 360}},
    {2, {480, 660, 120, 240, 780}},
    {3, {660, 420, 1080, 900, 720, 1020}},
    {4, {960, 1140, 1800, 600, 780}},
    {5, {120, 540, 660, 420, 180, 360, 360, 360, 360, 360, 300, 360, 360}},
    {6, {420, 360, 120, 1080, 720, 540}},
    {7, {480, 840, 840, 960}},
    {8, {840, 480, 900, 360}},
    {9, {300, 480, 120, 540, 780, 600}},
    {10, {780, 720, 420, 780, 420, 660}},
    {11, {240, 480, 180, 420, 600, 1080, 720}},
    {12, {600, 600, 360, 420, 360, 540, 420}},
    {13, {120, 240, 600, 780, 600, 420, 360, 660}},
    {14, {1320, 240, 900, 1200, 360, 360, 300, 420}},
    {15, {660, 360, 360, 660, 660, 240}},
    {16, {660, 480, 120, 180, 480, 1260, 420}},
    {17, {900, 240, 240, 240, 240, 420, 720, 360, 480, 240, 300}},
    {18, {360, 720, 660, 780, 600, 300}},
    {19, {360, 420, 780, 720, 240, 780}},
};

// Without presses a scene of length n runs n + 1 frames (its timer counts n down past 0); ending
// 0's last scene ends by its own sequence: one placing frame, 301 frames of the pan, 421 of the
// second pan (its counter runs 420 down to 0) and the frame that sets the scene timer to 0.
TEST_F(EndingTest, EveryScenePlaysItsLengthWithoutPresses) {
    for (const SceneCase& c : kSceneCases) {
        SCOPED_TRACE(c.ending);
        start(c.ending);
        const uint32_t scenes = uint32_t(c.lengths.size());
        ASSERT_TRUE(runUntil([] { return gs().ending_finished != 0; }, 20000)) << game_stop_report();
        for (uint32_t k = 1; k < scenes; ++k) {
            const int32_t begun = sceneFrame(uint16_t(k)), next = sceneFrame(uint16_t(k + 1));
            ASSERT_GE(begun, 0) << k;
            ASSERT_GE(next, 0) << k;
            if (c.ending == 0 && k == 4) {
                EXPECT_EQ(next - begun, 1 + 301 + 421 + 1);
            } else {
                EXPECT_EQ(next - begun, c.lengths[k] + 1) << k;
            }
        }
        // From the second scene to the finish: the scenes' frame sum, a frame more per scene.
        int32_t sum = 0;
        for (uint32_t k = 1; k < scenes; ++k) sum += c.lengths[k] + 1;
        if (c.ending == 0) sum += (1 + 301 + 421 + 1) - (960 + 1);
        EXPECT_EQ(sceneFrame(uint16_t(scenes)) - sceneFrame(1), sum);
        int32_t script = 0;
        for (uint32_t k = 0; k < ending_scripts[c.ending].scene_count; ++k) script += ending_scripts[c.ending].length[k];
        EXPECT_EQ(script, std::accumulate(c.lengths.begin(), c.lengths.end(), 0));
        EXPECT_EQ(gs().ending_phase, 2);
    }
}

// ---- The particulars of endings 1-19 --------------------------------------------------------

struct CueCase {
    uint32_t ending;
    uint16_t scene;
    int32_t raised;   // frames into the scene when the cue goes up
    int32_t cleared;  // and down again by the scene's own step (-1 it stays up)
};

// A scene raises the cue for its pictures and the other layer's routine after its delay, and
// some take it down again.
TEST_F(EndingTest, ScenesRaiseAndClearTheCueAtTheirFrames) {
    for (const CueCase c : {CueCase{3, 4, 240, 361}, CueCase{13, 6, 180, -1}, CueCase{14, 6, 120, -1},
                            CueCase{5, 8, 300, -1}}) {
        SCOPED_TRACE(c.ending);
        start(c.ending);
        ASSERT_TRUE(runUntil([&] { return gs().ending_step == 3 && gs().ending_scene == c.scene; }, 20000));
        const int32_t begun = int32_t(record().frames) - 1;
        ASSERT_TRUE(runUntil([&] { return gs().ending_scene != c.scene; }, 2000));
        const auto& cue = record().cue;
        EXPECT_EQ(cue[size_t(begun + c.raised - 1)], 0);
        EXPECT_EQ(cue[size_t(begun + c.raised)], 1);
        if (c.cleared >= 0) {
            EXPECT_EQ(cue[size_t(begun + c.cleared - 1)], 1);
            EXPECT_EQ(cue[size_t(begun + c.cleared)], 0);
        }
    }
}

// Ending 11's second scene waits for the cue of one of its pictures (picture 98, which raises it
// while the third frame of its animation shows), takes it, and raises its own 60 frames later;
// picture 99, risen meanwhile for 120 frames, takes that one down and comes back where it began.
TEST_F(EndingTest, EndingElevenWaitsOnItsPicturesCueAndRaisesItsOwn) {
    start(11);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 1; }, 2000));
    const auto picture = [](uint8_t n) -> const ObjWork* {
        for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == 0x92 && gs().effect_pool[at].sub_kind == n) return &gs().effect_pool[at];
        return nullptr;
    };
    ASSERT_NE(picture(98), nullptr);
    ASSERT_NE(picture(99), nullptr);
    const ObjWork& riser = *picture(99);
    // Frames into the scene (its first frame is 0) when the script's cue step moved on, and the
    // cue's first rise and last fall.
    std::vector<int32_t> steps;
    int32_t up = -1, down = -1, highest = 0;
    const int32_t startY = riser.y;
    int16_t step = gs().ending_layer_work[0].part_step;
    for (int32_t f = 1; f < 470; ++f) {
        frame();
        if (gs().ending_layer_work[0].part_step != step) {
            step = gs().ending_layer_work[0].part_step;
            steps.push_back(f);
        }
        if (gs().ending_cue && up < 0) up = f;
        if (!gs().ending_cue && up >= 0 && down < 0) down = f;
        highest = std::max(highest, riser.y);
    }
    ASSERT_EQ(gs().ending_scene, 1);
    // The picture's mark: it shows on its second frame, and two frames of six pass before its third.
    EXPECT_EQ(up, 1 + 12);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], up + 1);       // the scene took it the frame after
    EXPECT_EQ(steps[1], up + 1 + 61);  // and raised its own 60 frames between
    EXPECT_EQ(down, 1 + 120 + 1);      // picture 99 takes it once it has risen its 120 frames
    // 1.2 pixels a frame, 120 frames up and 121 back down: it ends a step below where it began.
    constexpr int32_t kStep = 0x13333;
    EXPECT_EQ(highest, startY + 120 * kStep);
    EXPECT_EQ(riser.y, startY - kStep);
}

// ---- The ending pictures' step routines in the endings ---------------------------------------

// Every step routine of the pictures runs in some ending: all but steps 8 (step 7's twin) and 11,
// which no picture uses.
TEST_F(EndingTest, EveryPictureStepRoutineRunsInSomeEnding) {
    uint64_t steps = 0;
    for (uint32_t e = 0; e < kEndings; ++e) {
        SCOPED_TRACE(e);
        start(e);
        ASSERT_TRUE(runUntil([] { return gs().ending_finished != 0; }, 20000)) << game_stop_report();
        steps |= record().picture_steps;
    }
    for (uint32_t k = 0; k < kEndingPicSteps; ++k) EXPECT_EQ((steps >> k) & 1, k == 8 || k == 11 ? 0u : 1u) << "step " << k;
}

const ObjWork* endingPicture(uint8_t n) {
    for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
        if (gs().effect_pool[at].number == 0x92 && gs().effect_pool[at].sub_kind == n) return &gs().effect_pool[at];
    return nullptr;
}

// A scene opened by a flash-in (white or black) places its layer and shows its pictures, also
// when the scene before ran out while its flash-out was still on its way.
TEST_F(EndingTest, AFlashedInSceneShowsItsPictures) {
    struct Case {
        uint32_t ending;
        uint16_t scene;
        uint8_t picture;
    };
    for (const Case c : {Case{1, 1, 161}, Case{3, 3, 158}, Case{13, 3, 54}, Case{14, 7, 34}, Case{5, 11, 20}, Case{5, 7, 16}}) {
        SCOPED_TRACE(testing::Message() << c.ending << "/" << c.scene);
        start(c.ending);
        ASSERT_TRUE(runUntil([&] { return gs().ending_step == 3 && gs().ending_scene == c.scene; }, 12000));
        EXPECT_TRUE(runUntil([&] { return endingPicture(c.picture) != nullptr; }, 200));
        EXPECT_EQ(gs().ending_scene, c.scene);
    }
}

// The ending's background phase is its scene's light (ending 17 begins at night); five still
// pictures of ending 17 take other colours while it is not 0.
TEST_F(EndingTest, EndingSeventeensPicturesTakeTheirColoursByTheScenesLight) {
    start(17);
    struct Case {
        uint16_t scene;
        uint8_t picture;
        int16_t phase;
        uint16_t attr;
    };
    for (const Case c : {Case{5, 116, 0, 300}, Case{5, 117, 0, 300}, Case{6, 118, 1, 306}, Case{8, 120, 3, 312},
                         Case{10, 162, 1, 301}}) {
        SCOPED_TRACE(c.picture);
        ASSERT_TRUE(runUntil([&] { return gs().ending_step == 3 && gs().ending_scene == c.scene; }, 9000));
        for (int32_t f = 0; f < 5; ++f) frame();
        EXPECT_EQ(gs().ending_bg_phase, c.phase);
        const ObjWork* p = endingPicture(c.picture);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->base_attr, c.attr);
    }
}

// Ending 3: the petal of its third scene drifts out of it and raises the background counts; the
// picture of its fifth scene then takes the colours of the scene's light (304 + 4 x phase) and,
// at the scene's cue, copies palette row 343 over rows 327-330 of the work copy, commits them,
// blinks 31 frames and ends.
TEST_F(EndingTest, EndingThreesFifthScenePictureFlashesThePaletteAtItsCue) {
    start(3);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 2; }, 4000));
    EXPECT_EQ(gs().ending_bg_count_a, 0);
    ASSERT_TRUE(runUntil([] { return gs().ending_bg_count_a != 0; }, 400));
    EXPECT_EQ(gs().ending_bg_count_a, 1);
    EXPECT_EQ(gs().ending_bg_count_b, 1);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 4; }, 4000));
    for (int32_t f = 0; f < 5; ++f) frame();
    const ObjWork* p = endingPicture(159);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->base_attr, 304 + 4 * endingSceneLight(3, 4));
    for (uint32_t i = 0; i < 64; ++i) gs().pal_ram_b[343][i] = uint16_t(0x8000 | i * 3);
    for (uint32_t r = 327; r <= 330; ++r) std::fill(std::begin(gs().pal_ram_b[r]), std::end(gs().pal_ram_b[r]), uint16_t(0x8001));
    ASSERT_TRUE(runUntil([] { return gs().ending_cue != 0; }, 400));
    frame();
    for (uint32_t r = 327; r <= 330; ++r)
        EXPECT_TRUE(std::equal(std::begin(gs().pal_ram_b[r]), std::end(gs().pal_ram_b[r]), gs().pal_ram_b[343])) << r;
    EXPECT_NE(gs().pal_ram_b[326][5], gs().pal_ram_b[343][5]);
    EXPECT_EQ(p->disp_mode, 2);
    int32_t frames = 0;
    while (endingPicture(159) && frames < 100) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 30 + 2);  // the blinking frames after the cue's and the cue's next, then two to its freeing
}

// Ending 10's fifth scene: a figure's animation runs animation callback 4 at its third frame,
// which starts the fountain picture (0xa7) at the right of the screen, on its third layer's plane;
// the fountain plays its animation once and is gone.
TEST_F(EndingTest, EndingTensFigureStartsTheFountainFromItsAnimation) {
    start(10);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 4; }, 6000));
    EXPECT_LT(effect_find(4, 0, 0xa7), 0);
    ASSERT_TRUE(runUntil([] { return effect_find(4, 0, 0xa7) >= 0; }, 60));
    const ObjWork& a7 = gs().effect_pool[effect_find(4, 0, 0xa7)];
    EXPECT_EQ(a7.x, 688 << 16);
    EXPECT_EQ(a7.bg_layer, 3);
    EXPECT_EQ(a7.prio, 74);
    frame();
    EXPECT_EQ(a7.anim_col, int16_t(kEndingCallbackPicColumn));
    EXPECT_EQ(a7.disp_mode, 1);
    ASSERT_TRUE(runUntil([] { return effect_find(4, 0, 0xa7) < 0; }, 200));
    EXPECT_EQ(gs().ending_scene, 4);
    // Once only: the figure holds its last frame.
    for (int32_t f = 0; f < 200; ++f) {
        frame();
        EXPECT_LT(effect_find(4, 0, 0xa7), 0);
    }
}

// Ending 4's scenes 2-4 zoom the background in 16 steps, one every 4 frames, hold and zoom back;
// ending 14's fourth scene turns within a white flash.
TEST_F(EndingTest, ZoomingScenesGoInAndBackOut) {
    for (const uint32_t ending : {4u, 14u}) {
        SCOPED_TRACE(ending);
        start(ending);
        const uint16_t scene = ending == 4 ? 2 : 3;
        ASSERT_TRUE(runUntil([&] { return gs().ending_step == 3 && gs().ending_scene == scene; }, 20000));
        EXPECT_EQ(gs().bg_zoom, 64);
        for (int32_t f = 0; f < 4 * 16 - 1; ++f) frame();
        EXPECT_EQ(gs().bg_zoom, 48);
        EXPECT_GT(gs().bg_zoom_factor, 1.0f);
        bool flashed = false;
        ASSERT_TRUE(runUntil([&] {
            flashed = flashed || gs().fade_running;
            return gs().bg_zoom == 64;
        }, 1000));
        EXPECT_EQ(flashed, ending == 14);
        EXPECT_EQ(gs().ending_scene, scene);
        EXPECT_EQ(gs().ending_skip_blocked, ending == 4 ? 1 : 0);  // ending 4 blocks from scene 2
    }
}

// Ending 5's scenes 7-10 pan layer 1 fast across the picture's windows, wrapping round, and the
// quake moves its y by the next offset every 4 frames.
constexpr int16_t kQuakeOffsets[8] = {2, 4, -2, -4, -2, -4, 2, 4};

TEST_F(EndingTest, EndingFivePansWithWrapAroundUnderAQuake) {
    struct PanCase {
        uint16_t scene;
        int32_t dx;
    };
    start(5);
    for (const PanCase c : {PanCase{7, -10}, PanCase{8, -6}, PanCase{9, -16}, PanCase{10, 24}}) {
        SCOPED_TRACE(c.scene);
        ASSERT_TRUE(runUntil([&] { return gs().ending_step == 3 && gs().ending_scene == c.scene; }, 20000));
        const BgLayer& l = gs().bg_layer_set[1];
        if (c.scene == 9) {  // it waits for the cue that scene 8 raised and takes it down
            EXPECT_EQ(gs().ending_cue, 0);
        }
        int32_t wraps = 0, x = l.pos_x >> 16;
        int32_t base = gs().ending_layer_work[1].count[2];
        int32_t quake = (l.pos_y >> 16) - base, quakeSteps = 0, sinceStep = -1;
        for (int32_t f = 0; f < 120; ++f) {
            frame();
            const int32_t nx = l.pos_x >> 16, nbase = gs().ending_layer_work[1].count[2];
            const int32_t nquake = (l.pos_y >> 16) - nbase;
            if (nquake != quake) {
                const int16_t step = kQuakeOffsets[gs().ending_layer_work[1].count[1] ? gs().ending_layer_work[1].count[1] - 1 : 7];
                EXPECT_EQ(nquake - quake, step) << f;
                if (sinceStep >= 0) {
                    EXPECT_EQ(sinceStep, 3) << f;
                }
                ++quakeSteps;
                sinceStep = 0;
            } else if (sinceStep >= 0) {
                ++sinceStep;
            }
            quake = nquake;
            if (nx == x + c.dx) {
                EXPECT_EQ(nbase, base) << f;
            } else {
                ++wraps;
                EXPECT_EQ(nx, c.dx > 0 ? 192 : base == 768 ? 448 : 704) << f;
                EXPECT_EQ(nbase, base == 768 ? 512 : 768) << f;
            }
            EXPECT_EQ(l.disp_x_copy, nx);
            x = nx;
            base = nbase;
        }
        EXPECT_GT(wraps, 0);
        EXPECT_GE(quakeSteps, 29);
    }
}

// Ending 10's layer 5 carries the pictures of scenes 1 and 2: its own sync keeps its display
// position and render plane 6 on its plane copy, which drifts left in scene 2.
TEST_F(EndingTest, EndingTenKeepsLayerFiveInStepByItself) {
    start(10);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 1; }, 2000));
    const BgLayer& l = gs().bg_layer_set[5];
    EXPECT_TRUE(gs().bg_enable & 0x20);
    EXPECT_EQ(l.disp_x, l.disp_x_copy - 192);
    EXPECT_EQ(gs().bg_plane_scroll[6].x >> 16, l.disp_x);
    EXPECT_EQ(gs().bg_plane_scroll[6].y >> 16, l.disp_y + 16);
    ASSERT_TRUE(runUntil([] { return gs().ending_scene == 2; }, 2000));
    const int16_t x = l.disp_x;
    for (int32_t f = 0; f < 10; ++f) frame();
    EXPECT_EQ(l.disp_x, x - 10);
    EXPECT_EQ(gs().bg_plane_scroll[6].x >> 16, l.disp_x);
    ASSERT_TRUE(runUntil([] { return gs().ending_scene == 3; }, 2000));
    frame();
    EXPECT_FALSE(gs().bg_enable & 0x20);
}

// Ending 14's first and third scenes step a tile group's row selector through its table, a step
// every 7 (group a) or 8 (group b) frames, 12 steps; ending 15's scenes 3-5 switch the animated
// tiles' row every 30 frames.
TEST_F(EndingTest, EndingsFourteenAndFifteenStepTheirTileAnimation) {
    struct TileCase {
        uint16_t scene;
        int32_t every;
        std::vector<uint8_t> sels;
    };
    start(14);
    for (const TileCase& c : {TileCase{0, 7, {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0}},
                              TileCase{2, 8, {1, 2, 3, 4, 5, 6, 6, 6, 5, 4, 2, 0}}}) {
        SCOPED_TRACE(c.scene);
        const uint8_t& sel = c.scene == 0 ? gs().tile_anim_sel_a : gs().tile_anim_sel_b;
        ASSERT_TRUE(runUntil([&] { return gs().ending_scene == c.scene && sel == c.sels[0]; }, 4000));
        EXPECT_EQ(c.scene == 0 ? gs().tile_anim_group_a : gs().tile_anim_group_b, 1);
        for (const uint8_t want : c.sels) {
            EXPECT_EQ(sel, want);
            for (int32_t f = 0; f < c.every - 1; ++f) frame();
            EXPECT_EQ(sel, want);
            frame();
        }
        for (int32_t f = 0; f < 3 * c.every; ++f) frame();
        EXPECT_EQ(sel, 0);  // twelve steps, then it stays
    }
    start(15);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 2; }, 4000));
    EXPECT_EQ(gs().tile_anim_row, 0);
    ASSERT_TRUE(runUntil([] { return gs().ending_scene == 3; }, 4000));
    EXPECT_EQ(gs().tile_anim_row, 1);
    EXPECT_EQ(gs().tile_anim_sel, 1);
    for (int32_t f = 0; f < 29; ++f) frame();
    EXPECT_EQ(gs().tile_anim_row, 2);
    for (int32_t f = 0; f < 30; ++f) frame();
    EXPECT_EQ(gs().tile_anim_row, 1);
}

// A press in the frame a scene began ends it in that frame: the routine runs a second time.
TEST_F(EndingTest, ASkipPressEndsTheSceneAtOnce) {
    start(8);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 1; }, 2000));
    const int32_t begun = int32_t(record().frames) - 1;
    const int16_t page = effect_find(4, 0, 0x9f);
    ASSERT_GE(page, 0);
    EXPECT_EQ(gs().effect_pool[page].end_req, 0);
    record().press = {record().frames};
    frame();
    EXPECT_EQ(gs().ending_scene, 2);
    // The press ended the scene's text window; the next scene opened its own page.
    EXPECT_EQ(gs().effect_pool[page].end_req, 1);
    int32_t open = 0;
    for (int16_t at = gs().effect_layer_head[4]; at >= 0; at = gs().effect_pool[at].next_no)
        if (gs().effect_pool[at].number == 0x9f && gs().effect_pool[at].end_req == 0) ++open;
    EXPECT_EQ(open, 1);
    frame();
    EXPECT_EQ(gs().ending_scene, 2);  // a held button is no new press
    EXPECT_EQ(int32_t(record().frames) - begun, 3);
    // A press while the block is set is ignored.
    gs().ending_skip_blocked = 1;
    record().press = {record().frames};
    frame();
    EXPECT_EQ(gs().ending_scene, 2);
}

// The set-up frame runs behind the closing wipe; the 29-frame screen wait then starts the opening
// wipe, and when it has opened the scenes start and the player side's entry byte is cleared.
TEST_F(EndingTest, TheScenesStartTwentyNineFramesAfterTheSetUpBehindTheWipes) {
    start(8);
    gs().side_end[0] = gs().side_end[1] = 1;  // the player side is 1
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3; }, 400));
    const auto& step = record().step;
    ASSERT_GT(step.size(), 30u);
    EXPECT_EQ(step[0], 1);
    EXPECT_EQ(step[28], 1);
    EXPECT_EQ(step[29], 2);
    EXPECT_EQ(gs().side_end[1], 0);
    EXPECT_EQ(gs().side_end[0], 1);
}

// After the last scene: the fade to black, then under a black cover layer 0 is put back at x 256
// with its plane copy at 512, BG layers 0-3 are hidden, the fade in runs with the skip blocked, and
// the staff roll starts with the block cleared and the pause byte 0.
TEST_F(EndingTest, TheEndingClosesUnderBlackAndHandsOverToTheStaffRoll) {
    start(8);
    // Presses on every other frame cut the scenes short.
    for (uint32_t f = 0; f < 600; f += 2) record().press.push_back(record().frames + f);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 4; }, 4000)) << game_stop_report();
    EXPECT_EQ(gs().ending_finished, 1);
    EXPECT_EQ(gs().ending_skip_blocked, 1);
    record().press.clear();
    ASSERT_TRUE(runUntil(
        [] {
            if (gs().ending_step == 5) gs().bg_enable = uint16_t(gs().bg_enable | 0x8);
            return gs().ending_step == 7;
        },
        400));
    const BgLayer& l = gs().bg_layer_set[0];
    EXPECT_EQ(l.pos_x, 256 << 16);
    EXPECT_EQ(l.pos_y, 0);
    EXPECT_EQ(l.scroll_x, 256 << 16);
    EXPECT_EQ(l.disp_x, 512 - 192);
    EXPECT_EQ(l.disp_y, 0);
    EXPECT_EQ(gs().bg_enable & 0xF, 0);
    EXPECT_EQ(gs().ending_skip_blocked, 1);
    frame();  // step 7: the fade in starts
    EXPECT_EQ(gs().ending_step, 8);
    EXPECT_EQ(gs().ending_skip_blocked, 1);
    EXPECT_NE(gs().fade_running, 0);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 9; }, 400));
    EXPECT_EQ(gs().ending_skip_blocked, 0);
    EXPECT_EQ(gs().pause_byte, 0xFF);  // every step but the staff roll's
    frame();
    EXPECT_EQ(gs().ending_step, 9);
    EXPECT_EQ(gs().pause_byte, 0);
}

struct LayoutCase {
    uint32_t ending;
    uint16_t layers, gfx_layers;
};

// The set-up frame: the ending's layer counts, every used layer at the middle of the ending's
// picture (x 512) with its plane copy there, layer 3 shown at (320, 0) with render plane 4 at
// (320, 16), the scroll limit 6, the half width 192 and the display offset 40. Each ending frame
// counts the flow's frame counter up by one.
TEST_F(EndingTest, TheSetUpFrameLaysOutTheEndingsLayers) {
    for (const LayoutCase c : {LayoutCase{2, 3, 2}, LayoutCase{8, 1, 1}, LayoutCase{11, 2, 2}, LayoutCase{14, 3, 3},
                               LayoutCase{19, 2, 2}}) {
        SCOPED_TRACE(c.ending);
        start(c.ending);
        ASSERT_EQ(gs().ending_step, 1);
        EXPECT_EQ(gs().bg_layer_count, c.layers);
        EXPECT_EQ(gs().bg_gfx_layer_count, c.gfx_layers);
        for (uint32_t n = 0; n < c.layers; ++n) {
            const BgLayer& l = gs().bg_layer_set[n];
            EXPECT_EQ(l.pos_x, 512 << 16) << n;
            EXPECT_EQ(l.pos_y, 0) << n;
            EXPECT_EQ(l.disp_x_copy, 512) << n;
            EXPECT_EQ(l.disp_y_copy, 0) << n;
            EXPECT_EQ(l.layer_no, n);
        }
        const BgLayer& l3 = gs().bg_layer_set[3];
        EXPECT_EQ(l3.pos_x, 512 << 16);
        EXPECT_EQ(l3.disp_x, 320);
        EXPECT_EQ(l3.disp_y, 0);
        EXPECT_EQ(gs().bg_plane_scroll[4].x >> 16, 320);
        EXPECT_EQ(gs().bg_plane_scroll[4].y >> 16, 16);
        EXPECT_EQ(gs().bg_scroll_limit, 6);
        EXPECT_EQ(gs().bg_half_width, 192);
        EXPECT_EQ(gs().stage_disp_offset_y, 40);
        const uint16_t counter = gs().battle_frame_counter;
        for (int32_t f = 0; f < 10; ++f) frame();
        EXPECT_EQ(gs().battle_frame_counter, uint16_t(counter + 10));
    }
}

// The fade-out helper starts fade program 7 (to black) and blocks the skip; the wait helper runs
// the fade's steps and reports 1 once no fade runs.
TEST_F(EndingTest, TheFadeHelpersStartTheFadeToBlackAndWaitForIt) {
    start(8);
    gs().fade_running = 0;
    gs().ending_skip_blocked = 0;
    ending_fade_out();
    EXPECT_EQ(gs().fade_running, 1);
    EXPECT_EQ(gs().fade_preset_no, 7);
    EXPECT_EQ(gs().ending_skip_blocked, 1);
    EXPECT_EQ(gs().pause_byte, 1);
    int32_t steps = 0;
    while (!ending_fade_wait() && steps < 400) ++steps;
    EXPECT_GT(steps, 0);
    EXPECT_LT(steps, 400);
    EXPECT_EQ(gs().fade_running, 0);
}

// A white flash out of a scene starts fade program 3 when 60 frames of the scene are left, with the
// skip blocked; the next scene comes in from white by program 2.
TEST_F(EndingTest, AFlashStartsSixtyFramesBeforeItsScenesEnd) {
    start(1);  // a flash from scene 0 into scene 1
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3; }, 400));
    ASSERT_TRUE(runUntil([] { return gs().fade_running != 0; }, 2000));
    EXPECT_EQ(gs().ending_scene, 0);
    EXPECT_EQ(gs().ending_scene_timer, 60);
    EXPECT_EQ(gs().fade_preset_no, 3);
    EXPECT_EQ(gs().ending_skip_blocked, 1);
    ASSERT_TRUE(runUntil([] { return gs().ending_scene == 1; }, 200));
    ASSERT_TRUE(runUntil([] { return gs().fade_running != 0; }, 200));
    EXPECT_EQ(gs().fade_preset_no, 2);
}

// A scene past the ending's page list opens no page: the pages shown are the list's, in order.
TEST_F(EndingTest, ScenesOpenTheirPagesAndThoseBeyondTheListNone) {
    struct Case {
        uint32_t ending;
        std::vector<int16_t> pages;
    };
    for (const Case& c : {Case{5, {0, 1, 2, 3, 4, 5, 6}}, Case{16, {1, 2, 3, 5, 6, 7}}}) {
        SCOPED_TRACE(c.ending);
        start(c.ending);
        gs().ending_text_state.page_no = -1;
        std::vector<int16_t> shown;
        ASSERT_TRUE(runUntil(
            [&] {
                const int16_t page = gs().ending_text_state.page_no;
                if (page >= 0 && (shown.empty() || shown.back() != page)) shown.push_back(page);
                return gs().ending_finished != 0;
            },
            20000));
        EXPECT_EQ(shown, c.pages);
    }
}

// Layers 1 and 2 show only in the scenes of their ending's script and are hidden in the others.
TEST_F(EndingTest, UpperLayersShowOnlyInTheirScenes) {
    struct Case {
        uint32_t ending;
        uint32_t layers;
        std::vector<uint16_t> scenes;  // the scenes that show them
    };
    for (const Case& c : {Case{2, 3, {1, 3, 4}}, Case{6, 2, {0, 1, 2, 3}}, Case{16, 3, {2, 3}}}) {
        SCOPED_TRACE(c.ending);
        start(c.ending);
        const uint32_t count = ending_scripts[c.ending].scene_count;
        for (uint16_t scene = 0; scene < count; ++scene) {
            ASSERT_TRUE(runUntil([&] { return gs().ending_step == 3 && gs().ending_scene == scene; }, 4000)) << scene;
            for (int32_t f = 0; f < 5; ++f) frame();
            const bool shown = std::find(c.scenes.begin(), c.scenes.end(), scene) != c.scenes.end();
            for (uint32_t n = 1; n < c.layers; ++n) EXPECT_EQ((gs().bg_enable >> n & 1) != 0, shown) << scene << " layer " << n;
        }
    }
}

// Ending 0's last scene: once layer 1 has climbed it bobs at y 48 plus the offset of the bob table's
// entry, stepping to the next entry (mod 32) when the entry's duration has passed, after a first
// wait of 30 frames.
TEST_F(EndingTest, EndingZerosSecondLayerBobsThroughTheWholeTable) {
    start(0);
    const BgLayer& l = gs().bg_layer_set[1];
    ASSERT_TRUE(runUntil([&] { return gs().ending_scene == 4 && l.sub_step == 3; }, 8000)) << game_stop_report();
    int32_t wait = 30, index = 0, wraps = 0, steps = 0;
    while (gs().ending_scene == 4 && !gs().ending_finished && steps < 2000) {
        frame();
        if (gs().ending_scene != 4) break;
        if (--wait <= 0) {
            index = (index + 1) % 32;
            wait = ending_bob_durations[index];
            wraps += index == 0;
            ++steps;
            ASSERT_EQ(l.pos_y, (48 + ending_bob_offsets[index]) << 16) << "step " << steps;
            ASSERT_EQ(l.disp_y_copy, 48 + ending_bob_offsets[index]);
        }
    }
    EXPECT_GE(wraps, 1);
}

// Ending 0's last scene, layer 0: after its climb it glides on from y 180 at 0x2BE2 a frame, and
// the bob table moves it for a frame by the offset of each entry it steps to, from entry 1 with a
// wait of 2; under the closing black cover it is held at y 248 and bobs on.
TEST_F(EndingTest, EndingZerosFirstLayerGlidesAndBobsThroughTheCover) {
    start(0);
    const BgLayer& l = gs().bg_layer_set[0];
    ASSERT_TRUE(runUntil([&] { return gs().ending_scene == 4 && l.sub_step == 2; }, 8000)) << game_stop_report();
    int32_t acc = (180 << 16) + 0x2BE2, wait = 2, index = 1, bobs = 0, covered = 0;
    EXPECT_EQ(l.pos_y, acc);
    EXPECT_EQ(gs().ending_bob_index[0], 1);
    EXPECT_EQ(gs().ending_bob_wait[0], 2);
    for (int32_t f = 0; f < 600 && gs().ending_scene == 4 && !gs().ending_finished; ++f) {
        const bool gliding = l.sub_step == 2;
        frame();
        if (gs().ending_scene != 4 || gs().ending_finished) break;
        int32_t offset = 0;
        if (--wait <= 0) {
            index = (index + 1) % 32;
            wait = ending_bob_durations[index];
            offset = ending_bob_offsets[index];
            bobs += offset != 0;
        }
        if (gliding) {
            acc += 0x2BE2;
            ASSERT_EQ(l.pos_y, acc + (offset << 16)) << "frame " << f;
        } else {
            ++covered;
            ASSERT_EQ(l.pos_y, (248 + offset) << 16) << "frame " << f;
        }
        ASSERT_EQ(l.disp_y_copy, int16_t(l.pos_y >> 16));
        ASSERT_EQ(gs().ending_bob_index[0], index);
    }
    EXPECT_GT(bobs, 10);
    EXPECT_GT(covered, 0);
}

struct SkipCase {
    uint8_t side;     // the deciding side
    uint8_t blocked;
    uint16_t p1, p1_before, p2, p2_before;
    int32_t skip;
};

// A skip is an attack button (mask 0x0770) of the deciding side that was not down in its previous
// switch word; nothing skips while the block is set.
TEST_F(EndingTest, ANewAttackButtonOfTheDecidingSideSkips) {
    const SkipCase cases[] = {
        {0, 0, 0x0010, 0, 0, 0, 1},      {0, 0, 0x0400, 0, 0, 0, 1},
        {0, 0, 0x0100, 0, 0, 0, 1},      {0, 0, 0x0040, 0, 0, 0, 1},
        {0, 0, 0x0080, 0, 0, 0, 0},      {0, 0, 0x000F, 0, 0, 0, 0},
        {0, 0, 0x4000, 0, 0, 0, 0},      {0, 0, 0x0010, 0x0010, 0, 0, 0},
        {0, 0, 0x0030, 0x0010, 0, 0, 1}, {0, 0, 0, 0, 0x0010, 0, 0},
        {1, 0, 0x0010, 0, 0, 0, 0},      {1, 0, 0, 0, 0x0200, 0, 1},
        {1, 0, 0, 0, 0x0200, 0x0200, 0}, {0, 1, 0x0010, 0, 0, 0, 0},
        {1, 1, 0, 0, 0x0010, 0, 0},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.side) << " " << std::hex << c.p1 << "/" << c.p1_before << " "
                                        << c.p2 << "/" << c.p2_before << " blocked " << int(c.blocked));
        gs().deciding_side = c.side;
        gs().ending_skip_blocked = c.blocked;
        gs().p1sw = c.p1, gs().p1sw_prev = c.p1_before;
        gs().p2sw = c.p2, gs().p2sw_prev = c.p2_before;
        EXPECT_EQ(ending_skip_pressed(), c.skip);
    }
}

// Ending 13 brings its two figures, pictures 50 and 51, as its second scene begins.
TEST_F(EndingTest, EndingThirteenBringsItsTwoFiguresWithItsSecondScene) {
    start(13);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3; }, 400));
    EXPECT_EQ(endingPicture(50), nullptr);
    EXPECT_EQ(endingPicture(51), nullptr);
    ASSERT_TRUE(runUntil([] { return gs().ending_scene == 1; }, 400));
    EXPECT_NE(endingPicture(50), nullptr);
    EXPECT_NE(endingPicture(51), nullptr);
    EXPECT_EQ(endingPicture(49), nullptr);
}

struct ClosingCase {
    uint16_t cursor;
    uint32_t frames;  // frames from step 10 to the done frame
    uint8_t seen;
};

TEST_F(EndingTest, TheClosingWaitIsSixtyOrOneHundredEightyFramesByTheNameEntry) {
    for (const ClosingCase c : {ClosingCase{0, 61, 0}, ClosingCase{2, 181, 1}}) {
        SCOPED_TRACE(c.cursor);
        start(3);
        gs().ending_step = 10;
        gs().ending_entry_seen[0] = 0;
        gs().name_entry_work[0].cursor = c.cursor;
        gs().music_state = 0;
        gs().music_request = MusicRequest{};
        frame();  // step 10
        // The music fades out over the wait (a fade step of 32768 / rate: 60 or 180 frames).
        EXPECT_EQ(gs().music_request.sub_code, 5);
        EXPECT_EQ(gs().music_request.param, int16_t(c.frames - 1));
        EXPECT_EQ(gs().ending_entry_seen[0], c.seen);
        EXPECT_EQ(gs().name_entry_work[0].cursor, 0);
        uint32_t n = 0;
        while (!record().result && n < 400) {
            frame();
            ++n;
        }
        EXPECT_EQ(n, c.frames);
        EXPECT_EQ(gs().ending_done, 1);
    }
}

// An ending number outside 0-19 shows no scene: the frame goes on to the staff roll.
TEST_F(EndingTest, AnEndingOutsideTheTableGoesStraightToTheStaffRoll) {
    start(25);
    ASSERT_TRUE(runUntil([] { return gs().ending_step >= 9; }, 400)) << game_stop_report();
    EXPECT_EQ(gs().ending_scene, 1);  // step 5's count only
    EXPECT_EQ(effect_find(4, 0, 0x92), -1);
    EXPECT_EQ(effect_find(4, 0, 0x9f), -1);
}

// Ending 0 ends under a black cover without a fade: step 5 finds no fade and goes on at once.
TEST_F(EndingTest, EndingZeroEndsUnderABlackCoverWithoutAFade) {
    start(0);
    ASSERT_TRUE(runUntil([] { return gs().ending_finished != 0; }, 6000)) << game_stop_report();
    EXPECT_EQ(gs().fade_running, 0);
    frame();  // step 4
    frame();  // step 5: no fade to wait for
    EXPECT_EQ(gs().ending_step, 7);
}

// Ending 0 keeps its second background layer hidden from its set-up through its fourth scene;
// the fifth scene shows it.
TEST_F(EndingTest, EndingZeroShowsItsSecondLayerOnlyFromItsFifthScene) {
    start(0);
    bool shownEarly = false, shownLate = false;
    ASSERT_TRUE(runUntil(
        [&] {
            const bool shown = (gs().bg_enable & 2) != 0;
            if (gs().ending_scene < 4) shownEarly |= shown;
            else shownLate |= shown;
            return gs().ending_finished != 0;
        },
        6000))
        << game_stop_report();
    EXPECT_FALSE(shownEarly);
    EXPECT_TRUE(shownLate);
}

struct RippleCase {
    int32_t strip, phase;
    int16_t shift;  // 64 x sine / 2^20, toward zero: the sine's peak moves a strip 4 pixels
};

TEST(EndingRipple, AStripIsShiftedBySixtyFourTimesTheSineOfItsRowAndPhase) {
    for (const RippleCase c : {RippleCase{0, 0, 0}, RippleCase{16, 0, 4}, RippleCase{0, 64, 4},
                               RippleCase{48, 0, -4}, RippleCase{8, 0, 2}, RippleCase{56, 0, -2},
                               RippleCase{0, 320, 4}, RippleCase{1, 60, 4}, RippleCase{0, 1, 0}}) {
        EXPECT_EQ(ending_ripple_shift(c.strip, c.phase), c.shift) << c.strip << " " << c.phase;
    }
}

// Ending 19's third scene draws its picture as one-pixel strips from screen row 32 down, each
// 512 pixels wide from its shift - 64; the phase moves 2 a frame.
TEST_F(EndingTest, EndingNineteenRipplesItsPictureInItsFourthScene) {
    start(19);
    ASSERT_TRUE(runUntil([] { return gs().ending_step == 3 && gs().ending_scene == 3; }, 4000))
        << game_stop_report();
    for (int32_t f = 0; f < 5; ++f) frame();
    const int32_t phase = (gs().ending_ripple_phase + 512 - 2) % 512;  // this frame's
    std::vector<const DrawCmd*> strips;
    for (uint32_t i = 0; i < io().draw.draw_cmd_count; ++i) {
        const DrawCmd& c = io().draw.draw_cmd[i];
        if (c.kind == kDrawCmdQuad && c.vertex[3].x - c.vertex[0].x == 512.0f && c.vertex[3].y - c.vertex[0].y == 1.0f)
            strips.push_back(&c);
    }
    ASSERT_EQ(strips.size(), 224u - 32u);
    for (int32_t k = 0; k < int32_t(strips.size()); ++k) {
        EXPECT_EQ(strips[size_t(k)]->vertex[0].y, float(32 + k));
        EXPECT_EQ(strips[size_t(k)]->vertex[0].x, float(ending_ripple_shift(k, phase) - 64)) << k;
    }
}

// ---- Staff roll -----------------------------------------------------------------------------

class StaffRollTest : public runtime_test::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        effect_pool_init();
        ending_reset();
        gs().deciding_side = 0;
        gs().p1sw = 0;
    }
    int32_t call() { return staff_roll(0); }
};

TEST_F(StaffRollTest, RowsStartAtTheTableWaitsAtMostThreeAFrame) {
    // The frame each row should start on: the first rows on the third call; a row that waits w
    // is followed w + 2 calls later, rows waiting 0 or less in the same call, at most three, the
    // third waiting 240.
    std::vector<int32_t> expected(kCreditRows, -1);
    int32_t at = 3, inFrame = 0;
    for (uint32_t r = 0; r < kCreditRows; ++r) {
        const CreditRow& row = credit_table.row[r];
        expected[r] = at;
        if (row.end) break;
        ++inFrame;
        int32_t wait = row.wait;
        if (inFrame == 3) wait = 240;
        if (wait > 0) {
            at += wait + 2;
            inFrame = 0;
        }
    }
    std::vector<int32_t> started(kCreditRows, -1);
    int32_t most = 0;
    for (int32_t c = 1; c < 20000 && !call(); ++c) {
        if (c == 1) {
            EXPECT_EQ(gs().roll_line, 0);
        }
        int32_t inThis = 0;
        for (uint32_t r = 0; r < gs().roll_line; ++r) {
            if (started[r] >= 0) continue;
            started[r] = c;
            ++inThis;
        }
        if (gs().roll_step == 3 && started[kCreditRows - 1] < 0) started[kCreditRows - 1] = c;
        most = std::max(most, inThis);
    }
    EXPECT_EQ(most, 3);
    for (uint32_t r = 0; r < kCreditRows; ++r) EXPECT_EQ(started[r], expected[r]) << r;
    // Rows 0-2 together on the third call, the fourth 242 calls later.
    EXPECT_EQ(started[0], 3);
    EXPECT_EQ(started[2], 3);
    EXPECT_EQ(started[3], 245);
}

TEST_F(StaffRollTest, TheRollReturnsDoneOnTheTwoHundredFiftyNinthCallAfterTheEndRow) {
    int32_t c = 0;
    while (gs().roll_step != 3 && c < 20000) call(), ++c;
    ASSERT_EQ(gs().roll_step, 3);
    int32_t n = 0;
    while (!call() && n < 1000) ++n;
    EXPECT_EQ(n + 1, 259);
}

TEST_F(StaffRollTest, AHeldButtonEndsTheRollAtTheNextCallUnlessBlocked) {
    EXPECT_EQ(call(), 0);  // set-up
    gs().p1sw = 0x0400;
    gs().ending_skip_blocked = 1;
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(call(), 0);
    gs().ending_skip_blocked = 0;
    EXPECT_EQ(call(), 0);  // the press ends the roll...
    EXPECT_EQ(call(), 1);  // ...which reports it at the next call
}

// The music fades: over 420 frames when the line marked "?" starts, over 240 at the end row.
TEST_F(StaffRollTest, TheMarkedLineAndTheEndRowFadeTheMusic) {
    // A fade over n frames asks the music for a fade step of 32768 / rate, n at these rates.
    auto fadeOf = [](int16_t frames) {
        const MusicRequest& m = gs().music_request;
        return m.flag == 1 && m.sub_code == 5 && m.param == frames;
    };
    uint32_t marked = 0;
    while (marked < kCreditRows && credit_table.row[marked].text[0] != '?') ++marked;
    ASSERT_LT(marked, kCreditRows - 1);
    bool markedFade = false, endFade = false, early = false;
    for (int32_t c = 0; c < 20000 && gs().roll_step < 4; ++c) {
        gs().music_request = MusicRequest{};
        gs().music_state = 0;
        const uint16_t before = gs().roll_line;
        const uint8_t stepBefore = gs().roll_step;
        call();
        if (before <= marked && gs().roll_line > marked) markedFade = fadeOf(420);
        else if (gs().roll_step == 3 && stepBefore == 1) endFade = fadeOf(240);
        else early |= fadeOf(420) || fadeOf(240);
    }
    EXPECT_TRUE(markedFade);
    EXPECT_TRUE(endFade);
    EXPECT_FALSE(early);
}

// The roll played to its end with its lines moving: no two lines on the screen ever cover
// each other (a line's box is its glyphs, 8 pixels high, with a pixel around it), from the title
// lines through the sections to the closing lines that stay.
TEST_F(StaffRollTest, NoTwoLinesOnTheScreenEverOverlap) {
    struct Box {
        int32_t left, right, low, high;
        std::string text;
    };
    auto boxes = [] {
        std::vector<Box> out;
        for (const EffectWork& e : gs().effect_pool) {
            if (!e.active || e.number != 0xb0 || e.work2[2] != 0 || e.R_No[0] != 1 || !e.parts_count) continue;
            const int32_t x = e.x >> 16, y = e.y >> 16;
            // On the 384 x 224 screen only (the layer's x 64 is the screen's left edge).
            if (y < -8 || y > 224 || x > 64 + 384) continue;
            int32_t right = 0;
            std::string text;
            for (int16_t k = 0; k < e.parts_count; ++k) right = std::max<int32_t>(right, e.parts[k].dx + 8);
            if (x + right < 64) continue;
            out.push_back({x - 1, x + right + 1, y - 1, y + 9, std::to_string(e.parts_count) + " glyphs at " + std::to_string(x) + "," + std::to_string(y)});
        }
        return out;
    };
    int32_t overlaps = 0, mostLines = 0;
    for (int32_t c = 0; c < 20000 && !call(); ++c) {
        effect_layer_run(4);
        const std::vector<Box> b = boxes();
        mostLines = std::max<int32_t>(mostLines, int32_t(b.size()));
        for (size_t i = 0; i < b.size(); ++i)
            for (size_t j = i + 1; j < b.size(); ++j)
                if (b[i].left < b[j].right && b[j].left < b[i].right && b[i].low < b[j].high && b[j].low < b[i].high) {
                    if (++overlaps <= 5) ADD_FAILURE() << "call " << c << " line " << gs().roll_line << ": " << b[i].text << " over " << b[j].text;
                }
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_GE(mostLines, 3) << "the roll shows lines together";
}

struct LineCase {
    const char* text;
    int16_t x;  // 256 - (shown characters x 9) / 2, rounded toward zero
};

TEST_F(StaffRollTest, ALineIsCentredOnTheLayerWithItsMarkerSkipped) {
    gs().bg_layer_set[5].pos_x = 256 << 16;
    gs().bg_layer_set[5].disp_y = 10;
    for (const LineCase c : {LineCase{"ABCDE", 234}, LineCase{"`ABCD", 238}, LineCase{"?AB", 247},
                             LineCase{"ABCDEFGHIJ", 211}}) {
        SCOPED_TRACE(c.text);
        effect_pool_init();
        staff_roll_line(c.text, 240, 50, 5);
        const int16_t at = effect_find(4, 0, 0xb0);
        ASSERT_GE(at, 0);
        EXPECT_EQ(gs().effect_pool[at].x >> 16, c.x);
        EXPECT_EQ(gs().effect_pool[at].y >> 16, 60);
    }
}

}  // namespace
