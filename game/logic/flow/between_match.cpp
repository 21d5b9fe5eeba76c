#include "game/logic/flow/between_match.h"

#include <cstring>

#include "game/logic/effects/char_pictures.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/round_messages.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/screen_pictures_small.h"
#include "game/logic/fighters/player_work.h"
#include "game/logic/fighters/random_stream.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/pad.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"

uint8_t seq_step;
uint8_t seq_sub;
uint8_t seq_sub2;
uint16_t seq_wait;
uint16_t seq_wait2;
uint8_t seq_result;
uint8_t skip_count;
int8_t opponent_candidates[2][2];
uint8_t opponent_choice_last[2] = {1, 1};
uint8_t special_entrance_seen[2][kSeqMatches];
uint8_t next_opponent;
uint8_t side_bonus_mark[2][2];

// Per character: a special entrance before match 8 (first byte) or match 9 (second byte).
const uint8_t special_entrance_table[20][2] = {
    {0, 1}, {1, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0},
    {1, 0}, {1, 0}, {1, 0}, {0, 1}, {0, 0}, {1, 0}, {1, 0}, {0, 0}, {1, 0}, {1, 0},
};

namespace {

constexpr uint16_t kSeqAnnouncerVoices[4] = {162, 163, 164, 162};
constexpr uint16_t kSeqConfirmVoices[16] = {147, 148, 149, 150, 151, 147, 148, 149,
                                            150, 151, 147, 148, 149, 150, 151, 147};
constexpr uint8_t kSeqCpuArts[8] = {0, 0, 0, 1, 1, 1, 2, 2};
constexpr uint16_t kSeqLightPunch = 0x10;
constexpr uint16_t kSeqHeavyKick = 0x400;
constexpr uint32_t kSeqLastPairMatch = 8;  // from this match on there is one candidate
constexpr int16_t kSeqAnnouncementFrames = 90;
constexpr uint16_t kSeqVersusFrames = 178;
constexpr uint8_t kSeqSpecialFlag = 0x80;

enum SeqForm : uint8_t { kSeqSelect, kSeqWon, kSeqBonus, kSeqSpecial };

enum SeqRoutine : uint8_t {
    kSeqNone,
    kSeqOppScreen,
    kSeqAnnWait,
    kSeqChoice,
    kSeqDoneRules,
    kSeqVersus,
    kSeqEntrance,
    kSeqDone,
    kSeqBonusScreen,
    kSeqBonusWait,
    kSeqBonusVersus,
    kSeqDataWait,
    kSeqChange,
    kSeqChangeWait,
    kSeqSpecialSetup,
    kSeqSpecialChange,
    kSeqVersusWait,
};

struct SeqEntry {
    SeqRoutine routine;
    uint8_t result;  // the done value of a done or data-wait step
    uint8_t to;      // the step a data wait moves to
};

constexpr SeqEntry kSeqSelectTable[] = {
    {kSeqOppScreen, 0, 0}, {kSeqAnnWait, 0, 0}, {kSeqChoice, 0, 0}, {kSeqDoneRules, 1, 0}};
constexpr SeqEntry kSeqWonTable[] = {
    {kSeqOppScreen, 0, 0},   {kSeqAnnWait, 0, 0}, {kSeqChoice, 0, 0},      {kSeqVersus, 0, 0},
    {kSeqEntrance, 0, 0},    {kSeqDone, 1, 0},    {kSeqBonusScreen, 0, 0}, {kSeqBonusWait, 0, 0},
    {kSeqBonusVersus, 0, 0}, {kSeqDone, 2, 0},    {kSeqDataWait, 1, 5},    {kSeqDataWait, 2, 10}};
constexpr SeqEntry kSeqBonusTable[] = {
    {kSeqChange, 0, 0}, {kSeqChangeWait, 0, 0}, {kSeqOppScreen, 0, 0}, {kSeqAnnWait, 0, 0},
    {kSeqChoice, 0, 0}, {kSeqVersus, 0, 0},     {kSeqDataWait, 2, 10}, {kSeqDone, 2, 0},
    {kSeqDone, 2, 0},   {kSeqDone, 2, 0},       {kSeqDataWait, 2, 7}};
constexpr SeqEntry kSeqSpecialTable[] = {{kSeqSpecialSetup, 0, 0}, {kSeqSpecialChange, 0, 0},
                                         {kSeqVersusWait, 0, 0},   {kSeqDataWait, 1, 3},
                                         {kSeqDataWait, 1, 4},     {kSeqDone, 1, 0}};

SeqForm seqForm;

uint32_t seqHome() {
    return human_side & 1;
}
uint32_t seqCpu() {
    return seqHome() ^ 1;
}

// The home side's match number, bounded to the opponent lists.
uint32_t seqMatch() {
    const uint32_t match = side_stage_count[seqHome()];
    return match < kSeqMatches ? match : kSeqMatches - 1;
}

uint8_t seqChar(uint8_t c) {
    return c < 20 ? c : 0;
}

uint16_t seqWord(uint32_t side) {
    return side & 1 ? p2sw : p1sw;
}
uint16_t seqPrev(uint32_t side) {
    return side & 1 ? p2sw_prev : p1sw_prev;
}

void seqNext() {
    ++seq_step;
    seq_sub = seq_sub2 = 0;
    seq_wait = seq_wait2 = 0;
}

// A counted wait: 1 on the frame it reaches 0; the skip byte shortens it to 1 frame.
bool seqCount(bool skippable) {
    if (skippable && seq_skip && seq_wait > 1) seq_wait = 1;
    if (seq_wait) --seq_wait;
    return seq_wait == 0;
}

// Counts the screen wait down under the wipe-out, then starts the wipe and waits for its wipe-in
// (the stage in seq_sub2); true once the new screen is in.
bool seqWipeThrough() {
    if (seq_sub2 == 0) {
        wipe_out_wait(0);
        if (screen_wait && --screen_wait) return false;
        wipe_start(0);
        seq_sub2 = 1;
        return false;
    }
    if (!wipe_in_wait(0)) return false;
    seq_sub2 = 0;
    return true;
}

void seqAnnounce() {
    effect_3a_spawn_delayed_action(6, 10, int16_t(kSeqAnnouncerVoices[random_64() & 3]));
    effect_3a_spawn_delayed_action(7, kSeqAnnouncementFrames, 0);
    screen_flow_flags = 0;
    skip_count = 2;
}

bool seqDataReady() {
    return side_files_ready() && file_group_ready(stage_no) && bgm_ready();
}

// The progress display: one entry per match already played by the home side.
void seqProgress() {
    effect_4c_spawn_screen_piece(43);
    const uint32_t played = seqMatch();
    for (uint32_t n = 0; n < played; ++n) {
        const int8_t c = opponent_order[seqHome()][opponent_choice_last[seqHome()] == 2 ? 1 : 0][n];
        if (c >= 0 && c < 20) effect_34_spawn(int16_t(seqHome()), int16_t(40 + c));
    }
}

void seqOpponentScreen(bool selectForm) {
    const uint32_t home = seqHome();
    ++seq_step;
    seq_sub = 0;
    opponent_choice[home] = opponent_choice_last[home] == 2 ? 2 : 1;
    opponent_decided[home] = 0;
    opponent_panel_moving[home] = opponent_panel_lock[home] = 0;
    caption_side = uint8_t(home);
    // The candidate panels are placed from the background's position.
    picture_shift_x =
        int16_t((bg_layer_set[3].scroll_x >> 16) - (screen_slot[3].pos_x >> 16) - 0x1CA);
    side_progress[home] = side_stage_count[home];
    select_timer = 0x20;
    const int8_t last = side_char[home] == 0 ? 1 : 0;
    opponent_order[home][0][9] = opponent_order[home][1][9] = last;
    const uint32_t match = seqMatch();
    opponent_candidates[home][0] = opponent_order[home][0][match];
    opponent_candidates[home][1] = opponent_order[home][1][match];
    if (match == 0) {
        effect_4c_spawn_screen_piece(44);
    } else {
        seqProgress();
        for (int16_t n = 0; n < 4; ++n)
            effect_4b_spawn_screen_part(int16_t(match >= 9 ? 59 : 58), n, 1);
    }
    if (match < kSeqLastPairMatch) {
        for (int16_t k = 0; k < 2; ++k) {
            effect_8c_spawn(int16_t(k + 1), 0, 0);
            effect_8c_spawn(int16_t(k + 1), 1, 0);
        }
        effect_2a_spawn_digit(9);
        effect_2a_spawn_digit(10);
    } else {
        effect_8c_spawn(2, 0, 0);
        if (selectForm) file_queue_request_group(2, 9);
    }
    if (!selectForm && seqForm == kSeqWon) sound_request(57);
    select_timer_state = 1;
    select_timer_tick = 50;
    effect_69_spawn();
    seqAnnounce();
}

void seqAnnouncementWait(bool selectForm) {
    skip_count_step();
    if (!screen_flow_flags) return;
    if (selectForm) flow_marks[3] = 1;
    seqNext();
    select_timer_state = 0;
}

// The candidate the cursor is on; a list entry that holds no character reads as the other one.
uint8_t seqCandidate() {
    const uint32_t home = seqHome();
    const int8_t chosen = opponent_candidates[home][opponent_choice[home] == 2 ? 1 : 0];
    if (chosen >= 0 && chosen < 20) return uint8_t(chosen);
    const int8_t other = opponent_candidates[home][opponent_choice[home] == 2 ? 0 : 1];
    return other >= 0 && other < 20 ? uint8_t(other) : 1;
}

void seqDecided() {
    file_queue_request_group(uint16_t(seqCpu()), seqChar(next_opponent));
    opponent_apply();
    if (seqMatch() < kSeqLastPairMatch) {
        seq_wait = 50;
        seq_sub = 1;
    } else {
        seq_wait = 100;
        seq_sub = 2;
    }
}

// Counts down; 10 frames before the end the music fades out.
bool seqFadeCount(bool skippable) {
    if (skippable && seq_skip && seq_wait > 9) seq_wait = 9;
    if (seq_wait == 10) {
        bgm_fade_out(0x1000);
        seq_wait = 9;
    }
    if (seq_wait) --seq_wait;
    return seq_wait == 0;
}

uint16_t seqChoiceEdges() {
    const uint32_t home = seqHome();
    if (!game_on) return demo_input_read(home);
    return uint16_t(seqWord(home) & ~seqPrev(home));
}

void seqChoiceWon() {
    switch (seq_sub) {
        case 0:
            opponent_choice_step(seqHome(), seqChoiceEdges(), seqWord(seqHome()));
            if (opponent_decided[seqHome()]) seqDecided();
            return;
        case 1:
            if (seqFadeCount(false)) seqNext();
            return;
        case 2:
            if (seq_wait) --seq_wait;
            if (seq_wait > 70) return;
            if (seqForm == kSeqWon && special_entrance_applies()) {
                seq_step = 4;
                seq_sub = 0;
                return;
            }
            seq_sub = 3;
            return;
        default:
            if (seqFadeCount(true)) seqNext();
            return;
    }
}

void seqShowOpponent() {
    const uint32_t cpu = seqCpu();
    screen_part_state[0x1E] = 4;
    effect_ce_spawn_char_anim(int16_t(cpu), int16_t(29 + cpu), 29, 1);
    if (side_char[cpu] != 0) effect_62_spawn(int16_t(cpu), 0, int16_t(side_art[cpu] % 3), 1);
    effect_3a_spawn_delayed_action(13, 1, 0);
    seqAnnounce();
}

void seqChoiceSelect() {
    switch (seq_sub) {
        case 0:
            opponent_choice_step(seqHome(), seqChoiceEdges(), seqWord(seqHome()));
            if (opponent_decided[seqHome()]) seqDecided();
            return;
        case 1:
            if (seq_wait) --seq_wait;
            if (seq_wait == 0) seq_sub = 4;
            return;
        case 2:
            if (seq_wait > 50) --seq_wait;
            if (seq_wait > 50 || !file_channel_ready(2)) return;
            seq_sub = 3;
            return;
        case 3:
            if (seqCount(true)) seq_sub = 4;
            return;
        case 4:
            seqShowOpponent();
            if (seqMatch() >= kSeqLastPairMatch && special_entrance_applies()) {
                special_entrance_pieces_spawn();
                seq_sub = 5;
            } else {
                seq_sub = 6;
            }
            seq_wait = 20;
            return;
        case 5:
            if (!(screen_flow_flags & kSeqSpecialFlag)) return;
            special_entrance_seen[seqHome()][seqMatch()] |= 1;
            seq_sub = 7;
            return;
        case 6:
            if (!(screen_flow_flags & 1)) return;
            seq_sub = 7;
            return;
        default:
            if (!seqCount(true)) return;
            bgm_fade_out(0x1000);
            seqNext();
            return;
    }
}

void seqPresentationPictures(int16_t kind) {
    for (int16_t side = 0; side < 2; ++side) {
        effect_ce_spawn_char_anim(side, int16_t(35 + side), kind, 1);
        effect_27_spawn_char_label(side, int16_t(17 + side), int16_t(seqChar(side_char[side])), 1,
                                   0);
    }
}

// The versus presentation; `next` is the step that follows it.
void seqVersus(uint8_t next) {
    switch (seq_sub) {
        case 0:
            fade_start();
            fade_in(0, 4, 8);
            sound_request(51);
            for (int16_t slot = 0; slot < 4; ++slot)
                if (slot != 2) effect_3a_spawn_delayed_action(17, 1, slot);
            seqPresentationPictures(35);
            seq_wait = kSeqVersusFrames;
            seq_wait2 = 2;
            seq_sub = 1;
            return;
        case 1:
            if (seq_wait2 && --seq_wait2) return;
            seq_sub = 2;
            return;
        case 2: {
            const int32_t faded = fade_in(0, 4, 8);
            if (seq_wait > 1) --seq_wait;
            if (faded) seq_sub = 3;
            return;
        }
        default:
            if (!seqCount(true)) return;
            seq_step = next;
            seq_sub = 0;
            return;
    }
}

void seqEntrance() {
    switch (seq_sub) {
        case 0:
            wipe_start(0);
            seq_sub = 1;
            return;
        case 1:
            if (!wipe_out_wait(0)) return;
            screen_wait = 9;
            seq_sub = 2;
            return;
        case 2:
            wipe_out_wait(0);
            seqPresentationPictures(31);
            screen_flow_flags = 0;
            special_entrance_pieces_spawn();
            seq_sub = 3;
            return;
        case 3:
        case 4:
            if (seqWipeThrough()) seq_sub = 5;
            return;
        case 5:
            if (!(screen_flow_flags & kSeqSpecialFlag)) return;
            bgm_fade_out(0x1000);
            seq_wait = 8;
            seq_sub = 6;
            return;
        case 6:
            if (seq_wait && --seq_wait) return;
            fade_start();
            sound_request(51);
            seq_wait = kSeqVersusFrames;
            seq_sub = 7;
            return;
        case 7: {
            const int32_t faded = fade_in(0, 4, 8);
            if (seq_wait > 1) --seq_wait;
            if (!faded) return;
            special_entrance_seen[seqHome()][seqMatch()] |= 1;
            seq_sub = 8;
            return;
        }
        default:
            if (!seqCount(true)) return;
            seq_step = 10;
            seq_sub = 0;
            return;
    }
}

void seqBonusScreen() {
    seqProgress();
    for (int16_t n = 0; n < 4; ++n) effect_4b_spawn_screen_part(60, n, 1);
    sound_request(57);
    seqAnnounce();
    seqNext();
}

void seqBonusWait() {
    skip_count_step();
    if (seq_sub == 0) {
        if (!screen_flow_flags) return;
        effect_3a_spawn_delayed_action(6, 5, 160);
        seq_wait = 90;
        seq_sub = 1;
        return;
    }
    if (seqFadeCount(true)) seqNext();
}

// The bonus stage's versus presentation: it ends once both sides' character data are loaded.
void seqBonusVersus() {
    if (seq_sub == 0) side_char[seqCpu()] = bonus_stage_kind;
    if (seq_sub == 3 && (seq_wait <= 1 || seq_skip) && !side_files_ready()) {
        seq_wait = 1;
        return;
    }
    seqVersus(11);
}

void seqDataWait(uint8_t result, uint8_t to) {
    if (!seqDataReady()) return;
    seq_result = result;
    rule_flags_build();
    seq_step = to;
    seq_sub = 0;
}

void seqScreenChange() {
    if (!wipe_out_wait(0)) return;
    screen_wait = 23;
    presentation_clear();
    screen_slot_set_pos(0, 0x100, 0);
    screen_slot_set_pos(1, 0x300, 0);
    screen_slot_set_pos(2, 0x200, 0);
    screen_slot_set_pos(3, 0x2C0, 0);
    bg_setup(2);
    seqNext();
}

void seqScreenChangeWait() {
    switch (seq_sub) {
        case 0:
            gfx_group_load(7);
            effect_4c_spawn_screen_piece(45);
            effect_4c_spawn_screen_piece(46);
            seq_sub = 1;
            return;
        case 1:
            if (!seqWipeThrough()) return;
            sound_request(57);
            seq_wait = 30;
            side_end[seqHome()] = 0;
            seq_sub = 2;
            return;
        default:
            if (seqCount(true)) seqNext();
            return;
    }
}

void seqSpecialSetup() {
    seqScreenChange();
    if (seq_step == 0) return;
    side_setup();
    next_opponent = 17;
    opponent_apply();
    gfx_group_load(7);
    file_queue_request_group(uint16_t(seqCpu()), 17);
}

void seqSpecialChange() {
    switch (seq_sub) {
        case 0:
            wipe_out_wait(0);
            if (screen_wait > 5) {
                --screen_wait;
                return;
            }
            effect_free_all();
            seqPresentationPictures(31);
            seq_sub = 1;
            return;
        case 1:
            if (!seqWipeThrough()) return;
            seq_wait = 10;
            seqNext();
            return;
        default:
            return;
    }
}

void seqVersusWait() {
    switch (seq_sub) {
        case 0:
            if (seq_wait && --seq_wait) return;
            fade_start();
            sound_request(51);
            effect_2b_spawn_delayed_sprite(15, 5);
            effect_3a_spawn_delayed_action(15, 5, 0);
            seq_wait = 180;
            seq_sub = 1;
            return;
        case 1: {
            const int32_t faded = fade_in(0, 4, 8);
            if (seq_wait > 1) --seq_wait;
            if (faded) seq_sub = 2;
            return;
        }
        default:
            if (seqCount(true)) seqNext();
            return;
    }
}

void seqRunEntry(const SeqEntry& e) {
    const bool selectForm = seqForm == kSeqSelect;
    switch (e.routine) {
        case kSeqOppScreen:
            seqOpponentScreen(selectForm);
            return;
        case kSeqAnnWait:
            seqAnnouncementWait(selectForm);
            return;
        case kSeqChoice:
            if (selectForm)
                seqChoiceSelect();
            else
                seqChoiceWon();
            return;
        case kSeqDoneRules:
            seq_result = e.result;
            rule_flags_build();
            return;
        case kSeqVersus:
            seqVersus(10);
            return;
        case kSeqEntrance:
            seqEntrance();
            return;
        case kSeqDone:
            seq_result = e.result;
            return;
        case kSeqBonusScreen:
            seqBonusScreen();
            return;
        case kSeqBonusWait:
            seqBonusWait();
            return;
        case kSeqBonusVersus:
            seqBonusVersus();
            return;
        case kSeqDataWait:
            seqDataWait(e.result, e.to);
            return;
        case kSeqChange:
            seqScreenChange();
            return;
        case kSeqChangeWait:
            seqScreenChangeWait();
            return;
        case kSeqSpecialSetup:
            seqSpecialSetup();
            return;
        case kSeqSpecialChange:
            seqSpecialChange();
            return;
        case kSeqVersusWait:
            seqVersusWait();
            return;
        default:
            return;
    }
}

template <uint32_t N>
int32_t seqRun(SeqForm form, const SeqEntry (&table)[N]) {
    if (round_suspend) return 0;
    seq_result = 0;
    seq_skip = 0;
    if (game_on)
        for (uint32_t side = 0; side < 2; ++side)
            if (player_work[side].human && (seqWord(side) & kAttackButtons)) seq_skip = 1;
    seqForm = form;
    // A step past the table (the step bytes are cleared by the modes) runs nothing.
    if (seq_step < N) seqRunEntry(table[seq_step]);
    select_force = 0;
    return seq_result;
}

}  // namespace

int32_t between_seq_run_select() {
    return seqRun(kSeqSelect, kSeqSelectTable);
}
int32_t between_seq_run_won() {
    return seqRun(kSeqWon, kSeqWonTable);
}
int32_t between_seq_run_bonus() {
    return seqRun(kSeqBonus, kSeqBonusTable);
}
int32_t between_seq_run_special() {
    return seqRun(kSeqSpecial, kSeqSpecialTable);
}

void between_seq_reset() {
    seq_step = seq_sub = seq_sub2 = 0;
    seq_wait = seq_wait2 = 0;
    seq_result = 0;
}

void skip_count_step() {
    if (skip_count && attack_button_new()) --skip_count;
}

bool special_entrance_applies() {
    const uint32_t home = seqHome();
    const uint32_t match = seqMatch();
    if (match < 8) return false;
    if (special_entrance_seen[home][match] & 1) return false;
    return special_entrance_table[seqChar(side_char[home])][match - 8] != 0;
}

void opponent_choice_step(uint32_t side, uint16_t edges, uint16_t held) {
    side &= 1;
    (void)held;
    if (opponent_decided[side] || opponent_panel_moving[side]) return;
    if (select_force || seqMatch() >= kSeqLastPairMatch) edges = kSeqLightPunch;
    const uint8_t dir = select_lever_reduce(edges);
    if (dir == select_dir::kDown && opponent_choice[side] != 2) {
        sound_request(uint16_t(0x60 + side));
        opponent_choice[side] = 2;
        opponent_panel_moving[side] = 2;
        opponent_panel_lock[side] = 2;
    } else if (dir == select_dir::kUp && opponent_choice[side] != 1) {
        sound_request(uint16_t(0x60 + side));
        opponent_choice[side] = 1;
        opponent_panel_moving[side] = 1;
        opponent_panel_lock[side] = 2;
    }
    if (!(edges & kAttackButtons)) return;
    opponent_decided[side] = 1;
    next_opponent = seqCandidate();
    side_char[side ^ 1] = next_opponent;
    select_timer_state = 2;
    if (seqMatch() < kSeqLastPairMatch) {
        sound_request(uint16_t(0x62 + side));
        sound_request(kSeqConfirmVoices[random_64() & 15]);
    }
    opponent_choice_last[side] = opponent_choice[side];
}

void opponent_apply() {
    const uint32_t home = seqHome(), cpu = seqCpu();
    const uint8_t opponent = seqChar(next_opponent);
    side_char[cpu] = opponent;
    side_sa_state[cpu] = 0;
    side_end[cpu] = 0;
    uint8_t stage = opponent;
    if (side_char[home] == 0 && opponent == 1) stage = 0;
    match_stage_store(stage);
    side_stage[0] = side_stage[1] = stage;
    file_queue_request_set(stage);
    if (opponent == 0) {
        side_art[cpu] = 1;
    } else {
        if (side_sa_memory[home] == 0xFF) side_sa_memory[home] = kSeqCpuArts[random_64() & 7];
        side_art[cpu] = uint8_t(side_sa_memory[home] % 3);
    }
    select_side[cpu].character = opponent;
    const bool met = beaten_stage[home][opponent] != 0;
    const uint8_t colour = select_colour_pick(cpu, met ? kSeqHeavyKick : kSeqLightPunch, 0);
    select_side[cpu].colour = colour;
    char_colour[cpu] = side_colour[cpu] = colour;
}

uint8_t bonus_stage_decide() {
    side_setup();
    const uint32_t home = seqHome(), cpu = seqCpu();
    const uint32_t match = side_stage_count[home];
    uint8_t kind = 0;
    if (settings_block[settings_set % kSettingsBlocks][settings_off::kBonusGame]) {
        if (match >= 6)
            kind = (side_bonus_mark[home][1] & 0x80) ? 0 : 21;
        else if (match >= 3)
            kind = (side_bonus_mark[home][0] & 0x80) ? 0 : 20;
    }
    bonus_stage_kind = kind;
    if (!kind) return 0;
    match_stage_store(kind);
    const uint8_t character = kind == 21 ? 12 : seqChar(side_char[home]);
    side_char[cpu] = character;
    select_side[cpu].character = character;
    const bool met = beaten_stage[home][seqChar(next_opponent)] != 0;
    const uint8_t colour = select_colour_pick(cpu, met ? kSeqHeavyKick : kSeqLightPunch, 0);
    char_colour[cpu] = side_colour[cpu] = select_side[cpu].colour = colour;
    file_queue_request_group(uint16_t(cpu), character);
    file_queue_request_set(kind);
    side_bonus_mark[home][kind == 21 ? 1 : 0] |= 1;
    return kind;
}

void between_match_reset() {
    between_seq_reset();
    skip_count = 0;
    std::memset(opponent_candidates, -1, sizeof opponent_candidates);
    opponent_choice[0] = opponent_choice[1] = 1;
    opponent_choice_last[0] = opponent_choice_last[1] = 1;
    std::memset(opponent_decided, 0, sizeof opponent_decided);
    std::memset(opponent_panel_moving, 0, sizeof opponent_panel_moving);
    std::memset(opponent_panel_lock, 0, sizeof opponent_panel_lock);
    std::memset(special_entrance_seen, 0, sizeof special_entrance_seen);
    std::memset(side_bonus_mark, 0, sizeof side_bonus_mark);
    next_opponent = 0;
}
