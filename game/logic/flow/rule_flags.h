// The rule words of a match: before every match (and each attract-demo fight) the rule record and
// the option bytes of the settings block in use become two 32-bit flag words per side and the
// 16-bit rule words the fighters, the HUD and the effects read during the fight. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRuleRecordPairs = 5;

// The 16-bit rule words, each a pair side 0 / side 1 unless said.
struct RuleWords {
    int16_t life_type[2];
    int16_t vitality[2];
    int16_t sa_stocks[2];
    int16_t sa_length[2];
    int16_t sa_increase[2];
    int16_t stun_length[2];
    int16_t stun_increase[2];
    int16_t stun_recovery[2];
    int16_t life_display[2];
    int16_t stun_display[2];
    int16_t sa_display[2];
    int16_t text_display;
    int16_t timer_display;
    int16_t cleared;
    int16_t record_pair[kRuleRecordPairs][2];  // rule record bytes 3, 5, 9, 38 and 65
};

// Builds the flag words and rule words from rule record 0, the settings block in use (block 0
// in the attract demo) and the characters of the coming match; the fighters' per-side rule
// words take the flag words.
void rule_flags_build();
// 1 when bit 0x40000 is set in both flag words B.
int32_t rule_flags_both_b18();
