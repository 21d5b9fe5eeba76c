// The rule flags of a match: the rule record pass bit by bit against its table, the option pass
// from the settings block in use (block 0 in the attract demo), the per-character bits, the
// derived bytes, the query of the round reset and the bounds of the option bytes.
#include "game/logic/flow/rule_flags.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/flow/flow_test_support.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace rule_flags_test {

class RuleFlags : public flow_test::FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        mKeeper.keep(gs().rule_record), mKeeper.keep(gs().rule_flags_a),
            mKeeper.keep(gs().rule_flags_b);
        mKeeper.keep(gs().rule_words), mKeeper.keep(gs().side_rules_a),
            mKeeper.keep(gs().side_rules_b);
        for (auto& record : gs().rule_record)
            std::memcpy(record, rule_record_default, kRuleFlagBytes);
        for (auto& block : gs().settings_block) {
            block[36] = 0;
            std::memset(&block[settings_off::kShared], 0, settings_off::kSharedBytes);
        }
        gs().side_char[0] = gs().side_char[1] = 1;
        gs().game_on = 1;
        gs().settings_set = 1;
    }
};

TEST_F(RuleFlags, TheDefaultRecordGivesTheDocumentedWords) {
    rule_flags_build();
    // Record pass 0x0A20E020 / 0x03F6002E, guard type 0 and S.A. gauge type 0, character 1.
    for (uint32_t side = 0; side < 2; ++side) {
        EXPECT_EQ(gs().rule_flags_a[side], 0x0A20E020u | 0x10000C0u | 0xC0000u) << side;
        EXPECT_EQ(gs().rule_flags_b[side], 0x03F6002Eu | 0x90000u) << side;
        EXPECT_EQ(gs().rule_bit27_clear[side], 0);
        EXPECT_EQ(gs().rule_top_bits[side], 0);
        EXPECT_EQ(gs().rule_fixed[side], 1);
        EXPECT_EQ(gs().side_rules_a[side], gs().rule_flags_a[side]);
        EXPECT_EQ(gs().side_rules_b[side], gs().rule_flags_b[side]);
    }
    for (uint32_t n = 0; n < kRuleRecordPairs; ++n) {
        constexpr uint8_t kBytes[kRuleRecordPairs] = {3, 5, 9, 38, 65};
        EXPECT_EQ(gs().rule_words.record_pair[n][0], rule_record_default[kBytes[n]]);
        EXPECT_EQ(gs().rule_words.record_pair[n][1], rule_record_default[kBytes[n]]);
    }
}

struct RecordBit {
    uint8_t byte;
    uint8_t on, off;  // a value that sets the bit and one that does not
    bool word_b;
    uint32_t bits;
};

class RuleRecordPass : public RuleFlags, public ::testing::WithParamInterface<RecordBit> {};

TEST_P(RuleRecordPass, EachRecordByteSetsItsBitOnBothSides) {
    const RecordBit r = GetParam();
    gs().rule_record[0][r.byte] = r.off;
    rule_flags_build();
    const uint32_t a_off = gs().rule_flags_a[0], b_off = gs().rule_flags_b[0];
    gs().rule_record[0][r.byte] = r.on;
    rule_flags_build();
    const uint32_t a_on = gs().rule_flags_a[0], b_on = gs().rule_flags_b[0];
    EXPECT_EQ(r.word_b ? b_on & ~b_off : a_on & ~a_off, r.bits) << int(r.byte);
    EXPECT_EQ(r.word_b ? a_on : b_on, r.word_b ? a_off : b_off) << int(r.byte);
    EXPECT_EQ(gs().rule_flags_a[1], gs().rule_flags_a[0]);
    EXPECT_EQ(gs().rule_flags_b[1], gs().rule_flags_b[0]);
    // Only record 0 is read.
    gs().rule_record[0][r.byte] = r.off;
    gs().rule_record[3][r.byte] = r.on;
    rule_flags_build();
    EXPECT_EQ(gs().rule_flags_a[0], a_off);
    EXPECT_EQ(gs().rule_flags_b[0], b_off);
}

constexpr bool A = false, B = true;

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleRecordPass,
    ::testing::Values(
        RecordBit{0, 0, 1, A, 0x300}, RecordBit{1, 0, 1, A, 0x800}, RecordBit{2, 0, 1, A, 0x400},
        RecordBit{4, 0, 1, A, 0x1000}, RecordBit{7, 0, 1, A, 0x10}, RecordBit{8, 0, 1, A, 0x2000},
        RecordBit{10, 7, 0, A, 0x8000}, RecordBit{11, 0, 1, B, 0x10000000},
        RecordBit{14, 0, 1, A, 0x4}, RecordBit{15, 0, 1, A, 0x8}, RecordBit{16, 0, 1, A, 0x10000},
        RecordBit{17, 0, 1, A, 0x20000}, RecordBit{18, 0, 1, B, 0x200},
        RecordBit{21, 0, 1, B, 0x100}, RecordBit{22, 0, 1, B, 0x400}, RecordBit{23, 2, 0, B, 0x800},
        RecordBit{28, 0, 1, B, 0x10}, RecordBit{29, 0, 1, B, 0x20}, RecordBit{30, 0, 1, A, 0x1},
        RecordBit{31, 0, 1, A, 0x2}, RecordBit{35, 0, 1, A, 0xC0000000},
        RecordBit{36, 0, 1, A, 0x30000000}, RecordBit{37, 0, 1, B, 0x1000},
        RecordBit{42, 0, 1, B, 0x1}, RecordBit{43, 0, 1, B, 0x40}, RecordBit{44, 0, 1, B, 0x80},
        RecordBit{45, 0, 1, A, 0x400000}, RecordBit{46, 1, 2, A, 0x800000},
        RecordBit{46, 1, 0, A, 0x800000}, RecordBit{49, 0, 1, A, 0x20},
        RecordBit{50, 0, 1, A, 0x200000}, RecordBit{51, 0, 1, A, 0x2000000},
        RecordBit{52, 0, 1, A, 0x4000}, RecordBit{53, 0, 1, B, 0x40000},
        RecordBit{54, 0, 1, B, 0x20000}, RecordBit{56, 0, 1, B, 0x100000},
        RecordBit{57, 0, 1, B, 0x200000}, RecordBit{58, 0, 1, B, 0x4},
        RecordBit{59, 0, 1, B, 0x1000000}, RecordBit{60, 0, 1, B, 0x2000000},
        RecordBit{61, 0, 1, B, 0x2}, RecordBit{63, 0, 1, A, 0x08000000},
        RecordBit{64, 0, 1, B, 0x8}, RecordBit{66, 0, 1, B, 0x20000000}));

TEST_F(RuleFlags, TheDerivedBytesFollowTheFinalWords) {
    gs().rule_record[0][63] = 1;  // bit 27 clear
    gs().rule_record[0][35] = 0;  // the top bits
    rule_flags_build();
    EXPECT_EQ(gs().rule_bit27_clear[0], 1);
    EXPECT_EQ(gs().rule_bit27_clear[1], 1);
    EXPECT_EQ(gs().rule_top_bits[0], 1);
    EXPECT_EQ(gs().rule_top_bits[1], 1);
}

struct BlockCase {
    uint8_t game;   // game_on
    uint8_t set;    // settings_set
    uint8_t block;  // the block whose option bytes count
};

class RuleOptionPass : public RuleFlags, public ::testing::WithParamInterface<BlockCase> {};

// Every block carries different option bytes; the words show which block was read.
TEST_P(RuleOptionPass, ReadsTheBlockInUseOrBlock0InTheDemo) {
    const BlockCase c = GetParam();
    for (uint32_t b = 0; b < kSettingsBlocks; ++b) {
        uint8_t* opt = &gs().settings_block[b][settings_off::kShared];
        opt[0] = uint8_t(b + 1);        // life gauge type
        opt[1] = uint8_t(10 + b);       // 1P vitality
        opt[2] = uint8_t(0xF0 - b);     // 2P vitality (a negative byte)
        opt[3] = uint8_t(b % 4);        // guard type
        opt[8] = uint8_t(b % 3);        // 1P S.A. gauge type
        opt[9] = uint8_t((b + 1) % 3);  // 2P S.A. gauge type
        opt[10] = uint8_t(20 + b);
        opt[11] = uint8_t(30 + b);
        opt[12] = uint8_t(40 + b);
        opt[13] = uint8_t(50 + b);
        opt[14] = uint8_t(60 + b);
        opt[16] = uint8_t(70 + b);
        opt[17] = uint8_t(80 + b);
        opt[18] = uint8_t(90 + b);
        opt[19] = uint8_t(100 + b);
        opt[24] = uint8_t(110 + b);
        opt[25] = uint8_t(115 + b);
        opt[26] = uint8_t(1 + b);
        opt[27] = uint8_t(2 + b);
        opt[28] = uint8_t(3 + b);
        gs().settings_block[b][36] = uint8_t(b == c.block);
    }
    gs().game_on = c.game;
    gs().settings_set = c.set;
    gs().rule_words.cleared = 77;
    rule_flags_build();
    const uint32_t b = c.block;
    constexpr uint32_t kGuard[4] = {0x10000C0, 0x1000080, 0xC0, 0x1000040};
    constexpr uint32_t kGauge[3] = {0x90000, 0x80000, 0x10000};
    const uint32_t recordA = 0x0A20E020u | 0x04000000u;  // block byte 36 of the block read
    EXPECT_EQ(gs().rule_flags_a[0], recordA | kGuard[b % 4] | 0xC0000u);
    EXPECT_EQ(gs().rule_flags_a[1], recordA | kGuard[b % 4] | 0xC0000u);
    EXPECT_EQ(gs().rule_flags_b[0], 0x03F6002Eu | kGauge[b % 3]);
    EXPECT_EQ(gs().rule_flags_b[1], 0x03F6002Eu | kGauge[(b + 1) % 3]);
    EXPECT_EQ(gs().rule_words.life_type[0], int16_t(b + 1));
    EXPECT_EQ(gs().rule_words.life_type[1], int16_t(b + 1));
    EXPECT_EQ(gs().rule_words.vitality[0], int16_t(10 + b));
    EXPECT_EQ(gs().rule_words.vitality[1], int16_t(int8_t(0xF0 - b)));  // widened with its sign
    EXPECT_EQ(gs().rule_words.sa_stocks[0], int16_t(20 + b));
    EXPECT_EQ(gs().rule_words.sa_stocks[1], int16_t(30 + b));
    EXPECT_EQ(gs().rule_words.sa_length[0], int16_t(40 + b));
    EXPECT_EQ(gs().rule_words.sa_length[1], int16_t(50 + b));
    EXPECT_EQ(gs().rule_words.sa_increase[1], int16_t(60 + b));
    EXPECT_EQ(gs().rule_words.stun_length[0], int16_t(70 + b));
    EXPECT_EQ(gs().rule_words.stun_length[1], int16_t(80 + b));
    EXPECT_EQ(gs().rule_words.stun_increase[0], int16_t(90 + b));
    EXPECT_EQ(gs().rule_words.stun_recovery[1], int16_t(100 + b));
    EXPECT_EQ(gs().rule_words.text_display, int16_t(110 + b));
    EXPECT_EQ(gs().rule_words.life_display[1], int16_t(115 + b));
    EXPECT_EQ(gs().rule_words.timer_display, int16_t(1 + b));
    EXPECT_EQ(gs().rule_words.stun_display[0], int16_t(2 + b));
    EXPECT_EQ(gs().rule_words.sa_display[1], int16_t(3 + b));
    EXPECT_EQ(gs().rule_words.cleared, 0);
}

INSTANTIATE_TEST_SUITE_P(Rules, RuleOptionPass,
                         ::testing::Values(BlockCase{1, 0, 0}, BlockCase{1, 1, 1},
                                           BlockCase{1, 2, 2}, BlockCase{1, 3, 3},
                                           BlockCase{1, 4, 4}, BlockCase{1, 5, 5},
                                           BlockCase{0, 3, 0}, BlockCase{0, 5, 0}));

// The display options switch the HUD: the text layer's words the gauges, plates, portraits and
// S.A. strip read, and the timer's shown byte, follow option bytes 24-28 of the block in use.
TEST_F(RuleFlags, TheDisplayOptionsReachTheWordsTheHudReads) {
    mKeeper.keep(gs().rule_text_display), mKeeper.keep(gs().rule_life_display);
    mKeeper.keep(gs().rule_stun_display), mKeeper.keep(gs().rule_sa_display),
        mKeeper.keep(gs().timer_shown);
    struct {
        uint8_t text, life, timer, stun, sa;
    } const cases[] = {{1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 1, 0, 1}};
    for (const auto& c : cases) {
        uint8_t* opt = &gs().settings_block[1][settings_off::kShared];
        opt[24] = c.text, opt[25] = c.life, opt[26] = c.timer, opt[27] = c.stun, opt[28] = c.sa;
        // What an earlier match left.
        gs().rule_text_display = c.text ^ 1;
        for (uint32_t side = 0; side < 2; ++side) {
            gs().rule_life_display[side] = c.life ^ 1;
            gs().rule_stun_display[side] = c.stun ^ 1;
            gs().rule_sa_display[side] = c.sa ^ 1;
        }
        gs().timer_shown = c.timer ^ 1;
        rule_flags_build();
        SCOPED_TRACE(int(c.text) * 10000 + c.life * 1000 + c.timer * 100 + c.stun * 10 + c.sa);
        EXPECT_EQ(gs().rule_text_display, c.text);
        for (uint32_t side = 0; side < 2; ++side) {
            EXPECT_EQ(gs().rule_life_display[side], c.life) << side;
            EXPECT_EQ(gs().rule_stun_display[side], c.stun) << side;
            EXPECT_EQ(gs().rule_sa_display[side], c.sa) << side;
        }
        EXPECT_EQ(gs().timer_shown, c.timer);
    }
}

TEST_F(RuleFlags, TheCharacterPassFollowsEachSidesCharacter) {
    struct {
        uint8_t character;
        uint32_t bits;
    } const cases[] = {{9, 0x40000}, {15, 0x80000}, {0, 0xC0000}, {17, 0xC0000}, {19, 0xC0000}};
    for (const auto& c : cases) {
        gs().side_char[0] = c.character;
        gs().side_char[1] = 9;
        rule_flags_build();
        EXPECT_EQ(gs().rule_flags_a[0] & 0xC0000u, c.bits) << int(c.character);
        EXPECT_EQ(gs().rule_flags_a[1] & 0xC0000u, 0x40000u);
    }
}

// The guard type and the characters are bytes others write: values past their tables read the
// first guard entry and the bits of "any other character".
TEST_F(RuleFlags, OptionAndCharacterBytesPastTheirTablesAreBounded) {
    gs().settings_block[1][settings_off::kShared + 3] = 200;
    gs().side_char[0] = 250;
    rule_flags_build();
    EXPECT_EQ(gs().rule_flags_a[0], 0x0A20E020u | 0x10000C0u | 0xC0000u);
}

// Vitality changes by the blows only in every match and demo fight: no side's vitality drains
// with the clock (mode 0, the state the bytes have after power-on).
TEST_F(RuleFlags, EachMatchsFightsTakeVitalityByTheBlowsOnly) {
    mKeeper.keep(gs().side_vital_mode);
    for (const uint8_t on : {uint8_t(1), uint8_t(0)}) {
        gs().game_on = on;
        gs().side_vital_mode[0] = gs().side_vital_mode[1] = 0;
        rule_flags_build();
        EXPECT_EQ(gs().side_vital_mode[0], 1) << int(on);
        EXPECT_EQ(gs().side_vital_mode[1], 1) << int(on);
    }
}

TEST_F(RuleFlags, TheRoundResetQueryWantsBit18InBothWordsB) {
    rule_flags_build();
    EXPECT_EQ(rule_flags_both_b18(), 1);  // the default record sets it (byte 53 is 0)
    gs().rule_flags_b[1] &= ~0x40000u;
    EXPECT_EQ(rule_flags_both_b18(), 0);
    gs().rule_flags_b[1] |= 0x40000u;
    gs().rule_flags_b[0] &= ~0x40000u;
    EXPECT_EQ(rule_flags_both_b18(), 0);
}

}  // namespace rule_flags_test
