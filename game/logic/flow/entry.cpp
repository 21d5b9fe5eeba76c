/*
 * Decides whether each side may join, continue or enter a name, and prints the matching coin and
 * start messages. coin_task picks a routine from E_No[0] and, outside attract and title, hands
 * both sides to entry_side_step, which acts on that side's entry_state. A paid press passes
 * join_check; join_by_kind then either enters the side at once or makes E_No[1] nonzero, which
 * turns coin_task over to a wipe step. When the wipe ends, that step sets G_No and puts E_No[0]
 * back to 2. The state lives in gs(), so the order of writes to E_No matters.
 */
#include "game/logic/flow/entry.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kEntryStartBit = 0x4000;
// Six button bits; a new press of one of them hurries the continue countdown.
constexpr uint16_t kEntryAttackMask = 0x770;
constexpr uint8_t kEntryContinueUsedMax = 99;
constexpr int16_t kEntryChallengerEffect = 0x66;
constexpr uint16_t kEntryChallengerSound = 182;
// Blanks are printed over an older text to erase it.
constexpr const char* kEntryBlanks19 = "                   ";
constexpr const char* kEntryBlanks25 = "                         ";
constexpr const char* kEntryContinue = "     CONTINUE?";
constexpr const char* kEntryGameOver = "     GAME OVER";

// The side's messages print only while the message switch is on.
void entryPrint(uint32_t side, const char* text) {
    if (coin_message_switch()) coin_print(gs().coin_message_column[side & 1], 0, text);
}

// True only on the frame the start bit goes from clear to set, so a held button cannot take a
// second credit.
bool entryStartEdge(uint16_t sw, uint16_t prev) {
    return (sw & kEntryStartBit) && !(prev & kEntryStartBit);
}

// Counts a message timer down; true on the frame it reaches 0.
bool entryTimerDone(uint16_t& timer) {
    // A timer at 0 stays at 0 and reports true again on later calls, so it never wraps. A timer
    // set to 1 is done on the very next call.
    if (timer) --timer;
    return timer == 0;
}

// Steps 1 and up of a blinking message: hidden until the timer runs out, then shown for 50
// frames and hidden for 30, in turn.
template <typename Show>
void entryBlink(CoinMessage& msg, Show show) {
    // Step 0 belongs to the caller, which sets step 1 and a timer of 1 so that the text appears on
    // the next call. The call that enters step 2 prints too, so a full turn is 51 calls with the
    // text and 29 without.
    if (msg.step == 1) {
        if (!entryTimerDone(msg.timer)) return;
        msg.step = 2;
        msg.timer = 50;
        show();
        return;
    }
    show();
    if (entryTimerDone(msg.timer)) {
        msg.step = 1;
        msg.timer = 30;
    }
}

// The side takes part: announced to the host, human, its entry byte set; its one-player statistics
// start afresh unless it continues.
void entryEnter(uint32_t side) {
    // The human flag is held in both side_human and player_work, and the two must be written
    // together.
    side &= 1;
    side_play_entry(game_host().play, side);
    gs().side_human[side] = 1;
    gs().player_work[side].human = 1;
    gs().side_entry_status[side] = 1;
    if (gs().continue_used[side] == 0) grade_stats_reset(side, 0);
}

// Clears three messages, not two. Step 0 makes the next call of a message start from its setup,
// which reloads the timer, so the timers need no clearing here.
void entryBothMessagesClear(uint32_t side) {
    gs().start_msg[side].step = 0;
    gs().wait_msg[side].step = 0;
    gs().more_msg[side].step = 0;
}

// Sends the task to routine 2 with its sub-steps at 0. E_No[1] at 0 also ends the wipe branch in
// coin_task, and E_No[3] is lost, so it must be read before this call.
void entryCoinTaskDone() {
    gs().E_No[0] = 2;
    gs().E_No[1] = gs().E_No[2] = gs().E_No[3] = 0;
}

void entrySelectMode() {
    gs().G_No[0] = 2;
    gs().G_No[1] = 1;
    gs().G_No[2] = gs().G_No[3] = 0;
    gs().screen_wait = 23;
}

// The stop comes before the request, or it would cut off the new sound as well. The flush asked
// for here is the one entryJoinWipeDone waits on before it starts the wipe.
void entryBanner() {
    effect_spawn(kEntryChallengerEffect, nullptr, 0);
    sound_stop_all();
    sound_request(kEntryChallengerSound);
    file_queue_flush_req();
}

// The wipe of a join: step 0 counts the coin task timer down and, once no flush is pending,
// starts the closing wipe; step 1 waits for it. True when the wipe is done.
bool entryJoinWipeDone() {
    if (gs().E_No[2] == 0) {
        // Once the timer is at 0 this test repeats on each call until the flush is no longer
        // pending, so 150 is a minimum wait, not an exact one.
        if (entryTimerDone(gs().coin_task_timer) && !file_queue_flush_pending()) {
            gs().E_No[2] = 1;
            wipe_start(0);
        }
        return false;
    }
    return wipe_out_wait(0) != 0;
}

// Routine 1: the title.
void entryTitle() {
    switch (gs().E_No[2]) {
        case 0:
            gs().E_No[2] = 1;
            gs().E_No[1] = 1;
            gs().round_suspend = 0;
            credit_display(1);
            start_prompt_message();
            break;
        case 1: {
            // Either a whole credit or a coin towards one counts, on either side. The prompt is
            // then reprinted on each call, so it follows the coins as they come in.
            const bool money = gs().coin_credits[0] || gs().coin_credits[1] ||
                               gs().coin_rec[0].coins || gs().coin_rec[1].coins;
            if (!coin_free_play() && money) {
                credit_display(1);
                start_prompt_message();
            }
            for (uint32_t side = 0; side < 2; ++side) {
                // The press is tested first, so no credit is taken without one. After a successful
                // entry the loop ends: if both sides press on the same frame, side 0 enters and
                // side 1 is not charged.
                if (entryStartEdge(entry_switch(side), entry_switch_prev(side)) &&
                    coin_take_for_entry(side)) {
                    title_entry(side);
                    break;
                }
            }
            break;
        }
        // title_entry has moved the step from 1 to 2; the title now waits for select_started.
        case 2:
            if (gs().select_started) gs().E_No[2] = 3;
            break;
        default:
            for (uint32_t side = 0; side < 2; ++side) {
                entryBothMessagesClear(side);
                gs().entry_state[side] = EntryState{};
            }
            entryCoinTaskDone();
            break;
    }
}

// Routine 10 without a join: the deciding side's ranking or game over.
void entryFinal() {
    // Step 0 lets one call pass, step 1 looks up the ranking exactly once, and from then on only
    // the two side steps run.
    if (gs().E_No[2] == 0) {
        gs().E_No[2] = 1;
        return;
    }
    if (gs().E_No[2] == 1) {
        gs().E_No[2] = 2;
        const uint32_t side = gs().deciding_side & 1;
        continue_display_copy();
        // A placed side goes to state 2 for its name, an unplaced one to state 8 for game over.
        // The placement is copied aside at this point, while it is fresh.
        if (records_update(side)) {
            std::memcpy(gs().kept_placement[side], gs().side_placement[side],
                        sizeof gs().kept_placement[side]);
            gs().entry_state[side] = EntryState{2, 0, 0, 0};
        } else {
            gs().entry_state[side] = EntryState{8, 0, 0, 0};
        }
    }
    entry_side_step(0, 10);
    entry_side_step(1, 10);
}

// The kind of entry step each routine runs.
uint32_t entryKindOf(uint32_t routine) {
    // The kind tells join_by_kind what a join does from this routine. Routines 3, 5 and 9 share
    // kind 4, and routine 4 has kind 5, so the two numbers must not be mixed up.
    switch (routine) {
        case 2:
            return 2;
        case 3:
        case 5:
        case 9:
            return 4;
        case 4:
            return 5;
        case 6:
            return 7;
        case 7:
            return 8;
        case 8:
            return 9;
        default:
            return 10;
    }
}

}  // namespace

// Only the low bit of the side counts, so side 2 reads the same switches as side 0.
uint16_t entry_switch(uint32_t side) {
    return side & 1 ? gs().p2sw : gs().p1sw;
}

uint16_t entry_switch_prev(uint32_t side) {
    return side & 1 ? gs().p2sw_prev : gs().p1sw_prev;
}

// Puts both sides' entry, continue, join and message data back to their start values. It leaves
// E_No alone, so the running routine is not changed.
void entry_reset() {
    for (uint32_t side = 0; side < 2; ++side) {
        gs().entry_state[side] = EntryState{};
        gs().continue_count[side] = 0;
        gs().entry_frames[side] = 0;
        gs().continue_used[side] = 0;
        gs().join_request[side] = 0;
        gs().join_blocked[side] = 0;
        gs().continue_hurry[side] = 0;
        gs().name_entry_started[side] = 0;
        name_entry_reset(side);
        gs().coin_msg[side] = gs().start_msg[side] = gs().wait_msg[side] = gs().more_msg[side] =
            gs().game_over_msg[side] = {};
    }
    gs().entry_side = gs().home_side = 0;
    gs().coin_task_timer = 0;
    gs().join_result = 0;
}

// Dispatches on E_No[0]. The routine number is read once at the top, so both sides are stepped
// with the same kind even if the first one changes the state.
void coin_task(TaskSlot*) {
    if (coin_free_play()) coin_free_play_fill();
    gs().disp_off = 0;
    const uint8_t routine = gs().E_No[0];
    switch (routine) {
        case 0:
            coin_task_attract();
            break;
        case 1:
            entryTitle();
            break;
        case 2:
            if (gs().E_No[1] == 0) gs().E_No[1] = 1;
            entry_side_step(0, 2);
            entry_side_step(1, 2);
            break;
        case 3:
        case 4:
        case 5:
        case 9:
            // join_by_kind raises E_No[1] from 0, so a nonzero value means a join is under way and
            // the wipe replaces the normal side steps.
            if (gs().E_No[1]) {
                if (routine == 4)
                    join_wipe_step_b();
                else
                    join_wipe_step();
                break;
            }
            if (gs().E_No[2] == 0) gs().E_No[2] = 1;
            entry_side_step(0, entryKindOf(routine));
            entry_side_step(1, entryKindOf(routine));
            break;
        case 6:
        case 7:
        case 8:
        case 10:
            if (gs().E_No[1]) {
                join_request_wipe_step();
                break;
            }
            if (routine == 10) {
                entryFinal();
                break;
            }
            if (routine == 8) {
                // In event mode the sides are stepped on the first pass only; E_No[2] serves as
                // the mark that this pass is over.
                const bool first = gs().E_No[2] == 0;
                gs().E_No[2] = 1;
                if (coin_event_mode() && !first) break;
            }
            entry_side_step(0, entryKindOf(routine));
            entry_side_step(1, entryKindOf(routine));
            break;
        default:
            break;
    }
}

// Blinks the coin message: E_No[1] is 1 for the first print, 2 while it is shown and 3 while it is
// not. At 0 nothing happens until something else sets it to 1.
void coin_task_attract() {
    switch (gs().E_No[1]) {
        case 1:
            gs().E_No[1] = 2;
            gs().coin_task_timer = 50;
            attract_coin_message();
            break;
        case 2: {
            const bool money = gs().coin_credits[0] || gs().coin_credits[1] ||
                               gs().coin_rec[0].coins || gs().coin_rec[1].coins;
            // With money in, the timer is reloaded to 50 before it is counted down, so it gets no
            // lower than 49 and the message stays on.
            if (!coin_free_play() && money) gs().coin_task_timer = 50;
            if (entryTimerDone(gs().coin_task_timer)) {
                gs().E_No[1] = 3;
                gs().coin_task_timer = 30;
            } else {
                attract_coin_message();
            }
            break;
        }
        case 3:
            if (entryTimerDone(gs().coin_task_timer)) {
                gs().E_No[1] = 2;
                gs().coin_task_timer = 50;
                attract_coin_message();
            }
            break;
        default:
            break;
    }
}

// Called once the credit has been taken. It raises E_No[2], so the title stops looking for start
// presses.
void title_entry(uint32_t side) {
    side &= 1;
    ++gs().E_No[2];
    gs().title_start_flag = 1;
    gs().side_end[0] = gs().side_end[1] = 0;
    // In event mode one entry brings in both sides, and both sets of statistics are reset for
    // each.
    if (coin_event_mode()) {
        for (uint32_t s = 0; s < 2; ++s) {
            side_play_entry(game_host().play, s);
            gs().side_human[s] = 1;
            gs().player_work[s].human = 1;
            gs().side_entry_status[s] = 1;
            grade_stats_reset(s, 0);
            grade_stats_reset(s, 1);
        }
        gs().home_side = 0;
        gs().entry_side = 1;
        return;
    }
    side_play_entry(game_host().play, side);
    gs().side_human[side] = 1;
    gs().side_entry_status[side] = 1;
    // The other side is explicitly taken out, so a human flag left from an earlier play cannot
    // survive into this one.
    gs().side_human[side ^ 1] = 0;
    gs().side_entry_status[side ^ 1] = 0;
    gs().player_work[side].human = 1;
    gs().player_work[side ^ 1].human = 0;
    gs().home_side = uint8_t(side);
    if (gs().continue_used[side] == 0) grade_stats_reset(side, 0);
}

// Moves one side on by one frame. State 0 is an open side, 1 the continue countdown, 2 name entry,
// 3 a wait for a later routine, 5 a continue offer without a countdown and 8 game over. Other
// values do nothing.
void entry_side_step(uint32_t side, uint32_t kind) {
    side &= 1;
    EntryState& entry = gs().entry_state[side];
    const uint16_t sw = entry_switch(side), prev = entry_switch_prev(side);
    switch (entry.state) {
        case 0: {
            // No offer is made in event mode, once player_side's play has ended, or to a side
            // already playing.
            if (coin_event_mode() || gs().side_end[gs().player_side & 1] || gs().side_human[side])
                return;
            const uint32_t slot = coin_side_slot(side);
            const int8_t credits = gs().coin_credits[slot];
            const CoinRec& rec = gs().coin_rec[slot];
            // A side with join_blocked set has already paid. Without this test, and the same one
            // below, a side that spent its last credit would get a coin message and never reach
            // join_check, which completes the join.
            if (coin_mode9() && credits < 2 && !gs().join_blocked[side]) {
                if (credits == 1)
                    more_coins_message(side, gs().coin_message_column[side], 1);
                else
                    side_coin_message(side);
            } else if (credits <= 0 && !gs().join_blocked[side]) {
                // With a credit of 3 coins and 1 coin in, the message asks for 2 more.
                if (rec.coins)
                    more_coins_message(side, gs().coin_message_column[side],
                                       uint32_t(rec.per_credit - rec.coins));
                else
                    side_coin_message(side);
            } else if (join_check(sw, prev, side)) {
                join_by_kind(side, kind);
            } else if (gs().join_blocked[side]) {
                please_wait_message(side);
            } else {
                side_start_message(side);
            }
            return;
        }
        case 1:
            // `entry` is a reference, so the tests below see what join_by_kind did: a join clears
            // the entry, and the countdown is then skipped.
            if (join_check(sw, prev, side)) join_by_kind(side, kind);
            // The side paid during a hold. Clearing its entry drops the countdown and lets state 0
            // finish the join.
            if (gs().join_blocked[side]) {
                entry = EntryState{};
            } else if (entry.state == 1 && !gs().join_request[side ^ 1]) {
                // The countdown stands still while the other side's join request is pending.
                continue_countdown(side);
            }
            return;
        case 2:
            // Waits 30 frames, clears the side's records display once, then runs name entry until
            // it reports that it is done.
            if (entry.sub == 0) {
                entry.sub = 1;
                gs().entry_frames[side] = 30;
            } else if (entry.sub == 1) {
                if (entryTimerDone(gs().entry_frames[side])) {
                    entry.sub = 2;
                    side_records_clear(side);
                }
            } else if (gs().pause_byte != 1) {
                name_entry_start_check(side);
                if (!name_entry(side)) return;
                name_store(side);
                if (gs().name_entry_started[side]) {
                    gs().name_entry_started[side] = 0;
                    side_state_reset(side);  // the side plays on: it joins through join_blocked
                } else {
                    // Sub 1 shows game over without a time limit and is used in routine 8;
                    // elsewhere sub 0 runs the timed sequence.
                    entry = EntryState{8, uint8_t(gs().E_No[0] == 8 ? 1 : 0), 0, 0};
                }
            }
            return;
        case 3:
            // continue_expired parks a side here with sub 0 if it placed and 1 if it did not. A
            // placed side enters state 2 at sub 2, past the 30-frame wait, so the records must be
            // cleared here instead.
            if (gs().E_No[0] != 8 && gs().E_No[0] != 2) return;
            if (entry.sub == 0) {
                entry = EntryState{2, 2, 0, 0};
                side_records_clear(side);
            } else if (entry.sub == 1) {
                entry = EntryState{8, uint8_t(gs().E_No[0] == 8 ? 1 : 0), 0, 0};
            }
            return;
        case 5:
            if (join_check(sw, prev, side)) {
                join_by_kind(side, kind);
            } else if (!gs().join_blocked[side]) {
                if (side == (gs().player_side & 1u))
                    entryPrint(side, kEntryContinue);
                else
                    side_start_message(side);
            }
            return;
        case 8:
            if (entry.sub == 0)
                game_over_step(side);
            else
                game_over_show(side);
            return;
        default:
            return;
    }
}

// Returns 1 when the side may join now, having taken its credit. If the game is held, the credit
// is taken and join_blocked remembers it; a later call returns 1 after the hold without a new
// press.
int32_t join_check(uint16_t sw, uint16_t prev, uint32_t side) {
    side &= 1;
    if (coin_event_mode()) return 0;
    // Outside routine 10, one side's pending join keeps the other from paying.
    if (gs().E_No[0] != 10 && gs().join_blocked[side ^ 1]) return 0;
    const bool held = gs().pause_byte || gs().screen_fx_hold;
    if (gs().join_blocked[side]) {
        // The credit is already taken: the side waits for the hold to end without paying again.
        if (held) return 0;
        gs().join_blocked[side] = 0;
    } else {
        // The order matters: coin_take_for_entry runs only after a new press, and the continue is
        // counted only when the credit was really taken.
        if (!entryStartEdge(sw, prev) || !coin_take_for_entry(side)) return 0;
        continue_used_add(side);
        if (held) {
            gs().join_blocked[side] = 1;
            return 0;
        }
    }
    // The wipe steps read these two later to know who joins and who was there before.
    gs().entry_side = uint8_t(side);
    gs().home_side = uint8_t(side ^ 1);
    gs().demo_flag = 1;
    gs().join_result = 1;
    return 1;
}

// Like join_check, but it ignores holds and does not count a continue or set demo_flag.
int32_t start_check(uint16_t sw, uint16_t prev, uint32_t side) {
    side &= 1;
    if (coin_event_mode()) return 0;
    if (!entryStartEdge(sw, prev) || !coin_take_for_entry(side)) return 0;
    gs().entry_side = uint8_t(side);
    gs().home_side = uint8_t(side ^ 1);
    gs().join_result = 1;
    return 1;
}

// Lets a side buy its next play while still entering its name. The flag at the top prevents a
// second charge, and join_blocked makes join_check accept the side later without payment.
void name_entry_start_check(uint32_t side) {
    side &= 1;
    if (gs().name_entry_started[side]) return;
    if (!start_check(entry_switch(side), entry_switch_prev(side), side)) return;
    gs().demo_flag = 0;
    gs().name_entry_started[side] = 1;
    gs().join_blocked[side] = 1;
}

void continue_used_add(uint32_t side) {
    uint8_t& used = gs().continue_used[side & 1];
    // Stops at 99, so the byte cannot wrap to 0 and make the side look as if it had never
    // continued.
    if (used < kEntryContinueUsedMax) ++used;
}

// Carries out a join that join_check has granted. Kinds 0 to 3 enter the side at once; the others
// start a wipe, and the side enters when it is over.
void join_by_kind(uint32_t side, uint32_t kind) {
    side &= 1;
    switch (kind) {
        case 0:
        case 1:
        case 2:
        case 3:  // join_now
            gs().entry_state[side] = EntryState{};
            entryEnter(side);
            gs().select_timer = 0x30;
            gs().select_timer_tick = 50;
            return;
        case 4:
        case 6:  // join_new_challenger
            ++gs().E_No[1];
            gs().round_suspend = 1;
            gs().coin_task_timer = 150;
            gs().entry_state[side] = EntryState{};
            // coin_task has set this step to 1 during normal play, but the wipe counts its steps
            // from 0.
            gs().E_No[2] = 0;
            entryBanner();
            return;
        case 5: {  // join_after_round
            ++gs().E_No[1];
            gs().entry_state[side] = EntryState{};
            gs().round_suspend = 1;
            gs().versus_start = 1;
            gs().E_No[2] = 0;
            const uint32_t home = gs().home_side & 1;
            // The round is over and no human is on the home side: the banner is skipped and the
            // wait is a single frame. E_No[3] at 255 says that the joiner is not player_side, and
            // join_wipe_step_b then puts player_side into the continue countdown.
            if (!gs().versus_flag && gs().round_over && !gs().side_human[home]) {
                gs().coin_task_timer = 1;
                gs().E_No[3] = side == (gs().player_side & 1u) ? 0 : 255;
            } else {
                gs().coin_task_timer = 150;
                // A join in mid-round puts the home side's score back to its value at the start of
                // the round.
                if (!gs().round_over) gs().score_work[home][2] = gs().round_start_score[home];
                entryBanner();
            }
            task_kill(4);
            return;
        }
        default:  // 7-10: join_request_set
            gs().entry_state[side] = EntryState{};
            gs().join_request[side] = 1;
            // The first request already started the wipe. Going on would raise E_No[1] again and
            // restart the wipe from step 0.
            if (gs().join_request[0] && gs().join_request[1]) return;
            ++gs().E_No[1];
            gs().E_No[2] = 0;
            gs().round_suspend = 1;
            // Used by routine 7: the wait is 60 frames while the other side's continue count is
            // still 0 or more, and 10 once it has run out.
            if (kind == 8) gs().coin_task_timer = gs().continue_count[side ^ 1] >= 0 ? 60 : 10;
            if (kind >= 9) gs().home_side = uint8_t(side);
            return;
    }
}

void join_wipe_step() {
    if (!entryJoinWipeDone()) return;
    entrySelectMode();
    entryCoinTaskDone();
    entryEnter(gs().entry_side);
    gs().select_decided[gs().home_side & 1] = 0xFFFF;
}

void join_wipe_step_b() {
    if (!entryJoinWipeDone()) return;
    gs().screen_wait = 23;
    entrySelectMode();
    // This must be tested before entryCoinTaskDone, which sets E_No[3] to 0.
    if (gs().E_No[3] == 255)
        gs().entry_state[gs().player_side & 1] = EntryState{1, 0, 0, 0};
    else
        match_counts_undo();
    entryCoinTaskDone();
    gs().demo_flag = 0;
    entryEnter(gs().entry_side);
}

// Ends a join made by request. Sides without a request are still stepped, so the second side can
// ask to join too and enter on the same wipe.
void join_request_wipe_step() {
    const uint8_t routine = gs().E_No[0];
    const uint32_t kind = entryKindOf(routine);
    for (uint32_t side = 0; side < 2; ++side)
        if (!gs().join_request[side]) entry_side_step(side, kind);
    switch (gs().E_No[2]) {
        case 0: {
            // Only routine 7 waits on the timer that join_by_kind set for kind 8.
            if (routine == 7 && !entryTimerDone(gs().coin_task_timer)) return;
            const uint32_t loser = gs().player_side & 1;
            // A game over shown without a time limit has no end of its own, so it is cleared
            // before the wipe starts.
            if ((routine == 8 || routine == 10) && gs().entry_state[loser].state == 8 &&
                gs().entry_state[loser].sub == 1)
                side_state_reset(loser);
            wipe_start(0);
            gs().E_No[2] = 1;
            return;
        }
        case 1:
            if (!wipe_out_wait(0)) return;
            // Routine 6 takes one more call after the wipe before it goes on to the closing part
            // below.
            if (routine == 6) {
                gs().E_No[2] = 2;
                return;
            }
            break;
        default:
            break;
    }
    // The continue offer becomes a running countdown when the next screen starts.
    if (routine == 6 && gs().entry_state[gs().player_side & 1].state == 5)
        gs().entry_state[gs().player_side & 1].state = 1;
    if (routine == 8 || routine == 10) {
        for (auto& kept : gs().kept_placement) kept[0] = kept[1] = -1;
    }
    entrySelectMode();
    entryCoinTaskDone();
    for (uint32_t side = 0; side < 2; ++side) {
        // The requests are read and cleared last, since each one decides whether its side enters.
        if (gs().join_request[side]) entryEnter(side);
        gs().join_request[side] = 0;
    }
}

// Runs the countdown for a side in state 1. The number is printed before it is changed, so a drop
// shows on the next call.
void continue_countdown(uint32_t side) {
    side &= 1;
    EntryState& entry = gs().entry_state[side];
    if (coin_message_switch() && !coin_no_continue()) {
        coin_print(gs().coin_message_column[side], 0, kEntryContinue);
        // The text is 14 characters long, so the number stands right after it. A count below 0 is
        // shown as 0.
        coin_print_number(gs().coin_message_column[side] + 14, 0,
                          uint32_t(gs().continue_count[side] < 0 ? 0 : gs().continue_count[side]));
    }
    if (entry.sub == 0) {
        entry.sub = 1;
        gs().entry_frames[side] = 60;
        return;
    }
    // A new coin restarts the count. The frame timer of 1 runs out in this same call, so 10 drops
    // to 9 at once and then holds for 60 frames.
    if (coin_in_check(side)) {
        gs().continue_count[side] = 10;
        gs().entry_frames[side] = 1;
    }
    gs().continue_hurry[side] = 0;
    bool drop;
    const uint16_t pressed = uint16_t(entry_switch(side) & ~entry_switch_prev(side));
    // A press can only hurry the count from 7 down, so the first numbers cannot be skipped.
    // Holding the button does not repeat the drop.
    if (gs().continue_count[side] < 8 && (pressed & kEntryAttackMask)) {
        gs().continue_hurry[side] = 1;
        drop = true;
    } else {
        drop = entryTimerDone(gs().entry_frames[side]);
    }
    if (!drop) return;
    --gs().continue_count[side];
    // 0 is still shown for its 60 frames; the continue expires when the count reaches -1.
    if (gs().continue_count[side] >= 0)
        gs().entry_frames[side] = 60;
    else
        continue_expired(side);
}

void continue_expired(uint32_t side) {
    side &= 1;
    std::memset(gs().beaten_stage[side], 0, sizeof gs().beaten_stage[side]);
    // Name entry and game over both count their steps from 0, so the steps left by the countdown
    // must go first.
    gs().entry_state[side].sub = gs().entry_state[side].sub2 = 0;
    continue_display_copy();
    const bool placed = records_update(side) != 0;
    if (placed)
        std::memcpy(gs().kept_placement[side], gs().side_placement[side],
                    sizeof gs().kept_placement[side]);
    // In routine 7, with the other side in state 0, the name entry or game over is put off: state
    // 3 holds the side until routine 8 or 2.
    if (gs().E_No[0] == 7 && gs().entry_state[side ^ 1].state == 0) {
        gs().entry_state[side] = EntryState{3, uint8_t(placed ? 0 : 1), 0, 0};
        return;
    }
    gs().entry_state[side].state = placed ? 2 : 8;
}

// Runs the timed game over: 30 frames of waiting, 60 with the text, 30 more without it, then the
// side is reset.
void game_over_step(uint32_t side) {
    side &= 1;
    EntryState& entry = gs().entry_state[side];
    switch (entry.sub2) {
        case 0:
            entry.sub2 = 1;
            gs().entry_frames[side] = 30;
            return;
        case 1:
            if (entryTimerDone(gs().entry_frames[side])) {
                entry.sub2 = 2;
                gs().entry_frames[side] = 60;
            }
            return;
        case 2:
            entryPrint(side, kEntryGameOver);
            if (entryTimerDone(gs().entry_frames[side])) {
                entry.sub2 = 3;
                gs().entry_frames[side] = 30;
            }
            return;
        default:
            if (!entryTimerDone(gs().entry_frames[side])) return;
            side_state_reset(side);
            // The side's play has ended: no join is offered until a screen clears the byte.
            gs().side_end[side] = 1;
            return;
    }
}

void game_over_show(uint32_t side) {
    entryPrint(side, kEntryGameOver);
}

void name_store(uint32_t side) {
    side &= 1;
    for (uint32_t table = 0; table < 4; ++table) {
        const int8_t row = gs().side_placement[side][table];
        if (row < 0 || row > 4) continue;  // a placement names a row 0-4 of its table
        // Each table has 5 rows, so table 2, row 3 is row 13 counted from the start. Three bytes
        // are copied, without a terminator.
        uint8_t* record = gs().working_records + (table * 5 + uint32_t(row)) * kRecordRowBytes;
        std::memcpy(record, gs().name_entry_name[side], 3);
    }
}

// Turns through the coin text, a pause, JOIN IN and another pause, with timers of 50. In routines
// 6 to 8 it prints blanks instead.
void side_coin_message(uint32_t side) {
    side &= 1;
    if (gs().E_No[0] >= 6 && gs().E_No[0] <= 8) {
        entryPrint(side, kEntryBlanks19);
        return;
    }
    CoinMessage& msg = gs().coin_msg[side];
    const uint32_t column = gs().coin_message_column[side];
    const CoinRec& rec = gs().coin_rec[coin_side_slot(side)];
    auto coinText = [&] {
        if (coin_mode9()) {
            entryPrint(side, "   INSERT \x02 COINS   ");
        } else if (rec.per_credit <= 1) {
            entryPrint(side, "    INSERT COIN    ");
        } else {
            entryPrint(side, "   INSERT   COINS  ");
            // Column 10 is the middle of the three spaces between INSERT and COINS.
            if (coin_message_switch())
                coin_print_digit(int32_t(column) + 10, 0, uint32_t(rec.per_credit));
        }
    };
    switch (msg.step) {
        case 0:
            // Resetting the other messages makes them start afresh when the side's credit changes
            // again.
            gs().start_msg[side].step = 0;
            gs().more_msg[side].step = 0;
            entryPrint(side, kEntryBlanks19);
            msg.timer = 1;
            msg.step = 1;
            return;
        case 1:
            if (!entryTimerDone(msg.timer)) return;
            msg.step = 2;
            msg.timer = 50;
            coinText();
            return;
        case 2:
            coinText();
            if (entryTimerDone(msg.timer)) {
                msg.step = 3;
                msg.timer = 50;
            }
            return;
        case 3:
            if (entryTimerDone(msg.timer)) {
                msg.step = 4;
                msg.timer = 50;
            }
            return;
        default:
            entryPrint(side, "      JOIN IN      ");
            if (entryTimerDone(msg.timer)) {
                msg.step = 1;
                msg.timer = 50;
            }
            return;
    }
}

void side_start_message(uint32_t side) {
    side &= 1;
    CoinMessage& msg = gs().start_msg[side];
    const char* text = coin_free_play() ? "     FREE PLAY   "
                       : side           ? "   PRESS 2P START"
                                        : "   PRESS 1P START";
    if (msg.step == 0) {
        gs().coin_msg[side].step = 0;
        gs().more_msg[side].step = 0;
        gs().wait_msg[side].step = 0;
        msg.timer = 1;
        // Step 3 gives a steady CONTINUE? in place of the blinking start text, for player_side in
        // routine 6 when continues are allowed. It then stays at 99 until another message resets
        // it to 0.
        msg.step =
            gs().E_No[0] == 6 && side == (gs().player_side & 1u) && !coin_no_continue() ? 3 : 1;
    } else if (msg.step >= 3) {
        msg.step = 99;
        entryPrint(side, kEntryContinue);
    } else {
        entryBlink(msg, [&] { entryPrint(side, text); });
    }
}

void please_wait_message(uint32_t side) {
    side &= 1;
    if (gs().E_No[0] == 6 || gs().E_No[0] == 8) return;
    CoinMessage& msg = gs().wait_msg[side];
    if (msg.step == 0) {
        gs().start_msg[side].step = 0;
        msg.timer = 1;
        msg.step = 1;
        return;
    }
    entryBlink(msg, [&] { entryPrint(side, "    PLEASE WAIT"); });
}

void more_coins_message(uint32_t side, uint32_t column, uint32_t n) {
    side &= 1;
    CoinMessage& msg = gs().more_msg[side];
    // When this returns nonzero the text below is not printed. The step is left at 2, so a later
    // call that gets past here starts in the shown phase.
    if (coin_more_message(side, n)) {
        msg.step = 2;
        return;
    }
    auto show = [&] {
        if (!coin_message_switch()) return;
        // Both texts have the same length; the space after COIN wipes the S left by COINS. The
        // digit goes into the gap at column 7.
        coin_print(int32_t(column), 0, n == 1 ? "INSERT   MORE COIN " : "INSERT   MORE COINS");
        coin_print_digit(int32_t(column) + 7, 0, n);
    };
    if (msg.step == 0) {
        msg.timer = 1;
        msg.step = 1;
        return;
    }
    entryBlink(msg, show);
}

void start_prompt_message() {
    constexpr int32_t row = 21;
    auto moreCoins = [&](int32_t cx, uint32_t n) {
        coin_print(cx, row, n == 1 ? "INSERT   MORE COIN " : "INSERT   MORE COINS");
        coin_print_digit(cx + 7, row, n);
    };
    // With one chute both sides share slot 0, so one prompt serves both.
    if (coin_chute() <= 1) {
        const int8_t credits = gs().coin_credits[0];
        const CoinRec& rec = gs().coin_rec[0];
        if (credits <= 0) {
            // The start prompt begins at column 12 but the coin text at 15, so without the blanks
            // its first three letters would remain.
            coin_print(12, row, kEntryBlanks25);
            // The test keeps the unsigned difference from wrapping: 3 coins per credit with 1 in
            // gives 2, while 1 per credit with 1 in gives 1, not 0.
            moreCoins(15, uint32_t(rec.per_credit > rec.coins ? rec.per_credit - rec.coins : 1));
        } else if (coin_mode9() && credits < 2) {
            coin_print(15, row, "INSERT 1 MORE COIN");
        } else {
            coin_print(12, row, "PRESS 1 OR 2 START BUTTON");
        }
        return;
    }
    for (uint32_t side = 0; side < 2; ++side) {
        const int32_t column = side ? 25 : 2;
        const int8_t credits = gs().coin_credits[side];
        const CoinRec& rec = gs().coin_rec[side];
        if (coin_mode9() && credits < 2) {
            coin_print(column, row, credits == 1 ? "INSERT 1 MORE COIN" : "INSERT 2 MORE COINS");
        } else if (credits <= 0) {
            coin_print(column, row, kEntryBlanks25);
            if (rec.coins) {
                moreCoins(column,
                          uint32_t(rec.per_credit > rec.coins ? rec.per_credit - rec.coins : 1));
            } else {
                // Coins per credit 1-9 select the short texts 0-8.
                const int32_t index = rec.per_credit <= 1  ? 0
                                      : rec.per_credit > 9 ? 8
                                                           : rec.per_credit - 1;
                coin_print(column, row, coin_text_short[index]);
            }
        } else {
            coin_print(column, row, side ? "PRESS 2P START BUTTON" : "PRESS 1P START BUTTON");
        }
    }
}
