// The special-move start from ready command slots: slot order, strengths, the ground and air
// classes, the flag conditions, the once-per-round rule and the move rows of the special table.
#include "game/logic/fighters/command_move_start.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/fighters/cmd_recog.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kPressedWord = 3;  // flags low byte: the pressed edges

// Runs on player 0 and command work 0 of the shared game state. The table tests call SetUp again
// for each case, so it has to restore everything a former case changed.
class CommandMoveStart : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerWork& p = gs().player_work[0];
        // Clears the whole player, character number and position included, so the pointers below
        // have to be set after it.
        p = PlayerWork{};
        p.kind = kKindPlayer;
        p.cmd_work = &gs().cmd_work[0];
        p.sa_gauge = &mGauge;
        std::memset(&mGauge, 0, sizeof mGauge);
        std::memset(&gs().cmd_work[0], 0, sizeof gs().cmd_work[0]);
        std::memset(gs().grade_stats, 0, sizeof gs().grade_stats);
        gs().grade_on = 1;
        gs().round_decided = 0;
        // Move row of (slot, strength): words slot, strength, 7.
        for (int s = 0; s < 56; ++s)
            for (int j = 0; j < 4; ++j) {
                // The same offsets as in the code under test. Slots 28-45 fill bytes 0-431 and
                // slots 46-55 bytes 552-791, so the two classes do not overlap in the 800-byte
                // table.
                const int32_t ground = s * 24 + j * 6 - 672, air = s * 24 + j * 6 - 552;
                const int32_t ofs = s < 46 ? ground : air;
                // Slots below 28 give negative offsets (slot 27: 648 - 672 = -24) and get no row.
                if (ofs < 0 || ofs + 6 > int32_t(sizeof mTable)) continue;
                const int16_t row[3] = {int16_t(s), int16_t(j), 7};
                std::memcpy(reinterpret_cast<uint8_t*>(mTable) + ofs, row, sizeof row);
            }
        // The row lookup accepts only rows inside a registered region, so without this no move
        // would start.
        anim_region_add(mTable, sizeof mTable);
        gs().char_special_table[0] = reinterpret_cast<const uint8_t*>(mTable);
        pw = &p;
    }
    // The game state outlives the fixture, so the pointers to its table and gauge must not stay
    // behind.
    void TearDown() override {
        gs().char_special_table[0] = nullptr;
        gs().special_char_allows = nullptr;
        anim_regions_clear();
        gs().grade_on = 0;
        gs().round_decided = 0;
        gs().player_work[0] = PlayerWork{};
    }
    // A slot with the punch codes (light, medium, heavy, two punches) and moves 40 + slot's
    // strength.
    void slot(int s, int16_t ready, uint16_t flags = kPressedWord) {
        CmdWork& w = gs().cmd_work[0];
        w.ready[s] = ready;
        w.flags[s] = flags;
        const uint16_t codes[4] = {0, 1, 2, 0x13};
        for (int j = 0; j < 4; ++j) {
            w.button[s][j] = codes[j];
            // Slot 30 gets moves 40-43 and slot 28 moves 72-75. Slots ten apart share their
            // numbers, and only the row's slot word tells them apart.
            w.action[s][j] = uint8_t(40 + s % 10 * 4 + j);
        }
    }
    // Checks the move number and the row together, so a right move with the row of another slot or
    // strength fails.
    bool startedWith(int s, int j) const {
        return pw->R_No[1] == 4 && pw->R_No[2] == 40 + s % 10 * 4 + j && pw->move_row_ptr &&
               pw->move_row_ptr[0] == s && pw->move_row_ptr[1] == j;
    }
    PlayerWork* pw = nullptr;
    SaGauge mGauge;
    int16_t mTable[400] = {};
};

TEST_F(CommandMoveStart, GroundSlotStartsItsStrongestMatchingStrength) {
    struct Case {
        uint16_t pressed;
        int strength;  // -1 none
    };
    // The bits 0x10, 0x20 and 0x40 match strengths 0, 1 and 2. With 0x70 all three match and the
    // heaviest wins. With 0xb0 the two-punch bit is set as well, but the slot lacks the
    // art-strength flag, so strength 3 is skipped and medium starts. 0x100 matches no punch code.
    const Case cases[] = {{0x10, 0},        {0x20, 1},   {0x40, 2}, {0x70, 2},
                          {0x30 | 0x80, 1}, {0x100, -1}, {0, -1}};
    for (const Case& c : cases) {
        SetUp();
        slot(28, 5);
        gs().cmd_work[0].pressed = c.pressed;
        // All bits are set beforehand to show that a start keeps 0x40 alone.
        pw->frame.cancel_bits = 0xff;
        const int32_t r = special_move_start(pw);
        EXPECT_EQ(pw->tried_moves & 2, 2);
        EXPECT_EQ(r, c.strength >= 0) << std::hex << c.pressed;
        if (c.strength < 0) {
            EXPECT_EQ(pw->R_No[1], 0);
            // A command without its button stays ready for a later call.
            EXPECT_EQ(gs().cmd_work[0].ready[28], 5);
            continue;
        }
        EXPECT_TRUE(startedWith(28, c.strength)) << std::hex << c.pressed;
        EXPECT_EQ(pw->R_No[3], 0);
        EXPECT_EQ(pw->frame.cancel_bits, 0x40);
        EXPECT_EQ(gs().cmd_work[0].ready[28], 0) << "the slot is reloaded";
        EXPECT_EQ(pw->slots_used, uint64_t(1) << 28);
        EXPECT_EQ(gs().grade_stats[0][0].count[kGradeRecovery], 1);
    }
}

TEST_F(CommandMoveStart, LowestReadySlotOfTheClassFirst) {
    // Slot 29 is not ready and is passed over, and 33 comes later in the scan, so 30 starts
    // although it was set first.
    slot(30, 5);
    slot(29, 0);
    slot(33, 2);
    slot(38, 9);  // past the ground class
    gs().cmd_work[0].pressed = 0x10;
    ASSERT_EQ(special_move_start(pw), 1);
    EXPECT_TRUE(startedWith(30, 0));
    SetUp();
    slot(38, 9);
    // Slots 27 and 38 are the direct neighbours of the ground range, one at each end.
    slot(27, 9);
    gs().cmd_work[0].pressed = 0x10;
    EXPECT_EQ(special_move_start(pw), 0) << "slots outside 28-37 are not scanned on the ground";
}

TEST_F(CommandMoveStart, AirClassAndTheLowRisingRule) {
    struct Case {
        int32_t y, vy;
        uint32_t rules_a;
        bool starts;
    };
    // Heights are in the upper 16 bits. Only the third case is refused: the rule bit 4 is set, the
    // fighter is rising and the height 20 is below 32. Without the bit, at height 40 or while
    // falling, the special starts.
    const Case cases[] = {{40 << 16, 0x10000, 0, true},
                          {20 << 16, 0x10000, 0, true},
                          {20 << 16, 0x10000, 4, false},
                          {40 << 16, 0x10000, 4, true},
                          {20 << 16, -0x10000, 4, true}};
    for (const Case& c : cases) {
        SetUp();
        // A ready ground slot must be ignored in the air, where the scan begins at 46.
        slot(28, 5);
        slot(47, 5);
        pw->y = c.y;
        pw->vy = c.vy;
        pw->rules_a = c.rules_a;
        gs().cmd_work[0].pressed = 0x20;
        EXPECT_EQ(special_move_start(pw), c.starts) << (c.y >> 16) << " " << c.rules_a;
        if (c.starts) {
            EXPECT_TRUE(startedWith(47, 1));
        }
    }
}

TEST_F(CommandMoveStart, AirStartHalvesTheSpeedsOfAnAirborneSpecial) {
    slot(46, 5);
    pw->y = 50 << 16;
    pw->vx = 0x40000;
    pw->vy = 0x20000;
    // The old state numbers 4 and 20 describe a special move already under way, the situation in
    // which this start halves both speeds.
    pw->R_No_old[1] = 4;
    pw->R_No_old[2] = 20;
    gs().cmd_work[0].pressed = 0x10;
    ASSERT_EQ(special_move_start(pw), 1);
    EXPECT_EQ(pw->vx, 0x20000);
    EXPECT_EQ(pw->vy, 0x10000);
}

TEST_F(CommandMoveStart, SlotsWithoutAButtonTestStartOnTheMotion) {
    // No button is pressed here. The low byte 0x80 skips the button test and gives strength 0.
    slot(31, 3, 0x80);
    ASSERT_EQ(special_move_start(pw), 1);
    EXPECT_TRUE(startedWith(31, 0));
}

TEST_F(CommandMoveStart, ArtStrengthNeedsItsFlagAndAReadyGauge) {
    struct Case {
        uint16_t flags;
        uint8_t ready;
        int strength;
    };
    // The first and last cases have both flag 0x400 and a ready gauge and reach strength 3. If
    // either is missing, the search falls to the medium punch, strength 1. The low byte 5 selects
    // another input word than 3, so both words are filled below.
    const Case cases[] = {{0x403, 1, 3}, {0x403, 0, 1}, {0x003, 1, 1}, {0x405, 1, 3}};
    for (const Case& c : cases) {
        SetUp();
        slot(28, 5, c.flags);
        mGauge.ready_flag = c.ready;
        gs().cmd_work[0].pressed = 0xb0;  // light and medium punch: the two-punch bit
        gs().cmd_work[0].changed = 0xb0;
        ASSERT_EQ(special_move_start(pw), 1);
        EXPECT_TRUE(startedWith(28, c.strength)) << std::hex << c.flags << " " << int(c.ready);
        // Only strength 3 uses up the gauge; a lower strength leaves the flag as it was.
        EXPECT_EQ(mGauge.ready_flag, c.strength == 3 ? 255 : c.ready);
    }
}

TEST_F(CommandMoveStart, FlagConditions) {
    struct Case {
        uint16_t flags;
        uint8_t gauge_block, ready;
        int32_t vx;
        bool allows, airborne;
        bool starts;
    };
    // Flag 0x1000 refuses a blocked gauge as well as a ready one. Flag 0x2000 refuses backward
    // speed, with 0 still allowed. Flag 0x800 asks the hook on the ground only, so the last case
    // starts in the air although the hook says no.
    const Case cases[] = {
        {0x1003, 0, 0, 0, true, false, true},   {0x1003, 1, 0, 0, true, false, false},
        {0x1003, 0, 1, 0, true, false, false},  {0x2003, 0, 0, 0, true, false, true},
        {0x2003, 0, 0, -1, true, false, false}, {0x803, 0, 0, 0, false, false, false},
        {0x803, 0, 0, 0, true, false, true},    {0x803, 0, 0, 0, false, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        const int s = c.airborne ? 48 : 32;
        slot(s, 5, c.flags);
        pw->gauge_block = c.gauge_block;
        mGauge.ready_flag = c.ready;
        pw->vx = c.vx;
        pw->y = c.airborne ? 60 << 16 : 0;
        // A lambda without captures can still read a static variable. It is assigned separately
        // because a static initialiser would run for the first case only.
        static bool allow;
        allow = c.allows;
        gs().special_char_allows = [](const PlayerWork*, int) { return allow; };
        gs().cmd_work[0].pressed = 0x10;
        EXPECT_EQ(special_move_start(pw), c.starts)
            << std::hex << c.flags << " block " << int(c.gauge_block);
    }
}

TEST_F(CommandMoveStart, UsedSlotsWaitForTheNextRoundUnderTheRule) {
    slot(28, 5);
    slot(29, 5);
    gs().cmd_work[0].pressed = 0x10;
    pw->rules_b = 0x400000;
    ASSERT_EQ(special_move_start(pw), 1);
    EXPECT_TRUE(startedWith(28, 0));
    // The start reloaded the slot to 0, so it is made ready again; its used bit alone must now
    // keep it back.
    gs().cmd_work[0].ready[28] = 5;
    pw->R_No[1] = 0;
    ASSERT_EQ(special_move_start(pw), 1);
    EXPECT_TRUE(startedWith(29, 0)) << "28 was used this round";
    // The used bits of 28 and 29 are still set here, but they count only while the rule is on.
    pw->rules_b = 0;
    gs().cmd_work[0].ready[28] = 5;
    ASSERT_EQ(special_move_start(pw), 1);
    EXPECT_TRUE(startedWith(28, 0)) << "without the rule a used slot starts again";
}

TEST_F(CommandMoveStart, NothingWhileTheRoundIsDecided) {
    slot(28, 5);
    gs().cmd_work[0].pressed = 0x10;
    gs().round_decided = 1;
    EXPECT_EQ(special_move_start(pw), 0);
    EXPECT_EQ(pw->tried_moves & 2, 2) << "still recorded as tried";
    EXPECT_EQ(pw->R_No[1], 0);
}

TEST_F(CommandMoveStart, MovesWithoutTheirRowsDoNotStart) {
    slot(28, 5);
    gs().cmd_work[0].pressed = 0x10;
    gs().char_special_table[0] = nullptr;
    // SetUp does not restore this global pointer, so it is saved and put back by hand.
    const uint8_t* ext = gs().char_data_ext[0];
    gs().char_data_ext[0] = nullptr;  // nor loaded data that hold one
    EXPECT_EQ(special_move_start(pw), 0) << "a character without a special table";
    gs().char_data_ext[0] = ext;
    // A table that ends before the slot's row: the row lies outside the known data.
    anim_regions_clear();
    // The first 20 bytes hold the slot 28 rows of strengths 0-2. The light row of slot 33 begins
    // at 33 * 24 - 672 = 120, outside the region.
    anim_region_add(mTable, 20);
    gs().char_special_table[0] = reinterpret_cast<const uint8_t*>(mTable);
    // Slot 28 would still find its row in the short region and start, so it is switched off.
    slot(28, 0);
    slot(33, 5);
    EXPECT_EQ(special_move_start(pw), 0);
    pw->char_id = 25;
    // Slot 28 has a row within the region again, so the character number alone is what prevents
    // the start.
    slot(28, 5);
    EXPECT_EQ(special_move_start(pw), 0) << "a character outside the tables";
    pw->cmd_work = nullptr;
    EXPECT_EQ(special_move_start(pw), 0);
}

}  // namespace
