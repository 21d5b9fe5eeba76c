// The staff roll after an ending: lines of the credit table, centred, started one after another
// at the table's waits as text-line effects that move and end by themselves, with the roll's own
// music; an attack button ends it. Game thread only.
#pragma once

#include <cstdint>

inline constexpr uint32_t kCreditRows = 136;
inline constexpr uint32_t kCreditTextSize = 40;

// A row: the wait before the next row (0 or less: the same frame), an unread word, the line's y
// (added to layer 5's display y), its kind (how the line moves), and its text; the end row has
// `end` set and no text, and its wait is the closing wait.
struct CreditRow {
    int16_t wait;
    int16_t spare;
    int16_t y;
    int16_t kind;
    uint8_t end;
    char text[kCreditTextSize];
};
struct CreditTable {
    CreditRow row[kCreditRows];
};
extern const CreditTable credit_table;

int32_t staff_roll(int32_t argument);
void staff_roll_line(const char* text, int16_t hold, int16_t y, int16_t kind);
int32_t staff_roll_skip_pressed();
