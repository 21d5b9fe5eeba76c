/*
 * Runs five screen-wide effects as pooled objects. A spawner takes a record, fills in its
 * placement and returns 0, or -1 when it gets no record; the routine registered for that kind then
 * moves the record through the states in R_No. The box, the backdrop and the large picture hide
 * first and are freed a few frames later through shared closing helpers. They meet the rest of the
 * game through state bytes: a timed box holds hud_hidden and the backdrop holds bg_hide and
 * bg_freeze[3], and both hand them back when they end, while the sparks live only as long as
 * bg_freeze[1] is set.
 */
#include "game/logic/effects/screen_overlays.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/hit_marks.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Values are 16.16 pixels per frame in the order vx, ax, vy, ay. Row 3, for instance, starts at -2
// pixels a frame in x, gains another -0.5 a frame and stays level in y.
const SparkRow spark_rows[kOverlaySparks] = {{0, 0, 8192, 16384},
                                             {-65536, -32768, 4096, 32768},
                                             {-32768, 32768, 0, 16384},
                                             {-131072, -32768, 0, 0},
                                             {-65536, -32768, 0, -8192},
                                             {0, 0, -8192, -16384},
                                             {-32768, -32768, -4096, -32768},
                                             {-65536, -32768, 0, -16384},
                                             {0, 0, 8192, 16384},
                                             {65536, 32768, 4096, 32768},
                                             {32768, 32768, 0, 16384},
                                             {131072, 32768, 0, 0},
                                             {65536, 32768, 0, -8192},
                                             {0, 0, -8192, -16384},
                                             {65536, 32768, -4096, -32768},
                                             {32768, 32768, 0, -16384}};

namespace {

constexpr int16_t kSoBoxPrio = 71;
constexpr uint8_t kSoPauseMenu = 0x81;
constexpr uint32_t kSoPaletteRows = 512;
constexpr uint32_t kSoFrameMarkRowBase = 98;

// Holds timers and animation, not drawing: the box, backdrop and picture routines still draw on a
// frozen frame.
bool soOverlayFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

// Returned by reference so that the backdrop can set the byte on its first frame and clear it in
// soBackdropResets.
uint8_t& soOverlayFreeze() {
    return gs().bg_freeze[3];
}

uint8_t& soBurstFreeze() {
    return gs().bg_freeze[1];
}

ObjWork* soOverlayTake(int16_t layer, int16_t number) {
    return screen_fx::takeIn(layer, number, kKindEffect);
}

// Graphics group `group` with its renderer kind.
void soGroupSet(ObjWork* e, int16_t group) {
    // The renderer kind is derived from the group, so both are set together; changing gfx_group
    // alone would leave the old kind in place.
    e->gfx_group = group;
    e->render_kind = int16_t(gfx_group_kind(uint32_t(group)));
}

// Hides the object at once but does not free it. On the next frame soOverlayClosing moves state 2
// to 3, and on the frame after that it frees the record.
void soOverlayEnd(ObjWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 2;
}

void soOverlayClosing(ObjWork* e) {
    if (e->R_No[0] == 2) {
        e->disp_mode = 0;
        e->R_No[0] = 3;
    } else {
        effect_free(e);
    }
}

// ---- 0xc2 darkening box -------------------------------------------------------------------------

void soBoxClose(ObjWork* e) {
    // Only boxes with sub_kind 1 hid the HUD in state 0, so only they bring it back; an untimed
    // box must leave the byte as it found it.
    if (e->sub_kind == 1) gs().hud_hidden = 0;
    soOverlayEnd(e);
}

void soRoutineC2(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            e->blink_phase = 0;
            e->facing = 0;
            if (e->sub_kind == 1) gs().hud_hidden = 1;
            // The spawner stores the low byte of its argument, so 255 stands for no limit. It is
            // swapped here for kBoxNoLimit, which the countdown below skips, and the alpha rises
            // from 144 to 160.
            if (e->work2[3] == 255) {
                e->work2[3] = kBoxNoLimit;
                e->alpha = 160;
            }
            e->prio = e->def_prio = kSoBoxPrio;
            e->box_x = 0;
            e->box_w = 384;
            e->box_y = int16_t(-gs().stage_disp_offset_y);
            e->box_h = 224;
            e->disp_x = e->disp_y = 0;
            e->R_No[0] = 1;
            // The setup frame is also the first running frame, so a box of one frame is set up,
            // drawn and closed in a single call.
            [[fallthrough]];
        case 1:
            // Tested ahead of the pause check so that a box can still be closed while the pause
            // menu is up.
            if (e->end_req == 1 || gs().round_fx_end) {
                soBoxClose(e);
                return;
            }
            // In the pause menu the box is neither counted nor drawn. Once round_decided is set it
            // is drawn again, but a timed box still does not count, because play_stop is nonzero.
            if (gs().play_stop == kSoPauseMenu && !gs().round_decided) return;
            if (e->work2[3] != kBoxNoLimit && !soOverlayFrozen()) {
                // The last frame is drawn before soBoxClose clears disp_mode, so 10 frames give
                // ten draws. A count of 0 drops to -1 and still gives one draw.
                if (--e->work2[3] <= 0) {
                    disp_obj_box(e);
                    soBoxClose(e);
                    return;
                }
            }
            disp_obj_box(e);
            break;
        default:
            soOverlayClosing(e);
            break;
    }
}

// ---- 0xd0 backdrop ------------------------------------------------------------------------------

void soBackdropResets(ObjWork* e) {
    // Undoes the backdrop's hold on the stage and hides it, but leaves R_No alone; the caller
    // chooses how the closing goes on.
    bg_set_camera_y_override(0, 0);
    bg_hide_set(0);
    soOverlayFreeze() = 0;
    e->disp_mode = 0;
}

// Compares the owner's current animation with the row and column copied at spawn. An owner spawned
// at 5/7 that goes on to 5/8 counts as moved, and so does a missing owner.
bool soOwnerMoved(const ObjWork* e) {
    return !e->owner || e->owner->anim_row != e->work2[1] || e->owner->anim_col != e->work2[2];
}

void soRoutineD0(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            soOverlayFreeze() = 1;
            bg_hide_set(1);
            e->prio = 67;
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 127;
            anim_set(e, 0, 143);
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1: {
            // Comes before the owner check, so when both happen on the same frame the resets run
            // once and the closing starts directly.
            if (e->end_req) {
                soBackdropResets(e);
                e->R_No[0] = 2;
                return;
            }
            if (!soOverlayFrozen()) anim_step(e);
            // Runs on frozen frames too: a freeze stops the backdrop's animation, but a change of
            // the owner's animation still ends it.
            if (e->R_No[1] == 0 && soOwnerMoved(e)) {
                soBackdropResets(e);
                e->R_No[1] = 1;  // the end step follows on the next frame
            } else if (e->R_No[1] == 1) {
                e->R_No[0] = 2;
                return;
            }
            // The frame's mark byte selects one of the backdrop's palette rows.
            const uint32_t row = kSoFrameMarkRowBase + e->frame.anim_event;
            // A mark of 5 copies row 103 to the palette given by base_attr. A row at or beyond 512
            // is skipped, leaving the palette as it was.
            if (row < kSoPaletteRows) pal_copy_row(row, e->base_attr & 0x1FF);
            disp_obj(e);
            break;
        }
        default:
            soOverlayClosing(e);
            break;
    }
}

// ---- 0xd1 picture -------------------------------------------------------------------------------

void soRoutineD1(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            // The row goes into palette 10, the number base_attr takes below; change both
            // together.
            pal_copy_row(54, 10);
            e->alpha = 160;
            e->prio = 32;
            e->base_attr = 10;
            e->zoom_on = 1;
            e->zoom_x = 127;
            e->zoom_y = 112;
            anim_set(e, 0, 144);
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
            // Three things end the picture: end_req, a change in the owner's animation, or an
            // animation mark of 255. During a freeze only end_req is heeded.
            if (!e->end_req) {
                if (soOverlayFrozen()) {
                    disp_obj(e);
                    return;
                }
                if (!soOwnerMoved(e) && e->frame.anim_event != 255) {
                    anim_step(e);
                    // Checked again after the step, so that the frame carrying the end mark is not
                    // drawn.
                    if (e->frame.anim_event != 255) {
                        disp_obj(e);
                        return;
                    }
                }
            }
            soOverlayEnd(e);
            break;
        default:
            soOverlayClosing(e);
            break;
    }
}

// ---- 0xa8 sparks --------------------------------------------------------------------------------

void soRoutineA8(ObjWork* e) {
    // Checked before the state switch, so clearing the byte removes a spark in whatever state it
    // is, even one that has not yet shown.
    if (soBurstFreeze() == 0) {
        e->R_No[0] = 99;
        effect_free(e);
        return;
    }
    switch (e->R_No[0]) {
        case 0: {
            e->disp_mode = 0;
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 0;
            anim_set(e, 0, 17);
            e->work2[3] = random_64();
            e->x = 192 << 16;
            e->y = 128 << 16;
            // The spark number is the record's own; a value past the rows takes row 0.
            const SparkRow& row =
                spark_rows[uint16_t(e->work[6]) < kOverlaySparks ? e->work[6] : 0];
            e->vx = row.vx;
            e->ax = row.ax;
            e->vy = row.vy;
            e->ay = row.ay;
            e->R_No[0] = 1;
            break;
        }
        case 1:
            // A delay of 0 or 1 shows the spark on the first frame of this state, since the count
            // is lowered before the test.
            if (--e->work2[3] > 0) break;
            e->disp_mode = 1;
            e->R_No[0] = 2;
            [[fallthrough]];
        case 2:
            e->zoom_x = int16_t(e->zoom_x + 2);
            e->zoom_y = int16_t(e->zoom_y + 2);
            // Zoom grows by 2 a frame from 0, passes 62 on the 32nd frame and stays at 64; state 3
            // just keeps moving.
            if (e->zoom_x > 62) e->R_No[0] = 3;
            break;
        default:
            break;
    }
    // Movement runs in every state, the hidden wait included, so the random delay decides how far
    // from the centre a spark first appears.
    obj_move_x(e);
    obj_move_y(e);
    const int16_t x = int16_t(e->x >> 16), y = int16_t(e->y >> 16);
    // The window reaches 104 pixels to either side of the start at 192, and from 64 above to 80
    // below 128. A spark that leaves it is freed before it is drawn.
    if (x < 88 || x > 296 || y < 64 || y > 208) {
        effect_free(e);
        return;
    }
    e->disp_x = x;
    e->disp_y = y;
    disp_obj_screen(e);
}

// ---- 0xdb picture -------------------------------------------------------------------------------

void soRoutineDb(ObjWork* e) {
    // The state is kept in R_No[1] here, unlike in the other routines; R_No[0] is read from the
    // owner instead.
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            anim_set(e, 0, e->act_col);
            e->R_No[1] = 1;
            [[fallthrough]];
        case 1:
            anim_step(e);
            // Once the owner reaches step 3 or is missing, the picture hides on this frame, passes
            // through state 2 on the next and is freed on the one after.
            if (!e->owner || e->owner->R_No[0] >= 3) {
                e->disp_mode = 0;
                e->R_No[1] = 2;
            }
            e->disp_x = int16_t(e->x >> 16);
            e->disp_y = int16_t(e->y >> 16);
            disp_obj_screen(e);
            break;
        case 2:
            e->R_No[1] = 3;
            break;
        default:
            effect_free(e);
            break;
    }
}

void soMoveSpriteSet(ObjWork* e, ObjWork* owner, int16_t variant) {
    e->sub_kind = uint8_t(variant);
    soGroupSet(e, 6);
    e->bg_layer = 8;
    e->owner = owner;
    // Snapshot that soOwnerMoved compares against later; without it the effect could not tell that
    // the owner's move had ended.
    e->work2[1] = owner ? owner->anim_row : 0;
    e->work2[2] = owner ? owner->anim_col : 0;
    e->tables[0] = hit_mark_anim_table();
}

}  // namespace

void bg_hide_set(uint8_t value) {
    gs().bg_hide = value;
}

// Only the low byte of frames counts: 300 gives 44 frames, and -1 gives 255, the untimed box.
// sub_kind records whether the box is timed and therefore whether it takes the HUD away.
int32_t effect_c2_spawn(int16_t frames) {
    ObjWork* e = soOverlayTake(5, 0xc2);
    if (!e) return -1;
    e->work2[3] = int16_t(frames & 0xff);
    e->bg_layer = 8;
    e->base_attr = 1;
    e->alpha = 144;
    e->sub_kind = (frames & 0xff) == 255 ? 0 : 1;
    return 0;
}

int32_t effect_c2_spawn_cb(ObjWork*, int16_t frames) {
    if (gs().stop_frames_wait) return -1;
    return effect_c2_spawn(frames);
}

int32_t effect_d0_spawn(ObjWork* owner, int16_t variant) {
    ObjWork* e = soOverlayTake(5, 0xd0);
    if (!e) return -1;
    soMoveSpriteSet(e, owner, variant);
    e->attr_flags = 0x4200;
    e->base_attr = 2;
    e->disp_x = -8;
    e->disp_y = int16_t(240 - gs().stage_disp_offset_y);
    e->draw_flag = 1;
    return 0;
}

int32_t effect_d1_spawn(ObjWork* owner, int16_t variant) {
    ObjWork* e = soOverlayTake(5, 0xd1);
    if (!e) return -1;
    soMoveSpriteSet(e, owner, variant);
    e->disp_x = 192;
    e->disp_y = int16_t(112 - gs().stage_disp_offset_y);
    return 0;
}

int32_t effect_a8_spawn() {
    for (uint32_t n = 0; n < kOverlaySparks; ++n) {
        ObjWork* e = soOverlayTake(4, 0xa8);
        // Sparks already made stay alive when a later one gets no record, so -1 can mean a partial
        // ring: with three free records, sparks 0 to 2 remain.
        if (!e) return -1;
        e->sub_kind = uint8_t(n);
        // The spark's row number, read by soRoutineA8 on its first frame to pick speeds.
        e->work[6] = int16_t(n);
        soGroupSet(e, 14);
        e->bg_layer = 4;
        e->def_prio = e->prio = 10;
        e->attr_flags = 0x4200;
        e->base_attr = 30;
        e->tables[0] = hit_mark_anim_table();
        e->work[4] = 192;
        e->work[5] = 128;
    }
    return 0;
}

int32_t effect_db_spawn(ObjWork* owner, int16_t variant) {
    ObjWork* e = soOverlayTake(4, 0xdb);
    if (!e) return -1;
    e->owner = owner;
    e->side = owner ? owner->number : 0;
    e->sub_kind = uint8_t(variant);
    e->draw_flag = 1;
    e->facing = 0;
    e->bg_layer = 8;
    e->attr_flags = 0x4200;
    e->base_attr = 56;
    e->def_prio = 64;
    e->tables[0] = hit_mark_anim_table();
    soGroupSet(e, 14);
    if (variant) {
        e->act_col = 53;
        // The mask keeps the winner index at 0 or 1. The picture sits one pixel further left when
        // the winner's facing is 1.
        e->x = (gs().player_work[gs().round_winner & 1].facing == 1 ? 191 : 192) << 16;
        e->y = 24 << 16;
        e->prio = e->def_prio = 9;
    } else {
        e->act_col = 48;
        e->x = 192 << 16;
        e->y = 8 << 16;
        e->prio = e->def_prio = 17;
    }
    return 0;
}

void screen_overlays_register() {
    // The spark spawner takes no owner or variant, so a small wrapper drops both to fit the
    // registered signature.
    effect_kind_register(0xa8, soRoutineA8, [](ObjWork*, int16_t) { return effect_a8_spawn(); });
    effect_kind_register(0xc2, soRoutineC2, effect_c2_spawn_cb);
    effect_kind_register(0xd0, soRoutineD0, effect_d0_spawn);
    effect_kind_register(0xd1, soRoutineD1, effect_d1_spawn);
    effect_kind_register(0xdb, soRoutineDb, effect_db_spawn);
}
