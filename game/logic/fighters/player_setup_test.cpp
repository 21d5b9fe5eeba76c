// The player's round set-up and its helpers: the vitality and defence set-up by damage level,
// difficulty and handicap; character 18's palettes; the training rule that keeps the super-art
// commands ready; the bonus stage's facing and distance rules.
#include "game/logic/fighters/player_setup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/fighters/attack_starts.h"
#include "game/logic/fighters/box_test_support.h"
#include "game/logic/fighters/fighter_test_support.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/state/game_state.h"

namespace {

using fighter_test::resetFighters;

class PlayerSetup : public ::testing::Test {
protected:
    void SetUp() override {
        resetFighters();
        mSettingsSet = gs().settings_set;
        mDamage = gs().settings_block[mSettingsSet % kSettingsBlocks][settings_off::kDamage];
        mDifficulty =
            gs().settings_block[mSettingsSet % kSettingsBlocks][settings_off::kDifficulty];
        std::memcpy(mHandicap, gs().handicap, sizeof mHandicap);
        mPlayType = gs().play_type;
        mBattleKind = gs().battle_kind;
        mFloor = gs().platform_floor;
        mVitalMax = gs().vital_max;
        gs().vital_max = 160;
    }
    void TearDown() override {
        gs().settings_set = mSettingsSet;
        gs().settings_block[mSettingsSet % kSettingsBlocks][settings_off::kDamage] = mDamage;
        gs().settings_block[mSettingsSet % kSettingsBlocks][settings_off::kDifficulty] =
            mDifficulty;
        std::memcpy(gs().handicap, mHandicap, sizeof mHandicap);
        gs().play_type = mPlayType;
        gs().battle_kind = mBattleKind;
        gs().platform_floor = mFloor;
        gs().vital_max = mVitalMax;
        gs().cpu_level_extra = 0;
        for (auto& f : gs().training_side_flags) f = TrainingSideFlags{};
        for (auto& a : gs().side_defence_adjust) a = 3;
        resetFighters();
    }
    uint8_t mSettingsSet = 0, mDamage = 0, mDifficulty = 0, mPlayType = 0;
    uint8_t mHandicap[kSettingsBlocks][2] = {};
    uint16_t mBattleKind = 0;
    int16_t mVitalMax = 160;
    PlatformFloor mFloor{};
};

// The defence base comes from the row of the damage level and the column of a human (2) or of a
// computer's difficulty (the setting of the block in use) plus the extra level, moved by the
// side's adjustment.
TEST_F(PlayerSetup, DefenceFollowsDamageLevelDifficultyAndAdjustment) {
    struct Case {
        uint8_t damage, human, difficulty, extra;
        int8_t adjust;
        int16_t defence;
    };
    const Case cases[] = {
        {0, 1, 7, 0, 3, 1781},  // a human reads column 2 whatever the difficulty
        {0, 0, 0, 0, 3, 1593},      {0, 0, 7, 0, 3, 2250},       {0, 0, 7, 4, 3, 2625},
        {1, 0, 5, 2, 3, 1500},      {2, 0, 7, 4, 3, 1530},       {3, 0, 0, 0, 3, 796},
        {2, 0, 11, 0, 3, 1312},  // a setting past 7 reads as 7
        {3, 1, 0, 0, 0, 890 - 450}, {1, 0, 0, 0, 6, 1062 + 450}, {0, 0, 3, 0, 4, 1875 + 150},
    };
    gs().play_type = 0;
    for (const Case& c : cases) {
        PlayerWork& p = gs().player_work[1];
        p.number = 1;
        p.human = c.human;
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDamage] = c.damage;
        gs().settings_block[gs().settings_set % kSettingsBlocks][settings_off::kDifficulty] =
            c.difficulty;
        gs().cpu_level_extra = c.extra;
        gs().side_defence_adjust[1] = c.adjust;
        p.damage = 9;
        vitality_setup(&p, 0);
        EXPECT_EQ(p.defence_base, c.defence)
            << int(c.damage) << " " << int(c.human) << " " << int(c.difficulty) << "+" << int(c.extra);
        EXPECT_EQ(p.damage_unit, 32);
        EXPECT_EQ(p.defence_div, c.defence * 32 / 160);
        EXPECT_EQ(p.vitality, 160);
        EXPECT_EQ(p.vital_old, 160);
        EXPECT_EQ(p.vital_max, 160);
        EXPECT_EQ(p.damage, 0);
    }
}

// Outside play type 0 a side starts the round with (handicap + 1) eighths of the maximum; its
// maximum stays whole.
TEST_F(PlayerSetup, HandicapCutsTheStartingVitality) {
    struct Case {
        uint8_t play_type, handicap;
        int16_t vital;
    };
    const Case cases[] = {{1, 7, 160}, {1, 3, 80}, {2, 0, 20}, {4, 5, 120}, {0, 0, 160}, {0, 3, 160}};
    for (const Case& c : cases) {
        gs().play_type = c.play_type;
        const uint32_t block = gs().settings_set % kSettingsBlocks;
        gs().handicap[block][0] = 7;
        gs().handicap[block][1] = c.handicap;
        for (int s = 0; s < 2; ++s) {
            PlayerWork& p = gs().player_work[s];
            p.number = int16_t(s);
            p.human = 1;
            vitality_setup(&p, 0);
        }
        const PlayerWork& p = gs().player_work[1];
        EXPECT_EQ(p.vitality, c.vital) << int(c.play_type) << " " << int(c.handicap);
        EXPECT_EQ(p.vital_old, c.vital);
        EXPECT_EQ(p.vital_max, 160);
        EXPECT_EQ(gs().player_work[0].vitality, 160);  // the other side's own handicap
    }
}

// While the side's training rule is on, every command slot of its super art is ready for 9
// frames each frame; other slots and the other side are left alone.
TEST_F(PlayerSetup, TrainingKeepsTheArtCommandsReady) {
    for (int s = 0; s < 2; ++s) {
        PlayerWork& p = gs().player_work[s];
        p.number = int16_t(s);
        p.cmd_work = &gs().cmd_work[s];
        for (int16_t& r : gs().cmd_work[s].ready) r = 0;
        const uint8_t slots[6] = {20, 38, 0, 0, 24, 0};
        std::memcpy(gs().sa_gauge_work[s].art_slots, slots, sizeof slots);
    }
    gs().training_side_flags[1].arts_ready = 1;
    gs().cmd_work[1].ready[24] = 3;
    for (int s = 0; s < 2; ++s) player_timers_step(&gs().player_work[s]);
    const CmdWork& on = gs().cmd_work[1];
    EXPECT_EQ(on.ready[20], 9);
    EXPECT_EQ(on.ready[38], 9);
    EXPECT_EQ(on.ready[24], 9);
    EXPECT_EQ(on.ready[0], 0);  // an empty art slot names no command
    EXPECT_EQ(on.ready[21], 0);
    EXPECT_EQ(gs().cmd_work[0].ready[20], 0);
    gs().training_side_flags[1].arts_ready = 0;
    gs().cmd_work[1].ready[20] = 0;
    player_timers_step(&gs().player_work[1]);
    EXPECT_EQ(gs().cmd_work[1].ready[20], 0);
}

// The set-up phase puts character 18's saved palettes back into its rows; other characters keep
// what the rows hold.
TEST_F(PlayerSetup, Character18InstallsItsPalettesAtSetUp) {
    for (const uint8_t ch : {uint8_t(18), uint8_t(17)}) {
        PlayerWork& p = gs().player_work[1];
        p.number = 1;
        p.human = 1;
        p.char_id = ch;
        p.R_No[0] = 0;
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t i = 0; i < 64; ++i) gs().palette_side_save[1][k][i] = uint16_t(0x100 + k);
        gs().pal_ram_b[16][5] = 0x7777;
        player_control(&p, 0);
        EXPECT_EQ(p.R_No[0], 1);
        if (ch == 18) {
            EXPECT_EQ(gs().pal_ram_b[16][5], 0x100);
            EXPECT_EQ(gs().pal_ram_b[16 + 3][0], 0x103);
            EXPECT_EQ(gs().pal_ram_b[16 + 8][0], 0x100);  // the second buffer too
        } else {
            EXPECT_EQ(gs().pal_ram_b[16][5], 0x7777);
        }
    }
}

// On the raised floor's lever range a human player's lever chooses the facing it wants.
TEST_F(PlayerSetup, BonusStageLeverSetsTheWantedFacing) {
    gs().battle_kind = 20;
    gs().platform_floor = PlatformFloor{0, 0, 0, 100, 300};
    PlayerWork& p = gs().player_work[0];
    PlayerWork& o = gs().player_work[1];
    struct Case {
        int16_t x;
        uint8_t human, facing;
        uint16_t lever;
        uint8_t wanted;
    };
    const Case cases[] = {
        {200, 1, 0, 0x8, 1}, {200, 1, 1, 0x4, 0}, {200, 1, 0, 0x0, 0}, {200, 1, 1, 0x0, 1},
        {200, 1, 0, 0x9, 0}, {200, 1, 1, 0x6, 1},  // up or down with the lever: keep the facing
        {100, 1, 0, 0x8, 1}, {300, 1, 1, 0x4, 0},
        {50, 1, 1, 0x4, 1},   // outside the range: toward the opponent at 400
        {200, 0, 1, 0x4, 1},  // a computer player always turns toward the opponent
    };
    for (const Case& c : cases) {
        p.x = int32_t(c.x) << 16;
        o.x = 400 << 16;
        p.human = c.human;
        p.facing = c.facing;
        p.lever_now = c.lever;
        p.facing_wanted = 9;
        facing_wanted_update(&p);
        EXPECT_EQ(p.facing_wanted, c.wanted) << c.x << " " << c.lever;
    }
    gs().battle_kind = 0;
    p.x = 200 << 16;
    p.human = 1;
    p.lever_now = 0x4;
    facing_wanted_update(&p);
    EXPECT_EQ(p.facing_wanted, 1);  // other battles: toward the opponent
}

// In the bonus stage a human player's distance is measured to the near edge of the opponent's
// bonus object: |x - (L's x + B's x offset + B's width / 2)| - B's width / 2.
TEST_F(PlayerSetup, BonusStageDistanceReachesTheBonusObject) {
    PlayerWork& p = gs().player_work[0];
    PlayerWork& o = gs().player_work[1];
    static const int16_t kBody[4] = {-40, 80, 0, 60};  // x offset, width, y offset, height
    ObjWork body{};
    use_test_boxes(body, kBoxPush, kBody);
    body.x = 448 << 16;
    o.bonus_obj = &body;
    o.x = 600 << 16;
    o.box[4] = 6;
    p.human = 1;
    gs().battle_kind = 20;
    struct Case {
        int16_t x, distance;
    };
    for (const Case& c : {Case{300, 108}, Case{408, 0}, Case{448, -40}, Case{500, 12}, Case{600, 112}}) {
        p.x = int32_t(c.x) << 16;
        EXPECT_EQ(opponent_distance(&p), c.distance) << c.x;
    }
    p.x = 300 << 16;
    p.human = 0;  // a computer player measures to the opponent as in every battle
    EXPECT_EQ(opponent_distance(&p), 300 + 6);
    p.human = 1;
    gs().battle_kind = 0;
    EXPECT_EQ(opponent_distance(&p), 300 + 6);
    o.bonus_obj = nullptr;
}

}  // namespace

namespace {

class SetUpRig : public fighter_test::FighterRig {};

// Setting a player up takes its character's attack tables from the character's data: character
// 3 chains a light punch into the medium kick and pays the punch-and-kick pair for a heavy
// button, character 1 chains it into either medium; character 3's air attacks that meet nothing
// leave it open longer than character 1's.
TEST_F(SetUpRig, PlayersTakeTheirCharactersAttackTables) {
    attack_tables_reset();
    setChars(3, 1, true, true);
    ASSERT_TRUE(runToFight());
    ASSERT_EQ(gs().player_work[0].char_id, 3);
    ASSERT_EQ(gs().player_work[1].char_id, 1);
    EXPECT_EQ(gs().normal_attack_sets[0][3][0][0][3], 0x200);
    EXPECT_EQ(gs().normal_attack_sets[1][3][3][0][3], 0x20);  // crouching light kick: medium punch
    EXPECT_EQ(gs().normal_attack_sets[0][1][0][0][3], 0x220);
    EXPECT_EQ(attack_cost_code(3, 0x40), 0x440);
    EXPECT_EQ(attack_cost_code(1, 0x40), 0x40);
    EXPECT_GT(gs().air_lag_table[3][0][0], gs().air_lag_table[1][0][0]);
    // A standing medium from beyond the close distance takes the variant that does not chain.
    EXPECT_NE(gs().normal_attack_conditions[0][3][1][0], 0);
    EXPECT_EQ(gs().normal_attack_sets[0][3][1][2][3], 0);
    EXPECT_NE(gs().normal_attack_sets[0][3][1][0][3], 0);
    attack_tables_reset();
    EXPECT_EQ(gs().normal_attack_sets[0][3][0][0][3], 0x20);
    EXPECT_EQ(attack_cost_code(3, 0x40), 0x40);
}

}  // namespace
