// The effect pool: 128 `EffectWork` records, the stack of free records, eight display layers that
// list the records in use oldest first (doubly linked by pool index), the runner that steps one
// layer per call, the tables that map an effect number to its routine and to its spawner, the
// end requests, the linked-effect list of an object and the animation callbacks through which
// animation frames spawn effects or set fields. Nothing is allocated; game thread only.
//
// Effect kinds: every number 0x00-0xe4 has a routine. 28 numbers are empty routines that leave
// their record listed; a number whose code is not registered frees its record on its first step.
// The effect code registers its routine and, where frames or other code spawn it by number, its
// spawner (effect_kind_register, from effect_kinds_install).
#pragma once

#include <cstdint>

#include "game/logic/effects/services.h"
#include "game/logic/state/effect_records.h"
#include "game/logic/state/runtime_records.h"

// Per callback number its routine; anim_callback_call runs it.
extern const AnimCallbackEntry anim_callback_table[kAnimCallbacks];

int16_t effect_alloc(int16_t layer);
void effect_free(EffectWork* effect);
int16_t effect_find(int16_t layer, int16_t flag, int16_t number);
void effect_layer6_request_end();
void effect_free_all();
// Asks both players' training controllers to apply their settings again.
void trainer_req_set_all();

// Effect kinds: the default tables (empty and not-yet-built routines), then every registration.
void effect_kinds_reset();
void effect_kind_register(int16_t number, EffectRoutine routine, EffectSpawner spawner);
bool effect_kind_built(int16_t number);
int32_t effect_spawn_plain(int16_t number, int16_t layer, ObjWork* obj, int16_t variant);
void effect_routine_empty(EffectWork* effect);
void effect_routine_unbuilt(EffectWork* effect);

// The linked-effect list of an object (`links`, newest first, -1 empty).
void effect_link_push(ObjWork* obj, int16_t index);
int32_t effect_link_remove(ObjWork* obj, int16_t index);
int32_t effect_link_get(ObjWork* obj, int16_t side, int16_t slot, EffectWork** out);
int32_t effect_link_get_live(ObjWork* obj, int16_t slot, EffectWork** out);
int32_t effect_link_has_number(ObjWork* obj, int16_t value);

void mem_clear(void* buffer, uint32_t n);
int16_t char_table_row(int16_t character, int16_t mode);
void effect_shadow_small(ObjWork* obj);

// Animation callbacks that set fields.
void cb_set_atk_landed(ObjWork* obj, uint8_t argument);
void cb_shift_by_row(ObjWork* obj, uint8_t argument);
void cb_set_alpha(ObjWork* obj, uint8_t argument);
void cb_set_blend_sub(ObjWork* obj, uint8_t argument);
void cb_set_hdr_a(ObjWork* obj, uint8_t argument);
void cb_turn(ObjWork* obj, uint8_t argument);
void cb_quake_x(ObjWork* obj, uint8_t argument);
void cb_quake_y(ObjWork* obj, uint8_t argument);
void cb_set_disp_mode(ObjWork* obj, uint8_t argument);
void cb_special_first_set(ObjWork* obj, uint8_t argument);
void cb_special_first_clear(ObjWork* obj, uint8_t argument);
void cb_set_throw_pos(ObjWork* obj, uint8_t argument);
void cb_set_dmg_add_mode(ObjWork* obj, uint8_t argument);
// The entries that do nothing.
void anim_callback_none(ObjWork* obj, uint8_t argument);
