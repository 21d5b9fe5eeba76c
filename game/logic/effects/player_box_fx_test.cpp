// Box interpolation (0xcd): the spawn rules, one live record per fighter, the read-ahead through
// a fighter's script (counting frames of the same box row, following jumps, stopping), the
// motion of hurt and attack boxes toward the next row's boxes frame by frame, and the side's
// arrays that the fighter's current boxes then point at.
#include <array>
#include <cstring>
#include <vector>

#include "game/logic/effects/fighter_fx_test_support.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

using effect_test::FighterFxTest;

void boxPut16(std::vector<uint8_t>& b, size_t at, int32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(uint32_t(v) >> 8);
}
void boxPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// One script entry of four words: a frame (wait, box row, box flags) or a command.
struct ScriptEntry {
    bool frame;
    uint8_t wait;
    uint16_t box_row;
    uint16_t flags;
    uint16_t op;
    int16_t a3;
};
ScriptEntry boxFrame(uint8_t wait, uint16_t row, uint16_t flags = 0) {
    return {true, wait, row, flags, 0, 0};
}
ScriptEntry boxOp(uint16_t op, int16_t a3 = 0) {
    return {false, 0, 0, 0, op, a3};
}

using Box = std::array<int16_t, 4>;
struct BoxSet {
    Box b[4];
};

class BoxInterp : public FighterFxTest {
protected:
    void SetUp() override {
        FighterFxTest::SetUp();
        effect_kinds_install();
        gs().battle_kind = 0;
        gs().stop_frames_wait = 0;
        std::memset(gs().box_interp_hurt, 0, sizeof gs().box_interp_hurt);
        std::memset(gs().box_interp_attack, 0, sizeof gs().box_interp_attack);
    }
    void TearDown() override {
        anim_regions_clear();
        gs().battle_kind = 0;
        FighterFxTest::TearDown();
    }

    // Box row r (1-based) uses hurt set r - 1 and attack set r - 1.
    void setBoxes(const std::vector<BoxSet>& hurt, const std::vector<BoxSet>& attack) {
        mRows.assign(16 * (hurt.size() + 1), 0);
        mHurt.assign(32 * hurt.size(), 0);
        mAttack.assign(32 * attack.size(), 0);
        for (size_t r = 0; r < hurt.size(); ++r) {
            boxPut16(mRows, 16 * (r + 1), int32_t(8 * r));      // attack list index (4-byte units)
            boxPut16(mRows, 16 * (r + 1) + 2, int32_t(8 * r));  // hurt list index
            for (int i = 0; i < 4; ++i)
                for (int v = 0; v < 4; ++v) {
                    boxPut16(mHurt, 32 * r + 8 * i + 2 * v, hurt[r].b[i][v]);
                    boxPut16(mAttack, 32 * r + 8 * i + 2 * v, attack[r].b[i][v]);
                }
        }
    }
    void setScript(const std::vector<ScriptEntry>& entries) {
        mScript.assign(12 + 16 * entries.size(), 0);
        boxPut32(mScript, 0, 12);  // column 0
        boxPut16(mScript, 4, 4);   // four-word entries
        for (size_t k = 0; k < entries.size(); ++k) {
            const size_t at = 12 + 16 * k;
            const ScriptEntry& e = entries[k];
            if (e.frame) {
                mScript[at + 1] = e.wait;
                boxPut16(mScript, at + 6, 1);  // sprite
                boxPut32(mScript, at + 8, uint32_t(e.flags & 0x1fff) | uint32_t(e.box_row) << 13);
            } else {
                boxPut16(mScript, at, e.op);
                boxPut16(mScript, at + 6, e.a3);
            }
        }
        anim_regions_clear();
        for (auto* b : {&mRows, &mHurt, &mAttack, &mScript}) anim_region_add(b->data(), b->size());
        PlayerWork& p = fighter();
        p.tables[0] = mScript.data();
        p.box_table = mRows.data();
        p.box_ptrs[0] = mAttack.data();
        p.box_ptrs[1] = mHurt.data();
        anim_set(&p, 0, 0);
    }
    PlayerWork& fighter() { return gs().player_work[0]; }
    // One frame: the fighter's animation tick, then layer 0.
    void tick() {
        anim_step(&fighter());
        step(0);
    }
    static Box hurt(int side, int i) {
        return {gs().box_interp_hurt[side][i][0], gs().box_interp_hurt[side][i][1],
                gs().box_interp_hurt[side][i][2], gs().box_interp_hurt[side][i][3]};
    }
    static Box attack(int side, int i) {
        return {gs().box_interp_attack[side][i][0], gs().box_interp_attack[side][i][1],
                gs().box_interp_attack[side][i][2], gs().box_interp_attack[side][i][3]};
    }

    std::vector<uint8_t> mRows, mHurt, mAttack, mScript;
};

TEST_F(BoxInterp, NotMadeInTheRaisedFloorBattle) {
    gs().battle_kind = 20;
    EXPECT_EQ(effect_cd_spawn(&fighter()), -1);
    EXPECT_TRUE(records(0, 0xcd).empty());
    gs().battle_kind = 21;
    EXPECT_EQ(effect_cd_spawn(&fighter()), 0);
    EXPECT_EQ(records(0, 0xcd).size(), 1u);
}

TEST_F(BoxInterp, RefusesARecordThatIsNotAPlayer) {
    const int16_t at = effect_alloc(3);
    ASSERT_GE(at, 0);
    EXPECT_EQ(effect_cd_spawn(&gs().effect_pool[at]), -1);
    EXPECT_TRUE(records(0, 0xcd).empty());
}

TEST_F(BoxInterp, ANewerRecordSupersedesTheOlderAndItsDataBlockGoesWithIt) {
    setBoxes({{{{1, 2, 3, 4}}}}, {{}});
    setScript({boxFrame(10, 1), boxOp(2, 1)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    ASSERT_EQ(records(7, 0xcd).size(), 1u);
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    step(0);
    EXPECT_EQ(records(0, 0xcd).size(), 1u);
    EXPECT_EQ(records(7, 0xcd).size(), 1u);
    EXPECT_EQ(fighter().box_fx_no, records(0, 0xcd)[0]->own_no);
}

TEST_F(BoxInterp, ADataBlockLeftByALayerFreeIsReclaimedAtTheNextSpawn) {
    setBoxes({{{{1, 2, 3, 4}}}}, {{}});
    setScript({boxFrame(10, 1), boxOp(2, 1)});
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
        step(0);
        effect_layer_free(0, 0xcd);  // the round's layer free
    }
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    EXPECT_EQ(records(7, 0xcd).size(), 1u);
}

TEST_F(BoxInterp, WithoutADataBlockTheRecordEnds) {
    setBoxes({{{{1, 2, 3, 4}}}}, {{}});
    setScript({boxFrame(10, 1), boxOp(2, 1)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    while (effect_alloc(5) >= 0) {
    }
    step(0);
    EXPECT_TRUE(records(0, 0xcd).empty());
}

TEST_F(BoxInterp, TheFightersCurrentBoxesPointAtTheSidesArrays) {
    setBoxes({{{{10, 20, 30, 40}, {5, 6, 7, 8}}}}, {{{{50, 8, 60, 9}}}});
    setScript({boxFrame(10, 1), boxOp(2, 1)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    EXPECT_EQ(fighter_boxes_at(&fighter(), FighterBoxes::Hurt),
              reinterpret_cast<const uint8_t*>(gs().box_interp_hurt[0]));
    EXPECT_EQ(fighter_boxes_at(&fighter(), FighterBoxes::Attack),
              reinterpret_cast<const uint8_t*>(gs().box_interp_attack[0]));
    EXPECT_EQ(hurt(0, 0), (Box{10, 20, 30, 40}));
    EXPECT_EQ(hurt(0, 1), (Box{5, 6, 7, 8}));
    EXPECT_EQ(attack(0, 0), (Box{50, 8, 60, 9}));
    EXPECT_EQ(hurt(1, 0), (Box{0, 0, 0, 0}));  // side 1's arrays are its own
    // The arrays are box data the box readers accept.
    EXPECT_NE(anim_region_end(gs().box_interp_attack[0], 32), nullptr);
}

TEST_F(BoxInterp, BoxesMoveLinearlyTowardTheNextRowAcrossTheFramesOfTheSameRow) {
    // The first tick reloads row 1 and plans: 1 frame left of the first entry + 4 of the second
    // (same row) = 5 frames to cover (10, 5, 20, 20); the fifth lands on row 2 itself.
    setBoxes({{{{10, 20, 30, 40}, {20, 20, 20, 20}}}, {{{20, 25, 50, 60}}}}, {{}, {}});
    setScript({boxFrame(2, 1, 0x1010), boxFrame(4, 1, 0x1010), boxFrame(4, 2), boxOp(2, 3)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    EXPECT_EQ(hurt(0, 0), (Box{10, 20, 30, 40}));
    std::vector<Box> seen, collapsing;
    for (int f = 1; f <= 6; ++f) {
        tick();
        seen.push_back(hurt(0, 0));
        collapsing.push_back(hurt(0, 1));
    }
    const std::vector<Box> expected = {{10, 20, 30, 40}, {12, 21, 34, 44}, {14, 22, 38, 48},
                                       {16, 23, 42, 52}, {18, 24, 46, 56}, {20, 25, 50, 60}};
    EXPECT_EQ(seen, expected);
    // A box whose next row has none shrinks toward its centre, then is gone with the new row.
    EXPECT_EQ(collapsing[3], (Box{26, 8, 26, 8}));
    EXPECT_EQ(collapsing[5], (Box{0, 0, 0, 0}));
}

TEST_F(BoxInterp, OnlyTheAxesTheFlagsNameMove) {
    setBoxes({{{{10, 20, 30, 40}}}, {{{22, 32, 50, 60}}}}, {{}, {}});
    setScript({boxFrame(6, 1, 0x0010), boxFrame(4, 2), boxOp(2, 2)});  // y only: 5 frames of 4
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    for (int f = 0; f < 3; ++f) tick();
    EXPECT_EQ(hurt(0, 0), (Box{10, 20, 38, 48}));
}

TEST_F(BoxInterp, ReadAheadFollowsAJumpToTheNextRow) {
    // Row 1 for 5 frames, then a forward jump over a frame of row 3 to a frame of row 2.
    setBoxes({{{{0, 8, 0, 8}}}, {{{8, 16, 8, 16}}}, {{{100, 100, 100, 100}}}}, {{}, {}, {}});
    setScript({boxFrame(5, 1, 0x1010), boxOp(49, 2), boxFrame(4, 3), boxFrame(4, 2), boxOp(2, 4)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    tick();
    tick();
    EXPECT_EQ(hurt(0, 0), (Box{2, 10, 2, 10}));
}

TEST_F(BoxInterp, JumpsAreNotFollowedWhileStopFramesWait) {
    setBoxes({{{{0, 8, 0, 8}}}, {{{8, 16, 8, 16}}}, {{{100, 100, 100, 100}}}}, {{}, {}, {}});
    setScript({boxFrame(5, 1, 0x1010), boxOp(49, 2), boxFrame(4, 3), boxFrame(4, 2), boxOp(2, 4)});
    gs().stop_frames_wait = 1;
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    tick();
    tick();
    gs().stop_frames_wait = 0;
    EXPECT_EQ(hurt(0, 0), (Box{25, 31, 25, 31}));  // toward row 3: 4 frames of (100, 92, 100, 92)
}

TEST_F(BoxInterp, AStopOpcodeBeforeANewRowLeavesTheBoxesAsTheyAre) {
    setBoxes({{{{10, 20, 30, 40}}}, {{{50, 60, 70, 80}}}}, {{}, {}});
    setScript({boxFrame(3, 1, 0x1010), boxFrame(3, 1, 0x1010), boxOp(1), boxFrame(3, 2)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    for (int f = 0; f < 5; ++f) {
        tick();
        EXPECT_EQ(hurt(0, 0), (Box{10, 20, 30, 40})) << "frame " << f;
    }
}

TEST_F(BoxInterp, NoFlagsNoMotion) {
    setBoxes({{{{10, 20, 30, 40}}}, {{{50, 60, 70, 80}}}}, {{}, {}});
    setScript({boxFrame(4, 1), boxFrame(4, 2), boxOp(2, 1)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    for (int f = 0; f < 3; ++f) tick();
    EXPECT_EQ(hurt(0, 0), (Box{10, 20, 30, 40}));
    tick();
    EXPECT_EQ(hurt(0, 0), (Box{50, 60, 70, 80}));
}

TEST_F(BoxInterp, AHeldFighterHoldsItsBoxesToo) {
    // Frames without an animation tick do not move the boxes past their target.
    setBoxes({{{{10, 20, 30, 40}}}, {{{22, 32, 54, 64}}}}, {{}, {}});
    setScript({boxFrame(6, 1, 0x1010), boxFrame(4, 2), boxOp(2, 1)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    tick();
    tick();
    const Box once = hurt(0, 0);
    EXPECT_NE(once, (Box{10, 20, 30, 40}));
    for (int f = 0; f < 20; ++f) step(0);
    EXPECT_EQ(hurt(0, 0), once);
}

TEST_F(BoxInterp, TheAttackBoxReaderSeesTheInterpolatedBoxes) {
    setBoxes({{}}, {{{{4, 6, 8, 10}}}});
    setScript({boxFrame(10, 1), boxOp(2, 1)});
    ASSERT_EQ(effect_cd_spawn(&fighter()), 0);
    step(0);
    const int16_t* b =
        reinterpret_cast<const int16_t*>(fighter_boxes_at(&fighter(), FighterBoxes::Attack));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 4);
    EXPECT_EQ(b[3], 10);
}

}  // namespace
