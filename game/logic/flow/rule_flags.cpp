/*
 * Turns rule record 0, one settings block and the two characters into the flag words and 16-bit
 * rule words in gs(). The record pass gathers the bits common to both sides in two local words;
 * the last loop then ORs in the guard, gauge and character bits of each side. The option bytes are
 * widened into rule_words first, because the HUD words and the setting levels are read back from
 * there. A changed record, option or character has no effect here until rule_flags_build runs
 * again.
 */
#include "game/logic/flow/rule_flags.h"

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/state/game_state.h"

namespace {

enum RuleTest : uint8_t { kRuleZero, kRuleNonZero, kRuleOne };
enum RuleWord : uint8_t { kRuleA, kRuleB };

// A row ORs in its whole mask when the test holds, so one byte can set two bits at once: byte 35
// at 0 gives 0xC0000000.
struct RuleBit {
    uint8_t byte;  // rule record byte
    RuleTest test;
    RuleWord word;
    uint32_t bits;
};

// The rule record pass, in order (settings block byte 36 comes after byte 11).
constexpr RuleBit kRuleBitsHead[] = {
    {0, kRuleZero, kRuleA, 0x300},      {1, kRuleZero, kRuleA, 0x800},
    {2, kRuleZero, kRuleA, 0x400},      {4, kRuleZero, kRuleA, 0x1000},
    {7, kRuleZero, kRuleA, 0x10},       {8, kRuleZero, kRuleA, 0x2000},
    {10, kRuleNonZero, kRuleA, 0x8000}, {11, kRuleZero, kRuleB, 0x10000000},
};
constexpr RuleBit kRuleBitsTail[] = {
    {14, kRuleZero, kRuleA, 0x4},        {15, kRuleZero, kRuleA, 0x8},
    {16, kRuleZero, kRuleA, 0x10000},    {17, kRuleZero, kRuleA, 0x20000},
    {18, kRuleZero, kRuleB, 0x200},      {21, kRuleZero, kRuleB, 0x100},
    {22, kRuleZero, kRuleB, 0x400},      {23, kRuleNonZero, kRuleB, 0x800},
    {28, kRuleZero, kRuleB, 0x10},       {29, kRuleZero, kRuleB, 0x20},
    {30, kRuleZero, kRuleA, 0x1},        {31, kRuleZero, kRuleA, 0x2},
    {35, kRuleZero, kRuleA, 0xC0000000}, {36, kRuleZero, kRuleA, 0x30000000},
    {37, kRuleZero, kRuleB, 0x1000},     {42, kRuleZero, kRuleB, 0x1},
    {43, kRuleZero, kRuleB, 0x40},       {44, kRuleZero, kRuleB, 0x80},
    {45, kRuleZero, kRuleA, 0x400000},   {46, kRuleOne, kRuleA, 0x800000},
    {49, kRuleZero, kRuleA, 0x20},       {50, kRuleZero, kRuleA, 0x200000},
    {51, kRuleZero, kRuleA, 0x2000000},  {52, kRuleZero, kRuleA, 0x4000},
    {53, kRuleZero, kRuleB, 0x40000},    {54, kRuleZero, kRuleB, 0x20000},
    {56, kRuleZero, kRuleB, 0x100000},   {57, kRuleZero, kRuleB, 0x200000},
    {58, kRuleZero, kRuleB, 0x4},        {59, kRuleZero, kRuleB, 0x1000000},
    {60, kRuleZero, kRuleB, 0x2000000},  {61, kRuleZero, kRuleB, 0x2},
    {63, kRuleZero, kRuleA, 0x08000000}, {64, kRuleZero, kRuleB, 0x8},
    {66, kRuleZero, kRuleB, 0x20000000},
};
// These record bytes are kept as values instead of being tested, the same value for both sides.
// Their order matters: the gauge display reads record_pair[3], which is byte 38.
constexpr uint8_t kRulePairBytes[kRuleRecordPairs] = {3, 5, 9, 38, 65};
constexpr uint32_t kRuleGuard[4] = {0x10000C0, 0x1000080, 0xC0, 0x1000040};
constexpr uint32_t kRuleSettingsByte36 = 36;

bool ruleHolds(RuleTest test, uint8_t value) {
    switch (test) {
        case kRuleZero:
            return value == 0;
        case kRuleNonZero:
            return value != 0;
        default:
            return value == 1;
    }
}

// Bits are added and not taken away, so the order of the rows does not change the result. The
// record must reach at least byte 66, the highest index in the tables.
void ruleApply(const RuleBit* bits, uint32_t count, const uint8_t* record, uint32_t& a,
               uint32_t& b) {
    for (uint32_t n = 0; n < count; ++n)
        if (ruleHolds(bits[n].test, record[bits[n].byte]))
            (bits[n].word == kRuleA ? a : b) |= bits[n].bits;
}

// The step through int8_t keeps the sign: byte 0xF0 becomes -16, not 240.
int16_t ruleWord(uint8_t byte) {
    return int16_t(int8_t(byte));
}

void rulePair(int16_t (&pair)[2], uint8_t side0, uint8_t side1) {
    pair[0] = ruleWord(side0);
    pair[1] = ruleWord(side1);
}

// An option value as a setting level 0-`top` (values outside are held to the range).
uint8_t ruleLevel(int16_t value, int16_t top) {
    // With a top of 3, a value of 5 gives 3 and -16 gives 0.
    return uint8_t(value < 0 ? 0 : value > top ? top : value);
}

// The last case is the two others joined, 0x80000 | 0x10000, and it takes type 0 as well as values
// above 2.
uint32_t ruleSaGauge(uint8_t type) {
    if (type == 1) return 0x80000;
    if (type == 2) return 0x10000;
    return 0x90000;
}

uint32_t ruleCharBits(uint8_t character) {
    if (character == 9) return 0x40000;
    if (character == 15) return 0x80000;
    return 0xC0000;
}

}  // namespace

void rule_flags_build() {
    // Bits 22 and 23 of word B start set and no table row names them for B, so both sides carry
    // them whatever the record says.
    uint32_t a = 0, b = 0x00C00000;
    const uint8_t* record = gs().rule_record[0];
    // The modulo keeps the set number inside the block array.
    const uint8_t* block =
        gs().settings_block[gs().game_on ? gs().settings_set % kSettingsBlocks : 0];
    // opt counts from kShared, while byte 36 below counts from the start of the block.
    const uint8_t* opt = block + settings_off::kShared;

    ruleApply(kRuleBitsHead, sizeof kRuleBitsHead / sizeof kRuleBitsHead[0], record, a, b);
    if (block[kRuleSettingsByte36]) a |= 0x04000000;
    ruleApply(kRuleBitsTail, sizeof kRuleBitsTail / sizeof kRuleBitsTail[0], record, a, b);
    for (uint32_t n = 0; n < kRuleRecordPairs; ++n)
        rulePair(gs().rule_words.record_pair[n], record[kRulePairBytes[n]],
                 record[kRulePairBytes[n]]);

    rulePair(gs().rule_words.life_type, opt[0], opt[0]);
    rulePair(gs().rule_words.vitality, opt[1], opt[2]);
    rulePair(gs().rule_words.sa_stocks, opt[10], opt[11]);
    rulePair(gs().rule_words.sa_length, opt[12], opt[13]);
    rulePair(gs().rule_words.sa_increase, opt[14], opt[14]);
    rulePair(gs().rule_words.stun_length, opt[16], opt[17]);
    rulePair(gs().rule_words.stun_increase, opt[18], opt[18]);
    rulePair(gs().rule_words.stun_recovery, opt[19], opt[19]);
    gs().rule_words.text_display = ruleWord(opt[24]);
    rulePair(gs().rule_words.life_display, opt[25], opt[25]);
    gs().rule_words.timer_display = ruleWord(opt[26]);
    rulePair(gs().rule_words.stun_display, opt[27], opt[27]);
    rulePair(gs().rule_words.sa_display, opt[28], opt[28]);
    gs().rule_words.cleared = 0;
    // The HUD reads its display words from the text layer's words and the timer's byte.
    gs().rule_text_display = uint16_t(gs().rule_words.text_display);
    gs().timer_shown = gs().rule_words.timer_display != 0 ? 1 : 0;
    for (uint32_t side = 0; side < 2; ++side) {
        gs().rule_life_display[side] = uint16_t(gs().rule_words.life_display[side]);
        gs().rule_stun_display[side] = uint16_t(gs().rule_words.stun_display[side]);
        gs().rule_sa_display[side] = uint16_t(gs().rule_words.sa_display[side]);
    }

    // The guard type is an option byte: values past the table read its first entry.
    const uint32_t guard = kRuleGuard[opt[3] < 4 ? opt[3] : 0];
    for (uint32_t side = 0; side < 2; ++side) {
        gs().rule_flags_a[side] = a | guard | ruleCharBits(gs().side_char[side]);
        gs().rule_flags_b[side] = b | ruleSaGauge(opt[8 + side]);
        // This byte and the next are taken from the joined word, so they must follow the ORs
        // above. Either one being 1 makes the gauge box take its narrow end piece.
        gs().rule_bit27_clear[side] = (gs().rule_flags_a[side] & 0x08000000) ? 0 : 1;
        gs().rule_top_bits[side] = (gs().rule_flags_a[side] & 0xC0000000) ? 1 : 0;
        gs().rule_fixed[side] = 1;
        gs().side_rules_a[side] = gs().rule_flags_a[side];
        gs().side_rules_b[side] = gs().rule_flags_b[side];
        // No option chooses another vitality mode: vitality changes by the blows only.
        gs().side_vital_mode[side] = 1;
        // The sides' gauge settings: the option values are the setting levels.
        gs().side_stun_limit[side] = ruleLevel(gs().rule_words.stun_length[side], 3);
        gs().side_stun_recover[side] = ruleLevel(gs().rule_words.stun_recovery[side], 3);
        gs().side_gauge_length[side] = ruleLevel(gs().rule_words.sa_length[side], 8);
        gs().side_stock_level[side] = ruleLevel(gs().rule_words.sa_stocks[side], 7);
    }
}

// A build gives both sides the same value of this bit, from record byte 53; they differ only when
// a word is changed afterwards.
int32_t rule_flags_both_b18() {
    return (gs().rule_flags_b[0] & 0x40000) && (gs().rule_flags_b[1] & 0x40000) ? 1 : 0;
}
