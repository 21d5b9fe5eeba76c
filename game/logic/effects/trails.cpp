/*
 * Runs two kinds of fighter trail, each through a leading record that spawns others. A generator
 * loads its row on its first run and then, on frames its mask lets through, leaves copies that
 * inherit speeds, mode and animation column from its fields and live on without it. An afterimage
 * leader records the owner's display position in a second pool record, and its images read older
 * entries through the leader while it lives. R_No[0] holds each routine's step: 0 sets up, 1 runs,
 * 2 and above closes, so a record is freed on a later run than the one that ends it.
 */
#include "game/logic/effects/trails.h"

#include <array>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/move_fx_data.h"
#include "game/logic/effects/move_fx_steps.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr int16_t kTrColumns[4] = {21, 22, 30, 31};
// A copy is due when the frame counter plus the blink phase has none of the mask's bits set: 0
// passes every frame, 1 every second, 3 every fourth, 7 every eighth.
constexpr int16_t kTrMasks[4] = {0, 1, 3, 7};

// Rows the moves name by number; the rest follow a pattern of move trails: some timed, some
// bound to the action, copies that drift back and up, every one blinking.
constexpr std::array<TrailRow, kTrailRows> trailRowsBuild() {
    std::array<TrailRow, kTrailRows> t{};
    for (uint32_t r = 0; r < kTrailRows; ++r) {
        // Pattern rows without the timer bit never have their timer of 0 read. Row 7, for example,
        // is timed: timer 8 + 4 * 2 = 16, offset (-12, 8), speeds (32, 48), mode 0x207, column 31.
        const bool timed = r % 3 == 1;
        t[r] = {int16_t(timed ? 0x1e : 0x0e), int16_t(timed ? 8 + 4 * (r % 5) : 0),
                int16_t(-4 * int16_t(r % 4)), int16_t(8 * int16_t(r % 3)),
                int16_t(32 * int16_t(r % 6)), int16_t(16 * int16_t(r % 4)),
                int16_t(0x200 | kTrMasks[r % 4]), kTrColumns[(r / 2) % 4]};
    }
    // The four landing-dust sizes, two slide dusts.
    t[0] = {0x2e, 0, 0, 0, -32, 32, 0x203, 31};
    t[1] = {0x2e, 0, 0, 0, -64, 40, 0x203, 31};
    t[2] = {0x2e, 0, 0, 0, -128, 48, 0x203, 30};
    t[3] = {0x2e, 0, 0, 0, -192, 64, 0x203, 30};
    t[4] = {0x2e, 0, 0, 0, -96, 24, 0x203, 30};
    t[5] = {0x2e, 0, 0, 0, -160, 32, 0x201, 31};
    t[6] = {0x0f, 0, 0, 0, 64, 32, 0x201, 31};
    t[13] = {0x1f, 26, 0, 0, 0, 0, 0x203, 31};
    t[151] = {0x1e, 8, -8, 0, 384, 256, 0x200, 21};
    // Speeds climb in even steps, rounded down: k = 0 gives (256, 64), k = 3 gives (297, 125), k =
    // 7 gives (352, 208). Flags 0x3f switch on every end test and the timer.
    for (uint32_t k = 0; k < 8; ++k)
        t[169 + k] = {0x3f, int16_t(2 + k % 3), 0, 0, int16_t(256 + 96 * k / 7),
                      int16_t(64 + 144 * k / 7), 0x201, 22};
    return t;
}

constexpr int16_t kTrGroup = 14;
constexpr uint8_t kTrBankKey = 15;
constexpr int16_t kTrNearPrio = 67;
constexpr int16_t kTrFarPrio = 33;

ObjWork* trTake(int16_t number, int16_t layer) {
    return screen_fx::takeIn(layer, number, kKindEffect);
}

// The hits the object has taken: a player's own count, an effect's hit result.
int16_t trHitCount(ObjWork* o) {
    if (const PlayerWork* p = player_of(o)) return p->hits_taken;
    return o->hit_result.hits_taken;
}

// ---- 0xa6 trail generator ----------------------------------------------------------------------

// True when an end flag of the row ends the generator this frame.
bool trailOwnerChanged(ObjWork* e, ObjWork* o) {
    const int16_t flags = e->work2[8];
    // ofs_y is 0 from the spawn and is rewritten only by a copy, which needs this test to pass
    // first, so a row with this flag lives only while the owner's y pixel is 0.
    if ((flags & kTrailEndMovedY) && move_fx::pixel(o->y) != e->ofs_y) return true;
    if ((flags & kTrailEndHidden) && o->disp_mode == 0) return true;
    if ((flags & kTrailEndStruck) && trHitCount(o) != e->work2[7]) return true;
    if ((flags & kTrailEndAction) &&
        (o->R_No[0] != e->work[4] || o->R_No[1] != e->work[5] || o->R_No[2] != e->work[6]))
        return true;
    return false;
}

void routineA6(ObjWork* e) {
    if (move_fx::closing(e)) return;
    ObjWork* o = e->owner;
    if (e->R_No[0] == 0) {
        // Setup falls through to the tests below, so the first run can already leave a copy. The
        // generator draws nothing itself: disp_mode, the speeds and work2[0] are held for its
        // copies, and anim_row is the frame mask.
        const TrailRow& row = trail_row[e->sub_kind < kTrailRows ? e->sub_kind : 0];
        e->R_No[0] = 1;
        e->work2[8] = row.flags;
        e->work2[3] = row.timer;
        e->disp_dx = int16_t(e->facing == 1 ? -row.dx : row.dx);
        e->disp_dy = row.dy;
        // From 1/256 pixel to 16.16 fixed point: 384 * 256 = 98304, or 1.5 pixels a frame.
        e->vx = int32_t(row.vx) * 256;
        e->vy = int32_t(row.vy) * 256;
        e->disp_mode = uint8_t(uint16_t(row.mode) >> 8);
        e->anim_row = int16_t(row.mode & 0xff);
        e->work2[0] = row.column;
    }
    if (e->end_req == 1 || !o || trailOwnerChanged(e, o)) return move_fx::end(e);
    if (move_fx::frozen()) return;
    if (e->work2[8] & kTrailTimer) {
        // The timer is read before it drops, and frames the mask rejects count too: a timer of 8
        // passes 8 runs and ends the generator on the ninth. Frozen frames are not counted.
        if (e->work2[3]-- <= 0) return move_fx::end(e);
    }
    // Everything below runs on copy frames only, so an owner that pauses and moves on between two
    // of them does not count as still.
    if ((uint16_t(gs().frame_counter) + e->blink_phase) & uint16_t(e->anim_row)) return;
    const bool still = move_fx::pixel(o->x) == e->ofs_x && move_fx::pixel(o->y) == e->ofs_y;
    // A still owner in hitstop passes through and gets another copy on the same spot; out of
    // hitstop it ends the trail. Rows without this flag wait until the owner moves.
    if (e->work2[8] & kTrailEndStill) {
        if (o->hitstop == 0 && still) return move_fx::end(e);
    } else if (still) {
        return;
    }
    e->ofs_x = move_fx::pixel(o->x);
    e->ofs_y = move_fx::pixel(o->y);
    e->x = move_fx::fixed(e->ofs_x + e->disp_dx);
    e->y = move_fx::fixed(e->ofs_y + e->disp_dy);
    e->prio = o->prio;
    effect_a9_spawn(e);
}

// ---- 0xa9 trail copy ---------------------------------------------------------------------------

void copyDraw(ObjWork* e) {
    e->disp_x = move_fx::pixel(e->x);
    e->disp_y = move_fx::pixel(e->y);
    disp_obj_auto(e);
}

void routineA9(ObjWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = e->sub_kind;
        // The first run draws the jittered start without stepping or moving it. The y pick also
        // sets the priority: jy = 2 gives 67, jy = 1 gives 33.
        e->x += move_fx::fixed(trail_jitter[random_64() % kTrailJitter]);
        const int16_t jy = trail_jitter[random_64() % kTrailJitter];
        e->y += move_fx::fixed(jy);
        e->prio = jy > 1 ? kTrNearPrio : kTrFarPrio;
        anim_set(e, 0, e->anim_col);
        return copyDraw(e);
    }
    if (e->end_req == 1) return move_fx::end(e);
    // The hold skips even the drawing, whereas a freeze stops animation and drift but still draws
    // the copy in place.
    if (gs().battle_fx_hold) return;
    if (!move_fx::frozen()) {
        anim_step(e);
        if (move_fx::ended(e)) return move_fx::end(e);
        obj_move_facing(e);
    }
    copyDraw(e);
}

// ---- 0xbd afterimage leader and 0xbe afterimage ------------------------------------------------

void routineBd(ObjWork* e) {
    ObjWork* block = e->target;
    if (e->R_No[0] >= 2) {  // closing: the history block goes with the leader
        if (block) effect_free(block);
        effect_free(e);
        return;
    }
    ObjWork* o = e->owner;
    if (!o || !block) return move_fx::end(e);
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        // Filling every entry keeps images with a long delay at the owner's starting position
        // until enough frames are recorded, instead of at whatever the record held before.
        pos_history_fill(block, o->disp_x, o->disp_y);
        pos_history_push(block, o->disp_x, o->disp_y);
        // Count 2 and spacing 3 give delays 6, then 3. Each image copies work2[3] here, before the
        // leader has counted any of it down.
        for (int16_t k = e->work2[9]; k >= 1; --k) effect_be_spawn(e, o, int16_t(k * e->work2[8]));
        return;
    }
    // Pushed ahead of the freeze and hitstop tests, so the history runs on while the owner stands
    // and the images close up on it.
    pos_history_push(block, o->disp_x, o->disp_y);
    if (e->end_req == 1 || o->R_No[0] > 1 || o->R_No[1] > 1) return move_fx::end(e);
    if (!move_fx::frozen() && o->hitstop <= 0 && --e->work2[3] <= 0) move_fx::end(e);
}

// The leader's history block while the leader lives; null once it is gone (its record may then
// belong to another effect).
const ObjWork* afterimageBlock(const ObjWork* e) {
    // Images keep a plain pointer to the leader's pool record, so its number and step must be
    // checked before its target can be taken for a history block.
    const ObjWork* leader = e->target;
    if (!leader || leader->number != 0xbd || leader->R_No[0] >= 2) return nullptr;
    return leader->target;
}

void routineBe(ObjWork* e) {
    if (move_fx::closing(e)) return;
    ObjWork* o = e->owner;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        std::memset(e->box, 0, sizeof e->box);
        disp_obj(e);
        return;
    }
    if (e->end_req == 1 || !o || o->R_No[0] >= 2 || o->R_No[1] >= 2) return move_fx::end(e);
    const ObjWork* block = afterimageBlock(e);
    if (!block) return move_fx::end(e);
    if (!move_fx::frozen() && o->hitstop <= 0 && --e->work2[3] <= 0) return move_fx::end(e);
    // Only the position is old. Sprite, facing and flip are the owner's present ones, so all
    // images change pose together with it.
    pos_history_get(block, uint32_t(e->work2[2]), &e->disp_x, &e->disp_y);
    e->frame.sprite = o->frame.sprite;
    e->anim_book.anim_var[0] = int16_t(o->frame.sprite);
    e->facing = o->facing;
    e->frame_flip = o->frame_flip;
    e->prio = int16_t(o->prio + 1);  // behind the owner
    disp_obj(e);
}

}  // namespace

const std::array<TrailRow, kTrailRows> trail_row = trailRowsBuild();
const int16_t trail_jitter[kTrailJitter] = {0, 1, -1, 2, -2, 0, 3, -3, 1, -1, 2, -2, 4, 3, 0, 3};

// ---- Position history --------------------------------------------------------------------------

void pos_history_push(ObjWork* block, int16_t x, int16_t y) {
    int16_t h[kPosHistory][2];
    // Copied out and back rather than cast in place; 17 entries of two int16_t need 68 bytes of
    // own_space. The shift overlaps itself, which memmove permits and memcpy does not.
    std::memcpy(h, block->own_space, sizeof h);
    std::memmove(&h[1], &h[0], (kPosHistory - 1) * sizeof h[0]);
    h[0][0] = x;
    h[0][1] = y;
    std::memcpy(block->own_space, h, sizeof h);
}

void pos_history_fill(ObjWork* block, int16_t x, int16_t y) {
    int16_t h[kPosHistory][2];
    for (auto& entry : h) {
        entry[0] = x;
        entry[1] = y;
    }
    std::memcpy(block->own_space, h, sizeof h);
}

void pos_history_get(const ObjWork* block, uint32_t n, int16_t* x, int16_t* y) {
    int16_t h[kPosHistory][2];
    std::memcpy(h, block->own_space, sizeof h);
    const uint32_t at = n < kPosHistory ? n : kPosHistory - 1;
    *x = h[at][0];
    *y = h[at][1];
}

// ---- Spawners ----------------------------------------------------------------------------------

int32_t effect_a6_spawn(ObjWork* owner, int16_t row) {
    if (!owner || row < 0 || row >= int16_t(kTrailRows)) return -1;
    ObjWork* e = trTake(0xa6, 3);
    if (!e) return -1;
    e->sub_kind = uint8_t(row);
    e->facing = owner->facing;
    e->blink_phase = owner->blink_phase;
    e->bg_layer = 2;
    e->attr_flags = 0x4200;
    e->base_attr = 0x2020;
    e->draw_flag = 1;
    e->ofs_x = e->ofs_y = 0;
    // The end tests compare with these snapshots, so a change between the spawn and the first run
    // already ends the trail without a copy.
    e->work[4] = owner->R_No[0];
    e->work[5] = owner->R_No[1];
    e->work[6] = owner->R_No[2];
    e->work2[7] = trHitCount(owner);
    e->owner = owner;
    e->owner_kind = int16_t(owner->kind);
    e->side = owner->number;
    return 0;
}

int32_t effect_a9_spawn(ObjWork* generator) {
    if (!generator) return -1;
    // Looked up before a record is taken, so a failure here has nothing to give back.
    const uint8_t* table = fight_fx_anim_table(move_fx_data::kSparksTable);
    if (!table) return -1;
    ObjWork* e = trTake(0xa9, 3);
    if (!e) return -1;
    e->sub_kind = generator->disp_mode;
    e->facing = generator->facing;
    e->bg_layer = generator->bg_layer;
    e->draw_flag = generator->draw_flag;
    e->attr_flags = generator->attr_flags;
    e->base_attr = generator->base_attr;
    e->vx = generator->vx;
    e->vy = generator->vy;
    e->blink_phase = generator->blink_phase;
    e->x = generator->x;
    e->y = generator->y;
    e->anim_col = generator->work2[0];
    e->gfx_group = kTrGroup;
    e->render_kind = int16_t(gfx_group_kind(kTrGroup));
    e->tables[0] = table;
    data_bank_load_for(move_fx_data::kFirstSprite, kTrBankKey);
    return 0;
}

int32_t effect_bd_spawn(ObjWork* owner, int16_t count, int16_t spacing, int16_t duration) {
    // The furthest image reads entry count * spacing, which must lie within 0-16: 4 x 4 = 16
    // passes, 2 x 9 = 18 does not.
    if (!owner || count < 1 || spacing < 1 || int32_t(count) * spacing >= int32_t(kPosHistory))
        return -1;
    ObjWork* e = trTake(0xbd, 3);
    if (!e) return -1;
    const int16_t block = effect_alloc(7);
    if (block < 0) {
        effect_free(e);
        return -1;
    }
    e->target = &gs().effect_pool[block];
    e->bg_layer = owner->bg_layer;
    e->draw_flag = owner->draw_flag;
    e->attr_flags = owner->attr_flags;
    e->base_attr = owner->base_attr;
    e->frame.sprite = owner->frame.sprite;
    e->attr_over1 = owner->draw_attr;
    e->owner = owner;
    e->owner_kind = int16_t(owner->kind);
    e->side = owner->number;
    const PlayerWork* player = player_of(owner);
    e->owner_char = player ? player->char_id : owner->owner_char;
    e->blink_phase = uint8_t(owner->number);
    e->work2[9] = count;
    e->work2[8] = spacing;
    e->work2[3] = duration;
    return 0;
}

int32_t effect_be_spawn(ObjWork* leader, ObjWork* owner, int16_t delay) {
    if (!leader || !owner || delay < 0 || delay >= int16_t(kPosHistory)) return -1;
    ObjWork* e = trTake(0xbe, 3);
    if (!e) return -1;
    e->disp_mode = 2;
    e->frame.sprite = owner->frame.sprite;
    e->anim_book.anim_var[0] = int16_t(owner->frame.sprite);
    leader->frame.sprite = owner->frame.sprite;
    e->work2[2] = delay;
    e->ofs_x = e->disp_x = owner->disp_x;
    e->ofs_y = e->disp_y = owner->disp_y;
    e->facing = owner->facing;
    e->frame_flip = owner->frame_flip;
    e->blink_phase = owner->blink_phase;
    e->bg_layer = owner->bg_layer;
    e->draw_flag = owner->draw_flag;
    e->attr_flags = owner->attr_flags;
    e->base_attr = owner->base_attr;
    e->attr_over1 = owner->draw_attr;
    e->gfx_group = owner->gfx_group;  // the owner's sprite lives in the owner's group
    e->render_kind = owner->render_kind;
    e->prio = owner->prio;
    e->target = leader;
    e->owner = owner;
    e->side = leader->side;
    e->owner_char = leader->owner_char;
    e->work2[3] = leader->work2[3];
    return 0;
}

void trails_register() {
    // Only the generator's spawner is registered along with its routine; the others take different
    // parameters and are called by name.
    effect_kind_register(0xa6, routineA6, effect_a6_spawn);
    effect_kind_register(0xa9, routineA9, nullptr);
    effect_kind_register(0xbd, routineBd, nullptr);
    effect_kind_register(0xbe, routineBe, nullptr);
}
