/*
 * Spawns and runs two mark effects tied to a fighter, both built on a record prepared by one
 * shared helper. The first is placed at the fighter's own position and then handed to the routine
 * of another effect. The second has its own small state machine: its spawn stores owner, character
 * and variant, and its first routine call turns them into a screen position and starts the
 * animation. Registration connects both to the effect system by number.
 */
#include "game/logic/effects/fighter_marks.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/state/game_state.h"

// Distances in pixels from the owner, as {x, y}, one block of kMarkChars rows per variant.
// Character 0 with variant 0 reads {64, 96}: an owner at disp_x 200 puts the mark at 264 when
// facing is nonzero and at 136 when it is zero.
const int16_t mark_offsets[kMarkVariants * kMarkChars][2] = {
    {64, 96}, {66, 82},  {50, 72}, {32, 60}, {36, 82}, {42, 70}, {34, 100}, {44, 74}, {38, 52},
    {50, 72}, {32, 60},  {50, 72}, {50, 72}, {64, 96}, {50, 72}, {26, 76},  {34, 74}, {24, 90},
    {28, 59}, {34, 86},  {60, 40}, {32, 44}, {28, 34}, {22, 40}, {51, 18},  {28, 44}, {36, 40},
    {22, 36}, {33, 23},  {38, 43}, {22, 40}, {28, 34}, {28, 34}, {60, 40},  {28, 34}, {23, 41},
    {35, 25}, {32, 50},  {23, 43}, {35, 22}, {40, 92}, {42, 62}, {28, 76},  {28, 76}, {38, 68},
    {30, 84}, {28, 116}, {28, 56}, {38, 52}, {40, 60}, {28, 76}, {28, 76},  {28, 76}, {40, 92},
    {28, 76}, {25, 77},  {34, 79}, {47, 74}, {21, 84}, {22, 73},
};

namespace {

constexpr int16_t kSelfMarkEffect = 0x6b;
constexpr int16_t kBodyMarkEffect = 0x7f;
constexpr int16_t kFighterMarkLayer = 2;
constexpr int16_t kFighterMarkPrio = 26;

// Word 0 of work2 of effect 0x7f: the variant.
constexpr uint32_t kBodyMarkVariant = 0;

// Returns null when no record could be taken, which both spawns report as -1.
ObjWork* fighterMarkTake(int16_t number) {
    ObjWork* e = player_fx_take(number, kFighterMarkLayer, nullptr);
    if (!e) return nullptr;
    e->kind = kKindHitMark;
    e->attr_flags = 0x4200;
    e->draw_flag = 1;
    return e;
}

void bodyMarkDraw(ObjWork* e) {
    disp_obj_auto(e);
}

}  // namespace

// Accepts only a real player. The mark sits on that player, yet side, kind, character and
// attributes come from the opponent, who is recorded as owner while the player becomes target.
int32_t effect_6b_spawn(ObjWork* player) {
    PlayerWork* p = player_of(player);
    if (!p || p->kind != kKindPlayer) return -1;
    ObjWork* e = fighterMarkTake(kSelfMarkEffect);
    if (!e) return -1;
    // Without a target, the opponent is found by flipping the low bit of the number: 0 gives 1,
    // and 1 gives 0.
    ObjWork* opp = p->target ? p->target : &gs().player_work[(p->number & 1) ^ 1];
    e->facing = p->facing;
    hit_mark_self_prepare(e, p->hit_extra_b);
    // Keeps only the whole pixels of the 16.16 position, so 0x00648000 becomes 100 and e->x
    // restarts at 0x00640000.
    const int16_t x = int16_t(p->x >> 16), y = int16_t(p->y >> 16);
    e->x = int32_t(uint32_t(uint16_t(x)) << 16);
    e->y = int32_t(uint32_t(uint16_t(y)) << 16);
    e->disp_x = x;
    e->disp_y = y;
    e->target = p;
    e->owner = opp;
    e->side = opp->number;
    e->owner_kind = int16_t(opp->kind);
    e->base_attr = uint16_t(opp->base_attr + 1);
    e->owner_char = opp->char_id;
    e->bg_layer = 2;
    e->zoom_on = 0;
    e->base_prio_e = kFighterMarkPrio;
    e->blink_phase = uint8_t(e->side);
    return 0;
}

void effect_6b_routine(ObjWork* e) {
    effect_02_routine(e);
}

int32_t effect_7f_spawn(ObjWork* player, uint8_t variant) {
    if (!player || variant >= kMarkVariants) return -1;
    const PlayerWork* p = player_of(player);
    // An object that is no player supplies its own side and owner_char instead.
    const int16_t side = p ? p->number : player->side;
    const int16_t ch = p ? p->char_id : player->owner_char;
    // This check must precede the take, so a refusal leaves no record to give back.
    if (ch < 0 || ch >= int16_t(kMarkChars)) return -1;
    ObjWork* e = fighterMarkTake(kBodyMarkEffect);
    if (!e) return -1;
    e->facing = player->facing;
    e->bg_layer = player->bg_layer;
    e->side = side;
    e->owner_kind = int16_t(player->kind);
    e->owner_char = ch;
    e->owner = player;
    e->work2[kBodyMarkVariant] = variant;
    e->base_attr = 0x2020;
    e->tables[0] = hit_mark_anim_table();
    if (!e->tables[0]) {  // a data file without the marks' animations: nothing to show
        effect_free(e);
        return -1;
    }
    return 0;
}

// R_No[0] goes from 0 (place) to 1 (animate), then 2 and 3; the record is freed two calls after
// the mark is hidden.
void effect_7f_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0: {
            e->R_No[0] = 1;
            e->disp_mode = 1;
            e->base_prio_e = kFighterMarkPrio;
            const ObjWork* o = e->owner;
            e->base_prio = o->prio;
            // Spawn refused variants and characters outside the table; the record's words are ours.
            const uint32_t row =
                uint32_t(e->owner_char) % kMarkChars +
                kMarkChars * (uint32_t(e->work2[kBodyMarkVariant]) % kMarkVariants);
            const int16_t dx = mark_offsets[row][0], dy = mark_offsets[row][1];
            // The position is computed only in this step, so the mark does not follow an owner who
            // moves later.
            e->disp_x = int16_t(o->facing ? o->disp_x + dx : o->disp_x - dx);
            e->disp_y = int16_t(o->disp_y + dy);
            e->prio = kFighterMarkPrio;
            anim_set(e, 0, 0);
            bodyMarkDraw(e);
            return;
        }
        case 1:
            if (e->end_req == 1) {
                e->disp_mode = 0;
                e->R_No[0] = 2;
                return;
            }
            // While play is stopped or skipped for slow motion the animation holds its frame, but
            // the mark is still drawn below.
            if (!gs().play_stop && !gs().ko_slow_skip) {
                anim_step(e);
                // Event 255 ends the animation, and returning here keeps that last step from being
                // drawn.
                if (e->frame.anim_event == 255) {
                    e->R_No[0] = 2;
                    e->disp_mode = 0;
                    return;
                }
            }
            bodyMarkDraw(e);
            return;
        case 2:
            e->R_No[0] = 3;
            return;
        default:
            effect_free(e);
            return;
    }
}

void fighter_marks_register() {
    effect_kind_register(kSelfMarkEffect, effect_6b_routine,
                         [](ObjWork* o, int16_t) { return effect_6b_spawn(o); });
    effect_kind_register(kBodyMarkEffect, effect_7f_routine,
                         [](ObjWork* o, int16_t v) { return effect_7f_spawn(o, uint8_t(v)); });
}
