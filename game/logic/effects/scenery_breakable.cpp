// Breakable stage objects: the object 0x19 that fighters knock over or break, the parts 0x1a that
// hang on it and the fragments 0x1b that fly out when it breaks. Whether an object was hit is
// counted per sub-kind by the scenery contact test, so an object broken earlier in the match
// starts broken. Layer 4, graphics group 7, the stage table of the background set.
#include "game/logic/effects/scenery_breakable.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/state/game_state.h"

using namespace scenery;

namespace {

constexpr int16_t kLayer = 4;

// Rows are filled by position, so the field order is the data format. bg_layer, attr, x, y and
// prio go to place(), and the fields from animate to contact become the object's work words.
struct BreakableRow {
    int16_t end_mark, bg_layer;
    uint16_t attr;
    int16_t x, y, prio, column, animate, on_layer, fragment_set, break_column, broken_column,
        after_column, type, contact, part_set;
};
// Type 9 is odd and in the vanishing group, so this object throws fragment set 0 when hit and is
// then removed. Its part_set of -1 skips the parts.
constexpr BreakableRow kRows[1] = {{0, 2, 300, 160, 32, 71, 6, 0, 0, 0, 6, 6, 66, 9, 0, -1}};

// A fragment row: speeds as 16.16 values.
struct FragmentRow {
    // ground and rest change meaning with the routine: heights in most, but routine 2 takes ground
    // as a lifetime in frames, and routine 10 takes the pair as the x and y to glide to.
    int16_t bg_layer;
    uint16_t attr;
    int16_t dx, dy, prio, column, animate, on_layer, routine, ground, rest;
    int32_t vx, ax, vy, ay;
};
// One pixel is 65536, so fix(5.5) is 360448 and fix(-0.375) is -24576. The cast truncates, but the
// values used below are exact in binary and lose nothing.
constexpr int32_t fix(double v) {
    return int32_t(v * 65536);
}
constexpr FragmentRow kFragments[2][3] = {
    {{2, 8492, -36, 15, 70, 7, 1, 0, 6, 0, -16, fix(2.0), 0, fix(5.5), fix(-0.5)},
     {2, 8492, -52, 18, 10, 8, 1, 0, 6, 0, -16, fix(2.0), 0, fix(5.5), fix(-0.5)},
     {2, 8492, -40, 22, 70, 9, 1, 0, 2, 120, 0, fix(-1.5), 0, fix(6.0), fix(-0.5)}},
    {{2, 8492, -20, 20, 70, 7, 1, 0, 2, 32, 0, fix(2.0), 0, fix(6.5), fix(-0.375)},
     {2, 8492, 0, 24, 70, 8, 1, 0, 2, 52, 0, fix(-2.0), 0, fix(7.5), fix(-0.375)},
     {2, 8492, 12, 16, 70, 9, 1, 0, 7, 16, 0, fix(-3.0), 0, fix(6.5), fix(-0.1875)}},
};
// Must match the first dimension of kFragments: both the spawner and fragmentRow() check their
// index against it.
constexpr uint32_t kFragmentSets = 2;

// Work words of the object.
enum : uint32_t {
    // These share the same work array as the fragment words below, so an index has meaning only
    // for its own kind of record. The parts read this set, not the fragments'.
    kAnimate,
    kFragmentSet,
    kBreakColumn,
    kBrokenColumn,
    kAfterColumn,
    kType,
    kContact
};
// Work words of a fragment.
enum : uint32_t { kNumber, kRoutine, kGround, kRest, kFragAnimate, kOwnerStep, kCount, kSet };

// A sub-kind past the counter table reads as never hit instead of indexing beyond it.
int16_t counter(const ObjWork* e) {
    return e->sub_kind < kTouchCounters ? gs().effect_touch_count[e->sub_kind] : 0;
}

bool hit(ObjWork* e) {
    return effect_hit_by_players(e, e->work[kContact]) != 0;
}

void animate(ObjWork* e) {
    if (e->work[kAnimate] && !gs().scenery_hold) anim_step(e);
}

void spawnFragments(ObjWork* e) {
    // Odd types throw fragments and even ones do not; a negative set means none. The spawn result
    // is ignored, so a full pool costs only some of the debris, never the break itself.
    if ((e->work[kType] & 1) && e->work[kFragmentSet] >= 0)
        effect_1b_spawn(e, e->work[kFragmentSet]);
}

void endAtOnce(ObjWork* e) {
    // Skips the hiding steps 1 to 3 of routine19: the next run moves to 5 and the one after frees
    // the record.
    e->R_No[0] = 4;
}

// Types 0-1: plain; 2-3: stay broken; 6-7: stay broken in the after-break column; 4-5, 8-9:
// disappear when hit.
void typeStep(ObjWork* e) {
    // R_No[1] is the object's step: 0 start, 1 whole, 2 breaking, 3 broken, 4 broken from the
    // start. Parts and fragments read it through their owner pointer, so renumbering the steps
    // changes when they react.
    const int16_t type = e->work[kType];
    const bool staysBroken = type == 2 || type == 3 || type == 6 || type == 7;
    const bool vanishes = type == 4 || type == 5 || type == 8 || type == 9;
    switch (e->R_No[1]) {
        case 0:
            if (counter(e)) {
                if (!staysBroken) {
                    endAtOnce(e);
                    return;
                }
                show(e, true);
                // Types 8 and 9 have already left above, so type >= 6 here means just 6 and 7.
                anim_set(e, 0, type >= 6 ? e->work[kAfterColumn] : e->work[kBrokenColumn]);
                e->R_No[1] = 4;
                return;
            }
            show(e, true);
            anim_set(e, 0, e->act_col);
            e->R_No[1] = 1;
            return;
        case 1:
            if (!hit(e)) {
                animate(e);
                return;
            }
            // Fragments are spawned while this step is still 1. They note the owner's step on
            // their own first run, not at spawn, so the move to 2 below does not count as a change
            // for them.
            spawnFragments(e);
            if (vanishes) {
                // Vanishing types play no break animation. They spend one run in step 2, which
                // lets parts that test for an owner step of 2 or more see the break.
                e->R_No[1] = 2;
                return;
            }
            anim_set(e, 0, e->work[kBreakColumn]);
            e->R_No[1] = 2;
            return;
        case 2:
            if (vanishes) {
                e->R_No[0] = 1;
                return;
            }
            // scenery_hold pauses the break animation of types 0 and 1 only; types that stay
            // broken play it through to the frame whose code is not zero.
            if (!gs().scenery_hold || staysBroken) anim_step(e);
            if (!code(e)) return;
            if (type >= 6 && type <= 7) anim_set(e, 0, e->work[kAfterColumn]);
            e->R_No[1] = 3;
            return;
        case 3:
            // Types 0 and 1 leave here through the hiding steps. The others rest in this step on
            // the last column set, until an end is requested.
            if (!staysBroken) e->R_No[0] = 1;
            return;
        case 4:
            animate(e);
            return;
        default:
            e->R_No[0] = 1;
            return;
    }
}

void routine19(ObjWork* e) {
    // Only a live object reacts, so a request that stays up cannot restart the closing. Control
    // falls into case 1 in the same run, and the record is freed on the fifth run, counting this
    // one.
    if (effect_end_requested(e) && e->R_No[0] == 0) {
        show(e, false);
        e->R_No[0] = 1;
    }
    switch (e->R_No[0]) {
        case 0:
            // A freeze stops the step logic but not the drawing, so the object stays on screen.
            if (!frozen()) typeStep(e);
            obj_disp_stage(e);
            break;
        case 1:
        case 2:
        case 3:
            show(e, false);
            ++e->R_No[0];
            break;
        case 4:
            e->R_No[0] = 5;
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- Parts --------------------------------------------------------------------------------------

// Part rows by part set: the stage data name no part set.
constexpr uint32_t kPartSets = 0;

void routine1a(ObjWork* e) {
    if (effect_end_requested(e) && e->R_No[0] < 2) e->R_No[0] = 2;
    switch (e->R_No[0]) {
        case 0: {
            // The owner's hit count decides the start: a part of an object already broken goes
            // straight to its broken column and to step 3, which has no further logic.
            const bool broken = e->owner && counter(e->owner);
            anim_set(e, 0, broken ? e->work[kBrokenColumn] : e->act_col);
            show(e, true);
            e->R_No[1] = broken ? 3 : 0;
            e->R_No[0] = 1;
            break;
        }
        case 1:
            if (!frozen()) {
                // The part follows its owner's step instead of testing for contact itself, so one
                // without an owner stays whole.
                if (e->R_No[1] == 0 && e->owner && e->owner->R_No[1] >= 2) {
                    anim_set(e, 0, e->work[kBreakColumn]);
                    spawnFragments(e);
                    e->R_No[1] = 1;
                } else if (e->R_No[1] == 1) {
                    anim_step(e);
                    // Halving pairs the types: 2 and 3 give 1, 6 and 7 give 3. Those parts stay
                    // broken in step 3; the rest go to step 2 and close on the next unfrozen run.
                    if (code(e))
                        e->R_No[1] = (e->work[kType] / 2 == 1 || e->work[kType] / 2 == 3) ? 3 : 2;
                } else if (e->R_No[1] == 2) {
                    e->R_No[0] = 2;
                }
            }
            obj_disp_stage(e);
            break;
        default:
            closingSteps(e);
            break;
    }
}

// ---- Fragments ----------------------------------------------------------------------------------

const FragmentRow* fragmentRow(const ObjWork* e) {
    // The unsigned casts turn a negative set or number into a huge value, so one upper bound check
    // covers both ends.
    const uint32_t set = uint32_t(e->work[kSet]), n = uint32_t(e->work[kNumber]);
    return set < kFragmentSets && n < 3 ? &kFragments[set][n] : nullptr;
}

void move(ObjWork* e) {
    obj_move_x(e);
    obj_move_y(e);
}

void fragAnimate(ObjWork* e) {
    if (e->work[kFragAnimate]) anim_step(e);
}

bool ownerChanged(const ObjWork* e) {
    // A missing owner counts as changed, so debris waiting for its owner to move on does not wait
    // forever.
    return !e->owner || e->owner->R_No[1] != e->work[kOwnerStep];
}

void fragmentEnd(ObjWork* e) {
    // Takes effect on the next run, when routine1b reaches closingSteps(); the fragment is still
    // drawn in the current one.
    e->R_No[0] = 2;
}

// The first phase of routines 3, 4, 5, 8 and 9: flight until below the ground y, animating except
// on frame code 2. True on the landing frame.
bool flightToGround(ObjWork* e) {
    move(e);
    if (code(e) != 2) fragAnimate(e);
    // y grows upward: rows start with a positive vy and a negative ay, so falling below the ground
    // value means landing.
    return pixel(e->y) < e->work[kGround];
}

// Landing with a bounce: next script step, accelerations halved, on the ground, the row's speeds
// at half value.
void bounce(ObjWork* e) {
    anim_next(e);
    e->ax /= 2;
    e->ay /= 2;
    setPixelY(e, e->work[kGround]);
    // The speeds come from the row because the current vy points down at landing. A row with vy
    // 5.5 and ay -0.5 leaves the ground upward at 2.75 with -0.25. Without a row the current
    // speeds stay.
    if (const FragmentRow* r = fragmentRow(e)) {
        e->vx = r->vx / 2;
        e->vy = r->vy / 2;
    }
}

void fragmentRoutine(ObjWork* e) {
    // A reference, so assigning phase writes R_No[1] and lasts to the next run.
    int16_t& phase = e->R_No[1];
    switch (e->work[kRoutine]) {
        case 0:
        case 1:
            if (phase == 0) {
                move(e);
                fragAnimate(e);
                if (pixel(e->y) < e->work[kGround]) {
                    setPixelY(e, e->work[kGround]);
                    phase = 1;
                }
            } else if (e->work[kRoutine] == 0 && ownerChanged(e)) {
                fragmentEnd(e);
            }
            return;
        case 2:
            move(e);
            fragAnimate(e);
            // No landing test here: a ground of 120 ends the fragment on its 120th counted run,
            // wherever it is. Frozen frames do not count.
            if (++e->work[kCount] >= e->work[kGround]) fragmentEnd(e);
            return;
        case 3:
        case 5:
            if (phase == 0) {
                if (flightToGround(e)) {
                    bounce(e);
                    phase = 1;
                }
            } else if (phase == 1 || e->work[kRoutine] == 5) {
                move(e);
                if (code(e) != 1) fragAnimate(e);
                if (phase == 1 && pixel(e->y) <= e->work[kRest]) phase = 2;
                if (phase == 2 && ownerChanged(e)) fragmentEnd(e);
            } else if (ownerChanged(e)) {
                fragmentEnd(e);
            }
            return;
        case 4:
            if (phase == 0) {
                if (flightToGround(e)) {
                    anim_next(e);
                    setPixelY(e, e->work[kGround]);
                    phase = 1;
                }
            } else if (phase == 1) {
                fragAnimate(e);
                if (code(e) == 1) phase = 2;
            } else if (ownerChanged(e)) {
                fragmentEnd(e);
            }
            return;
        case 6:
        case 7:
            // Neither routine moves, so these fragments play their animation where they were
            // spawned. At frame code 1, routine 7 ends and routine 6 holds its last frame.
            if (phase != 0) return;
            fragAnimate(e);
            if (code(e) == 1) {
                if (e->work[kRoutine] == 7)
                    fragmentEnd(e);
                else
                    phase = 1;
            }
            return;
        case 8:
            if (phase == 0) {
                if (flightToGround(e)) {
                    bounce(e);
                    phase = 1;
                }
            } else if (phase == 1) {
                move(e);
                fragAnimate(e);
                if (pixel(e->y) <= e->work[kRest]) {
                    // The fall can overshoot the rest height within a frame, so y is set back to
                    // it before the closing animation, which plays on the spot. Phase 3 then just
                    // holds.
                    setPixelY(e, e->work[kRest]);
                    phase = 2;
                }
            } else if (phase == 2) {
                fragAnimate(e);
                if (code(e) == 1) phase = 3;
            }
            return;
        case 9:
            if (flightToGround(e)) {
                effect_1b_spawn(e, 4);
                fragmentEnd(e);
            }
            return;
        case 10:
            if (phase == 0) {
                fragAnimate(e);
                if (code(e) != 1) return;
                obj_move_to(e, 16, e->work[kGround], e->work[kRest], 0, 0);
                if (const FragmentRow* r = fragmentRow(e); r && r->vx > 0)
                    anim_set(e, 0, int16_t(r->vx >> 16));
                // Must equal the 16 passed to obj_move_to(), since move() runs exactly this many
                // times. Here the count runs down, where routine 2 counts up.
                e->work[kCount] = 16;
                phase = 1;
            } else {
                if (e->work[kCount] > 0) {
                    --e->work[kCount];
                    move(e);
                }
                fragAnimate(e);
            }
            return;
        default:
            fragmentEnd(e);
            return;
    }
}

void routine1b(ObjWork* e) {
    if (effect_end_requested(e) && e->R_No[0] < 2) {
        show(e, false);
        e->R_No[0] = 2;
    }
    switch (e->R_No[0]) {
        case 0:
            anim_set(e, 0, e->act_col);
            e->R_No[1] = 0;
            show(e, true);
            // Must be noted before the first fragmentRoutine() call, which may already compare it
            // through ownerChanged().
            e->work[kOwnerStep] = e->owner ? e->owner->R_No[1] : 0;
            // Set before the routine runs, because the routine may end the fragment at once by
            // writing 2 here; assigning 1 afterwards would bring it back.
            e->R_No[0] = 1;
            fragmentRoutine(e);
            obj_disp_stage(e);
            break;
        case 1:
            if (!frozen()) fragmentRoutine(e);
            obj_disp_stage(e);
            break;
        default:
            closingSteps(e);
            break;
    }
}

}  // namespace

int32_t effect_19_spawn(uint32_t row) {
    // An unknown row answers 0, as a successful spawn does; only a failed take() gives -1. Callers
    // cannot tell from 0 that an object exists.
    if (row >= sizeof kRows / sizeof kRows[0]) return 0;
    const BreakableRow& r = kRows[row];
    ObjWork* e = take(kLayer, 0x19, 7, stageTable());
    if (!e) return -1;
    // The row number doubles as the index of the hit counter, so reordering kRows changes which
    // counter an object reads.
    e->sub_kind = uint8_t(row);
    place(e, r.bg_layer, r.attr, r.x, r.y, r.prio);
    e->end_req = r.end_mark;
    e->act_col = r.column;
    e->on_layer = r.on_layer;
    e->work[kAnimate] = r.animate;
    e->work[kFragmentSet] = r.fragment_set;
    e->work[kBreakColumn] = r.break_column;
    e->work[kBrokenColumn] = r.broken_column;
    e->work[kAfterColumn] = r.after_column;
    e->work[kType] = r.type;
    e->work[kContact] = r.contact;
    if (r.part_set >= 0) effect_1a_spawn(e, r.part_set);
    return 0;
}

int32_t effect_1a_spawn(ObjWork* owner, int32_t set) {
    if (set < 0 || uint32_t(set) >= kPartSets) return 0;
    (void)owner;
    return 0;
}

int32_t effect_1b_spawn(ObjWork* owner, int32_t set) {
    if (!owner || set < 0 || uint32_t(set) >= kFragmentSets) return 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const FragmentRow& r = kFragments[set][i];
        ObjWork* e = take(kLayer, 0x1b, 7, stageTable());
        // Fragments already taken stay alive, so -1 can mean a partial set.
        if (!e) return -1;
        e->owner = owner;
        e->sub_kind = uint8_t(set);
        e->end_req = 1;
        // Offsets are in pixels from the owner's position at this moment: an owner at 160, 32 puts
        // the first fragment of set 0 at 124, 47. Later owner movement is not followed.
        place(e, r.bg_layer, r.attr, pixel(owner->x) + r.dx, pixel(owner->y) + r.dy, r.prio);
        e->act_col = r.column;
        e->on_layer = r.on_layer;
        e->vx = r.vx;
        e->ax = r.ax;
        e->vy = r.vy;
        e->ay = r.ay;
        e->work[kNumber] = int16_t(i);
        e->work[kSet] = int16_t(set);
        e->work[kRoutine] = r.routine;
        e->work[kGround] = r.ground;
        e->work[kRest] = r.rest;
        e->work[kFragAnimate] = r.animate;
    }
    return 0;
}

namespace scenery {

void registerBreakables() {
    effect_kind_register(0x19, routine19, [](ObjWork*, int16_t v) {
        // The cast through uint16_t makes -1 become 65535, which the row check refuses, instead of
        // a sign-extended value.
        return effect_19_spawn(uint32_t(uint16_t(v)));
    });
    effect_kind_register(0x1a, routine1a,
                         [](ObjWork* o, int16_t v) { return effect_1a_spawn(o, v); });
    effect_kind_register(0x1b, routine1b,
                         [](ObjWork* o, int16_t v) { return effect_1b_spawn(o, v); });
}

}  // namespace scenery
