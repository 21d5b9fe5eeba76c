#include "game/logic/effects/afterimage.h"

#include <algorithm>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/box_kinds.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

// Rows 0, 4, 11, 20 and 33 are the fixed ones. Row 5 is the spinning specials' trail (three solid
// copies of the poses of the last frames, two frames apart, in fading red) and row 15 the super
// arts' (three solid copies three frames apart in fading red), both until the move changes; the
// others are a short two-copy trail.
const ImagePattern image_patterns[kImagePatterns] = {
    {0x1c, 14, 5, 3, 0, 80, 8, 0, 1, 4},  // 0
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 1
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 2
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 3
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 4
    {0x18, 2, 2, 3, 0, 2, 3, 0, 1, 4},  // 5
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 6
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 7
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 8
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 9
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 10
    {0x21, 30, 1, 2, 12, 3, 4, 0, 1, 4},  // 11
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 12
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 13
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 14
    {0x10, 2, 3, 3, 0, 2, 6, 0, 1, 4},  // 15
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 16
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 17
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 18
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 19
    {0x10, 0, 3, 3, 13, 211, 6, 0, 1, 0},  // 20
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 21
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 22
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 23
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 24
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 25
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 26
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 27
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 28
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 29
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 30
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 31
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 32
    {0x21, 32, 1, 2, 12, 3, 4, 0, 0, 0},  // 33
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 34
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 35
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 36
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 37
    {0x00, 0, 2, 2, 8, 3, 2, 0, 1, 0},  // 38
};

// Palette rows by side: rows 0 and 1, then the two tint rows in turn.
const int16_t image_tints[kImageTints][2] = {
    {0, 0x12}, {0, 0x10},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
    {0x1f8, 0x1fc}, {0x1f9, 0x1fd},
};

namespace {

// Pattern switches of callback 18 by argument: (mode, pattern); mode 0 the object, 1 its
// target, 2 both.
constexpr uint8_t image_switch[13][2] = {{0, 0},  {2, 0},  {0, 4}, {0, 5},  {0, 2},  {1, 3},  {0, 11},
                                         {0, 12}, {0, 13}, {0, 0}, {0, 15}, {0, 17}, {0, 18}};

bool frozen() {
    return gs().ko_slow_skip || gs().play_stop;
}

PlayerWork* playerOf(ObjWork* o) {
    return o && o->kind == kKindPlayer ? player_of(o) : nullptr;
}

void request(ObjWork* o, int16_t req, int16_t pattern) {
    PlayerWork* p = playerOf(o);
    if (!p) return;
    p->image_req = req;
    if (req) p->image_pattern = pattern;
}

void forMode(ObjWork* obj, int mode, int16_t req, int16_t pattern) {
    if (mode == 0 || mode == 2) request(obj, req, pattern);
    if (mode == 1 || mode == 2) request(obj->target, req, pattern);
}

const ImagePattern& patternRow(int16_t n) {
    return image_patterns[n >= 0 && n < kImagePatterns ? n : 0];
}

// Controller fields: work[4] flags, work[8] tint base, work[10] delay limit, work[11] side flag,
// work[0..3] the fighter's R_No[1], R_No[2], its anim_hdr_b and the opponent's; work2[0] duration,
// work2[1] end conditions, work2[2] copy countdown, work2[8] interval, work2[9] count, work2[10]
// the pattern. R_No[0] step, R_No[1] phase (0 trail, 1 fixed set), R_No[2] sub-step.
void image_pattern_load(EffectWork* c, PlayerWork& p) {
    int16_t n = p.image_pattern;
    if (n == 11 && p.defence_kind == 2) n = 33;
    if (n < 0 || n >= kImagePatterns) n = 0;
    const ImagePattern& r = image_patterns[n];
    c->work2[10] = n;
    c->disp_mode = (r.flags & 0x10) ? 1 : 2;
    c->work[4] = r.flags;
    c->work[8] = r.tint;
    c->work2[8] = r.interval;
    c->work2[9] = r.count;
    c->work2[0] = r.duration;
    c->work2[1] = r.ends;
    c->work[10] = int16_t(r.delay - 1);
    c->work[11] = r.side_flag;
    c->blend = r.blend;
    c->work[0] = p.R_No[1];
    c->work[1] = p.R_No[2];
    c->work[2] = p.anim_hdr_b;
    c->work[3] = p.target ? p.target->anim_hdr_b : 0;
    const int side = p.number & 1;
    const int tint = side + 2 * r.tint;
    if (tint < kImageTints * 2) pal_copy_row(uint32_t(image_tints[tint / 2][tint % 2]), uint32_t(side * 8 + 4));
    p.image_req = 1;
}

bool inCategory42(const ObjWork* o) {
    return o && (o->R_No[1] == 4 || o->R_No[1] == 2);
}

// True while the running pattern may go on.
bool patternLasts(EffectWork* c, PlayerWork& p) {
    const int16_t ends = c->work2[1];
    const ObjWork* opp = p.target;
    if ((ends & 0x01) && !frozen() && p.hitstop < 1 && --c->work2[0] <= 0) return false;
    if (ends & 0x02) {
        const bool exempt = c->work2[10] == 11 && p.R_No[1] == 4 && p.R_No[3] == 0;
        if (!exempt && (p.R_No[1] != c->work[0] || p.R_No[2] != c->work[1])) return false;
    }
    // The gauge reads full from the moment it fills (1) through the art that spends it (255).
    if ((ends & 0x04) && !(p.sa_gauge && p.sa_gauge->full_flag != 0)) return false;
    if ((ends & 0x08) && !inCategory42(opp)) return false;
    if ((ends & 0x10) && !inCategory42(&p)) return false;
    if ((ends & 0x20) && (!opp || opp->anim_hdr_b != c->work[3])) return false;
    if ((ends & 0x40) && p.anim_hdr_b != c->work[2]) return false;
    if ((ends & 0x80) && gs().round_decided) return false;
    return p.image_req != 0;
}

void routine91(EffectWork* c) {
    PlayerWork* p = playerOf(c->owner);
    if (!p) {
        effect_free(c);
        return;
    }
    if (c->R_No[0] >= 2) {
        effect_free(c);
        return;
    }
    if (c->end_req == 1) {
        c->R_No[0] = 2;
        p->image_req = 0;
        return;
    }
    if (c->R_No[0] == 0) {
        if (!p->image_req) return;
        image_pattern_load(c, *p);
        c->R_No[1] = (c->work[4] & 0x04) ? 1 : 0;
        c->R_No[2] = 0;
        c->R_No[0] = 1;
        return;
    }
    if (p->image_req == 2 && patternRow(p->image_pattern).delay >= c->work[10]) {
        c->R_No[0] = 0;
        return;
    }
    if (!patternLasts(c, *p)) {
        p->image_req = 0;
        c->R_No[1] = c->R_No[2] = 0;
        c->R_No[0] = 0;
        return;
    }
    const int16_t interval = c->work2[8];
    if (c->R_No[1] == 0) {
        if (c->R_No[2] == 0) {
            effect_93_spawn(c, p);
            c->work2[2] = interval;
            c->R_No[2] = 1;
        } else if (!frozen() && --c->work2[2] <= 0) {
            effect_93_spawn(c, p);
            c->work2[2] = interval;
        }
        return;
    }
    if (c->R_No[2] == 0) {
        const bool follow = (c->work[4] & 0x20) != 0;
        for (int16_t i = 0; i < c->work2[9]; ++i) effect_94_spawn(c, p, int16_t((follow ? i : i + 1) * interval));
        c->R_No[2] = 1;
    }
}

EffectWork* takeCopy(int16_t number, ObjWork* controller, ObjWork* player) {
    const int16_t index = effect_alloc(3);
    if (index < 0) return nullptr;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.number = number;
    e.kind = (controller->work[4] & 0x02) ? 8 : kKindEffect;
    e.disp_mode = controller->disp_mode;
    e.blink_phase = controller->blink_phase;
    for (int i = 0; i < 12; ++i) e.work[i] = controller->work[i];
    e.work2[8] = controller->work2[8];
    e.work2[9] = controller->work2[9];
    e.blend = controller->blend;
    e.bg_layer = controller->bg_layer;
    e.draw_flag = controller->draw_flag;
    e.base_attr = controller->base_attr;
    e.attr_flags = controller->attr_flags;
    e.gfx_group = player->gfx_group;
    e.render_kind = player->render_kind;
    e.box_table = player->box_table;
    e.attack_table = player->attack_table;
    for (uint32_t k = 0; k < kBoxCurrent; ++k) e.box_ptrs[k] = player->box_ptrs[k];
    e.dust_kind = player->dust_kind;
    e.hit.atk_targets = kKindPlayer;  // hitting copies strike the players
    e.target = controller;
    e.owner = player;
    e.owner_kind = int16_t(player->kind);
    e.side = player->number;
    return &e;
}

// ---- Copies ------------------------------------------------------------------------------------

// Copy fields: work[4] flags, work[8] tint base, work[11] tint side flag, work2[8] interval,
// work2[9] count (from the controller); work2[0] duration (trail copies); work2[3..5] the box,
// attack and move of the recorded entry; sub_kind the delay counter (fixed copies).
enum : int16_t { kFlagFront = 0x01, kFlagHit = 0x02, kFlagHistSprite = 0x08, kFlagFollow = 0x20 };

int16_t aiFlags(const ObjWork* e) {
    return e->work[4];
}

PlayerWork* aiFighter(ObjWork* e) {
    return playerOf(e->owner);
}

const PlayerHistoryEntry& aiEntry(const ObjWork* e, int32_t k) {
    const int32_t at = std::clamp<int32_t>(k, 0, int32_t(kHistEntries) - 1);
    return gs().player_history[e->side & 1][at];
}

void aiKeep(ObjWork* e, const PlayerHistoryEntry& h) {
    e->work2[3] = h.box;
    e->work2[4] = h.attack;
    e->work2[5] = h.move;
}

void aiSprite(ObjWork* e, int16_t sprite, uint8_t facing, uint8_t flip) {
    e->frame.sprite = uint16_t(sprite);
    e->facing = facing;
    e->frame_flip = flip;
}

int16_t aiPrio(const ObjWork* e, const PlayerWork& p, int16_t n) {
    return int16_t((aiFlags(e) & kFlagFront) ? p.prio - n : p.prio + n);
}

// Tint of a copy at distance n: tint base 0 keeps the fighter's colours, else the tint row of its
// side (the other side's with the side flag while the fighter shows the other side's colours).
void aiTint(ObjWork* e, const PlayerWork& p, int16_t n) {
    const int16_t base = e->work[8];
    if (base == 0) {
        e->attr_over1 = p.draw_attr;
        return;
    }
    int32_t side = e->side & 1;
    if (e->work[11] && p.char_copied) side ^= 1;
    const int32_t row = std::clamp<int32_t>(base + n, 0, kImageTints - 1);
    e->attr_over1 = uint16_t(image_tints[row][side]);
}

// A new copy starts with no box and no attack of its own.
void aiBoxesClear(ObjWork* e) {
    std::memset(e->box, 0, sizeof e->box);
    e->attack.attack_no = 0;
    e->frame.frame_box = 0;
}

void aiHide(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 2;
}

void aiDraw(ObjWork* e, const PlayerWork& p) {
    if (p.disp_mode != 0 && p.hold != 2) disp_obj(e);
}

// The recorded box and attack on a hitting copy: the attack is decoded as a new one and made
// harmless but for its reaction; the copy enters the hit list while it has a box.
void image_copy_hitbox(ObjWork* e) {
    e->frame.frame_box = uint16_t(e->work2[3]);
    e->attack.attack_no = int16_t(-e->work2[4]);
    e->x = int32_t(e->disp_x) * 65536;
    e->y = int32_t(e->disp_y) * 65536;
    anim_reload_box(e);
    AttackBlock& a = e->attack;
    a.atk_level = std::max<int16_t>(1, int16_t(a.atk_level / 4));
    a.attack_data[12] = 0x3f;
    a.attack_data[13] = 0x01;
    a.attack_data[8] = 0;
    e->hit.atk_chip_div = 0;
    a.atk_flag40 = a.atk_flag08 = 0;
    e->anim_hdr_b = uint8_t(e->work2[5]);
    if (e->frame.frame_box) hit_list_add(e);
}

// A fixed copy at delay d and copy number c: the history entry d frames back (d - 1 for copies
// that follow the fighter, the fighter itself for d = 0).
void image_copy_place(ObjWork* e, PlayerWork& p) {
    const int16_t d = e->data_no, c = e->facing_wanted;
    const bool follow = aiFlags(e) & kFlagFollow;
    PlayerHistoryEntry h;
    if (follow && d == 0)
        h = player_history_entry(p);
    else
        h = aiEntry(e, follow ? d - 1 : d);
    e->disp_x = h.x;
    e->disp_y = h.y;
    e->prio = aiPrio(e, p, c);
    if (aiFlags(e) & kFlagHistSprite) aiSprite(e, h.sprite, h.facing, h.flip);
    else aiSprite(e, int16_t(p.frame.sprite), p.facing, p.frame_flip);
    aiTint(e, p, c);
    if (aiFlags(e) & kFlagHit) {
        aiKeep(e, h);
        image_copy_hitbox(e);
    }
}

void routine93(EffectWork* e) {
    PlayerWork* p = aiFighter(e);
    if (!p || e->R_No[0] >= 3) {
        effect_free(e);
        return;
    }
    if (e->R_No[0] == 2) {
        e->R_No[0] = 3;
        return;
    }
    if (e->R_No[0] == 0) {
        const PlayerHistoryEntry& h = aiEntry(e, 0);
        aiBoxesClear(e);
        e->disp_x = h.x;
        e->disp_y = h.y;
        e->prio = h.prio;
        aiSprite(e, h.sprite, h.facing, h.flip);
        aiKeep(e, h);
        e->R_No[0] = 1;
        return;
    }
    if (e->end_req == 1) return aiHide(e);
    if (gs().play_stop == 0x81) return aiDraw(e, *p);
    const int16_t flags = aiFlags(e);
    if (flags & kFlagFollow) {
        e->disp_x = p->disp_x;
        e->disp_y = p->disp_y;
    }
    if (!(flags & kFlagHistSprite)) aiSprite(e, int16_t(p->frame.sprite), p->facing, p->frame_flip);
    if (!frozen() && --e->work2[0] <= 0) return aiHide(e);
    const int16_t interval = std::max<int16_t>(1, e->work2[8]);
    const int16_t n = int16_t(e->work2[9] - (e->work2[0] - 1 + interval) / interval);
    e->prio = aiPrio(e, *p, n);
    aiTint(e, *p, n);
    if (flags & kFlagHit) image_copy_hitbox(e);
    e->blend_sub = int16_t(3 * n + 1);
    aiDraw(e, *p);
}

// The owner still in the move the fixed set belongs to.
bool aiOwnerInMove(const ObjWork* o) {
    return o->R_No[1] == 4 && o->R_No[3] <= 1;
}

void aiFixedShow(EffectWork* e, PlayerWork& p) {
    image_copy_place(e, p);
    if (!(aiFlags(e) & kFlagHistSprite)) return;
    const int16_t n = int16_t(e->facing_wanted - 1);
    e->blend_sub = int16_t(3 * n + 1);
    aiDraw(e, p);
}

void routine94(EffectWork* e) {
    PlayerWork* p = aiFighter(e);
    if (!p || e->R_No[0] >= 3) {
        effect_free(e);
        return;
    }
    switch (e->R_No[0]) {
    case 0:
        aiBoxesClear(e);
        e->sub_kind = e->data_no;
        aiFixedShow(e, *p);
        e->R_No[0] = 1;
        return;
    case 1: {
        if (e->end_req == 1) return aiHide(e);
        if (gs().play_stop == 0x81) return aiDraw(e, *p);
        const ObjWork* opp = p->target;
        if (!opp || opp->R_No[1] != 1) {
            const int32_t left = int32_t(e->sub_kind) - e->facing_wanted;
            e->sub_kind = uint8_t(std::max(left, 0));
            if (left <= 0) return aiHide(e);
        }
        aiFixedShow(e, *p);
        return;
    }
    default:
        if (!aiOwnerInMove(p) || gs().pl_phase == 2) e->R_No[0] = 3;
        return;
    }
}

}  // namespace

int32_t effect_91_spawn(ObjWork* player) {
    PlayerWork* p = playerOf(player);
    if (!p) return -1;
    const int16_t index = effect_alloc(3);
    if (index < 0) return -1;
    EffectWork& e = gs().effect_pool[index];
    e.active = 1;
    e.kind = kKindEffect;
    e.number = 0x91;
    e.bg_layer = p->bg_layer;
    e.draw_flag = p->draw_flag;
    e.base_attr = p->base_attr;
    e.attr_flags = p->attr_flags;
    e.owner = p;
    e.owner_kind = int16_t(p->kind);
    e.side = p->number;
    e.owner_char = p->char_id;
    e.blink_phase = uint8_t(p->number);
    p->image_ctrl = &e;
    return 0;
}

int32_t effect_93_spawn(ObjWork* controller, ObjWork* player) {
    EffectWork* e = takeCopy(0x93, controller, player);
    if (!e) return -1;
    e->work2[0] = int16_t(controller->work2[8] * controller->work2[9]);
    return 0;
}

int32_t effect_94_spawn(ObjWork* controller, ObjWork* player, int16_t delay) {
    EffectWork* e = takeCopy(0x94, controller, player);
    if (!e) return -1;
    e->data_no = uint8_t(delay);
    const int16_t interval = controller->work2[8] > 0 ? controller->work2[8] : 1;
    e->facing_wanted = uint8_t(delay / interval);
    return 0;
}

void image_switch_on(ObjWork* obj, uint8_t argument) {
    if (!obj || argument >= 13) return;
    forMode(obj, image_switch[argument][0], 2, image_switch[argument][1]);
}

void image_switch_off(ObjWork* obj, uint8_t argument) {
    if (!obj || argument > 2) return;
    forMode(obj, argument, 0, 0);
}

void afterimage_register() {
    effect_kind_register(0x91, routine91, [](ObjWork* o, int16_t) { return effect_91_spawn(o); });
    effect_kind_register(0x93, routine93, nullptr);
    effect_kind_register(0x94, routine94, nullptr);
}
