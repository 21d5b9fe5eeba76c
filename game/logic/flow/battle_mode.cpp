#include "game/logic/flow/battle_mode.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/cpu/cpu_controller.h"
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
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/ending.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/records.h"
#include "game/logic/flow/replay_input.h"
#include "game/logic/flow/round_timer.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint8_t kBmSpecialStage = 17;
constexpr uint8_t kBmBonusStageA = 20;
constexpr uint8_t kBmBonusStageB = 21;
constexpr uint16_t kBmVersusStreakMax = 999;
constexpr uint16_t kBmSoundTallyStep = 100;
constexpr int16_t kBmTallyPart = 0x60;  // screen parts of the tally numbers, one per line
constexpr int16_t kBmTallyLabel = round_end_tally::kFirstLabel;  // the perfect bonus's label

constexpr uint16_t kBmTallyWaitLimit = 180;  // frames the tally waits for its lines at most

constexpr uint32_t kBmObjectPoints = 1000;  // a bonus object's points, or a second left
constexpr uint32_t kBmBonusGradeCount = 20;  // balls struck back, or stopped, for a grade bonus
// The thrower's grade bonuses by its throw set 0-4: for 20 balls struck back, for 20 stopped.
constexpr uint32_t kBmStruckGradeBonus[5] = {20000, 30000, 50000, 80000, 120000};
constexpr uint32_t kBmStoppedGradeBonus[5] = {10000, 20000, 40000, 80000, 160000};
constexpr int16_t kBmBonusLabel = 7;        // the tally label of the bonus round
constexpr uint16_t kBmTallyAttr = 15;
constexpr uint16_t kBmSoundCueStart = 56;
constexpr uint16_t kBmSoundJudgement = 154;
constexpr int16_t kBmSoundGradeCall = 155;  // the perfect's calls, also a bonus grade's
constexpr int16_t kBmSoundGradeCheer = 156;
constexpr int16_t kBmSoundBonusEnd = 169;  // a bonus round's fight is over
constexpr int16_t kBmJudgementDisplay = 0xc2;
constexpr uint8_t kBmPauseHold = 0xFF;
constexpr uint8_t kBmSetupMessage = 15;
constexpr uint8_t kBmStageBankKey = 6;  // the memory key of the stage file group's entries
constexpr uint8_t kBmSpecialMusic = 17;  // the special stage's music in a one-player game

uint8_t& bmPhase() {
    return gs().round_flow_no[0];
}
uint8_t& bmSub() {
    return gs().round_flow_no[1];
}
uint8_t& bmStep() {
    return gs().round_flow_no[2];
}

void bmPhaseSet(uint8_t p, uint8_t s = 0) {
    gs().round_flow_no[0] = p;
    gs().round_flow_no[1] = s;
    gs().round_flow_no[2] = gs().round_flow_no[3] = 0;
}

void bmSubSet(uint8_t s) {
    gs().round_flow_no[1] = s;
    gs().round_flow_no[2] = gs().round_flow_no[3] = 0;
}

uint32_t bmWinner() {
    return uint32_t(gs().round_winner) & 1;
}
uint32_t bmLoser() {
    return bmWinner() ^ 1;
}
bool bmOneP() {
    return gs().versus_flag == 0;
}
bool bmWinnerHuman() {
    return gs().round_human[bmWinner()] != 0;
}
bool bmMatchWon() {
    return gs().round_wins[bmWinner()] >= rounds_needed();
}
uint8_t bmStageNow() {
    return gs().side_stage[gs().human_side & 1];
}

// Counts the phase timer down; true once it is 0.
bool bmCountdown() {
    if (gs().round_phase_timer) --gs().round_phase_timer;
    return gs().round_phase_timer == 0;
}

// The pad that skips the result displays: the winner's in versus, else the human side's.
uint16_t bmSkipPad() {
    uint32_t side;
    if (gs().versus_flag)
        side = bmWinner();
    else
        side = gs().round_human[0] ? 0 : 1;
    return side ? gs().p2sw : gs().p1sw;
}

// Decrements the timer; done at 0, or when an attack button is held within the threshold.
bool bmSkippable(uint16_t threshold) {
    if (gs().round_phase_timer) --gs().round_phase_timer;
    if (gs().round_phase_timer == 0) return true;
    return (bmSkipPad() & kAttackButtons) && gs().round_phase_timer <= threshold;
}

// Counts the phase timer down; a held attack button ends it at once.
bool bmButtonCut() {
    if (gs().attack_held && gs().round_phase_timer > 1) gs().round_phase_timer = 1;
    return bmCountdown();
}

void bmStageMusicStart() {
    const uint8_t stage =
        bmOneP() && bmStageNow() == kBmSpecialStage ? kBmSpecialMusic : bmStageNow();
    bgm_battle_start(stage, gs().round_count);
}

void bmMusicRampStart() {
    if (!gs().music_ramp_running) {
        gs().music_ramp_state = 1;
        gs().music_ramp_count = 150;
    }
    music_volume_apply(-128);
}

void bmMusicRampAndCue() {
    if (gs().music_ramp_state == 1) {
        if (gs().music_ramp_count == 0 || --gs().music_ramp_count == 0) {
            gs().music_ramp_state = 2;
            gs().music_volume_offset = 128;
            gs().music_ramp_count = 1;
        }
    } else if (gs().music_ramp_state == 2) {
        if (--gs().music_ramp_count == 0) {
            gs().music_ramp_count = 2;
            if (++gs().music_volume_offset == 0) {
                gs().music_ramp_state = 0;
                gs().music_ramp_running = 0;
            }
        }
        if (bgm_fading() != 1) music_volume_apply(int8_t(gs().music_volume_offset));
    }
    switch (gs().music_cue) {
        case 1:
        case 2:
            bmStageMusicStart();
            gs().music_cue = 0;
            break;
        case 3:
        case 4:
            sound_request(kBmSoundCueStart);
            gs().music_cue = 0;
            break;
        default:
            break;
    }
}

void bmRoundEndBytesClear() {
    gs().round_result_ready = gs().round_player_done = 0;
    gs().scripted_end_bytes[0] = gs().scripted_end_bytes[1] = 0;
    gs().battle_fx_end = 0;  // the last judgement display's
    gs().round_over = 0;
    gs().finish_flags = 0;
    gs().round_perfect = 0;
    gs().bm_music_faded = 0;
    gs().match_over_display = 0;
    gs().round_flow_state = 0;
    gs().round_end_reached = 0;
    gs().round_message_req = 0;
    std::memset(gs().message_done, 0,
                sizeof gs().message_done);  // the last round's messages are over
}

// ---- Round end bookkeeping ----------------------------------------------------------------------

void bmPerfectCheck() {
    const PlayerWork& w = gs().player_work[bmWinner()];
    if (w.vitality != int16_t(gs().full_vitality ? gs().full_vitality : 160)) return;
    if (gs().perfect_count[bmWinner()] < 255) ++gs().perfect_count[bmWinner()];
    gs().finish_flags |= 2;
    gs().round_perfect = 1;
    round_mark_set(bmWinner(), gs().round_wins[bmWinner()], round_mark::kPerfect);
}

void bmRankUpdate() {
    if (gs().round_human[bmWinner()] && !gs().round_human[bmLoser()]) {
        gs().cpu_rank =
            int16_t(gs().cpu_rank + kRankStep > gs().cpu_rank_ceiling ? gs().cpu_rank_ceiling
                                                                      : gs().cpu_rank + kRankStep);
    } else if (!gs().round_human[bmWinner()]) {
        gs().cpu_rank = int16_t(gs().cpu_rank < int16_t(kRankStep) ? 0 : gs().cpu_rank - kRankStep);
    }
}

void bmMatchWinCounters() {
    if (!bmMatchWon() || !gs().versus_flag) return;
    gs().win_streak[bmLoser()] = 0;
    if (gs().win_streak[bmWinner()] < kBmVersusStreakMax) ++gs().win_streak[bmWinner()];
}

void bmStageHistory(uint32_t w) {
    const uint8_t stage = bmStageNow();
    const uint8_t count = gs().side_stage_count[w];
    if (count < sizeof gs().side_stage_history[w]) gs().side_stage_history[w][count] = stage;
    if (stage != kBmSpecialStage && count < sizeof gs().match_opponent[w])
        gs().match_opponent[w][count] = int8_t(gs().side_char[w ^ 1]);
    if (stage == kBmSpecialStage) {
        gs().beaten_stage[w][kBmSpecialStage] = count;
    } else {
        if (gs().side_stage_count[w] < 255) ++gs().side_stage_count[w];
        if (stage < kBeatenStages) gs().beaten_stage[w][stage] = 1;
    }
}

void bmMatchEndBookkeeping() {
    if (!bmMatchWon()) {
        gs().score_work[bmLoser()][0] = gs().round_start_score[bmLoser()];
        return;
    }
    const uint32_t w = bmWinner(), l = bmLoser();
    gs().deciding_side = uint8_t(w);
    gs().player_side = uint8_t(l);
    records_side_save(l);
    if (!bmOneP()) return;
    if (bmWinnerHuman()) {
        gs().side_saved_rank[w] = uint16_t(gs().cpu_rank);
        gs().lost_matches[w] = 0;
        for (int8_t& p : gs().side_placement[l]) p = -1;
        gs().side_sa_memory[w] = 0xFF;
        bmStageHistory(w);
        if (gs().round_wins[l]) gs().straight_wins[w] = 0;
        if (gs().battle_level < 7) ++gs().battle_level;
    } else {
        gs().score_work[l][0] = gs().match_start_score[l];
        gs().side_saved_rank[l] = uint16_t(gs().cpu_rank);
        gs().win_streak[l] = 0;
    }
}

// The round's won: mark, statistics, wins and the match's bookkeeping. The judgement's round
// leaves the match win counters to the round-won phase's sub-phase 8.
void bmRoundWon(uint8_t mark) {
    round_mark_set(bmWinner(), gs().round_wins[bmWinner()], mark);
    bmPerfectCheck();
    if (gs().round_wins[bmWinner()] < 255) ++gs().round_wins[bmWinner()];
    bmRankUpdate();
    bmMatchEndBookkeeping();
    if (mark != round_mark::kJudgement) bmMatchWinCounters();
}

void bmFinishSoundAndMark() {
    uint8_t mark = round_mark::kWin;
    if (gs().finish_flags & 0x200) {
        mark = round_mark::kSuper;
        sound_request(121);
    } else if (gs().finish_flags & 0x180) {
        bmMusicRampStart();
        mark = round_mark::kSpecial;
    } else if (gs().finish_flags & 0x800) {
        bmMusicRampStart();
        mark = round_mark::kSpecial;
    } else {
        sound_request(121);
    }
    sound_request(140);
    if (mark != round_mark::kWin && gs().special_finishes[bmWinner()] < 255)
        ++gs().special_finishes[bmWinner()];
    bmRoundWon(mark);
}

void bmPhaseDecide() {
    switch (gs().round_result) {
        case 0:
            bmPhaseSet(round_phase::kWon);
            bmFinishSoundAndMark();
            break;
        case 1:
            sound_request(121);
            sound_request(139);
            if (gs().round_wins[0] == gs().round_wins[1] &&
                gs().round_wins[0] == rounds_setting()) {
                bmPhaseSet(round_phase::kJudgement);
                break;
            }
            gs().finish_flags |= 0x400;
            bmPhaseSet(round_phase::kDoubleKo);
            for (uint32_t s = 0; s < 2; ++s) {
                round_mark_set(s, gs().round_wins[s], round_mark::kDoubleKo);
                if (gs().round_wins[s] < 255) ++gs().round_wins[s];
            }
            if (gs().round_wins[0] >= rounds_needed())
                gs().round_winner = 0;
            else if (gs().round_wins[1] >= rounds_needed())
                gs().round_winner = 1;
            gs().round_loser = uint8_t(bmWinner() ^ 1);
            bmMatchEndBookkeeping();
            bmMatchWinCounters();
            break;
        default:
            sound_request(143);
            if (gs().player_work[0].vitality == gs().player_work[1].vitality) {
                bmPhaseSet(round_phase::kJudgement);
                break;
            }
            gs().finish_flags |= 1;
            bmPhaseSet(round_phase::kWon);
            bmRoundWon(round_mark::kWin);
            break;
    }
}

// ---- Phases -------------------------------------------------------------------------------------

void bmPhaseSetup() {
    wipe_out_wait(0);
    hit_list_clear();
    bmPhaseSet(bmStageNow() == kBmBonusStageA || bmStageNow() == kBmBonusStageB ||
                       gs().bonus_stage_word
                   ? round_phase::kBonus
                   : round_phase::kStart);
    intro_reset();
    gs().perfect_bonus[0] = gs().perfect_bonus[1] = gs().vitality_bonus[0] =
        gs().vitality_bonus[1] = 0;
    gs().time_bonus[0] = gs().time_bonus[1] = gs().match_win_bonus = 0;
    gs().special_match[0] = gs().special_match[1] = 0;
    gs().round_perfect = 0;
    gs().hud_on = 0;
    gs().cpu_control_on = 0;
    cpu_round_reset();
    for (uint32_t s = 0; s < 2; ++s) gs().round_human[s] = gs().player_work[s].human;
    if (bmOneP()) {
        const uint32_t h = gs().human_side & 1;
        if (gs().round_count == 0) {
            gs().cpu_rank = int16_t(gs().side_saved_rank[h]);
            gs().match_start_score[h] = gs().score_work[h][0];
        }
        gs().special_stage_byte = bmStageNow() == kBmSpecialStage ? 2 : 0;
    }
    effect_hit_counts_clear();
    if (gs().round_count == 0) gs().music_cue = 1;
    message_words_clear();
    for (uint32_t s = 0; s < 2; ++s) grade_stats_reset(s, gs().versus_flag);
    task_create(4, [](TaskSlot*) {});
}

void bmPhaseStart() {
    switch (bmSub()) {
        case 0:
            wipe_out_wait(0);
            gs().round_message_req = 0;
            if (!gs().game_on) {  // the attract demo opens its own wipe
                bmSubSet(2);
                break;
            }
            if (gs().screen_wait) --gs().screen_wait;
            if (gs().screen_wait == 0) {
                bmSubSet(1);
                wipe_start(0);
            }
            break;
        case 1:
            if (wipe_in_wait(0)) bmSubSet(2);
            break;
        case 2:
            if (effect_54_spawn() != 0) break;
            gs().pause_byte = 0;
            bmRoundEndBytesClear();
            for (uint32_t s = 0; s < 2; ++s) gs().round_start_score[s] = gs().score_work[s][0];
            gs().timer_frozen = 0;
            for (uint32_t s = 0; s < 2; ++s) grade_round_reset(s);
            bmSubSet(3);
            break;
        case 3:
            if (gs().intro_progress < 2 || gs().bg_hold) break;
            intro_reset();
            gs().bg9_rise_state = 0;
            if (gs().pl_phase == 0 && gs().pl_sub == 1) {
                bmSubSet(4);
                gs().screen_flow_flags = 0;
                effect_70_spawn();
            }
            break;
        default:
            switch (bmStep()) {
                case 0:
                    if (gs().round_count != 0) {
                        bmStep() = 3;
                        break;
                    }
                    bmStep() = 1;
                    gs().round_phase_timer = 3;
                    gs().pause_byte = 1;
                    gs().hud_on = 1;
                    break;
                case 1:
                    if (!bmCountdown()) break;
                    bmStep() = 2;
                    message_words_clear();
                    break;
                case 2:
                    gs().pause_byte = 0;
                    bmStep() = 3;
                    break;
                default:
                    if (!gs().screen_flow_flags) break;
                    gs().hud_on = 1;
                    bmPhaseSet(round_phase::kFight);
                    gs().fight_active = 1;
                    gs().cpu_control_on = 1;
                    gs().vital_tick_a = 50;
                    gs().vital_tick_b = 40;
                    if (bmOneP() && gs().side_stage_count[gs().human_side & 1] == 0 &&
                        gs().round_count == 0)
                        gs().music_cue = 2;
                    if (!gs().game_on)  // the attract demo's logo
                        effect_3a_spawn_delayed_action(10, 60, 0);
                    break;
            }
            break;
    }
}

void bmPhaseFight() {
    if (!gs().game_on || !gs().round_result_ready) return;
    gs().round_over = 1;
    bmPhaseSet(round_phase::kDecide);
    gs().pause_byte = kBmPauseHold;
    gs().fight_active = 0;
    gs().cpu_control_on = 0;  // the next round's fighters wait for its fight call
    gs().timer_frozen = 1;
    if (!bmOneP()) return;
    const uint32_t h = gs().human_side & 1;
    if (gs().round_result == 0 && !gs().round_human[bmWinner()] &&
        gs().lost_matches[bmLoser()] < 255)
        ++gs().lost_matches[bmLoser()];
    if (gs().round_result == 1 && gs().lost_matches[h] < 255) ++gs().lost_matches[h];
    // A time over with unequal life won by the computer (equal life goes to the judgement).
    if (gs().round_result == 2 && gs().player_work[0].vitality != gs().player_work[1].vitality &&
        !gs().round_human[bmWinner()] && gs().lost_matches[bmLoser()] < 255)
        ++gs().lost_matches[bmLoser()];
}

// A side's judgement points: the round's four sub-scores, both sides taken alike as no winner.
int32_t bmJudgementPoints(uint32_t side) {
    return grade_score_offence(side) + grade_score_defence(side, 0) +
           grade_score_technique(side) + grade_score_finish(side, 0);
}

// The side that started the game. With both sides human the select marks the home byte 0x99;
// the starter is then the side that did not join last.
uint32_t bmHomeSide() {
    return gs().home_side < 2 ? gs().home_side : (gs().entry_side & 1) ^ 1;
}

void bmJudgementDecide() {
    const int32_t a = bmJudgementPoints(0), b = bmJudgementPoints(1);
    if (a != b)
        gs().round_winner = a > b ? 0 : 1;
    else if (bmOneP())
        gs().round_winner = gs().human_side & 1;
    else
        gs().round_winner = int16_t(bmHomeSide());
    gs().round_loser = uint8_t(bmWinner() ^ 1);
    if (!gs().round_human[bmWinner()] && gs().lost_matches[bmLoser()] < 255)
        ++gs().lost_matches[bmLoser()];
    wipe_start(0);
    bgm_fade_out(2048);
    gs().bm_music_faded = 1;
}

void bmPhaseJudgement() {
    switch (bmSub()) {
        case 0:
            if (!gs().round_player_done) break;
            gs().round_phase_timer = 30;
            bmSubSet(1);
            break;
        case 1:
            if (!bmSkippable(10)) break;
            round_message_request(3);
            sound_request(kBmSoundJudgement);
            bmSubSet(2);
            break;
        case 2:
            if (gs().round_message_req) break;
            gs().round_phase_timer = 30;
            bmSubSet(3);
            break;
        case 3:
            if (!bmSkippable(10)) break;
            bmJudgementDecide();
            bmSubSet(4);
            break;
        case 4:
            if (!wipe_out_wait(0)) break;
            gs().screen_wait = 5;
            effect_c2_spawn(255);
            gs().battle_fx_end = 1;
            gs().screen_dim = 1;
            bg_layers_reset();
            // The fighters enter again for the judgement display and wait in its scripted end.
            gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
            gs().round_start_kind = 3;
            gs().fighter_round_mode = 3;
            bmSubSet(5);
            break;
        case 5:
            wipe_out_wait(0);
            if (gs().screen_wait) --gs().screen_wait;
            if (gs().screen_wait) break;
            message_words_clear();
            wipe_start(0);
            bmSubSet(6);
            break;
        case 6:
            if (!wipe_in_wait(0)) break;
            gs().round_phase_timer = 60;
            gs().music_cue = 3;
            bmSubSet(7);
            break;
        default:
            if (!bmCountdown()) break;
            gs().round_phase_timer = 30;
            gs().finish_flags |= 0x8000;
            bmPhaseSet(round_phase::kWon, 7);
            bmRoundWon(round_mark::kJudgement);
            break;
    }
}

void bmRoundEndHandling();

void bmPhaseDoubleKo() {
    if (bmSub() == 0) {
        if (!gs().round_player_done) return;
        gs().round_phase_timer = 60;
        gs().pl_sub = 3;
        grade_round_tally_draw();
        if (gs().hud_on) {
            effect_3a_spawn_delayed_action(6, 1, int16_t(100 + bmWinner()));
            for (uint32_t s = 0; s < 2; ++s)
                effect_5c_spawn(int16_t(s),
                                int16_t(gs().round_wins[s] ? gs().round_wins[s] - 1 : 0));
        }
        bmSubSet(1);
        return;
    }
    if (!bmCountdown()) return;
    if (gs().round_count < 255) ++gs().round_count;
    bmPhaseSet(round_phase::kTally);
    bmRoundEndHandling();
}

// True while a stage bystander (effect 0x81) lives to react to the round's end.
bool bmBystandersLive() {
    for (const ObjWork& e : gs().effect_pool)
        if (e.active && e.number == 0x81) return true;
    return false;
}

void bmWinMessage() {
    // Versus: the winning side's character's message.
    if (gs().versus_flag)
        effect_38_spawn(int16_t(kMessageTexts + gs().side_char[bmWinner()]), 1);
    else
        effect_38_spawn(bmWinnerHuman() ? 5 : 6, 1);
}

void bmPhaseWon() {
    switch (bmSub()) {
        case 0:
            if (!gs().round_player_done) break;
            gs().round_phase_timer = 1;
            grade_round_tally(bmWinner());
            if (gs().hud_on) {
                effect_3a_spawn_delayed_action(6, 1, int16_t(100 + bmWinner()));
                effect_5c_spawn(
                    int16_t(bmWinner()),
                    int16_t(gs().round_wins[bmWinner()] ? gs().round_wins[bmWinner()] - 1 : 0));
            }
            bmSubSet(1);
            break;
        case 1:
            if (!bmCountdown()) break;
            gs().round_phase_timer = 10;
            bmSubSet(2);
            break;
        case 2:
            if (!bmSkippable(0xFFFF)) break;
            gs().match_over_display = bmMatchWon() || gs().round_result != 0 ? 1 : 0;
            if (!gs().match_over_display) {
                gs().round_phase_timer = 50;
            } else {
                bmWinMessage();
                gs().round_phase_timer = 90;
                if (!bmWinnerHuman() && !gs().round_perfect && bmMatchWon()) {
                    bgm_fade_out(182);
                    gs().bm_music_faded = 1;
                }
            }
            bmSubSet(3);
            break;
        case 3:
            if (!bmCountdown()) break;
            if (gs().round_perfect) {
                gs().round_phase_timer = 10;
                bmSubSet(4);
            } else {
                gs().round_flow_state = -1;  // the bystanders' round-end pose
                gs().round_end_reached = 1;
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
            if (gs().round_message_req) break;
            gs().round_phase_timer = 6;
            bmSubSet(6);
            break;
        case 6:
            if (!bmButtonCut()) break;
            bmPhaseSet(round_phase::kTally);
            break;
        case 7:
            if (!bmCountdown()) break;
            gs().round_flow_state = 3;  // each of the three bystanders reacts once
            bmSubSet(8);
            break;
        case 8:
            // The bystanders count the byte down as their reactions end; a stage without them
            // has nothing to wait for.
            if (gs().round_flow_state && bmBystandersLive()) break;
            gs().round_flow_state = 0;
            // The judgement display's script is over: the fighters take their poses.
            if (gs().finish_flags & 0x8000) {
                gs().scripted_end_bytes[0] = 255;
                gs().scripted_end_bytes[1] = 1;
            }
            gs().round_phase_timer = 30;
            bmMatchWinCounters();
            bmSubSet(9);
            break;
        default:
            if (bmCountdown()) bmSubSet(0);
            break;
    }
}

void bmRoundEndHandling() {
    // The players go free: with the pause a screen effect's hold ends, so a start pressed during
    // either joins now.
    if (!gs().special_match[bmWinner()] &&
        (gs().versus_flag || gs().side_stage_count[gs().deciding_side & 1] < 6))
        gs().pause_byte = gs().screen_fx_hold = 0;
    if (bmMatchWon() && gs().round_human[gs().player_side & 1] &&
        gs().player_side != gs().deciding_side) {
        const uint32_t p = gs().player_side & 1;
        side_play_end(game_host().play, p);
        gs().side_human[p] = 0;
        gs().player_work[p].human = 0;
        gs().side_entry_status[p] = 0;
        // The select's own chosen flag and S.A. state: a side that rejoins chooses afresh (and
        // so begins its play phase with the platform) instead of keeping the old choice.
        gs().side_chosen[p] = 0;
        gs().select_decided[p] = 0;
        gs().side_sa_state[p] = 0;
        gs().side_decided[p] = 0;
        if (bmOneP()) {
            if (gs().battle_level) --gs().battle_level;
            if (gs().lost_matches[p] < 255) ++gs().lost_matches[p];
        }
        if (!game_host().settings.cfg_no_continue && !game_host().settings.cfg_event_mode) {
            gs().entry_state[p] = EntryState{5, 0, 0, 0};
            gs().continue_count[p] = 9;
        } else {
            continue_expired(p);  // no offer: to the name entry or the game over at once
        }
    }
}

// A one-player match won by the human side keeps its rank at the match's number (the special
// match's at entry 15).
void bmMatchGradeKeep(uint32_t w) {
    if (!bmOneP() || !bmWinnerHuman()) return;
    const uint32_t at = bmStageNow() == kBmSpecialStage ? kMatchGradeSpecial
                        : gs().side_stage_count[w]  ? gs().side_stage_count[w] - 1u
                                                    : 0u;
    if (at < kMatchGradeEntries) gs().match_grade[w][at] = gs().grade_level[w];
}

// The deciding side qualifies for the special match after its 7th or 8th match: won without
// a judgement, without losing a round and without a continue, with enough special finishes in
// the play for the rounds setting, and every match so far ranked 9 or better. The special match
// itself does not qualify again.
bool bmSpecialMatchQualifies(uint32_t w) {
    if (!bmOneP() || !bmWinnerHuman() || bmStageNow() == kBmSpecialStage) return false;
    if ((gs().finish_flags & 0x8000) || gs().round_wins[w ^ 1] || gs().continue_used[w])
        return false;
    const uint8_t count = gs().side_stage_count[w];
    if (count != 7 && count != 8) return false;
    if (gs().entry_state[w].state != 0) return false;
    if (gs().special_finishes[w] < kSpecialFinishesBase + 2u * rounds_setting()) return false;
    for (uint32_t n = 0; n < count; ++n)
        if (gs().match_grade[w][n] < kSpecialMatchGrade) return false;
    return true;
}

void bmSpecialMatchCheck(uint32_t w) {
    if (!bmSpecialMatchQualifies(w)) return;
    gs().special_match[w] = 1;
    gs().special_stage_byte = 2;
}

uint32_t bmVitalityBonus(int16_t vitality) {
    return vitality > 0 ? uint32_t(vitality) * 100 / 160 * 500 : 0;
}

void bmMatchScore() {
    const uint32_t w = bmWinner();
    gs().match_win_bonus = 0;
    if (bmOneP()) {
        if (gs().round_wins[bmLoser()] == 0) {
            if (gs().straight_wins[w] < kStraightWinsMax) ++gs().straight_wins[w];
            gs().match_win_bonus = 20000 + 10000 * gs().straight_wins[w];
        } else {
            gs().straight_wins[w] = 0;
        }
    } else if (gs().round_wins[bmLoser()] == 0) {
        gs().match_win_bonus = 30000;
    }
    gs().match_final_score = gs().score_work[w][gs().versus_flag & 1];
    score_add(gs().match_final_score, gs().match_win_bonus + gs().time_bonus[w] +
                                          gs().vitality_bonus[w] + gs().perfect_bonus[w]);
}

// The tally of the won match shows the winner's bonuses a line each, top to bottom: the perfect
// bonus (when there was one), the vitality and time bonuses and the match win bonus. A line is a
// label picture (74-77) and a round-end number beside it; both slide in together, a line every 8
// frames. Four lines take the second row set.
void bmTallyShow(uint32_t w) {
    if (!gs().bm_music_faded) {
        bgm_fade_out(546);
        gs().bm_music_faded = 1;
    }
    // The tally stands where BG layer 1 is shown, less the stage's display offset that its
    // pictures and numbers add: its rows keep their screen places on every stage.
    screen_slot_set_pos(1, gs().bg_layer_disp[1].x,
                        gs().bg_layer_disp[1].y - gs().stage_disp_offset_y);
    const uint32_t values[4] = {gs().perfect_bonus[w], gs().vitality_bonus[w], gs().time_bonus[w],
                                gs().match_win_bonus};
    const uint32_t first = gs().perfect_bonus[w] ? 0 : 1;
    gs().bm_tally_lines = uint8_t(4 - first);
    // The row set is taken as the pieces are spawned.
    const uint8_t layout = gs().round_layout_flag;
    gs().round_layout_flag = gs().bm_tally_lines > 3 ? 1 : 0;
    for (uint32_t i = 0; i < gs().bm_tally_lines; ++i) {
        const int16_t row = int16_t(i);
        const int16_t delay = int16_t(2 + 8 * i);
        // The label's place comes from its variant byte; it waits one frame less than the number,
        // whose first frame already counts.
        const uint8_t label = uint8_t(kBmTallyLabel + first + i);
        gs().screen_part_variant[label] = uint8_t(row);
        gs().screen_part_state[label] = 1;
        gs().screen_part_delay[label] = uint8_t(delay - 1);
        if (effect_4c_spawn_screen_piece(label) != 0) gs().screen_part_state[label] = 0;
        // The number clears its variant byte when it has arrived.
        const uint8_t part = uint8_t(kBmTallyPart + i);
        gs().screen_part_state[part] = 0;
        gs().screen_part_variant[part] = 1;
        const uint32_t v = values[first + i];
        if (effect_a0_spawn(part, delay, v < kTallyNumberMax ? v : kTallyNumberMax, row) != 0)
            gs().screen_part_variant[part] = 0;
    }
    gs().round_layout_flag = layout;
}

// True while a line of the tally still moves: a label sliding in, or a number sliding in or
// shaking. The wait is bounded: a piece that left early (its screen closed) ends it after
// kBmTallyWaitLimit frames.
bool bmTallyMoving() {
    if (++gs().bm_tally_wait >= kBmTallyWaitLimit) return false;
    const uint32_t first = 4u - gs().bm_tally_lines;
    for (uint32_t i = 0; i < gs().bm_tally_lines; ++i) {
        const uint8_t part = uint8_t(kBmTallyPart + i);
        if (gs().screen_part_state[kBmTallyLabel + first + i] == 1 ||
            gs().screen_part_state[part] || gs().screen_part_variant[part])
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
            gs().bm_tally_wait = 0;
            ++bmStep();
            break;
        case 1:
            if (bmTallyMoving()) break;
            gs().round_phase_timer = 20;
            ++bmStep();
            break;
        case 2:
            if (!bmButtonCut()) break;
            sound_request(kBmSoundTallyStep);
            for (uint32_t i = 0; i < gs().bm_tally_lines; ++i)
                gs().screen_part_state[kBmTallyPart + i] = 1;
            gs().bm_tally_wait = 0;
            ++bmStep();
            break;
        default:
            if (bmTallyMoving()) break;
            bmSubSet(2);
            gs().round_phase_timer = 50;
            break;
    }
}

void bmPhaseTally() {
    switch (bmSub()) {
        case 0: {
            if (gs().round_count < 255) ++gs().round_count;
            bmRoundEndHandling();
            gs().tally_shown = 1;
            const uint32_t w = bmWinner();
            if (bmOneP() && !bmWinnerHuman()) {
                gs().round_phase_timer = 30;
                bmSubSet(3);
                if (bmMatchWon())
                    for (uint32_t s = 0; s < 2; ++s) grade_match_end(s);
                break;
            }
            if (gs().round_perfect) gs().perfect_bonus[w] = 50000;
            gs().vitality_bonus[w] += bmVitalityBonus(gs().player_work[w].vitality);
            gs().time_bonus[w] +=
                uint32_t(gs().round_timer_copy > 0 ? gs().round_timer_copy : 0) * 300;
            if (bmMatchWon()) {
                bmSubSet(1);
                // The bonuses join the winner's score of the running kind of game.
                bmMatchScore();
                gs().score_work[w][gs().versus_flag & 1] = gs().match_final_score;
                for (uint32_t s = 0; s < 2; ++s) grade_match_end(s);
                bmMatchGradeKeep(w);
                bmSpecialMatchCheck(w);
            } else {
                gs().round_phase_timer = 1;
                bmSubSet(3);
            }
            break;
        }
        case 1:
            bmTallyDisplay();
            break;
        case 2:
            if (gs().join_blocked[bmLoser()] && gs().round_phase_timer > 1)
                gs().round_phase_timer = 1;
            if (!bmButtonCut()) break;
            if (!gs().special_match[bmWinner()] &&
                (gs().versus_flag || gs().side_stage_count[gs().deciding_side & 1] < 6))
                gs().pause_byte = 0;
            bmPhaseSet(round_phase::kNext);
            gs().hud_on = 0;
            gs().round_phase_timer = 30;
            break;
        default:
            if (!bmButtonCut()) break;
            bmPhaseSet(round_phase::kNext);
            break;
    }
}

void bmPhaseNext() {
    if (bmSub() == 0) {
        if (gs().round_wins[bmWinner()] >= rounds_needed()) {
            bmPhaseSet(round_phase::kMatchEnd);
            gs().round_phase_timer = 75;
            task_kill(4);
            if (bmOneP() && gs().round_human[gs().deciding_side & 1] &&
                gs().special_match[gs().deciding_side & 1])
                bmPhaseSet(round_phase::kSpecial);
        } else {
            bmSubSet(1);
            gs().round_phase_timer = 60;
        }
        return;
    }
    if (bmSub() == 1) {
        if (!bmButtonCut()) return;
        gs().demo_flag = 1;
        wipe_start(0);
        if (gs().screen_dim) bgm_fade_out(2048);
        bmSubSet(2);
        return;
    }
    if (!wipe_out_wait(0)) return;
    gs().music_cue = 1;
    bmPhaseSet(round_phase::kStart);
    gs().after_bonus = 0;
    routine_set(gs().G_No, 2, 5);
    gs().mode_wait = 4;
    gs().screen_wait = 5;
    gs().screen_dim = 0;
    // The judgement display's darkening box has no time limit: it closes with the round.
    effect_layer_request_end(5, kBmJudgementDisplay);
}

void bmPlacementsOnContinue() {
    if (game_host().settings.cfg_event_mode) return;
    for (uint32_t s = 0; s < 2; ++s)
        if (gs().entry_state[s].state != 2 && gs().entry_state[s].state != 3)
            for (uint32_t i = 0; i < 4; ++i) gs().side_placement[s][i] = -1;
}

void bmPhaseMatchEnd() {
    if (bmSub() == 0) {
        if (!bmSkippable(0xFFFF)) return;
        gs().screen_wait = 25;
        gs().demo_flag = 1;
        wipe_start(0);
        bmSubSet(1);
        return;
    }
    if (!wipe_out_wait(0)) return;
    effect_free_all();
    bgm_stop();
    bmPlacementsOnContinue();
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    gs().fighter_round_mode = 1;
    gs().side_end[gs().deciding_side & 1] = 0;
    const uint32_t d = gs().deciding_side & 1;
    if (!gs().round_human[d]) {
        routine_set(gs().G_No, 1, game_mode::kLose);
        routine_set(gs().E_No, 0, 6);
    } else if (bmOneP() && (gs().side_stage_count[d] > 9 || gs().last_stage)) {
        gs().ending_side = uint8_t(d);
        gs().ending_char = gs().side_char[d];
        gs().beaten_stage[d][0] = 1;
        gs().side_human[d] = 0;
        gs().side_entry_status[d] = 0;
        music_volume_set(0);
        gs().cpu_rank = kCpuRankStart;
        ending_reset();
        records_side_save(d);
        routine_set(gs().G_No, 1, game_mode::kEnding);
        routine_set(gs().E_No, 0, 10);
    } else {
        routine_set(gs().G_No, 1, game_mode::kWin);
        routine_set(gs().E_No, 0, 5);
    }
    bmPhaseSet(round_phase::kSetup);
}

void bmPhaseSpecial() {
    switch (bmSub()) {
        case 0:
            gs().pause_byte = kBmPauseHold;
            gs().round_phase_timer = 90;
            effect_51_spawn(30);
            bmSubSet(1);
            break;
        case 1:
            if (!bmCountdown()) break;
            gs().round_phase_timer = 60;
            bmSubSet(2);
            break;
        case 2:
            if (!bmCountdown()) break;
            bmSubSet(3);
            break;
        case 3:
            wipe_start(0);
            bmSubSet(4);
            break;
        default:
            if (!wipe_out_wait(0)) break;
            routine_set(gs().G_No, 1, game_mode::kSpecial);
            routine_set(gs().E_No, 0, 9);
            effect_layer6_request_end();
            gs().screen_wait = 21;
            bmPhaseSet(round_phase::kSetup);
            break;
    }
}

// The bonus round's tally texts: the label and the running total (value slot 0), the total's
// last digit at column 35.
void bmBonusTallyShow() {
    if (gs().bm_bonus_shown) return;
    gs().bm_bonus_shown = 1;
    gs().tally_ctrl = 0;
    gs().tally_side_mask = uint8_t(1u << (gs().human_side & 1));
    effect_08_spawn_tally_label(kBmBonusLabel, 8, 11, kBmTallyAttr, 0);
    effect_0e_spawn_tally_number(0, 35, 11, kBmTallyAttr);
    // The points the round's blows and breaks scored open the total, with the broken object's,
    // which join the score as it shows.
    gs().tally_values[0] += gs().bm_bonus_earned + gs().bm_bonus_first;
    score_add(gs().score_work[gs().human_side & 1][0], gs().bm_bonus_first);
}

// The bonus of the object's stage by its result (bit 0: every piece broken when the body broke,
// bit 1: the wreck thrown off): the wreck thrown off 30000, with every piece broken 50000.
uint32_t bmObjectBonus(uint32_t result) {
    return result == 2 ? 30000 : result == 3 ? 50000 : 0;
}

// The thrower's grade bonuses: for 20 balls struck back and for 20 stopped, by the throw set.
uint32_t bmGradeBonus(uint32_t struck, uint32_t stopped, int32_t set) {
    const uint32_t k = uint32_t(set < 0 ? 0 : set > 4 ? 4 : set);
    return (struck >= kBmBonusGradeCount ? kBmStruckGradeBonus[k] : 0) +
           (stopped >= kBmBonusGradeCount ? kBmStoppedGradeBonus[k] : 0);
}

// The tally of the bonus round, by step: a wait, then the label and the running total; a wait;
// one object into the score every 3 frames with the tally sound; a wait, then the texts flash.
// A held attack button shows the final values at once.
void bmBonusTally() {
    const uint32_t h = gs().human_side & 1;
    if (gs().attack_held && bmStep() < 3) {
        sound_request(kBmSoundTallyStep);
        bmBonusTallyShow();
        gs().tally_values[0] += kBmObjectPoints * gs().bonus_objects + gs().bm_bonus_grade;
        gs().bonus_objects = 0;
        gs().bm_bonus_grade = 0;
        gs().score_work[h][0] = gs().bm_bonus_final;
        gs().round_phase_timer = 90;
        bmStep() = 3;
        return;
    }
    switch (bmStep()) {
        case 0:
            if (!bmCountdown()) break;
            bmBonusTallyShow();
            gs().round_phase_timer = 20;
            ++bmStep();
            break;
        case 1:
            if (!bmCountdown()) break;
            gs().round_phase_timer = 1;
            ++bmStep();
            break;
        case 2:
            if (!bmCountdown()) break;
            if (gs().bonus_objects) {
                gs().tally_values[0] += kBmObjectPoints;
                score_add(gs().score_work[h][0], kBmObjectPoints);
                sound_request(kBmSoundTallyStep);
                --gs().bonus_objects;
                gs().round_phase_timer = 3;
                break;
            }
            gs().round_phase_timer = gs().bonus_grade ? 10 : 20;
            ++bmStep();
            break;
        default:
            if (!bmCountdown()) break;
            // The grade bonuses join the total and the score last.
            gs().tally_values[0] += gs().bm_bonus_grade;
            score_add(gs().score_work[h][0], gs().bm_bonus_grade);
            gs().bm_bonus_grade = 0;
            gs().tally_ctrl = 1;  // the colour scripts
            bmSubSet(5);
            break;
    }
}

// The thrower's grade message, by step: a count, then the grade call (the round message of a
// perfect with its two calls); when it has gone, 6 frames and a further count before the tally.
void bmBonusGradeMessage() {
    switch (bmStep()) {
        case 0:
            if (!bmButtonCut()) break;
            round_message_request(4);
            effect_3a_spawn_delayed_action(6, 1, kBmSoundGradeCall);
            effect_3a_spawn_delayed_action(6, 60, kBmSoundGradeCheer);
            gs().round_phase_timer = 10;
            ++bmStep();
            break;
        case 1:
            if (gs().round_message_req) break;
            gs().round_phase_timer = 6;
            ++bmStep();
            break;
        case 2:
            if (!bmCountdown()) break;
            gs().round_phase_timer = 20;
            ++bmStep();
            break;
        default:
            if (!bmButtonCut()) break;
            bmSubSet(4);
            gs().round_phase_timer = 30;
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
            for (uint32_t s = 0; s < 2; ++s) gs().round_human[s] = gs().player_work[s].human;
            gs().round_start_score[gs().human_side & 1] = gs().score_work[gs().human_side & 1][0];
            if (gs().bonus_stage_word == 20) {
                bmSubSet(6);
                gs().bonus_timer_stop = 1;
                gs().bonus_time_up = 0;
                bonus_timer_start();
            } else {
                bmSubSet(1);
            }
            break;
        case 1:
        case 6:
            bonus_timer_step();
            if (!gs().screen_flow_flags) break;
            bmSubSet(uint8_t(bmSub() + 1));
            gs().fight_active = 1;
            gs().cpu_control_on = 1;
            break;
        case 2:
        case 7:
            bonus_timer_step();
            if (!gs().bonus_frame_byte) break;
            gs().fight_active = 0;
            gs().pause_byte = kBmPauseHold;
            // Played: the between-match sequences offer this kind no more (sub-phase 7 ends kind
            // 20, the first mark; sub-phase 2 the other kind, the second).
            gs().side_bonus_mark[gs().human_side & 1][bmSub() == 7 ? 0 : 1] = 0x80;
            if (bmSub() == 7) {
                // The object's stage: its result's bonus, then a thousand a second left.
                gs().bm_bonus_first = bmObjectBonus(gs().bonus_hit_count);
                gs().bonus_objects = uint16_t(gs().bonus_timer > 0 ? gs().bonus_timer : 0);
                gs().bm_bonus_grade = 0;
                gs().bonus_grade = 0;
            } else {
                // The thrower's stage: a thousand a ball struck back, then the grade bonuses.
                gs().bm_bonus_first = 0;
                gs().bonus_objects = gs().bonus_hit_count;
                gs().bm_bonus_grade = bmGradeBonus(gs().bonus_hit_count, gs().bonus_stop_count, gs().bonus_set);
                gs().bonus_grade = uint8_t((gs().bonus_hit_count >= kBmBonusGradeCount ? 1 : 0) |
                                           (gs().bonus_stop_count >= kBmBonusGradeCount ? 2 : 0));
            }
            {
                const uint32_t h = gs().human_side & 1;
                const uint32_t now = gs().score_work[h][0], start = gs().round_start_score[h];
                gs().bm_bonus_earned = now > start ? now - start : 0;
            }
            gs().bm_bonus_shown = 0;
            gs().tally_values[0] = 0;
            gs().bm_bonus_final = gs().score_work[gs().human_side & 1][0];
            score_add(gs().bm_bonus_final,
                      gs().bm_bonus_first + kBmObjectPoints * gs().bonus_objects + gs().bm_bonus_grade);
            effect_3a_spawn_delayed_action(6, 10, kBmSoundBonusEnd);
            task_kill(4);
            // A grade reached shows its message before the tally.
            if (gs().bonus_grade) {
                gs().round_phase_timer = 20;
                bmSubSet(3);
            } else {
                gs().round_phase_timer = 30;
                bmSubSet(4);
            }
            break;
        case 3:
            bmBonusGradeMessage();
            break;
        case 4:
            bmBonusTally();
            break;
        case 5:
            if (bmStep() == 0) {
                if (!bmCountdown()) break;
                gs().round_phase_timer = 20;
                ++bmStep();
                break;
            }
            if (!bmButtonCut()) break;
            gs().tally_ctrl = 0x80;  // the tally texts go
            gs().round_flow_result = 1;
            break;
        default:
            if (!bmButtonCut()) break;
            gs().round_flow_result = 1;
            break;
    }
    if (gs().bonus_stage_word == 20) bonus_timer_draw();
}

// Runs the routine of round phase `phase`; phase 12 and any phase past the last do nothing.
void bmPhaseRun(uint8_t phase) {
    switch (phase) {
        case round_phase::kSetup: bmPhaseSetup(); break;
        case round_phase::kStart: bmPhaseStart(); break;
        case round_phase::kFight: bmPhaseFight(); break;
        case round_phase::kDecide: bmPhaseDecide(); break;
        case round_phase::kJudgement: bmPhaseJudgement(); break;
        case round_phase::kDoubleKo: bmPhaseDoubleKo(); break;
        case round_phase::kWon: bmPhaseWon(); break;
        case round_phase::kTally: bmPhaseTally(); break;
        case round_phase::kNext: bmPhaseNext(); break;
        case round_phase::kMatchEnd: bmPhaseMatchEnd(); break;
        case round_phase::kSpecial: bmPhaseSpecial(); break;
        case round_phase::kBonus: bmPhaseBonus(); break;
        default: break;
    }
}

// ---- Mode 2 -------------------------------------------------------------------------------------

void bmBattleSetup() {
    background_draw();
    if (!wipe_out_wait(0) || !file_queue_idle()) return;
    screen_reset();
    // The stage's tile and picture packs, which the background's set-up uploads; the stage bank
    // holds the scenery's and the round announcement's pictures, under the stage file group's key
    // (not the tile pack's).
    bg_stage_files_load(gs().bg_stage);
    data_bank_load(game_bank::kStage, kBmStageBankKey);
    // The language bank holds the round-end tally's digits and labels.
    data_bank_lang_switch();
    side_setup();
    gs().play_mode = 0;
    gs().setup_message = kBmSetupMessage;
    gs().demo_flag = gs().demo_select = 0;
    for (uint32_t s = 0; s < 2; ++s) gs().match_start_lost[s] = gs().lost_matches[s];
    gs().match_start_level = gs().battle_level;
    std::memset(gs().round_flow_no, 0, sizeof gs().round_flow_no);
    gs().G_No[2] = 6;
    gs().G_No[3] = 0;
    gs().mode_wait = 10;
    gs().round_count = 0;
    // A side on a versus streak carries its grade into the match (1 + the rank), else 0.
    for (uint32_t s = 0; s < 2; ++s)
        gs().side_grade_word[s] =
            gs().win_streak[s] ? int16_t(1 + gs().grade_level[s]) : int16_t(0);
    gs().round_wins[0] = gs().round_wins[1] = 0;
    std::memset(gs().win_mark_kind, 0, sizeof gs().win_mark_kind);
    std::memset(gs().win_mark_pending, 0, sizeof gs().win_mark_pending);
    std::memset(gs().win_mark_shown, 0, sizeof gs().win_mark_shown);
    gs().fight_active = 0;
    gs().rank_frames = kRankFrames;
    ko_slow_reset();
    hit_list_clear();
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    gs().round_start_kind = 1;
    gs().fighter_round_mode = 1;
    bg_state_clear();
}

// The bonus stage's battle: the stage's packs and banks, the round flow from its set-up and the
// players from their bonus start, the special battle of the running bonus kind.
void bmBonusBattleSetup() {
    bg_stage_files_load(gs().bg_stage);
    data_bank_load(game_bank::kStage, kBmStageBankKey);
    data_bank_load(game_bank::kBonus, kBmStageBankKey);
    data_bank_load(game_bank::kShared, kBmStageBankKey);  // the balls' pictures
    pal_load_entry(kBonusPaletteEntry, kBmStageBankKey);
    data_bank_lang_switch();
    gs().battle_kind = gs().bonus_stage_word;
    std::memset(gs().round_flow_no, 0, sizeof gs().round_flow_no);
    gs().round_count = 0;
    gs().round_wins[0] = gs().round_wins[1] = 0;
    gs().fight_active = 0;
    gs().rank_frames = kRankFrames;
    ko_slow_reset();
    hit_list_clear();
    gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
    gs().bonus_result = gs().bonus_over = 0;
    gs().bonus_hit_count = gs().bonus_stop_count = 0;
    gs().round_start_kind = 1;
    gs().fighter_round_mode = 1;
    bg_state_clear();
}

void bmRoundResetup() {
    if (gs().G_No[3] == 0) {
        if (!wipe_out_wait(0)) return;
        gs().G_No[3] = 1;
        gs().hud_on = 0;
        round_timer_reset(1);
        vital_disp_reset();
        stun_disp_reset();
        bonus_reset();
        gs().score_work[0][2] = gs().score_work[1][2] = 0;
        gs().after_bonus = 1;
        gs().demo_flag = 0;
        gs().pl_phase = gs().pl_sub = gs().pl_step = 0;
        gs().round_start_kind = 2;
        gs().fighter_round_mode = 0;
        round_effects_free();
        effect_layer_free(4, kMessageTextEffect);  // the last round's captions
        bg_layers_reset();
        bg_main();
        return;
    }
    battle_frame();
    if (gs().mode_wait && --gs().mode_wait) return;
    routine_set(gs().G_No, 2, 1);
}

}  // namespace

void match_counts_undo() {
    for (uint32_t s = 0; s < 2; ++s) gs().lost_matches[s] = gs().match_start_lost[s];
    gs().battle_level = gs().match_start_level;
}

uint8_t rounds_needed() {
    return uint8_t(rounds_setting() + 1);
}

void round_mark_set(uint32_t side, uint32_t index, uint8_t mark) {
    if (index >= kWinMarks) return;
    gs().win_mark_kind[side & 1][index] = mark;
    gs().win_mark_pending[side & 1][index] = mark;
}

void special_finish_music_start() {
    gs().music_ramp_running = 1;
    gs().music_ramp_state = 1;
    gs().music_ramp_count = 150;
}

void round_player_done_set() {
    gs().round_player_done = 1;
}

void rank_timer_step() {
    round_timer_step();
    if (!gs().fight_active || gs().demo_select || gs().bonus_stage_word) return;
    if (gs().cpu_rank >= gs().cpu_rank_ceiling) {
        gs().cpu_rank = gs().cpu_rank_ceiling;
        return;
    }
    if (gs().rank_frames && --gs().rank_frames) return;
    ++gs().cpu_rank;
    gs().rank_frames = kRankFrames;
}

uint8_t round_flow_run() {
    if (gs().round_suspend) return 0;
    gs().round_flow_result = 0;
    bmPhaseRun(bmPhase());
    bmMusicRampAndCue();
    return gs().round_flow_result;
}

// The players' input words of this frame: each side's switch word after its button
// configuration.
void side_pads_update() {
    gs().side_pad[0] = input_apply_button_config(gs().p1sw, 0);
    gs().side_pad[1] = input_apply_button_config(gs().p2sw, 1);
}

void battle_frame() {
    gs().battle_frame_flag = 1;
    ++gs().battle_frame_counter;
    ko_slow_step();
    side_pads_update();
    battle_players_frame();
    replay_record_frame();
    bg_main();
    round_flow_run();
    background_draw();
    layer6_and_players_draw();
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
    if (gs().hud_on) {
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

void bonus_battle_setup() {
    bmBonusBattleSetup();
}

uint8_t bonus_stage_frame() {
    gs().battle_frame_flag = 1;
    gs().attack_held = uint8_t(gs().game_on && human_button_pressed());
    ++gs().battle_frame_counter;
    ko_slow_step();
    rank_timer_step();
    gs().bonus_frame_byte = 0;
    side_pads_update();
    gs().bonus_frame_byte =
        uint8_t(gs().bonus_stage_word == 21 ? bonus_players_frame_a() : bonus_players_frame_b());
    bg_main();
    const uint8_t result = round_flow_run();
    background_draw();
    layer6_and_players_draw();
    for (int16_t layer = 0; layer < 6; ++layer) effect_layer_run(layer);
    hit_check_run();
    return result;
}

void mode_fight() {
    gs().attack_held = uint8_t(gs().game_on && human_button_pressed());
    switch (gs().G_No[2]) {
        case 0:
            bmBattleSetup();
            break;
        case 1:
            battle_frame();
            break;
        case 3:
            battle_frame();
            if (gs().mode_wait && --gs().mode_wait) break;
            gs().G_No[2] = 1;
            message_words_clear();
            break;
        case 5:
            bmRoundResetup();
            break;
        case 6:
            if (!wipe_out_wait(0)) break;
            gs().G_No[2] = 3;
            bg_main();
            break;
        default:
            break;
    }
    bg_layer_matrix(3);
}
