#include "game/logic/effects/move_bursts.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/move_fx_data.h"
#include "game/logic/effects/move_fx_steps.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/state/game_state.h"

const HandOffset hand_offsets[kHandOffsetRows][kHandOffsetChars] = {
    {{28, 100}, {12, 88}, {10, 84}, {8, 76},   {20, 92}, {14, 86}, {24, 96},
     {18, 90},  {12, 80}, {30, 104}, {16, 88}, {22, 94}, {10, 78}, {26, 98},
     {14, 84},  {20, 90}, {18, 86}, {24, 92},  {12, 82}, {16, 88}},
    {{12, 52}, {26, 52}, {16, 50}, {10, 48}, {14, 50}, {20, 54}, {18, 48},
     {12, 46}, {22, 56}, {16, 52}, {10, 44}, {24, 58}, {14, 50}, {18, 52},
     {20, 48}, {12, 50}, {16, 54}, {22, 50}, {14, 46}, {18, 52}},
    {{40, 92}, {42, 62}, {28, 76}, {28, 76}, {36, 84}, {32, 70}, {44, 88},
     {30, 72}, {38, 80}, {34, 78}, {40, 86}, {26, 68}, {36, 82}, {32, 74},
     {42, 90}, {30, 76}, {38, 84}, {34, 80}, {28, 72}, {36, 78}},
};

const OneShotRow one_shot_rows[kOneShotRows] = {
    // 0-13: at the object, one column each.
    {0, 0, -1, 92}, {0, 0, -1, 93}, {4, 8, -1, 94}, {4, 8, -1, 95}, {0, 16, -1, 96},
    {0, 16, -1, 97}, {8, 0, -1, 98}, {8, 0, -1, 99}, {0, 4, -1, 100}, {0, 4, -1, 101},
    {6, 12, -1, 102}, {6, 12, 1, 103}, {0, 0, -1, 104}, {0, 0, -1, 105},
    // 14-31: around the body.
    {14, 23, -1, 164}, {14, 23, -1, 165}, {-20, 40, -2, 164}, {-20, 40, -2, 165},
    {30, 56, -1, 164}, {30, 56, -1, 165}, {-34, 64, -2, 164}, {-34, 64, -2, 165},
    {40, 72, -1, 164}, {40, 72, -1, 165}, {-44, 80, -2, 164}, {-44, 80, -2, 165},
    {48, 90, -1, 164}, {48, 90, -1, 165}, {-50, 98, -2, 164}, {-50, 98, -2, 165},
    {54, 108, -1, 164}, {54, 108, -1, 165},
    // 32-33.
    {0, 0, -1, 163}, {0, 0, -1, 163},
    // 34-53: high behind the object.
    {-16, 102, -1, 106}, {-16, 102, -1, 106}, {-24, 108, -2, 107}, {-24, 108, -2, 107},
    {-32, 112, -1, 108}, {-32, 112, -1, 108}, {-40, 118, -2, 109}, {-40, 118, -2, 109},
    {-48, 122, -1, 110}, {-48, 122, -1, 110}, {-56, 126, -2, 111}, {-56, 126, -2, 111},
    {-64, 130, -1, 112}, {-64, 130, -1, 112}, {-72, 134, -2, 113}, {-72, 134, -2, 113},
    {-84, 140, -1, 112}, {-84, 140, -1, 112}, {-96, 144, -2, 113}, {-96, 144, -2, 113},
};

const uint8_t fragment_counts[kFragmentKinds] = {0, 3, 5, 6};
const int16_t fragment_dirs[4][kFragmentsMax] = {
    {-2, 3, -1, 30, 1, 33}, {2, -3, 1, 33, -1, 30}, {1, -2, 2, 34, 0, 31}, {-1, 2, -2, 31, 0, 34}};
const int16_t fragment_speeds[kFragmentsMax] = {1152, 1280, 1664, 1024, 1792, 1280};
const int16_t fragment_speed_changes[kFragmentsMax] = {-88, -96, -112, -80, -128, -88};

const uint8_t debris_counts[kDebrisSizes] = {6, 7, 8, 10, 12, 14, 15, 16};
const int16_t debris_columns[8] = {85, 86, 87, 85, 86, 87, 85, 86};
const uint8_t debris_class_sets[8][kDebrisPiecesMax] = {
    {0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1}, {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
    {3, 4, 3, 4, 1, 2, 1, 2, 0, 0, 1, 2, 3, 4, 3, 4}, {3, 4, 3, 0, 1, 2, 4, 3, 4, 3, 0, 1, 2, 4, 3, 4},
    {1, 2, 1, 2, 3, 4, 3, 4, 0, 0, 1, 2, 1, 2, 3, 4}, {0, 2, 4, 1, 3, 1, 3, 2, 4, 0, 1, 2, 3, 4, 1, 2},
    {2, 3, 1, 2, 0, 0, 4, 4, 0, 2, 3, 1, 4, 2, 4, 3}, {2, 4, 2, 4, 0, 1, 3, 0, 1, 3, 2, 2, 4, 0, 1, 3},
};
const int16_t debris_x_offsets[kDebrisClasses] = {0, 20, -20, 40, -40};
const int16_t debris_x_speeds[kDebrisClasses][8] = {
    {64, -64, 128, -128, 256, -256, 384, -384},
    {-256, -384, -512, -640, -768, -896, -1024, -1280},
    {384, 512, 640, 768, 896, 1024, 1152, 1408},
    {-768, -896, -1024, -1152, -1280, -1408, -1536, -1664},
    {896, 1024, 1152, 1280, 1408, 1536, 1664, 2048},
};
const int16_t debris_y_speeds[kDebrisClasses][8] = {
    {768, 1024, 1152, 1280, 1408, 1536, 1792, 2048}, {640, 704, 768, 832, 896, 1024, 1280, 1536},
    {576, 640, 704, 768, 832, 896, 1152, 1408},      {512, 576, 640, 704, 768, 896, 1024, 1152},
    {512, 448, 512, 576, 640, 704, 896, 1024},
};

const BesideRow beside_rows[kBesideRows] = {
    {28, 70, 121, 1},   {-44, 60, 121, 0},  {-24, 40, 121, 1}, {-12, 52, 121, 1},
    {-40, 68, 121, 1},  {-32, 64, 121, 0},  {-32, 64, 121, 1}, {-20, 88, 121, 0},
    {-16, 72, 121, 1},  {40, 60, 121, 0},   {-36, 39, 121, 1}, {0, 112, 121, 1},
    {-20, 60, 121, 1},  {-16, 56, 121, 1},  {-40, 60, 121, 1}, {0, 24, 121, 1},
};

const HandOffset bob_offsets[kBobSteps] = {{0, 6}, {0, 5}, {0, 4}, {0, 2},
                                           {0, 0}, {0, 2}, {0, 4}, {0, 5}};

namespace {

constexpr int16_t kMbGroup = 14;
constexpr uint8_t kMbBankKey = 15;
constexpr uint16_t kMbOverlayFirst = 7001;  // owner sprites the overlay doubles
constexpr uint16_t kMbOverlayLast = 7005;
constexpr int16_t kMbFlashColumn = 3;
constexpr int16_t kMbFlashPrio = 26;
constexpr int16_t kMbMarkerGap = 80;
constexpr int16_t kMbMarkFrame = 21;
constexpr int16_t kMbMarkRise = 17;

// A record of `layer` for effect `number` on the caller's BG layer; null when none is free.
ObjWork* mbTake(int16_t number, int16_t layer, ObjWork* obj) {
    ObjWork* e = screen_fx::takeIn(layer, number, kKindEffect);
    if (e) e->bg_layer = obj->bg_layer;
    return e;
}

void mbOwner(ObjWork* e, ObjWork* obj) {
    e->owner = obj;
    e->owner_kind = int16_t(obj->kind);
    e->side = obj->number;
}

// Graphics group 14, the pictures' bank and animation table `table`; without the table (a data
// file that lacks it) the record is given back: it could not animate.
bool mbLook(ObjWork* e, uint32_t table) {
    e->gfx_group = kMbGroup;
    e->render_kind = int16_t(gfx_group_kind(kMbGroup));
    e->tables[0] = fight_fx_anim_table(table);
    if (!e->tables[0]) {
        effect_free(e);
        return false;
    }
    data_bank_load_for(move_fx_data::kFirstSprite, kMbBankKey);
    return true;
}

void mbShown(ObjWork* e) {
    e->disp_mode = 1;
    e->attr_flags = 0x4200;
    e->base_attr = 0x2020;
}

// Steps the animation on a running frame; true when it ended (the effect is then ending).
bool mbAnimate(ObjWork* e) {
    if (move_fx::frozen()) return false;
    anim_step(e);
    if (!move_fx::ended(e)) return false;
    move_fx::end(e);
    return true;
}

void mbDrawAt(ObjWork* e) {
    e->disp_x = move_fx::pixel(e->x);
    e->disp_y = move_fx::pixel(e->y);
    disp_obj_auto(e);
}

int16_t mbCharacter(ObjWork* obj) {
    if (const PlayerWork* p = player_of(obj)) return p->char_id;
    return obj->owner_char;
}

// ---- 0x96 sprite overlay -----------------------------------------------------------------------

void routine96(ObjWork* e) {
    ObjWork* o = e->owner;
    if (e->R_No[0] != 0 || e->end_req == 1 || !o || o->anim_row != e->work2[1]) {
        e->disp_mode = 0;
        effect_free(e);
        return;
    }
    const uint16_t sprite = o->frame.sprite;
    e->disp_mode = sprite >= kMbOverlayFirst && sprite <= kMbOverlayLast ? 1 : 0;
    e->frame.sprite = sprite;
    e->disp_x = o->disp_x;
    e->disp_y = o->disp_y;
    e->facing = o->facing;
    e->base_attr = o->base_attr;
    e->prio = int16_t(o->prio - 1);
    disp_obj(e);
}

// ---- 0x9e hand flash ---------------------------------------------------------------------------

void routine9e(ObjWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        ObjWork* o = e->owner;
        const uint32_t row = uint32_t(e->work2[0]), ch = uint32_t(e->owner_char);
        const HandOffset at = row < kHandOffsetRows && ch < kHandOffsetChars ? hand_offsets[row][ch]
                                                                             : HandOffset{0, 0};
        e->R_No[0] = 1;
        e->disp_mode = 1;
        e->base_prio_e = kMbFlashPrio;
        e->base_prio = o ? o->prio : 0;
        if (o) {
            e->disp_x = int16_t(o->facing ? o->disp_x + at.dx : o->disp_x - at.dx);
            e->disp_y = int16_t(o->disp_y + at.dy);
        }
        e->prio = kMbFlashPrio;
        anim_set(e, 0, kMbFlashColumn);
        disp_obj(e);
        return;
    }
    if (e->end_req == 1 || gs().round_fx_end) return move_fx::end(e);
    if (mbAnimate(e)) return;
    disp_obj(e);
}

// ---- 0xa3 marker beside the target -------------------------------------------------------------

void routineA3(ObjWork* e) {
    if (move_fx::closing(e)) return;
    ObjWork* t = e->target;
    if (!t) return move_fx::end(e);
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        mbShown(e);
        e->disp_y = int16_t(t->disp_y - 8);
        e->prio = int16_t(t->prio - 4);
        anim_set(e, 0, 0);
    }
    if (e->end_req == 1 || gs().battle_fx_end) return move_fx::end(e);
    if (e->R_No[1] == 0) {
        const ObjWork* o = e->owner;
        if (!o || o->end_req == 1) return move_fx::end(e);
        if (o->work2[3] <= 0) {
            e->R_No[1] = 1;
            anim_set(e, 0, 1);
        }
    } else if (move_fx::ended(e)) {
        return move_fx::end(e);
    }
    if (!move_fx::frozen()) {
        if (e->R_No[1] == 0)
            e->disp_x = int16_t(e->facing ? t->disp_x - kMbMarkerGap : t->disp_x + kMbMarkerGap);
        anim_step(e);
    }
    disp_obj(e);
}

// ---- 0xa4 one-shot sprite ----------------------------------------------------------------------

void routineA4(ObjWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        const OneShotRow& row = one_shot_rows[e->sub_kind < kOneShotRows ? e->sub_kind : 0];
        e->R_No[0] = 1;
        e->disp_mode = 1;
        e->disp_x = int16_t(e->facing ? move_fx::pixel(e->x) + row.dx : move_fx::pixel(e->x) - row.dx);
        e->disp_y = int16_t(move_fx::pixel(e->y) + row.dy);
        e->prio = int16_t(e->base_prio_e + row.prio_step);
        anim_set(e, 0, row.column);
        disp_obj(e);
        return;
    }
    if (e->end_req == 1) return move_fx::end(e);
    if (mbAnimate(e)) return;
    disp_obj(e);
}

// ---- 0xa5 fragment -----------------------------------------------------------------------------

void routineA5(ObjWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        mbShown(e);
        e->direction = int16_t(e->work2[0] & 63);
        obj_move_by_angle(e, int16_t(4 * e->work2[1]));
        anim_set(e, 0, int16_t(move_fx_data::kFragmentColumn + (random_64() & 1)));
        return mbDrawAt(e);
    }
    if (e->end_req == 1) return move_fx::end(e);
    if (gs().battle_fx_hold) return;
    if (!move_fx::frozen()) {
        e->work2[1] = int16_t(e->work2[1] + e->work2[2]);
        if (e->work2[1] < 0) e->work2[1] = 0;
        obj_move_by_angle(e, e->work2[1]);
        if (mbAnimate(e)) return;
    }
    mbDrawAt(e);
}

// ---- 0xb4 debris -------------------------------------------------------------------------------

void routineB4(ObjWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        mbShown(e);
        anim_set(e, 0, debris_columns[random_64() & 7]);
        return mbDrawAt(e);
    }
    if (e->end_req == 1) return move_fx::end(e);
    if (!move_fx::frozen()) {
        switch (e->R_No[1]) {
            case 0:
                obj_move_facing(e);
                obj_vel_accel(e);
                if (e->vy <= 0) e->R_No[1] = 1;
                if (mbAnimate(e)) return;
                break;
            case 1:
                obj_move_facing(e);
                obj_vel_accel(e);
                if (move_fx::pixel(e->y) > e->disp_dy) {
                    if (mbAnimate(e)) return;
                } else {
                    e->R_No[1] = 2;
                    anim_loop_back_now(e);
                }
                break;
            default:
                if (mbAnimate(e)) return;
                break;
        }
    }
    mbDrawAt(e);
}

// ---- 0xbb sprite beside the owner --------------------------------------------------------------

void besidePlace(ObjWork* e, const BesideRow& row) {
    const ObjWork* o = e->owner;
    e->disp_x = int16_t(o->facing ? o->disp_x - row.dx : o->disp_x + row.dx);
    e->disp_y = int16_t(o->disp_y + row.dy);
}

void routineBb(ObjWork* e) {
    if (move_fx::closing(e)) return;
    ObjWork* o = e->owner;
    if (!o) return move_fx::end(e);
    const BesideRow& row = beside_rows[e->sub_kind < kBesideRows ? e->sub_kind : 0];
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        mbShown(e);
        besidePlace(e, row);
        e->prio = int16_t(o->prio - 4);
        anim_set(e, 0, row.column);
        disp_obj(e);
        return;
    }
    if (e->end_req == 1 || o->R_No[1] != 4) return move_fx::end(e);
    if (!move_fx::frozen()) {
        if (e->hitstop > 0) --e->hitstop;
        if (e->hitstop <= 0) {
            anim_step(e);
            if (move_fx::ended(e)) return move_fx::end(e);
        }
    }
    if (row.follow == 1) besidePlace(e, row);
    e->prio = int16_t(o->prio - 4);
    disp_obj(e);
}

// ---- 0xac bobbing mark -------------------------------------------------------------------------

void routineAc(ObjWork* e) {
    if (move_fx::closing(e)) return;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = 0;
        e->attr_flags = 0x4200;
        e->base_attr = 34;
        anim_set_frame(e, 0, 0, int16_t(e->sub_kind + kMbMarkFrame), 0);
        e->work2[0] = 7;
        e->work2[1] = 7;
        e->work2[2] = 0;
        e->work2[3] = 0;
        return;
    }
    const ObjWork* o = e->owner;
    if (e->end_req == 1 || !o) return move_fx::end(e);
    if (o->disp_mode == 1) e->disp_mode = 1;
    if (!move_fx::frozen()) {
        e->work2[3] = int16_t((e->work2[3] + 1) & e->work2[1]);
        if (e->work2[3] == 0) e->work2[2] = int16_t((e->work2[2] + 1) & e->work2[0]);
    }
    const HandOffset bob = bob_offsets[uint32_t(e->work2[2]) % kBobSteps];
    e->disp_x = int16_t(o->disp_x + bob.dx);
    e->disp_y = int16_t(o->disp_y + bob.dy + kMbMarkRise);
    disp_obj(e);
}

}  // namespace

// ---- Spawners ----------------------------------------------------------------------------------

int32_t effect_96_spawn(ObjWork* obj) {
    if (!obj) return -1;
    ObjWork* e = mbTake(0x96, 4, obj);
    if (!e) return -1;
    e->gfx_group = kMbGroup;
    e->render_kind = int16_t(gfx_group_kind(kMbGroup));
    e->draw_flag = obj->draw_flag;
    mbOwner(e, obj);
    e->disp_mode = 0;
    e->work2[1] = obj->anim_row;
    routine96(e);
    return 0;
}

int32_t effect_9e_spawn(ObjWork* obj, int16_t offset_no) {
    if (!obj || offset_no < 0 || offset_no >= int16_t(kHandOffsetRows)) return -1;
    const int16_t ch = mbCharacter(obj);
    if (ch < 0 || ch >= int16_t(kHandOffsetChars)) return -1;
    ObjWork* e = mbTake(0x9e, 2, obj);
    if (!e) return -1;
    e->kind = kKindHitMark;
    e->facing = obj->facing;
    e->work2[0] = offset_no;
    e->attr_flags = 0x4200;
    e->base_attr = 0x2020;
    mbOwner(e, obj);
    e->owner_char = ch;
    return mbLook(e, move_fx_data::kFlashTable) ? 0 : -1;
}

int32_t effect_a3_spawn(ObjWork* obj, int16_t value) {
    if (!obj || value < 0 || value > 1) return -1;
    ObjWork* e = mbTake(0xa3, 3, obj);
    if (!e) return -1;
    e->sub_kind = uint8_t(value);
    e->facing = uint8_t(value);
    e->owner = obj;
    e->target = obj->owner;
    return mbLook(e, move_fx_data::kMarkerTable) ? 0 : -1;
}

int32_t effect_a4_spawn(ObjWork* obj, int16_t row) {
    if (!obj || row < 0) return -1;
    const int32_t at = row + (obj->facing == 1 ? 1 : 0);
    if (at >= int32_t(kOneShotRows)) return -1;
    ObjWork* e = mbTake(0xa4, 3, obj);
    if (!e) return -1;
    e->sub_kind = uint8_t(at);
    e->facing = obj->facing;
    e->draw_flag = obj->draw_flag;
    e->attr_flags = obj->attr_flags;
    e->base_attr = obj->base_attr;
    if (at > 37) e->base_attr &= uint16_t(~0x2000u);
    e->owner = obj;
    e->x = move_fx::fixed(obj->disp_x);
    e->y = move_fx::fixed(obj->disp_y);
    e->base_prio_e = obj->prio;
    return mbLook(e, move_fx_data::kSparksTable) ? 0 : -1;
}

int32_t effect_a5_spawn(ObjWork* obj, int16_t sub_kind) {
    if (!obj || sub_kind < 0 || sub_kind >= int16_t(kFragmentKinds)) return -1;
    const uint32_t count = fragment_counts[sub_kind];
    if (count == 0) return 0;
    const int16_t* dirs = fragment_dirs[random_64() & 3];
    random_64();  // the speed set: all four sets hold the same speeds
    int32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ObjWork* e = mbTake(0xa5, 3, obj);
        if (!e) {
            result = -1;
            continue;
        }
        e->work2[0] = int16_t((4 * obj->work2[0] + dirs[i]) & 63);
        e->work2[1] = fragment_speeds[i];
        e->work2[2] = fragment_speed_changes[i];
        e->x = move_fx::fixed(obj->disp_x);
        e->y = move_fx::fixed(obj->disp_y);
        e->prio = int16_t(obj->prio + 1);
        if (!mbLook(e, move_fx_data::kSparksTable)) result = -1;
    }
    return result;
}

int32_t effect_b4_spawn(ObjWork* obj, int16_t size) {
    if (!obj) return -1;
    const uint32_t n = uint32_t(size) & 0xff;
    if (n >= kDebrisSizes) return -1;
    const uint32_t count = debris_counts[n];
    const uint8_t* classes = debris_class_sets[random_64() & 7];
    int32_t result = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ObjWork* e = mbTake(0xb4, 3, obj);
        if (!e) {
            result = -1;
            continue;
        }
        const uint32_t c = classes[i] % kDebrisClasses;
        const int32_t jitter = random_64();
        const int32_t d = random_64(), g = random_64(), f = random_64(), h = random_64();
        e->vx = int32_t(debris_x_speeds[c][f & 7]) * 256;
        e->vy = int32_t(debris_y_speeds[c][h & 7]) * 256;
        e->ax = 0;
        e->ay = -0x8000;
        e->disp_dy = int16_t(-(d & 3) - (g & 3));
        e->y = move_fx::fixed(obj->disp_y - (d & 3));
        const int32_t dx = jitter + debris_x_offsets[c] - 7;
        e->x = move_fx::fixed(obj->facing == 1 ? obj->disp_x - dx : obj->disp_x + dx);
        e->facing = obj->facing;
        e->prio = int16_t(obj->prio + 1);
        if (!mbLook(e, move_fx_data::kSparksTable)) result = -1;
    }
    return result;
}

int32_t effect_bb_spawn(ObjWork* obj, int16_t row) {
    if (gs().stop_frames_wait) return 0;
    if (!obj || row < 0 || row >= int16_t(kBesideRows)) return -1;
    ObjWork* e = mbTake(0xbb, 3, obj);
    if (!e) return -1;
    e->sub_kind = uint8_t(row);
    mbOwner(e, obj);
    return mbLook(e, move_fx_data::kSparksTable) ? 0 : -1;
}

int32_t effect_ac_spawn(ObjWork* picture, int16_t data_no, int16_t player_index) {
    if (!picture || player_index < 0 || player_index > 1) return -1;
    ObjWork* e = mbTake(0xac, 4, picture);
    if (!e) return -1;
    e->sub_kind = uint8_t(player_index);
    e->data_no = uint8_t(data_no);
    e->owner = picture;
    e->facing = 0;
    e->draw_flag = 1;
    e->bg_layer = 2;
    e->prio = int16_t(picture->prio - 1);
    return mbLook(e, move_fx_data::kMarkTable) ? 0 : -1;
}

void move_bursts_register() {
    effect_kind_register(0x96, routine96, [](ObjWork* o, int16_t) { return effect_96_spawn(o); });
    effect_kind_register(0x9e, routine9e, effect_9e_spawn);
    effect_kind_register(0xa3, routineA3, effect_a3_spawn);
    effect_kind_register(0xa4, routineA4, effect_a4_spawn);
    effect_kind_register(0xa5, routineA5, effect_a5_spawn);
    // By number the variant carries the data number (low byte) and the player index (high byte).
    effect_kind_register(0xac, routineAc, [](ObjWork* o, int16_t v) {
        return effect_ac_spawn(o, int16_t(v & 0xff), int16_t(uint16_t(v) >> 8));
    });
    effect_kind_register(0xb4, routineB4, effect_b4_spawn);
    effect_kind_register(0xbb, routineBb, effect_bb_spawn);
}
