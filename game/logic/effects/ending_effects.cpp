/*
 * Runs the pictures and small effects of the ending scenes as records taken from effect layer 4. A
 * spawn call fills a record from a constant table, and the routine registered for its kind then
 * advances it one frame per run, with its state in R_No and its counters in the work words. The
 * numbered pictures share one routine that picks a step function; sparkles, bars, hanging pieces,
 * scrolling pieces and the callback picture have a routine each. Except for the bars, a record
 * carries a scene number that is compared with gs().ending_scene, which decides when it leaves.
 * Steps also talk to the scenes through shared state: ending_cue is raised or awaited, and the
 * ending_bg_count values are advanced.
 */
#include "game/logic/effects/ending_effects.h"

#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/services.h"
#include "game/logic/state/game_state.h"

namespace {

// The rows the pictures of each ending take their places from; every other row is placed by
// its picture number about the middle of its layer's plane. On the pictures' planes x 512 is the
// middle of the screen and y runs up from 16 below its foot (y 240 is its top edge). Between them
// the endings use every step routine: a figure that blinks, one that glides in, hops, falls away,
// shrinks or grows, petals and lanterns drifting through the scene, a sparkle rising in changing
// colours, a picture the second player can move, and the pictures that mark the cues the scenes
// wait for.
struct PictureOverride {
    // Index into the finished table. It also becomes the record's sub_kind, which several steps
    // test to tell their pictures apart.
    int16_t picture;
    EndingPictureRow row;
};
// The values of a row are layer, extra scenes to stay, animation column, x, y, priority, first
// frame and step number. Picture 89, for example, has 1 as its second value, so spawned in scene 3
// it is still allowed in scene 4.
constexpr PictureOverride kPictureRows[] = {
    {0, {1, 0, 1, 512, 64, 80, 1, 0}},
    {4, {1, 0, 21, 436, 132, 80, 1, 14}},    // ending 16: shrinks away beside its neighbour
    {17, {1, 0, 19, 549, 125, 80, 1, 5}},    // ending 5: a lantern that leaves as the scene ends, with the cue
    {36, {1, 0, 19, 560, 300, 80, 1, 20}},   // ending 9: a lantern let down from above
    {41, {1, 0, 43, 477, 149, 80, 1, 29}},   // ending 9: a figure coming nearer
    {42, {1, 0, 35, 400, 250, 80, 1, 23}},   // ending 9: a petal falling across the scene, again and again
    {46, {1, 0, 64, 550, -40, 80, 1, 22}},    // ending 6: rises into the scene after three seconds
    {49, {1, 0, 67, 517, -24, 80, 1, 18}},    // ending 6: rises into the scene after a moment
    {57, {1, 0, 15, 608, 133, 80, 1, 25}},   // ending 12: the second player's lever moves it
    {76, {1, 0, 30, 512, 130, 80, 1, 21}},   // ending 10: drawn through its zoom
    {80, {1, 0, 38, 432, 128, 80, 1, 16}},   // ending 10: pauses twice in its animation
    {82, {1, 0, 40, 538, 138, 80, 1, 17}},   // ending 10: blinks out
    {83, {1, 0, 41, 591, 119, 80, 1, 33}},   // ending 10: fades out at its scene's end
    {89, {1, 1, 63, 420, 150, 80, 1, 15}},    // ending 7: glides to its place and stays into the next scene
    {90, {1, 0, 4, 578, 130, 80, 1, 28}},    // ending 7: hidden on its animation's marked frame
    {91, {1, 0, 5, 439, 159, 80, 1, 26}},    // ending 7
    {92, {1, 0, 6, 492, 140, 80, 1, 12}},    // ending 10: falls away after its animation
    {98, {1, 0, int16_t(kEndingCueColumn), 426, 122, 80, 1, 2}},  // ending 11: raises the cue its scene waits for
    {99, {1, 0, 13, 479, 60, 80, 1, 31}},    // ending 11: rises, waits for the scene's own cue, comes back
    {116, {1, 0, 30, 420, 116, 80, 1, 0}},   // ending 17: these five take their colours by the light
    {117, {1, 0, 31, 473, 145, 80, 1, 0}},
    {118, {1, 0, 32, 526, 126, 80, 1, 0}},
    {120, {1, 0, 34, 440, 136, 80, 1, 0}},
    {127, {1, 0, 29, 560, 30, 80, 1, 10}},    // ending 2: a sparkle rising in changing colours
    {140, {1, 0, 10, 540, 140, 80, 1, 19}},  // ending 18: hops twice and is gone
    {142, {1, 0, int16_t(kEndingCallbackColumn), 600, 140, 80, 1, 1}},  // ending 10: starts the fountain (0xa7)
    {156, {1, 0, 26, 428, 124, 80, 1, 27}},  // ending 10: brings picture 167 at its animation's end
    {157, {1, 0, 34, 660, 230, 80, 1, 9}},   // ending 3: a petal drifting down out of the scene
    {159, {1, 0, 23, 512, 130, 80, 1, 30}},  // ending 3: lit by the scene, flashes out at its cue
    {162, {1, 0, 32, 554, 154, 80, 1, 0}},
    {22, {3, 0, 6, 384, 768, 40, 1, 7}},
    {23, {3, 0, 6, 448, 760, 41, 1, 7}},
    {24, {3, 0, 7, 512, 752, 42, 1, 7}},
    {27, {3, 0, 7, 576, 760, 42, 1, 7}},
    {28, {3, 0, 6, 640, 768, 42, 1, 7}},
    {50, {1, 0, 12, 480, 112, 80, 1, 13}},
    {51, {1, 0, 13, 560, 200, 80, 1, 13}},
    {73, {2, 4, 23, 640, 112, 84, 1, 6}},
    {79, {6, 3, 26, 512, 496, 88, 4, 0}},
    {138, {1, 0, 40, 704, 120, 80, 1, 24}},
    {161, {1, 0, 45, 512, 96, 80, 1, 1}},
    {167, {1, 0, 46, 560, 80, 79, 1, 0}},
    {168, {1, 0, 47, 256, 88, 80, 1, 1}},
    {169, {1, 0, 48, 704, 88, 80, 1, 0}},
    {170, {1, 0, 49, 832, 96, 79, 1, 3}},
    {171, {1, 0, 50, 768, 136, 80, 1, 4}},
    {172, {1, 0, 52, 256, 104, 80, 1, 1}},
    {173, {1, 0, 53, 768, 96, 80, 1, 0}},
    {174, {2, 0, 54, 200, 120, 84, 1, 32}},
    {175, {2, 0, 55, 312, 160, 84, 1, 32}},
    {176, {1, 0, 70, 257, 240, 83, 1, 32}},
    {177, {1, 0, 56, 296, 150, 82, 1, 32}},
    {178, {1, 0, 57, 216, 150, 82, 1, 32}},
};

// Steps the plain rows use in turn: mostly still or animating, now and then blinking.
constexpr int16_t kPlainSteps[16] = {0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 4, 1, 0};

// Gives a picture without its own row a repeatable place. Picture 5 gets column 7, x 416 + 265 %
// 192 = 489, y 112 + 145 % 48 = 113 and step 0. The remainders keep x within 416 to 607 and y
// within 112 to 159.
constexpr EndingPictureRow plainRow(int32_t n) {
    return {1,
            0,
            int16_t(2 + n % 44),
            int16_t(512 - 96 + (n * 53) % 192),
            int16_t(112 + (n * 29) % 48),
            80,
            1,
            kPlainSteps[n % 16]};
}

// Plain rows go in first so that the overrides can replace them. The table is built in a constant
// expression, so an override whose picture number lies outside it stops the build.
constexpr EndingPictureTable makePictures() {
    EndingPictureTable t{};
    for (int32_t n = 0; n < int32_t(kEndingPictures); ++n) t.row[n] = plainRow(n);
    for (const PictureOverride& o : kPictureRows) t.row[o.picture] = o.row;
    return t;
}

// These are values of R_No[2], the life of a picture, apart from its step's own phase in R_No[1].
// A picture marked 99 becomes 100 on its next run and is freed on the run after that, so its
// record stays taken for a short while after its last drawing.
constexpr int16_t kEndRunning = 0, kEndEnding = 99, kEndFreeing = 100, kEndStartDelay = 0x1229;
constexpr int16_t kSpawnScene = 4, kLastScene = 10, kColumn = 8;
// General counters whose meaning belongs to the step in use. Steps 16, 19 and 25 read theirs
// without setting them first, so they depend on a newly taken record holding zeros here.
constexpr int16_t kCountA = 6, kCountB = 9, kCountC = 11;
constexpr int16_t kPictureGroup = 8;

// Whole pixels of a 16.16 value. The shift rounds down, not toward zero, so -0.5 gives -1; the
// limits tested against negative places depend on this.
int32_t pixel(int32_t v) {
    return v >> 16;
}

// Common start of the records that animate. A null result means no record was taken, and each
// caller must then give up.
ObjWork* sceneTake(int16_t number) {
    ObjWork* e = menu_effect_take(4, number, kPictureGroup);
    if (!e) return nullptr;
    e->draw_flag = 1;
    e->tables[0] = ending_anim_table();
    e->attr_flags = 0x4200;
    e->base_attr = 300;
    return e;
}

// Animation calls do nothing without the ending's animation table.
bool animated(const ObjWork* e) {
    return e->tables[0] != nullptr;
}
void picSetFrame(ObjWork* e, int16_t column, int16_t frame) {
    if (animated(e)) anim_set_frame(e, 0, column, frame, 0);
}
void picStep(ObjWork* e) {
    if (animated(e)) anim_step(e);
}
uint8_t picEvent(const ObjWork* e) {
    return e->frame.anim_event;
}
// Without an animation table this reports an end at once, so a step that waits for its animation
// moves on instead of waiting forever.
bool picAnimEnded(const ObjWork* e) {
    return !animated(e) || e->frame.anim_event == 255;
}

// The comparison is strict: a picture whose last scene is 3 still runs throughout scene 3 and has
// passed only when the scene number reaches 4.
bool scenePassed(const ObjWork* e) {
    return e->work[kLastScene] < int16_t(gs().ending_scene);
}
// The scene test: true (and the picture ending) once its last scene has passed.
bool sceneTest(ObjWork* e) {
    if (!scenePassed(e)) return false;
    e->R_No[2] = kEndEnding;
    return true;
}
// Only marks the record. The step must also return without drawing if the picture is to vanish on
// this same frame.
void picEnd(ObjWork* e) {
    e->R_No[2] = kEndEnding;
}
// Advances the phase rather than setting it, so a step that shows at once continues in phase 1,
// while one that waited in phase 1 continues in phase 2.
void picShow(ObjWork* e) {
    ++e->R_No[1];
    e->disp_mode = 1;
    picSetFrame(e, e->work[kColumn], e->anim_col);
}

// The pictures that count their first frame, wait `frames` more undrawn and then show.
enum class PicWait { waiting, shown_now, shown };
// With 70, call 1 loads the count, calls 2 to 70 leave 69 down to 1, and call 71 reaches zero and
// shows the picture. The separate shown_now result lets the caller set up motion once without also
// moving on that frame.
PicWait picWaitShow(ObjWork* e, int16_t frames) {
    if (e->R_No[1] == 0) {
        ++e->R_No[1];
        e->work[kCountA] = frames;
        return PicWait::waiting;
    }
    if (e->R_No[1] != 1) return PicWait::shown;
    if (--e->work[kCountA] > 0) return PicWait::waiting;
    picShow(e);
    return PicWait::shown_now;
}

// The usual frame of a picture: it ends once its last scene has passed; it shows on its first
// frame (then `first` runs), and `later` runs on the frames after it, false when the picture
// ended or hides this frame; then it is drawn.
template <class First, class Later>
void picFrame(ObjWork* e, First first, Later later) {
    // The scene test comes before everything else, so a picture whose time is over runs neither
    // callback and is not drawn.
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) {
        picShow(e);
        first();
    } else if (!later()) {
        return;
    }
    obj_disp_screen(e);
}
template <class Later>
void picFrame(ObjWork* e, Later later) {
    picFrame(e, [] {}, later);
}

// Shows on the first call, then animates (or stands) with the scene test every frame.
void picShowThen(ObjWork* e, bool animate) {
    // With animate false the picture keeps the frame picShow gave it; only the scene test can end
    // it.
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) {
        picShow(e);
    } else if (animate) {
        picStep(e);
    }
    obj_disp_screen(e);
}

void step0(ObjWork* e) {
    // In ending 17 the attribute is worked out afresh each frame, so it follows ending_bg_phase
    // both ways: picture 118 uses 306 while the phase is nonzero and 300 when it returns to zero.
    // An add of -1 leaves other pictures' attributes alone.
    if (gs().ending_number == 17) {
        int16_t add = -1;
        switch (e->sub_kind) {
            case 116: add = 2; break;
            case 117: add = 4; break;
            case 118: add = 6; break;
            case 120: add = 12; break;
            case 162: add = 1; break;
            default: break;
        }
        if (add >= 0) e->base_attr = uint16_t(300 + (gs().ending_bg_phase ? add : 0));
    }
    picShowThen(e, false);
}
void step1(ObjWork* e) {
    picShowThen(e, true);
}
void step2(ObjWork* e) {
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) return picShow(e);  // not drawn on its own frame
    picStep(e);
    // 255 marks the end of the animation, not a cue, so it is left out. The flag is only raised
    // here and stays set until something clears it, as step31 does.
    if (picEvent(e) && picEvent(e) != 255) gs().ending_cue = 1;
    obj_disp_screen(e);
}
// Any nonzero event ends this picture, the end mark 255 included, and the frame carrying it is not
// drawn.
void step3(ObjWork* e) {
    picFrame(e, [e] {
        picStep(e);
        if (!picEvent(e)) return true;
        picEnd(e);
        return false;
    });
}
// Flips the display mode on each frame after the first, giving a blink with a period of two
// frames.
void step4(ObjWork* e) {
    picFrame(e, [e] {
        e->disp_mode = e->disp_mode ? 0 : 1;
        return true;
    });
}
void step5(ObjWork* e) {
    // The usual scene test is left out on purpose of the flow: here a passed last scene starts the
    // picture's exit instead of ending it, and the cue is raised when that exit is done.
    if (e->R_No[1] == 0) {
        picShow(e);
    } else if (e->R_No[1] == 1) {
        if (scenePassed(e)) {
            e->vx = 8 << 16;
            e->ax = 4 << 16;
            e->R_No[1] = 2;
        }
    } else {
        obj_move_x(e);
        if (pixel(e->x) > -1216) {
            e->disp_mode = 0;
            picEnd(e);
            gs().ending_cue = 1;
            return;
        }
    }
    obj_disp_screen(e);
}
void step6(ObjWork* e) {
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) {
        picShow(e);
        // The starting x is kept because the limit below is measured from it, not from the
        // picture's current place.
        e->work[kCountA] = int16_t(pixel(e->x));
    }
    const int16_t slot = int16_t(e->bg_layer - 1);
    const int16_t reach = e->sub_kind == 73 ? 704 : 384;
    // Layers are numbered from 1 and scroll slots from 0, so layer 0 gives slot -1 and must skip
    // the lookup. Picture 73 starts at x 640 with a reach of 704, so it ends once its plane's
    // scroll falls below -64.
    if (slot >= 0 && slot < int16_t(kBgRenderLayers) &&
        pixel(gs().bg_plane_scroll[slot].x) < e->work[kCountA] - reach)
        return picEnd(e);
    obj_disp_screen(e);
}
// Serves steps 7 and 8. The low bit of the step number is the only difference: 7 animates after
// its first frame and 8 stands still.
void step7(ObjWork* e) {
    if (sceneTest(e)) return;
    const int16_t n = e->sub_kind;
    if (e->R_No[1] == 0) {
        e->base_attr = n == 22 ? 300 : n == 23 ? 301 : 302;
        e->attr_flags = 0x200;
        picShow(e);
    } else if (e->R_No[0] & 1) {
        picStep(e);
    }
    if (n == 22 || n == 23 || n == 24 || n == 27 || n == 28) obj_disp_screen_in_view2(e);
    else obj_disp_screen_in_view(e);
}
void step9(ObjWork* e) {
    picFrame(e, [e] {
        picStep(e);
        if (e->R_No[1] != 1) {
            // After the fall the picture only creeps up by 1/32 pixel a frame until its scene
            // passes.
            e->y += 0x800;
            return true;
        }
        e->x -= 0xB000;
        e->y -= 0x1A000;
        // From its row's y of 230, at 1.625 pixels a frame, picture 157 passes this limit on its
        // 265th move. Changing the phase here makes both counters rise once only.
        if (pixel(e->y) < -199) {
            ++gs().ending_bg_count_a;
            ++gs().ending_bg_count_b;
            e->R_No[1] = 2;
        }
        return true;
    });
}
// The list runs out and back, so the wrap from the last entry to the first is again a step between
// neighbours.
constexpr uint16_t kColourCycle[8] = {0x2149, 0x214C, 0x214D, 0x214E, 0x214F, 0x214E, 0x214D, 0x214C};
// Each colour lasts 9 calls, because the counter goes from 8 down through 0 before it turns
// negative. The eighth change, on call 72, wraps to the first colour and also advances the
// caller's phase, which is how step10 stops cycling.
void colourCycle(ObjWork* e) {
    if (--e->work[kCountB] < 0) {
        e->work[kCountB] = 8;
        if (++e->work[kCountA] > 7) {
            e->work[kCountA] = 0;
            ++e->R_No[1];
        }
    }
    e->attr_over1 = kColourCycle[e->work[kCountA] & 7];
}
// The rise must finish before the colour cycle wraps. From y 30, at 2 pixels a frame, it lands on
// the 66th move, after 65 colour calls; the wrap at call 72 then ends phase 2. With a rise longer
// than the cycle, the wrap would push the picture out of phase 1 and stop it short of 160.
void step10(ObjWork* e) {
    const auto first = [e] {
        e->attr_flags = 0x200;
        e->attr_over1 = 0x2149;
        e->work[kCountB] = 8;
    };
    picFrame(e, first, [e] {
        if (e->R_No[1] == 1) {
            e->y += 2 << 16;
            if (pixel(e->y) > 160) {
                e->y = 160 << 16;
                ++gs().ending_bg_count_a;
                e->R_No[1] = 2;
            } else {
                colourCycle(e);
            }
        } else if (e->R_No[1] == 2) {
            colourCycle(e);
        }
        return true;
    });
}
// Ends the picture and leaves it undrawn this frame.
bool picEnded(ObjWork* e) {
    picEnd(e);
    return false;
}
// Its zoom starts at 63 (about full size).
void picZoomStart(ObjWork* e) {
    e->zoom_on = 1;
    e->zoom_x = e->zoom_y = 63;
}

// Phase 1 plays the animation to its end and phase 2 lets the picture fall with growing speed. It
// ends below y 48, or earlier if its scene passes.
void step12(ObjWork* e) {
    picFrame(e, [e] {
        if (e->R_No[1] == 1) {
            picStep(e);
            if (picAnimEnded(e)) {
                e->vy = -0x5000;
                e->ay = -0x2000;
                e->R_No[1] = 2;
            }
            return true;
        }
        obj_move_y(e);
        return pixel(e->y) < 48 ? picEnded(e) : true;
    });
}
// One step serves two opposite movements: picture 50 accelerates upward until it is above 272, and
// its partner accelerates downward until it is below 32.
void step13(ObjWork* e) {
    const auto first = [e] {
        e->vy = 0;
        e->ay = e->sub_kind == 50 ? 0x400 : -0x400;
    };
    picFrame(e, first, [e] {
        obj_move_y(e);
        return (e->sub_kind == 50 ? pixel(e->y) > 272 : pixel(e->y) < 32) ? picEnded(e) : true;
    });
}
void step14(ObjWork* e) {
    const auto first = [e] {
        picZoomStart(e);
        e->work[kCountA] = 5;
    };
    picFrame(e, first, [e] {
        if (--e->work[kCountA] > 0) return true;
        // Kept from before the decrease, so the frame changes happen as the zoom leaves 59 and 55.
        // The zoom drops every 4 frames while it is above 55 and every 5 after that, with 5 for
        // the first wait: 5 + 8 * 4 + 54 * 5 = 307 frames from shown to gone, if the scene lasts
        // that long.
        const int16_t z = e->zoom_x;
        if (z == 59) picSetFrame(e, 21, 9);
        if (z == 55) picSetFrame(e, 21, 10);
        e->work[kCountA] = z > 55 ? 4 : 5;
        e->zoom_x = e->zoom_y = int16_t(z - 1);
        return e->zoom_x <= 0 ? picEnded(e) : true;
    });
}
void step15(ObjWork* e) {
    const auto first = [e] {
        // The picture may live through two scenes. If its first frame already falls in the last
        // one, the glide is skipped and it goes straight to its resting place in the standing
        // phase.
        if (int16_t(gs().ending_scene) == e->work[kLastScene]) {
            e->x = 544 << 16;
            e->y = 48 << 16;
            e->R_No[1] = 3;
        } else {
            obj_move_to(e, 40, 544, 48, 2, 2);
            e->work[kCountA] = 40;
        }
    };
    picFrame(e, first, [e] {
        if (e->R_No[1] == 1) {
            obj_move_x(e);
            obj_move_y(e);
            if (--e->work[kCountA] <= 0) {
                // The exact target is written when the 40 frames are up, so any rounding in the
                // speeds does not remain in the resting place.
                e->x = 544 << 16;
                e->y = 48 << 16;
                e->R_No[1] = 2;
            }
        } else if (e->R_No[1] == 2) {
            picStep(e);
            if (picEvent(e)) e->R_No[1] = 3;
        }
        return true;
    });
}
// Event 9 asks for a pause. The first lasts 10 counts and later ones 80, with kCountB remembering
// that the first is over. The marked frame is hidden too, so 11 and then 81 frames go undrawn.
void step16(ObjWork* e) {
    picFrame(e, [e] {
        if (e->work[kCountA] > 0) {
            if (--e->work[kCountA] == 0 && animated(e)) anim_next(e);
            return false;  // undrawn while it waits
        }
        picStep(e);
        if (picAnimEnded(e)) return picEnded(e);
        if (picEvent(e) != 9) return true;
        e->work[kCountA] = e->work[kCountB] ? 80 : 10;
        e->work[kCountB] = 1;
        return false;
    });
}
// The event starts a blink that is drawn for 60 frames, counting the marked one; the next frame
// ends the picture.
void step17(ObjWork* e) {
    picFrame(e, [e] {
        if (e->R_No[1] == 1) {
            picStep(e);
            if (picEvent(e)) {
                e->disp_mode = 2;
                e->blink_phase = 1;
                e->work[kCountA] = 60;
                e->R_No[1] = 2;
            }
            return true;
        }
        if (--e->work[kCountA] > 0) return true;
        e->disp_mode = 0;
        return picEnded(e);
    });
}
void step18(ObjWork* e) {
    if (sceneTest(e)) return;
    const PicWait w = picWaitShow(e, 70);
    if (w == PicWait::waiting) return;
    // Starting from its row's y of -24, picture 49 takes 72 moves of one pixel to reach 48 and
    // then stays there.
    if (w == PicWait::shown && pixel(e->y) < 48) e->y += 1 << 16;
    obj_disp_screen(e);
}
void step19(ObjWork* e) {
    // Stricter than the usual test: any change of scene ends this picture, not only a later scene
    // number.
    if (int16_t(gs().ending_scene) != e->work[kSpawnScene]) return picEnd(e);
    if (e->R_No[1] == 0) {
        picShow(e);
    } else {
        picStep(e);
        if (picEvent(e) && picEvent(e) != 255) {
            // Counts the marked frames. The first two move the picture to a new place and restart
            // its animation; the third raises the cue and ends it undrawn.
            const int16_t jump = e->work[kCountA]++;
            if (jump == 0) {
                e->x = 496 << 16, e->y = 16 << 16;
                picSetFrame(e, 37, 1);
            } else if (jump == 1) {
                e->x = 416 << 16, e->y = 48 << 16;
                picSetFrame(e, 37, 1);
            } else {
                e->disp_mode = 0;
                gs().ending_cue = 1;
                return picEnd(e);
            }
        }
    }
    obj_disp_screen(e);
}
// The first run is left undrawn and the second shows the picture in place. From y 300 it then
// comes down 1.5 pixels a frame and reaches 0 after 200 moves, where the test for at least one
// pixel stops it.
void step20(ObjWork* e) {
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) {
        ++e->R_No[1];
        return;
    }
    if (e->R_No[1] == 1) picShow(e);
    else if (pixel(e->y) >= 1) {
        e->y -= 0x18000;
        if (pixel(e->y) < 1) e->y = 0;
    }
    obj_disp_screen(e);
}
// Nothing in this step changes x except the animation step, so the animation itself carries the
// picture. Reaching 576 ends the stepping and leaves the last frame standing.
void step21(ObjWork* e) {
    picFrame(e, [e] { picZoomStart(e); }, [e] {
        if (e->R_No[1] != 1) return true;
        picStep(e);
        if (pixel(e->x) > 575) {
            e->x = 576 << 16;
            e->R_No[1] = 2;
        }
        return true;
    });
}
// After 181 undrawn runs the picture appears at its row's place. From y -40 at 2.5 pixels a frame,
// the 36th move gives 50, which is set back to 48 so that it rests exactly there.
void step22(ObjWork* e) {
    if (sceneTest(e)) return;
    const PicWait w = picWaitShow(e, 181);
    if (w == PicWait::waiting) return;
    if (w == PicWait::shown_now) {
        e->vy = 0x28000;
    } else if (e->R_No[1] == 2) {
        e->y += e->vy;
        if (pixel(e->y) > 47) {
            e->y = 48 << 16;
            e->R_No[1] = 3;
        }
    }
    obj_disp_screen(e);
}
// The picture moves even on its first frame. After the first pass, each new one starts at (320,
// 304) and takes 341 frames, drifting about 384 pixels to the right as it falls.
void step23(ObjWork* e) {
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) picShow(e);
    e->x += 0x12000;
    e->y -= 0x18000;
    if (pixel(e->y) < -207) {
        e->x = 320 << 16;
        e->y = 304 << 16;
    }
    obj_disp_screen(e);
}
void step24(ObjWork* e) {
    picFrame(e, [e] {
        // It stands still until its last scene is the current one, then animates until the
        // animation has carried it past its limit: below 641 for picture 138 and above 423 for the
        // others.
        if (e->R_No[1] != 1 || int16_t(gs().ending_scene) != e->work[kLastScene]) return true;
        picStep(e);
        if (e->sub_kind == 138 ? pixel(e->x) < 641 : pixel(e->x) > 423) e->R_No[1] = 2;
        return true;
    });
}
constexpr int16_t kLeverX[6] = {608, 609, 610, 607, 606, 611};
// There is no scene test, so this step never ends its picture. The button is taken on its press
// only, by comparison with the previous pad word, and steps through seven settings.
void step25(ObjWork* e) {
    if (e->R_No[1] == 0) picShow(e);
    const uint16_t sw = gs().p2sw;
    if (sw & 0x8) e->x += 1 << 16;
    if (sw & 0x4) e->x -= 1 << 16;
    if (sw & 0x1) e->y += 1 << 16;
    if (sw & 0x2) e->y -= 1 << 16;
    if ((sw & 0x10) && !(gs().p2sw_prev & 0x10)) {
        if (animated(e)) anim_next(e);
        e->work[kCountC] = int16_t((e->work[kCountC] + 1) % 7);
    }
    // Settings 0 to 5 pin x to the table, overriding the sideways moves made above. Only setting 6
    // leaves x free; y follows the lever in all of them.
    if (e->work[kCountC] < 6) e->x = int32_t(kLeverX[e->work[kCountC]]) << 16;
    obj_disp_screen(e);
}
void step26(ObjWork* e) {
    picFrame(e, [e] {
        if (e->R_No[1] != 1) return true;
        picStep(e);
        if (pixel(e->y) < 152) e->R_No[1] = 2;
        return true;
    });
}
// Moving to phase 2 right after the spawn keeps picture 167 from being created again on the
// following frames. This picture stays on its last frame.
void step27(ObjWork* e) {
    picFrame(e, [e] {
        if (e->R_No[1] != 1) return true;
        picStep(e);
        if (picAnimEnded(e)) {
            effect_92_spawn_ending_picture(167);
            e->R_No[1] = 2;
        }
        return true;
    });
}
void step28(ObjWork* e) {
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) picShow(e);
    else picStep(e);
    // The mode is set from the current event every frame, so the picture comes back as soon as the
    // animation leaves the frame marked 9.
    e->disp_mode = picEvent(e) == 9 ? 0 : 1;
    obj_disp_screen(e);
}
void step29(ObjWork* e) {
    const auto first = [e] {
        picZoomStart(e);
        e->work[kCountA] = 5;
    };
    picFrame(e, first, [e] {
        picStep(e);
        if (--e->work[kCountA] <= 0) {
            e->work[kCountA] = 5;
            // The zoom grows by one every 5 frames and stops at 127, which takes 64 * 5 = 320
            // frames from 63. The picture ends sooner if it moves left of 224.
            if (e->zoom_x < 127) e->zoom_x = e->zoom_y = int16_t(e->zoom_x + 1);
        }
        return pixel(e->x) < 224 ? picEnded(e) : true;
    });
}
constexpr uint32_t kFlashSourceRow = 343, kFlashRows[2] = {327, 4};  // first row, count
void step30(ObjWork* e) {
    picFrame(e, [e] {
        if (e->R_No[1] != 1) return --e->work[kCountA] <= 0 ? picEnded(e) : true;
        // step9 adds to ending_bg_count_a when its petal has dropped out. While the count is
        // exactly 1 in scene 4, the attribute follows the phase: phase 2 gives 304 + 8 = 312.
        if (gs().ending_scene == 4 && gs().ending_bg_count_a == 1)
            e->base_attr = uint16_t(304 + 4 * gs().ending_bg_phase);
        // The cue is read but not cleared. The rows must be overwritten before the upload so that
        // the new colours are what gets sent; the picture then blinks through a count of 31 and
        // ends.
        if (gs().ending_cue) {
            // Row 343 of the palette work copy over rows 327-330, committed.
            for (uint32_t r = kFlashRows[0]; r < kFlashRows[0] + kFlashRows[1]; ++r)
                std::memcpy(gs().pal_ram_b[r], gs().pal_ram_b[kFlashSourceRow], sizeof gs().pal_ram_b[r]);
            pal_upload_b(kFlashRows[0], kFlashRows[1]);
            e->disp_mode = 2;
            e->work[kCountA] = 31;
            e->R_No[1] = 2;
        }
        return true;
    });
}
// The scene test is reached only in the final phase, so a change of scene cannot cut the rise, the
// wait or the return short. The rise is 120 moves of about 1.2 pixels, from y 60 to about 204.
void step31(ObjWork* e) {
    switch (e->R_No[1]) {
        case 0:
            picShow(e);
            e->work[kCountA] = 120;
            break;
        case 1:
            e->y += 0x13333;
            if (--e->work[kCountA] <= 0) e->R_No[1] = 2;
            break;
        case 2:
            if (gs().ending_cue) {
                // Clearing the cue uses it up, so it does not stay set for a later wait. The
                // return then takes 121 moves, one more than the rise.
                gs().ending_cue = 0;
                e->work[kCountA] = 121;
                e->R_No[1] = 3;
            }
            break;
        case 3:
            e->y -= 0x13333;
            if (--e->work[kCountA] <= 0) e->R_No[1] = 4;
            break;
        default:
            if (sceneTest(e)) return;
            break;
    }
    obj_disp_screen(e);
}
// The group of five of ending 0's last scene.
void step32(ObjWork* e) {
    if (sceneTest(e)) return;
    const int16_t n = e->sub_kind;
    if (e->R_No[1] == 0) {
        picShow(e);
        e->work[kCountA] = 300;
        e->work[kCountB] = n == 177 || n == 178 ? 121 : 421;
        obj_disp_screen(e);
        return;
    }
    if (n == 174 || n == 175) {
        if (e->work[kCountA] >= 0) {
            // The test includes zero, so this leg lasts 301 frames: about 16 pixels for picture
            // 174 and 144 for 175. The second leg, 421 frames at one common speed, lowers both by
            // a further 144 or so.
            e->y += n == 174 ? -16 * 65536 / 300 : -144 * 65536 / 300;
            --e->work[kCountA];
        } else if (e->work[kCountB] > 0) {
            e->y -= 22469;  // 0.34285 pixels
            --e->work[kCountB];
        }
    } else if (n == 176) {
        if (e->R_No[1] == 1) {
            picStep(e);
            if (picEvent(e) && picEvent(e) != 255) {
                gs().ending_cue = 1;
                // The two companions are spawned once, since the phase changes with them. A mark
                // of 255 alone would start nothing.
                effect_92_spawn_ending_picture(177);
                effect_92_spawn_ending_picture(178);
                e->R_No[1] = 2;
            }
        }
    } else {
        picStep(e);
        if (e->work[kCountB] > 0) {
            // Over 121 frames picture 177 moves about 32 pixels left and 178 about 5 pixels right;
            // after that both only animate.
            e->x += n == 177 ? -32 * 65536 / 120 : 5 * 65536 / 120;
            --e->work[kCountB];
        }
    }
    obj_disp_screen(e);
}
void step33(ObjWork* e) {
    if (sceneTest(e)) return;
    if (e->R_No[1] == 0) {
        picShow(e);
        e->alpha = 255;
        // The hold is read once, when the picture shows, so later changes to ending_hold_frames
        // have no effect on it. With a value of 30 it stays at full alpha for 150 frames and then
        // loses one step a frame, taking 255 frames to reach zero.
        e->work[kCountA] = int16_t(gs().ending_hold_frames + 120);
    } else if (e->work[kCountA] > 0) {
        --e->work[kCountA];
    } else if (e->alpha > 0) {
        --e->alpha;
    }
    obj_disp_screen(e);
}

// The step number in R_No[0] stays fixed for the picture's life; the steps keep their progress in
// R_No[1].
void picStepRun(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0: return step0(e);
        case 1: return step1(e);
        case 2: return step2(e);
        case 3: return step3(e);
        case 4: return step4(e);
        case 5: return step5(e);
        case 6: return step6(e);
        case 7:
        case 8: return step7(e);
        case 9: return step9(e);
        case 10: return step10(e);
        case 12: return step12(e);
        case 13: return step13(e);
        case 14: return step14(e);
        case 15: return step15(e);
        case 16: return step16(e);
        case 17: return step17(e);
        case 18: return step18(e);
        case 19: return step19(e);
        case 20: return step20(e);
        case 21: return step21(e);
        case 22: return step22(e);
        case 23: return step23(e);
        case 24: return step24(e);
        case 25: return step25(e);
        case 26: return step26(e);
        case 27: return step27(e);
        case 28: return step28(e);
        case 29: return step29(e);
        case 30: return step30(e);
        case 31: return step31(e);
        case 32: return step32(e);
        case 33: return step33(e);
        default: return step0(e);  // step 11 and unknown steps stand still
    }
}

void effect_92_routine(ObjWork* e) {
    switch (e->R_No[2]) {
        // Uses up one run before the first step, so a picture spawned with this state is shown on
        // its second run.
        case kEndStartDelay: e->R_No[2] = kEndRunning; return;
        case kEndRunning: return picStepRun(e);
        case kEndEnding: e->R_No[2] = kEndFreeing; return;
        case kEndFreeing: return effect_free(e);
        default: return;
    }
}

// ---- Sparkles (0x6e) ----------------------------------------------------------------------

void sparkleWait(ObjWork* e) {
    // The remainder matches the eight entries of the delay table; a change in its size must be
    // made here too.
    e->work[kCountA] = sparkle_delays[random_64() % 8];
}

void effect_6e_routine(ObjWork* e) {
    // The test for 99 lets an ending sparkle through to the default case, which frees it. Without
    // it, this branch would be taken on every run and the record would never be released.
    if (e->R_No[0] != 99 && e->work[kLastScene] < int16_t(gs().ending_scene)) {
        e->R_No[0] = 99;
        return;
    }
    switch (e->R_No[0]) {
        case 0:
            if (--e->work[kCountA] < 1) {
                e->R_No[0] = 1;
                e->disp_mode = 1;
                if (animated(e)) anim_set(e, 0, 29);
            }
            return;
        case 1:
            // A sparkle plays until the first event of any value, then hides and waits a random
            // delay at a new place, over and over until its scene has passed.
            picStep(e);
            if (picEvent(e)) {
                e->R_No[0] = 0;
                e->disp_mode = 0;
                sparkleWait(e);
                // Two separate draws choose x and y, so a place may combine the x of one row with
                // the y of another. Only the first places, set at the spawn, are whole rows.
                e->x = int32_t(sparkle_places[random_64() % 8][0]) << 16;
                e->y = int32_t(sparkle_places[random_64() % 8][1]) << 16;
                return;
            }
            obj_disp_screen(e);
            return;
        default:
            effect_free(e);
            return;
    }
}

// ---- Letterbox bars (0x95) ------------------------------------------------------------------

void barQuad(const ObjWork* e) {
    // The draw list takes game-screen pixels: the output scale is the game screen unit's.
    constexpr float sx = 1.0f, sy = 1.0f;
    float top, bottom;
    const bool bottomBar = e->sub_kind == 0;
    // These are the thin bars of the later ending steps, 17 pixels at the bottom and 16 at the
    // top, against 48 and 32 before. Here y runs down from the top of the screen, unlike in the
    // pictures' planes.
    if (e->R_No[0] == 2) {
        top = bottomBar ? 207.0f : 0.0f;
        bottom = bottomBar ? 224.0f : 16.0f;
    } else if (gs().ending_number == 14) {
        // In ending 14 the inner edges follow the background zoom: a factor of 1 puts them at 176
        // and 33, and 0.5 at 152 and 49.5.
        const float z = gs().bg_zoom_factor;
        top = bottomBar ? 128.0f + 48.0f * z : 0.0f;
        bottom = bottomBar ? 224.0f : 66.0f - 33.0f * z;
    } else {
        top = bottomBar ? 176.0f : 0.0f;
        bottom = bottomBar ? 224.0f : 32.0f;
    }
    // The mask keeps the index within 0 to 127, whatever the priority holds.
    const float z = gs().depth_table[e->def_prio & 127];
    // Four corners of x, y and depth each, in the order top left, top right, bottom left, bottom
    // right.
    const float q[12] = {0.0f, top * sy, z, 384.0f * sx, top * sy, z,
                         0.0f, bottom * sy, z, 384.0f * sx, bottom * sy, z};
    quad_add_flagged(q, 4, z, 0x60, 0xFF000000u);
}

// Bars take no notice of scene numbers and leave only when end_req is 1, one run being spent
// hidden before the record is freed. Once thin they do not widen again, as no case leads back from
// 2 to 1.
void effect_95_routine(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            e->disp_mode = 1;
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
            if (e->end_req == 1) {
                e->disp_mode = 0;
                e->R_No[0] = 3;
                return;
            }
            // The drawing below reads the new state, so the bars turn thin on this same frame.
            if (gs().ending_step >= 6) e->R_No[0] = 2;
            break;
        case 2:
            if (e->end_req == 1) {
                e->disp_mode = 0;
                e->R_No[0] = 3;
                return;
            }
            break;
        default:
            effect_free(e);
            return;
    }
    // The state still advances while display is off; only the drawing is skipped.
    if (!gs().disp_off) barQuad(e);
}

// ---- Hanging pieces (0x98) ------------------------------------------------------------------

void effect_98_routine(ObjWork* e) {
    if (e->work[kLastScene] < int16_t(gs().ending_scene)) return effect_free(e);
    // Keeps the index inside the ten-row tables.
    const int16_t n = int16_t(e->sub_kind % 10);
    switch (e->R_No[1]) {
        case 0:
            e->disp_mode = 1;
            picSetFrame(e, e->work[kColumn], e->anim_col);
            e->work[kCountB] = ending_hang_waits[random_64() & 15];
            e->R_No[1] = 1;
            break;
        case 1:
            // A wait of 0 from the table passes on the first count, just as 1 does.
            if (--e->work[kCountB] <= 0) e->R_No[1] = 2;
            break;
        case 2:
            picStep(e);
            if (picEvent(e) == 9) {
                // The fall does not step the animation, so the event would otherwise stay set for
                // as long as the piece drops.
                e->frame.anim_event = 0;
                e->vx = ending_hang_drops[n][0];
                e->ax = ending_hang_drops[n][1];
                e->vy = -0x18000;
                e->ay = -0x400;
                e->R_No[1] = 3;
            }
            break;
        default:
            obj_move_x(e);
            obj_move_y(e);
            if (pixel(e->y) <= 255) {
                e->x = int32_t(ending_hang_rows[n][1]) << 16;
                e->y = int32_t(ending_hang_rows[n][2]) << 16;
                // The column and frame are restored along with the place, because state 0 sets the
                // animation from them again.
                e->work[kColumn] = 19;
                e->anim_col = 1;
                e->R_No[1] = 0;
            }
            break;
    }
    obj_disp_screen(e);
}

// ---- Scrolling pieces (0xab) ----------------------------------------------------------------

void effect_ab_routine(ObjWork* e) {
    if (e->R_No[0] == 0) {
        if (e->work[kLastScene] < int16_t(gs().ending_scene)) return effect_free(e);
        const int16_t n = int16_t(e->sub_kind & 7);
        if (e->R_No[1] == 0) {
            // For this kind the word holds the delay before the next pass, not a scene number;
            // only kLastScene is compared with the scene.
            if (--e->work[kSpawnScene] > 0) return;
            e->R_No[1] = 1;
            e->disp_mode = 1;
            if (animated(e)) anim_set(e, 0, e->anim_col);
            // The table's x is relative to the screen, so the layer's scroll is added once as a
            // pass begins. The row's plain x must be written back before the next pass, or the
            // offsets would add up.
            e->x += int32_t(gs().screen_slot[1].layer_x) << 16;
            return;
        }
        picStep(e);
        // A pass lasts while the piece is in view and above y -8; the first frame that fails
        // either test is not drawn.
        if (obj_in_view(e) && pixel(e->y) > -8) return obj_disp_screen(e);
        // Pieces 5 to 7 cross once and are then freed by way of states 1 and 2. Pieces 0 to 4
        // pause for a random time and start again from their row.
        if (n >= 5) {
            e->R_No[0] = 1;
            e->disp_mode = 0;
            return;
        }
        e->R_No[1] = 0;
        e->disp_mode = 0;
        e->work[kSpawnScene] = ending_scroll_pauses[random_64() & 7];
        e->x = int32_t(ending_scroll_rows[n][0]) << 16;
        e->y = int32_t(ending_scroll_rows[n][1]) << 16;
        return;
    }
    if (e->R_No[0] == 1) {
        e->R_No[0] = 2;
        return;
    }
    effect_free(e);
}

// ---- Callback picture (0xa7) ----------------------------------------------------------------

void effect_a7_routine(ObjWork* e) {
    // Tests kSpawnScene because this kind's spawn sets only that word. The record goes when a
    // later scene begins or when its animation ends, whichever comes first.
    if (e->work[kSpawnScene] < int16_t(gs().ending_scene)) return effect_free(e);
    if (e->R_No[0] == 0) {
        e->disp_mode = 1;
        picSetFrame(e, 51, 1);
        e->R_No[0] = 1;
    } else {
        picStep(e);
        if (picAnimEnded(e)) return effect_free(e);
    }
    obj_disp_screen(e);
}

}  // namespace

constexpr EndingPictureTable ending_pictures = makePictures();

const int16_t sparkle_delays[8] = {60, 30, 120, 150, 8, 20, 10, 90};
const int16_t sparkle_places[8][2] = {{656, 112}, {328, 96},  {352, 224}, {688, 144},
                                      {344, 128}, {640, 224}, {336, 176}, {672, 72}};
const uint16_t ending_banks[20] = {36096, 36160, 36192, 36288, 36320, 36352, 36384,
                                   36416, 36448, 36480, 36512, 36544, 36576, 36608,
                                   36640, 36704, 36736, 36768, 36800, 36864};
// Each row is layer, x, y and priority.
const int16_t ending_hang_rows[10][4] = {{1, 384, 608, 80}, {2, 592, 496, 86}, {1, 640, 576, 80},
                                         {2, 336, 584, 86}, {1, 464, 584, 80}, {1, 544, 640, 80},
                                         {2, 640, 512, 86}, {1, 480, 592, 80}, {2, 416, 640, 86},
                                         {1, 576, 576, 80}};
// Sideways speed and acceleration in 16.16 pixels a frame: -0xc000 is 0.75 pixels to the left.
// Every acceleration is zero, so the sideways speed stays constant during a fall.
const int32_t ending_hang_drops[10][2] = {{-0xc000, 0}, {-0x1800, 0}, {0x2000, 0}, {-0x2000, 0},
                                          {-0x2000, 0}, {0, 0},       {0x3000, 0}, {-0x8000, 0},
                                          {-0x6000, 0}, {0x6000, 0}};
// The length must stay at 16 because the random index is masked with 15.
const int16_t ending_hang_waits[16] = {60, 0, 40, 90, 20, 10, 8, 130, 1, 34, 50, 70, 6, 80, 22, 100};
// Each row is x, y, priority, animation number and the delay before the first pass. Later delays
// come from ending_scroll_pauses instead.
const int16_t ending_scroll_rows[8][5] = {{-96, 256, 74, 34, 10}, {64, 288, 74, 34, 8},
                                          {-64, 256, 78, 35, 4},  {128, 272, 78, 35, 28},
                                          {-32, 240, 74, 34, 2},  {96, 240, 74, 34, 2},
                                          {-160, 224, 78, 35, 2}, {128, 224, 78, 35, 2}};
const int16_t ending_scroll_pauses[8] = {30, 120, 180, 40, 10, 200, 240, 50};

const uint8_t* ending_anim_table() {
    return menu_script_table(kEndingAnimTable);
}

void ending_gfx_load() {
    gfx_group_load(12);
    data_bank_load_for(32560, 23);
    data_bank_load_for(30896, 23);
    gfx_group_load(8);
    // The remainder keeps the choice inside the twenty banks, and the same value picks a palette
    // entry from 89 to 108 below.
    data_bank_load_for(ending_banks[gs().ending_char % 20], 23);
    // The default data keeps every ending's pictures in one bank beside the opening's.
    data_bank_load(game_bank::kEnding, 23);
    pal_load_entry(89 + gs().ending_char % 20, 2);
}

// Returns -1 for a number outside the table or when no record can be taken, and 0 on success.
// step27 and step32 call it from inside their own frame and ignore the result.
int32_t effect_92_spawn_ending_picture(int16_t picture) {
    if (picture < 0 || picture >= int16_t(kEndingPictures)) return -1;
    ObjWork* e = sceneTake(0x92);
    if (!e) return -1;
    const EndingPictureRow& r = ending_pictures.row[picture];
    e->bg_layer = r.bg_layer;
    e->work[kColumn] = r.column;
    e->x = int32_t(r.x) << 16;
    e->y = int32_t(r.y) << 16;
    e->prio = e->def_prio = r.prio;
    e->anim_col = r.frame;
    // A step number out of range falls back to 0, a still picture.
    e->R_No[0] = int16_t(r.step >= 0 && r.step < int16_t(kEndingPicSteps) ? r.step : 0);
    e->work[kSpawnScene] = int16_t(gs().ending_scene);
    e->work[kLastScene] = int16_t(gs().ending_scene + r.delay);
    e->sub_kind = uint8_t(picture);
    // Picture 79 skips the idle first run and shows on the first run it gets.
    e->R_No[2] = picture == 79 ? kEndRunning : kEndStartDelay;
    return 0;
}

// Stops at the first record it cannot get and returns -1, leaving those already made running. The
// spawns of the other groups behave the same way.
int32_t effect_6e_spawn() {
    for (int16_t i = 0; i < 8; ++i) {
        ObjWork* e = sceneTake(0x6e);
        if (!e) return -1;
        e->x = int32_t(sparkle_places[i][0]) << 16;
        e->y = int32_t(sparkle_places[i][1]) << 16;
        e->work[kSpawnScene] = e->work[kLastScene] = int16_t(gs().ending_scene);
        e->bg_layer = 1;
        e->sub_kind = uint8_t(i);
        e->prio = e->def_prio = 80;
        e->anim_col = 29;
        sparkleWait(e);
    }
    return 0;
}

int32_t effect_95_spawn() {
    for (uint8_t i = 0; i < 2; ++i) {
        ObjWork* e = menu_effect_take(4, 0x95, 0);
        if (!e) return -1;
        // Number 0 is the bottom bar and 1 the top one, as barQuad reads it. def_prio only serves
        // to look up the depth there.
        e->sub_kind = i;
        e->draw_flag = 1;
        e->attr_flags = 0x4200;
        e->def_prio = 19;
        e->bg_layer = 4;
    }
    return 0;
}

int32_t effect_98_spawn() {
    for (int16_t n = 0; n < 10; ++n) {
        ObjWork* e = sceneTake(0x98);
        if (!e) return -1;
        e->sub_kind = uint8_t(n);
        e->bg_layer = ending_hang_rows[n][0];
        e->x = int32_t(ending_hang_rows[n][1]) << 16;
        e->y = int32_t(ending_hang_rows[n][2]) << 16;
        e->prio = e->def_prio = ending_hang_rows[n][3];
        e->anim_col = 1;
        e->work[kColumn] = 19;
        e->work[kSpawnScene] = e->work[kLastScene] = int16_t(gs().ending_scene);
    }
    return 0;
}

int32_t effect_ab_spawn() {
    for (int16_t n = 0; n < 8; ++n) {
        ObjWork* e = sceneTake(0xab);
        if (!e) return -1;
        e->sub_kind = uint8_t(n);
        e->bg_layer = 2;
        e->x = int32_t(ending_scroll_rows[n][0]) << 16;
        e->y = int32_t(ending_scroll_rows[n][1]) << 16;
        e->prio = e->def_prio = ending_scroll_rows[n][2];
        e->anim_col = ending_scroll_rows[n][3];
        e->work[kSpawnScene] = ending_scroll_rows[n][4];  // the delay
        e->work[kLastScene] = int16_t(gs().ending_scene);
    }
    return 0;
}

// Both arguments are unused: the place, priority and layer are fixed, and the signature is the one
// the kind registration takes.
int32_t effect_a7_spawn(ObjWork*, int16_t) {
    ObjWork* e = sceneTake(0xa7);
    if (!e) return -1;
    e->bg_layer = 3;
    e->x = 688 << 16;
    e->y = 0;
    e->prio = e->def_prio = 74;
    e->work[kSpawnScene] = int16_t(gs().ending_scene);
    return 0;
}

namespace ending_effects {

// Ties each effect number to the routine that runs it. Only 0xa7 also registers a spawn function;
// the other kinds are created through their own spawn calls.
void registerKinds() {
    effect_kind_register(0x92, effect_92_routine, nullptr);
    effect_kind_register(0x6e, effect_6e_routine, nullptr);
    effect_kind_register(0x95, effect_95_routine, nullptr);
    effect_kind_register(0x98, effect_98_routine, nullptr);
    effect_kind_register(0xab, effect_ab_routine, nullptr);
    effect_kind_register(0xa7, effect_a7_routine, effect_a7_spawn);
}

}  // namespace ending_effects
