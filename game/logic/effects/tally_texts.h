// The tally texts of the round-end and match-end tallies: effect 0x08 prints one fixed label,
// effect 0x0e one 8-digit number from a tally value slot. Both may flash through a short colour
// script when the flow starts it (`tally_ctrl` bit 0) and free themselves when it clears the tally
// (bit 7). Layer 4, no graphics group. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kTallyLabels = 8;
inline constexpr uint32_t kTallyScripts = 2;
inline constexpr uint32_t kTallyScriptLength = 13;

struct TallyStep {
    uint8_t attribute, duration;  // a duration of 255 ends the script on the attribute
};
extern const TallyStep tally_colour_scripts[kTallyScripts][kTallyScriptLength];
inline constexpr uint32_t kTallyLabelSize = 13;
extern const char tally_label_texts[kTallyLabels][kTallyLabelSize];

// Label `label` at text cell (x, y) (signed bytes) with an attribute and a colour script.
int32_t effect_08_spawn_tally_label(int16_t label, int8_t x, int8_t y, uint16_t attribute,
                                    int16_t script);
// The value of slot `slot` at text cell (x, y), its last digit at column x.
int32_t effect_0e_spawn_tally_number(int16_t slot, int8_t x, int8_t y, uint16_t attribute);
// A label of the tally's fixed layouts at a text cell; labels outside the table print nothing.
void print_label(int32_t label, int32_t column, int32_t row, uint32_t attribute);
// An unsigned value as up to 8 two-cell digits, the last at `column`, leading zeros not shown.
void print_number(uint32_t value, int32_t column, int32_t row, uint32_t attribute);
void tally_texts_register();
