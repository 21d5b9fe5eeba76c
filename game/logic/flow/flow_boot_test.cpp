// The game logic as arena runs it inside the game area: booted by the area's start, it passes
// through the system task's four frames into the attract loop, with the operator's settings in
// the six settings blocks; a coin and a start bring up the character select in its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/host/host_play.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/battle_test_support.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/draw_cmd.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/runtime_area_test_support.h"
#include "game/logic/runtime/runtime_logic.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_select_data.h"

namespace {

TEST(FlowInGameArea, ArenasLogicBootsThroughTheSystemTaskIntoTheAttractLoop) {
    runtime_test::AreaRun run;
    std::string error;
    ASSERT_TRUE(run.prepare(&RuntimeGameLogic::create, InputScript{}, &error)) << error;
    std::memset(gs().settings_block, 0xCC, sizeof gs().settings_block);
    run.area->start();
    ASSERT_EQ(gs().task_slot[0].state, 2);
    EXPECT_EQ(gs().task_slot[0].routine, &system_task);
    GameHostIo& io = run.area->logic().io();

    for (int i = 0; i < 5; ++i) run.frame();
    // Frames 2-5 ran the system task; it has ended and started the coin and game tasks.
    EXPECT_EQ(gs().task_slot[0].state, 0);
    EXPECT_EQ(gs().task_slot[0].step, 4);
    EXPECT_EQ(gs().task_slot[1].routine, &coin_task);
    EXPECT_EQ(gs().task_slot[5].routine, &game_task);
    EXPECT_EQ(gs().task_slot[5].state, 1);
    const uint32_t counted = gs().frame_counter;
    for (int i = 0; i < 30; ++i) run.frame();
    EXPECT_EQ(gs().frame_counter, counted + 30);
    EXPECT_EQ(gs().G_No[0], 1);  // the attract loop
    EXPECT_EQ(io.G_No[0], 1);
    EXPECT_EQ(io.play.hostGameInProgress, 0);
    EXPECT_EQ(io.game_on, 0);
    // The operator's game settings reached every block: difficulty, damage level, time limit,
    // the two rounds settings, bonus game.
    const uint32_t offsets[6] = {24, 28, 25, 26, 27, 89};
    for (uint32_t b = 0; b < kSettingsBlocks; ++b)
        for (uint32_t k = 0; k < 6; ++k)
            EXPECT_EQ(gs().settings_block[b][offsets[k]], io.settings.cfg_game_words[k])
                << b << " " << k;
    EXPECT_EQ(gs().settings_block[0][0], 0);  // the default button rows
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
}

}  // namespace

namespace {

// The logic's draw list of each frame of a scripted run from power-on, as one hash a frame.
std::vector<uint64_t> drawHashes(const char* script, uint32_t frames) {
    InputScript input;
    std::string error;
    EXPECT_TRUE(input.parse(script, &error)) << error;
    runtime_test::AreaRun run;
    EXPECT_TRUE(run.prepare(&RuntimeGameLogic::create, input, &error)) << error;
    std::vector<uint64_t> hashes;
    if (!run.area) return hashes;
    run.area->start();
    const DrawCmdList& list = run.area->logic().io().draw;
    for (uint32_t f = 0; f < frames; ++f) {
        run.frame();
        uint64_t h = 1469598103934665603ull;
        const auto* bytes = reinterpret_cast<const uint8_t*>(list.draw_cmd);
        const size_t n = size_t(std::min(list.draw_cmd_count, kDrawCmdMax)) * sizeof(DrawCmd);
        for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ull;
        hashes.push_back(h ^ list.draw_cmd_count);
    }
    EXPECT_FALSE(game_stopped()) << game_stop_report();
    return hashes;
}

}  // namespace

// Side 1 inserts a coin during the logo (the game leaves the attract loop for the title) and
// presses start on frame 130: the start changes the picture after the press, and the same script
// gives the same frames twice.
TEST(FlowInGameArea, AScriptedStartChangesThePictureAndRunsRepeatAlike) {
    constexpr uint32_t kPress = 130;
    const char* withStart = "100 1 coin\n130 1 +start\n134 1 -start\n";
    const std::vector<uint64_t> a = drawHashes(withStart, 160);
    const std::vector<uint64_t> b = drawHashes(withStart, 160);
    const std::vector<uint64_t> coinOnly = drawHashes("100 1 coin\n", 160);
    ASSERT_EQ(a.size(), 160u);
    EXPECT_EQ(a, b);
    uint32_t first = 0;
    while (first < a.size() && a[first] == coinOnly[first]) ++first;
    ASSERT_LT(first, a.size()) << "the start changed nothing on screen";
    EXPECT_GE(first + 1, kPress);  // frames count from 1: nothing changed before the press
}
// Input to photon: with the title steady on screen, a start press that enters the host on frame
// 300 changes the logic's routines on that frame and the presented picture (the draw list the game
// screen packs in the same frame) one frame later: the title's notice lines go on frame 301, and
// its menu appears on frame 302.
TEST(FlowInGameArea, AStartPressReachesThePictureOneFrameAfterItEntersTheHost) {
    constexpr uint32_t kPress = 300;
    const char* withStart = "100 1 coin\n300 1 +start\n304 1 -start\n";
    const std::vector<uint64_t> pressed = drawHashes(withStart, 310);
    const std::vector<uint64_t> coinOnly = drawHashes("100 1 coin\n", 310);
    ASSERT_EQ(pressed.size(), 310u);
    ASSERT_EQ(coinOnly.size(), 310u);
    // The title has been steady for a while before the press.
    for (uint32_t f = kPress - 30; f < kPress; ++f) ASSERT_EQ(coinOnly[f - 1], coinOnly[kPress - 1]) << f;
    uint32_t first = 1;
    while (first <= pressed.size() && pressed[first - 1] == coinOnly[first - 1]) ++first;
    ASSERT_LE(first, pressed.size()) << "the start changed nothing on screen";
    EXPECT_EQ(first - kPress, 1u);
}

// Side 1 inserts a coin and presses start until the character select is up: the select loads its
// pictures' bank and fills their palette row, so its faces, the side's cursor, figure and name
// plate are drawn with the select's colours and the screen is not black.
TEST(FlowInGameArea, TheCharacterSelectDrawsItsPicturesInTheirColours) {
    std::string script = "100 1 coin\n";
    for (uint32_t f = 300; f < 1500; f += 40)
        script += std::to_string(f) + " 1 +start\n" + std::to_string(f + 4) + " 1 -start\n";
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse(script, &error)) << error;
    runtime_test::AreaRun run;
    ASSERT_TRUE(run.prepare(&RuntimeGameLogic::create, input, &error)) << error;
    run.area->start();
    uint32_t frames = 0;
    const auto up = [] {
        return gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kSelect &&
               gs().select_opening_step >= 3 && gs().select_side[0].step >= 2 &&
               gs().select_faces_left == 0;
    };
    for (; frames < 2000 && !up(); ++frames) run.frame();
    ASSERT_LT(frames, 2000u) << "the select did not come";
    for (int i = 0; i < 20; ++i) run.frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();

    EXPECT_TRUE(gs().bank_record[game_bank::kSelect].loaded);
    const uint32_t row = kSelectPaletteRow;
    const auto colours = datagen::selectPaletteColours();
    for (uint32_t i = 1; i < 64; ++i) {
        const uint32_t c = colours[i];
        EXPECT_EQ(gs().pal_ram_b[row][i],
                  pal_convert(uint16_t(0x8000 | (c >> 19 & 0x1F) | (c >> 11 & 0x1F) << 5 |
                                       (c >> 3 & 0x1F) << 10)))
            << i;
    }
    // The draws in the select's palette row: the 19 faces and the side's pictures.
    const uint32_t slot = pal_list_b()->entries[row];
    ASSERT_GT(slot, 0u);
    bool lit = false;
    for (uint32_t b = 2; b < 2 * kPaletteRowColours; ++b)
        lit = lit || gs().ppg.palette_store[slot][b] != 0;
    EXPECT_TRUE(lit) << "the palette slot of the select row is black";
    const DrawCmdList& list = run.area->logic().io().draw;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < std::min(list.draw_cmd_count, kDrawCmdMax); ++i)
        if ((list.draw_cmd[i].texture >> 16) == slot) ++drawn;
    EXPECT_GE(drawn, 22u);
    EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
}

namespace {

// Both sides insert a coin and start (side 1 first, side 1 joining), side 1 moves its cursor right
// `rights` times, and both punch every 60 frames from frame 400 on.
std::string versusScript(uint32_t rights) {
    std::string script = "100 1 coin\n100 2 coin\n";
    for (uint32_t f : {130u, 170u})
        script += std::to_string(f) + " 1 +start\n" + std::to_string(f + 4) + " 1 -start\n";
    for (uint32_t f : {210u, 250u})
        script += std::to_string(f) + " 2 +start\n" + std::to_string(f + 4) + " 2 -start\n";
    for (uint32_t i = 0; i < rights; ++i)
        script += std::to_string(340 + 20 * i) + " 2 +right\n" + std::to_string(344 + 20 * i) +
                  " 2 -right\n";
    for (uint32_t f = 400; f < 3000; f += 60) {
        const std::string down = std::to_string(f), up = std::to_string(f + 5);
        script += down + " 1 +b1\n" + down + " 2 +b1\n" + up + " 1 -b1\n" + up + " 2 -b1\n";
    }
    return script;
}

bool versusFighting() {
    return gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kFight &&
           gs().round_flow_no[0] == round_phase::kFight && gs().pl_phase == 1 &&
           gs().player_work[0].human == 1 && gs().player_work[1].human == 1 &&
           gs().versus_flag == 1;
}

// Runs the area (the card session taking each entered side on, as the platform bridge does
// offline) until the fight that follows this run's select and round set-up (the round bytes of
// an earlier run stay until the set-up clears them), at most 3000 frames; `each` after every
// frame. The frames run.
template <typename Each>
uint32_t runToVersusFight(runtime_test::AreaRun& run, Each each) {
    HostPlayBlock& play = run.area->logic().io().play;
    bool selected = false, setUp = false;
    uint32_t frames = 0;
    for (; frames < 3000 && !(setUp && versusFighting()) && !game_stopped(); ++frames) {
        run.frame();
        for (HostPlaySide& side : play.side)
            if (side.playState == kPlayEntered) side.playState = kPlayCardBegun;
        selected = selected || (gs().G_No[0] == 2 && gs().G_No[1] == game_mode::kSelect);
        setUp = setUp || (selected && gs().G_No[1] == game_mode::kFight &&
                          gs().round_flow_no[0] != round_phase::kFight);
        each();
    }
    return frames;
}

}  // namespace

// Two players from power-on to the fight in the game area: both sides insert a coin and press
// start, the card session takes each entered side on (as the platform bridge does offline), both
// choose a character and a super art with punches, and the first round begins: battle mode, the
// round flow in its fight phase and the players fighting. The super-art markers of the select
// show their pictures.
TEST(FlowInGameArea, TwoPlayersGoFromTheCharacterSelectToTheFight) {
    InputScript input;
    std::string error;
    ASSERT_TRUE(input.parse(versusScript(0), &error)) << error;
    runtime_test::AreaRun run;
    ASSERT_TRUE(run.prepare(&RuntimeGameLogic::create, input, &error)) << error;
    run.area->start();
    bool pictures = false;
    const uint32_t frames = runToVersusFight(run, [&] {
        if (gs().G_No[1] == game_mode::kSelect)
            for (int16_t i = 0; i < kEffectRecords; ++i)
                pictures =
                    pictures || (gs().effect_pool[i].active && gs().effect_pool[i].number == 0x50 &&
                                 gs().effect_pool[i].disp_mode != 0);
    });
    const auto fighting = [] { return versusFighting(); };
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_TRUE(fighting()) << "frame " << frames << " G_No " << int(gs().G_No[0]) << " "
                            << int(gs().G_No[1]) << " select step " << int(gs().select_main_step)
                            << " suspend " << int(gs().round_suspend) << " open "
                            << int(gs().select_opening_step) << " sides "
                            << int(gs().select_side[0].step) << " " << int(gs().select_side[1].step)
                            << " choice " << int(gs().choice_busy[1]) << " "
                            << int(gs().side_choice[1]) << " " << int(gs().choice_settle[1])
                            << " music " << run.area->logic().io().host_music_status;
    EXPECT_EQ(gs().player_work[0].human, 1);
    EXPECT_EQ(gs().player_work[1].human, 1);
    EXPECT_EQ(gs().versus_flag, 1);
    EXPECT_TRUE(pictures) << "no super-art picture was drawn";
    EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
}

// Two versus matches that differ in the joining side's character (its cursor moved right
// `rights` times before the choice): each is fought on that character's home stage, the
// background's stage set from it before the stage's graphics load, so the stage's tile and
// picture packs and graphics group 7 are the ones of that stage.
TEST(FlowInGameArea, EachVersusMatchIsFoughtOnTheJoiningCharactersHomeStage) {
    uint8_t stages[2] = {0, 0};
    for (const uint32_t rights : {0u, 1u}) {
        SCOPED_TRACE(rights);
        InputScript input;
        std::string error;
        ASSERT_TRUE(input.parse(versusScript(rights), &error)) << error;
        runtime_test::AreaRun run;
        ASSERT_TRUE(run.prepare(&RuntimeGameLogic::create, input, &error)) << error;
        run.area->start();
        runToVersusFight(run, [] {});
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        ASSERT_TRUE(versusFighting());
        // Side 1 joined while side 0 played: its character's stage.
        const uint8_t stage = gs().side_char[1];
        ASSERT_NE(stage, 17) << "character 17 has no home stage of its own";
        stages[rights] = stage;
        EXPECT_EQ(gs().stage_no, stage);
        EXPECT_EQ(gs().bg_stage, stage);
        EXPECT_EQ(gs().bg_stage_variant, 0);
        EXPECT_EQ(gs().gfx_group7_stage, stage);
        battle_test::expectStagePacks(stage);
        EXPECT_TRUE(runtime_test::AreaRun::failures().empty());
    }
    EXPECT_NE(stages[0], stages[1]) << "the two matches chose the same character";
}
