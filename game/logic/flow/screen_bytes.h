// Bytes of the game flow that the screen, menu and round-message effects read and write: the
// round-message request, the message done flags, the flow marks, the screen-part state and delay
// per part number, the screen slots, the win marks, the select countdown and the banner flags.
// The flow writes the requests; the effects report back through the same bytes. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/flow/flow_bytes.h"

inline constexpr uint32_t kScreenSlots = kMenuSlots;
inline constexpr uint32_t kMenuInstances = kMenuSlots;
inline constexpr uint32_t kWinMarks = 4;

// Bytes of the between-match, records and caption screens that the screen pictures read and write.
inline constexpr uint32_t kRankingEntries = 10;
inline constexpr uint32_t kCaptionAnchors = 2;
struct RankingEntry {
    uint8_t initials[3];
    uint8_t character;
};
struct CaptionAnchor {
    int16_t x, y, prio;  // the display position and priority of the caption's picture
};
// The side's play-record word (picture 72's frame).
uint16_t side_record_word(int16_t side);
// 1 when a human side pressed an attack button this frame, else 0.
int32_t attack_button_new();
// The side's grid choice; a cursor outside the grid reads cell 0.
uint8_t select_choice(int16_t side);

// Asks for round message `kind` (0 knock-out, 1 double knock-out, 2 time up).
void round_message_request(uint8_t kind);
// Puts screen part 56 (the continue banner's backing box) into state 7 with delay 1.
void continue_box_open();
// Places slot n at (x, y) pixels (placed and position words) and marks it in use; slots
// outside the table are ignored.
void screen_slot_set_pos(int16_t n, int32_t x, int32_t y);
// The speed-up factor of a skippable slide: 1 unless a game is on and an attack button of a
// human side is held.
int32_t button_speedup(int32_t factor);
// The match's stage: `stage_no` and the background's stage (`bg_stage`, variant 0), which the
// stage's graphics load and the battle set-up read.
void match_stage_store(uint8_t stage);
// Clears every byte above.
void screen_bytes_reset();
