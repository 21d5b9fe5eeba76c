#pragma once

#include "game/logic/state/fighter_records.h"

// Per-side work of the routines that remember something across frames.
struct OwnSideWork {
    int16_t leaps;   // character 9's homing leap: leaps made
    uint8_t facing;  // the direction a dash keeps
    int16_t last_x;  // character 14's slide: x of the previous frame
    uint8_t held;    // character 16's flight: held at the turning point once
};

// The command lists of every character, built from the command tables on first use.
inline constexpr int kCmdPoolWords = 48000;
struct CmdLists {
    uint16_t pool[kCmdPoolWords];
    int used;
    const uint16_t* dummy;  // null until built
    const uint16_t* list[kCmdChars][2][kCmdListSize];
};

// The bonus stage's throw pattern: entries of 19 words (wait, arc, count, then a, b, c, d for
// up to four objects), ended by an entry whose first word is 0xffff.
inline constexpr uint32_t kBonusPatternEntries = 18;
inline constexpr uint32_t kBonusEntryWords = 19;

struct FighterState {
    // fighters/bonus_opponent.h
    int16_t bonus_state;  // 0 waiting for computer control, 1 running, 2 done
    int16_t bonus_step;
    int16_t bonus_entry;
    uint8_t bonus_group;  // 0 or 1
    int16_t bonus_set;    // 0-4 within the group
    int16_t bcd_borrow;
    int16_t bonus_left;   // objects still to be thrown
    int16_t bonus_pattern[kBonusPatternEntries][kBonusEntryWords];  // the pattern in play

    // fighters/action_triggers.h
    uint8_t hit_voice_pending;

    // fighters/attack_starts.h
    NormalAttackSet normal_attack_sets[kNormalSets];
    int16_t normal_attack_conditions[kNormalSets][20][6][2];
    int16_t heavy_pair_rows[20][3];  // move, animation column, second movement row
    int16_t pair_move_rows[20][3];
    uint16_t attack_cost_table[20][6][2];
    uint8_t air_lag_table[20][4][8];  // by result and (air bit + move type AND 6)

    // fighters/cmd_recog.cpp
    const uint16_t* const* list_override[2];

    // fighters/cmd_recog.h
    CmdWork cmd_work[2];
    CmdSlot cmd_slot[2][kCmdSlots];
    CmdHistory cmd_history[2];
    uint8_t cmd_alt_list[2];      // 1: the alternate command lists (all super arts at once)
    int16_t tap_window_level[2];  // 0-3: -2, 0, +2, +4 frames on the tap commands

    // fighters/command_move_start.h
    // Each character's special table: 24 bytes per slot, a 6-byte move row per strength (first
    // movement row, animation column, second movement row). Null: the table of the character's
    // loaded data (attack_starts.h), none when those are not loaded.
    const uint8_t* char_special_table[20];

    // The character-specific check of slots with flag 0x800 on the ground; null allows them all.
    bool (*special_char_allows)(const PlayerWork* pw, int slot);

    // fighters/damage_react.h
    uint8_t side_combo_protect[2];  // combo-protection setting 0-3 per side

    DamageHooks damage_hooks;

    // fighters/hit_check.h
    ObjWork* hit_list[kHitListMax + 1];
    uint16_t hit_list_len;
    HitRecord hit_record[kHitListMax + 1];
    int16_t hit_best_overlap[kHitListMax + 1];
    const uint8_t* hurt_box_slots[kHurtSlots];
    int16_t parry_threshold[2][6];  // per side: high, low, air; two columns each
    uint8_t parry_judgment[2];      // per side, level 0-7
    uint8_t parry_counts[2][2];     // consecutive parries by side and match kind
    uint8_t parry_rate[2][2];
    uint8_t parry_seen[2];
    uint8_t guard_counts[2];             // consecutive guards per side
    uint8_t side_stun_rate[2] = {2, 2};  // level 0-3: 0, 24, 32, 44 in 32nds
    int16_t char_stun_table[20][16] = {
#define HC_STUN_ROW \
    { 0, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32 }
        HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW,
        HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW,
        HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW, HC_STUN_ROW,
#undef HC_STUN_ROW
    };
    int16_t hit_point_table[16][2];      // x, y offsets from the attacker by `atk_hit_pos`
    uint8_t reaction_kind_table[3][84];  // the character tables A, B and C
    uint16_t move_class_counts[2][10];

    HitCheckHooks hit_check_hooks;

    // Bit n set when the check resolved a contact since player n's last damage step.
    uint8_t hit_reported;

    // fighters/input_decisions.h
    DecisionFn decision_fn[size_t(Decide::Count)];

    // fighters/own_moves.h
    // Character 8's recovery: the healed byte (the maximum was reached) and the repeat word (set at
    // the start; two punches or two kicks together clear it and end the repetition) of each side.
    uint8_t own_recovery_healed[2];
    uint8_t own_recovery_repeat[2];

    // Character 9's moves 27 and 28 set the display byte of the side's gauge.
    uint8_t own_gauge_display[2];

    // fighters/player_control.h
    FighterHooks fighter_hooks;

    uint16_t player_input_word[2];  // this frame's cleaned input word of each player
    uint16_t player_input_prev[2];
    uint8_t cpu_level_extra;                 // levels added to the difficulty for the defence column
    int8_t side_defence_adjust[2] = {3, 3};  // setting 0-6, 3 none
    uint8_t side_vital_mode[2];              // the side's vitality-mode setting 0-4

    // fighters/player_frame.h
    int16_t pl_phase;  // 0 round start, 1 fight, 2 round end
    int16_t pl_sub;    // start sub-step, or the end kind
    int16_t pl_step;
    uint8_t round_loser;
    uint8_t round_result;
    uint16_t finish_flags;
    uint8_t attack_on;
    uint8_t ko_happened;
    int16_t vital_tick_a = 50;
    int16_t vital_tick_b = 40;
    uint8_t any_held;
    uint16_t battle_frame_no;
    PlayerHistoryEntry player_history[2][kHistEntries];  // entry 0 the current frame

    // Game-flow inputs of the players' frame.
    uint8_t round_start_kind;  // 0/1 first round, 2 following round, 3 scripted start
    int16_t round_timer = 99;
    uint8_t players_hidden;
    uint8_t edge_off[2];
    uint16_t side_pad[2];  // each side's pad word after its button configuration
    uint8_t damage_clear_flags[2];  // either set: both players' damage is cleared each frame
    uint8_t scripted_end_bytes[2];  // a scripted round end is over at 255 and nonzero
    uint8_t side_round_bytes[2];    // per side, taken over at round start by a human side
    uint8_t round_side_bytes[2];    // the round's copy of side_round_bytes (0 for the computer)
    uint16_t char_play_counts[20];  // rounds started by a human side with each character
    uint16_t entry_counter;         // cleared at round start, raised by each placed entry
    uint8_t winner_char14;          // the round's winner is character 14
    uint8_t players_ran;
    int16_t side_refill_delay[2];
    uint8_t round_message = 255;  // 0 KO, 1 double KO, 2 time up; 255 none
    uint8_t bonus_result;         // 2: the bonus stage is decided
    uint8_t bonus_over;
    int16_t bonus_edges[2][2];  // per player: right, left

    // fighters/player_motion.h
    uint16_t battle_kind;  // 20: raised-floor bonus stage, 21: the other bonus stage
    int16_t edge_right;    // screen x of the play limits
    int16_t edge_left;
    uint8_t p1_in_front;    // obj_in_front_of (1P, 2P), refreshed each control frame
    uint8_t push_side[2];   // direction each player was pushed this frame (1 left, 2 right)
    uint8_t round_running;  // the game flow's round is running

    int32_t score_total[2];

    // fighters/player_setup.h
    uint32_t side_rules_a[2];
    uint32_t side_rules_b[2];
    uint16_t side_gauge_mode[2];  // the side's super-art gauge mode (the training rules set it)
    uint8_t side_stun_limit[2];    // setting 0-3
    uint8_t side_stun_recover[2];  // setting 0-3
    uint8_t ko_slow_started;

    // The recogniser builds a player's command slots when it is linked in.
    void (*player_cmd_slots_build)(PlayerWork* pw);

    uint32_t action_scratch[2][kScratchWords];

    // the player records (state/fighter_records.h)
    PlayerWork player_work[2];

    StunWork stun_work[2];
    SideRec side_rec[2];
    BonusRec bonus_rec[2];

    // fighters/sa_gauge.h
    SaGauge sa_gauge_work[2];

    // Game-flow settings and bytes the gauge reads, per side where paired.
    uint8_t side_gauge_length[2] = {7, 7};  // 0-7 shorten the gauge, 8 keeps the art's length
    uint8_t side_stock_level[2] = {2, 2};   // 0-7
    uint8_t side_partial_level[2];          // 0-7
    uint8_t side_gauge_rate[2] = {2, 2};    // 0-3: gain rate 0, 24, 32, 44
    uint8_t side_partial_use[2];            // bit 2: a partial use was spent
    uint8_t settings_gauge[2];              // by versus_flag: 0 gains half again as much
    uint8_t gauge_settings_mode;            // 1 halves the gain of a computer defender
    uint8_t gauge_no_fill;
    uint8_t gauge_stop_drain;
    uint16_t gauge_feed;  // training: 1 feeds the gauge every frame
    TrainingSideFlags training_side_flags[2];

    // fighters/scenery_contact.h
    int16_t effect_touch_count[kTouchCounters];
    PlayerContact player_contact[2];
    uint8_t round_decided;

    // fighters/win_poses.h
    int16_t win_pose_mode;  // variant of a win routine (one pair for both sides)
    int16_t win_pose_step;
    int16_t win_wait[2];  // per side: the wait of character 9's leap away

    // fighters/own_moves.cpp
    OwnSideWork own_side_work[2];

    // fighters/cmd_tables.cpp
    CmdLists cmd_lists;
};
