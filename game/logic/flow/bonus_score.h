// Bonus and score events: points a side earns against the other (a combo, the round's first
// attack, special hits, a state and a count event), each queued per receiving side with a message
// beside the earning side's gauge that counts the points up before they reach the score. The
// side named is always the side that received the hits; the points go to the other side. Game
// thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kBonusClasses = 12;
inline constexpr uint32_t kBonusSlots = 5;
inline constexpr uint32_t kBonusSpecialSlots = 20;
inline constexpr uint32_t kBonusPointsLimit = 999900;

// The combo record the fighters fill while a side receives a combo (two per side, cleared
// together after every event).
struct ComboRec {
    int16_t hits;
    uint16_t flags;       // 0x20 the special single hit; low 6 bits compared with 48
    int16_t pairs[4][2];  // hit classes 0-3: the sums of the pairs
    int32_t special[kBonusSpecialSlots];  // non-zero: a special hit
    int16_t spare[34];
};

// A message of the queue: the hit count's digits, the kind, the points and their digits for
// 100 000, 10 000, 1 000 and 100, and the message's own step, place and timer.
struct BonusSlot {
    uint8_t state;
    uint8_t tens, ones;
    uint8_t kind;
    uint32_t points;
    uint8_t digit[4];
    uint8_t shown;      // the message is shown and counted for the earning side
    uint8_t first;      // index of the first non-zero digit, 0xFF none
    uint8_t first_col;  // first + 6
    uint8_t counted;    // digits counted up so far
    uint8_t count_done[2];
    int16_t slide;  // pixels still to slide in (or out)
    int16_t timer;
};

void bonus_reset();
void bonus_work_clear(uint32_t side);
uint32_t bonus_combo_score(uint32_t side);
void score_add_points(uint32_t side, uint32_t points);
void bonus_event(uint32_t side, uint32_t kind);
void bonus_side_step(uint32_t side);
void bonus_disp_step(uint32_t side);
void bonus_frame();
// The fighters count a hit of move class `cls` into the receiving side's combo record.
void bonus_combo_count(uint32_t side, uint32_t cls);
// The points an event of `kind` would give now (before the limit: `combo` for kinds 0-2).
uint32_t bonus_event_points(uint32_t side, uint32_t kind, uint32_t combo);
