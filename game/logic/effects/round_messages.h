// Timed jobs of round flow and the select and continue screens, run by effects of layer 4: the
// round message (0x54) that serves the round-message request and shows its text (0x38) while play
// holds still, the round banner that flies in and out (0x51), the blinking round-win marks (0x5c),
// the continue banner (0x66) and the select countdown (0x69). Game thread only.
#pragma once

#include <cstdint>

struct ObjWork;

inline constexpr int16_t kMessageTexts = 7;
inline constexpr int16_t kMessageTextEffect = 0x38;  // the effect number of a message text
inline constexpr int16_t kMessageChars = 20;         // one message for each character
inline constexpr int16_t kBannerLetters = 23;

int32_t effect_54_spawn();
// Message 0-6, or 7 + a character for that character's message; done index 0-3.
int32_t effect_38_spawn(int16_t message, int16_t done_index);
int32_t effect_51_spawn(int16_t delay);
int32_t effect_5c_spawn(int16_t side, int16_t mark);
int32_t effect_66_spawn();
int32_t effect_69_spawn();

// Drawing services of the messages and the continue banner (colour row = palette row of the
// system group). Messages and characters outside their tables draw nothing.
void message_draw(int16_t message, uint32_t colour_row);
void message_draw_char(int16_t character, uint32_t colour_row);
const char* message_text(int16_t message);
const char* message_char_text(int16_t character);
void banner_draw(int16_t letters, uint32_t colour_row);
void banner_break_start(uint32_t colour_row);
// Draws the next frame of the break-up; nonzero once it has ended.
int32_t banner_break_draw(uint32_t colour_row);

// Drops the fighters' pending hit voices (nothing pending yet: the voice queue is the fighters').
void hit_voice_flush();

namespace screen_fx {
void registerRoundMessages();
}
