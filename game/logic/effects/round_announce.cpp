/*
 * Runs the round announcement as a master record (0x70), which draws nothing itself, and two
 * pictures (0x71, 0x77) that follow it. The master counts through steps in R_No[0] and animates a
 * zoom; the pictures read that step through their owner link, copy the zoom and change, hide or
 * free themselves to match. In the other direction round_sync is the signal: the master clears it
 * and waits, and 0x71 raises it once its closing animation is over. At the end the master sets
 * screen_flow_flags, while flow_hold cuts the sequence short.
 */
#include "game/logic/effects/round_announce.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/scenery_data.h"
#include "game/logic/effects/scenery_react.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

const uint16_t round_voices[kRoundVoices] = {128, 130, 132, 134};
// Offsets from colour row 82 for round_colour_cycle. The index is raised before the first read, so
// entry 0 is never used and the cycle starts with 7.
const uint8_t round_colours[kRoundColours] = {0, 7, 8, 9, 0, 1,  2,  3,  4,
                                              5, 6, 7, 8, 9, 10, 11, 12, 0};

namespace {

constexpr int16_t kRaAnnounceLayer = 3;
constexpr int16_t kRaAnnounceBgLayer = 4;
constexpr int16_t kRaAnnounceSlot = 3;
constexpr uint16_t kRaAnnounceAttr = 0x52;
constexpr int16_t kRaAnnouncePrio = 10;
constexpr int16_t kRaAnnounceGroup = 14;
constexpr int32_t kRaAnnounceY = 144;
constexpr uint16_t kRaColourRowBase = 82;
constexpr uint16_t kRaColourFlag = 0x2000;

// Worked out anew at each call, so it follows the layer. Right after effect_70_spawn has set
// layer_x the sum is 256: with a half width of 192, 64 + 192.
int16_t raAnnounceCentre() {
    return int16_t(gs().screen_slot[kRaAnnounceSlot].layer_x + gs().bg_half_width);
}

ObjWork* raAnnouncePiece(int16_t number, ObjWork* master, int32_t x) {
    ObjWork* e = scenery::take(kRaAnnounceLayer, number, kRaAnnounceGroup,
                               scenery::table(scenery_table::kAnnounce));
    if (!e) return nullptr;
    e->attr_flags = 0;
    scenery::place(e, kRaAnnounceBgLayer, kRaAnnounceAttr, x, kRaAnnounceY, kRaAnnouncePrio);
    e->owner = master;
    return e;
}

// The master's step as a follower sees it (0 once the master's record has been freed).
int16_t raMasterStep(const ObjWork* e) {
    // A freed record may have been taken by another kind, so the number is checked as well as the
    // active mark. A master still at step 0 also gives 0, on which both pictures free themselves,
    // so the master has to run its first step before they run.
    return e->owner && e->owner->active && e->owner->number == 0x70 ? e->owner->R_No[0] : 0;
}

// Reads the owner unchecked, so call it only after raMasterStep has given a non-zero step, which
// proves that the master is alive.
void raFollowZoom(ObjWork* e) {
    e->zoom_x = e->owner->zoom_x;
    e->zoom_y = e->owner->zoom_y;
    obj_disp_screen(e);
}

}  // namespace

// round_count is one below the number of the round, so setting 1 makes the third round final,
// setting 2 the fifth and setting 3 the seventh. With other settings no round is final.
bool round_is_final() {
    switch (rounds_setting()) {
        case 1:
            return gs().round_count == 2;
        case 2:
            return gs().round_count == 4;
        case 3:
            return gs().round_count == 6;
        default:
            return false;
    }
}

int32_t effect_70_spawn() {
    ObjWork* e = screen_fx::takeIn(kRaAnnounceLayer, 0x70, kKindEffect);
    if (!e) return -1;
    e->bg_layer = kRaAnnounceBgLayer;
    ScreenSlot& slot = gs().screen_slot[kRaAnnounceSlot];
    slot.placed_x = slot.pos_x = 16 << 16;
    slot.placed_y = slot.pos_y = 0;
    // Has to be set before the pictures are spawned, since raAnnounceCentre places them from
    // layer_x.
    slot.layer_x = int16_t(256 - gs().bg_half_width);
    slot.layer_y = 0;
    bg_set_layer_pos(kRaAnnounceSlot, slot.layer_x, slot.layer_y);
    bg_plane_update(kRaAnnounceSlot);
    e->sub_kind = round_is_final() ? 1 : 0;
    return effect_71_spawn(e);
}

int32_t effect_71_spawn(ObjWork* master) {
    ObjWork* e = raAnnouncePiece(0x71, master, raAnnounceCentre());
    if (!e) return -1;
    e->work[5] = 0;
    e->shake_count = master->sub_kind ? 1 : 0;
    return effect_77_spawn(master);
}

int32_t effect_77_spawn(ObjWork* master) {
    const bool final = master->sub_kind != 0;
    const int16_t centre = raAnnounceCentre();
    ObjWork* e = raAnnouncePiece(0x77, master, final ? centre + 80 : centre + 112);
    if (!e) return -1;
    // Both words go to anim_set_frame at step 2: 3 and the round number for a normal round, so
    // round_count 0 gives 3 and 1, and the fixed pair 2 and 2 for the final one.
    e->work[4] = final ? 2 : 3;
    e->work[3] = final ? 2 : int16_t(gs().round_count + 1);
    return 0;
}

// Called by the master each frame until it returns 1. R_No[1] must be 0 on the first call and is
// left at 3, so the caller resets it. The colour goes out through attr_over1, which 0x71 copies.
int32_t round_colour_cycle(ObjWork* e) {
    int16_t& sub = e->R_No[1];
    int16_t& index = e->work2[5];
    switch (sub) {
        case 0:
            index = 0;
            e->hitstop = 1;
            sub = 1;
            return 0;
        case 1:
            if (--e->hitstop >= 1) return 0;
            ++index;
            e->hitstop = 1;
            if (index > 0 && index < int16_t(kRoundColours)) {
                // Entry 1 is 7: 82 + 7 = 89, or 0x2059 with the flag.
                e->attr_over1 = uint16_t((kRaColourRowBase + round_colours[index]) | kRaColourFlag);
            } else {
                e->hitstop = 6;
                sub = 2;
            }
            return 0;
        default:
            if (--e->hitstop >= 1) return 0;
            sub = 3;
            return 1;
    }
}

void effect_70_routine(ObjWork* e) {
    int16_t& step = e->R_No[0];
    // The limit of 99 lets the wind-down move on to 100 while flow_hold is still set; without it
    // the step would be thrown back to 99 each frame.
    if (gs().flow_hold && step < 99) step = 99;
    switch (step) {
        case 0:
            step = 1;
            gs().round_sync = 0;
            e->hitstop = 2;
            e->work2[1] = int16_t(round_voices[random_64() % kRoundVoices]);
            e->zoom_x = e->zoom_y = 63;
            break;
        case 1:
            // The timer has to fall below zero, so a count of 2 ends on the third call. The waits
            // in steps 3 and 4 also take one call more than their count.
            if (--e->hitstop >= 0) break;
            step = 2;
            e->zoom_y = 0;
            effect_spawn(0xba, e, 0);
            break;
        case 2:
            // Opens the picture vertically: 10, 20 and so on to 60, then 70 is cut to 63, seven
            // frames in all.
            e->zoom_y = int16_t(e->zoom_y + 10);
            if (e->zoom_y <= 62) break;
            e->zoom_y = 63;
            e->hitstop = 64;
            gs().round_sync = 0;
            step = 3;
            break;
        case 3:
            if (--e->hitstop >= 0) break;
            gs().round_sync = 0;
            e->hitstop = 10;
            step = 4;
            break;
        case 4:
            e->zoom_x = 63;
            e->zoom_y = 0;
            if (--e->hitstop >= 0) break;
            gs().round_sync = 0;
            effect_spawn(0xd7, e, 0);
            e->work2[6] = kRoundSyncWait;
            step = 5;
            break;
        case 5:
            e->zoom_y = int16_t(e->zoom_y + 6);
            if (e->zoom_y <= 62) break;
            e->zoom_y = 63;
            step = 6;
            break;
        case 6:
            // Without the second picture (pool full) no sync comes: go on after a while.
            if (!gs().round_sync && --e->work2[6] > 0) break;
            gs().round_sync = 0;
            step = 7;
            break;
        case 7:
            if (!round_colour_cycle(e)) break;
            // A signal left over from earlier would let step 8 pass at once, before 0x71 has
            // played its closing animation.
            gs().round_sync = 0;
            e->R_No[1] = 0;
            step = 8;
            break;
        case 8:
            if (gs().round_sync) step = 9;
            break;
        case 9:
            gs().screen_flow_flags = 1;
            step = 10;
            break;
        case 10:
        case 99:
            ++step;
            break;
        // Waits here until flow_hold is released; step 101 then falls to default and frees the
        // master, as step 11 does after a normal end.
        case 100:
            if (!gs().flow_hold) ++step;
            break;
        default:
            effect_free(e);
            break;
    }
}

void effect_71_routine(ObjWork* e) {
    const int16_t m = raMasterStep(e);
    const bool first = e->work[5] != m;
    // A new master step restarts the picture's own sub-steps and runs the set-up branches below
    // once.
    if (first) {
        e->work[5] = m;
        e->R_No[1] = e->R_No[2] = 0;
    }
    const int16_t centre = raAnnounceCentre();
    switch (m) {
        case 1:
            if (first) {
                scenery::show(e, true);
                e->zoom_on = 1;
                anim_set_frame(e, 0, 2, 1, 0);
            }
            raFollowZoom(e);
            break;
        case 2:
            if (first) {
                if (e->shake_count) {
                    sound_play(kFinalRoundVoice);
                    scenery::setPixelX(e, centre - 96);
                    anim_set_frame(e, 0, 2, 4, 0);
                } else {
                    sound_play(uint16_t(e->owner->work2[1]));
                    scenery::setPixelX(e, centre - 32);
                    anim_set_frame(e, 0, 2, 2, 0);
                }
                scenery::setPixelY(e, kRaAnnounceY);
            }
            raFollowZoom(e);
            break;
        case 3:
        case 5:
        case 6:
            raFollowZoom(e);
            break;
        case 4:
            if (first) {
                anim_set_frame(e, 0, 2, 5, 0);
                e->zoom_x = 63;
                e->zoom_y = 0;
                scenery::setPixelX(e, centre);
                scenery::setPixelY(e, kRaAnnounceY);
                obj_disp_screen(e);
            } else {
                raFollowZoom(e);
            }
            break;
        case 7:
            e->attr_over1 = e->owner->attr_over1;
            obj_disp_screen(e);
            break;
        case 8:
            if (first) {
                anim_set_frame(e, 0, 4, 1, 0);
                e->base_attr = kRaAnnounceAttr;
                e->attr_over1 = 0;
            } else if (e->R_No[1] == 0) {
                // Plays until event 255. From the next frame on round_sync is raised each frame,
                // until the master has seen it and left step 8.
                anim_step(e);
                if (e->frame.anim_event == 255) e->R_No[1] = 1;
            } else {
                gs().round_sync = 1;
            }
            obj_disp_screen(e);
            break;
        case 9:
        case 10:
        case 99:
            scenery::show(e, false);
            break;
        // Reached with 0 when the master is gone, with 11 after a normal end and with 100 or above
        // after a hold.
        default:
            effect_free(e);
            break;
    }
}

// The number is on screen only during steps 2 and 3. At step 1 it falls to default and just waits;
// it hides at 4 and is freed at 5, or sooner on a hold or when the master is gone.
void effect_77_routine(ObjWork* e) {
    const int16_t m = raMasterStep(e);
    switch (m) {
        case 2:
            if (e->R_No[1] == 0) {
                e->R_No[1] = 1;
                scenery::show(e, true);
                anim_set_frame(e, 0, e->work[4], e->work[3], 0);
                e->zoom_on = 1;
            }
            raFollowZoom(e);
            break;
        case 3:
            raFollowZoom(e);
            break;
        case 4:
            scenery::show(e, false);
            break;
        case 0:
        case 5:
            effect_free(e);
            break;
        default:
            if (m >= 99) effect_free(e);
            break;
    }
}

// A spawn of 0x70 by kind ignores the owner; the other two take the owner as their master, and
// raMasterStep follows it only if it is a 0x70 record.
void round_announce_register() {
    effect_kind_register(0x70, effect_70_routine,
                         [](ObjWork*, int16_t) { return effect_70_spawn(); });
    effect_kind_register(0x71, effect_71_routine,
                         [](ObjWork* o, int16_t) { return effect_71_spawn(o); });
    effect_kind_register(0x77, effect_77_routine,
                         [](ObjWork* o, int16_t) { return effect_77_spawn(o); });
}
