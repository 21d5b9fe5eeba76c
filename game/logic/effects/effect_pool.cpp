#include "game/logic/effects/effect_pool.h"

#include <cstddef>
#include <cstring>

#include "game/logic/effects/afterimage.h"
#include "game/logic/effects/move_props.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint8_t kEmptyNumbers[] = {0x00, 0x1c, 0x57, 0x58, 0x59, 0x68, 0x74, 0x84, 0x97, 0x99,
                                     0x9a, 0x9d, 0xa1, 0xa2, 0xad, 0xae, 0xaf, 0xb1, 0xb2, 0xb5,
                                     0xb6, 0xb9, 0xbf, 0xc1, 0xc3, 0xc8, 0xc9, 0xe0};

bool layerValid(int16_t layer) {
    return layer >= 0 && layer < kEffectLayers;
}

void clearRecord(EffectWork& e, int16_t index) {
    std::memset(&e, 0, sizeof e);
    e.prev_no = -1;
    e.own_no = index;
    e.next_no = -1;
}

void unlink(EffectWork& e) {
    const int16_t layer = layerValid(e.layer) ? e.layer : 0;
    const int16_t prev = e.prev_no, next = e.next_no;
    if (prev < 0)
        gs().effect_layer_head[layer] = next;
    else
        gs().effect_pool[prev].next_no = next;
    if (next < 0)
        gs().effect_layer_tail[layer] = prev;
    else
        gs().effect_pool[next].prev_no = prev;
}

EffectRoutine routineOf(int16_t number) {
    if (number < 0 || number >= kEffectNumbers || !gs().effect_routine_table[number])
        return effect_routine_unbuilt;
    return gs().effect_routine_table[number];
}

// Frees every record of the layer with the number (-1: all of them), oldest first.
void layerFree(int16_t layer, int16_t number) {
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0;) {
        EffectWork& e = gs().effect_pool[at];
        at = e.next_no;
        if (number == -1 || e.number == number) effect_free(&e);
    }
}

void spawnCallback(int16_t number, ObjWork* obj, uint8_t argument) {
    effect_spawn(number, obj, argument);
}

template <int16_t N>
void spawnEntry(ObjWork* obj, uint8_t argument) {
    spawnCallback(N, obj, argument);
}

void nothing(ObjWork*, uint8_t) {}

// Callback 3: a stage prop at its row's absolute stage position.
void stagePropEntry(ObjWork* obj, uint8_t argument) {
    if (obj) stage_prop_spawn(obj, argument);
}

}  // namespace

// ---- Pool and layers ---------------------------------------------------------------------------

void effect_pool_init() {
    for (int16_t i = kEffectRecords - 1; i >= 0; --i) {
        clearRecord(gs().effect_pool[i], i);
        gs().effect_free_stack[kEffectRecords - 1 - i] = i;
    }
    gs().effect_free_count = kEffectRecords;
    for (int16_t l = 0; l < kEffectLayers; ++l) {
        gs().effect_layer_frame[l] = 0;
        gs().effect_layer_head[l] = -1;
        gs().effect_layer_tail[l] = -1;
    }
}

int16_t effect_alloc(int16_t layer) {
    if (gs().effect_free_count < 1 || !layerValid(layer)) return -1;
    const int16_t index = gs().effect_free_stack[--gs().effect_free_count];
    EffectWork& e = gs().effect_pool[index];
    const int16_t tail = gs().effect_layer_tail[layer];
    if (gs().effect_layer_head[layer] == -1) {
        gs().effect_layer_head[layer] = index;
    } else {
        gs().effect_pool[tail].next_no = index;
        e.prev_no = tail;
    }
    gs().effect_layer_tail[layer] = index;
    e.layer = layer;
    e.frame_stamp = gs().effect_layer_frame[layer];
    return index;
}

void effect_free(EffectWork* effect) {
    // Only a listed record of the pool: freeing one twice would push its index twice (past the
    // end of the stack) and hand it out twice.
    const ptrdiff_t at = effect - gs().effect_pool;
    if (at < 0 || at >= kEffectRecords || !layerValid(effect->layer)) return;
    if (effect->prev_no < 0 && gs().effect_layer_head[effect->layer] != int16_t(at)) return;
    const int16_t index = int16_t(at);
    unlink(*effect);
    clearRecord(*effect, index);
    gs().effect_free_stack[gs().effect_free_count++] = index;
}

void effect_layer_run(int16_t layer) {
    if (!layerValid(layer)) return;
    const uint16_t frame = ++gs().effect_layer_frame[layer];
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0;) {
        EffectWork& e = gs().effect_pool[at];
        at = e.next_no;
        if (e.frame_stamp == frame) continue;
        e.frame_stamp = frame;
        routineOf(e.number)(&e);
    }
}

int16_t effect_find(int16_t layer, int16_t flag, int16_t number) {
    if (!layerValid(layer)) return -1;
    if (flag) {
        for (int16_t at = gs().effect_layer_tail[layer]; at >= 0; at = gs().effect_pool[at].prev_no)
            if (gs().effect_pool[at].number == number) return at;
    } else {
        for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no)
            if (gs().effect_pool[at].number == number) return at;
    }
    return -1;
}

void effect_layer_request_end(int16_t layer, int16_t number) {
    if (!layerValid(layer)) return;
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0; at = gs().effect_pool[at].next_no)
        if (number == -1 || gs().effect_pool[at].number == number) gs().effect_pool[at].end_req = 1;
}

void effect_layer6_request_end() {
    effect_layer_request_end(6, -1);
}

void effect_layer_free(int16_t layer, int16_t number) {
    if (!layerValid(layer)) return;
    layerFree(layer, number);
    if (number == -1) gs().effect_layer_frame[layer] = 0;
}

void effect_free_all() {
    for (int16_t l = 0; l < kEffectLayers; ++l) effect_layer_free(l, -1);
}

// ---- Effect kinds ------------------------------------------------------------------------------

void effect_routine_empty(EffectWork*) {}

void effect_routine_unbuilt(EffectWork* effect) {
    effect_free(effect);
}

void effect_kinds_reset() {
    for (int16_t n = 0; n < kEffectNumbers; ++n) {
        gs().effect_routine_table[n] = effect_routine_unbuilt;
        gs().effect_spawn_table[n] = nullptr;
    }
    for (const uint8_t n : kEmptyNumbers) gs().effect_routine_table[n] = effect_routine_empty;
}

void effect_kind_register(int16_t number, EffectRoutine routine, EffectSpawner spawner) {
    if (number < 0 || number >= kEffectNumbers) return;
    if (routine) gs().effect_routine_table[number] = routine;
    if (spawner) gs().effect_spawn_table[number] = spawner;
}

bool effect_kind_built(int16_t number) {
    return number >= 0 && number < kEffectNumbers && gs().effect_routine_table[number] &&
           gs().effect_routine_table[number] != effect_routine_unbuilt;
}

int32_t effect_spawn_plain(int16_t number, int16_t layer, ObjWork* obj, int16_t variant) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return -1;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kKindEffect;
    e.number = number;
    e.sub_kind = uint8_t(variant);
    if (obj) {
        e.owner = obj;
        e.owner_kind = int16_t(obj->kind);
        e.side = obj->number;
        e.owner_char = obj->char_id;
        e.target = obj->target;
    }
    return 0;
}

int32_t effect_spawn(int16_t number, ObjWork* obj, int16_t variant) {
    if (number < 0 || number >= kEffectNumbers) return -1;
    if (gs().effect_spawn_table[number]) return gs().effect_spawn_table[number](obj, variant);
    return effect_spawn_plain(number, 3, obj, variant);
}

// ---- Linked effects ----------------------------------------------------------------------------

void effect_link_push(ObjWork* obj, int16_t index) {
    std::memmove(&obj->links[1], &obj->links[0], (kObjLinks - 1) * sizeof obj->links[0]);
    obj->links[0] = index;
}

int32_t effect_link_remove(ObjWork* obj, int16_t index) {
    for (uint32_t i = 0; i < kObjLinks; ++i) {
        if (obj->links[i] != index) continue;
        std::memmove(&obj->links[i], &obj->links[i + 1], (kObjLinks - 1 - i) * sizeof obj->links[0]);
        obj->links[kObjLinks - 1] = -1;
        return 1;
    }
    return 0;
}

namespace {

EffectWork* linked(ObjWork* obj, int16_t slot) {
    if (slot < 0 || slot >= int16_t(kObjLinks)) return nullptr;
    const int16_t index = obj->links[slot];
    if (index < 0 || index >= kEffectRecords) return nullptr;
    return &gs().effect_pool[index];
}

}  // namespace

int32_t effect_link_get(ObjWork* obj, int16_t side, int16_t slot, EffectWork** out) {
    EffectWork* e = linked(obj, slot);
    if (!e) return 0;
    *out = e;
    return e->side == side ? 1 : 0;
}

int32_t effect_link_get_live(ObjWork* obj, int16_t slot, EffectWork** out) {
    EffectWork* e = linked(obj, slot);
    if (!e) return 0;
    *out = e;
    return e->active ? 1 : 0;
}

void effect_link_clear(ObjWork* obj) {
    for (int16_t& slot : obj->links) slot = -1;
}

void effect_links_set_hitstop(ObjWork* obj, int16_t value, int16_t flag) {
    for (int16_t i = 0; i < int16_t(kObjLinks); ++i) {
        EffectWork* e = linked(obj, i);
        if (!e || !e->active) continue;
        if (flag && e->number == 0x29) continue;
        e->hitstop = value;
    }
}

int32_t effect_link_has_number(ObjWork* obj, int16_t value) {
    for (int16_t i = 0; i < int16_t(kObjLinks); ++i) {
        EffectWork* e = linked(obj, i);
        if (!e) return 0;
        if (e->struck_once) continue;
        if (obj->char_id == 14) {
            if (e->thrown_no == 0x1f || e->thrown_no == 0x21 || e->thrown_no == 0x2e) return 1;
        } else if (e->thrown_no == value) {
            return 1;
        }
    }
    return 0;
}

// ---- Small helpers -----------------------------------------------------------------------------

void mem_clear(void* buffer, uint32_t n) {
    auto* words = static_cast<uint32_t*>(buffer);
    for (uint32_t i = 0; i < n / 4; ++i) words[i] = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(words + n / 4);
    for (uint32_t i = 0; i < n % 4; ++i) bytes[i] = 0;
}

int16_t char_table_row(int16_t character, int16_t mode) {
    if (mode == 0) {
        const int16_t limit = (gs().region_code == 1 || gs().region_code == 8) ? 14 : 13;
        return character > limit ? int16_t(character + 1) : character;
    }
    if (mode == 1) return character > 14 ? int16_t(character + 1) : character;
    return character;
}

void effect_shadow_small(ObjWork* obj) {
    obj->shadow_on = 1;
    obj->shadow_dx = 0;
    obj->shadow_y = -10;
    obj->shadow_prio = 71;
    obj->shadow_size = 12;
}

// ---- Animation callbacks -----------------------------------------------------------------------

void cb_set_atk_landed(ObjWork* obj, uint8_t argument) {
    obj->attack.atk_landed = argument;
}

void cb_shift_by_row(ObjWork* obj, uint8_t argument) {
    const uint8_t* row = anim_table_row(obj->tables[kTabMoveSteps], 4 * uint32_t(argument), 4);
    if (!row) return;
    int16_t step[2];
    std::memcpy(step, row, sizeof step);
    obj->x += (obj->facing ? step[0] : -step[0]) * 256;
    obj->y += step[1] * 256;
}

void cb_set_alpha(ObjWork* obj, uint8_t argument) {
    obj->alpha = argument;
}

void cb_set_blend_sub(ObjWork* obj, uint8_t argument) {
    obj->blend_sub = argument;
}

void cb_set_hdr_a(ObjWork* obj, uint8_t argument) {
    obj->anim_hdr_a = argument;
}

void cb_turn(ObjWork* obj, uint8_t) {
    obj->facing = uint8_t(1 - obj->facing);
}

// The stage's quake counters.
void cb_quake_x(ObjWork*, uint8_t argument) {
    gs().bg_quake_x = argument;
}

void cb_quake_y(ObjWork*, uint8_t argument) {
    gs().bg_quake_y = argument;
}

void cb_set_disp_mode(ObjWork* obj, uint8_t argument) {
    obj->disp_mode = argument;
}

void cb_special_first_set(ObjWork* obj, uint8_t) {
    obj->special_first = 1;
}

void cb_special_first_clear(ObjWork* obj, uint8_t) {
    obj->special_first = 0;
}

void cb_set_throw_pos(ObjWork* obj, uint8_t argument) {
    obj->throw_pos_out = argument;
}

void cb_set_dmg_add_mode(ObjWork* obj, uint8_t argument) {
    obj->dmg_add_mode = argument;
}

void anim_callback_none(ObjWork*, uint8_t) {}

const AnimCallback anim_callback_table[kAnimCallbacks] = {
    nothing,                 // 0 (never used)
    spawnEntry<0x03>,        // 1
    spawnEntry<0x0d>,        // 2
    stagePropEntry,          // 3
    spawnEntry<0xa7>,        // 4
    spawnEntry<0x78>,        // 5
    spawnEntry<0x7f>,        // 6
    spawnEntry<0x82>,        // 7
    spawnEntry<0x83>,        // 8
    nothing,                 // 9
    spawnEntry<0x22>,        // 10
    spawnEntry<0x25>,        // 11
    spawnEntry<0x09>,        // 12
    spawnEntry<0x29>,        // 13
    spawnEntry<0x86>,        // 14
    spawnEntry<0x0d>,        // 15
    spawnEntry<0x8b>,        // 16
    spawnEntry<0x8e>,        // 17
    image_switch_on,         // 18
    image_switch_off,        // 19
    anim_callback_none,      // 20
    cb_special_first_clear,  // 21
    cb_set_hdr_a,            // 22
    nothing,                 // 23
    cb_turn,                 // 24
    spawnEntry<0x9e>,        // 25
    cb_special_first_clear,  // 26
    spawnEntry<0xa3>,        // 27
    spawnEntry<0xa4>,        // 28
    spawnEntry<0xa5>,        // 29
    spawnEntry<0xa6>,        // 30
    cb_set_atk_landed,       // 31
    cb_shift_by_row,         // 32
    cb_special_first_set,    // 33
    cb_set_alpha,            // 34
    cb_set_blend_sub,        // 35
    anim_callback_none,      // 36
    nothing,                 // 37
    cb_quake_x,              // 38
    cb_quake_y,              // 39
    spawnEntry<0x2f>,        // 40
    spawnEntry<0xb4>,        // 41
    spawnEntry<0x4d>,        // 42
    cb_set_throw_pos,        // 43
    cb_set_dmg_add_mode,     // 44
    spawnEntry<0x87>,        // 45
    spawnEntry<0x88>,        // 46
    cb_set_disp_mode,        // 47
    nothing,                 // 48
    spawnEntry<0xbb>,        // 49
    anim_callback_none,      // 50
    spawnEntry<0xc2>,        // 51
    spawnEntry<0x49>,        // 52
    spawnEntry<0xd0>,        // 53
    spawnEntry<0xd1>,        // 54
    spawnEntry<0xd9>,        // 55
    spawnEntry<0xde>,        // 56
    spawnEntry<0xe4>,        // 57
    spawnEntry<0x96>,        // 58
};

void anim_callback_call(uint32_t n, ObjWork* obj, uint8_t argument) {
    if (n == 0 || n >= kAnimCallbacks) return;
    anim_callback_table[n](obj, argument);
}

void trainer_req_set_all() {
    for (PlayerWork& player : gs().player_work) {
        player.trainer_a_req = 1;
        player.trainer_b_req = 1;
    }
}
