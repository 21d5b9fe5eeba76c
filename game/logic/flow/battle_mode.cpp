#include "game/logic/flow/battle_mode.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/round_announce.h"
#include "game/logic/effects/round_end_numbers.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/screen_overlays.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/tally_texts.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/random_stream.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/battle_bytes.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/bg_routine.h"

uint16_t round_phase_timer;
uint8_t round_flow_result;
uint8_t hud_on;
uint8_t round_count;
uint8_t round_wins[2];
uint8_t perfect_count[2];
uint8_t straight_wins[2];
uint8_t round_perfect;
uint8_t match_over_display;
uint8_t round_end_display;
uint32_t perfect_bonus[2];
uint32_t vitality_bonus[2];
uint32_t time_bonus[2];
uint32_t match_win_bonus;
uint32_t match_start_score[2];
uint32_t match_final_score;
uint16_t rank_frames;
uint8_t fighter_round_mode;
uint16_t battle_level = 3;
uint8_t special_stage_byte;
uint8_t music_ramp_state;
uint8_t music_ramp_count;
uint8_t music_volume_offset;
uint8_t music_ramp_running;
uint8_t music_cue;
uint8_t tally_shown;
uint16_t bonus_objects;
uint8_t bonus_grade;
uint8_t bonus_frame_byte;

namespace {

constexpr uint8_t kBmSpecialStage = 17;
constexpr uint8_t kBmBonusStageA = 20;
constexpr uint8_t kBmBonusStageB = 21;
constexpr uint16_t kBmVersusStreakMax = 999;
constexpr uint16_t kBmSoundTallyStep = 100;
constexpr int16_t kBmTallyPart = 0x60;  // screen parts of the tally numbers, one per line
constexpr int16_t kBmTallyLabel = round_end_tally::kFirstLabel;  // the perfect bonus's label

constexpr uint16_t kBmTallyWaitLimit = 180;  // frames the tally waits for its lines at most

uint8_t bm_tally_lines;   // lines of the shown tally
uint16_t bm_tally_wait;   // frames waited for the lines
uint8_t bm_music_faded;  // the round flow has faded the music out this round

constexpr uint32_t kBmObjectPoints = 1000;  // a bonus object's points
constexpr int16_t kBmBonusLabel = 7;        // the tally label of the bonus round
constexpr uint16_t kBmTallyAttr = 15;
uint32_t bm_bonus_final;  // the side's score once every object has been counted
uint8_t bm_bonus_shown;   // the bonus tally's texts are up
constexpr uint16_t kBmSoundCueStart = 56;
constexpr uint16_t kBmSoundJudgement = 154;
constexpr int16_t kBmJudgementDisplay = 0xc2;
constexpr uint8_t kBmPauseHold = 0xFF;
constexpr uint8_t kBmStageBankKey = 6;  // the memory key of the stage file group's entries
constexpr uint8_t kBmStageMusicFirst = 1;  // the stage's music is this code + the stage
constexpr uint8_t kBmSpecialMusic = 17;

uint8_t& bmPhase() {
    return round_flow_no[0];
}
uint8_t& bmSub() {
    return round_flow_no[1];
}
uint8_t& bmStep() {
    return round_flow_no[2];
}

void bmPhaseSet(uint8_t p, uint8_t s = 0) {
    round_flow_no[0] = p;
    round_flow_no[1] = s;
    round_flow_no[2] = round_flow_no[3] = 0;
}

void bmSubSet(uint8_t s) {
    round_flow_no[1] = s;
    round_flow_no[2] = round_flow_no[3] = 0;
}

uint32_t bmWinner() {
    return uint32_t(round_winner) & 1;
}
uint32_t bmLoser() {
    return bmWinner() ^ 1;
}
bool bmOneP() {
    return versus_flag == 0;
}
bool bmWinnerHuman() {
    return round_human[bmWinner()] != 0;
}
bool bmMatchWon() {
    return round_wins[bmWinner()] >= rounds_needed();
}
uint8_t bmStageNow() {
    return side_stage[human_side & 1];
}

// Counts the phase timer down; true once it is 0.
bool bmCountdown() {
    if (round_phase_timer) --round_phase_timer;
    return round_phase_timer == 0;
}

// The pad that skips the result displays: the winner's in versus, else the human side's.
uint16_t bmSkipPad() {
    uint32_t side;
    if (versus_flag)
        side = bmWinner();
    else
        side = round_human[0] ? 0 : 1;
    return side ? p2sw : p1sw;
}

// Decrements the timer; done at 0, or when an attack button is held within the threshold.
bool bmSkippable(uint16_t threshold) {
    if (round_phase_timer) --round_phase_timer;
    if (round_phase_timer == 0) return true;
    return (bmSkipPad() & kAttackButtons) && round_phase_timer <= threshold;
}

bool bmButtonCut() {
    if (attack_held && round_phase_timer > 1) round_phase_timer = 1;
    return bmCountdown();
}

void bmStageMusicStart() {
    const uint8_t stage =
        bmOneP() && bmStageNow() == kBmSpecialStage ? kBmSpecialMusic : bmStageNow();
    sound_request(uint16_t(kBmStageMusicFirst + stage));
}

void bmMusicRampStart() {
    if (!music_ramp_running) {
        music_ramp_state = 1;
        music_ramp_count = 150;
    }
    music_volume_apply(-128);
}

void bmMusicRampAndCue() {
    if (music_ramp_state == 1) {
        if (music_ramp_count == 0 || --music_ramp_count == 0) {
            music_ramp_state = 2;
            music_volume_offset = 128;
            music_ramp_count = 1;
        }
    } else if (music_ramp_state == 2) {
        if (--music_ramp_count == 0) {
            music_ramp_count = 2;
            if (++music_volume_offset == 0) music_ramp_state = 0;
        }
        if (!bgm_fading()) music_volume_apply(int8_t(music_volume_offset));
    }
    switch (music_cue) {
        case 1:
        case 2:
            bmStageMusicStart();
            music_cue = 0;
            break;
        case 3:
        case 4:
            sound_request(kBmSoundCueStart);
            music_cue = 0;
            break;
        default:
            break;
    }
}

void bmRoundEndBytesClear() {
    round_result_ready = round_player_done = 0;
    battle_fx_end = 0;  // the last judgement display's
    round_over = 0;
    finish_flags = 0;
    round_perfect = 0;
    bm_music_faded = 0;
    match_over_display = round_end_display = 0;
    round_message_req = 0;
    std::memset(message_done, 0, sizeof message_done);  // the last round's messages are over
}

// ---- Round end bookkeeping ----------------------------------------------------------------------

void bmPerfectCheck() {
    const PlayerWork& w = player_work[bmWinner()];
    if (w.vitality != int16_t(full_vitality ? full_vitality : 160)) return;
    if (perfect_count[bmWinner()] < 255) ++perfect_count[bmWinner()];
    finish_flags |= 2;
    round_perfect = 1;
    round_mark_set(bmWinner(), round_wins[bmWinner()], round_mark::kPerfect);
}

void bmRankUpdate() {
    if (round_human[bmWinner()] && !round_human[bmLoser()]) {
        cpu_rank = int16_t(cpu_rank + kRankStep > cpu_rank_ceiling ? cpu_rank_ceiling
                                                                   : cpu_rank + kRankStep);
    } else if (!round_human[bmWinner()]) {
        cpu_rank = int16_t(cpu_rank < int16_t(kRankStep) ? 0 : cpu_rank - kRankStep);
    }
}

void bmMatchWinCounters() {
    if (!bmMatchWon() || !versus_flag) return;
    win_streak[bmLoser()] = 0;
    if (win_streak[bmWinner()] < kBmVersusStreakMax) ++win_streak[bmWinner()];
}

void bmStageHistory(uint32_t w) {
    const uint8_t stage = bmStageNow();
    const uint8_t count = side_stage_count[w];
    if (count < sizeof side_stage_history[w]) side_stage_history[w][count] = stage;
    if (stage == kBmSpecialStage) {
        beaten_stage[w][kBmSpecialStage] = count;
    } else {
        if (side_stage_count[w] < 255) ++side_stage_count[w];
        if (stage < kBeatenStages) beaten_stage[w][stage] = 1;
    }
}

void bmMatchEndBookkeeping() {
    if (!bmMatchWon()) {
        score_work[bmLoser()][0] = round_start_score[bmLoser()];
        return;
    }
    const uint32_t w = bmWinner(), l = bmLoser();
    deciding_side = uint8_t(w);
    player_side = uint8_t(l);
    if (!bmOneP()) return;
    if (bmWinnerHuman()) {
        side_saved_rank[w] = uint16_t(cpu_rank);
        for (int8_t& p : side_placement[l]) p = -1;
        side_sa_memory[w] = 0xFF;
        bmStageHistory(w);
        if (round_wins[l]) straight_wins[w] = 0;
        if (battle_level < 7) ++battle_level;
    } else {
        score_work[l][0] = match_start_score[l];
        side_saved_rank[l] = uint16_t(cpu_rank);
        win_streak[l] = 0;
    }
}

// The round's won: mark, statistics, wins and the match's bookkeeping. The judgement's round
// leaves the match win counters to the round-won phase's sub-phase 8.
void bmRoundWon(uint8_t mark) {
    round_mark_set(bmWinner(), round_wins[bmWinner()], mark);
    bmPerfectCheck();
    if (round_wins[bmWinner()] < 255) ++round_wins[bmWinner()];
    bmRankUpdate();
    bmMatchEndBookkeeping();
    if (mark != round_mark::kJudgement) bmMatchWinCounters();
}

void bmFinishSoundAndMark() {
    uint8_t mark = round_mark::kWin;
    if (finish_flags & 0x200) {
        mark = round_mark::kSuper;
        sound_request(121);
    } else if (finish_flags & 0x180) {
        bmMusicRampStart();
        mark = round_mark::kSpecial;
    } else if (finish_flags & 0x800) {
        bmMusicRampStart();
        mark = round_mark::kSpecial;
    } else {
        sound_request(121);
    }
    sound_request(140);
    bmRoundWon(mark);
}

void bmPhaseDecide() {
    switch (round_result) {
        case 0:
            bmPhaseSet(round_phase::kWon);
            bmFinishSoundAndMark();
            break;
        case 1:
            sound_request(121);
            sound_request(139);
            if (round_wins[0] == round_wins[1] && round_wins[0] == rounds_setting()) {
                bmPhaseSet(round_phase::kJudgement);
                break;
            }
            finish_flags |= 0x400;
            bmPhaseSet(round_phase::kDoubleKo);
            for (uint32_t s = 0; s < 2; ++s) {
                round_mark_set(s, round_wins[s], round_mark::kDoubleKo);
                if (round_wins[s] < 255) ++round_wins[s];
            }
            if (round_wins[0] >= rounds_needed())
                round_winner = 0;
            else if (round_wins[1] >= rounds_needed())
                round_winner = 1;
            round_loser = uint8_t(bmWinner() ^ 1);
            bmMatchEndBookkeeping();
            bmMatchWinCounters();
            break;
        default:
            sound_request(143);
            if (player_work[0].vitality == player_work[1].vitality) {
                bmPhaseSet(round_phase::kJudgement);
                break;
            }
            finish_flags |= 1;
            bmPhaseSet(round_phase::kWon);
            bmRoundWon(round_mark::kWin);
            break;
    }
}

// ---- Phases -------------------------------------------------------------------------------------

void bmPhaseSetup() {
    wipe_out_wait(0);
    hit_list_clear();
    bmPhaseSet(bmStageNow() == kBmBonusStageA || bmStageNow() == kBmBonusStageB
                   ? round_phase::kBonus
                   : round_phase::kStart);
    intro_reset();
    perfect_bonus[0] = perfect_bonus[1] = vitality_bonus[0] = vitality_bonus[1] = 0;
    time_bonus[0] = time_bonus[1] = match_win_bonus = 0;
    special_match[0] = special_match[1] = 0;
    round_perfect = 0;
    hud_on = 0;
    cpu_control_on = 0;
    for (uint32_t s = 0; s < 2; ++s) round_human[s] = player_work[s].human;
    if (bmOneP()) {
        const uint32_t h = human_side & 1;
        if (round_count == 0) {
            cpu_rank = int16_t(side_saved_rank[h] ? side_saved_rank[h] : cpu_rank);
            match_start_score[h] = score_work[h][0];
        }
        special_stage_byte = bmStageNow() == kBmSpecialStage ? 2 : 0;
    }
    if (round_count == 0) music_cue = 1;
    message_words_clear();
    for (uint32_t s = 0; s < 2; ++s) grade_stats_reset(s, versus_flag);
    task_create(4, [](TaskSlot*) {});
}

void bmPhaseStart() {
    switch (bmSub()) {
        case 0:
            wipe_out_wait(0);
            round_message_req = 0;
            if (demo_flag) {
                bmSubSet(2);
                break;
            }
            if (screen_wait) --screen_wait;
            if (screen_wait == 0) {
                bmSubSet(1);
                wipe_start(0);
            }
            break;
        case 1:
            if (wipe_in_wait(0)) bmSubSet(2);
            break;
        case 2:
            if (effect_54_spawn() != 0) break;
            pause_byte = 0;
            bmRoundEndBytesClear();
            for (uint32_t s = 0; s < 2; ++s) round_start_score[s] = score_work[s][0];
            timer_frozen = 0;
            bmSubSet(3);
            break;
        case 3:
            if (intro_progress < 2 || bg_hold) break;
            intro_reset();
            bg9_rise_state = 0;
            if (pl_phase == 0 && pl_sub == 1) {
                bmSubSet(4);
                screen_flow_flags = 0;
                effect_70_spawn();
            }
            break;
        default:
            switch (bmStep()) {
                case 0:
                    if (round_count != 0) {
                        bmStep() = 3;
                        break;
                    }
                    bmStep() = 1;
                    round_phase_timer = 3;
                    pause_byte = 1;
                    hud_on = 1;
                    break;
                case 1:
                    if (!bmCountdown()) break;
                    bmStep() = 2;
                    message_words_clear();
                    break;
                case 2:
                    pause_byte = 0;
                    bmStep() = 3;
                    break;
                default:
                    if (!screen_flow_flags) break;
                    hud_on = 1;
                    bmPhaseSet(round_phase::kFight);
                    fight_active = 1;
                    cpu_control_on = 1;
                    vital_tick_a = 50;
                    vital_tick_b = 40;
                    if (bmOneP() && side_stage_count[human_side & 1] == 0 && round_count == 0)
                        music_cue = 2;
                    if (demo_flag) effect_3a_spawn_delayed_action(10, 60, 0);
                    break;
            }
            break;
    }
}

void bmPhaseFight() {
    if (!game_on || !round_result_ready) return;
    round_over = 1;
    bmPhaseSet(round_phase::kDecide);
    pause_byte = kBmPauseHold;
    fight_active = 0;
    cpu_control_on = 0;  // the next round's fighters wait for its fight call
    timer_frozen = 1;
    if (!bmOneP()) return;
    const uint32_t h = human_side & 1;
    if (round_result == 0 && !round_human[bmWinner()] && lost_matches[bmLoser()] < 255)
        ++lost_matches[bmLoser()];
    if (round_result == 1 && lost_matches[h] < 255) ++lost_matches[h];
    // A time over with unequal life won by the computer (equal life goes to the judgement).
    if (round_result == 2 && player_work[0].vitality != player_work[1].vitality &&
        !round_human[bmWinner()] && lost_matches[bmLoser()] < 255)
        ++lost_matches[bmLoser()];
}

// A side's judgement points: the round's four sub-scores, both sides taken alike as no winner.
int32_t bmJudgementPoints(uint32_t side) {
    return grade_score_offence(side) + grade_score_defence(side, 0) +
           grade_score_technique(side) + grade_score_finish(side, 0);
}

// The side that started the game. With both sides human the select marks the home byte 0x99;
// the starter is then the side that did not join last.
uint32_t bmHomeSide() {
    return home_side < 2 ? home_side : (entry_side & 1) ^ 1;
}

void bmJudgementDecide() {
    const int32_t a = bmJudgementPoints(0), b = bmJudgementPoints(1);
    if (a != b)
        round_winner = a > b ? 0 : 1;
    else if (bmOneP())
        round_winner = human_side & 1;
    else
        round_winner = int16_t(bmHomeSide());
    round_loser = uint8_t(bmWinner() ^ 1);
    if (!round_human[bmWinner()] && lost_matches[bmLoser()] < 255) ++lost_matches[bmLoser()];
    wipe_start(0);
    bgm_fade_out(2048);
    bm_music_faded = 1;
}

void bmPhaseJudgement() {
    switch (bmSub()) {
        case 0:
            if (!round_player_done) break;
            round_phase_timer = 30;
            bmSubSet(1);
            break;
        case 1:
            if (!bmSkippable(10)) break;
            round_message_request(3);
            sound_request(kBmSoundJudgement);
            bmSubSet(2);
            break;
        case 2:
            if (round_message_req) break;
            round_phase_timer = 30;
            bmSubSet(3);
            break;
        case 3:
            if (!bmSkippable(10)) break;
            bmJudgementDecide();
            bmSubSet(4);
            break;
        case 4:
            if (!wipe_out_wait(0)) break;
            screen_wait = 5;
            effect_c2_spawn(255);
            battle_fx_end = 1;
            screen_dim = 1;
            bg_layers_reset();
            pl_phase = 1;
            pl_sub = 3;
            pl_step = 0;
            fighter_round_mode = 3;
            bmSubSet(5);
            break;
        case 5:
            wipe_out_wait(0);
            if (screen_wait) --screen_wait;
            if (screen_wait) break;
            message_words_clear();
            wipe_start(0);
            bmSubSet(6);
            break;
        case 6:
            if (!wipe_in_wait(0)) break;
            round_phase_timer = 60;
            music_cue = 3;
            bmSubSet(7);
            break;
        default:
            if (!bmCountdown()) break;
            round_phase_timer = 30;
            finish_flags |= 0x8000;
            bmPhaseSet(round_phase::kWon, 7);
            bmRoundWon(round_mark::kJudgement);
            break;
    }
}

void bmRoundEndHandling();

void bmPhaseDoubleKo() {
    if (bmSub() == 0) {
        if (!round_player_done) return;
        round_phase_timer = 60;
        pl_sub = 3;
        grade_round_tally_draw();
        if (hud_on) {
            effect_3a_spawn_delayed_action(6, 1, int16_t(100 + bmWinner()));
            for (uint32_t s = 0; s < 2; ++s)
                effect_5c_spawn(int16_t(s), int16_t(round_wins[s] ? round_wins[s] - 1 : 0));
        }
        bmSubSet(1);
        return;
    }
    if (!bmCountdown()) return;
    if (round_count < 255) ++round_count;
    bmPhaseSet(round_phase::kTally);
    bmRoundEndHandling();
}

void bmWinMessage() {
    if (versus_flag)
        effect_38_spawn(int16_t(bmStageNow() + 7), 1);
    else
        effect_38_spawn(bmWinnerHuman() ? 5 : 6, 1);
}

void bmPhaseWon() {
    switch (bmSub()) {
        case 0:
            if (!round_player_done) break;
            round_phase_timer = 1;
            grade_round_tally(bmWinner());
            if (hud_on) {
                effect_3a_spawn_delayed_action(6, 1, int16_t(100 + bmWinner()));
                effect_5c_spawn(int16_t(bmWinner()),
                                int16_t(round_wins[bmWinner()] ? round_wins[bmWinner()] - 1 : 0));
            }
            bmSubSet(1);
            break;
        case 1:
            if (!bmCountdown()) break;
            round_phase_timer = 10;
            bmSubSet(2);
            break;
        case 2:
            if (!bmSkippable(0xFFFF)) break;
            match_over_display = bmMatchWon() || round_result != 0 ? 1 : 0;
            if (!match_over_display) {
                round_phase_timer = 50;
            } else {
                bmWinMessage();
                round_phase_timer = 90;
                if (!bmWinnerHuman() && !round_perfect && bmMatchWon()) {
                    bgm_fade_out(182);
                    bm_music_faded = 1;
                }
            }
            bmSubSet(3);
            break;
        case 3:
            if (!bmCountdown()) break;
            if (round_perfect) {
                round_phase_timer = 10;
                bmSubSet(4);
            } else {
                round_end_display = 0xFF;
                bmPhaseSet(round_phase::kTally);
            }
            break;
        case 4:
            if (!bmCountdown()) break;
            round_message_request(4);
            effect_3a_spawn_delayed_action(6, 1, 155);
            effect_3a_spawn_delayed_action(6, 60, 156);
            bmSubSet(5);
            break;
        case 5:
            if (round_message_req) break;
            round_phase_timer = 6;
            bmSubSet(6);
            break;
        case 6:
            if (!bmButtonCut()) break;
            bmPhaseSet(round_phase::kTally);
            break;
        case 7:
            if (!bmCountdown()) break;
            round_end_display = 3;
            bmSubSet(8);
            break;
        case 8:
            if (round_end_display == 3) round_end_display = 0;  // nothing else clears it yet
            round_phase_timer = 30;
            bmMatchWinCounters();
            bmSubSet(9);
            break;
        default:
            if (bmCountdown()) bmSubSet(0);
            break;
    }
}

void bmRoundEndHandling() {
    if (!special_match[bmWinner()] && (versus_flag || side_stage_count[deciding_side & 1] < 6))
        pause_byte = 0;
    if (bmMatchWon() && round_human[player_side & 1] && player_side != deciding_side) {
        const uint32_t p = player_side & 1;
        side_play_end(game_host().play, p);
        side_human[p] = 0;
        player_work[p].human = 0;
        side_entry_status[p] = 0;
        side_chosen[p] = 0;
        side_sa_state[p] = 0;
        if (bmOneP()) {
            if (battle_level) --battle_level;
            if (lost_matches[p] < 255) ++lost_matches[p];
        }
        if (!game_host().settings.cfg_no_continue && !game_host().settings.cfg_event_mode) {
            entry_state[p] = EntryState{5, 0, 0, 0};
            continue_count[p] = 9;
        }
    }
}

uint32_t bmVitalityBonus(int16_t vitality) {
    return vitality > 0 ? uint32_t(vitality) * 100 / 160 * 500 : 0;
}

void bmMatchScore() {
    const uint32_t w = bmWinner();
    match_win_bonus = 0;
    if (bmOneP()) {
        if (round_wins[bmLoser()] == 0) {
            if (straight_wins[w] < kStraightWinsMax) ++straight_wins[w];
            match_win_bonus = 20000 + 10000 * straight_wins[w];
        } else {
            straight_wins[w] = 0;
        }
    } else if (round_wins[bmLoser()] == 0) {
        match_win_bonus = 30000;
    }
    match_final_score = score_work[w][versus_flag & 1];
    score_add(match_final_score,
              match_win_bonus + time_bonus[w] + vitality_bonus[w] + perfect_bonus[w]);
}

// The tally of the won match shows the winner's bonuses a line each, top to bottom: the perfect
// bonus (when there was one), the vitality and time bonuses and the match win bonus. A line is a
// label picture (74-77) and a round-end number beside it; both slide in together, a line every 8
// frames. Four lines take the second row set.
void bmTallyShow(uint32_t w) {
    if (!bm_music_faded) {
        bgm_fade_out(546);
        bm_music_faded = 1;
    }
    // The tally stands where BG layer 1 is shown, less the stage's display offset that its
    // pictures and numbers add: its rows keep their screen places on every stage.
    screen_slot_set_pos(1, bg_layer_disp[1].x, bg_layer_disp[1].y - stage_disp_offset_y);
    const uint32_t values[4] = {perfect_bonus[w], vitality_bonus[w], time_bonus[w], match_win_bonus};
    const uint32_t first = perfect_bonus[w] ? 0 : 1;
    bm_tally_lines = uint8_t(4 - first);
    // The row set is taken as the pieces are spawned.
    const uint8_t layout = round_layout_flag;
    round_layout_flag = bm_tally_lines > 3 ? 1 : 0;
    for (uint32_t i = 0; i < bm_tally_lines; ++i) {
        const int16_t row = int16_t(i);
        const int16_t delay = int16_t(2 + 8 * i);
        // The label's place comes from its variant byte; it waits one frame less than the number,
        // whose first frame already counts.
        const uint8_t label = uint8_t(kBmTallyLabel + first + i);
        screen_part_variant[label] = uint8_t(row);
        screen_part_state[label] = 1;
        screen_part_delay[label] = uint8_t(delay - 1);
        if (effect_4c_spawn_screen_piece(label) != 0) screen_part_state[label] = 0;
        // The number clears its variant byte when it has arrived.
        const uint8_t part = uint8_t(kBmTallyPart + i);
        screen_part_state[part] = 0;
        screen_part_variant[part] = 1;
        const uint32_t v = values[first + i];
        if (effect_a0_spawn(part, delay, v < kTallyNumberMax ? v : kTallyNumberMax, row) != 0)
            screen_part_variant[part] = 0;
    }
    round_layout_flag = layout;
}

// True while a line of the tally still moves: a label sliding in, or a number sliding in or
// shaking. The wait is bounded: a piece that left early (its screen closed) ends it after
// kBmTallyWaitLimit frames.
bool bmTallyMoving() {
    if (++bm_tally_wait >= kBmTallyWaitLimit) return false;
    const uint32_t first = 4u - bm_tally_lines;
    for (uint32_t i = 0; i < bm_tally_lines; ++i) {
        const uint8_t part = uint8_t(kBmTallyPart + i);
        if (screen_part_state[kBmTallyLabel + first + i] == 1 || screen_part_state[part] ||
            screen_part_variant[part])
            return true;
    }
    return false;
}

// The tally display, by step: show; wait until every line has arrived; a count (a button cuts
// it), then the numbers shake with the tally sound; wait for the shakes to end.
void bmTallyDisplay() {
    switch (bmStep()) {
        case 0:
            bmTallyShow(bmWinner());
            bm_tally_wait = 0;
            ++bmStep();
            break;
        case 1:
            if (bmTallyMoving()) break;
            round_phase_timer = 20;
            ++bmStep();
            break;
        case 2:
            if (!bmButtonCut()) break;
            sound_request(kBmSoundTallyStep);
            for (uint32_t i = 0; i < bm_tally_lines; ++i) screen_part_state[kBmTallyPart + i] = 1;
            bm_tally_wait = 0;
            ++bmStep();
            break;
        default:
            if (bmTallyMoving()) break;
            bmSubSet(2);
            round_phase_timer = 50;
            break;
    }
}

void bmPhaseTally() {
    switch (bmSub()) {
        case 0: {
            if (round_count < 255) ++round_count;
            bmRoundEndHandling();
            tally_shown = 1;
            const uint32_t w = bmWinner();
            if (bmOneP() && !bmWinnerHuman()) {
                round_phase_timer = 30;
                bmSubSet(3);
                if (bmMatchWon())
                    for (uint32_t s = 0; s < 2; ++s) grade_match_end(s);
                break;
            }
            if (round_perfect) perfect_bonus[w] = 50000;
            vitality_bonus[w] += bmVitalityBonus(player_work[w].vitality);
            time_bonus[w] += uint32_t(round_timer_copy > 0 ? round_timer_copy : 0) * 300;
            if (bmMatchWon()) {
                bmSubSet(1);
                // The bonuses join the winner's score.
                bmMatchScore();
                score_work[w][0] = match_final_score;
                for (uint32_t s = 0; s < 2; ++s) grade_match_end(s);
            } else {
                round_phase_timer = 1;
                bmSubSet(3);
            }
            break;
        }
        case 1:
            bmTallyDisplay();
            break;
        case 2:
            if (join_blocked[bmLoser()] && round_phase_timer > 1) round_phase_timer = 1;
            if (!bmButtonCut()) break;
            if (!special_match[bmWinner()] &&
                (versus_flag || side_stage_count[deciding_side & 1] < 6))
                pause_byte = 0;
            bmPhaseSet(round_phase::kNext);
            hud_on = 0;
            round_phase_timer = 30;
            break;
        default:
            if (!bmButtonCut()) break;
            bmPhaseSet(round_phase::kNext);
            break;
    }
}

void bmPhaseNext() {
    if (bmSub() == 0) {
        if (round_wins[bmWinner()] >= rounds_needed()) {
            bmPhaseSet(round_phase::kMatchEnd);
            round_phase_timer = 75;
            task_kill(4);
            if (bmOneP() && round_human[deciding_side & 1] && special_match[deciding_side & 1])
                bmPhaseSet(round_phase::kSpecial);
        } else {
            bmSubSet(1);
            round_phase_timer = 60;
        }
        return;
    }
    if (bmSub() == 1) {
        if (!bmButtonCut()) return;
        demo_flag = 1;
        wipe_start(0);
        if (screen_dim) bgm_fade_out(2048);
        bmSubSet(2);
        return;
    }
    if (!wipe_out_wait(0)) return;
    music_cue = 1;
    bmPhaseSet(round_phase::kStart);
    after_bonus = 0;
    routine_set(G_No, 2, 5);
    mode_wait = 4;
    screen_wait = 5;
    screen_dim = 0;
    // The judgement display's darkening box has no time limit: it closes with the round.
    effect_layer_request_end(5, kBmJudgementDisplay);
}

void bmPlacementsOnContinue() {
    if (game_host().settings.cfg_event_mode) return;
    for (uint32_t s = 0; s < 2; ++s)
        if (entry_state[s].state != 2 && entry_state[s].state != 3)
            for (uint32_t i = 0; i < 4; ++i) side_placement[s][i] = -1;
}

void bmPhaseMatchEnd() {
    if (bmSub() == 0) {
        if (!bmSkippable(0xFFFF)) return;
        screen_wait = 25;
        demo_flag = 1;
        wipe_start(0);
        bmSubSet(1);
        return;
    }
    if (!wipe_out_wait(0)) return;
    effect_free_all();
    bgm_stop();
    bmPlacementsOnContinue();
    pl_phase = pl_sub = pl_step = 0;
    fighter_round_mode = 1;
    side_end[deciding_side & 1] = 0;
    const uint32_t d = deciding_side & 1;
    if (!round_human[d]) {
        routine_set(G_No, 1, game_mode::kLose);
        routine_set(E_No, 0, 6);
    } else if (bmOneP() && side_stage_count[d] > 9) {
        ending_side = uint8_t(d);
        beaten_stage[d][0] = 1;
        side_human[d] = 0;
        side_entry_status[d] = 0;
        music_volume_set(0);
        cpu_rank = kCpuRankStart;
        routine_set(G_No, 1, game_mode::kEnding);
        routine_set(E_No, 0, 10);
    } else {
        routine_set(G_No, 1, game_mode::kWin);
        routine_set(E_No, 0, 5);
    }
    bmPhaseSet(round_phase::kSetup);
}

void bmPhaseSpecial() {
    switch (bmSub()) {
        case 0:
            pause_byte = kBmPauseHold;
            round_phase_timer = 90;
            effect_51_spawn(30);
            bmSubSet(1);
            break;
        case 1:
            if (!bmCountdown()) break;
            round_phase_timer = 60;
            bmSubSet(2);
            break;
        case 2:
            if (!bmCountdown()) break;
            wipe_start(0);
            bmSubSet(3);
            break;
        default:
            if (!wipe_out_wait(0)) break;
            routine_set(G_No, 1, game_mode::kSpecial);
            routine_set(E_No, 0, 9);
            effect_layer6_request_end();
            screen_wait = 21;
            bmPhaseSet(round_phase::kSetup);
            break;
    }
}

// The bonus round's tally texts: the label and the running total (value slot 0), the total's
// last digit at column 35.
void bmBonusTallyShow() {
    if (bm_bonus_shown) return;
    bm_bonus_shown = 1;
    tally_ctrl = 0;
    tally_side_mask = uint8_t(1u << (human_side & 1));
    effect_08_spawn_tally_label(kBmBonusLabel, 8, 11, kBmTallyAttr, 0);
    effect_0e_spawn_tally_number(0, 35, 11, kBmTallyAttr);
}

// The tally of the bonus round, by step: a wait, then the label and the running total; a wait;
// one object into the score every 3 frames with the tally sound; a wait, then the texts flash.
// A held attack button shows the final values at once.
void bmBonusTally() {
    const uint32_t h = human_side & 1;
    if (attack_held && bmStep() < 3) {
        sound_request(kBmSoundTallyStep);
        bmBonusTallyShow();
        tally_values[0] += kBmObjectPoints * bonus_objects;
        bonus_objects = 0;
        score_work[h][0] = bm_bonus_final;
        round_phase_timer = 90;
        bmStep() = 3;
        return;
    }
    switch (bmStep()) {
        case 0:
            if (!bmCountdown()) break;
            bmBonusTallyShow();
            round_phase_timer = 20;
            ++bmStep();
            break;
        case 1:
            if (!bmCountdown()) break;
            round_phase_timer = 1;
            ++bmStep();
            break;
        case 2:
            if (!bmCountdown()) break;
            if (bonus_objects) {
                tally_values[0] += kBmObjectPoints;
                score_add(score_work[h][0], kBmObjectPoints);
                sound_request(kBmSoundTallyStep);
                --bonus_objects;
                round_phase_timer = 3;
                break;
            }
            round_phase_timer = bonus_grade ? 10 : 20;
            ++bmStep();
            break;
        default:
            if (!bmCountdown()) break;
            tally_ctrl = 1;  // the colour scripts
            bmSubSet(5);
            break;
    }
}

// The bonus-stage round: its entry, the fight until the players' routine reports the end, the
// tally of the objects and the result.
void bmPhaseBonus() {
    switch (bmSub()) {
        case 0:
            if (effect_54_spawn() != 0) break;
            bmRoundEndBytesClear();
            for (uint32_t s = 0; s < 2; ++s) round_human[s] = player_work[s].human;
            round_start_score[human_side & 1] = score_work[human_side & 1][0];
            if (bonus_stage_word == 20) {
                bmSubSet(6);
                bonus_timer_stop = 1;
                bonus_time_up = 0;
                bonus_timer_start();
            } else {
                bmSubSet(1);
            }
            break;
        case 1:
        case 6:
            bonus_timer_step();
            if (!screen_flow_flags) break;
            bmSubSet(uint8_t(bmSub() + 1));
            fight_active = 1;
            cpu_control_on = 1;
            break;
        case 2:
        case 7:
            bonus_timer_step();
            if (!bonus_frame_byte) break;
            fight_active = 0;
            pause_byte = kBmPauseHold;
            bonus_objects = bonus_hit_count;
            bonus_grade = bonus_objects >= 20 ? 1 : 0;
            bm_bonus_shown = 0;
            tally_values[0] = 0;
            bm_bonus_final = score_work[human_side & 1][0];
            score_add(bm_bonus_final, kBmObjectPoints * bonus_objects);
            round_phase_timer = 30;
            task_kill(4);
            bmSubSet(4);
            break;
        case 4:
            bmBonusTally();
            break;
        case 5:
            if (bmStep() == 0) {
                if (!bmCountdown()) break;
                round_phase_timer = 20;
                ++bmStep();
                break;
            }
            if (!bmButtonCut()) break;
            tally_ctrl = 0x80;  // the tally texts go
            round_flow_result = 1;
            break;
        default:
            if (!bmButtonCut()) break;
            round_flow_result = 1;
            break;
    }
    if (bonus_stage_word == 20) bonus_timer_draw();
}

using bmPhaseRoutine = void (*)();
void bmPhaseNothing() {}

const bmPhaseRoutine kBmPhases[round_phase::kCount] = {
    bmPhaseSetup,    bmPhaseStart, bmPhaseFight,  bmPhaseDecide, bmPhaseJudgement,
    bmPhaseDoubleKo, bmPhaseWon,   bmPhaseTally,  bmPhaseNext,   bmPhaseMatchEnd,
    bmPhaseSpecial,  bmPhaseBonus, bmPhaseNothing};

// ---- Mode 2 -------------------------------------------------------------------------------------

void bmBattleSetup() {
    background_draw();
    if (!wipe_out_wait(0) || !file_queue_idle()) return;
    screen_reset();
    // The stage's tile and picture packs, which the background's set-up uploads; the stage bank
    // holds the scenery's and the round announcement's pictures, under the stage file group's key
    // (not the tile pack's).
    bg_stage_files_load(bg_stage);
    data_bank_load(game_bank::kStage, kBmStageBankKey);
    // The language bank holds the round-end tally's digits and labels.
    data_bank_lang_switch();
    side_setup();
    play_mode = 0;
    demo_flag = demo_select = 0;
    std::memset(round_flow_no, 0, sizeof round_flow_no);
    G_No[2] = 6;
    G_No[3] = 0;
    mode_wait = 10;
    round_count = 0;
    round_wins[0] = round_wins[1] = 0;
    std::memset(win_mark_kind, 0, sizeof win_mark_kind);
    std::memset(win_mark_pending, 0, sizeof win_mark_pending);
    std::memset(win_mark_shown, 0, sizeof win_mark_shown);
    fight_active = 0;
    rank_frames = kRankFrames;
    ko_slow_reset();
    hit_list_clear();
    pl_phase = pl_sub = pl_step = 0;
    round_start_kind = 1;
    fighter_round_mode = 1;
    bg_state_clear();
}

void bmRoundResetup() {
    if (G_No[3] == 0) {
        if (!wipe_out_wait(0)) return;
        G_No[3] = 1;
        hud_on = 0;
        round_timer_reset(1);
        vital_disp_reset();
        stun_disp_reset();
        bonus_reset();
        score_work[0][2] = score_work[1][2] = 0;
        after_bonus = 1;
        demo_flag = 0;
        pl_phase = pl_sub = pl_step = 0;
        round_start_kind = 2;
        fighter_round_mode = 0;
        round_effects_free();
        bg_layers_reset();
        bg_main();
        return;
    }
    battle_frame();
    if (mode_wait && --mode_wait) return;
    routine_set(G_No, 2, 1);
}

}  // namespace

uint8_t rounds_needed() {
    return uint8_t(rounds_setting() + 1);
}

void round_mark_set(uint32_t side, uint32_t index, uint8_t mark) {
    if (index >= kWinMarks) return;
    win_mark_kind[side & 1][index] = mark;
    win_mark_pending[side & 1][index] = mark;
}

void round_player_done_set() {
    round_player_done = 1;
}

void rank_timer_step() {
    round_timer_step();
    if (!fight_active || demo_select || bonus_stage_word) return;
    if (cpu_rank >= cpu_rank_ceiling) {
        cpu_rank = cpu_rank_ceiling;
        return;
    }
    if (rank_frames && --rank_frames) return;
    ++cpu_rank;
    rank_frames = kRankFrames;
}

uint8_t round_flow_run() {
    if (round_suspend) return 0;
    round_flow_result = 0;
    kBmPhases[bmPhase() < round_phase::kCount ? bmPhase() : round_phase::kCount - 1]();
    bmMusicRampAndCue();
    return round_flow_result;
}

// The players' input words of this frame: each side's switch word after its button
// configuration.
void side_pads_update() {
    side_pad[0] = input_apply_button_config(p1sw, 0);
    side_pad[1] = input_apply_button_config(p2sw, 1);
}

void battle_frame() {
    battle_frame_flag = 1;
    ++battle_frame_counter;
    ko_slow_step();
    side_pads_update();
    battle_players_frame();
    bg_main();
    round_flow_run();
    background_draw();
    layer6_and_players_draw();
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
    if (hud_on) {
        rank_timer_step();
        vital_disp_frame();
        hud_side_portraits();
        hud_name_plates();
        bonus_frame();
        stun_disp_frame();
        sa_gauge_disp_frame();
        scrn_draw();
        score_display();
        round_lamps_draw();
        win_count_line();
    }
    hit_check_run();
}

uint8_t bonus_stage_frame() {
    battle_frame_flag = 1;
    attack_held = uint8_t(game_on && human_button_pressed());
    ++battle_frame_counter;
    ko_slow_step();
    rank_timer_step();
    bonus_frame_byte = 0;
    side_pads_update();
    bonus_frame_byte =
        uint8_t(bonus_stage_word == 21 ? bonus_players_frame_a() : bonus_players_frame_b());
    bg_main();
    const uint8_t result = round_flow_run();
    background_draw();
    layer6_and_players_draw();
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
    hit_check_run();
    return result;
}

void mode_fight() {
    attack_held = uint8_t(game_on && human_button_pressed());
    switch (G_No[2]) {
        case 0:
            bmBattleSetup();
            break;
        case 1:
            battle_frame();
            break;
        case 3:
            battle_frame();
            if (mode_wait && --mode_wait) break;
            G_No[2] = 1;
            message_words_clear();
            break;
        case 5:
            bmRoundResetup();
            break;
        case 6:
            if (!wipe_out_wait(0)) break;
            G_No[2] = 3;
            bg_main();
            break;
        default:
            break;
    }
    bg_layer_matrix(3);
}
