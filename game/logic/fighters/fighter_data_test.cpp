// The generated fighters in the game: for every character both players are set up from the
// character's bank of the game data file and stand, walk, dash, jump, crouch and guard through the
// free actions over its own animation and movement rows; the character's special commands are
// recognised from its command list; the file-load queue fills the data record that the player
// set-up reads; box indexes from the data are bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/cmd_tables.h"
#include "game/logic/fighters/command_move_start.h"
#include "game/logic/fighters/damage_react.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/free_actions.h"
#include "game/logic/fighters/signature_moves.h"
#include "game/logic/fighters/throws.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"

namespace {

using namespace fighter_test;

uint16_t genFirstSprite(int16_t ch) {
    return uint16_t(bank_descriptor[1 + ch].first_sprite + datagen::kFighterSpriteBase);
}

// True when p lies inside one of the memory blocks (the loaded files).
bool genInLoadedBlock(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (const RamcntRecord& r : gs().ramcnt_record)
        if (r.in_use && b >= r.address && b < r.address + r.size) return true;
    return false;
}

class GeneratedFighter : public FighterRig, public ::testing::WithParamInterface<uint8_t> {
protected:
    void SetUp() override {
        FighterRig::SetUp();
        gs().fighter_hooks.category[0] = [](PlayerWork* pw) { free_category(*pw); };
        setChars(GetParam(), GetParam(), true, true);
        ASSERT_TRUE(runToFight());
        ASSERT_FALSE(game_stopped()) << game_stop_report();
    }
    // Both players start free action `action`.
    void start(int16_t action) {
        for (PlayerWork& p : gs().player_work) {
            p.R_No[1] = 0;
            p.R_No[2] = action;
            p.R_No[3] = 0;
        }
    }
    // The pose player s shows now, -1 when it is not one of its character's sprites.
    int pose(uint32_t s) const {
        const PlayerWork& p = gs().player_work[s];
        const int n = int(p.frame.sprite) - int(genFirstSprite(p.char_id));
        return n >= 0 && n < int(datagen::kFighterPoses) ? n : -1;
    }
    void expectPose(uint32_t s, int want, const char* what) {
        EXPECT_EQ(pose(s), want) << what << ", player " << s;
    }
};

TEST_P(GeneratedFighter, BothPlayersLoadTheirCharactersData) {
    const uint8_t c = GetParam();
    for (uint32_t s = 0; s < 2; ++s) {
        const PlayerWork& p = gs().player_work[s];
        EXPECT_EQ(p.data_no, char_data_no[c]);
        EXPECT_EQ(char_data_no[c], game_file::kCharacterRecord[c]);  // the record its file group fills
        ASSERT_NE(p.tables[0], nullptr) << "player " << s;
        EXPECT_TRUE(genInLoadedBlock(p.tables[0])) << "player " << s;
        EXPECT_TRUE(genInLoadedBlock(p.tables[kTabVelRows])) << "player " << s;
        EXPECT_TRUE(genInLoadedBlock(p.box_table)) << "player " << s;
        EXPECT_TRUE(genInLoadedBlock(p.attack_table)) << "player " << s;
        EXPECT_EQ(p.base_attr, 0x2000 + 0x10 * s);
        EXPECT_EQ(p.def_prio, char_attr_table[char_data_no[c]][2]);
        EXPECT_GT(p.def_prio, 0);
    }
}

TEST_P(GeneratedFighter, Stands) {
    start(1);
    run(3);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_EQ(gs().player_work[s].anim_col, 0);
        EXPECT_GE(pose(s), datagen::kPoseStand);
        EXPECT_LT(pose(s), datagen::kPoseWalk);
    }
    // Breathing: the standing frames change over a second.
    std::vector<int> seen;
    for (uint32_t i = 0; i < 60; ++i) {
        step();
        seen.push_back(pose(0));
    }
    EXPECT_NE(*std::min_element(seen.begin(), seen.end()),
              *std::max_element(seen.begin(), seen.end()));
}

TEST_P(GeneratedFighter, WalksForwardAndBack) {
    const int16_t x0 = px(0), x1 = px(1);
    start(3);  // forward: 1P to +x, 2P to -x
    run(20);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_GT(px(0), x0 + 10);
    EXPECT_LT(px(1), x1 - 10);
    for (uint32_t s = 0; s < 2; ++s) {
        EXPECT_GE(pose(s), datagen::kPoseWalk);
        EXPECT_LT(pose(s), datagen::kPoseTurn);
    }
    const int16_t x2 = px(0);
    start(4);  // back
    run(20);
    EXPECT_LT(px(0), x2 - 5);
    EXPECT_LT(x2 - px(0), px(0) - x0 + 20);  // slower than forward
}

TEST_P(GeneratedFighter, DashesAndLands) {
    const int16_t x0 = px(0);
    start(5);
    bool showedDash = false;
    for (uint32_t i = 0; i < 60 && !(gs().player_work[0].R_No[3] >= 2 &&
                                     gs().player_work[0].frame.anim_event == 255);
         ++i) {
        step();
        showedDash |= pose(0) == datagen::kPoseDash;
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    EXPECT_TRUE(showedDash);
    EXPECT_GT(px(0), x0 + 8);
    EXPECT_EQ(gs().player_work[0].y, 0);
    EXPECT_EQ(gs().player_work[0].frame.anim_event, 255);
}

TEST_P(GeneratedFighter, JumpsAndLands) {
    start(21);  // forward jump
    const int16_t x0 = px(0);
    int32_t top = 0;
    bool landed = false;
    for (uint32_t i = 0; i < 120 && !landed; ++i) {
        step();
        top = std::max(top, gs().player_work[0].y >> 16);
        landed = top > 0 && gs().player_work[0].y == 0;
    }
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_TRUE(landed);
    EXPECT_GT(top, 30);
    // Character 9's computer tactics jump again from 64 pixels up.
    if (GetParam() == 9) {
        EXPECT_GE(top, 72) << "character 9's jump";
    }
    EXPECT_GT(px(0), x0 + 20);
    EXPECT_EQ(gs().player_work[0].anim_col, datagen::kFighterLandingColumn);
    run(10);
    expectPose(0, datagen::kPoseStand, "after landing");
}

// Up pressed again high in a jump starts the air jump (action 53) in the fight frame once the
// lock set at the jump has run out, and the fighter lands from it.
TEST_P(GeneratedFighter, UpPressedHighInAJumpJumpsAgain) {
    gs().fighter_hooks = linkedHooks();
    PlayerWork& p = gs().player_work[0];
    mScript[0].clear();
    start(22);  // the neutral jump
    for (uint32_t n = 0; n < 60 && !(p.vy <= 0 && p.y > 0); ++n) step();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    ASSERT_GE(p.y >> 16, 48) << "the jump does not reach the height of the air jump";
    EXPECT_EQ(p.air_jump_lock, 0);
    mScript[0][frameNo()] = 0x1;
    bool again = false;
    for (uint32_t n = 0; n < 4 && !again; ++n) {
        step();
        again = p.R_No[1] == 0 && p.R_No[2] == 53;
    }
    EXPECT_TRUE(again) << "still in action " << p.R_No[1] << "." << p.R_No[2] << " at height "
                       << (p.y >> 16);
    mScript[0][frameNo()] = 0;
    bool landed = false;
    for (uint32_t n = 0; n < 240 && !landed; ++n) {
        step();
        landed = p.y == 0 && p.R_No[1] == 0 && p.R_No[2] == 1;
    }
    EXPECT_TRUE(landed) << "still in action " << p.R_No[1] << "." << p.R_No[2];
}

TEST_P(GeneratedFighter, CrouchesAndStandsUp) {
    start(8);
    run(6);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    for (uint32_t s = 0; s < 2; ++s) {
        expectPose(s, datagen::kPoseCrouch, "crouched");
        EXPECT_GE(gs().player_work[s].anim_hdr_a, 32);  // a crouching animation
    }
    start(7);
    run(6);
    expectPose(0, datagen::kPoseStand, "stood up");
}

TEST_P(GeneratedFighter, Guards) {
    start(29);
    run(4);
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    expectPose(0, datagen::kPoseGuard, "standing guard");
    expectPose(1, datagen::kPoseGuard, "standing guard");
    start(30);
    run(4);
    expectPose(0, datagen::kPoseGuardLow, "crouching guard");
}

// A box index from the data is bounded: negative or past the table gives no box.
TEST_P(GeneratedFighter, BoxIndexesOutsideTheirTablesGiveNoBox) {
    PlayerWork& p = gs().player_work[0];
    p.box[6] = 1;
    obj_update_data_ptrs(&p);
    ASSERT_NE(p.box_ptrs[10], nullptr);
    EXPECT_EQ(p.box_ptrs[10], p.box_ptrs[4] + 32);
    p.box[6] = -1;
    obj_update_data_ptrs(&p);
    EXPECT_EQ(p.box_ptrs[10], nullptr);
    p.box[6] = 30000;
    obj_update_data_ptrs(&p);
    EXPECT_EQ(p.box_ptrs[10], nullptr);
    p.box[1] = -4;
    p.box[2] = 1;
    obj_update_data_ptrs(&p);
    EXPECT_EQ(p.box_ptrs[7], nullptr);
}

// Every column a reaction row names for the standing reactions (row 1), with the strength added
// by the slides and knock-backs (up to 3), has its animation: none stops the game logic.
TEST_P(GeneratedFighter, EveryReactionColumnHasItsAnimation) {
    PlayerWork& p = gs().player_work[0];
    for (int32_t r = 0; r < kReactRows; ++r) {
        const int16_t col = react_rows.row[r][1];
        for (int16_t level = 0; level < 4; ++level) {
            anim_set(&p, 1, int16_t(col + level));
            ASSERT_FALSE(game_stopped()) << "reaction " << r << " column " << col + level << ": "
                                         << game_stop_report();
            EXPECT_GE(pose(0), 0) << "reaction " << r;
        }
    }
}

// An attack or move left in its recovery (event 64) without input, as the round's end leaves the
// winner, runs on to its end (event 255) and stands: the normals on the ground and in the air, the
// throw attempts and the air specials.
TEST_P(GeneratedFighter, ARecoveryWithoutInputStandsAgain) {
    gs().fighter_hooks = linkedHooks();  // the game's own decisions and categories
    PlayerWork& p = gs().player_work[0];
    std::vector<std::pair<int16_t, int16_t>> moves;  // (row, column)
    for (int16_t c = 0; c < 18; ++c) moves.push_back({4, c});
    for (int16_t c = 0; c < 3; ++c) moves.push_back({4, int16_t(kAirThrowTryColumn + c)});
    for (int16_t c = 0; c < 4; ++c) moves.push_back({5, int16_t(datagen::kAirSpecialColumn + c)});
    for (const auto& [row, column] : moves) {
        SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
        anim_set(&p, row, column);
        int n = 0;
        while (p.frame.anim_event != 64 && n++ < 200) anim_step(&p);
        ASSERT_EQ(p.frame.anim_event, 64) << "no recovery";
        p.R_No[1] = 0;
        p.R_No[2] = 36;
        p.R_No[3] = 0;
        p.y = 0;
        p.round_over = 1;
        for (n = 0; n < 120 && !(p.R_No[1] == 0 && p.R_No[2] == 1); ++n) step();
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_TRUE(p.R_No[1] == 0 && p.R_No[2] == 1) << "still in action " << p.R_No[1] << "." << p.R_No[2];
        p.round_over = 0;
    }
}

// A button pressed high in any of the nine jumps starts an air attack: the jump animations carry
// the airborne move classes that pick the air attack sets.
TEST_P(GeneratedFighter, AButtonInEveryJumpStartsAnAirAttack) {
    gs().fighter_hooks = linkedHooks();
    const PlayerWork& p = gs().player_work[0];
    // The jumps entered in the air (actions 18-20, after an air parry or air attack) by class.
    PlayerWork& q = gs().player_work[1];
    const int16_t kAirEntered[3][2] = {{17, 14}, {18, 16}, {19, 18}};  // column, class
    for (const auto& [column, move_class] : kAirEntered) {
        anim_set(&q, 0, column);
        EXPECT_EQ(q.anim_hdr_a, move_class) << "column " << column;
    }
    // The jumps from the ground.
    for (int16_t action = 21; action <= 26; ++action) {
        SCOPED_TRACE(testing::Message() << "jump action " << action);
        mScript[0].clear();
        start(action);
        step();
        EXPECT_GE(p.anim_hdr_a, 14);
        EXPECT_LE(p.anim_hdr_a, 30);
        uint32_t n = 0;
        while (n++ < 60 && (p.y >> 16) < 30) step();
        ASSERT_GE(p.y >> 16, 30) << "the jump does not rise";
        mScript[0][frameNo()] = 0x40;  // heavy punch
        mScript[0][frameNo() + 1] = 0;
        bool attacked = false;
        for (n = 0; n < 4 && !attacked; ++n) {
            step();
            attacked = p.R_No[1] == 4;
        }
        EXPECT_TRUE(attacked) << "still in action " << p.R_No[1] << "." << p.R_No[2];
        int32_t lowest = p.y;
        for (n = 0; n < 120 && !(p.y == 0 && p.R_No[1] == 0 && p.R_No[2] == 1); ++n) {
            step();
            lowest = std::min(lowest, p.y);
        }
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_GE(lowest, 0) << "below the floor";
        EXPECT_TRUE(p.y == 0 && p.R_No[1] == 0 && p.R_No[2] == 1)
            << "still in action " << p.R_No[1] << "." << p.R_No[2] << " at height " << (p.y >> 16);
    }
}

// Every air special of the character (each air command slot at each strength), begun rising high
// in a jump and begun low while falling, never takes the fighter below the floor and ends on the
// ground standing (through the landing) within a bound of frames.
TEST_P(GeneratedFighter, EveryAirSpecialEndsOnTheGround) {
    gs().fighter_hooks = linkedHooks();
    PlayerWork& p = gs().player_work[0];
    const int c = GetParam();
    mScript[0].clear();
    struct Begin {
        const char* what;
        bool falling;
        int32_t height;
    };
    const Begin begins[] = {{"rising", false, 30}, {"falling low", true, 12}};
    for (int s = kSpecialAirFirst; s < cmd_class_end[c][6]; ++s) {
        if (cmd_slot_move(c, s, 0) == 0) continue;  // a copied dash, no special
        for (int k = 0; k < 3; ++k)
            for (const Begin& b : begins) {
                const int16_t move = cmd_slot_move(c, s, k);
                SCOPED_TRACE(testing::Message()
                             << "slot " << s << " strength " << k << " move " << move << " " << b.what);
                for (PlayerWork& w : gs().player_work) w.vitality = w.vital_max;
                start(21);  // the neutral jump
                step();
                uint32_t n = 0;
                auto before = [&] {
                    return b.falling ? !(p.vy < 0 && (p.y >> 16) < b.height) : (p.y >> 16) < b.height;
                };
                while (n++ < 120 && before()) step();
                ASSERT_FALSE(before()) << "the jump does not reach the height";
                CmdWork& cw = *p.cmd_work;
                for (int i = 0; i < kCmdSlots; ++i) cw.ready[i] = 0;
                cw.ready[s] = 8;
                cw.flags[s] = 0x80;  // starts without a button test, at the move's strength
                cw.action[s][0] = uint8_t(move);
                ASSERT_EQ(special_move_start(&p), 1);
                ASSERT_EQ(p.R_No[1], 4);
                int32_t lowest = p.y;
                bool ended = false;
                for (n = 0; n < 240 && !ended && !game_stopped(); ++n) {
                    step();
                    lowest = std::min(lowest, p.y);
                    ended = p.y == 0 && p.R_No[1] == 0 && p.R_No[2] == 1;
                }
                ASSERT_FALSE(game_stopped()) << game_stop_report();
                EXPECT_GE(lowest, 0) << "below the floor";
                EXPECT_TRUE(ended) << "still in action " << p.R_No[1] << "." << p.R_No[2] << "."
                                   << p.R_No[3] << " at height " << (p.y >> 16);
            }
    }
}

// A human fighter left on the raised floor's height beside the floor falls off it (action 54): it
// jumps and stands again, on the ground or back on the floor; facing the opponent or away from it.
TEST_P(GeneratedFighter, FallingOffTheRaisedFloorJumpsAndStandsAgain) {
    gs().fighter_hooks = linkedHooks();
    mScript[0].clear();
    PlayerWork& p = gs().player_work[0];
    const int16_t floorTop = 96;
    const PlatformFloor floor = gs().platform_floor;
    const uint8_t kind = gs().battle_kind;
    const uint8_t human = p.human;
    gs().battle_kind = 20;
    gs().platform_floor = {100, 160, floorTop, 100, 160};
    p.human = 1;
    for (const uint8_t facing : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "facing " << int(facing));
        start(1);
        step();
        p.x = 240 << 16;  // beside the floor
        p.y = floorTop << 16;
        p.vy = 0;
        p.raised = 1;
        p.facing = p.facing_wanted = facing;
        p.R_No[2] = 54;
        p.R_No[3] = 0;
        bool jumped = false, stood = false;
        for (uint32_t n = 0; n < 240 && !stood && !game_stopped(); ++n) {
            step();
            jumped = jumped || (p.R_No[1] == 0 && p.R_No[2] >= 18 && p.R_No[2] <= 26 && p.R_No[3] >= 1);
            const bool onFloor = p.raised && (p.y >> 16) == floorTop && p.platform_over;
            stood = jumped && p.R_No[1] == 0 && p.R_No[2] == 1 && (p.y == 0 || onFloor);
        }
        ASSERT_FALSE(game_stopped()) << game_stop_report();
        EXPECT_TRUE(jumped) << "the fall never became a jump";
        EXPECT_TRUE(stood) << "still in action " << p.R_No[1] << "." << p.R_No[2] << "." << p.R_No[3]
                           << " at height " << (p.y >> 16);
    }
    gs().battle_kind = kind;
    gs().platform_floor = floor;
    p.human = human;
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, GeneratedFighter, ::testing::Range<uint8_t>(0, 20));

// ---- Special commands
// ----------------------------------------------------------------------------

class GeneratedCommands : public ::testing::TestWithParam<uint8_t> {};

// Every special of every character's command list is recognised from its motion, facing either
// way, and names the move its character runs it with.
TEST_P(GeneratedCommands, SpecialsAreRecognised) {
    const int c = GetParam();
    const int specials = int(datagen::fighterSpecialCount(uint32_t(c)));
    ASSERT_GE(specials, 2);
    PlayerWork& pw = gs().player_work[0];
    for (bool faceRight : {true, false})
        for (int i = 0; i < specials; ++i) {
            const int slot = cmd_class_start[3] + i;
            std::memset(static_cast<ObjWork*>(&pw), 0, sizeof(ObjWork));
            pw.number = 0;
            pw.char_id = int16_t(c);
            pw.facing = pw.facing_wanted = faceRight ? 1 : 0;
            cmd_list_set(0, nullptr);
            gs().cmd_alt_list[0] = 0;
            gs().cmd_work[0].raw = 0;
            cmd_slots_init(pw);
            std::vector<fighter_test::CmdPress> input = {{5, 0, 3}};
            const std::vector<fighter_test::CmdPress> motion = fighter_test::cmdMotionInput(cmd_ground_motion(c, i));
            input.insert(input.end(), motion.begin(), motion.end());
            for (const fighter_test::CmdPress& in : input)
                for (int f = 0; f < in.frames; ++f) {
                    gs().cmd_work[0].raw =
                        uint16_t(fighter_test::cmdPadWord(in.lever, faceRight) | in.buttons);
                    cmd_recognize(pw);
                }
            EXPECT_GT(gs().cmd_work[0].ready[slot], 0)
                << "character " << c << " special " << i << " motion " << cmd_ground_motion(c, i)
                << (faceRight ? " facing right" : " facing left");
            EXPECT_EQ(gs().cmd_work[0].action[slot][0], cmd_slot_move(c, slot, 0))
                << "character " << c << " special " << i;
        }
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, GeneratedCommands, ::testing::Range<uint8_t>(0, 20));

// ---- Loading through the file queue ------------------------------------------------------------

class FighterFiles : public runtime_test::RuntimeTest {};

void genRequestSides(TaskSlot* task) {
    if (task->step == 0) {
        file_queue_request_group(0, gs().side_char[0]);
        file_queue_request_group(1, gs().side_char[1]);
        task->step = 1;
    }
    file_queue_step();
}

// The side's file group fills the record its character's data number names, which the player
// set-up reads; nothing else has to load it.
TEST_F(FighterFiles, TheQueueFillsTheRecordThePlayerReads) {
    for (auto& record : gs().char_data_records)
        std::fill(std::begin(record), std::end(record), nullptr);
    gs().side_char[0] = 19;
    gs().side_char[1] = 3;
    boot(genRequestSides);
    for (uint32_t i = 0;
         i < 60 && !(file_channel_ready(0) && file_channel_ready(1) && file_queue_idle()); ++i)
        frame();
    ASSERT_FALSE(game_stopped()) << game_stop_report();
    for (uint8_t c : {uint8_t(19), uint8_t(3)}) {
        const uint8_t* anims = gs().char_data_records[char_data_no[c]][0];
        ASSERT_NE(anims, nullptr) << "character " << c;
        EXPECT_TRUE(genInLoadedBlock(anims)) << "character " << c;
        EXPECT_EQ(gs().char_data_ext[c], gs().char_data_records[char_data_no[c]][24]);
    }
    EXPECT_EQ(gs().char_data_records[19][0], nullptr);  // indexed by data record, not by character
}

}  // namespace

namespace {

// A character whose bank cannot be loaded leaves its record empty rather than pointing at
// memory of an earlier load.
TEST_F(FighterFiles, AMissingBankLeavesItsRecordEmpty) {
    static const uint8_t stale[16] = {};
    for (auto& p : gs().char_data_records[char_data_no[4]]) p = stale;
    io().file_image_table[game_file::kCharacterBank[4]] = nullptr;
    io().file_size[game_file::kCharacterBank[4]] = 0;
    EXPECT_FALSE(char_bank_load(4, 3));
    for (const uint8_t* p : gs().char_data_records[char_data_no[4]]) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(gs().char_data_ext[4], nullptr);
    EXPECT_TRUE(char_bank_load(5, 3));
    EXPECT_NE(gs().char_data_records[char_data_no[5]][0], nullptr);
}

}  // namespace
