/*
 * Runs a game from its start to its end as a state machine held in the shared G_No counters.
 * game_start sets up the state, and game_mode_dispatch then runs one mode routine per call. A
 * routine draws its screen, advances G_No[2] and G_No[3] as wipes, files and timers finish, and at
 * last writes the next mode to G_No[1]. Title, hand-over and select lead to the fight; a win leads
 * through a sequence, perhaps with a bonus stage, to the next fight, and a loss to the continue
 * screen or the play end. E_No is moved along at many of these changes.
 */
#include "game/logic/flow/game_modes.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/sequence_effects.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/between_match.h"
#include "game/logic/flow/bonus_score.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/ending.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/hud_gauges.h"
#include "game/logic/flow/records.h"
#include "game/logic/flow/result_screens.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/sa_gauge_disp.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint16_t kGameStartLevel = 3;  // the fighters' battle level of a fresh game

GameSettingsBytes& modesSettings() {
    return game_host().settings;
}

// The setting is a refusal, so zero means that continues are allowed.
bool modesContinues() {
    return modesSettings().cfg_no_continue == 0;
}

// A caller that wants to enter the mode at a later step writes G_No[2] after this call, as
// mode_win does for the special sequence.
void modesSetMode(uint8_t mode) {
    routine_set(gs().G_No, 1, mode);
}

// Several mode changes call this next to modesSetMode, so that both machines move on in the same
// frame.
void modesSetCoin(uint8_t routine) {
    routine_set(gs().E_No, 0, routine);
}

// Goes to the next step of the current mode with its sub-step at 0. Only the counters change: the
// switch that led here has already picked its case, so the new step first runs on a later call.
void modesStep() {
    ++gs().G_No[2];
    gs().G_No[3] = 0;
}

void modesCharSetReload(uint32_t set) {
    gfx_groups_unload_char(set);
    gfx_groups_load_char(set);
}

void modesKoSlowReset() {
    ko_slow_reset();
}

// Mode 0 and mode 12 close with the credit timeout: without credits or coins on either side for
// 1800 frames the title gives way to the attract loop.
void modesCreditTimeout() {
    // mode_title calls this after its own switch, so the title's last sub-step may have changed
    // the mode earlier in the same call.
    if (gs().G_No[1] == game_mode::kStartHandOver) return;
    // Once the title's closing wipe is done (step 2, sub-step 2 onwards) its pictures are being
    // released and the start is settled, so the timeout no longer applies. Sub-steps 0 and 1 can
    // still time out.
    if (gs().G_No[1] == game_mode::kTitle && gs().G_No[2] == 2 && gs().G_No[3] >= 2) return;
    const HostPlayBlock& play = game_host().play;
    for (uint32_t s = 0; s < 2; ++s)
        if (side_credit_count(play, s) || side_coin_count(play, s)) return;
    // game_start zeroes mode_wait, so the 1800th call without credits or coins is the one that
    // gets past this line. A credit or coin returns before the count, which pauses it without
    // clearing it.
    if (++gs().mode_wait < kCreditTimeout) return;
    attract_group_release(601);
    gs().title_loaded = 0;
    attract_restart();
    effect_pool_init();
}

// The human mark is held twice and both copies have to agree: game_start reads side_human, while
// mode_select reads the one in player_work.
void modesHumanSidesClear() {
    for (uint32_t s = 0; s < 2; ++s) {
        gs().side_human[s] = 0;
        gs().player_work[s].human = 0;
    }
}

}  // namespace

// The mode comes in by value, so a routine that writes a new mode to G_No[1] still finishes its
// own frame, layer update included. A number without a case returns before that update.
void game_mode_dispatch(uint8_t mode) {
    switch (mode) {
        case game_mode::kTitle: mode_title(); break;
        case game_mode::kSelect: mode_select(); break;
        case game_mode::kFight: mode_fight(); break;
        case game_mode::kWin: mode_win(); break;
        case game_mode::kLose: mode_lose(); break;
        case game_mode::kBetween: mode_between(); break;
        case game_mode::kPlayEnd: mode_play_end(); break;
        case game_mode::kContinue: mode_continue(); break;
        case game_mode::kEnding: mode_ending(); break;
        case game_mode::kBonus: mode_bonus(); break;
        case game_mode::kAfterBonus: mode_after_bonus(); break;
        case game_mode::kSpecial: mode_special(); break;
        case game_mode::kStartHandOver: mode_start_hand_over(); break;
        default: return;
    }
    bg_layers_update();
}

// modesSetCoin(1) below puts E_No[0] at 1, so a second call returns at once until that routine has
// moved on, and a start cannot wipe the game it has just set up.
void game_start() {
    if (gs().E_No[0] == 1) return;
    // 99 is the mode number that the play end leaves behind when it gives up the game; coming from
    // there, the sounds are not stopped.
    if (gs().G_No[1] != 99) sound_stop_all();
    attract_group_release(601);
    opening_release();
    screen_reset();
    gfx_groups_release_char(6);

    // The title's credit timeout counts up in this word, so a leftover count would shorten it.
    gs().mode_wait = 0;
    gs().screen_timer = 23;
    gs().cpu_rank = kCpuRankStart;
    // G_No[0] stays at 2 through the modes here; the last step of the play end puts it back to 1.
    routine_set(gs().G_No, 0, 2);
    modesSetCoin(1);
    routine_set(gs().D_No, 0, 0);
    gs().game_on = 1;
    gs().demo_flag = gs().fight_active = 0;
    gs().bonus_stage_kind = 0;
    gs().bonus_stage_word = 0;
    gs().demo_select = 0;
    gs().select_started = 0;
    // The title after the start waits for a start press of this game: the flag the last game's
    // title entry raised would take the title through at once, with nobody entered.
    gs().title_start_flag = 0;
    // The select of a new game starts afresh: the cursors where the set-up places them and no
    // character or super art carried over from an attract demo's select or the game before.
    char_select_reset();
    gs().play_mode = 0;
    gs().side_sa_memory[0] = gs().side_sa_memory[1] = 0xFF;
    // The play end picks the settings block that receives the working records by this index.
    gs().settings_set = 1;

    gs().last_stage = 0;

    for (uint32_t side = 0; side < 2; ++side) {
        side_state_reset(side);
        grade_stats_reset(side, 0);
        grade_stats_reset(side, 1);
        gs().side_display[side] = 0xFF;
    }
    // No placing of an earlier game leads this game's play end to the records.
    std::memset(gs().kept_placement, 0xFF, sizeof gs().kept_placement);
    gs().battle_level = kGameStartLevel;
    gs().rank_frames = kRankFrames;
    // The masks keep the two start indexes within 0 to 63 and 0 to 127: a frame counter of 200
    // gives 8 and 72.
    gs().random_index_64 = uint16_t(gs().frame_counter & 63);
    gs().random_index_128 = uint16_t(gs().frame_counter & 127);
    task_create(1, coin_task);

    // Free play passes over the title and the hand-over: each side already marked human gets its
    // play entry here, and the select follows directly, with coin routine 2 in place of the 1 set
    // above.
    if (modesSettings().cfg_free_play) {
        for (uint32_t s = 0; s < 2; ++s)
            if (gs().side_human[s] == 1) side_play_entry(game_host().play, s);
        modesSetMode(game_mode::kSelect);
        modesSetCoin(2);
    }
}

// Prepares gauges, timer, score words and messages for a fight. The callers run it once their
// closing wipe has finished and the fight is next, so the change is not seen; before a bonus stage
// it is left out.
void round_reset() {
    gs().hud_hidden = 0;
    vital_disp_reset();
    round_timer_reset(1);
    // Entry 0 of each side's row is left as it is; only entries 1 and 2 start again.
    for (auto& side : gs().score_work) side[1] = side[2] = 0;
    message_words_clear();
    bonus_reset();
    for (int32_t side = 0; side < 2; ++side) {
        stun_setup(side);
        sa_gauge_setup(side);
    }
    // The stun display's frames follow the stun lengths just built (the previous match's
    // characters may have had others).
    stun_disp_reset();
    // With game_on at 0, as in a demo, the rule flags are not asked at all and the full set-up is
    // used.
    if (gs().game_on && rule_flags_both_b18() == 1)
        sa_gauge_disp_setup();
    else
        sa_gauge_disp_setup_full();
}

// Answers whether the play end should show the records, and on true also sets records_index and
// the highlights. On false these keep their old values. A placing below zero means none, which is
// what the 0xFF fill in game_start gives.
bool ranking_qualifies() {
    if (modesSettings().cfg_event_mode) return false;
    for (uint32_t side = 0; side < 2; ++side) {
        // The highest table with a placing wins, and side 0 is searched completely before side 1.
        // If side 0 has placings in tables 1 and 2, table 2 is taken and records_index becomes 10.
        for (int32_t table = 3; table >= 0; --table) {
            if (gs().kept_placement[side][table] < 0) continue;
            gs().records_index = uint8_t(table * 5);
            if (side == 0) {
                // Side 1's placing in the same table goes along, even when it has none there; -1
                // is then stored as 255.
                gs().records_highlight[0] = uint8_t(gs().kept_placement[0][table]);
                gs().records_highlight[1] = uint8_t(gs().kept_placement[1][table]);
            } else {
                // Side 0 had no placing in any table, so its highlight is not written here.
                gs().records_highlight[1] = uint8_t(gs().kept_placement[1][table]);
            }
            return true;
        }
    }
    return false;
}

// Kind 21 has the fixed stage 12. Other kinds use the stage of the side opposite bonus_side, so
// bonus_side 0 reads side_stage[1], and a stage number outside the table becomes 0.
uint8_t bonus_stage_pick(uint8_t kind, uint32_t bonus_side) {
    if (kind == 21) return 12;
    // The select writes the stages; one past the table would wait for its files for ever.
    const uint8_t stage = gs().side_stage[(bonus_side & 1) ^ 1];
    return stage < kBgStages ? stage : 0;
}

// ---- Mode 0: title after the game start -------------------------------------------------------

void mode_title() {
    // Step 0 waits for the title, step 1 shows it until the start flag is raised, and step 2
    // closes it in sub-steps of G_No[3].
    switch (gs().G_No[2]) {
        case 0:
            if (attract_title_wait()) modesStep();
            break;
        case 1:
            notice_lines_draw();
            title_draw(1);
            if (gs().title_start_flag) modesStep();
            break;
        case 2:
            switch (gs().G_No[3]) {
                case 0:
                    title_draw(1);
                    notice_lines_draw();
                    wipe_start(0);
                    ++gs().G_No[3];
                    break;
                case 1:
                    title_draw(1);
                    if (wipe_out_wait(0)) {
                        gs().screen_wait = 23;
                        ++gs().G_No[3];
                    }
                    break;
                case 2:
                    // From here on the wipe is run each frame without asking for its answer. The
                    // sub-steps only spread the release and the reload of the pictures over
                    // successive frames.
                    wipe_out_wait(0);
                    ++gs().G_No[3];
                    break;
                case 3:
                    wipe_out_wait(0);
                    attract_group_release(601);
                    ++gs().G_No[3];
                    break;
                case 4:
                    wipe_out_wait(0);
                    gfx_groups_release_char(2);
                    gfx_groups_load_char(2);
                    ++gs().G_No[3];
                    break;
                default:
                    wipe_out_wait(0);
                    sound_request(65);
                    modesSetMode(game_mode::kStartHandOver);
                    task_create(3, menu_task);
                    break;
            }
            break;
        default:
            break;
    }
    background_draw();
    effect_layers_screen();
    modesCreditTimeout();
}

// ---- Mode 1: character select -----------------------------------------------------------------

void mode_select() {
    versus_flag_update();
    background_draw();
    effect_layers_screen();
    switch (gs().G_No[2]) {
        case 0:
            // The set-up waits until the wipe has closed over the screen before, since
            // screen_reset would otherwise be seen.
            if (!wipe_out_wait(0)) break;
            modesStep();
            bgm_set_half_volume(0);
            sound_request(53);
            gs().round_suspend = 0;
            gs().seq_skip = 0;
            gs().random_index_128 = uint16_t(gs().blink_clock);
            gs().random_index_64b = uint16_t(gs().blink_clock);
            modesKoSlowReset();
            screen_reset();
            gs().select_opening_step = 0;
            break;
        case 1:
            if (wipe_out_wait(0)) modesStep();
            break;
        case 2:
            if (!char_select_run()) break;
            gs().bonus_stage_word = 0;
            wipe_start(0);
            modesStep();
            break;
        default:
            // The select goes on running under the closing wipe; its answer has already been used
            // in step 2.
            char_select_run();
            if (!wipe_out_wait(0)) break;
            round_reset();
            gs().screen_wait = 5;
            modesCharSetReload(3);
            if (gs().game_on) {
                modesSetMode(game_mode::kFight);
                modesSetCoin(4);
                for (uint32_t s = 0; s < 2; ++s)
                    if (gs().player_work[s].human) {
                        gs().side_chosen[s] = -1;
                        gs().select_decided[s] = 0xFFFF;
                    }
                // Versus holds only when humans play both fighters; one human against the CPU
                // gives 0.
                gs().versus_flag = gs().player_work[0].human && gs().player_work[1].human ? 1 : 0;
            } else {
                // Outside a game the mode is not changed here: demo_select marks the select as
                // finished, and neither side counts as human in what follows.
                gs().demo_select = 1;
                modesHumanSidesClear();
                gs().versus_flag = 0;
            }
            break;
    }
}

// ---- Modes 3 and 4: win and lose screens ------------------------------------------------------

void mode_win() {
    background_draw();
    effect_layer_run(4);
    effect_layer_run(5);
    // Until the win screen reports its end nothing below runs, so the hand-over is done once, on
    // its last frame.
    if (!win_screen_task()) return;
    gs().G_No[3] = 0;
    // In the event mode a won match ends the play, with no sequence and no next fight.
    if (modesSettings().cfg_event_mode) {
        modesSetMode(game_mode::kPlayEnd);
        modesSetCoin(8);
        return;
    }
    if (gs().special_match[gs().deciding_side & 1]) {
        modesSetMode(game_mode::kSpecial);
        // Step 3 is the special sequence's entry for coming from a win screen: it closes that
        // screen with a wipe first. It is written after the mode so that setting the mode cannot
        // undo it.
        gs().G_No[2] = 3;
    } else {
        modesSetMode(game_mode::kBetween);
    }
    modesSetCoin(9);
    gs().screen_wait = 24;
    // The entry state is started for player_side only if a human fought the round there and
    // continues are allowed. mode_lose sets the same state without asking for a human.
    if (modesContinues() && gs().round_human[gs().player_side & 1]) {
        gs().entry_state[gs().player_side & 1] = EntryState{1, 0, 0, 0};
    }
}

void mode_lose() {
    background_draw();
    effect_layer_run(4);
    effect_layer_run(5);
    // The lose screen belongs to step 0 alone; at any other step only the drawing above goes on.
    if (gs().G_No[2] != 0 || !lose_screen_task()) return;
    gs().G_No[3] = 0;
    // In the event mode the round flow has ended the loser's continue already (no side joins).
    if (modesContinues() && !modesSettings().cfg_event_mode) {
        modesSetCoin(7);
        gs().entry_state[gs().player_side & 1] = EntryState{1, 0, 0, 0};
        modesSetMode(game_mode::kContinue);
    } else {
        modesSetMode(game_mode::kPlayEnd);
        modesSetCoin(8);
    }
}

// ---- Modes 5, 10 and 11: between-match sequences ----------------------------------------------

namespace {

void modesSequenceReset() {
    between_seq_reset();
    // The won match's pictures have left (the marks its closing set sent them away).
    gs().flow_marks[2] = gs().flow_marks[3] = 0;
    gs().seq_skip = 0;
    modesKoSlowReset();
}

// The sequence's own step: when it is done the closing wipe starts.
void modesSequenceRun(int32_t (*sequence)()) {
    // The sequence is called once a frame and returns nonzero when it is done; the closing wipe
    // starts in that same frame.
    if (!sequence()) return;
    wipe_start(0);
    modesStep();
}

// Steps 0-2 shared by the sequences before a fight or the bonus stage; mode 5 first asks whether
// a bonus stage comes (its sequence then starts at the bonus screen).
void modesSequenceSteps(int32_t (*sequence)()) {
    switch (gs().G_No[2]) {
        case 0:
            modesStep();
            modesSequenceReset();
            // Only mode 5 passes between_seq_run_won, so the special sequence never asks for a
            // bonus stage. seq_step is set after modesSequenceReset so that the reset cannot
            // overwrite it.
            if (sequence == between_seq_run_won && bonus_stage_decide()) gs().seq_step = 6;
            break;
        case 1:
            modesSequenceRun(sequence);
            break;
        case 2:
            // Keeps the sequence moving while the wipe closes over it; whether it is done no
            // longer matters.
            sequence();
            if (!wipe_out_wait(0)) break;
            gs().screen_wait = 24;
            modesCharSetReload(3);
            // Before a bonus stage the round set-up is left to mode_after_bonus, which does it
            // ahead of the next fight.
            if (!gs().bonus_stage_kind) round_reset();
            bgm_stop();
            modesSetCoin(4);
            if (gs().bonus_stage_kind) {
                modesSetMode(game_mode::kBonus);
            } else {
                gs().bonus_stage_word = 0;
                modesSetMode(game_mode::kFight);
            }
            break;
        default:
            break;
    }
}

}  // namespace

void mode_between() {
    background_draw();
    effect_layers_screen();
    versus_flag_update();
    modesSequenceSteps(between_seq_run_won);
}

void mode_special() {
    background_draw();
    effect_layers_screen();
    versus_flag_update();
    // There are two ways in. Step 0 starts the sequence directly; step 3 resets it and wipes the
    // old screen away, step 4 waits for that wipe and then goes to step 1, passing over step 0
    // because the reset is already done. Steps 1 and 2 are the shared ones.
    switch (gs().G_No[2]) {
        case 0:
            // With the kind at 0 the shared step 2 always goes on to the fight and not to the
            // bonus stage.
            gs().bonus_stage_kind = 0;
            modesSequenceSteps(between_seq_run_special);
            break;
        case 3:
            modesSequenceReset();
            gs().bonus_stage_kind = 0;
            wipe_start(0);
            modesStep();
            break;
        case 4:
            if (!wipe_out_wait(0)) break;
            gs().G_No[2] = 1;
            gs().G_No[3] = 0;
            gs().screen_wait = 24;
            break;
        default:
            modesSequenceSteps(between_seq_run_special);
            break;
    }
}

void mode_after_bonus() {
    background_draw();
    effect_layers_screen();
    // Has its own steps because the reset must wait for the wipe that closes the bonus stage, and
    // because a fight is the only way on from here.
    switch (gs().G_No[2]) {
        case 0:
            if (!wipe_out_wait(0)) break;
            modesSequenceReset();
            modesStep();
            break;
        case 1:
            modesSequenceRun(between_seq_run_bonus);
            break;
        default:
            between_seq_run_bonus();
            if (!wipe_out_wait(0)) break;
            round_reset();
            bgm_stop();
            modesSetMode(game_mode::kFight);
            modesSetCoin(4);
            gs().bonus_stage_word = 0;
            modesCharSetReload(3);
            break;
    }
}

// ---- Mode 6: play end -------------------------------------------------------------------------

void mode_play_end() {
    background_draw();
    effect_layers_screen();
    // A suspended round holds the whole play end at its current step while the background and
    // effects are still drawn.
    if (gs().round_suspend) return;
    switch (gs().G_No[2]) {
        case 0:
            gs().side_sa_memory[gs().human_side & 1] = 0xFF;
            result_screens_reset();
            gs().demo_flag = 0;
            gs().cpu_rank = kCpuRankStart;
            modesSetCoin(8);
            gs().sequence_step = 0;
            gfx_group_load(13);
            modesStep();
            break;
        case 1:
            if (!play_end_sequence()) break;
            gs().mode_wait = 60;
            // Step 2 shows the records and step 3 passes them by. ranking_qualifies has already
            // chosen the table and highlights when it answers true.
            gs().G_No[2] = ranking_qualifies() ? 2 : 3;
            gs().G_No[3] = 0;
            break;
        case 2:
            if (!records_screen_run()) break;
            // A count of 1 runs out on the next call, so after the records the wipe follows
            // without the longer wait of the direct path.
            gs().mode_wait = 1;
            modesStep();
            break;
        case 3:
            // The first test keeps a count of 0 from wrapping round. With 60 the line breaks off
            // 59 times and the 60th call starts the wipe.
            if (gs().mode_wait && --gs().mode_wait) break;
            wipe_start(0);
            modesStep();
            break;
        case 4: {
            if (!wipe_out_wait(0)) break;
            gs().screen_wait = 24;
            gs().seq_skip = 0;
            message_words_clear();
            side_state_reset(gs().player_side);
            grade_stats_reset(gs().player_side, 0);
            grade_stats_reset(gs().player_side, 1);
            // If either side is marked here, the play goes on with a new select: each side with a
            // join request gets its play entry and both human marks, and the end of the game below
            // is not reached.
            if (gs().join_blocked[0] || gs().join_blocked[1]) {
                for (uint32_t s = 0; s < 2; ++s) {
                    if (!gs().join_request[s]) continue;
                    side_play_entry(game_host().play, s);
                    gs().side_human[s] = 1;
                    gs().player_work[s].human = 1;
                }
                modesSetMode(game_mode::kSelect);
                modesSetCoin(2);
                break;
            }
            // Only the records part of the block is replaced; its other settings stay. The modulo
            // keeps the index inside the blocks.
            std::memcpy(gs().settings_block[gs().settings_set % kSettingsBlocks] + kRecordsOffset,
                        gs().working_records, kRecordsBytes);
            // Step 6 has no case of its own and so falls to the default, which leaves the game.
            gs().G_No[2] = 6;
            gs().G_No[3] = 0;
            break;
        }
        default:
            if (!wipe_out_wait(0)) break;
            gs().G_No[0] = 1;
            gs().G_No[1] = 99;
            gs().G_No[2] = gs().G_No[3] = 0;
            // Taking E_No[0] off 1 matters for the next start, as game_start returns at once while
            // it is 1.
            routine_set(gs().E_No, 0, 0);
            gs().E_No[1] = 99;
            routine_set(gs().D_No, 0, 0);
            task_create(1, coin_task);
            gfx_groups_release_char(5);
            gfx_groups_load_char(5);
            screen_reset();
            break;
    }
}

// ---- Mode 7: continue screen ------------------------------------------------------------------

void mode_continue() {
    background_draw();
    effect_layers_screen();
    // No coin routine is set along with the mode here, because step 0 of the play end sets routine
    // 8 itself.
    if (gs().G_No[2] == 0 && continue_screen_run()) modesSetMode(game_mode::kPlayEnd);
}

// ---- Mode 8: ending ---------------------------------------------------------------------------

void mode_ending() {
    background_draw();
    switch (gs().G_No[2]) {
        case 0:
            if (!wipe_out_wait(0)) break;
            gs().ending_side = gs().deciding_side & 1;
            gs().shown_streak = gs().win_streak[gs().ending_side];
            gs().demo_flag = 0;
            modesStep();
            grade_rank_bonus(gs().ending_side);
            // The total is read after grade_rank_bonus, so whatever that adds to the score is in
            // the number shown.
            gs().shown_score = side_total_score(gs().ending_side);
            gfx_groups_release_char(6);
            // Task 3 is the slot in which the title creates the menu task.
            task_kill(3);
            task_kill(4);
            all_play_end(game_host().play);
            break;
        case 1:
            // The fade is not started before the ending reports its end. If the fade cannot start
            // yet, the step stays and both are called again on the next frame.
            if (ending_run(gs().ending_char) && fade_program_start(9)) modesStep();
            break;
        case 2:
            if (!fade_program_step()) break;
            modesStep();
            gs().mode_wait = 10;
            gs().ending_seen = 1;
            break;
        default:
            if (gs().mode_wait && --gs().mode_wait) break;
            modesSetMode(game_mode::kPlayEnd);
            modesSetCoin(8);
            // Both resets have to come before the beaten_stage mark below, as they clear that flag
            // with the rest of the side.
            side_state_reset(0);
            side_state_reset(1);
            // The side has finished the game: the play end shows the winner's screen and its end
            // pieces for it (the next game start clears the flag with the rest of the side).
            gs().beaten_stage[gs().deciding_side & 1][0] = 1;
            modesHumanSidesClear();
            gs().side_display[0] = gs().side_display[1] = 0xFF;
            gfx_groups_release_char(6);
            screen_reset();
            // The ending left the layers on its own pictures; the play end's pictures are placed
            // from the middle of the screen's picture, as after a match.
            result_view_reset();
            // The ending's scenes took the pictures' bank and rows: the game over's banner is
            // drawn from the screens' own, which no win or lose screen loads after an ending.
            result_pictures_load();
            break;
    }
    effect_layer_run(4);
}

// ---- Mode 9: bonus stage ----------------------------------------------------------------------

namespace {

// The bonus stage's pictures: the overlays, the set's title (kind 21) and the closing delayed
// action.
void modesBonusOverlays(uint16_t kind) {
    // Kind 21 has its title in the place at 120, so the second overlay and the closing action move
    // on to 180.
    if (kind == 21) {
        effect_23_spawn_overlay(60, 5);
        effect_spawn(0xC0, nullptr, 120);
        effect_23_spawn_overlay(180, 7);
        effect_3a_spawn_delayed_action(6, 180, 0xA1);
    } else {
        effect_23_spawn_overlay(60, 6);
        effect_23_spawn_overlay(120, 7);
        effect_3a_spawn_delayed_action(6, 120, 0xA1);
    }
}

}  // namespace

// The bonus stage: its set-up, the stage's files, the opening wipe, the special battle until the
// round flow reports its end, the closing wipe and the hand-over to the after-bonus sequence.
void mode_bonus() {
    switch (gs().G_No[2]) {
        case 0: {
            background_draw();
            if (!wipe_out_wait(0)) break;
            screen_reset();
            // bonus_stage_word is the copy that the running stage is read from; mode_after_bonus
            // clears it when the next fight is due.
            gs().bonus_stage_word = gs().bonus_stage_kind;
            modesStep();
            gs().battle_frame_counter = 0;
            gs().demo_flag = gs().demo_select = gs().fight_active = 0;
            gs().mode_wait = 19;
            modesKoSlowReset();
            hit_list_clear();
            bonus_stage_clear();
            const uint32_t side = gs().human_side & 1;
            const uint8_t stage = bonus_stage_pick(gs().bonus_stage_kind, side);
            // The stage is written to the human's own side because step 1 looks there for the
            // files to wait for. With human_side 0, a kind other than 21 and side_stage[1] at 7,
            // side_stage[0] becomes 7 and, if its files are not ready, group 27 is requested.
            gs().side_stage[side] = stage;
            // The next step waits for this stage's files; the sequence before asked only for the
            // bonus kind's set, and the thrower's stage 12 is another one.
            if (!file_group_ready(stage)) file_queue_request_group_c2(uint16_t(stage + 20));
            bonus_battle_setup();
            break;
        }
        case 1:
            background_draw();
            wipe_out_wait(0);
            // Here the count is tested before it is lowered, so 19 gives 19 waiting calls and the
            // 20th goes on to the file test.
            if (gs().mode_wait) {
                --gs().mode_wait;
                break;
            }
            if (!file_group_ready(gs().side_stage[gs().human_side & 1])) break;
            modesStep();
            message_words_clear();
            if (gs().bonus_stage_word == 21) bonus_pattern_select((gs().human_side & 1) ^ 1);
            modesBonusOverlays(gs().bonus_stage_word);
            bg_main();
            wipe_start(0);
            // The stage runs its first frame before the opening wipe begins to show it.
            bonus_stage_frame();
            break;
        case 2:
            bonus_stage_frame();
            if (!wipe_in_wait(0)) break;
            modesStep();
            gs().screen_pause = 0;
            break;
        case 3:
            // This is the one step that uses the answer of bonus_stage_frame: nonzero means that
            // the battle has ended. In the steps around it the stage is only kept running under
            // the wipes.
            if (!bonus_stage_frame()) break;
            gs().screen_wait = 24;
            gs().seq_skip = 1;
            wipe_start(0);
            modesStep();
            break;
        case 4:
            bonus_stage_frame();
            if (!wipe_out_wait(0)) break;
            modesStep();
            gs().mode_wait = 3;
            bgm_stop();
            message_words_clear();
            effect_layer6_request_end();
            break;
        default:
            wipe_out_wait(0);
            bonus_stage_frame();
            // The count of 3 set in step 4 gives two more frames of the stage, and the third call
            // hands over.
            if (gs().mode_wait && --gs().mode_wait) break;
            gs().screen_wait = 24;
            gs().after_bonus = 1;
            gs().battle_kind = 0;
            screen_reset();
            modesSetMode(game_mode::kAfterBonus);
            modesSetCoin(9);
            break;
    }
    bg_layer_matrix(3);  // the screen layer of the counters, as in the fights
}

// ---- Mode 12: game-start hand-over ------------------------------------------------------------

void mode_start_hand_over() {
    switch (gs().G_No[2]) {
        case 0:
            // Nothing in this routine leaves step 0; it idles until G_No[2] is moved on from
            // outside, while the background and effects below are still drawn.
            break;
        case 1:
            wipe_start(0);
            bgm_fade_out(4096);
            modesStep();
            break;
        default:
            if (!wipe_out_wait(0)) break;
            modesSetMode(game_mode::kSelect);
            gs().screen_wait = 23;
            gs().cpu_rank = kCpuRankStart;
            effect_pool_init();
            // Ends the menu task that the title created in this slot, now that the select takes
            // over.
            task_kill(3);
            break;
    }
    background_draw();
    effect_layers_screen();
    for (uint32_t n = 0; n < 3; ++n) {
        bg_layer_apply_quake(n);
        bg_plane_update(n);
    }
    bg_layer_matrix(0);
}
