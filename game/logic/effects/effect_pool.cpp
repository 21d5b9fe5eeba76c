/*
 * Keeps the effect records of the shared game state in fixed arrays: a stack hands out free
 * indices, and each layer lists its used records by index in creation order. Spawning by number
 * goes through the spawn table or builds a plain record, which is appended to a layer;
 * effect_layer_run later looks up the routine for that number and steps the record. A routine may
 * free its own record or allocate others during the pass, so the links and the frame stamp are
 * handled in a fixed order. Objects refer to their effects by pool index, and animation callbacks
 * enter through one table. effect_pool_init and effect_kinds_reset must run before anything is
 * spawned or stepped.
 */
#include "game/logic/effects/effect_pool.h"

#include <cstddef>
#include <cstring>

#include "game/logic/effects/afterimage.h"
#include "game/logic/effects/move_props.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/state/game_state.h"

namespace {

// Numbers whose default routine does nothing, so a plain record with one of them stays listed
// until something else frees it.
constexpr uint8_t kEmptyNumbers[] = {0x00, 0x1c, 0x57, 0x58, 0x59, 0x68, 0x74, 0x84, 0x97, 0x99,
                                     0x9a, 0x9d, 0xa1, 0xa2, 0xad, 0xae, 0xaf, 0xb1, 0xb2, 0xb5,
                                     0xb6, 0xb9, 0xbf, 0xc1, 0xc3, 0xc8, 0xc9, 0xe0};

// Layer numbers index the head, tail and frame arrays directly, so entry points test them here
// first.
bool layerValid(int16_t layer) {
    return layer >= 0 && layer < kEffectLayers;
}

// Brings a record to its free state. Links are -1 because 0 is a real pool index, and own_no is
// restored because the memset wipes it. The layer becomes 0, which is a valid layer number, so the
// layer alone does not tell a free record from a used one.
void clearRecord(EffectWork& e, int16_t index) {
    std::memset(&e, 0, sizeof e);
    e.prev_no = -1;
    e.own_no = index;
    e.next_no = -1;
}

// Joins the two neighbours of the record and moves the layer's head or tail when there is no
// neighbour on that side. For a list 0, 1, 3, removing 1 sets next_no of 0 to 3 and prev_no of 3
// to 0. The record's own links stay as they were until clearRecord.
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

// Gives the runner something to call for any number: one outside the table, or with a null entry,
// gets the routine that frees the record.
EffectRoutine routineOf(int16_t number) {
    if (number < 0 || number >= kEffectNumbers || !gs().effect_routine_table[number])
        return effect_routine_unbuilt;
    return gs().effect_routine_table[number];
}

// Frees every record of the layer with the number (-1: all of them), oldest first.
void layerFree(int16_t layer, int16_t number) {
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0;) {
        EffectWork& e = gs().effect_pool[at];
        // The following index is read before the free, because effect_free sets next_no to -1 and
        // the walk would stop after the first match.
        at = e.next_no;
        if (number == -1 || e.number == number) effect_free(&e);
    }
}

// Matches the callback signature by dropping the spawn result, so a full pool means the effect
// does not appear and the animation is not told. The argument byte becomes the variant.
void spawnCallback(int16_t number, ObjWork* obj, uint8_t argument) {
    effect_spawn(number, obj, argument);
}

// spawns() narrows the number to a byte; with more than 256 numbers two of them could share one
// entry value.
static_assert(kEffectNumbers <= 256, "a callback entry keeps its effect number in a byte");
constexpr AnimCallbackEntry spawns(int16_t number) {
    return {AnimRoutine::Spawn, uint8_t(number)};
}

// Callback 3: a stage prop at its row's absolute stage position.
void stagePropEntry(ObjWork* obj, uint8_t argument) {
    if (obj) stage_prop_spawn(obj, argument);
}

}  // namespace

// ---- Pool and layers ---------------------------------------------------------------------------

void effect_pool_init() {
    // Counts down so that index 0 ends on top of the stack: with 128 records, slot 0 holds 127 and
    // slot 127 holds 0, and allocation hands out 0, 1, 2 and so on.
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

// Takes the top index of the free stack and appends the record to the end of the layer's list.
// Returns the pool index, or -1 with nothing changed when the pool is full or the layer is out of
// range. The caller fills in number, active and the rest.
int16_t effect_alloc(int16_t layer) {
    if (gs().effect_free_count < 1 || !layerValid(layer)) return -1;
    const int16_t index = gs().effect_free_stack[--gs().effect_free_count];
    EffectWork& e = gs().effect_pool[index];
    const int16_t tail = gs().effect_layer_tail[layer];
    // For an empty layer the new record becomes the head and keeps the prev_no of -1 it got from
    // clearRecord.
    if (gs().effect_layer_head[layer] == -1) {
        gs().effect_layer_head[layer] = index;
    } else {
        gs().effect_pool[tail].next_no = index;
        e.prev_no = tail;
    }
    gs().effect_layer_tail[layer] = index;
    e.layer = layer;
    // Stamping with the layer's current frame makes a pass that is already running skip the new
    // record. If the layer's pass is still to come, the counter moves on first and the record is
    // stepped then.
    e.frame_stamp = gs().effect_layer_frame[layer];
    return index;
}

void effect_free(EffectWork* effect) {
    // Only a listed record of the pool: freeing one twice would push its index twice (past the
    // end of the stack) and hand it out twice.
    const ptrdiff_t at = effect - gs().effect_pool;
    if (at < 0 || at >= kEffectRecords || !layerValid(effect->layer)) return;
    // A record without a predecessor must be the head of its layer. A freed record has prev_no -1
    // and layer 0 but is not the head there, so a second free ends here.
    if (effect->prev_no < 0 && gs().effect_layer_head[effect->layer] != int16_t(at)) return;
    const int16_t index = int16_t(at);
    // Unlinking has to come first, since clearRecord overwrites the links and the layer number it
    // works from.
    unlink(*effect);
    clearRecord(*effect, index);
    gs().effect_free_stack[gs().effect_free_count++] = index;
}

// Steps each record of the layer at most once, oldest first. The counter goes up before the walk,
// so records stamped in an earlier pass differ from it and those allocated during this pass match
// it.
void effect_layer_run(int16_t layer) {
    if (!layerValid(layer)) return;
    const uint16_t frame = ++gs().effect_layer_frame[layer];
    for (int16_t at = gs().effect_layer_head[layer]; at >= 0;) {
        EffectWork& e = gs().effect_pool[at];
        // The next index is saved before the routine runs, so a routine can free its own record.
        // If it frees the following record instead, that one has next_no -1 by the time the walk
        // gets there, and the pass ends with it; later records wait for the next pass.
        at = e.next_no;
        if (e.frame_stamp == frame) continue;
        e.frame_stamp = frame;
        routineOf(e.number)(&e);
    }
}

// Returns the pool index of a record with this number, or -1. A nonzero flag searches from the
// tail and finds the newest, zero searches from the head and finds the oldest.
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

// Only raises end_req, with -1 meaning every record of the layer. Nothing is unlinked here, so the
// records stay listed and are still stepped.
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
    // The counter restarts only when the whole layer was emptied. After a free by number,
    // remaining records still carry stamps taken from it.
    if (number == -1) gs().effect_layer_frame[layer] = 0;
}

void effect_free_all() {
    for (int16_t l = 0; l < kEffectLayers; ++l) effect_layer_free(l, -1);
}

// ---- Effect kinds ------------------------------------------------------------------------------

void effect_routine_empty(EffectWork*) {}

// Releases the record, so an effect without registered code holds a pool slot only until its first
// step.
void effect_routine_unbuilt(EffectWork* effect) {
    effect_free(effect);
}

// Overwrites both tables completely, so registrations have to follow it. The empty numbers are
// written second because the loop first gives every number the freeing routine.
void effect_kinds_reset() {
    for (int16_t n = 0; n < kEffectNumbers; ++n) {
        gs().effect_routine_table[n] = effect_routine_unbuilt;
        gs().effect_spawn_table[n] = nullptr;
    }
    for (const uint8_t n : kEmptyNumbers) gs().effect_routine_table[n] = effect_routine_empty;
}

// A null routine or spawner leaves the existing entry alone, so the two can be registered
// separately. Numbers outside the table are ignored.
void effect_kind_register(int16_t number, EffectRoutine routine, EffectSpawner spawner) {
    if (number < 0 || number >= kEffectNumbers) return;
    if (routine) gs().effect_routine_table[number] = routine;
    if (spawner) gs().effect_spawn_table[number] = spawner;
}

// Tells whether stepping the number does anything other than free the record at once. The empty
// kinds count as built.
bool effect_kind_built(int16_t number) {
    return number >= 0 && number < kEffectNumbers && gs().effect_routine_table[number] &&
           gs().effect_routine_table[number] != effect_routine_unbuilt;
}

// Allocates a record and copies identity and target from the owner. Returns 0 on success, not the
// index, and -1 when no record could be had. Without an owner those fields keep the zeros of a
// cleared record.
int32_t effect_spawn_plain(int16_t number, int16_t layer, ObjWork* obj, int16_t variant) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return -1;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kKindEffect;
    e.number = number;
    // Only the low byte of the variant is kept: 0x105 is stored as 5.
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

// A registered spawner takes over completely, including the choice of layer; it is not passed the
// number. Other numbers become plain records in layer 3.
int32_t effect_spawn(int16_t number, ObjWork* obj, int16_t variant) {
    if (number < 0 || number >= kEffectNumbers) return -1;
    if (gs().effect_spawn_table[number]) return gs().effect_spawn_table[number](obj, variant);
    return effect_spawn_plain(number, 3, obj, variant);
}

// ---- Linked effects ----------------------------------------------------------------------------

void effect_link_push(ObjWork* obj, int16_t index) {
    // The ranges overlap, hence memmove. The index in the last slot is overwritten and drops out
    // of the list, while its record stays in the pool.
    std::memmove(&obj->links[1], &obj->links[0], (kObjLinks - 1) * sizeof obj->links[0]);
    obj->links[0] = index;
}

// Removes only the first match, which is the most recently pushed one, and closes the gap so the
// order is kept. Returns 0 when the index is not in the list.
int32_t effect_link_remove(ObjWork* obj, int16_t index) {
    for (uint32_t i = 0; i < kObjLinks; ++i) {
        if (obj->links[i] != index) continue;
        // For a match in the last slot the length is zero and only the -1 below is written.
        std::memmove(&obj->links[i], &obj->links[i + 1], (kObjLinks - 1 - i) * sizeof obj->links[0]);
        obj->links[kObjLinks - 1] = -1;
        return 1;
    }
    return 0;
}

namespace {

// Resolves a slot to its pool record, or null for a bad slot, an empty one or an index outside the
// pool. It does not check whether the record is still in use; callers test active where that
// matters.
EffectWork* linked(ObjWork* obj, int16_t slot) {
    if (slot < 0 || slot >= int16_t(kObjLinks)) return nullptr;
    const int16_t index = obj->links[slot];
    if (index < 0 || index >= kEffectRecords) return nullptr;
    return &gs().effect_pool[index];
}

}  // namespace

// The result tells whether the side matches, but out is already set whenever the slot resolves. On
// 0, out may therefore have changed.
int32_t effect_link_get(ObjWork* obj, int16_t side, int16_t slot, EffectWork** out) {
    EffectWork* e = linked(obj, slot);
    if (!e) return 0;
    *out = e;
    return e->side == side ? 1 : 0;
}

// As with effect_link_get, out is also set for an inactive record; only an unresolved slot leaves
// it untouched.
int32_t effect_link_get_live(ObjWork* obj, int16_t slot, EffectWork** out) {
    EffectWork* e = linked(obj, slot);
    if (!e) return 0;
    *out = e;
    return e->active ? 1 : 0;
}

void effect_link_clear(ObjWork* obj) {
    for (int16_t& slot : obj->links) slot = -1;
}

// Goes through every slot and passes over gaps and inactive records. A nonzero flag leaves number
// 0x29 with the hitstop it has.
void effect_links_set_hitstop(ObjWork* obj, int16_t value, int16_t flag) {
    for (int16_t i = 0; i < int16_t(kObjLinks); ++i) {
        EffectWork* e = linked(obj, i);
        if (!e || !e->active) continue;
        if (flag && e->number == 0x29) continue;
        e->hitstop = value;
    }
}

// Compares thrown_no, not the effect number, and relies on the list having no gaps: the first slot
// that does not resolve ends the search with 0.
int32_t effect_link_has_number(ObjWork* obj, int16_t value) {
    for (int16_t i = 0; i < int16_t(kObjLinks); ++i) {
        EffectWork* e = linked(obj, i);
        if (!e) return 0;
        if (e->struck_once) continue;
        // For character 14 the value passed in is ignored and any of three fixed numbers counts as
        // a match.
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
    // Clears whole 32-bit words first, then the remainder: for n = 7 one word and three bytes, so
    // nothing past n is written.
    auto* words = static_cast<uint32_t*>(buffer);
    for (uint32_t i = 0; i < n / 4; ++i) words[i] = 0;
    auto* bytes = reinterpret_cast<uint8_t*>(words + n / 4);
    for (uint32_t i = 0; i < n % 4; ++i) bytes[i] = 0;
}

// Maps a character to a table row, leaving one row out in modes 0 and 1. In mode 0, character 14
// gives row 14 in regions 1 and 8 but row 15 elsewhere; mode 1 gives 14 for it in every region.
// Other modes return the character unchanged.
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
    // Each row is two 16-bit values, dx and dy, so row n starts 4 * n bytes in. No row means no
    // movement.
    const uint8_t* row = anim_table_row(obj->tables[kTabMoveSteps], 4 * uint32_t(argument), 4);
    if (!row) return;
    int16_t step[2];
    std::memcpy(step, row, sizeof step);
    // Table steps are scaled by 256 to the units of x and y. Row (3, -2) adds 768 to x when facing
    // is nonzero, subtracts 768 when it is zero, and takes 512 from y either way.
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
    // Swaps 0 and 1, and relies on facing holding one of the two.
    obj->facing = uint8_t(1 - obj->facing);
}

// The stage's quake counters.
void cb_quake_x(ObjWork*, uint8_t argument) {
    // Writes the shared game state, so the object that triggers it makes no difference.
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

// The position in the table is the callback number, so entries cannot be moved or dropped without
// changing what animation data triggers. The second value is used only by Spawn entries. Several
// numbers may share an action: 2 and 15 both spawn 0x0d, 21 and 26 both clear special_first.
const AnimCallbackEntry anim_callback_table[kAnimCallbacks] = {
    {AnimRoutine::Unused, 0},             // 0 (never used)
    spawns(0x03),                         // 1
    spawns(0x0d),                         // 2
    {AnimRoutine::StageProp, 0},          // 3
    spawns(0xa7),                         // 4
    spawns(0x78),                         // 5
    spawns(0x7f),                         // 6
    spawns(0x82),                         // 7
    spawns(0x83),                         // 8
    {AnimRoutine::Unused, 0},             // 9
    spawns(0x22),                         // 10
    spawns(0x25),                         // 11
    spawns(0x09),                         // 12
    spawns(0x29),                         // 13
    spawns(0x86),                         // 14
    spawns(0x0d),                         // 15
    spawns(0x8b),                         // 16
    spawns(0x8e),                         // 17
    {AnimRoutine::ImageSwitchOn, 0},      // 18
    {AnimRoutine::ImageSwitchOff, 0},     // 19
    {AnimRoutine::Nothing, 0},            // 20
    {AnimRoutine::SpecialFirstClear, 0},  // 21
    {AnimRoutine::SetHdrA, 0},            // 22
    {AnimRoutine::Unused, 0},             // 23
    {AnimRoutine::Turn, 0},               // 24
    spawns(0x9e),                         // 25
    {AnimRoutine::SpecialFirstClear, 0},  // 26
    spawns(0xa3),                         // 27
    spawns(0xa4),                         // 28
    spawns(0xa5),                         // 29
    spawns(0xa6),                         // 30
    {AnimRoutine::SetAtkLanded, 0},       // 31
    {AnimRoutine::ShiftByRow, 0},         // 32
    {AnimRoutine::SpecialFirstSet, 0},    // 33
    {AnimRoutine::SetAlpha, 0},           // 34
    {AnimRoutine::SetBlendSub, 0},        // 35
    {AnimRoutine::Nothing, 0},            // 36
    {AnimRoutine::Unused, 0},             // 37
    {AnimRoutine::QuakeX, 0},             // 38
    {AnimRoutine::QuakeY, 0},             // 39
    spawns(0x2f),                         // 40
    spawns(0xb4),                         // 41
    spawns(0x4d),                         // 42
    {AnimRoutine::SetThrowPos, 0},        // 43
    {AnimRoutine::SetDmgAddMode, 0},      // 44
    spawns(0x87),                         // 45
    spawns(0x88),                         // 46
    {AnimRoutine::SetDispMode, 0},        // 47
    {AnimRoutine::Unused, 0},             // 48
    spawns(0xbb),                         // 49
    {AnimRoutine::Nothing, 0},            // 50
    spawns(0xc2),                         // 51
    spawns(0x49),                         // 52
    spawns(0xd0),                         // 53
    spawns(0xd1),                         // 54
    spawns(0xd9),                         // 55
    spawns(0xde),                         // 56
    spawns(0xe4),                         // 57
    spawns(0x96),                         // 58
};

// Ignores 0 and numbers past the table, so the lookup stays in range whatever number the caller
// passes.
void anim_callback_call(uint32_t n, ObjWork* obj, uint8_t argument) {
    if (n == 0 || n >= kAnimCallbacks) return;
    const AnimCallbackEntry& entry = anim_callback_table[n];
    switch (entry.routine) {
        case AnimRoutine::Unused:
            return;
        case AnimRoutine::Spawn:
            spawnCallback(int16_t(entry.effect), obj, argument);
            return;
        case AnimRoutine::StageProp:
            stagePropEntry(obj, argument);
            return;
        case AnimRoutine::ImageSwitchOn:
            image_switch_on(obj, argument);
            return;
        case AnimRoutine::ImageSwitchOff:
            image_switch_off(obj, argument);
            return;
        case AnimRoutine::Nothing:
            anim_callback_none(obj, argument);
            return;
        case AnimRoutine::SetAtkLanded:
            cb_set_atk_landed(obj, argument);
            return;
        case AnimRoutine::ShiftByRow:
            cb_shift_by_row(obj, argument);
            return;
        case AnimRoutine::SetAlpha:
            cb_set_alpha(obj, argument);
            return;
        case AnimRoutine::SetBlendSub:
            cb_set_blend_sub(obj, argument);
            return;
        case AnimRoutine::SetHdrA:
            cb_set_hdr_a(obj, argument);
            return;
        case AnimRoutine::Turn:
            cb_turn(obj, argument);
            return;
        case AnimRoutine::QuakeX:
            cb_quake_x(obj, argument);
            return;
        case AnimRoutine::QuakeY:
            cb_quake_y(obj, argument);
            return;
        case AnimRoutine::SetDispMode:
            cb_set_disp_mode(obj, argument);
            return;
        case AnimRoutine::SpecialFirstSet:
            cb_special_first_set(obj, argument);
            return;
        case AnimRoutine::SpecialFirstClear:
            cb_special_first_clear(obj, argument);
            return;
        case AnimRoutine::SetThrowPos:
            cb_set_throw_pos(obj, argument);
            return;
        case AnimRoutine::SetDmgAddMode:
            cb_set_dmg_add_mode(obj, argument);
            return;
    }
}

// Raises flags only; the trainer numbers stored beside them are not touched.
void trainer_req_set_all() {
    for (PlayerWork& player : gs().player_work) {
        player.trainer_a_req = 1;
        player.trainer_b_req = 1;
    }
}
