/*
 * Turns the hits a side has taken into points for its opponent, and shows each award as a sliding
 * message. Hits are tallied per side, and the side step turns the tally into an event once the
 * combo has ended. Events wait in a ring of slots per receiving side, and the display step plays
 * the oldest one, adding its points to the score when the digits have counted up. The frame
 * function drives both steps, and everything shares state through gs(). The tally must therefore
 * stay intact until its event is queued.
 */
#include "game/logic/flow/bonus_score.h"

#include <cstdio>
#include <cstring>

#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/runtime/text.h"
#include "game/logic/state/game_state.h"

namespace {

struct BonusCombo {
    uint16_t base, per_hit;
};
// Indexed by hit class: base is paid once for a class that occurs, per_hit for each further step.
constexpr BonusCombo kBonusComboTable[kBonusClasses] = {
    {300, 200},  {500, 400},   {1000, 600},  {1000, 600},  {2000, 800},  {3000, 600},
    {4000, 800}, {5000, 1000}, {6000, 2000}, {8000, 2000}, {9000, 3000}, {10000, 4000}};
// Pixels per frame, indexed by event kind 0 to 6.
constexpr uint8_t kBonusSlideSpeed[7] = {12, 16, 20, 16, 12, 10, 12};
constexpr int16_t kBonusSlideFrom = 120;  // pixels a message slides in from the screen edge
constexpr int16_t kBonusHold = 36;
constexpr int16_t kBonusCountStep = 3;  // frames per counted digit

bool bonusHuman(uint32_t side) {
    return gs().player_work[side & 1].human != 0;
}

// A special-hit slot index of the side's first record, -1 when none is set.
int32_t bonusFirstSpecial(uint32_t side) {
    for (uint32_t i = 0; i < kBonusSpecialSlots; ++i)
        if (gs().combo_rec[side][0].special[i]) return int32_t(i);
    return -1;
}

void bonusClearCombo(uint32_t side) {
    std::memset(gs().combo_rec[side], 0, sizeof gs().combo_rec[side]);
    std::memset(gs().bonus_hit_counts[side], 0, sizeof gs().bonus_hit_counts[side]);
    gs().bonus_extra[side] = 0;
    // The fighter's own records are reached through pointers that may be null. They are cleared
    // with the combo so that its counts do not carry over into the next one.
    if (BonusRec* b = gs().player_work[side].bonus) std::memset(b, 0, sizeof *b);
    if (SideRec* r = gs().player_work[side].side_rec) std::memset(r, 0, sizeof *r);
}

bool bonusComboRunning(uint32_t side) {
    const PlayerWork& p = gs().player_work[side];
    return p.R_No[1] == 1 || p.R_No[1] == 3;
}

// The round was won by a knock-out of this side.
bool bonusKnockedOut(uint32_t side) {
    return gs().round_over && gs().round_message == 0 && gs().round_loser == side;
}

}  // namespace

uint32_t bonus_event_points(uint32_t side, uint32_t kind, uint32_t combo) {
    const uint32_t special = gs().bonus_special_kind == 2 ? 20000 : 30000;
    switch (kind) {
        case 0:
        case 1:
            return combo;
        case 2:
            return combo + special;
        case 3:
            return special;
        case 4:
            return 1500;
        case 6:
            // The count is that of the earning side, the opposite of the side passed in: a count
            // of 3 gives 300.
            return 100u * gs().bonus_event_count[(side & 1) ^ 1];
        default:
            return 0;
    }
}

void bonus_reset() {
    std::memset(gs().combo_rec, 0, sizeof gs().combo_rec);
    std::memset(gs().bonus_hit_counts, 0, sizeof gs().bonus_hit_counts);
    std::memset(gs().bonus_extra, 0, sizeof gs().bonus_extra);
    std::memset(gs().bonus_pending, 0, sizeof gs().bonus_pending);
    std::memset(gs().bonus_next_slot, 0, sizeof gs().bonus_next_slot);
    std::memset(gs().bonus_slots, 0, sizeof gs().bonus_slots);
    std::memset(gs().bonus_finish_note, 0, sizeof gs().bonus_finish_note);
    std::memset(gs().bonus_state_done, 0, sizeof gs().bonus_state_done);
    std::memset(gs().bonus_event_byte, 0, sizeof gs().bonus_event_byte);
    std::memset(gs().bonus_event_shown, 0, sizeof gs().bonus_event_shown);
    std::memset(gs().bonus_event_count, 0, sizeof gs().bonus_event_count);
    gs().bonus_hits = gs().bonus_note_taken = gs().bonus_first_attack = gs().bonus_special_kind =
        gs().bonus_pending_total = 0;
}

void bonus_work_clear(uint32_t side) {
    side &= 1;
    const PlayerWork& p = gs().player_work[side];
    // In this one motion the tally survives, except at steps 0 and 3.
    if (p.R_No[1] == 1 && p.R_No[2] == 17 && p.R_No[3] != 0 && p.R_No[3] != 3) return;
    bonusClearCombo(side);
}

void bonus_combo_count(uint32_t side, uint32_t cls) {
    side &= 1;
    ComboRec& r = gs().combo_rec[side][0];
    // The count saturates instead of wrapping to a negative value.
    if (r.hits < 0x7FFF) ++r.hits;
    if (cls < 4) {
        ++r.pairs[cls][0];
    } else if (cls < kBonusClasses) {
        ++gs().bonus_hit_counts[side][cls];
    }
}

// Walks the classes from low to high with a running hit total, so a class hit more than once is
// paid per_hit for the hits of lower classes too. Class 2 once and class 4 twice give 1000 + 2000
// + 800 * 2 = 4600.
uint32_t bonus_combo_score(uint32_t side) {
    side &= 1;
    int32_t counts[kBonusClasses];
    for (uint32_t i = 0; i < kBonusClasses; ++i)
        counts[i] = i < 4
                        ? gs().combo_rec[side][0].pairs[i][0] + gs().combo_rec[side][0].pairs[i][1]
                        : gs().bonus_hit_counts[side][i];
    uint32_t sum = 0, total = 0, last = 0;
    for (uint32_t i = 0; i < kBonusClasses; ++i) {
        const int32_t n = counts[i];
        if (n <= 0) continue;
        total += uint32_t(n);
        sum += kBonusComboTable[i].base;
        if (n > 1) sum += kBonusComboTable[i].per_hit * (total - 1);
        last = i;
    }
    // Extra steps are priced at the highest class present, since last holds the final class with a
    // count.
    if (gs().bonus_extra[side]) sum += kBonusComboTable[last].per_hit * gs().bonus_extra[side];
    return sum;
}

void score_add_points(uint32_t side, uint32_t points) {
    side &= 1;
    // A negative total counts as zero, because the addition works on unsigned values.
    uint32_t total = gs().score_total[side] < 0 ? 0u : uint32_t(gs().score_total[side]);
    score_add(total, points);
    gs().score_total[side] = int32_t(total);
    // Versus play keeps a separate score, chosen by the low bit of the flag; score_total is shared
    // by both.
    score_add(gs().score_work[side][gs().versus_flag & 1], points);
}

// Records the grade statistics, prices the event and queues it. For kinds 0 to 2 the combo tally
// and bonus_hits must still be in place, and for kinds 2 and 3 bonus_special_kind must be set
// beforehand.
void bonus_event(uint32_t side, uint32_t kind) {
    side &= 1;
    const uint32_t other = side ^ 1;
    uint32_t combo = 0;
    if (kind <= 2) {
        combo = bonus_combo_score(side);
        grade_max_combo(other, gs().bonus_hits);
    } else if (kind == 4) {
        grade_first_attack(other);
    } else if (kind == 5) {
        grade_count_stun(other);
    }
    uint32_t points = bonus_event_points(side, kind, combo);
    if (points >= 1000000) points = kBonusPointsLimit;
    // With the queue full the points are paid at once and no message appears, so nothing is lost
    // and no waiting slot is overwritten.
    if (gs().bonus_pending[side] >= kBonusSlots) {
        score_add_points(other, points);
        return;
    }
    ++gs().bonus_pending[side];
    const uint32_t at = gs().bonus_next_slot[side] < kBonusSlots ? gs().bonus_next_slot[side] : 0;
    BonusSlot& s = gs().bonus_slots[side][at];
    // Slots are reused in a ring, so state, digit count and timer must start again from zero.
    s = BonusSlot{};
    s.tens = uint8_t(gs().bonus_hits / 10 % 10);
    s.ones = uint8_t(gs().bonus_hits % 10);
    s.kind = uint8_t(kind);
    // A message is shown only when the earning side is human. Hidden ones still run through the
    // queue, which is how their points get paid.
    s.shown = kind == 5 ? 0 : uint8_t(bonusHuman(other) ? 1 : 0);
    s.points = points;
    static constexpr uint32_t kPlace[4] = {100000, 10000, 1000, 100};
    // 0xFF means no non-zero digit was found. For 1500 the digits are 0, 0, 1, 5 and first becomes
    // 2; the last two zeros of the number are not stored.
    s.first = 0xFF;
    for (uint32_t i = 0; i < 4; ++i) {
        s.digit[i] = uint8_t(points / kPlace[i] % 10);
        if (s.first == 0xFF && s.digit[i]) s.first = uint8_t(i);
    }
    s.first_col = uint8_t(s.first + 6);
    gs().bonus_next_slot[side] = uint8_t((at + 1) % kBonusSlots);
}

// Queues at most one event per call. The early returns leave the hit tally untouched, so a combo
// that coincides with another event is handled on a later step.
void bonus_side_step(uint32_t side) {
    side &= 1;
    const uint32_t other = side ^ 1;
    const PlayerWork& p = gs().player_work[side];
    const bool running = bonusComboRunning(side);
    if (!gs().bonus_state_done[side] && p.R_No[1] == 4 && p.R_No[2] > 15 && p.act_state == 1 &&
        !gs().play_stop) {
        gs().bonus_state_done[side] = 1;
        bonus_event(side, 5);
        return;
    }
    if (gs().bonus_event_byte[side]) {
        gs().bonus_event_byte[side] = 0;
        gs().bonus_event_shown[side] = 1;
        // The sides are swapped here: the event is queued under the opponent so that this side
        // earns the points.
        bonus_event(other, 6);
        return;
    }
    ComboRec& r = gs().combo_rec[side][0];
    if (r.hits == 0) return;
    if (gs().bonus_first_attack == 0) {
        // Holds 0 before the first hit, then side + 1 while the opening combo is open, and 3 once
        // that chance is used up.
        gs().bonus_first_attack = uint8_t(side + 1);
        bonus_event(side, 4);
        return;
    }
    // Taken once for both sides, and before the running check, so the flag is sampled even while
    // the deciding combo is still in progress.
    if (gs().round_decided == 1 && !gs().bonus_note_taken) {
        gs().bonus_finish_note[side] = (r.flags & 0x20) ? 1 : 0;
        gs().bonus_note_taken = 1;
    }
    if (running) return;
    if (r.hits == 1) {
        if (bonusKnockedOut(side) && (r.flags & 0x20)) {
            // Bit 0x20 is set here, so the low six bits range from 32 to 63: 32 to 47 select kind
            // 2 (20000 points), 48 to 63 kind 3 (30000).
            gs().bonus_special_kind = (r.flags & 0x3F) < 48 ? 2 : 3;
            bonus_event(side, 3);
        }
        bonusClearCombo(side);
        gs().bonus_first_attack = 3;
        return;
    }
    // Capped at two digits for the message; bonus_event reads it, so it must be set first.
    gs().bonus_hits = uint8_t(r.hits > 99 ? 99 : r.hits);
    if ((gs().bonus_first_attack == 1 || gs().bonus_first_attack == 2) &&
        gs().bonus_first_attack == side + 1) {
        // The opening combo earns two extra steps: three hits of class 0 give 300 + 400, plus 400
        // more.
        gs().bonus_extra[side] = uint8_t(gs().bonus_extra[side] + 2);
        gs().bonus_first_attack = 3;
    }
    if (gs().bonus_extra[other] == 1) ++gs().bonus_extra[side];
    uint32_t kind = 0;
    if (const int32_t slot = bonusFirstSpecial(side); slot >= 0) {
        kind = 1;
        if (bonusKnockedOut(side) && gs().bonus_finish_note[side]) {
            kind = 2;
            // One number serves twice, as extra combo steps and as the special kind that sets the
            // 20000 or 30000 points.
            const uint8_t add = slot < 8 ? 2 : 3;
            gs().bonus_extra[side] = uint8_t(gs().bonus_extra[side] + add);
            gs().bonus_special_kind = add;
        }
    }
    bonus_event(side, kind);
    // Must follow the event, which computes the score from these counts.
    bonusClearCombo(side);
}

namespace {

// The message of a slot beside the earning side's gauge: the event line and the points counted
// up so far, sliding in from and out to that side's screen edge.
void bonusMessageDraw(uint32_t side, const BonusSlot& s) {
    if (!s.shown || !gs().rule_text_display || gs().disp_off) return;
    const uint32_t earner = side ^ 1;
    char line[16];
    switch (s.kind) {
        case 3:
            std::snprintf(line, sizeof line, "FINISH");
            break;
        case 4:
            std::snprintf(line, sizeof line, "FIRST ATTACK");
            break;
        case 6:
            std::snprintf(line, sizeof line, "BONUS");
            break;
        default:
            std::snprintf(line, sizeof line, "%u%u HITS", s.tens, s.ones);
            break;
    }
    char points[12] = "";
    uint32_t n = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        // Leading zeros are skipped; an event without points leaves just the fixed "00".
        if (i < s.first || s.first == 0xFF) continue;
        // Digits not yet counted show as 0, so 1500 appears as 0000, then 1000, then 1500.
        points[n++] = char(i < s.counted ? '0' + s.digit[i] : '0');
    }
    std::snprintf(points + n, sizeof points - n, "00");
    // Drops the leading zero of a one-digit hit count, "05 HITS" becoming "5 HITS".
    const char* shown_line = line[0] == '0' ? line + 1 : line;
    const int32_t w =
        text_width(shown_line) > text_width(points) ? text_width(shown_line) : text_width(points);
    // Side 0 rests 8 pixels from the left edge; side 1 is aligned by the wider line so that its
    // right end rests at 376.
    const int32_t x = earner == 0 ? 8 - s.slide : 376 - w + s.slide;
    print_text_prop(0, x, 40, 0, 0xFFFFFFFF, shown_line);
    print_text_prop(0, x, 50, 0, 0xFFFFFFFF, points);
}

}  // namespace

void bonus_disp_step(uint32_t side) {
    side &= 1;
    if (gs().bonus_pending[side] == 0) return;
    // The oldest waiting slot lies pending places behind the next free one. With five slots, next
    // 1 and pending 3 give (1 + 5 - 3) % 5 = 3.
    const uint32_t head =
        (gs().bonus_next_slot[side] + kBonusSlots - gs().bonus_pending[side]) % kBonusSlots;
    BonusSlot& s = gs().bonus_slots[side][head];
    // Bit 0x80 freezes the slide and the timers, while the message is still drawn where it stands.
    const bool hold = (gs().play_stop & 0x80) != 0;
    if (!hold) {
        const int16_t speed = kBonusSlideSpeed[s.kind < 7 ? s.kind : 0];
        switch (s.state) {
            case 0:
                s.slide = kBonusSlideFrom;
                s.state = 1;
                // The slide begins on the same frame. At speed 12 it takes 10 frames in, 12 to
                // count, 36 to hold and 10 out, 68 in all.
                [[fallthrough]];
            case 1:
                s.slide = int16_t(s.slide > speed ? s.slide - speed : 0);
                if (s.slide == 0) s.state = 2, s.timer = kBonusCountStep;
                break;
            case 2:
                if (--s.timer > 0) break;
                s.timer = kBonusCountStep;
                if (s.counted < 4) ++s.counted;
                if (s.counted >= 4) {
                    s.count_done[0] = s.count_done[1] = 1;
                    // Paid exactly once, on the step that leaves this state. A shorter number
                    // takes just as long, as its leading zeros are counted too.
                    score_add_points(side ^ 1, s.points);
                    s.state = 3;
                    s.timer = kBonusHold;
                }
                break;
            case 3:
                if (--s.timer <= 0) s.state = 4;
                break;
            default:
                s.slide = int16_t(s.slide + speed);
                if (s.slide >= kBonusSlideFrom) {
                    s.state = 0;
                    // Frees the slot only after the message has slid out, so the next one starts
                    // on the following frame.
                    --gs().bonus_pending[side];
                    return;
                }
                break;
        }
    }
    bonusMessageDraw(side, s);
}

void bonus_frame() {
    if (gs().bonus_reset_flag) {
        // The reset waits until no game is on, but the flag suspends all stepping in either case.
        if (!gs().game_on) bonus_reset();
        return;
    }
    if (gs().game_on) {
        // In a demo, messages already queued play on, but no new events are detected.
        if (gs().demo_flag) {
            bonus_disp_step(0);
            bonus_disp_step(1);
        } else {
            // The order alternates by frame, because when both sides are hit on the same frame the
            // side stepped first takes the first attack event.
            const uint32_t first = (gs().battle_frame_no & 1) ? 0 : 1;
            for (uint32_t i = 0; i < 2; ++i) {
                bonus_side_step(first ^ i);
                bonus_disp_step(first ^ i);
            }
        }
    }
    gs().bonus_pending_total = uint8_t(gs().bonus_pending[0] + gs().bonus_pending[1]);
}
