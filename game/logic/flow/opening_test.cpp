// The opening and title step machines run frame by frame over the generated data: the beat
// table's cues, the initialisation frames, the frame on which every listed shot begins (cues,
// scene timers and the extra beat frame of scene 7), the white flash that ends the sequence, the
// title's pop and hold, the releases, and the stops on missing data.
#include "game/logic/flow/opening.h"

#include <gtest/gtest.h>

#include "game/logic/effects/title_effects.h"
#include "game/logic/flow/opening_test_support.h"
#include "game/logic/flow/title.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/state/game_state.h"

namespace {

using OpeningTest = opening_test::OpeningTestOf<runtime_test::RuntimeTest>;
using opening_test::record;

// The running frame on which beat entry `i` raises its cue: the counter starts at 2 and gains a
// frame when scene 7 begins (entry 96), so later entries come one frame earlier.
int32_t cueFrame(uint32_t i) {
    return opening_beat_frame[i] - 2 - (i > 96 ? 1 : 0);
}

TEST(OpeningBeatTable, SixteenCuesABarWithTheBarCueFirstAndASentinel) {
    for (uint32_t i = 0; i < kOpeningBeats; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(opening_beat_cue[i], i % 16 == 0 ? int16_t(101 + i / 16) : int16_t(i % 16 + 1));
        if (i) {
            EXPECT_GT(opening_beat_frame[i], opening_beat_frame[i - 1]);
        }
    }
    EXPECT_EQ(opening_beat_frame[kOpeningBeats], -1);
    EXPECT_EQ(opening_beat_cue[kOpeningBeats], -1);
    EXPECT_EQ(opening_beat_frame[255], 1917);
    for (uint32_t s = 0; s < kOpeningScenes; ++s) EXPECT_EQ(opening_scene_cue[s], 101 + s);
}

TEST_F(OpeningTest, InitialisesInElevenFramesAndRaisesTheFirstCueOnTheSecondRunningFrame) {
    start();  // the load frame
    EXPECT_EQ(gs().D_No[3], 1);
    EXPECT_EQ(gs().opening_texture_list.open, 1);
    uint32_t init = 0;
    while (gs().opening_phase == 0 && init < 20) {
        frame();
        ++init;
    }
    EXPECT_EQ(init, 11u);  // two set-up frames and nine timer frames
    EXPECT_EQ(gs().opening_beat_counter, 2);
    EXPECT_EQ(gs().stage_disp_offset_y, 40);
    EXPECT_EQ(gs().bg_layer_count, 3);
    EXPECT_EQ(gs().bg_half_width, 192);
    gs().music_request = MusicRequest{};
    frame();
    EXPECT_EQ(gs().battle_frame_counter, 1);
    EXPECT_EQ(gs().music_request.sub_code, 3) << "scene 0 starts the prepared music";
    // Running, the views of BG records 0-3 follow their display places (record 3 at 512 - 192).
    EXPECT_EQ(gs().bg_layer_pos[3].x >> 16, 320);
    EXPECT_EQ(gs().bg_layer_pos[3].y >> 16, 0);
    EXPECT_EQ(gs().opening_cue, 0);
    EXPECT_EQ(gs().opening_scene, 1);
    EXPECT_EQ(gs().opening_shot, 0);
    frame();
    EXPECT_EQ(gs().opening_cue, 101);
    EXPECT_EQ(gs().opening_scene, 1);  // scene 0's cue came after scene 0 had handed over
    EXPECT_EQ(gs().opening_beat_index, 1);
}

struct ShotCase {
    uint16_t shot;
    int32_t frame;  // the running frame on which it begins
};

TEST_F(OpeningTest, EveryShotBeginsOnItsCueOrSceneTimerAndTheFlashEndsTheSequence) {
    const int32_t scene8 = cueFrame(112), scene12Timer = cueFrame(183);
    const ShotCase cases[] = {
        {0, 1},
        {1, cueFrame(10)},
        {2, cueFrame(16)},
        {3, cueFrame(24)},
        {4, cueFrame(27)},
        {5, cueFrame(32)},
        {6, cueFrame(33)},
        {7, cueFrame(33) + 1},
        {8, cueFrame(34)},
        {15, cueFrame(43)},
        {16, cueFrame(44)},
        {17, cueFrame(48)},
        {18, cueFrame(52)},
        {23, cueFrame(58)},
        {24, cueFrame(64)},
        {25, cueFrame(80)},
        {28, cueFrame(86)},
        {29, cueFrame(96)},
        {30, cueFrame(97)},
        {31, cueFrame(97) + 1},
        {40, cueFrame(108)},
        {41, scene8},
        {42, scene8 + 4},
        {43, scene8 + 20},
        {47, scene8 + 48},
        {53, scene8 + 86},
        {54, cueFrame(128)},
        {58, cueFrame(138)},
        {59, cueFrame(144)},
        {64, cueFrame(152)},
        {65, cueFrame(160)},
        {69, cueFrame(170)},
        {70, cueFrame(176)},
        {71, scene12Timer},
        {72, scene12Timer + 8},
        {78, scene12Timer + 44},
        {79, cueFrame(192)},
        {82, cueFrame(202)},
        {83, cueFrame(208)},
        {88, cueFrame(216)},
        {89, cueFrame(224)},
        {90, cueFrame(230)},
        {91, cueFrame(240)},
    };
    start();
    ASSERT_TRUE(runUntil([] { return gs().D_No[3] != 1; }, 2200)) << game_stop_report();
    for (const ShotCase& c : cases) {
        SCOPED_TRACE(c.shot);
        EXPECT_EQ(record().shot_start[c.shot], c.frame);
    }
    for (uint16_t s = 1; s < 92; ++s) {
        SCOPED_TRACE(s);
        EXPECT_GT(record().shot_start[s], record().shot_start[s - 1]);  // every shot, in order
    }
    // Scene 16: 88 frames of countdown, the flash to white (27 frames still fading) and 16 white.
    EXPECT_EQ(gs().battle_frame_counter, cueFrame(240) + 88 + 27 + 16);
    EXPECT_EQ(gs().opening_shot, kOpeningShotDone);
    EXPECT_EQ(gs().opening_done, 1);
    EXPECT_EQ(gs().opening_beat_index, kOpeningBeats);  // the sentinel held it at the table's end
    EXPECT_EQ(gs().D_No[3], 2);
    // The opening is released and the title loaded in the same frame.
    EXPECT_EQ(gs().opening_texture_list.open, 0);
    EXPECT_LT(ramcnt_find_key(kOpeningPackKey), 1);
    EXPECT_EQ(gs().title_loaded, 1);
    // The scenes' pieces came and went: none of the title sets or opening parts outlive the flash.
    EXPECT_GE(record().most_alive[0x30], uint32_t(title_set_count[0]));
    EXPECT_GE(record().most_alive[0x9c], 6u);
    EXPECT_GE(record().most_alive[0x24], 8u);
    for (int16_t number : {0x30, 0x9c}) {
        uint32_t left = 0;
        for (int16_t layer : {int16_t(3), int16_t(4)})
            for (int16_t at = gs().effect_layer_head[layer]; at >= 0;
                 at = gs().effect_pool[at].next_no)
                left += gs().effect_pool[at].number == number;
        EXPECT_EQ(left, 0u) << number;
    }
}

// Scene 16: the countdown from 88 runs 88 frames (its last four already fading to white), then
// the fade's 27 remaining frames and 16 white ones end the sequence.
TEST_F(OpeningTest, TheLastSceneCountsEightyEightFramesThenFlashesToWhite) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 91; }, 2200)) << game_stop_report();
    ASSERT_EQ(gs().opening_scene_step, 1);
    EXPECT_EQ(gs().opening_scene_timer, 88);
    uint32_t counting = 0;
    while (gs().opening_scene_step == 1 && counting < 200) {
        frame();
        ++counting;
    }
    EXPECT_EQ(counting, 88u);
    EXPECT_EQ(gs().opening_scene_timer, 16);
    uint32_t white = 0;
    while (!gs().opening_done && white < 200) {
        frame();
        ++white;
    }
    EXPECT_EQ(white, 27u + 16u);
}

// The shots' flags and their animators' timing: a title set's shot puts the pieces' end level to 0
// and the marked shot after it to 1; scene 9's first shot clears the landed flag; in scene 8 a
// new shot's animators run in the frame it is set; shot 15 keeps the pictures of shot 14, whose
// animators ran once more from their set-up in that frame.
TEST_F(OpeningTest, ShotsSetTheirFlagsAndScenesTheirAnimatorsTiming) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 1; }, 2200)) << game_stop_report();
    EXPECT_EQ(gs().opening_piece_end_level, 1);
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 2; }, 2200));
    EXPECT_EQ(gs().opening_piece_end_level, 0);  // title set 1
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 3; }, 2200));
    EXPECT_EQ(gs().opening_piece_end_level, 1);
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 15; }, 2200));
    frame();
    EXPECT_EQ(gs().opening_grid[0].cell[1][0].texture, uint32_t(kOpeningTextureBase + 69));
    EXPECT_EQ(gs().opening_grid[0].cell[2][0].texture, uint32_t(kOpeningTextureBase + 70));
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 42; }, 2200));
    EXPECT_EQ(gs().opening_grid[0].cell[1][0].texture, uint32_t(kOpeningTextureBase + 36));
    EXPECT_EQ(gs().opening_grid[0].cell[2][0].texture, uint32_t(kOpeningTextureBase + 37));
    ASSERT_TRUE(runUntil(
        [] {
            if (gs().opening_shot == 53) gs().opening_landed = 1;
            return gs().opening_shot == 54;
        },
        2200));
    EXPECT_EQ(gs().opening_landed, 0);
}

TEST_F(OpeningTest, ASceneEndsOnlyOnTheFrameItsCueChanges) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().opening_phase == 1; }, 20));
    gs().opening_scene = 2;
    gs().opening_scene_step = 1;
    gs().opening_beat_index = 40;
    gs().opening_beat_counter = 0;  // far from the next beat
    gs().opening_cue = gs().opening_prev_cue = 103;
    frame();
    EXPECT_EQ(gs().opening_scene, 2);
    gs().opening_prev_cue = 16;
    frame();
    EXPECT_EQ(gs().opening_scene, 3);
    EXPECT_EQ(gs().opening_shot, 5);
    frame();
    EXPECT_EQ(gs().opening_scene, 3);
}

TEST_F(OpeningTest, TitlePopsInOutOfWhiteIsHeldForThreeHundredFramesAndThenReportsDone) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().opening_phase == 1; }, 20));
    gs().opening_done = 1;  // the sequence's last frame
    frame();
    ASSERT_EQ(gs().D_No[3], 2);
    std::vector<uint16_t> zoom;
    uint32_t fading = 0;
    while (gs().D_No[3] == 2 && fading < 100) {
        frame();
        zoom.push_back(gs().bg_zoom);
        ++fading;
    }
    EXPECT_EQ(fading, 64u);  // fade in from white at speed 4
    ASSERT_GE(zoom.size(), 32u);
    for (uint32_t i = 0; i < 11; ++i) EXPECT_EQ(zoom[i], 45) << i;  // 19 units in, held 10 frames
    for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(zoom[11 + i], 46 + i) << i;
    EXPECT_EQ(zoom[30], 64);
    EXPECT_EQ(record().result, 0);
    uint32_t held = 0;
    while (record().result == 0 && held < 400) {
        frame();
        ++held;
    }
    EXPECT_EQ(held, 301u);
    EXPECT_EQ(gs().D_No[3], 99);
    frame();
    EXPECT_EQ(record().result, 1);
    EXPECT_GT(io().draw.draw_cmd_count, 0u);  // the still title
}

TEST_F(OpeningTest, TitleReleaseClearsTheLoadedWordAndItsTexture) {
    boot(nullptr);
    title_load();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_EQ(gs().title_loaded, 1);
    uint32_t used = 0;
    for (uint32_t n = 1; n <= kTextureSlots; ++n) used += gs().ppg.texture_slot[n].in_use;
    attract_group_release(601);
    EXPECT_EQ(gs().title_loaded, 0);
    uint32_t after = 0;
    for (uint32_t n = 1; n <= kTextureSlots; ++n) after += gs().ppg.texture_slot[n].in_use;
    EXPECT_EQ(after + 1, used);
    attract_group_release(600);  // no logo group installed: nothing happens
    attract_group_release(12);
    EXPECT_FALSE(game_stopped());
}

TEST_F(OpeningTest, OpeningReleaseFreesThePackAndEveryPicture) {
    start();
    const auto pictures = [] {
        uint32_t n = 0;
        for (uint32_t t = 1; t <= kTextureSlots; ++t)
            n += gs().ppg.texture_slot[t].in_use &&
                 gs().ppg.texture_slot[t].owner == kOpeningPackKey;
        return n;
    };
    EXPECT_EQ(pictures(), uint32_t(kOpeningPictures));
    EXPECT_EQ(gs().gfx_group_state[kOpeningGfxGroup].loaded, 1);
    opening_release();
    EXPECT_EQ(pictures(), 0u);
    EXPECT_LT(ramcnt_find_key(kOpeningPackKey), 1);
    EXPECT_EQ(gs().opening_texture_list.open, 0);
    EXPECT_EQ(gs().gfx_group_state[kOpeningGfxGroup].loaded, 0);
}

TEST_F(OpeningTest, AMissingTitlePictureStopsTheGame) {
    boot(nullptr);
    io().file_image_table[stage_file::kTitle] = nullptr;
    io().file_size[stage_file::kTitle] = 0;
    title_load();
    EXPECT_TRUE(game_stopped());
    EXPECT_EQ(gs().title_loaded, 0);
}

TEST_F(OpeningTest, AMissingOpeningPackStopsTheGame) {
    boot(nullptr);
    opening_test::resetOpeningState();
    EXPECT_EQ(opening_title_run(), 0);
    EXPECT_TRUE(game_stopped());
}

}  // namespace

namespace {

// Screen point of (x, y) through render plane `plane`'s transform.
std::pair<float, float> throughPlane(int32_t plane, float x, float y) {
    const float* m = gs().bg_matrix[plane - 1];
    return {m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
}

}  // namespace

// The scene pieces stand on grid layer 1 (plane 2): its window, centred on x 512 with height 0,
// puts a piece at (449, 21) on screen at (449 - 320, 224 - 21) even while the grid is hidden.
TEST_F(OpeningTest, ScenePiecesAreDrawnInTheirGridLayersViewWhileItIsHidden) {
    start();
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 17; }, 2000)) << game_stop_report();
    frame();
    EXPECT_EQ(gs().bg_enable & 7u, 0u);  // shot 17 hides all three grids
    const float sx = gs().screen_scale_x, sy = gs().screen_scale_y;
    const auto [x, y] = throughPlane(2, 449, 21);
    EXPECT_FLOAT_EQ(x, 129.0f * sx);
    EXPECT_FLOAT_EQ(y, 203.0f * sy);
    // Grid C's window (plane 3) scrolls left a pixel a frame in shot 24.
    ASSERT_TRUE(runUntil([] { return gs().opening_shot == 24; }, 2000)) << game_stop_report();
    frame();
    const int32_t cx = gs().bg_layer_set[2].scroll_x >> 16;
    EXPECT_LT(cx, 512);
    EXPECT_FLOAT_EQ(throughPlane(3, 512, 0).first, float(512 - (cx - 192)) * sx);
}

namespace {

// The shown records of effect `number` in effect layer `layer`.
std::vector<ObjWork*> shownPieces(int16_t layer, int16_t number) {
    std::vector<ObjWork*> out;
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no) {
        ObjWork& e = gs().effect_pool[at];
        if (e.number == number && e.disp_mode == 1) out.push_back(&e);
    }
    return out;
}

}  // namespace

// Bars 4-6 (shots 17-28) hide the three grids in most shots: what shows are the scene pieces of
// effect 0x9c (parts 17-28) and the title sets 10, 11, 12 and 15. Their pictures come from the bank the
// opening placed in graphics group 9: every shown piece's sprite is of that bank, its cells are
// placed, and drawing it puts quads of group 9 on the screen.
TEST_F(OpeningTest, TheScenePiecesOfTheBlackBarsAreDrawnFromTheOpeningsPlacedBank) {
    start();
    const uint8_t bank = gs().sprite_bank_of[kOpeningDataKey];
    ASSERT_NE(bank, 0);
    ASSERT_EQ(gs().bank_record[bank].loaded, 1);
    struct Stop {
        uint16_t shot;
        int16_t layer, number;
        uint32_t least;  // pieces shown at least
    };
    // Shot 17 spawns 0x9c parts 17-23, shot 19 title set 10, shot 24 part 24 and title set 12,
    // shot 28 title set 15 while parts 25-28 still stand.
    const Stop stops[] = {{17, 3, 0x9c, 1}, {19, 4, 0x30, 1}, {24, 3, 0x9c, 1},
                          {24, 4, 0x30, 1}, {28, 4, 0x30, 1}, {28, 3, 0x9c, 1}};
    for (const Stop& s : stops) {
        SCOPED_TRACE(testing::Message() << "shot " << s.shot << " effect " << s.number);
        ASSERT_TRUE(runUntil([&] { return gs().opening_shot >= s.shot; }, 2000)) << game_stop_report();
        ASSERT_EQ(gs().opening_shot, s.shot);
        frame();
        if (s.shot != 19) {
            EXPECT_EQ(gs().bg_enable & 7u, 0u);  // all grids hidden (19: grid A's pair)
        }
        const std::vector<ObjWork*> pieces = shownPieces(s.layer, s.number);
        EXPECT_GE(pieces.size(), s.least);
        for (ObjWork* e : pieces) {
            ASSERT_NE(e->frame.sprite, 0);
            EXPECT_EQ(gs().sprite_bank_of[e->frame.sprite], bank);
            uint32_t count = 0;
            const int16_t* cells = bank_sprite_cells(e->frame.sprite, &count);
            ASSERT_NE(cells, nullptr);
            ASSERT_GT(count, 0u);  // a picture, not an empty sprite
            for (uint32_t i = 0; i < count; ++i) EXPECT_NE(uint16_t(cells[4 * i + 2]) & 0x1000, 0);
            render_items_reset();
            EXPECT_EQ(disp_obj_screen(e), 2);
            ASSERT_GT(gs().render_item_count, 0u);
            for (uint32_t i = 0; i < gs().render_item_count; ++i)
                EXPECT_EQ(gs().render_items[i].group, kOpeningGfxGroup);
            render_items_reset();
        }
    }
}
