// The rule words of a match: before every match (and each attract-demo fight) the rule record and
// the option bytes of the settings block in use become two 32-bit flag words per side and the
// 16-bit rule words the fighters, the HUD and the effects read during the fight. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/flow_records.h"

// Builds the flag words and rule words from rule record 0, the settings block in use (block 0
// in the attract demo) and the characters of the coming match; the fighters' per-side rule
// words take the flag words.
void rule_flags_build();
// 1 when bit 0x40000 is set in both flag words B.
int32_t rule_flags_both_b18();
