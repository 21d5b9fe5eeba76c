// `player_work`: the two fighters' records (1P first; the opponent of player p is record p ^ 1),
// the common object record followed by the fighter's own fields. Fields the common record already
// has (routine words, position, motion, animation, boxes, `char_id`, `vitality`, the shadow and
// display words) keep their common meaning; `vitality` is the fighter's vital (full value 160,
// -1 knocked out). Beside the records each side owns a stun record, a gauge record and two side
// records of the game flow. Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/runtime/obj_work.h"

struct SaGauge;
struct CmdWork;

// One per side: the stun amount and its limit.
struct StunWork {
    uint8_t dizzy;  // 1 once the limit was reached
    int16_t limit;  // 56-72
    int16_t dizzy_time;
    int32_t value;  // 16.16; the integer part is the stun amount
    int32_t decay;  // per character, 16.16 per frame before scaling
    int16_t stun_aux;
};

// The game flow's per-side records the players point at (combo counts, bonus state).
struct SideRec {
    int16_t hits;  // hits taken in the current combo
    int16_t combo_words[7];
};
struct BonusRec {
    int16_t words[8];
};

struct PlayerWork : ObjWork {
    // Stage camera request and focus (the stage background reads them each frame).
    uint16_t camera;     // low byte zoom-in amount; 0x200/0x100 x/y on self, 0x2000/0x1000 on the
                         // opponent, 0x4000 a special request
    int16_t focus_x;     // the point the camera uses for this player
    int16_t focus_y;
    uint8_t focus_self;  // focus := own position each frame
    uint8_t focus_opp;   // focus := the opponent's position
    uint8_t edge_lock;   // 1 blocks centring leftward as the right-hand player, 2 rightward as the left-hand one

    // Routine words beyond `R_No`.
    int16_t intro_no;
    int16_t R_No_x1;
    int16_t R_No_x2;
    int16_t R_No_x3;
    int16_t R_No_old[8];  // R_No[0..3], R_No_x1..x3 and a spare, taken at each control frame start

    // Position history and vitality.
    int16_t z;
    int16_t pos_old[3];  // integer x, y, z at the control frame start
    int16_t charge_gain;
    int16_t held_frame;
    int16_t end_wait;
    int16_t vital_max;
    int16_t vital_old;
    int16_t damage;
    int16_t damage_unit;
    int16_t defence_div;
    uint8_t dust_kind;
    int16_t R_No_save[3];
    int16_t throw_next[3];
    int16_t press_weight;
    int16_t press_sum;
    int16_t lever_now;
    int16_t lever_press;
    int16_t react_timer;
    uint8_t atk_hitstop;
    uint8_t atk_armed;
    int16_t anim_wait;
    int16_t attack_prev;
    int32_t attack_words[2];  // cleared with the attack id by the attack reset

    // Received with the last hit.
    uint8_t hit_dust_kind;
    int16_t hit_row;
    int16_t hit_kind;
    int16_t hit_parts;
    int16_t hit_from;
    int16_t hit_char;
    int16_t hit_level;
    int16_t hit_dir16;
    uint8_t hit_dir;
    uint8_t hit_slide;
    int16_t hitstop_next;
    int16_t shake_next;
    int16_t stun_add;
    int16_t score_no;
    int16_t ko_flags;
    int16_t hit_flags;
    int16_t hit_gauge_no;
    uint8_t hit_extra;
    int16_t hits_taken;
    uint8_t no_ko;
    uint8_t throw_pos_row;
    uint8_t hit_move_byte;
    ObjWork* bonus_obj;
    int16_t hit_extra_b;
    int16_t defence_base;
    uint8_t push_immune;
    int16_t trainer_a_no;
    int16_t trainer_b_no;
    uint8_t combo_flag;
    CmdWork* cmd_work;     // first word: this frame's input word
    uint32_t rules_a;
    uint32_t rules_b;
    int16_t juggle_timer;
    int16_t combo_count;
    uint8_t no_hit;
    uint8_t air_wait;
    uint8_t last_hit_move;
    uint8_t edge_touch;   // 0 none, 1 right, 2 left
    uint8_t edge_pushed;
    uint8_t push_dir;
    int16_t throw_target_char;
    uint8_t pushing;
    uint8_t push_pass;
    uint8_t push_mode;
    uint8_t act_state_old;
    uint8_t act_state;  // 0 neutral, 3 busy
    uint8_t react_class;
    int16_t react_col;
    int16_t push_dx;
    uint8_t push_on;
    uint8_t hurt_slot;
    int16_t push_done;
    uint8_t collide;
    uint8_t same_prio;
    const int8_t* slide_ptr;
    uint8_t jump_kind;
    uint8_t special_air;
    uint8_t jump_dir;
    int16_t cancel_buttons;
    const int16_t* move_row_ptr;
    SaGauge* sa_gauge;
    SideRec* side_rec;
    StunWork* stun;
    uint8_t round_over;
    uint8_t ko;
    int16_t recover_timer;
    int16_t recover_len;
    uint8_t recover_on;
    uint8_t recover_ok;
    int16_t x_hist[8];  // oldest first
    int16_t x_moved;
    int16_t x_speed8;
    int16_t hold_at;
    uint8_t lever_side;  // 0 none, 1 forward, 2 back
    uint8_t hold_input;
    uint8_t hold;  // 0 none, 2 held by the opponent's animation, 1 released
    uint8_t ko_mark;
    ObjWork* image_ctrl;
    int16_t image_req;
    int16_t image_pattern;
    uint8_t special_flag;
    BonusRec* bonus;
    uint8_t special_lock;
    uint8_t special_lock_on;
    uint8_t throw_escaped;
    uint8_t turn_done;
    uint8_t char_counter;
    uint8_t revived;
    int16_t atk_bonus[3];
    int16_t damage_cut;
    int16_t bonus_taken[3];
    uint8_t dmg_mode;
    uint8_t dmg_slot;
    int16_t dmg_last;
    uint8_t no_hit2;
    uint8_t no_control;
    int16_t hold_frame;
    int16_t attack_aux;
    uint8_t bonus_mode;
    uint8_t freeze_end_call;
    uint8_t high_cancel;
    int16_t atk_factor;
    int16_t def_factor;
    uint8_t raised;
    uint8_t platform_over_top;   // over the raised floor's x range with the feet above its top
    uint8_t platform_above;      // feet above the raised floor's top
    uint8_t platform_over;       // over the raised floor's x range
    uint8_t above_floor;
    uint8_t wall_frames;
    uint8_t air_jump_used;
    uint8_t air_jump_lock;
    uint16_t tried_moves;
    uint8_t air_state;
    uint8_t air_count;
    uint8_t defence_kind;  // 1 parrying, 2 guarding
    uint8_t char_change;
    uint8_t input_off;
    uint8_t fx_c5_state;
    int16_t recover_delay;
    int16_t cam_height;
    int16_t dy_next;

    // Control words of the fighter actions.
    uint8_t gauge_block;    // gauge gains blocked
    uint8_t guard_lever;    // 1 toward the facing, 2 away, 0 none
    uint8_t parry_window;   // 1-4 while a parry window is open
    uint8_t voice_pending;
    uint8_t row_ofs;        // row offset into a received movement table
    uint8_t recv_depth;
    int16_t recv_row;       // received-row word
    uint8_t chained;
    uint8_t chain_pending;
    uint8_t special_cancel;
    uint8_t throw_clash;
    uint16_t ctrl_flags_a;  // disable bits of the action triggers
    uint16_t ctrl_flags_b;
    int16_t hold_lever;     // lever word taken while `hold` is 1
    uint64_t slots_used;    // command slots whose move started this round (bit per slot)

    // Effects bound to the fighter that mark themselves here.
    uint8_t char_copied;  // the fighter shows the opponent's character (effect 0xcf)
    int16_t copy_fx_no;   // pool index of the live character copy (0xcf)
    int16_t box_fx_no;    // pool index of the live box interpolation (0xcd)

    // The bouncing ball of the fighter's special move.
    uint8_t ball_no;     // number of the player's current ball
    int16_t ball_caught; // 1 once the ball landed in the player's hands
    int16_t ball_throw;  // nonzero when the throwing animation lets the ball go
};

// `o` as a player record when it is one of the two; null for any other object, whatever its kind
// word says (a script can set that word on an effect record).
PlayerWork* player_of(ObjWork* o);
