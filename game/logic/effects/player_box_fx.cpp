// Effect 0xcd: the box interpolation of a fighter. Its eight records (four hurt boxes, four attack
// boxes) live in a layer-7 record that no runner visits; each frame the integer parts of the
// records are copied into the side's arrays, at which the fighter's current boxes then point.
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"

const uint8_t*& fighter_boxes_at(ObjWork* obj, FighterBoxes kind) {
    // The hit check's order of the current box lists: attack boxes first, then hurt boxes.
    return obj->box_ptrs[kind == FighterBoxes::Attack ? 6 : 7];
}

namespace {

constexpr int16_t kBoxFxNumber = 0xcd;
constexpr int16_t kBoxFxLayer = 0;
constexpr int16_t kBoxDataLayer = 7;
constexpr uint16_t kBoxRaiseFloorBattle = 20;
constexpr uint32_t kBoxLerpRecords = 2 * kInterpBoxes;  // hurt 0-3, attack 4-7
constexpr uint32_t kBoxJumpsFollowed = 4;
constexpr uint32_t kBoxReadAhead = 512;  // entries read ahead at most (data is bounded anyway)

enum BoxPhase : int16_t { kBoxPlan = 0, kBoxMove = 1, kBoxHold = 2 };

struct BoxLerp {
    int16_t row;     // box number 0-3 of its kind
    int16_t active;  // the frame's box is present
    int32_t vel[4];  // x offset, width, y offset, height (16.16)
    int32_t acc[4];
    int32_t cur[4];
};

// The data block's contents, kept in the parts area of the layer-7 record (a record no runner
// visits; its list words stay untouched).
struct BoxData {
    BoxLerp rec[kBoxLerpRecords];
    int16_t phase;
    int16_t frames_left;  // motion frames still to run
    uint16_t saved_index;
};
static_assert(sizeof(BoxData) <= sizeof(ObjFields::parts));

BoxData boxLoad(const ObjWork* block) {
    BoxData d;
    std::memcpy(&d, block->parts, sizeof d);
    return d;
}

void boxStore(ObjWork* block, const BoxData& d) {
    std::memcpy(block->parts, &d, sizeof d);
}

// Opcode classes of the read-ahead: 0 jumps followed, 1 skipped, 2 stop reading.
constexpr uint8_t boxOpClass(uint32_t op) {
    if (op == 2 || op == 49 || op == 50) return 0;
    constexpr uint8_t kStops[] = {1,   3,   4,   5,   6,   10,  11,  13,  15,  17,  19,  21,
                                  23,  25,  27,  29,  31,  44,  46,  47,  53,  54,  55,  65,
                                  69,  85,  86,  87,  88,  89,  96,  97,  101, 102, 109, 110,
                                  111, 113, 114, 115, 117, 118, 119, 120, 121, 122, 123, 124};
    if (op > 124) return 2;
    for (uint8_t s : kStops)
        if (s == op) return 2;
    return 1;
}

int16_t boxRd16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The four boxes of a kind that a fighter's current box row gives (zeros where absent).
void boxRowRead(const uint8_t* list, int16_t out[kInterpBoxes][4]) {
    for (uint32_t i = 0; i < kInterpBoxes; ++i) {
        const uint8_t* b = list ? list + 8 * i : nullptr;
        if (b && anim_region_end(b, 8)) {
            std::memcpy(out[i], b, 8);
        } else {
            std::memset(out[i], 0, 8);
        }
    }
}

// The boxes of box row `index` of `p`'s box table, worked out on a scratch record so that the
// box lists are taken as the animation takes them.
void boxRowsAt(const ObjWork* p, uint16_t index, int16_t hurt[kInterpBoxes][4],
               int16_t attack[kInterpBoxes][4]) {
    ObjWork& scratch = gs().box_rows_scratch;
    scratch.box_table = p->box_table;
    std::memcpy(scratch.box_ptrs, p->box_ptrs, sizeof scratch.box_ptrs);
    const uint8_t* row = anim_table_row(p->box_table, 16 * uint32_t(index), 16);
    if (row)
        std::memcpy(scratch.box, row, sizeof scratch.box);
    else
        std::memset(scratch.box, 0, sizeof scratch.box);
    obj_update_data_ptrs(&scratch);
    boxRowRead(row ? fighter_boxes_at(&scratch, FighterBoxes::Hurt) : nullptr, hurt);
    boxRowRead(row ? fighter_boxes_at(&scratch, FighterBoxes::Attack) : nullptr, attack);
}

void boxReload(BoxData& d, const PlayerWork& p) {
    int16_t boxes[kBoxLerpRecords][4];
    boxRowsAt(&p, p.frame.frame_box, boxes, boxes + kInterpBoxes);
    for (uint32_t r = 0; r < kBoxLerpRecords; ++r) {
        BoxLerp& l = d.rec[r];
        l = BoxLerp{};
        l.row = int16_t(r % kInterpBoxes);
        l.active = boxes[r][1] != 0;
        for (uint32_t v = 0; v < 4; ++v) l.cur[v] = int32_t(uint32_t(uint16_t(boxes[r][v])) << 16);
    }
}

// Sets the records' motions toward box row `index` in `frames` frames; the axis modes come from
// the current frame's box flags (0x1000: x modes in bits 8-11, 0x10: y modes in bits 0-3).
void boxAim(BoxData& d, const PlayerWork& p, uint16_t index, int32_t frames) {
    int16_t target[kBoxLerpRecords][4];
    boxRowsAt(&p, index, target, target + kInterpBoxes);
    const uint16_t f = p.box_flags;
    const bool moveX = f & 0x1000, moveY = f & 0x10;
    ObjWork& mover = gs().box_aim_mover;
    for (uint32_t r = 0; r < kBoxLerpRecords; ++r) {
        BoxLerp& l = d.rec[r];
        if (!l.active) continue;
        const int16_t* t = target[r];
        const bool present = t[1] != 0;
        const int16_t w = int16_t(l.cur[1] >> 16), h = int16_t(l.cur[3] >> 16);
        const int16_t goal[4] = {
            present ? t[0] : int16_t((l.cur[0] >> 16) + w / 2), present ? t[1] : int16_t(0),
            present ? t[2] : int16_t((l.cur[2] >> 16) + h / 2), present ? t[3] : int16_t(0)};
        // Offsets on the first pass (modes in bits 8-9 and 0-1), sizes on the second (10-11, 2-3).
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t vx = pass, vy = 2 + pass;
            mover.x = l.cur[vx];
            mover.y = l.cur[vy];
            mover.vx = mover.vy = 0;
            const int16_t gx = moveX ? goal[vx] : int16_t(l.cur[vx] >> 16);
            const int16_t gy = moveY ? goal[vy] : int16_t(l.cur[vy] >> 16);
            obj_move_to_from_vel(&mover, frames, gx, gy, int16_t((f >> (8 + 2 * pass)) & 3),
                                 int16_t((f >> (2 * pass)) & 3));
            l.cur[vx] = mover.x;
            l.cur[vy] = mover.y;
            l.vel[vx] = moveX ? mover.vx : 0;
            l.acc[vx] = moveX ? mover.ax : 0;
            l.vel[vy] = moveY ? mover.vy : 0;
            l.acc[vy] = moveY ? mover.ay : 0;
        }
    }
    d.frames_left = int16_t(frames);
}

// Reads the fighter's script ahead of its current frame: the frames that keep the saved box row
// are counted; at the first frame with another row the motion toward it is set (phase 1) when
// more than one frame is left; anything else holds the boxes (phase 2).
void boxPlan(BoxData& d, const PlayerWork& p) {
    if (p.anim_entry <= 2 || !(p.box_flags & 0x1010)) return;
    const uint8_t* script = p.tables[kTabScript];
    const uint8_t* end = p.anim_book.script_end;
    const int32_t fw = p.anim_entry;
    int32_t frames = p.frame.anim_wait_b;
    int32_t pos = p.frame.frame_jump ? (p.frame.frame_jump - 1) * fw : p.anim_pos + fw;
    uint32_t jumps = 0;
    for (uint32_t n = 0; script && n < kBoxReadAhead; ++n) {
        if (pos < 0 || end - script < 4 * (pos + fw)) break;
        const uint8_t* e = script + 4 * pos;
        const uint16_t op = uint16_t(boxRd16(e));
        if (op >= 256) {
            uint32_t word;
            std::memcpy(&word, e + 8, 4);
            const uint16_t index = uint16_t((word >> 13) & 0x1ff);
            if (index == d.saved_index) {
                if (e[1] != 255) frames += e[1];
                pos += fw;
                continue;
            }
            if (frames > 1) {
                boxAim(d, p, index, frames);
                d.phase = kBoxMove;
                return;
            }
            break;
        }
        const uint8_t cls = boxOpClass(op);
        if (cls == 2) break;
        if (cls == 0 && !gs().stop_frames_wait) {
            if (++jumps > kBoxJumpsFollowed) break;
            const int16_t a3 = boxRd16(e + 6);
            if (op == 2)
                pos = (a3 - 2) * fw;
            else if (op == 49)
                pos += (a3 - 1) * fw;
            else
                pos -= (a3 + 1) * fw;
        }
        pos += fw;
    }
    d.phase = kBoxHold;
}

void boxMove(BoxData& d) {
    if (d.frames_left <= 0) return;
    --d.frames_left;
    for (BoxLerp& l : d.rec) {
        if (!l.active) continue;
        for (uint32_t v = 0; v < 4; ++v) {
            l.cur[v] += l.vel[v];
            l.vel[v] += l.acc[v];
        }
    }
}

// The arrays are box data the box readers must know.
void boxRegionsKnown() {
    if (!anim_region_end(gs().box_interp_hurt, sizeof gs().box_interp_hurt))
        anim_region_add(gs().box_interp_hurt, sizeof gs().box_interp_hurt);
    if (!anim_region_end(gs().box_interp_attack, sizeof gs().box_interp_attack))
        anim_region_add(gs().box_interp_attack, sizeof gs().box_interp_attack);
}

void boxPublish(const BoxData& d, PlayerWork& p) {
    boxRegionsKnown();
    const uint32_t s = uint32_t(p.number) & 1;
    for (uint32_t i = 0; i < kInterpBoxes; ++i)
        for (uint32_t v = 0; v < 4; ++v) {
            gs().box_interp_hurt[s][i][v] = int16_t(d.rec[i].cur[v] >> 16);
            gs().box_interp_attack[s][i][v] = int16_t(d.rec[kInterpBoxes + i].cur[v] >> 16);
        }
    fighter_boxes_at(&p, FighterBoxes::Hurt) =
        reinterpret_cast<const uint8_t*>(gs().box_interp_hurt[s]);
    fighter_boxes_at(&p, FighterBoxes::Attack) =
        reinterpret_cast<const uint8_t*>(gs().box_interp_attack[s]);
}

void boxEnd(ObjWork* e) {
    if (e->target2) effect_free(e->target2);
    e->target2 = nullptr;
    e->disp_mode = 0;
    effect_free(e);
}

// The record: `owner` the player, `target2` the data block.
void routineCd(ObjWork* e) {
    PlayerWork* p = player_of(e->owner);
    if (!p) {
        boxEnd(e);
        return;
    }
    if (e->R_No[0] == 0) {
        const int16_t at = effect_alloc(kBoxDataLayer);
        if (at < 0) {
            boxEnd(e);
            return;
        }
        ObjWork& block = gs().effect_pool[at];
        block.active = 1;
        block.number = kBoxFxNumber;
        block.owner = e;
        e->target2 = &block;
        BoxData d{};
        p->anim_changed = 1;
        d.saved_index = p->frame.frame_box;
        boxReload(d, *p);
        boxPlan(d, *p);
        boxPublish(d, *p);
        boxStore(&block, d);
        e->R_No[0] = 1;
        return;
    }
    if (p->box_fx_no != e->own_no || !e->target2) {
        boxEnd(e);
        return;
    }
    BoxData d = boxLoad(e->target2);
    if (p->anim_stepped) {
        p->anim_stepped = 0;
        if (p->anim_changed || p->frame.frame_box != d.saved_index) {
            p->anim_changed = 0;
            d.saved_index = p->frame.frame_box;
            d.phase = kBoxPlan;
            boxReload(d, *p);
        } else if (d.phase == kBoxMove) {
            boxMove(d);
        }
        if (d.phase == kBoxPlan) boxPlan(d, *p);
        boxStore(e->target2, d);
    }
    boxPublish(d, *p);
}

// Frees the data blocks whose effect record is gone (freed by a layer free rather than by its
// own end), which would otherwise stay in layer 7 for good.
void boxBlocksSweep() {
    for (int16_t at = gs().effect_layer_head[kBoxDataLayer]; at >= 0;) {
        ObjWork& block = gs().effect_pool[at];
        at = block.next_no;
        const ObjWork* fx = block.owner;
        if (block.number != kBoxFxNumber) continue;
        if (!fx || fx->layer != kBoxFxLayer || fx->number != kBoxFxNumber ||
            fx->target2 != &block ||
            (fx->prev_no < 0 && gs().effect_layer_head[kBoxFxLayer] != fx->own_no))
            effect_free(&block);
    }
}

}  // namespace

int32_t effect_cd_spawn(ObjWork* player) {
    if (gs().battle_kind == kBoxRaiseFloorBattle) return -1;
    PlayerWork* p = player_of(player);
    if (!p) return -1;
    boxBlocksSweep();
    EffectWork* e = player_fx_take(kBoxFxNumber, kBoxFxLayer, player);
    if (!e) return -1;
    p->box_fx_no = e->own_no;
    return 0;
}

void player_box_fx_register() {
    effect_kind_register(kBoxFxNumber, routineCd,
                         [](ObjWork* o, int16_t) { return effect_cd_spawn(o); });
}
