/*
 * Advances the round clock, the bonus-stage clock and the knock-out slow motion one frame per
 * call, and draws the clocks and round lamps, working on the state gs() returns. A start or reset
 * function loads the counters that its step function then runs down. The slow motion reaches the
 * clocks through ko_slow_skip: while it is nonzero neither clock counts. Digits are kept apart
 * from the counts, so code that changes a count must set the digits again before they are drawn.
 */
#include "game/logic/flow/round_timer.h"

#include "game/logic/fighters/player_motion.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint8_t kRtTimerTexture = 2;
// The glyph column of the round timer frame's edge (rows 6-9), clear of the bonus timer's digits,
// which take columns 0-19 of rows 6-8.
constexpr uint32_t kRtTimerEdgeGlyph = 31;
constexpr uint8_t kRtBlinkColours[4] = {5, 6, 5, 4};
constexpr int8_t kRtBlinkSlow = 3;
constexpr int8_t kRtBlinkFast = 1;
constexpr uint8_t kRtBonusTimerStart = 50;
constexpr uint8_t kRtBonusTimerReload = 60;
constexpr uint8_t kRtBonusTimerAttr = 15;
// Indexed by the remaining slow-motion count divided by 8, so the factor falls as the count runs
// out.
constexpr uint8_t kRtKoSlowFactors[32] = {1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                          3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr uint8_t kRtLampBlink[2][2] = {{7, 111}, {30, 3}};  // (colour, frames)
constexpr uint8_t kRtLampUnlit = 7;
// Each side's first lamp is nearest the middle of the screen and later ones go outwards.
constexpr int16_t kRtLampColumns[2][kLamps] = {{19, 17, 15, 13}, {27, 29, 31, 33}};
// The glyph column of the last mark the lamp glyph row holds.
constexpr uint8_t kRtLampMarkMax = 7;

// The modulo keeps an out-of-range settings_set inside the array of blocks.
uint8_t& rtSettingsByte(uint32_t offset) {
    return gs().settings_block[gs().settings_set % kSettingsBlocks][offset];
}

void rtTimerDigitsSet(int16_t value) {
    const uint8_t v = uint8_t(value < 0 ? 0 : value > 99 ? 99 : value);
    gs().timer_digits[0] = uint8_t(v / 10);
    gs().timer_digits[1] = uint8_t(v - 10 * gs().timer_digits[0]);
}

// The wait is lowered before the test, so a colour lasts period + 1 calls: period 3 changes it
// every 4 frames. A wait of 0 changes the colour on this very call, which callers use to restart
// the blink at once.
void rtTimerBlinkStep(int8_t period) {
    if (--gs().timer_blink_wait >= 0) return;
    gs().timer_blink_wait = period;
    gs().timer_attr = kRtBlinkColours[gs().timer_blink_index & 3];
    gs().timer_blink_index = uint8_t((gs().timer_blink_index + 1) & 3);
}

// A reload of 29 gives 30 frames per count: 29 that lower timer_count to 0 and one that reloads it
// and takes the count down. At 0 it only draws, so the timer never goes negative.
void rtTimerCount() {
    if (gs().round_timer == 0) {
        round_timer_draw(gs().timer_attr);
        return;
    }
    // True on the first frame of a count, so the triggers at 30 and 10 fire once and not on every
    // frame of that count.
    const bool full = gs().timer_count == gs().timer_reload;
    if (gs().timer_blink_on) {
        // Drops what is left of a slow wait, so the quick blink begins with a colour change on the
        // first frame at 10.
        if (gs().round_timer == 10 && full) {
            gs().timer_blink_wait = 0;
            rtTimerBlinkStep(kRtBlinkFast);
        } else {
            rtTimerBlinkStep(gs().round_timer > 10 ? kRtBlinkSlow : kRtBlinkFast);
        }
    } else if (gs().round_timer == 30 && full) {
        gs().timer_blink_on = 1;
        gs().timer_blink_wait = 0;
        rtTimerBlinkStep(kRtBlinkSlow);
    }
    if (gs().timer_count != 0) {
        --gs().timer_count;
    } else {
        gs().timer_count = gs().timer_reload;
        --gs().round_timer;
        // The blink has already stepped this frame, so the normal colour set here is not
        // overwritten, and the early return keeps it from then on.
        if (gs().round_timer == 0) gs().timer_attr = kTimerAttr;
        rtTimerDigitsSet(gs().round_timer);
        gs().round_timer_copy = gs().round_timer;
    }
    round_timer_draw(gs().timer_attr);
}

void rtBonusDigitsSet() {
    const uint8_t v = uint8_t(gs().bonus_timer < 0    ? 0
                              : gs().bonus_timer > 99 ? 99
                                                      : gs().bonus_timer);
    gs().bonus_timer_digits[0] = uint8_t(v / 10);
    gs().bonus_timer_digits[1] = uint8_t(v % 10);
}

}  // namespace

// The rounds setting takes two neighbouring bytes, the second used in versus play.
uint8_t rounds_setting() {
    return rtSettingsByte(settings_off::kRounds + (gs().versus_flag ? 1 : 0));
}

// A stored speed past the table falls back to entry 0: a 9 gives 61 frames per count.
uint8_t timer_speed() {
    const uint8_t speed = rtSettingsByte(settings_off::kTimeSpeed);
    return speed < kTimerSpeeds ? speed : 0;
}


// ---- Round timer --------------------------------------------------------------------------------

void round_timer_reset(uint8_t no_draw) {
    gs().timer_reload = gs().timer_count = timer_speed_table[timer_speed()];
    gs().round_timer = gs().round_timer_copy = int16_t(kRoundClockStart);
    gs().timer_digits[0] = gs().timer_digits[1] = 9;
    if (!no_draw) round_timer_draw(kTimerAttr);
    gs().timer_blink_on = gs().timer_blink_index = 0;
    gs().timer_blink_wait = 0;
    gs().timer_attr = kTimerAttr;
}

// The order of the tests matters: a bonus stage draws nothing here, a frozen timer draws in the
// normal colour, and the other holds keep the colour the blink last set. No hold touches
// timer_count, so the count resumes where it stopped.
void round_timer_step() {
    if (gs().bonus_stage_word) return;
    if (gs().timer_frozen) {
        round_timer_draw(kTimerAttr);
        return;
    }
    if (!gs().fight_active || gs().demo_select || gs().round_suspend || either_player_held() ||
        gs().ko_slow_skip || gs().demo_flag) {
        round_timer_draw(gs().timer_attr);
        return;
    }
    rtTimerCount();
}

void round_timer_draw(uint8_t attr) {
    if (!gs().hud_on) return;
    if (!gs().timer_shown) {
        for (int32_t c = 22; c <= 25; ++c)
            print_cell_block(c, 1, 0, kRtTimerTexture, 31, 2, 1, 3, 2);
    } else {
        // A digit is two glyph columns wide, hence the doubled index: 7 starts at column 14.
        for (uint32_t i = 0; i < 2; ++i)
            print_cell_block(22 + 2 * int32_t(i), 0, attr, kRtTimerTexture,
                             2u * (gs().timer_digits[i] % 10), 2, 2, 4, 2);
    }
    print_cell_block(21, 1, 9, kRtTimerTexture, kRtTimerEdgeGlyph, 6, 1, 4, 2);
    print_cell_block(26, 1, 9 | 0x80, kRtTimerTexture, kRtTimerEdgeGlyph, 6, 1, 4, 2);
    print_cell_block(22, 4, 9, kRtTimerTexture, 3, 18, 4, 1, 2);
}

// ---- Bonus-stage timer --------------------------------------------------------------------------

void bonus_timer_start() {
    gs().bonus_timer = gs().bonus_timer_copy = kRtBonusTimerStart;
    gs().bonus_timer_count = kRtBonusTimerReload;
    rtBonusDigitsSet();
    bonus_timer_draw();
    gs().bonus_timer_stop = 0;
    gs().bonus_time_up = 0;
}

// Unlike the round timer's step, this one does not draw. A count lasts 61 frames, the reload of 60
// plus the frame that lowers it.
void bonus_timer_step() {
    if (gs().round_suspend || either_player_held() || gs().bonus_timer_stop || !gs().fight_active ||
        gs().ko_slow_skip || gs().demo_flag)
        return;
    if (gs().bonus_timer == 0) return;
    if (gs().bonus_timer_count != 0) {
        --gs().bonus_timer_count;
        return;
    }
    gs().bonus_timer_count = kRtBonusTimerReload;
    --gs().bonus_timer;
    gs().bonus_timer_copy = gs().bonus_timer;
    rtBonusDigitsSet();
    if (gs().bonus_timer == 0) {
        gs().bonus_timer_digits[0] = gs().bonus_timer_digits[1] = 0;
        // Clearing fight_active also stops both clocks through their own hold tests.
        gs().fight_active = 0;
        gs().bonus_time_up = 1;
    }
}

// Lowers the timer without regard to the holds and returns what is left, so a caller can repeat it
// until it gets 0: 12 gives 11, or 0 at once when instant. It leaves bonus_timer_copy,
// fight_active and bonus_time_up as they are.
int16_t bonus_timer_take(uint8_t instant) {
    if (gs().bonus_timer <= 0) {
        gs().bonus_timer = 0;
        gs().bonus_timer_digits[0] = gs().bonus_timer_digits[1] = 0;
        return 0;
    }
    gs().bonus_timer = instant ? 0 : int16_t(gs().bonus_timer - 1);
    rtBonusDigitsSet();
    return gs().bonus_timer;
}

void bonus_timer_draw() {
    if (gs().disp_off) return;
    for (uint32_t i = 0; i < 2; ++i)
        print_cell_block(22 + 2 * int32_t(i), 2, kRtBonusTimerAttr, kRtTimerTexture,
                         2u * (gs().bonus_timer_digits[i] % 10), 6, 2, 3, 2);
    print_cell_block(21, 4, kRtBonusTimerAttr | 0x80, kRtTimerTexture, 20, 6, 1, 1, 2);
    print_cell_block(26, 4, kRtBonusTimerAttr, kRtTimerTexture, 20, 6, 1, 1, 2);
}

// ---- Knock-out slow motion ----------------------------------------------------------------------

void ko_slow_start() {
    gs().ko_slow_count = kKoSlowFrames;
}

void ko_slow_reset() {
    gs().ko_slow_count = gs().ko_slow_factor = gs().ko_slow_skip = 0;
}

// The count is lowered before the lookup: 64 gives index 8 and factor 3, 63 gives index 7 and
// factor 2, 47 gives index 5 and factor 1. A count of 0 forces factor 0.
void ko_slow_step() {
    if (gs().demo_flag) return;
    if (gs().ko_slow_count != 0) {
        --gs().ko_slow_count;
        gs().ko_slow_factor =
            gs().ko_slow_count == 0 ? 0 : kRtKoSlowFactors[(gs().ko_slow_count / 8) & 31];
    }
    // Zero means the frame runs. Factor 3 lets through one frame in four, those whose counter
    // divides by 4; factor 0 takes the remainder by 1, which is always 0, so every frame runs.
    gs().ko_slow_skip = uint16_t(gs().battle_frame_counter % (gs().ko_slow_factor + 1));
}

// ---- Round lamps --------------------------------------------------------------------------------

void round_lamps_draw() {
    if (!gs().hud_on) return;
    if (!gs().demo_flag) {
        // Starting from index 1 and count 1 makes the step below flip to index 0 at once: colour 7
        // for 111 frames, then colour 30 for 3, and round again.
        if (!gs().lamp_blink_on) {
            gs().lamp_blink_on = 1;
            gs().lamp_blink_index = 1;
            gs().lamp_blink_count = 1;
        }
        if (--gs().lamp_blink_count == 0) {
            gs().lamp_blink_index ^= 1;
            gs().lamp_blink_colour = kRtLampBlink[gs().lamp_blink_index][0];
            gs().lamp_blink_count = kRtLampBlink[gs().lamp_blink_index][1];
        }
    }
    // The marks and their shown copies are written by the round flow and the mark effect; a
    // value past the glyph row draws as the plain win mark.
    const uint32_t lamps = rounds_setting() + 1u < kLamps ? rounds_setting() + 1u : kLamps;
    for (uint32_t i = 0; i < lamps; ++i)
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t mark = gs().win_mark_kind[side][i];
            // A lamp is left undrawn while its mark and shown copy differ.
            if (mark != gs().win_mark_shown[side][i]) continue;
            const uint8_t attr = mark == 0 ? kRtLampUnlit : gs().lamp_blink_colour;
            print_cell_block(kRtLampColumns[side][i], 4, attr, kRtTimerTexture,
                             round_lamp_glyph(mark), 26, 2, 1, 2);
        }
}

uint32_t round_lamp_glyph(uint8_t mark) {
    return 2u * (mark > kRtLampMarkMax ? round_mark::kWin : mark);
}
