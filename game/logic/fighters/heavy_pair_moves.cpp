#include "game/logic/fighters/heavy_pair_moves.h"

#include "game/logic/effects/services.h"
#include "game/logic/fighters/attacks.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

const int16_t heavy_pair_stun_recovery[14] = {0,    500,  600,  700,  800,  900,  1000,
                                              1100, 1200, 1300, 1400, 1500, 1600, 1700};

namespace {

constexpr uint8_t kHpEvStep = 10;
constexpr uint8_t kHpEvFirst = 20;
constexpr uint8_t kHpEvSecond = 30;
constexpr uint8_t kHpEvGauge = 40;
constexpr uint8_t kHpEvLate = 50;
constexpr uint8_t kHpEvOver = 64;
constexpr uint8_t kHpEvEnd = 255;
constexpr int16_t kHpRow = 5;
constexpr int16_t kHpDone = 9;  // the power-up of the finished move is given; animation only
constexpr int16_t kHpCountMax = 13;

enum HpCounter { kHpAttack = 0, kHpThrow = 1, kHpStun = 2 };

void hpRaise(int16_t& v, int16_t add, int16_t limit) {
    v = int16_t(v + add > limit ? (v > limit ? v : limit) : v + add);
}

void hpBonus(PlayerWork* pw, HpCounter c, int16_t add, int16_t limit) {
    hpRaise(pw->atk_bonus[c], add, limit);
}

// The stun record's use count: below `uses` it rises and the stun recovery rate grows to
// `percent` / 100 of itself.
void hpStunRateUp(PlayerWork* pw, int32_t percent, int16_t uses) {
    StunWork* s = pw->stun;
    if (!s || s->stun_aux >= uses) return;
    ++s->stun_aux;
    s->decay = int32_t(int64_t(s->decay) * percent / 100);
}

// The common start: step 1, turn, height, animation (5, column).
void hpStart(PlayerWork* pw, int16_t column) {
    pw->R_No[3] = 1;
    pw->facing = pw->facing_wanted;
    raised_height_set(pw);
    anim_set(pw, kHpRow, column);
}

void hpGauge(PlayerWork* pw) {
    if (attack_event_take(pw, kHpEvGauge)) sa_gauge_add_special(pw);
}

// One frame of a move played standing: the start on the first frame (false), else the animation
// (true).
bool hpAnimating(PlayerWork* pw) {
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        hpStart(pw, attack_row_word(pw, 1));
        return false;
    }
    anim_step(pw);
    return true;
}

// The same with the gauge gain.
bool hpStanding(PlayerWork* pw) {
    if (!hpAnimating(pw)) return false;
    hpGauge(pw);
    return true;
}

// Event 64 while the move is not yet finished: the statistic, and the move is finished. The event
// stays for the end of the move.
bool hpFinish(PlayerWork* pw) {
    if (pw->frame.anim_event != kHpEvOver || pw->R_No[3] == kHpDone) return false;
    heavy_pair_statistic(pw);
    pw->R_No[3] = kHpDone;
    return true;
}

// Characters 2 and 15's rule on 64: the stun recovery grows by a tenth, three times a round.
void hpChar2(PlayerWork* pw) {
    if (hpStanding(pw) && hpFinish(pw)) hpStunRateUp(pw, 110, 3);
}

void hpChar3(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvFirst)) {
        hpBonus(pw, kHpAttack, 2, 16);
        hpBonus(pw, kHpThrow, 2, 8);
    }
    if (attack_event_take(pw, kHpEvSecond)) {
        hpBonus(pw, kHpAttack, 2, 16);
        hpBonus(pw, kHpThrow, 1, 8);
    }
    hpFinish(pw);
}

void hpChar4(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvFirst)) hpBonus(pw, kHpAttack, 8, 8);
    hpFinish(pw);
}

void hpChar6(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvFirst)) hpBonus(pw, kHpThrow, 8, 8);
    if (attack_event_take(pw, kHpEvSecond)) {
        hpRaise(pw->damage_cut, 2, 8);
        hpBonus(pw, kHpAttack, 6, 6);
    }
    hpFinish(pw);
}

// One frame of a jumping move: the start with the leap on the move row's second row (true), the
// fall that lands in step 3 (true), or nothing from step 3 on (false). The landing's first frame
// may be the move's recovery (64), after which the player may act at once: the move is finished
// in the frame it lands.
bool hpLeaping(PlayerWork* pw, int16_t column) {
    pw->collide = 0;
    switch (pw->R_No[3]) {
        case 0:
            hpStart(pw, column);
            obj_vel_load(pw, attack_row_word(pw, 2));
            return true;
        case 1:
        case 2:
            obj_fall_and_land(pw, 3);
            hpGauge(pw);
            if (pw->R_No[3] == 3) hpFinish(pw);
            return true;
        default:
            return false;
    }
}

// Character 7 leaps and lands in step 3; its step 4 is entered only from outside (the
// animation's routine words) and powers up on 30.
void hpChar7(PlayerWork* pw) {
    if (hpLeaping(pw, attack_row_word(pw, 1))) return;
    anim_step(pw);
    hpGauge(pw);
    if (pw->R_No[3] == 4 && attack_event_take(pw, kHpEvSecond)) {
        hpBonus(pw, kHpAttack, 14, 28);
        hpBonus(pw, kHpThrow, 14, 28);
    }
    hpFinish(pw);
}

// Character 9: each event 20 raises the player's counter (up to 13); while step 1 lasts the stun
// falls every frame by the counter's recovery percentage of the stun record's rate; 30 ends that.
void hpChar9(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvFirst) && pw->char_counter < kHpCountMax) ++pw->char_counter;
    if (pw->R_No[3] == 1) {
        if (attack_event_take(pw, kHpEvSecond)) {
            pw->R_No[3] = 2;
        } else if (StunWork* s = pw->stun) {
            const int32_t n = pw->char_counter < kHpCountMax ? pw->char_counter : kHpCountMax;
            const int64_t v = s->value - int64_t(heavy_pair_stun_recovery[n]) * s->decay / 100;
            s->value = int32_t(v > 0 ? v : 0);
        }
    }
    hpFinish(pw);
}

void hpChar10(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvFirst)) {
        hpBonus(pw, kHpAttack, 10, 10);
        hpBonus(pw, kHpThrow, 2, 2);
    }
    hpFinish(pw);
}

// Character 12 throws a new ball: its number rises, and the leap shows the next column while the
// player shows another character; 30 raises the stun bonus in the air and on the floor.
void hpChar12(PlayerWork* pw) {
    const bool start = pw->R_No[3] == 0;
    if (start) {
        ++pw->ball_no;
        pw->ball_caught = 0;
    }
    if (!hpLeaping(pw, int16_t(attack_row_word(pw, 1) + (pw->char_copied ? 1 : 0)))) {
        anim_step(pw);
        hpGauge(pw);
        hpFinish(pw);
    }
    if (!start && attack_event_take(pw, kHpEvSecond)) hpBonus(pw, kHpStun, 4, 12);
}

// Character 12's landing follow-up: the animation; a caught ball switches it once to its saved
// alternate.
void hpChar12Landing(PlayerWork* pw) {
    if (hpAnimating(pw) && pw->ball_caught) {
        pw->ball_caught = 0;
        anim_switch_saved(pw);
    }
}

void hpChar14(PlayerWork* pw) {
    if (hpStanding(pw) && hpFinish(pw)) {
        hpBonus(pw, kHpStun, 9, 9);
        hpBonus(pw, kHpAttack, 14, 14);
    }
}

void hpChar15(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvSecond) && pw->damage_cut == 0) pw->damage_cut = 6;
    if (attack_event_take(pw, kHpEvLate) && pw->atk_bonus[kHpAttack] < 10)
        pw->atk_bonus[kHpAttack] = 10;
    if (hpFinish(pw)) hpStunRateUp(pw, 110, 3);
}

// Character 16 counts its statistic on event 10 rather than at the end.
void hpChar16(PlayerWork* pw) {
    if (!hpStanding(pw)) return;
    if (attack_event_take(pw, kHpEvStep)) {
        hpBonus(pw, kHpAttack, 10, 10);
        heavy_pair_statistic(pw);
    }
    if (attack_event_take(pw, kHpEvFirst)) hpBonus(pw, kHpAttack, 10, 20);
    if (pw->R_No[3] == 1 && attack_event_take(pw, kHpEvSecond)) {
        pw->R_No[3] = 2;
        hpStunRateUp(pw, 110, 3);
    }
}

void hpChar17(PlayerWork* pw) {
    if (!hpAnimating(pw)) return;
    if (attack_event_take(pw, kHpEvGauge)) {
        sa_gauge_add_special(pw);
        hpRaise(pw->damage_cut, 4, 12);
    }
    if (hpFinish(pw)) hpStunRateUp(pw, 120, 1);
}

// A gauge record without a super art of a kind the use machine knows.
bool hpNoArt(const PlayerWork* pw) {
    const SaGauge* g = pw->sa_gauge;
    return !g || (g->art_type != 0 && g->art_type != 1 && g->art_type != 3);
}

constexpr int16_t kHpColNoArt = 62, kHpColShown = 63, kHpColHidden = 64;
constexpr int16_t kHpVanishFrames = 180;

// Character 18: without a super art a plain pose; otherwise the pose by whether it is shown,
// and at the animation's end the statistic and the vanish.
void hpChar18(PlayerWork* pw) {
    pw->collide = 0;
    if (pw->R_No[3] == 0) {
        const int16_t col = hpNoArt(pw)          ? kHpColNoArt
                            : pw->disp_mode == 1 ? kHpColShown
                                                 : kHpColHidden;
        hpStart(pw, col);
        return;
    }
    anim_step(pw);
    hpGauge(pw);
    if (pw->frame.anim_event != kHpEvEnd || pw->R_No[3] == kHpDone) return;
    pw->R_No[3] = kHpDone;
    if (pw->anim_col == kHpColNoArt) return;
    heavy_pair_statistic(pw);
    effect_d2_spawn(pw, kHpVanishFrames);
}

}  // namespace

void heavy_pair_statistic(const PlayerWork* pw) {
    if (gs().battle_kind == 20 || gs().battle_kind == 21) return;
    grade_count_28(pw);
}

HeavyPairRoutine heavy_pair_routine(int32_t chr, int32_t move) {
    if (move == 31) return chr == 12 ? hpChar12Landing : nullptr;
    if (move != 30) return nullptr;
    switch (chr) {
        case 2:
            return hpChar2;
        case 3:
            return hpChar3;
        case 4:
            return hpChar4;
        case 6:
            return hpChar6;
        case 7:
            return hpChar7;
        case 9:
            return hpChar9;
        case 10:
            return hpChar10;
        case 12:
            return hpChar12;
        case 14:
            return hpChar14;
        case 15:
            return hpChar15;
        case 16:
            return hpChar16;
        case 17:
            return hpChar17;
        case 18:
            return hpChar18;
        default:
            return nullptr;
    }
}
