// `ObjWork`: the one record of every fighter and effect. The shared services (animation, display,
// motion, sound, the effect pool) take any record and rely on the common fields; the fields
// after them are the effect's (owner, parts, own work space) and the player's. A record is 1792
// bytes; effect records are all zero when the pool hands them out. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ObjWork;

inline constexpr uint32_t kObjRecordSize = 1792;
inline constexpr uint32_t kObjTables = 22;
inline constexpr uint32_t kObjParts = 80;  // glyph parts of the longest menu text
inline constexpr uint32_t kObjLinks = 8;
inline constexpr uint32_t kAnimSlots = 12;
inline constexpr uint32_t kAnimVars = 16;

// Record classes of `kind`.
inline constexpr uint16_t kKindPlayer = 1;
inline constexpr uint16_t kKindEffect = 0x10;
inline constexpr uint16_t kKindPart = 0x20;
inline constexpr uint16_t kKindHitMark = 0x40;

// Entries of `tables`.
inline constexpr uint32_t kTabSoundLists = 12;
inline constexpr uint32_t kTabMoveSteps = 13;
inline constexpr uint32_t kTabVelRows = 14;
inline constexpr uint32_t kTabPairs = 16;
inline constexpr uint32_t kTabPairA = 17;
inline constexpr uint32_t kTabPairB = 18;
inline constexpr uint32_t kTabMoveData = 19;
inline constexpr uint32_t kTabMoveDataRow = 20;
inline constexpr uint32_t kTabScript = 21;

// The current animation frame, decoded in place from the script's 24-byte entry.
struct AnimFrame {
    uint8_t anim_event;    // 255 end; bit 7: loop mark (moved to loop_mark, then cleared); else a cue
    uint8_t anim_wait_b;   // frames left to show this entry
    uint16_t frame_sound;  // sound code (the flip bits taken out)
    uint16_t frame_part;   // part row (the frame_dy index taken out)
    uint16_t sprite;       // 0: nothing drawn
    uint16_t frame_box;    // box row index (9 bits)
    int16_t frame_attack;  // attack index; negative starts a new attack instance
    uint8_t frame_flags_lo;
    uint8_t cancel_bits;  // players: the frame's flag byte
    uint8_t frame_cb;     // anim_callback_table entry, 0 none
    uint8_t frame_cb_arg;
    uint16_t frame_spare;
    uint16_t frame_move_data;  // 6-word entries: per-move data index (players)
    uint16_t frame_move_ofs;   // 6-word entries: movement offset row
    uint8_t frame_jump;        // 6-word entries: continue at entry n after this frame
    uint8_t frame_hdr_set;     // 6-word entries: bit 7 sets anim_hdr_a
};
static_assert(sizeof(AnimFrame) == 24);

// A saved script position: row, column and entry (or position, as each use says).
struct AnimPos {
    int16_t row;
    int16_t col;
    int16_t frame;
};

struct AnimLoop {
    int16_t count;
    AnimPos start;
};

struct AnimSlot {
    AnimPos pos;
    int16_t spare;
};

// The animation service's bookkeeping: return points, loops, alternate animations, saved
// positions, script variables and the words the script commands set.
struct AnimBook {
    AnimPos anim_home;  // frame 1 once a home is set
    AnimPos anim_ret;
    AnimLoop loop_a;
    AnimLoop loop_b;
    AnimSlot anim_slot[kAnimSlots];
    AnimPos anim_back;
    AnimPos anim_sub;
    AnimPos anim_mark;
    AnimPos anim_defer;
    int16_t anim_var[kAnimVars];
    const uint8_t* script_end;  // end of the data block that holds the current script
    uint8_t anim_sub_on;
    uint8_t defer_on;
    uint8_t anim_flag;
    uint16_t anim_mask;
    int16_t anim_level;
    int16_t script_w[2];
    int16_t sub_mode;
    int16_t sub_value;
    uint8_t pose_a;
    uint8_t pose_b;
    int16_t act_word;
    uint8_t bind_flag;
    int16_t bind_timer;
    int16_t hold_state;
    uint16_t bind_frame;
};

struct AttackBlock {
    uint8_t attack_data[16];
    int16_t attack_no;
    int16_t attack_no_raw;
    int16_t attack_id;  // 1-32767, new for each attack instance
    int16_t attack_new;
    int16_t atk_flag80;
    int16_t atk_level;
    int16_t atk_stop;
    int16_t atk_kind;
    int16_t atk_sub_a;
    int16_t atk_sub_b;
    int16_t atk_value;
    int16_t atk_landed;
    uint8_t atk_flag40;
    uint8_t atk_flag08;
};

struct HitResult {
    int16_t hit_result_code;
    int16_t hit_x;
    int16_t hit_y;
    int16_t hit_prio;
    int16_t stun_add;
    int16_t hits_taken;
    int16_t hit_spare[10];
};

// The hit check's attack words beside the attack row, and what it leaves on an effect it
// strikes (players keep the received fields in their own record).
struct HitWords {
    int16_t atk_fixed_reaction;  // nonzero: the reaction is used unchanged
    int16_t atk_parts;           // reaction remap kind 1-3
    int16_t atk_chip_div;        // chip-damage divisor through a guard; 0 none
    int16_t atk_gauge_no;
    int16_t atk_hit_kind;
    int16_t atk_damage_class;    // 1-17, set by the check from the final damage
    int16_t atk_dir16;
    uint16_t atk_targets;        // record classes this attack can hit
    uint16_t atk_ko_flags;
    uint8_t atk_armed;           // effects: the attack may still hit
    uint8_t atk_cancel_on;
    uint8_t atk_no_ko;           // chip damage may not knock out
    uint8_t atk_extra;           // the high parry uses the alternative tap
    uint8_t atk_no_rearm;        // a clashing projectile is not re-armed
    uint8_t clash_target;        // effects: struck by clashing attacks and by its own side's player
    uint8_t hit_dir;             // effects: received knock direction (1 toward +x)
    uint8_t hit_move_byte;       // effects: the striker's move type
    int16_t hit_dir16;
    int16_t damage;              // effects: pending damage
    int16_t hitstop_next;
    int16_t atk_bonus[3];        // effects: copies of the owner's attack-bonus counters
    int16_t owner_category;      // effects: the owner's R_No[1] when it spawned the effect
    int16_t hits_landed;         // blows this record's attacks landed
    int16_t combo_hits;
};

// One part of an effect drawn as parts.
struct ObjPart {
    int16_t dx;
    int16_t dy;
    int16_t attr_add;
    uint16_t sprite;
};

struct ObjFields {
    // Header and routine selection.
    uint8_t active;
    uint8_t disp_mode;    // 0 hidden, 1 shown, 2 blinking
    uint8_t blink_phase;  // parity of the blinking frames; box objects: fade wave
    uint8_t human;
    uint8_t sub_kind;
    uint8_t data_no;  // character data record; box objects: outline rings
    uint16_t kind;    // record class (kKind*); the word -77 widens the in-view test
    int16_t number;   // effects: effect number; players: index 0 or 1
    uint8_t facing;   // 1 faces +x
    uint8_t facing_wanted;
    ObjWork* target;
    ObjWork* target2;
    ObjWork* target3;
    int16_t prev_no;
    int16_t own_no;
    int16_t next_no;
    int16_t layer;
    int16_t end_req;
    uint16_t frame_stamp;
    int16_t R_No[4];
    int16_t work[12];
    int16_t hitstop;
    int16_t shake_count;
    uint8_t draw_flag;

    // Shadow, display and priority.
    uint8_t shadow_on;
    int16_t shadow_dx;
    int16_t shadow_y;
    int16_t shadow_prio;
    int16_t shadow_size;
    int16_t disp_x;
    int16_t disp_y;
    int16_t prio;  // 0-127, lower is nearer
    int16_t disp_dx;
    int16_t disp_dy;
    int16_t base_prio;
    int16_t work_t[2];

    // Position and motion (16.16).
    int32_t x;
    int32_t y;
    int16_t base_prio_e;
    int16_t ofs_x;
    int16_t ofs_y;
    int16_t on_layer;
    int16_t* layer_pos;  // the bound BG layer's position record; its first word is x
    int32_t vx;
    int32_t vy;
    int32_t ax;
    int32_t ay;
    int16_t stop_x;
    int16_t stop_y;
    int16_t move_row;
    int16_t direction;  // 0-63, for obj_move_by_angle
    int16_t work2[12];

    // Animation state.
    int16_t act_row;
    int16_t act_col;
    int16_t act_set;
    AnimBook anim_book;
    const uint8_t* tables[kObjTables];
    int16_t anim_pos;  // in 32-bit words
    int16_t anim_row;
    int16_t anim_col;
    uint16_t draw_attr;
    int16_t anim_entry;  // entry size in 32-bit words
    uint8_t anim_hdr_a;
    uint8_t anim_hdr_b;
    uint32_t anim_hdr2;
    AnimFrame frame;
    int16_t loop_mark;
    int16_t frame_dy;
    uint16_t box_flags;
    uint8_t frame_flip2;
    uint8_t frame_flip;  // bit 0 horizontal, bit 1 vertical
    int16_t anim_count;

    // Drawing attributes.
    int16_t aux_word;
    int16_t render_attr;  // palette row handed to the renderer this frame
    uint16_t attr_flags;  // 0x400 forces alpha 144
    uint16_t base_attr;   // palette row in the low 9 bits
    int16_t def_prio;
    int16_t bg_layer;   // render plane n uses bg_matrix[n - 1]
    int16_t blend;      // tint row (0 none)
    int16_t blend_sub;  // tint column
    int16_t alpha;
    int16_t gfx_group;  // 0: not drawn
    int16_t zoom_on;
    int16_t zoom_x;  // scale - 1 in 64ths
    int16_t zoom_y;
    int16_t render_kind;
    int16_t rot_on;
    int16_t rot_angle;
    int16_t part_no[4];

    // Boxes and attack.
    const uint8_t* box_table;
    int16_t box[8];
    const uint8_t* box_ptrs[15];
    const uint8_t* attack_table;
    AttackBlock attack;
    HitResult hit_result;
    HitWords hit;

    // Common to both kinds.
    uint16_t attr_over1;  // wins over attr_over2
    uint16_t attr_over2;
    uint8_t anim_jumped;   // set with anim_jumped2 when an animation starts or jumps
    uint8_t anim_jumped2;  // also set by every animation tick
    uint8_t move_byte;     // anim_hdr_b when the animation started

    // Effects only.
    ObjWork* owner;
    int16_t owner_kind;
    int16_t side;
    int16_t owner_char;
    int16_t parts_prio_step;
    int16_t parts_count;
    ObjPart parts[kObjParts];
    int16_t box_x;  // box objects: left offset, top offset, width and height
    int16_t box_y;
    int16_t box_w;
    int16_t box_h;
    uint8_t struck_once;
    int16_t thrown_no;

    // Players only (the fighters keep the rest of their record in their own tables).
    int16_t links[kObjLinks];  // linked effects, newest first, -1 empty
    int16_t char_id;
    int16_t height;
    int16_t vitality;  // below 0 after a knock-out
    uint32_t pl_flags_a;
    uint32_t pl_flags_b;
    const uint8_t* pending_ptr;
    uint8_t floor_flag;
    uint8_t voice_alt;
    uint8_t anim_reset_a;
    uint8_t anim_reset_b;
    uint8_t step_flag;
    int16_t attack_count;
    int16_t hitfx_index;
    uint8_t trainer_a_req;
    uint8_t trainer_b_req;
    uint8_t special_first;
    int16_t throw_pos_out;
    int16_t dmg_add_mode;
};

struct ObjWork : ObjFields {
    uint8_t own_space[kObjRecordSize - sizeof(ObjFields)];  // the effect's own work space
};
static_assert(sizeof(ObjWork) == kObjRecordSize);

using EffectWork = ObjWork;
