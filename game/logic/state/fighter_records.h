// The fighters' records, constants and type names: the player records, the command input, the
// hit and damage records, the super-art gauges and the hooks the fighters call through. The code
// that works on them is declared in fighters/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/logic/state/stage_records.h"

// fighters/attack_starts.h
struct PlayerWork;

// A normal attack's entry: attack kind (R_No[2]), animation column, second movement row, chain
// word (direction row in bits 0-3 with the list kind in bit 7, allowed buttons 0x770, 0x800
// through the animation, 0x1000 only to a chain mark).
inline constexpr int32_t kNormalEntryWords = 4;
inline constexpr int32_t kNormalSets = 5;  // standing, crouching, air one, two and three
// Every character's heavy-pair move row at power-on: move, animation column, second movement row.
inline constexpr int16_t kHeavyPairRow[3] = {30, 48, 4};
using NormalAttackSet = int16_t[20][6][3][kNormalEntryWords];

// Special and super-art tables inside a character's loaded extra record (after its first 184
// bytes): 24 bytes per command slot, a 6-byte data row per strength.
inline constexpr uint32_t kCharExtSpecialOffset = 184;
inline constexpr uint32_t kCharSpecialTableBytes = 792;  // ground slots 28-37, air slots 46-55
inline constexpr uint32_t kCharExtSuperOffset = kCharExtSpecialOffset + kCharSpecialTableBytes;
inline constexpr uint32_t kCharSuperTableBytes = 192;  // ground slots 20-27, air slots 38-45

// A character's attack tables, behind its super-art table in the extra record: the normal attacks
// by set, button and variant with their condition words, the heavy-pair move row, the attack-cost
// words by button and the air-attack lag by result (no result, hit, parry, guard) and index. The
// tag marks a record that carries them.
inline constexpr uint32_t kCharExtAttackOffset = kCharExtSuperOffset + kCharSuperTableBytes;
inline constexpr uint16_t kCharAttackTag = 0x4154;
struct CharAttackTables {
    uint16_t tag;
    int16_t normal[kNormalSets][6][3][kNormalEntryWords];
    int16_t conditions[kNormalSets][6][2];
    int16_t heavy_pair[3];
    uint16_t cost[6][2];
    uint8_t air_lag[4][8];
};
static_assert(sizeof(CharAttackTables) % 2 == 0);
// The air-attack lag of a character whose data carries none.
inline constexpr uint8_t kAirLagDefault[4][8] = {
    {6, 8, 6, 8, 8, 10, 8, 10},
    {3, 4, 3, 4, 4, 5, 4, 5},
    {2, 2, 2, 2, 3, 3, 3, 3},
    {4, 5, 4, 5, 5, 6, 5, 6},
};

// The training rules of one side, set from the training menus.
struct TrainingSideFlags {
    uint8_t no_damage;   // the side's damage is cleared
    uint8_t zero_vital;  // the side's vitality is held at 0
    uint8_t arts_ready;  // the super-art commands stay ready
    uint8_t no_ko_off;   // play type 3 does not keep both players from being knocked out
};

// fighters/cmd_recog.h
struct PlayerWork;

inline constexpr int kCmdSlots = 56;

// Per-player command record read by the action code. The first six words keep this order: the
// low byte of a flags word names one of them by its position (`cmd_work_word`).
struct CmdWork {
    uint16_t raw;           // this frame's input word (bits 0x80 and 0x800 decided here)
    uint16_t sw;            // processed word: lever 0x4 forward, 0x8 back
    uint16_t sw_prev;       // previous processed word
    uint16_t pressed;       // processed word AND NOT previous
    uint16_t released;      // buttons released this frame (0x770)
    uint16_t changed;       // pressed, or released since the previous frame
    uint16_t pressed_prev;  // pressed edges of the previous frame
    uint16_t press_weight;  // 4 per lever bit, 2 per punch, 1 per kick of the previous pressed edges
    uint8_t pair_press[3];  // light, medium, heavy punch+kick pressed together (this or last frame)
    uint8_t fwd_back;       // raw lever: 1 toward the facing, 2 away, 0 no horizontal bit
    int16_t ready[kCmdSlots];  // -1 disabled, 0 idle, > 0 frames left ready
    uint16_t valid[kCmdSlots];
    uint8_t action[kCmdSlots][4];
    uint16_t flags[kCmdSlots];
    uint16_t button[kCmdSlots][4];
};

struct CmdSlot {
    int16_t type;  // current step type; 0 restarts from the first step
    int16_t p1, p2, p3;
    const uint16_t* next;  // the word after the current step
    int16_t p2_copy;
    uint16_t cancel1, cancel2;
    int16_t count[3];
    int16_t timer;
    int16_t sub;
};

// The recogniser's own input history, one per player.
struct CmdHistory {
    uint16_t sw, sw_prev, changed, pressed, pressed_prev;
    uint16_t raw_pressed, raw_prev, raw;
    uint16_t lever, released;
    uint16_t hold[10];  // frames each of bits 0-9 of the processed word has been set
};

// fighters/cmd_tables.h
inline constexpr int kCmdChars = 20;
inline constexpr int kCmdListSize = 56;
inline constexpr int kCmdClasses = 7;
inline constexpr int kCmdHeaderWords = 12;
inline constexpr uint16_t kCmdEndWord = 28;

// fighters/damage_react.h
struct ObjWork;
struct PlayerWork;

inline constexpr int32_t kReactRows = 106;

// Services of other parts the reactions call when they are linked in.
struct DamageHooks {
    void (*damage_display)(int16_t damage, int16_t stun, uint8_t combo_flag);
    void (*count_dizzy)(PlayerWork* opponent);
    void (*count_quick_stand)(PlayerWork* pw);
    void (*parts)(PlayerWork* pw, int16_t parts, int16_t variant);  // body pieces and flash
};

// fighters/hit_check.h
struct ObjWork;
struct PlayerWork;

inline constexpr uint32_t kHitListMax = 31;
inline constexpr uint32_t kHurtSlots = 11;

// Flags of a hit record.
inline constexpr uint16_t kHitWasHit = 0x0001;
inline constexpr uint16_t kHitDidHit = 0x0010;
inline constexpr uint16_t kHitWasThrown = 0x0100;
inline constexpr uint16_t kHitDidThrow = 0x1000;

struct HitRecord {
    uint16_t flags;
    uint8_t atk_box;    // attacker's attack box 0-3
    uint8_t hurt_box;   // defender's hurt slot 0-10
    int16_t def_index;  // list position of the object this one hit or threw
    int16_t atk_index;  // list position of the object that hit or threw this one
    const uint8_t* atk_box_ptr;
    const uint8_t* def_box_ptr;
};

// Services of other parts the check calls when they are linked in; an empty entry does nothing.
struct HitCheckHooks {
    void (*hit_mark)(ObjWork* attacker, int16_t slot, int16_t kind, int16_t dir);
    void (*count_hit)(ObjWork* attacker);
    void (*count_contact)(ObjWork* attacker, ObjWork* defender, int16_t side);
    void (*parry_made)(PlayerWork* defender);  // the recogniser's parry hook
    void (*parry_stat)(PlayerWork* defender);  // statistics of a parry made by input
    void (*guard_stat)(PlayerWork* defender);  // statistics of a guard
};

// fighters/input_decisions.h
struct PlayerWork;

// Trigger and helper entries the decision chains call. Each returns nonzero when it started
// something (for `RevivalOk`, `GuardAllowed` and `WalkStop`: when the condition holds).
enum class Decide : uint8_t {
    KoFall,        // K: knocked-out fall
    PlatformFall,  // P
    SuperA,        // S, first of three; the argument 0x100 admits only slots with the extra bit
    SuperB,
    SuperAll,
    Special,  // M
    HpHk,     // H
    Throw,    // T
    Pair,     // R
    Normal,   // N
    Turn,     // U
    Dash,     // D
    Jump,     // J
    Crouch,   // c
    StandUp,  // s
    Guard,    // G
    Walk,     // W
    WalkStop,
    PlatformDrop,
    WallJump,
    AirJump,
    HighJump,
    ChainCancel,
    ChainAttack,
    SuperSpecial,    // the revival super art
    RevivalOk,
    JumpChoose,      // chooses the jump when the jump start ends
    HighJumpChoose,
    GuardAllowed,
    GuardPoseSet,
    CpuReset,
    ScratchClear,
    Count
};

using DecisionFn = int (*)(PlayerWork& pw, int arg);

// fighters/player_control.h
struct PlayerWork;

using PlayerRoutine = void (*)(PlayerWork* pw);

// Routines of the fighters that register themselves as they are linked in; an empty entry does
// nothing (a category without a routine leaves the player where it is).
struct FighterHooks {
    PlayerRoutine category[5];        // by R_No[1]: free, damage, throwing, thrown, special
    PlayerRoutine cmd_recognise;      // full command recognition of the player
    PlayerRoutine cmd_hold_count;     // only the hold counters, while `hold` is 1
    PlayerRoutine input_decide;       // the input decisions of the fight
    PlayerRoutine gauge_step;         // the side's super-art gauge
    PlayerRoutine gauge_reset;        // the side's gauge emptied (bonus stage start)
    PlayerRoutine gauge_fill;         // the side's gauge filled (bonus stage set-up)
    PlayerRoutine bonus_cpu;          // the bonus-stage opponent of a computer side
    PlayerRoutine damage_apply;       // the damage of the frame's hits
    PlayerRoutine hit_list_add;       // enter the player into the hit list
    uint16_t (*cpu_input)(PlayerWork* pw);  // the computer opponent's input word
    int16_t (*cmd_press_weight)(const PlayerWork* pw);
    int16_t (*cmd_recover_word)(const PlayerWork* pw);  // the recovery command was entered
    bool (*art_revival_ready)(const PlayerWork* pw);    // type-3 art with its stock ready
};

// fighters/player_frame.h
struct ObjWork;
struct PlayerWork;

inline constexpr uint32_t kHistEntries = 48;

// One frame of a player's after-image history, as the afterimage copies read it.
struct PlayerHistoryEntry {
    int16_t x;       // display position
    int16_t y;
    int16_t prio;
    int16_t sprite;
    int16_t attack;  // previous attack index
    int16_t box;     // box row index
    uint8_t facing;
    uint8_t flip;
    int16_t move;    // anim_hdr_b
};

// fighters/player_setup.h
struct PlayerWork;

inline constexpr uint32_t kScratchWords = 9;

// `player_work`: the two fighters' records (1P first; the opponent of player p is record p ^ 1),
// the common object record followed by the fighter's own fields. Fields the common record already
// has (routine words, position, motion, animation, boxes, `char_id`, `vitality`, the shadow and
// display words) keep their common meaning; `vitality` is the fighter's vital (full value 160,
// -1 knocked out). Beside the records each side owns a stun record, a gauge record and two side
// records of the game flow. Game thread only.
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

// The game flow's per-side records the players point at (combo counts, bonus state). Move
// types from kMoveTypeCounts on are counted with the last one.
inline constexpr int32_t kMoveTypeCounts = 96;
struct SideRec {
    int16_t hits;       // hits taken in the current combo
    int16_t last_move;  // move type of the last of them
    int16_t type_hits[kMoveTypeCounts];
};
struct BonusRec {
    int16_t total;  // hits taken since the record was cleared
    int16_t type_hits[kMoveTypeCounts];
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

// fighters/sa_gauge.h
struct PlayerWork;
struct ObjWork;

struct SaGauge {
    int16_t art_no;        // chosen art 0-3
    uint8_t art_slots[6];  // command slots of the art: ground and air slot of three pairs, 0 none
    uint8_t art_kind;      // copy of art_type; 3 allows the revival rule
    uint8_t full_flag;     // 1 the gauge is full; 255 written by the art when it starts
    uint8_t ready_flag;    // 1 a stock is available; 255 written by the art when it starts
    uint8_t ex_flag;       // 1 a partial use is possible; 255 written when it is used
    uint8_t drain_mul;
    uint8_t full_state;
    uint8_t gauge_b15;
    uint8_t use_state;
    uint8_t use_sub;
    uint8_t ex_state;
    uint8_t art_type;     // 0 stock art, 1 drains while active, 3 one use per stock
    uint8_t use_signal;   // 1 while the art runs, 255 when it ends
    uint8_t full_signal;  // the same for the full-gauge art
    int16_t length;       // one stock, 64-128
    int32_t fill;         // 16.16
    int32_t drain;        // per frame of a type-1 art, 16.16
    int16_t stock_max;    // 1-9
    int16_t stock;
    int16_t ready_count;
    uint8_t art_extra;
    uint8_t use_all;  // a use empties every stock
    int16_t fill_saved;
};

// One art row: command slots, extra byte, type, length and stock bases, drain.
struct SaArtRow {
    uint8_t slots[6];
    uint8_t extra;
    uint8_t type;
    int16_t length;
    int16_t stock;
    int32_t drain;
};

inline constexpr uint32_t kSaChars = 20;
inline constexpr uint32_t kSaArts = 4;
inline constexpr uint32_t kSaGainAttacks = 16;  // attack indexes of the gain table per character

// fighters/scenery_contact.h
struct ObjWork;

inline constexpr uint32_t kTouchCounters = 11;

// The current hurt boxes (slots 0-3) of each fighter, beside `player_work` (position, facing,
// routine words and character), as the hit check keeps them.
struct PlayerContact {
    int16_t hurt_box[4][4];
};
