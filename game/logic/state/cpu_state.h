#pragma once

#include <cstdint>

struct ObjWork;
struct PlayerWork;

// One side's computer-opponent variables: the controller's state and step bytes, the produced
// and kept words, the timers of the running primitive, the situation refreshed every frame and
// the reaction bookkeeping. State 0 clears what the round needs cleared; nothing else does.
struct CpuWork {
    // Controller and tactic position.
    uint8_t cpu_state[4];  // [0] main state 0-15, [1] sub-state, [2], [3] phases
    uint8_t cpu_step[8];   // [0] step T, [1] S1, [2] S2, [3] S3, [7] state 10 sub-state 5's kind
    int16_t tactic_no;     // tactic number inside the current state's family
    int16_t tactic_prev;   // tactic_no at the start of this frame
    uint8_t rerun;         // run the state routine a second time this frame
    uint16_t cpu_sw;       // the word produced this frame
    uint16_t keep_sw;      // the kept lever word
    uint16_t hold_sw;      // lever held by the walking and guarding primitives
    uint16_t cmd_sw;       // lever of a jump or command being performed
    uint16_t crouch_sw;    // the down bit of the last crouching attack
    uint16_t sw_history[20];  // the last produced words, newest first
    int16_t hold_frames[3];   // frames the lever held down / toward / away

    // Timers and counters of the primitives.
    int16_t timer;
    int16_t count;
    uint8_t delay;        // frames before a button press
    int16_t check_phase;  // phase of the condition checks
    uint8_t tactic_carry;  // a byte one tactic may hand to the next
    uint8_t carry_keep;

    // Situation, refreshed every frame.
    int16_t distance;
    int16_t dist_class;   // 0-3
    int16_t near_thr[3];
    int16_t far_thr[3];
    uint8_t opp_attack;
    uint8_t opp_attack_prev;
    int16_t opp_attack_count;  // rising edges of the opponent's attack-active byte
    uint8_t opp_attack_kind;   // move kind at the last rising edge
    uint8_t opp_kinds[4];      // ring of the last four such kinds
    uint8_t opp_kind_pos;
    uint8_t opp_calm;          // frames before opp_kinds is forgotten
    uint8_t opp_special;       // 1 while the opponent's action byte is 0x26
    int16_t reacted_count;
    int16_t answered_count;

    // Reaction bookkeeping.
    int16_t reaction_code;
    uint8_t reaction_raised;    // bit 0 raised in this tactic, bit 1 from state 7
    uint8_t reaction_raised_b;
    uint8_t counter_armed;
    uint8_t no_reaction;
    uint8_t landed_mark;
    uint8_t guard_mark;
    uint8_t air_answered;
    uint8_t proj_cooldown;
    uint8_t table_cooldown[4];
    int16_t pending_tactic;
    uint8_t cancel_flags;
    int16_t saved_state;
    int16_t saved_step;
    int16_t saved_tactic;
    int16_t chain_move;
    int16_t chain_input;
    ObjWork* tracked_obj;  // an effect record of the opponent
    int16_t tracked_no;     // its effect number and owner when it was taken: a record freed
    ObjWork* tracked_owner;  // and used again no longer matches
    ObjWork* target_obj;     // the effect the projectile state has chosen to meet
    uint8_t proj_count;
    int16_t answer_code;
    uint8_t answer_flag;
    uint8_t hit_result;
    int16_t reach_extra;
    uint8_t alt_state[4];  // alternate pressing: kind, phase, mode, sub-count
    uint16_t alt_sw;
    const uint16_t* cpu_cmd_def;  // the command definition being performed
    int16_t cmd_pos;              // word index of its current step
    int16_t cmd_words;            // words of that definition that may be read
    int16_t busy_frames;          // frames a follow-up has waited on the fighter's attack bytes
    uint16_t busy_ends;           // tactics ended because that wait ran out

    // The reaction checks' per-side bytes.
    uint8_t react_setting;     // the standing reaction's frame threshold
    uint8_t stand_repeat_thr;  // the stand-repeat threshold
    uint16_t stand_repeat_count;
    uint8_t idle_count;   // calls of the idle reaction since it last fired
    uint8_t react_early;  // an early-attack reaction was raised
    uint8_t mash_toggle;  // the mashing lever's side, 0 or 1
};

// How often the tactic dispatch ran each table entry since power-on (both sides, every round):
// by entry (the family-A, B and C tables of character 0, then of character 1 and so on, then
// the state-4 tactics 0-3 by character), the frames it ran and the highest step byte it ran
// with (255, the end after a primitive, not counted).
inline constexpr int kCpuTacticCountEntries = 5350 + 20 * 4;
struct CpuTacticCounts {
    uint32_t frames[kCpuTacticCountEntries];
    uint8_t top_step[kCpuTacticCountEntries];
};

struct CpuState {
    // cpu/cpu_controller.h
    CpuWork cpu_work[2];
    uint8_t level_row;    // scratch of the last level lookup
    uint8_t last_random;  // scratch of the last random value of a lookup
    uint8_t reaction_mode;
    uint8_t reaction_seen;
    // The stage-mode byte (2: every lookup at its top row); no flow step sets it.
    uint8_t stage_mode;
    // Set while the controller plays the host's autoplay side (a human side): its lookups read
    // the highest difficulty and the highest level clock, so a headless game wins its fights.
    uint8_t autoplay_top;
    CpuTacticCounts tactic_counts;
};
