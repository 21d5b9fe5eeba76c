#include "game/logic/flow/round_timer.h"

#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/text.h"

const uint8_t timer_speed_table[kTimerSpeeds] = {60, 53, 37, 29};

int16_t round_timer_copy;
uint8_t timer_count;
uint8_t timer_reload;
uint8_t timer_digits[2];
uint8_t timer_blink_on;
int8_t timer_blink_wait;
uint8_t timer_blink_index;
uint8_t timer_attr = kTimerAttr;
uint8_t timer_frozen;
uint8_t timer_shown = 1;

int16_t bonus_timer;
int16_t bonus_timer_copy;
uint8_t bonus_timer_count;
uint8_t bonus_timer_digits[2];
uint8_t bonus_timer_stop;
uint8_t bonus_time_up;

uint16_t ko_slow_factor;

uint8_t lamp_blink_on;
uint8_t lamp_blink_index;
uint8_t lamp_blink_colour;
uint8_t lamp_blink_count;

namespace {

constexpr uint8_t kRtTimerTexture = 2;
constexpr uint8_t kRtBlinkColours[4] = {5, 6, 5, 4};
constexpr int8_t kRtBlinkSlow = 3;
constexpr int8_t kRtBlinkFast = 1;
constexpr uint8_t kRtBonusTimerStart = 50;
constexpr uint8_t kRtBonusTimerReload = 60;
constexpr uint8_t kRtBonusTimerAttr = 15;
constexpr uint8_t kRtKoSlowFactors[32] = {1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                          3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
constexpr uint8_t kRtLampBlink[2][2] = {{7, 111}, {30, 3}};  // (colour, frames)
constexpr uint8_t kRtLampUnlit = 7;
constexpr int16_t kRtLampColumns[2][kLamps] = {{19, 17, 15, 13}, {27, 29, 31, 33}};
// The glyph column of the last mark the lamp glyph row holds.
constexpr uint8_t kRtLampMarkMax = 7;

uint8_t& rtSettingsByte(uint32_t offset) {
    return settings_block[settings_set % kSettingsBlocks][offset];
}

void rtTimerDigitsSet(int16_t value) {
    const uint8_t v = uint8_t(value < 0 ? 0 : value > 99 ? 99 : value);
    timer_digits[0] = uint8_t(v / 10);
    timer_digits[1] = uint8_t(v - 10 * timer_digits[0]);
}

void rtTimerBlinkStep(int8_t period) {
    if (--timer_blink_wait >= 0) return;
    timer_blink_wait = period;
    timer_attr = kRtBlinkColours[timer_blink_index & 3];
    timer_blink_index = uint8_t((timer_blink_index + 1) & 3);
}

void rtTimerCount() {
    if (round_timer == 0) {
        round_timer_draw(timer_attr);
        return;
    }
    const bool full = timer_count == timer_reload;
    if (timer_blink_on) {
        if (round_timer == 10 && full) {
            timer_blink_wait = 0;
            rtTimerBlinkStep(kRtBlinkFast);
        } else {
            rtTimerBlinkStep(round_timer > 10 ? kRtBlinkSlow : kRtBlinkFast);
        }
    } else if (round_timer == 30 && full) {
        timer_blink_on = 1;
        timer_blink_wait = 0;
        rtTimerBlinkStep(kRtBlinkSlow);
    }
    if (timer_count != 0) {
        --timer_count;
    } else {
        timer_count = timer_reload;
        --round_timer;
        if (round_timer == 0) timer_attr = kTimerAttr;
        rtTimerDigitsSet(round_timer);
        round_timer_copy = round_timer;
    }
    round_timer_draw(timer_attr);
}

void rtBonusDigitsSet() {
    const uint8_t v = uint8_t(bonus_timer < 0 ? 0 : bonus_timer > 99 ? 99 : bonus_timer);
    bonus_timer_digits[0] = uint8_t(v / 10);
    bonus_timer_digits[1] = uint8_t(v % 10);
}

}  // namespace

uint8_t rounds_setting() {
    return rtSettingsByte(settings_off::kRounds + (versus_flag ? 1 : 0));
}

uint8_t timer_speed() {
    const uint8_t speed = rtSettingsByte(settings_off::kTimeSpeed);
    return speed < kTimerSpeeds ? speed : 0;
}

// ---- Round timer --------------------------------------------------------------------------------

void round_timer_reset(uint8_t no_draw) {
    timer_reload = timer_count = timer_speed_table[timer_speed()];
    round_timer = round_timer_copy = 99;
    timer_digits[0] = timer_digits[1] = 9;
    if (!no_draw) round_timer_draw(kTimerAttr);
    timer_blink_on = timer_blink_index = 0;
    timer_blink_wait = 0;
    timer_attr = kTimerAttr;
}

void round_timer_step() {
    if (bonus_stage_word) return;
    if (timer_frozen) {
        round_timer_draw(kTimerAttr);
        return;
    }
    if (!fight_active || demo_select || round_suspend || either_player_held() || ko_slow_skip ||
        demo_flag) {
        round_timer_draw(timer_attr);
        return;
    }
    rtTimerCount();
}

void round_timer_draw(uint8_t attr) {
    if (!hud_on) return;
    if (!timer_shown) {
        for (int32_t c = 22; c <= 25; ++c)
            print_cell_block(c, 1, 0, kRtTimerTexture, 31, 2, 1, 3, 2);
    } else {
        for (uint32_t i = 0; i < 2; ++i)
            print_cell_block(22 + 2 * int32_t(i), 0, attr, kRtTimerTexture,
                             2u * (timer_digits[i] % 10), 2, 2, 4, 2);
    }
    print_cell_block(21, 1, 9, kRtTimerTexture, 12, 6, 1, 4, 2);
    print_cell_block(26, 1, 9 | 0x80, kRtTimerTexture, 12, 6, 1, 4, 2);
    print_cell_block(22, 4, 9, kRtTimerTexture, 3, 18, 4, 1, 2);
}

// ---- Bonus-stage timer --------------------------------------------------------------------------

void bonus_timer_start() {
    bonus_timer = bonus_timer_copy = kRtBonusTimerStart;
    bonus_timer_count = kRtBonusTimerReload;
    rtBonusDigitsSet();
    bonus_timer_draw();
    bonus_timer_stop = 0;
    bonus_time_up = 0;
}

void bonus_timer_step() {
    if (round_suspend || either_player_held() || bonus_timer_stop || !fight_active ||
        ko_slow_skip || demo_flag)
        return;
    if (bonus_timer == 0) return;
    if (bonus_timer_count != 0) {
        --bonus_timer_count;
        return;
    }
    bonus_timer_count = kRtBonusTimerReload;
    --bonus_timer;
    bonus_timer_copy = bonus_timer;
    rtBonusDigitsSet();
    if (bonus_timer == 0) {
        bonus_timer_digits[0] = bonus_timer_digits[1] = 0;
        fight_active = 0;
        bonus_time_up = 1;
    }
}

int16_t bonus_timer_take(uint8_t instant) {
    if (bonus_timer <= 0) {
        bonus_timer = 0;
        bonus_timer_digits[0] = bonus_timer_digits[1] = 0;
        return 0;
    }
    bonus_timer = instant ? 0 : int16_t(bonus_timer - 1);
    rtBonusDigitsSet();
    return bonus_timer;
}

void bonus_timer_draw() {
    if (disp_off) return;
    for (uint32_t i = 0; i < 2; ++i)
        print_cell_block(22 + 2 * int32_t(i), 2, kRtBonusTimerAttr, kRtTimerTexture,
                         2u * (bonus_timer_digits[i] % 10), 6, 2, 3, 2);
    print_cell_block(21, 4, kRtBonusTimerAttr | 0x80, kRtTimerTexture, 20, 6, 1, 1, 2);
    print_cell_block(26, 4, kRtBonusTimerAttr, kRtTimerTexture, 20, 6, 1, 1, 2);
}

// ---- Knock-out slow motion ----------------------------------------------------------------------

void ko_slow_start() {
    ko_slow_count = kKoSlowFrames;
}

void ko_slow_reset() {
    ko_slow_count = ko_slow_factor = ko_slow_skip = 0;
}

void ko_slow_step() {
    if (demo_flag) return;
    if (ko_slow_count != 0) {
        --ko_slow_count;
        ko_slow_factor = ko_slow_count == 0 ? 0 : kRtKoSlowFactors[(ko_slow_count / 8) & 31];
    }
    ko_slow_skip = uint16_t(battle_frame_counter % (ko_slow_factor + 1));
}

// ---- Round lamps --------------------------------------------------------------------------------

void round_lamps_draw() {
    if (!hud_on) return;
    if (!demo_flag) {
        if (!lamp_blink_on) {
            lamp_blink_on = 1;
            lamp_blink_index = 1;
            lamp_blink_count = 1;
        }
        if (--lamp_blink_count == 0) {
            lamp_blink_index ^= 1;
            lamp_blink_colour = kRtLampBlink[lamp_blink_index][0];
            lamp_blink_count = kRtLampBlink[lamp_blink_index][1];
        }
    }
    // The marks and their shown copies are written by the round flow and the mark effect; a
    // value past the glyph row draws as the plain win mark.
    const uint32_t lamps = rounds_setting() + 1u < kLamps ? rounds_setting() + 1u : kLamps;
    for (uint32_t i = 0; i < lamps; ++i)
        for (uint32_t side = 0; side < 2; ++side) {
            const uint8_t mark = win_mark_kind[side][i];
            if (mark != win_mark_shown[side][i]) continue;
            const uint8_t attr = mark == 0 ? kRtLampUnlit : lamp_blink_colour;
            print_cell_block(kRtLampColumns[side][i], 4, attr, kRtTimerTexture,
                             round_lamp_glyph(mark), 26, 2, 1, 2);
        }
}

uint32_t round_lamp_glyph(uint8_t mark) {
    return 2u * (mark > kRtLampMarkMax ? round_mark::kWin : mark);
}
