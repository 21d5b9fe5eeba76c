// The hit check: objects enter a per-frame hit list after they moved; once per battle frame the
// check pairs throw boxes with throwable boxes and attack boxes with hurt boxes, resolves each
// contact (throw, guard, parry or hit, trades between the players), writes the received data
// into the defender and the results into the attacker, and clears the list.
//
// A box is four int16 words (x offset, width, y offset, height) relative to the object's integer
// position, y upward; it is mirrored when the object faces -x; width 0 means no box (the push box
// is tested by its first word). An object's current boxes are its `box_ptrs` 6-11 in the order
// of box_kinds.h: hurt (four), extended hurt (four), throw, throwable, attack (four), push.
// Game thread only.
#pragma once

#include <cstdint>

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

// Links the players' hit-list entry into the players' battle frame (done when the code loads).
void hit_check_link();

int32_t hit_list_add(ObjWork* obj);
void hit_list_clear();
void hit_check_run();

int16_t box_overlap(const ObjWork* a, const ObjWork* b, const uint8_t* box_a, const uint8_t* box_b);
int32_t box_overlap_x(const ObjWork* a, const ObjWork* b, const uint8_t* box_a,
                      const uint8_t* box_b);
int16_t obj_box_front_x(const ObjWork* obj);

void damage_compute(ObjWork* attacker, ObjWork* defender);
void attack_data_copy(ObjWork* attacker, ObjWork* defender);
void damage_apply_direct(ObjWork* attacker, ObjWork* defender);
void combo_count_hit(ObjWork* attacker, PlayerWork* defender);
void combo_count_hits(ObjWork* attacker, PlayerWork* defender, int32_t n);
void guard_threshold_set(int32_t side, int32_t kind, int16_t v);
int32_t move_type_is_normal(int32_t type);

// Pieces of the check that the reactions and the tests use.
int16_t damage_class_of(int32_t damage);
int16_t hit_side(const ObjWork* attacker, const ObjWork* defender);
int16_t hit_reaction_remap(int32_t table,
                           int16_t reaction);  // 0 air, 1 air launch, 2 crouch, 3 box
