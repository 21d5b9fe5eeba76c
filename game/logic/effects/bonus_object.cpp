#include "game/logic/effects/bonus_object.h"

#include <cstring>

#include "game/logic/effects/bonus_data.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hittable_bodies.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/state/game_state.h"

const BonusObjRow bonus_obj_rows[kBonusPieces] = {
    {0, 70, 400, 8492, {30, 66}}, {0, 60, 0, 8492, {29, 65}},   {0, 50, 0, 8492, {29, 65}},
    {0, 0, 300, 8492, {28, 64}},  {0, 40, 500, 8492, {27, 63}}, {0, 30, 500, 8492, {27, 63}},
    {0, 20, 0, 8492, {26, 62}},   {0, 10, 0, 8492, {26, 62}},
};
const uint8_t bonus_hp_slot[kBonusPieces] = {0, 4, 5, 3, 4, 5, 4, 5};
const uint8_t bonus_level_need[kBonusPieces] = {0, 4, 4, 2, 4, 4, 4, 4};
const uint8_t bonus_level_pct[kBonusPieces][7] = {
    {90, 70, 50, 30, 20, 10, 0}, {80, 70, 50, 30, 20, 10, 0}, {80, 70, 50, 30, 20, 10, 0},
    {90, 80, 70, 50, 30, 10, 0}, {80, 70, 50, 30, 20, 10, 0}, {80, 70, 50, 30, 20, 10, 0},
    {80, 70, 50, 30, 20, 10, 0}, {80, 70, 50, 30, 20, 10, 0},
};
const int16_t bonus_scores[kBonusPieces][8] = {
    {8, 9, 10, 18, 11, 12, 0, 0}, {0}, {0}, {6, 7, 8, 9, 10, 10, 10, 20},
    {6, 6, 7, 7, 8, 9, 18, 19},   {6, 6, 7, 7, 8, 9, 18, 19}, {0}, {0},
};
const int16_t bonus_hit_cols[4] = {80, 82, 84, 84};
const int16_t bonus_fly_rows[4][4] = {
    {1024, 0, 1024, -112}, {896, 0, 1280, -112}, {768, 0, 1536, -112}, {640, 0, 1792, -112}};
const int8_t bonus_piece_dy[13][kBonusPieces] = {
    {0, 0, 0, 0, 0, 0, 0, 0},           {-2, 0, 0, 0, 0, 0, 0, 0},
    {-3, 0, 0, -2, -2, -2, -2, -2},     {-3, 0, 0, -3, -3, -3, -3, -3},
    {-2, 0, 0, -3, -3, -3, -3, -3},     {-2, 0, 0, -2, -2, -2, -2, -2},
    {-1, 0, 0, -2, -2, -2, -2, -2},     {0, 0, 0, -1, -1, -1, -1, -1},
    {0, 0, 0, -2, -2, -2, -2, -2},      {0, 0, 0, 1, 1, 1, 1, 1},
    {0, 0, 0, 2, 2, 2, 2, 2},           {0, 0, 0, -1, -1, -1, -1, -1},
    {0, 0, 0, -2, -2, -2, -2, -2},
};
const int8_t bonus_piece_dx[7][kBonusPieces] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 1, 1, 1, 1},    {0, 0, 0, 2, 2, 2, 2, 2},
    {0, 0, 0, 3, 3, 3, 3, 3}, {0, 0, 0, -1, -1, -1, -1, -1}, {0, 0, 0, -2, -2, -2, -2, -2},
    {0, 0, 0, -3, -3, -3, -3, -3},
};

namespace {

using namespace bonus_data;

constexpr int16_t kObjLayer = 1;
constexpr int16_t kObjBgLayer = 2;  // the fighters' plane
constexpr int16_t kObjGroup = 5;
constexpr int16_t kObjX = 448;
constexpr int16_t kWreckHp = 1600;
constexpr uint16_t kDebrisSound = 996;

// Hurt boxes (x offset, width, y offset, height) by piece, and the body's box that is also the
// raised floor the player stands on; row 8 the wreck's. The records face -x, so a box spans x -
// offset - width to x - offset: the pieces that can be hit stand in front of the bonus figure.
const int16_t kObjBoxes[kBonusPieces + 1][4] = {
    {-56, 112, 0, 96}, {0, 0, 0, 0},     {0, 0, 0, 0},   {-20, 40, 88, 24}, {-4, 30, 8, 60},
    {26, 30, 8, 60},   {0, 0, 0, 0},     {0, 0, 0, 0},   {-60, 120, 0, 48},
};

// Body words: work2 0 the floor state seen last, 1 flying, 3 broken, 5 the player-position flag,
// 6 the last level; work 0-7 hp per slot, work 8-10 the hit level, the hit-stop and the piece of
// the last hit. The damage accumulator is the one the hit check writes (a piece adds its share to
// the body's). The levels per slot live in the parts' space.
int16_t& objFlying(ObjWork* b) { return b->work2[1]; }
int16_t& objBroken(ObjWork* b) { return b->work2[3]; }
int16_t& objSide(ObjWork* b) { return b->work2[5]; }
int16_t& objLastLevel(ObjWork* b) { return b->work2[6]; }
int16_t& objDamage(ObjWork* b) { return b->hit.damage; }
int16_t& objHp(ObjWork* b, uint32_t slot) { return b->work[slot & 7]; }
int16_t& objLevel(ObjWork* b, uint32_t k) { return b->parts[kObjParts - 8 + (k & 7)].dx; }
int16_t& objHpFull(ObjWork* b) { return b->parts[kObjParts - 9].dx; }
int16_t& objHitLevel(ObjWork* b) { return b->work[8]; }
int16_t& objHitStop(ObjWork* b) { return b->work[9]; }

// The body takes the level and the hit-stop of the hit it reacts to, from its striker.
void objHitTake(ObjWork* body) {
    const ObjWork* striker = body->target3;
    objHitLevel(body) = int16_t(striker ? striker->attack.atk_level & 3 : 0);
    const int16_t stop = body->hit.hitstop_next;
    objHitStop(body) = int16_t(stop < 0 ? -stop : stop);
}

// The body of a piece (its second target); the body itself.
ObjWork* bodyOf(ObjWork* e) {
    return e->target2 ? e->target2 : e;
}

bool objFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

int16_t objPiece(const ObjWork* e) {
    return int16_t(e->sub_kind < kBonusPieces ? e->sub_kind : 0);
}

// Record 17's section `k`; null until the data file is installed.
const uint8_t* objDataSection(bonus_object_data::Section k) {
    return gs().char_data_records[kBonusObjDataNo][bonus_object_data::kRecordSlot[k]];
}

// The object's columns play while the record has its animation table; without it every
// animation is over at once.
void objAnimSet(ObjWork* e, uint32_t column) {
    if (e->tables[0]) anim_set(e, 0, int16_t(column));
}
void objAnimStep(ObjWork* e) {
    if (e->tables[0]) anim_step(e);
}
uint8_t objAnimEvent(const ObjWork* e) {
    return e->tables[0] ? e->frame.anim_event : 255;
}
// The body's frame number 1-18 (the still frame while it shows another picture).
int16_t objBodyFrame(const ObjWork* body) {
    const int32_t f = int32_t(body->frame.sprite) - kBodyFrame;
    return int16_t(f >= 1 && f <= int32_t(kBodyFrames) ? f : bonus_object_data::kBodyStill);
}

// Piece `k`'s look at `level` over body frame `frame`, from the looks section; a hurt box that
// names no piece that can be struck is none.
bonus_object_data::PieceLook objLookAt(int16_t k, int16_t level, int16_t frame) {
    using namespace bonus_object_data;
    const uint32_t piece = uint32_t(k) & 7, lv = uint32_t(level) & 7;
    const uint32_t f = frame >= 1 && frame <= int16_t(kLookFrames) ? uint32_t(frame) : kBodyStill;
    PieceLook look{uint16_t(kPieceLook + 8 * (piece ? piece - 1 : 0) + lv), int16_t(piece >= 3 && piece <= 5 && lv < 7 ? piece : 0)};
    if (const uint8_t* looks = objDataSection(kSecLooks)) std::memcpy(&look, looks + sizeof look * lookIndex(piece, lv, f), sizeof look);
    if (look.box < 3 || look.box > 5) look.box = 0;
    return look;
}

void objBoxesKnown() {
    if (!anim_region_end(kObjBoxes, sizeof kObjBoxes)) anim_region_add(kObjBoxes, sizeof kObjBoxes);
}

// The record's hurt box row (none when `row` is empty).
void objBoxSet(ObjWork* e, uint32_t row) {
    e->box_ptrs[box_ptr_current(kBoxHurt)] = reinterpret_cast<const uint8_t*>(kObjBoxes[row]);
    e->frame.frame_box = kObjBoxes[row][1] ? 1 : 0;
    e->box[kBoxRowWord[kBoxHurt]] = e->frame.frame_box;
}

// A record of the object's family in `layer`, owned by `owner`; null when the pool is full.
EffectWork* objAlloc(int16_t layer, int16_t number, ObjWork* owner) {
    const int16_t index = effect_alloc(layer);
    if (index < 0) return nullptr;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.number = number;
    e.gfx_group = kObjGroup;
    e.owner = owner;
    return &e;
}
// The owner's character, side and kind word passed on.
void objInherit(EffectWork* e, const ObjWork* from) {
    e->owner_char = from->owner_char;
    e->side = from->side;
    e->owner_kind = from->owner_kind;
}
// The way the object is drawn passed on.
void objInheritLook(EffectWork* e, const ObjWork* from) {
    e->bg_layer = from->bg_layer;
    e->draw_flag = from->draw_flag;
    e->attr_flags = from->attr_flags;
    e->base_attr = from->base_attr;
}

void objSetup(ObjWork* e) {
    const int16_t k = objPiece(e);
    e->kind = kKindBody;
    e->data_no = kBonusObjDataNo;
    e->bg_layer = kObjBgLayer;
    objBroken(e) = bonus_obj_rows[k].broken;
    e->work2[2] = bonus_obj_rows[k].column_base;
    e->base_attr = bonus_obj_rows[k].base_attr;
    e->x = int32_t(kObjX) << 16;
    e->y = 0;
    objLastLevel(e) = 0;
    e->work2[8] = 1;
    e->work2[9] = 2;
    objDamage(e) = 0;
    e->hit.atk_targets = 0xffff;
    e->tables[0] = objDataSection(bonus_object_data::kSecAnim);
    const int16_t p = bonus_obj_rows[k].prio[objSide(bodyOf(e)) ? 1 : 0];
    e->def_prio = e->prio = p;
    objBoxesKnown();
}

void objHpInit(ObjWork* body) {
    for (uint32_t s = 0; s < kBonusPieces; ++s) {
        objHp(body, s) = bonus_obj_rows[s].hp;
        objLevel(body, s) = 0;
    }
}

void objScore(ObjWork* e, int16_t piece, int16_t level) {
    if (level < 0 || level > 7 || !e->target) return;
    if (const int16_t k = bonus_scores[piece][level]) score_add(e->target, k);
}

// Scores of the levels passed since the record's last; 1 when its level changed.
int32_t objLevelScore(ObjWork* e, int16_t level) {
    ObjWork* body = bodyOf(e);
    int16_t& last = objLastLevel(e);
    if (level == last) return 0;
    if (level > last && (objPiece(e) != 0 || objBroken(body)))
        for (int16_t j = last; j < level; ++j) objScore(e, objPiece(e), j);
    last = level;
    return 1;
}

void objLevels(ObjWork* body) {
    for (uint32_t k = 0; k < kBonusPieces; ++k) {
        const uint32_t slot = bonus_hp_slot[k];
        objLevel(body, k) = bonus_slot_level(slot, objHp(body, slot), bonus_obj_rows[slot].hp);
    }
}

void objShake(ObjWork* e) {
    const int16_t h = e->hitstop;
    e->disp_dx = 0;
    if (!h) return;
    if (h & 1) e->disp_dx = -1;
    if (h > 6) e->disp_dx = int16_t(e->disp_dx * 2);
    if (e->hit.hit_dir) e->disp_dx = int16_t(-e->disp_dx);
}

// The player's floor: the body's box while it stands.
void objFloorPublish(ObjWork* body) {
    const int16_t* b = kObjBoxes[objBroken(body) ? kBonusPieces : 0];
    const int16_t x = int16_t(body->x >> 16);
    PlatformFloor& f = gs().platform_floor;
    f.left = int16_t(x + b[0]);
    f.right = int16_t(x + b[0] + b[1]);
    f.top = int16_t(b[2] + b[3]);
    f.face_left = f.left;
    f.face_right = f.right;
}

// The player `player` leaves the raised floor or falls as the object breaks under it.
void objPlayerReact(ObjWork* player, int32_t mode) {
    PlayerWork* p = player_of(player);
    if (!p) return;
    const bool move = mode == 0 ? (p->y >> 16) >= 4
                      : mode == 1 ? p->raised != 0
                                  : (p->anim_hdr_a >= 14 && p->anim_hdr_a <= 30) || p->raised;
    if (move) {
        p->R_No[1] = 0;
        p->R_No[2] = int16_t(mode == 1 ? 58 : 56);
        p->R_No[3] = 0;
    }
    if (p->hitstop) p->hitstop = int16_t(p->hitstop / 2 ? p->hitstop / 2 : 1);
}

void objFlyOff(ObjWork* body) {
    const int16_t lv = objHitLevel(body) & 3;
    const PlayerWork* p = player_of(body->target);
    const int16_t c = int16_t(body->x >> 16);
    obj_vel_set(body, bonus_fly_rows[lv], 1, 0);
    if (p && obj_right_of(p, c)) {
        objAnimSet(body, uint32_t(bonus_object_data::kFlyColumn + lv));
    } else {
        body->vx = -body->vx;
        objAnimSet(body, uint32_t(bonus_object_data::kFlyColumn + 4 + lv));
    }
}

void objDraw(ObjWork* e) {
    e->disp_x = int16_t((e->x >> 16) + e->disp_dx);
    e->disp_y = int16_t((e->y >> 16) + e->disp_dy);
    e->disp_dy = 0;
    disp_obj(e);
}

// ---- Body ---------------------------------------------------------------------------------------

// The body's pose (work2 word 4: 0 free, 1 carrying the player) and its sub-step (fourth R_No
// word: 0 start the stepping animation, 1 play it, 2 still) follow the player's floor state:
// `was` seen last and `now`.
int16_t& objPose(ObjWork* b) { return b->work2[4]; }
void bodyPose(ObjWork* body, int16_t was, int16_t now) {
    const bool hit = body->R_No[1] == 1, hitStart = hit && body->R_No[2] == 0;
    int16_t& sub = body->R_No[3];
    if (was == now) {
        if (!hit && objPose(body) != now) {
            objPose(body) = now;
            sub = 2;
        }
    } else if (!hitStart) {
        objPose(body) = now;
        sub = 0;
    }
}

// Idle: the stepping animation of the pose once, then its still frame; the frame events bob the
// body, the player on it and the pieces.
void bodyIdle(ObjWork* body) {
    using namespace bonus_object_data;
    const bool carrying = objPose(body) != 0;
    int16_t& sub = body->R_No[3];
    if (sub == 0) {
        objAnimSet(body, carrying ? kStepOnColumn : kStepOffColumn);
        sub = 1;
    } else if (sub == 1) {
        objAnimStep(body);
    }
    const uint8_t event = objAnimEvent(body);
    if (sub == 1 && event == 255) sub = 2;
    if (sub == 2) body->frame.sprite = uint16_t(kBodyFrame + (carrying ? kBodyCarrying : kBodyStill));
    body->ofs_x = int16_t(sub == 1 && event < 13 ? event : 0);
}

// The pieces' sway of the hit reaction's frame (its event 0-6).
int16_t bodySway(const ObjWork* body) {
    const uint8_t event = objAnimEvent(body);
    return int16_t(event < 7 ? event : 0);
}

void bodyHit(ObjWork* body) {
    PlayerWork* p = player_of(body->target);
    const bool raised = p && p->raised;
    if (body->R_No[2] == 0) {  // the first frame
        objHitTake(body);
        objHp(body, 0) = int16_t(objHp(body, 0) - objDamage(body));
        objDamage(body) = 0;
        body->hitstop = raised ? 0 : int16_t(objHitStop(body) / 2);
        objAnimSet(body, uint32_t(bonus_hit_cols[objHitLevel(body) & 3] + (body->hit.hit_dir == 0 ? 1 : 0) +
                                  (raised ? bonus_object_data::kCarryHitOffset : 0)));
        body->ofs_y = bodySway(body);
        body->R_No[2] = 1;
        if (objHp(body, 0) >= 0) {
            objLevelScore(body, objLevel(body, 0));
            return;
        }
        objFlying(body) = objBroken(body) = 1;
        body->R_No[1] = 0;
        body->R_No[2] = 9;
        effect_ca_spawn_set(body, 0);
        return;
    }
    if (body->hitstop > 0) {
        --body->hitstop;
    } else {
        objAnimStep(body);
        if (objAnimEvent(body) == 255) body->R_No[1] = body->R_No[2] = 0;
    }
    body->ofs_y = bodySway(body);
}

// The player-position flag: 1 while the player stands on the raised floor, is above it or is to
// the right of the bonus figure's object.
int16_t playerSide(const ObjWork* body, const PlayerWork* p) {
    return int16_t(p && (p->raised || p->above_floor || p->x > body->x) ? 1 : 0);
}

// Swaps the layer's record `a` with the record right after it, `b`.
void layerSwapWithNext(EffectWork& a, EffectWork& b) {
    const int16_t layer = a.layer, ia = a.own_no, ib = b.own_no;
    const int16_t prev = a.prev_no, next = b.next_no;
    if (prev < 0) gs().effect_layer_head[layer] = ib;
    else gs().effect_pool[prev].next_no = ib;
    if (next < 0) gs().effect_layer_tail[layer] = ia;
    else gs().effect_pool[next].prev_no = ia;
    b.prev_no = prev;
    b.next_no = ia;
    a.prev_no = ib;
    a.next_no = next;
}

// Pieces 4 and 5 share a priority, so the layer's list decides which of the two is drawn over the
// other: piece 5 first while the player is in front (flag 0), piece 4 first otherwise.
void piecesOrder(ObjWork* body, int16_t flag) {
    const uint8_t first = flag ? 4 : 5;
    for (int16_t at = gs().effect_layer_head[body->layer]; at >= 0; at = gs().effect_pool[at].next_no) {
        EffectWork& e = gs().effect_pool[at];
        if (e.number != 0x7b || e.target2 != body || (e.sub_kind != 4 && e.sub_kind != 5)) continue;
        if (e.sub_kind == first || e.next_no < 0) return;
        EffectWork& after = gs().effect_pool[e.next_no];
        if (after.number == 0x7b && after.target2 == body && after.sub_kind == first) layerSwapWithNext(e, after);
        return;
    }
}

void bodyIntact(ObjWork* body) {
    PlayerWork* p = player_of(body->target);
    if (!objFrozen()) {
        bodyPose(body, body->work2[0], int16_t(p && p->raised ? 1 : 0));
        body->ofs_x = body->ofs_y = 0;
        if (body->R_No[1] == 1) {
            bodyHit(body);
        } else {
            bodyIdle(body);
        }
    }
    objLevels(body);
    objSide(body) = playerSide(body, p);
    // The body goes behind the player with its pieces, and stays behind them: its pieces, which
    // take their priority by the same flag every frame, are drawn over it either way.
    body->def_prio = body->prio = bonus_obj_rows[0].prio[objSide(body) ? 1 : 0];
    if (p) p->disp_dy = bonus_piece_dy[body->ofs_x >= 0 && body->ofs_x < 13 ? body->ofs_x : 0][0];
    body->work2[0] = p ? p->raised : 0;
    objBoxSet(body, 0);
    if (!objBroken(body)) piecesOrder(body, objSide(body));
}

void bodyWreck(ObjWork* body) {
    if (!objFrozen()) {
        switch (body->R_No[1]) {
            case 0:
                if (body->R_No[2] == 9) {  // the collapse
                    if (--body->hitstop < 0) {
                        gs().select_timer_state = 1;
                        objPlayerReact(body->target, 0);
                        body->R_No[2] = 10;
                        body->vy = 2 << 16;
                        body->ay = -(1 << 15);
                        body->y = 64 << 16;
                        objAnimSet(body, bonus_object_data::kCollapseColumn);
                        body->disp_mode = 1;
                        for (int16_t k = 1; k < int16_t(kBonusPieces); ++k)
                            objScore(body, k, objLevel(body, uint32_t(k)));
                        int32_t sum = 0;
                        for (uint32_t k = 1; k < kBonusPieces; ++k) sum += objLevel(body, k);
                        if (sum == 49) gs().bonus_hit_count = 1;
                    }
                } else if (body->R_No[2] == 10) {
                    obj_move_facing(body);
                    obj_vel_accel(body);
                    if ((body->y >> 16) < 1) {
                        body->R_No[2] = 11;
                        body->y = 0;
                        obj_vel_clear(body);
                        if (body->tables[0]) anim_next(body);
                        effect_ca_spawn_set(body, 1);
                    }
                } else if (body->R_No[2] == 11) {
                    const int16_t at = body->anim_pos;
                    objAnimStep(body);
                    const uint8_t event = objAnimEvent(body);
                    if (body->anim_pos != at && (event == 2 || event == 3)) effect_ca_spawn_set(body, event);
                    if (event == 255) {
                        objAnimSet(body, bonus_object_data::kWreckColumn);
                        objFlying(body) = 0;
                        body->R_No[2] = 0;
                        objHp(body, 0) = objHpFull(body) = kWreckHp;
                        objLastLevel(body) = 0;
                        gs().select_timer_state = 0;
                    }
                }
                break;
            default:  // a hit of the wreck
                if (body->R_No[2] == 0) {
                    objHitTake(body);
                    if (gs().bonus_time_up) objDamage(body) = 0;
                    objHp(body, 0) = int16_t(objHp(body, 0) - objDamage(body));
                    objDamage(body) = 0;
                    body->hitstop = int16_t((objHitStop(body) < 0 ? -objHitStop(body) : objHitStop(body)) / 2);
                    const int16_t level = bonus_slot_level(0, objHp(body, 0), objHpFull(body));
                    if (objLevelScore(body, level)) {
                        if (body->tables[0]) anim_next(body);
                        effect_ca_spawn_level(body);
                    }
                    body->R_No[2] = 1;
                    if (objHp(body, 0) < 0 || objAnimEvent(body) == 255) {
                        objFlying(body) = 1;
                        body->R_No[0] = 2;
                        body->R_No[1] = body->R_No[2] = 0;
                        gs().select_timer_state = 1;
                    }
                } else if (--body->hitstop < 1) {
                    body->R_No[1] = body->R_No[2] = 0;
                }
                break;
        }
    }
    objSide(body) = playerSide(body, player_of(body->target));
    body->def_prio = body->prio = bonus_obj_rows[0].prio[objSide(body)];
    objBoxSet(body, objFlying(body) ? 1 : kBonusPieces);
}

}  // namespace

int16_t bonus_slot_level(uint32_t slot, int32_t hp, int32_t full) {
    const uint8_t* pct = bonus_level_pct[slot < kBonusPieces ? slot : 0];
    int16_t level = 0;
    while (level < 7 && hp * 100 <= int32_t(pct[level]) * full) ++level;
    return level;
}

// ---- Debris, sparks and the swaying part ----------------------------------------------------

namespace {

// The five fixed sets: first row and count.
const uint8_t kDebrisSets[5][2] = {{0, 8}, {8, 6}, {2, 4}, {4, 9}, {12, 3}};
// Pieces by (sub-kind, level) for the body and pieces 3-5: the count, and whether the entry is
// skipped when the remaining debris is thrown.
struct DebrisEntry {
    uint8_t count;
    bool skip;
};
DebrisEntry debrisEntry(int16_t sub, int16_t level) {
    static const DebrisEntry kEntries[8][4] = {
        {{0, false}, {0, false}, {0, false}, {0, false}}, {{5, false}, {0, false}, {2, true}, {3, false}},
        {{4, false}, {0, false}, {3, false}, {3, false}}, {{5, false}, {0, false}, {3, false}, {4, false}},
        {{2, false}, {0, false}, {3, false}, {0, false}}, {{2, false}, {0, false}, {2, true}, {8, true}},
        {{0, false}, {2, true}, {3, false}, {3, false}},  {{0, false}, {2, false}, {3, false}, {2, true}}};
    const int32_t col = sub == 0 ? 0 : sub == 3 ? 1 : sub == 4 ? 2 : sub == 5 ? 3 : -1;
    if (col < 0 || level < 0 || level > 7) return {0, false};
    return kEntries[level][col];
}
// The first row of an entry's pieces.
uint32_t debrisFirstRow(int16_t sub, int16_t level) {
    return uint32_t(sub * 3 + level * 5);
}

// Debris words: work 0 the bounce count, 1 the blink counter, 2 the ground line, 3 the life or
// hold timer, 4 the row; work 8-10 the copied hit words; work2 1 the released flag. The
// behaviour is R_No[1], its phase R_No[2].
enum DebrisPhase : int16_t { kDebrisMove = 0, kDebrisBounce = 1, kDebrisEnd = 10, kDebrisBlink = 11,
                             kDebrisRest = 15, kDebrisGone = 20 };
constexpr int16_t kDebrisHold = 60, kDebrisBlinkFrames = 20;
constexpr int16_t kPlayerReactColumn = 120;

DebrisRow debrisRowAt(uint32_t row) {
    DebrisRow r{};
    if (const uint8_t* rows = objDataSection(bonus_object_data::kSecDebris))
        std::memcpy(&r, rows + sizeof r * (row % kDebrisRows), sizeof r);
    return r;
}
DebrisRow debrisRow(const EffectWork* e) {
    return debrisRowAt(uint32_t(e->work[4]));
}
// The piece's velocity row `n` of the data file.
void debrisVelocity(EffectWork* e, int16_t n) {
    int16_t v[4] = {};
    if (const uint8_t* rows = objDataSection(bonus_object_data::kSecVelocity))
        std::memcpy(v, rows + sizeof v * (uint32_t(n) % bonus_object_data::kVelocityRows), sizeof v);
    obj_vel_set(e, v, 1, 0);
}

// The piece's look: the row's animation column when the record has its animation table, else
// the chunk picture of the column.
void debrisLook(EffectWork* e, int16_t column) {
    if (e->tables[0]) anim_set(e, 0, column);
    else e->frame.sprite = uint16_t(kDebris + (column & 3));
}
bool debrisAnimOver(const EffectWork* e) {
    return e->tables[0] && e->frame.anim_event == 255;
}
void debrisAnimSaved(EffectWork* e) {
    if (e->tables[0]) anim_switch_saved(e);
}

void debrisMove(EffectWork* e) {
    obj_move_facing(e);
    obj_vel_accel(e);
}
// Debris and sparks that fly for a life (work 3) and blink for its second half (work 1).
void flierLife(EffectWork* e, int16_t life) {
    e->work[3] = life;
    e->work[1] = int16_t(life / 2);
}
// One frame of the flight; true when its life ran out and it hid.
bool flierStep(EffectWork* e) {
    debrisMove(e);
    if (--e->work[1] == 0) e->disp_mode = 2;
    if (--e->work[3] >= 0) return false;
    e->disp_mode = 0;
    e->R_No[0] = 2;
    return true;
}
bool debrisRising(const EffectWork* e) {
    return e->vy > 0;
}
// Reached or passed its ground line: it stands on it.
bool debrisLanded(EffectWork* e) {
    if ((e->y >> 16) > e->work[2]) return false;
    e->y = int32_t(e->work[2]) << 16;
    return true;
}
void debrisTo(EffectWork* e, int16_t behaviour, int16_t phase) {
    e->R_No[1] = behaviour;
    e->R_No[2] = phase;
}
// Free once its owner's record holds another object or the owner lets its pieces go.
bool debrisReleased(EffectWork* e) {
    if (e->work2[1] == 0) {
        const ObjWork* o = e->owner;
        if (!o || o->number != e->owner_kind || o->work2[1] != 0) e->work2[1] = 1;
    }
    return e->work2[1] != 0;
}

void debrisStart(EffectWork* e) {
    const DebrisRow& r = debrisRow(e);
    e->R_No[0] = 1;
    debrisTo(e, r.behaviour, 0);
    e->blink_phase = uint8_t(e->side);
    e->disp_mode = r.disp_mode;
    e->x += int32_t(r.dx) << 16;
    e->y += int32_t(r.dy) << 16;
    e->prio = 24;
    e->work[0] = 0;
    int16_t ground = r.ground;
    if (ground == 0) {
        ground = int16_t((random_64() & 7) + 4);
        if (r.dir_flag) ground = int16_t(-ground);
        if ((e->y >> 16) < 0) ground = int16_t(ground + (e->y >> 16));
    }
    e->work[2] = ground;
    debrisVelocity(e, r.vel);
    debrisLook(e, r.column);
    if (r.column == kPlayerReactColumn) objPlayerReact(e->target2, 1);
}

// The bounce behaviours (1, and 8 with a sound at every landing).
void debrisBounce(EffectWork* e, bool sound) {
    const DebrisRow& r = debrisRow(e);
    switch (e->R_No[2]) {
        case kDebrisMove: {
            const int16_t level = e->work[8] & 3;
            for (int16_t k = 0; k < (level == 0 ? 1 : level == 1 ? 2 : 3); ++k) objAnimStep(e);
            debrisMove(e);
            if (debrisAnimOver(e)) {
                e->R_No[2] = kDebrisEnd;
                return;
            }
            if (debrisRising(e)) return;
            if (debrisLanded(e)) {
                if (sound) sound_request_pan(kDebrisSound, sound_obj_pan(e));
                e->R_No[2] = ++e->work[0] > r.bounces ? kDebrisEnd : kDebrisBounce;
            } else if (body_out_of_view(e)) {
                e->R_No[2] = kDebrisGone;
            }
            return;
        }
        case kDebrisBounce:
            e->vx /= 2;
            e->ax /= 2;
            e->vy = e->vy / -3;
            e->work[2] = int16_t(e->work[2] + (r.dir_flag ? 1 : -1) * ((random_64() & 4) + 2));
            e->R_No[2] = kDebrisMove;
            return;
        case kDebrisEnd:
            if (r.end_mode == 0) {
                e->disp_mode = 0;
                e->R_No[2] = kDebrisGone;
            } else if (r.end_mode == 1) {
                e->disp_mode = 1;
                e->R_No[2] = kDebrisRest;
            } else {
                e->disp_mode = 2;
                e->work[1] = kDebrisBlinkFrames;
                e->R_No[2] = kDebrisBlink;
            }
            return;
        case kDebrisBlink:
            if (--e->work[1] <= 0) e->R_No[2] = kDebrisGone;
            return;
        case kDebrisGone:
            e->disp_mode = 0;
            e->R_No[0] = 2;
            return;
        default:
            return;  // resting
    }
}

// The fall (2) and land (3) behaviours: down to the ground line; a fall goes on flying, a
// landing bounces. Only a landing piece waits while it rises: a falling one stands on its ground
// line, or leaves the view, on any frame.
void debrisDown(EffectWork* e, bool bounce) {
    objAnimStep(e);
    debrisMove(e);
    if (bounce && debrisRising(e)) return;
    if (debrisLanded(e)) {
        debrisAnimSaved(e);
        obj_vel_clear(e);
        if (bounce) debrisTo(e, 1, ++e->work[0] > debrisRow(e).bounces ? kDebrisEnd : kDebrisBounce);
        else debrisTo(e, 0, 0);
    } else if (body_out_of_view(e)) {
        debrisTo(e, 1, kDebrisGone);
    }
}

void debrisBehaviour(EffectWork* e) {
    switch (e->R_No[1]) {
        case 0:
            objAnimStep(e);
            debrisMove(e);
            if (debrisAnimOver(e)) {
                debrisTo(e, 1, kDebrisEnd);
                obj_vel_clear(e);
            } else if (body_out_of_view(e)) {
                debrisTo(e, 1, kDebrisGone);
            }
            return;
        case 1: return debrisBounce(e, false);
        case 2: return debrisDown(e, false);
        case 3: return debrisDown(e, true);
        case 4:
            objAnimStep(e);
            if (e->R_No[2] == 0) {
                if (!debrisReleased(e)) return;
                e->work[3] = kDebrisHold;
                e->R_No[2] = 1;
            } else if (--e->work[3] <= 0) {
                debrisAnimSaved(e);
                debrisTo(e, 0, 0);
            }
            return;
        case 5:
            objAnimStep(e);
            if (!debrisReleased(e)) return;
            e->disp_mode = 0;
            debrisTo(e, 1, kDebrisGone);
            return;
        case 6:
            // Its first frame only draws its life; the flight starts on the next.
            if (e->R_No[2] == 0) {
                flierLife(e, int16_t((random_64() & 7) + 28));
                e->R_No[2] = 1;
                return;
            }
            objAnimStep(e);
            flierStep(e);
            return;
        case 7:
            objAnimStep(e);
            if (debrisReleased(e)) debrisTo(e, 1, kDebrisEnd);
            return;
        case 8: return debrisBounce(e, true);
        default: return;
    }
}

// While it is held its priority follows its way: the rising or falling base and mode.
void debrisPriority(EffectWork* e) {
    if (e->work2[1]) return;
    const DebrisRow& r = debrisRow(e);
    const bool falling = (e->vy >> 16) < 0;
    const int16_t base = falling ? r.prio_fall : r.prio_rise;
    const uint8_t mode = falling ? r.prio_modes & 0x0F : r.prio_modes >> 4;
    const ObjWork* o = e->owner;
    e->prio = int16_t(base + (mode == 1 ? 24 : mode == 15 ? 68 : o ? o->prio : 0));
}

int32_t debrisSpawn(ObjWork* object, uint32_t row) {
    if (!objDataSection(bonus_object_data::kSecDebris)) return -1;
    EffectWork* e = objAlloc(kObjLayer, 0xca, object);
    if (!e) return -1;
    e->data_no = kBonusObjDataNo;
    e->tables[0] = objDataSection(bonus_object_data::kSecAnim);
    e->kind = kKindEffect;
    e->sub_kind = object->sub_kind;
    for (uint32_t k = 8; k <= 10; ++k) e->work[k] = object->work[k];
    objInheritLook(e, object);
    e->def_prio = object->prio;
    e->side = object->side;
    e->owner_kind = object->number;
    e->work2[1] = 0;
    e->target2 = object->target;
    e->work[4] = int16_t(row % kDebrisRows);
    e->x = int32_t(kObjX) << 16;
    e->y = 0;
    debrisStart(e);
    return 0;
}

void effect_ca_routine(EffectWork* e) {
    if (e->R_No[0] >= 2) return body_last_steps(e);
    debrisReleased(e);
    if (e->end_req == 1 || gs().round_fx_end) return body_end(e);
    if (!objFrozen()) debrisBehaviour(e);
    if (e->R_No[0] >= 2) return;
    debrisPriority(e);
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    disp_obj(e);
}

// Sparks of a burst by the copied hit level.
const uint8_t kSparkBurst[4] = {2, 4, 6, 6};
const int16_t kSparkSpeeds[4][4][2] = {
    {{-512, 768}, {-1024, 512}, {512, 768}, {1024, 512}},
    {{-1024, 1280}, {-1536, 896}, {1024, 1280}, {1536, 896}},
    {{-1536, 1792}, {-2048, 1280}, {1536, 1792}, {2048, 1280}},
    {{-2048, 2304}, {-2560, 1664}, {2048, 2304}, {2560, 1664}},
};
const int16_t kSparkAddX[4][8] = {{0, 128, 256, 384, 0, -128, -256, -384},
                                  {0, 128, 256, 384, -128, -384, -512, -640},
                                  {0, 256, 384, 512, -256, -512, -768, -1024},
                                  {0, 256, 512, 768, -256, -512, -768, -1024}};
const int16_t kSparkAddY[4][8] = {{0, 128, 256, 384, 512, 0, -128, -256},
                                  {0, 128, 256, 384, 512, 0, -128, -256},
                                  {0, 128, 128, 256, 256, 384, 384, -256},
                                  {0, 256, 512, 0, -256, -512, 384, -384}};
const int16_t kSparkLife[4] = {24, 20, 16, 12};

void sparkLaunch(EffectWork* e) {
    const int32_t lv = e->work[8] & 3;
    const int32_t r = random_128() & 31;
    const int32_t offset = 2 * r - 32;
    e->x = int32_t(520 + offset) << 16;
    e->y = int32_t(96 + random_64()) << 16;
    const int32_t pick = (random_64() & 1) + (offset < 0 ? 2 : 0);
    const int16_t row[4] = {int16_t(kSparkSpeeds[lv][pick][0] + kSparkAddX[lv][random_64() & 7]), 0,
                            int16_t(kSparkSpeeds[lv][pick][1] + kSparkAddY[lv][random_64() & 7]), -96};
    obj_vel_set(e, row, 1, 0);
    flierLife(e, int16_t((random_64() & 3) + kSparkLife[lv]));
}

void effect_cb_routine(EffectWork* e) {
    if (e->R_No[0] >= 2) return body_last_steps(e);
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = 1;
        e->blink_phase = uint8_t(e->side);
        sparkLaunch(e);
        e->prio = 24;
        const int16_t look = int16_t(random_64() & 1);
        if (e->tables[0]) anim_set(e, 0, int16_t(bonus_object_data::kSparkColumn + look));
        else e->frame.sprite = uint16_t(kSpark + look);
    }
    if (e->end_req == 1 || gs().round_fx_end) return body_end(e);
    if (!objFrozen()) objAnimStep(e);
    if (!objFrozen() && flierStep(e)) return;
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    disp_obj(e);
}

// The twin spark (0xcc): it starts about the point it was placed at, its side of that point
// naming its speed pairs, and plays a column of its own by its hit level.
const int16_t kTwinSpeeds[4][4][2] = {
    {{-512, 768}, {-768, 768}, {512, 768}, {768, 768}},
    {{-1024, 1024}, {-1280, 1024}, {1024, 1024}, {1280, 1024}},
    {{-1280, 1280}, {-1792, 1280}, {1280, 1280}, {1792, 1280}},
    {{-1536, 1536}, {-2048, 1536}, {1536, 1536}, {2048, 1536}},
};
const int16_t kTwinAddX[4][8] = {{0, 128, 256, 384, -128, -256, -384, -512},
                                 {0, 128, 256, 384, -128, -256, -512, -768},
                                 {0, 256, 384, 512, -256, -512, -768, -1024},
                                 {0, 256, 512, -256, -512, -768, -1024, -1280}};
const int16_t kTwinAddY[4][8] = {{0, 0, 128, 128, 256, 256, 384, -128},
                                 {0, 128, 128, 256, 256, 384, 384, -256},
                                 {0, 128, 256, 384, 512, -128, -256, -512},
                                 {0, 256, 384, 512, 640, -256, -512, -768}};
constexpr int16_t kTwinLife = 24;
const uint8_t kTwinColumns[4][16] = {
    {132, 132, 132, 132, 133, 133, 133, 133, 134, 134, 134, 134, 135, 135, 135, 135},
    {136, 136, 136, 137, 137, 137, 138, 138, 138, 139, 139, 139, 132, 132, 133, 134},
    {140, 140, 132, 132, 136, 136, 141, 141, 141, 142, 142, 142, 143, 143, 143, 137},
    {140, 140, 140, 136, 136, 136, 132, 132, 132, 140, 136, 132, 134, 142, 143, 140},
};

void twinPlace(EffectWork* e) {
    const int32_t r = random_128() & 31;
    const int32_t dx = 32 - 2 * r;
    e->x += int32_t(dx) << 16;
    e->y += int32_t(8 - random_64()) << 16;
    e->sub_kind = uint8_t(dx < 0 ? 2 : 0);
}

void twinLaunch(EffectWork* e) {
    const int32_t lv = e->work[8] & 3;
    const int32_t pick = (e->sub_kind & 2) + (random_64() & 1);
    const int16_t row[4] = {int16_t(kTwinSpeeds[lv][pick][0] + kTwinAddX[lv][random_64() & 7]), 0,
                            int16_t(kTwinSpeeds[lv][pick][1] + kTwinAddY[lv][random_64() & 7]), -96};
    obj_vel_set(e, row, 1, 0);
    flierLife(e, int16_t((random_64() & 7) + kTwinLife));
}

void effect_cc_routine(EffectWork* e) {
    if (e->R_No[0] >= 2) return body_last_steps(e);
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        e->disp_mode = 1;
        e->blink_phase = uint8_t(e->side);
        twinPlace(e);
        twinLaunch(e);
        e->prio = 24;
        const uint8_t column = kTwinColumns[e->work[8] & 3][random_64() & 15];
        if (e->tables[0]) anim_set(e, 0, column);
        else e->frame.sprite = uint16_t(kSpark + (column & 1));
    }
    if (e->end_req == 1 || gs().round_fx_end) return body_end(e);
    if (!objFrozen()) objAnimStep(e);
    if (!objFrozen() && flierStep(e)) return;
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    disp_obj(e);
}

// The object's shadow on the floor (0xc7), drawn with the shadow colours: under the standing body
// it sways with the body's lean; once the body collapses (its collapse column) it is the wreck's
// and follows the wreck's x, also while the wreck is thrown off.
int16_t c7_sway(uint16_t ownerSprite) {
    return bonus_object_data::shadow_sway(ownerSprite);
}

void effect_c7_routine(EffectWork* e) {
    using namespace bonus_object_data;
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->data_no = kBonusObjDataNo;
            e->tables[0] = objDataSection(kSecAnim);
            e->attr_flags = 0x4400;
            e->base_attr = 0x21FF;
            e->disp_y = int16_t(e->y >> 16);
            e->prio = e->def_prio = 68;
            e->disp_dx = 0;
            return;  // not drawn
        case 1:
            break;
        default:
            return body_last_steps(e);
    }
    if (e->end_req == 1) return body_end(e);
    ObjWork* owner = e->owner;
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            objAnimSet(e, kShadowColumn);
            if (!e->tables[0]) e->frame.sprite = kSwayPart;
            e->R_No[1] = 1;
            break;
        case 1:
            if (!owner) break;
            e->disp_dx = c7_sway(owner->frame.sprite);
            if (owner->anim_col == int16_t(kCollapseColumn)) {
                e->disp_dx = 0;
                objAnimSet(e, kWreckShadowColumn);
                if (!e->tables[0]) e->frame.sprite = kWreckShadow;
                e->R_No[1] = 2;
            }
            break;
        default:
            if (owner) e->x = owner->x;
            break;
    }
    objBoxSet(e, owner && objBroken(owner) ? kBonusPieces : 0);
    e->disp_x = int16_t((e->x >> 16) + e->disp_dx);
    e->disp_y = int16_t(e->y >> 16);
    disp_obj(e);
}

// ---- Pieces -------------------------------------------------------------------------------------

// The piece's look over the body's frame: its sprite, its hurt box, its offsets by the body's
// frame events.
void pieceLook(ObjWork* e) {
    ObjWork* body = bodyOf(e);
    const int16_t k = objPiece(e);
    const bonus_object_data::PieceLook look = objLookAt(k, objLevel(body, uint32_t(k)), objBodyFrame(body));
    e->frame.sprite = look.sprite;
    objBoxSet(e, look.box && !objBroken(body) ? uint32_t(look.box) : 1);
    const int16_t ix = body->ofs_x >= 0 && body->ofs_x < 13 ? body->ofs_x : 0;
    const int16_t iy = body->ofs_y >= 0 && body->ofs_y < 7 ? body->ofs_y : 0;
    e->disp_dx = bonus_piece_dx[iy][k];
    e->disp_dy = bonus_piece_dy[ix][k];
}

// The body broke: the piece shows itself broken loose over the body's frame and throws its
// remaining debris.
void pieceBreak(ObjWork* e) {
    ObjWork* body = bodyOf(e);
    e->R_No[0] = 2;
    e->R_No[1] = e->R_No[2] = 0;
    if (e->tables[0])
        anim_set_frame(e, 0, int16_t(bonus_obj_rows[objPiece(e)].column_base + bonus_object_data::kPieceBreakOffset),
                       objBodyFrame(body), 0);
    objBoxSet(e, 1);
    if (objLastLevel(e) < 7) effect_ca_spawn_rest(e);
}

// A broken piece (step 2): drawn until the body falls in its collapse; then gone, except the
// roof stone's remnant (second word 10), which rides on the collapsing body.
void pieceBroken(ObjWork* e) {
    ObjWork* body = bodyOf(e);
    switch (e->R_No[1]) {
        case 0:
            if (body->R_No[0] == 1 && body->R_No[1] == 0 && body->R_No[2] == 10) {
                e->disp_mode = 0;
                objBoxSet(e, 1);
                e->R_No[1] = int16_t(objPiece(e) == 3 ? 10 : 1);
                break;
            }
            e->disp_dx = e->disp_dy = 0;
            objDraw(e);
            break;
        case 10:
            e->x = body->x;
            e->y = body->y;
            e->prio = int16_t(body->prio + 2);
            if (body->frame.sprite >= kWreckFrame && body->frame.sprite < kWreckFrame + kCollapseFrames) {
                e->frame.sprite = kDebrisLook;
                e->disp_mode = 1;
                e->disp_dx = body->disp_dx;
                e->disp_dy = 0;
                objDraw(e);
            } else {
                e->disp_mode = 0;
            }
            break;
        default:
            e->R_No[0] = 3;
            break;
    }
}

// A hit passes its damage on: half of it from the piece's slot, all of it to the body once the
// slot is gone, half once the slot's level has reached the piece's need.
void pieceDamage(ObjWork* e) {
    ObjWork* body = bodyOf(e);
    const int16_t k = objPiece(e);
    int32_t damage = e->hit.damage;
    if (gs().bonus_time_up) damage = 0;
    const uint32_t slot = bonus_hp_slot[k];
    const int32_t half = damage * e->work2[8] / e->work2[9];
    int16_t& hp = objHp(body, slot);
    hp = int16_t(hp - half);
    if (hp <= 0) {
        hp = 0;
        objDamage(body) = int16_t(objDamage(body) + damage);
    } else if (objLevel(body, slot) >= bonus_level_need[k]) {
        objDamage(body) = int16_t(objDamage(body) + damage / 2);
    }
    body->target3 = e->target3;
    body->hit.hit_dir = e->hit.hit_dir;
    body->hit.hit_dir16 = e->hit.hit_dir16;
    body->hit.hitstop_next = e->hit.hitstop_next;
    objHitTake(body);
    objHitLevel(e) = objHitLevel(body);
    body->work[10] = k;
    body->R_No[1] = 1;
    body->R_No[2] = 0;
    e->hit.damage = 0;
}

void effect_7b_routine(EffectWork* e) {
    ObjWork* body = bodyOf(e);
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            e->disp_mode = 1;
            objSetup(e);
            pieceLook(e);
            break;
        case 1:
            if (e->end_req == 1) {
                body_end(e);
                e->R_No[1] = 1;
                break;
            }
            if (!objFrozen()) {
                if (objBroken(body)) {
                    pieceBreak(e);
                    objDraw(e);
                    break;
                }
                if (e->R_No[1] == 1) {
                    if (e->R_No[2] == 0) {
                        pieceDamage(e);
                        e->R_No[2] = 1;
                    } else {
                        objLevels(body);
                        if (objLevelScore(e, objLevel(body, bonus_hp_slot[objPiece(e)]))) effect_ca_spawn_level(e);
                        effect_cb_spawn_burst(e);
                        e->R_No[1] = e->R_No[2] = 0;
                    }
                }
                pieceLook(e);
            }
            if (e->frame.frame_box) hit_list_add(e);
            e->prio = e->def_prio = bonus_obj_rows[objPiece(e)].prio[objSide(body) ? 1 : 0];
            objDraw(e);
            break;
        case 2:
            if (e->end_req == 1) {
                body_end(e);
                e->R_No[1] = 1;
            }
            if (!objFrozen() || e->R_No[1] == 1) pieceBroken(e);
            else objDraw(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

// Thrown off: it tumbles through the air to its landing line, then slides on by its frames'
// events (1 half a pixel, 2 a pixel a frame) and rests.
void bodyThrown(EffectWork* e) {
    if (e->R_No[2] == 0) {
        objAnimStep(e);
        obj_move_facing(e);
        obj_vel_accel(e);
        if (e->vy < (1 << 16) && (e->y >> 16) <= 64) {
            e->y = 64 << 16;
            e->R_No[2] = 1;
            if (e->tables[0]) anim_switch_saved(e);
        }
    } else if (e->R_No[2] == 1) {
        objAnimStep(e);
        const uint8_t event = objAnimEvent(e);
        if (event == 1 || event == 2) obj_shift(e, int16_t((e->vx >= 0 ? 1 : -1) * 128 * event), 0);
        if (event == 255) e->R_No[2] = 2;
    }
}

void effect_7a_routine(EffectWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->R_No[0] = 1;
            gs().bonus_hit_count = 0;
            objSetup(e);
            objHpInit(e);
            objHpFull(e) = bonus_obj_rows[0].hp;
            e->frame.sprite = uint16_t(kBodyFrame + bonus_object_data::kBodyStill);
            e->disp_mode = 1;
            for (int16_t k : {3, 4, 5, 6, 7, 1, 2}) effect_7b_spawn(e, k);
            e->R_No[1] = e->R_No[2] = 0;
            e->R_No[3] = 2;
            objPose(e) = 0;
            effect_c7_spawn(e, 8);
            break;
        case 1:
            if (e->end_req == 1) {
                e->disp_mode = 0;
                e->R_No[0] = 2;
                e->R_No[1] = 10;
                e->hitstop = 0;
                break;
            }
            if (!objBroken(e)) {
                bodyIntact(e);
            } else {
                bodyWreck(e);
            }
            if (e->R_No[0] == 1) {
                objFloorPublish(e);
                // Standing, the object is hit through its pieces; the wreck is hit itself.
                if (objBroken(e) && !objFlying(e) && e->frame.frame_box) hit_list_add(e);
                objShake(e);
                objDraw(e);
            }
            break;
        case 2:
            if (!objFrozen()) {
                if (e->R_No[1] == 0) {
                    if (--e->hitstop < 1) {
                        e->R_No[1] = 9;
                        e->R_No[2] = 0;
                        gs().bonus_hit_count = uint8_t(gs().bonus_hit_count | 2);
                        e->y = 80 << 16;
                        e->disp_dy = 0;
                        e->prio = 25;
                        effect_ca_spawn_set(e, 4);
                        objFlyOff(e);
                        objPlayerReact(e->target, 2);
                    }
                } else if (e->R_No[1] == 9) {
                    bodyThrown(e);
                } else {
                    e->R_No[0] = 3;
                }
            }
            objShake(e);
            objDraw(e);
            break;
        default:
            effect_free(e);
            break;
    }
}

}  // namespace

int32_t effect_7a_spawn(ObjWork* figure, int16_t variant) {
    if (!figure) return -1;
    EffectWork* e = objAlloc(kObjLayer, 0x7a, figure);
    if (!e) return -1;
    e->sub_kind = uint8_t(variant);
    e->target = figure->target;
    e->owner_char = figure->char_id;
    e->side = figure->number;
    e->owner_kind = int16_t(figure->kind);
    e->target2 = e;
    if (PlayerWork* p = player_of(figure)) p->bonus_obj = e;
    effect_7a_routine(e);  // its set-up at once
    return 0;
}

int32_t effect_7b_spawn(ObjWork* body, int16_t piece) {
    if (!body) return -1;
    EffectWork* e = objAlloc(kObjLayer, 0x7b, body->owner);
    if (!e) return -1;
    e->target = body->target;
    objInherit(e, body);
    e->facing = 0;
    e->sub_kind = uint8_t(piece);
    e->target2 = body;
    effect_7b_routine(e);
    return 0;
}

int32_t effect_c7_spawn(ObjWork* object, int16_t n) {
    if (!object) return -1;
    EffectWork* e = objAlloc(3, 0xc7, object);
    if (!e) return -1;
    e->bg_layer = kObjBgLayer;
    e->sub_kind = uint8_t(n);
    e->base_attr = object->base_attr;
    objInherit(e, object);
    e->x = object->x;
    e->y = object->y;
    return 0;
}

int32_t bonus_debris_spawn(ObjWork* object, uint32_t row) {
    return object ? debrisSpawn(object, row) : -1;
}

int32_t effect_ca_spawn_level(ObjWork* object) {
    if (!object) return -1;
    const int16_t sub = int16_t(object->sub_kind), level = objLastLevel(object);
    int32_t result = 0;
    for (uint8_t i = 0; i < debrisEntry(sub, level).count; ++i)
        result = debrisSpawn(object, debrisFirstRow(sub, level) + i);
    return result;
}

int32_t effect_ca_spawn_rest(ObjWork* object) {
    if (!object) return -1;
    const int16_t sub = int16_t(object->sub_kind);
    int32_t result = 0;
    for (int16_t level = int16_t(objLastLevel(object) + 1); level <= 7; ++level) {
        const DebrisEntry entry = debrisEntry(sub, level);
        if (entry.skip) continue;
        for (uint8_t i = 0; i < entry.count; ++i) {
            const uint32_t row = debrisFirstRow(sub, level) + i;
            if (!debrisRowAt(row).thrown) result = debrisSpawn(object, row);
        }
    }
    return result;
}

int32_t effect_ca_spawn_set(ObjWork* object, int16_t set) {
    if (!object || set < 0 || set > 4) return -1;
    int32_t result = 0;
    for (uint8_t i = 0; i < kDebrisSets[set][1]; ++i) result = debrisSpawn(object, uint32_t(kDebrisSets[set][0] + i));
    return result;
}

int32_t effect_cb_spawn(ObjWork* object) {
    if (!object) return -1;
    EffectWork* e = objAlloc(kObjLayer, 0xcb, object);
    if (!e) return -1;
    e->kind = kKindEffect;
    e->data_no = kBonusObjDataNo;
    e->tables[0] = objDataSection(bonus_object_data::kSecAnim);
    objInheritLook(e, object);
    e->work[8] = int16_t(object->work[8] & 3);
    objInherit(e, object);
    return 0;
}

int32_t effect_cb_spawn_burst(ObjWork* object) {
    if (!object || object->sub_kind != 3) return 0;
    const int16_t level = objLastLevel(object);
    if (level != 3 && level != 4) return 0;
    for (uint8_t i = 0; i < kSparkBurst[object->work[8] & 3]; ++i) effect_cb_spawn(object);
    return 1;
}

bool bonus_object_data_install(const uint8_t* file, uint32_t size) {
    using namespace bonus_object_data;
    if (!file || size < 4 + 4 * kSections) return false;
    uint32_t count = 0;
    std::memcpy(&count, file, 4);
    if (count < kSections) return false;
    uint32_t offset[kSections + 1];
    for (uint32_t k = 0; k < kSections; ++k) {
        std::memcpy(&offset[k], file + 4 + 4 * k, 4);
        if (offset[k] >= size || (k && offset[k] < offset[k - 1])) return false;
    }
    offset[kSections] = size;
    const uint32_t need[kSections] = {8, bonus_object_data::kDebrisRows * sizeof(DebrisRow), kVelocityRows * 8,
                                      kLooks * sizeof(PieceLook)};
    for (uint32_t k = 0; k < kSections; ++k)
        if (offset[k + 1] - offset[k] < need[k]) return false;
    // The animation section is a data file of its own: row 0's table from its first offset.
    uint32_t rows = 0, row0 = 0;
    std::memcpy(&rows, file + offset[kSecAnim], 4);
    std::memcpy(&row0, file + offset[kSecAnim] + 4, 4);
    if (rows < 1 || row0 >= offset[kSecAnim + 1] - offset[kSecAnim]) return false;
    const uint8_t* at[kSections] = {file + offset[kSecAnim] + row0, file + offset[kSecDebris],
                                    file + offset[kSecVelocity], file + offset[kSecLooks]};
    for (uint32_t k = 0; k < kSections; ++k) gs().char_data_records[kBonusObjDataNo][kRecordSlot[k]] = at[k];
    return true;
}

void bonus_object_data_install() {
    bonus_object_data_install(file_image_of(game_file::kBonusObjectData), file_size_of(game_file::kBonusObjectData));
}

void bonus_object_register() {
    effect_kind_register(0x7a, effect_7a_routine, [](ObjWork* o, int16_t v) { return effect_7a_spawn(o, v); });
    effect_kind_register(0x7b, effect_7b_routine, nullptr);
    effect_kind_register(0xc7, effect_c7_routine, nullptr);
    effect_kind_register(0xca, effect_ca_routine, nullptr);
    effect_kind_register(0xcb, effect_cb_routine, nullptr);
    effect_kind_register(0xcc, effect_cc_routine, nullptr);
}
