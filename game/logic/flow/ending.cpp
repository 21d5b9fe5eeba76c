/*
 * Plays a character's ending, from the closing wipe through its scenes and fade to the staff roll
 * and a last wait. ending_run is called once a frame and ending_main steps through the stages;
 * ending_dispatch sets the ending up, runs its scenes, then holds it. Ending 0 has its own scene
 * code, while the others follow tables plus a few special steps. Layer routines find their layer
 * through ending_layer_current, which must be set first, and keep their place in sub_step and the
 * layer's work record. Positions reach the planes when ending_layers_sync runs after them.
 */
#include "game/logic/flow/ending.h"

#include <utility>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/ending_effects.h"
#include "game/logic/effects/ending_text.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/staff_roll.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/ending_places.h"
#include "game/logic/state/game_state.h"

// Rows are indexed by ending number. The inner list has one scene length in frames for each scene,
// so a row with five scenes needs five lengths.
constexpr EndingScript ending_scripts[kEndings] = {
    {2, 1, 49, 5, {720, 1140, 720, 720, 960}},
    {1, 1, 49, 5, {1200, 900, 1260, 240, 360}},
    {3, 2, 49, 5, {480, 660, 120, 240, 780}},
    {2, 1, 50, 6, {660, 420, 1080, 900, 720, 1020}},
    {3, 2, 49, 5, {960, 1140, 1800, 600, 780}},
    {2, 2, 50, 13, {120, 540, 660, 420, 180, 360, 360, 360, 360, 360, 300, 360, 360}},
    {2, 2, 50, 6, {420, 360, 120, 1080, 720, 540}},
    {2, 2, 49, 4, {480, 840, 840, 960}},
    {1, 1, 49, 4, {840, 480, 900, 360}},
    {1, 1, 50, 6, {300, 480, 120, 540, 780, 600}},
    {3, 1, 49, 6, {780, 720, 420, 780, 420, 660}},
    {2, 2, 49, 7, {240, 480, 180, 420, 600, 1080, 720}},
    {2, 2, 49, 7, {600, 600, 360, 420, 360, 540, 420}},
    {2, 1, 50, 8, {120, 240, 600, 780, 600, 420, 360, 660}},
    {3, 3, 50, 8, {1320, 240, 900, 1200, 360, 360, 300, 420}},
    {1, 1, 49, 6, {660, 360, 360, 660, 660, 240}},
    {3, 3, 49, 7, {660, 480, 120, 180, 480, 1260, 420}},
    {1, 1, 50, 11, {900, 240, 240, 240, 240, 420, 720, 360, 480, 240, 300}},
    {1, 1, 50, 6, {360, 720, 660, 780, 600, 300}},
    {2, 2, 49, 6, {360, 420, 780, 720, 240, 780}},
};

// Read with the same index as the offsets below, which wraps at 32, so both tables must keep 32
// entries. Index 4 holds offset 0 for 8 frames.
const int16_t ending_bob_durations[32] = {4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 4, 4, 8, 4, 4, 8,
                                          4, 4, 4, 4, 4, 4, 4, 8, 4, 4, 4, 4, 4, 8, 4, 8};
const int16_t ending_bob_offsets[32] = {0, -1, -2, -1, 0, -1, 0, 0, 0, 1, 2, 1, 2, 0, -1, 0,
                                        0, -1, -2, -3, 0, 2, 1, 0, 0, -1, 1, 2, 0, 2, -2, 1};

// Runs while compiling. Scene numbers that come from the scripts are passed to the window lookup
// as they are, so changing a scene count in one table but not in the other stops the build.
constexpr bool scriptsMatchPlaces() {
    for (uint32_t e = 0; e < kEndings; ++e)
        if (ending_scripts[e].scene_count != kEndingSceneCounts[e]) return false;
    return true;
}
static_assert(scriptsMatchPlaces(), "the scripts' scene counts are the places' scene counts");

namespace {

// A sine of `turn` (radians) by its series, for tables made when the game is built.
constexpr double seriesSine(double turn) {
    constexpr double kPi = 3.14159265358979323846;
    while (turn > kPi) turn -= 2 * kPi;
    while (turn < -kPi) turn += 2 * kPi;
    double term = turn, sum = turn;
    for (int32_t n = 1; n < 12; ++n) {
        // Makes each term from the one before: n = 1 gives -x^3/6 and n = 2 gives x^5/120. The
        // turn is first brought within half a turn of zero, where these few terms are enough.
        term *= -turn * turn / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

struct RippleSine {
    int32_t v[256];
};
constexpr RippleSine makeRippleSine() {
    RippleSine t{};
    for (int32_t i = 0; i < 256; ++i) {
        const double s = 65536.0 * seriesSine(2.0 * 3.14159265358979323846 * i / 256.0);
        // The cast cuts towards zero, so half is added away from zero to round. Without it a peak
        // a hair under 65536 would become 65535 and fail the assert below.
        t.v[i] = int32_t(s < 0 ? s - 0.5 : s + 0.5);
    }
    return t;
}

}  // namespace

// The rippling picture's sine: 256 steps of a turn, scaled to 65536.
constexpr RippleSine kRippleSine = makeRippleSine();
static_assert(kRippleSine.v[64] == 65536 && kRippleSine.v[0] == 0 && kRippleSine.v[192] == -65536);

// The shift swings between -4 and 4 pixels, as 64 * 65536 / 2^20 is 4. The mask wraps the index to
// one turn, which spans 64 strips: strip 16 at phase 0 reads entry 64, the peak, and gives 4.
int16_t ending_ripple_shift(int32_t strip, int32_t phase) {
    return int16_t(64 * kRippleSine.v[(4 * strip + phase) & 255] / (1 << 20));
}

namespace {

// ---- The scripts of endings 1-19 ----------------------------------------------------------
//
// Each scene's layer 0 routine places the layer on a part of the ending's picture, spawns the
// scene's share of the ending's pictures and opens the scene's page; a flash (white) or a
// black-out closes one scene and opens the next. Layers 1 and 2 show their part in the scenes
// their mask names and are hidden in the others.

struct EndingPlan {
    int16_t pictures[16];
    // The lists are padded with zeros, and 0 is also a real picture and page number, so the counts
    // are what marks the end.
    uint8_t picture_count;
    int8_t pages[8];
    uint8_t page_count;
    int8_t flash_from[2];  // white flashes out of these scenes into the next (-1 none)
    int8_t black_from;     // a black-out out of this scene into the next (-1 none)
    // Bit n stands for scene n: 0x1a shows the upper layers in scenes 1, 3 and 4.
    uint16_t upper_scenes;  // the scenes that show layers 1 and 2
};

// Indexed by ending number, so the order must match ending_scripts. Ending 5 uses most of the
// fields: a flash from scene 10 into 11, a black-out from 6 into 7, pages for scenes 0-6, and
// upper layers in scenes 7-12.
constexpr EndingPlan kPlans[kEndings] = {
    {{168, 169, 170, 171, 172, 173, 174, 175, 176}, 9, {1, 2, 3, 4, 5}, 5, {-1, -1}, -1, 0x10},
    {{161, 163, 164, 166}, 4, {1, 2, 3, 4, 5}, 5, {0, -1}, -1, 0},
    {{123, 124, 125, 126, 127, 128}, 6, {1, 2, 3, 4, 5}, 5, {-1, -1}, -1, 0x1a},
    {{154, 155, 157, 158, 159, 160, 179}, 7, {1, 2, 3, 4, 5, 6}, 6, {2, -1}, -1, 0},
    {{93, 94, 95}, 3, {0, 1, 2}, 3, {-1, -1}, -1, 0x1c},
    {{9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 73}, 14, {0, 1, 2, 3, 4, 5, 6}, 7, {10, -1}, 6, 0x1f80},
    {{43, 44, 45, 46, 49, 152}, 6, {0, 1, 2, 3, 4, 5}, 6, {-1, -1}, -1, 0x0f},
    {{89, 90, 91}, 3, {1, 2, 3, 4}, 4, {-1, -1}, -1, 0x0a},
    {{70, 71, 72}, 3, {1, 2, 3, 4}, 4, {-1, -1}, -1, 0},
    {{36, 37, 38, 39, 40, 41, 42}, 7, {1, 2, 3, 4, 5, 6}, 6, {-1, -1}, -1, 0},
    {{76, 77, 78, 79, 80, 81, 82, 83, 92, 142, 156, 165}, 12, {1, 2, 3, 4, 5, 6}, 6, {-1, -1}, -1, 0x02},
    {{96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, 15, {0, 1, 2, 3, 4, 5}, 6, {-1, -1}, -1, 0x12},
    {{57, 59, 60, 61, 153}, 5, {1, 2, 3, 4, 5, 6}, 6, {2, -1}, -1, 0x01},
    {{52, 53, 54, 55, 74, 75}, 6, {0, 1, 2, 3, 4}, 5, {2, -1}, -1, 0x40},
    {{22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}, 14, {0, 1, 2, 3, 4, 5}, 6, {6, -1}, -1, 0x08},
    {{86, 87, 88}, 3, {1, 2, 3, 4, 5}, 5, {-1, -1}, 1, 0},
    {{0, 1, 2, 3, 4, 5, 6, 8, 129, 130, 131}, 11, {1, 2, 3, 5, 6, 7}, 6, {-1, -1}, -1, 0x0c},
    {{111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 162}, 13, {0, 1, 2, 4, 5, 6}, 6, {-1, -1}, -1, 0},
    {{132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 143, 144}, 12, {0, 1, 2, 3, 4, 5}, 6, {-1, -1}, -1, 0},
    {{56, 62, 63, 64, 65, 66, 67, 68, 69, 145, 146, 147, 148, 149}, 14, {1, 2, 3, 4, 5, 6}, 6, {-1, -1}, -1, 0x08},
};

enum SceneKind : uint8_t { kPlace, kFlashOut, kFlashIn, kBlackOut, kBlackIn };

constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
constexpr int16_t kFlashStart = 60;  // scene frames left when a flash or black-out starts
constexpr int16_t kFlashHold = 40;
constexpr int32_t kRippleStrips = 512, kRippleTop = 32, kRippleScreenFoot = 224;
constexpr uint32_t kRippleDepth = 83;  // just before layer 0, behind the pictures

BgLayer& layerRec(uint32_t n) {
    return gs().bg_layer_set[n % kBgLayers];
}
BgLayer& current() {
    return layerRec(gs().ending_layer_current);
}
EndingLayerWork& currentWork() {
    return gs().ending_layer_work[gs().ending_layer_current % kEndingLayers];
}

// Pixels to 16.16 fixed point. The shift is done unsigned because shifting a negative signed value
// left was undefined before C++20.
int32_t fix(int32_t pixels) {
    return int32_t(uint32_t(pixels) << 16);
}
// Drops the fraction and rounds down, so a small negative value becomes -1 and not 0.
int32_t pixel(int32_t v) {
    return v >> 16;
}

void layerShow(uint32_t n) {
    bg_enable_set(uint16_t(1u << n));
}

// An ending number outside the table: no layers, no scenes.
constexpr EndingScript kNoScript{};

const EndingScript& scriptOf(uint32_t e) {
    return e < kEndings ? ending_scripts[e] : kNoScript;
}

// Each table entry names the scene that fades out, and the one after it fades in: with flash_from
// 2, scene 2 is kFlashOut and scene 3 kFlashIn. `e` is not checked here; ending_dispatch lets no
// number outside the table get this far.
SceneKind sceneKind(uint32_t e, int32_t scene) {
    const EndingPlan& p = kPlans[e];
    for (const int8_t f : p.flash_from) {
        if (f < 0) continue;
        if (scene == f) return kFlashOut;
        if (scene == f + 1) return kFlashIn;
    }
    if (p.black_from >= 0) {
        if (scene == p.black_from) return kBlackOut;
        if (scene == p.black_from + 1) return kBlackIn;
    }
    return kPlace;
}

// The scene's share of the ending's pictures: the pictures in order, spread over the scenes.
void spawnScenePictures(uint32_t e, int32_t scene) {
    const EndingPlan& p = kPlans[e];
    const int32_t scenes = scriptOf(e).scene_count;
    // The end of one share is the start of the next, so no picture is lost or shown twice. With 4
    // pictures over 5 scenes, scene 0 gets 0 to 0, which is none, and scenes 1-4 get one each.
    const int32_t first = scene * p.picture_count / scenes, last = (scene + 1) * p.picture_count / scenes;
    for (int32_t k = first; k < last; ++k) effect_92_spawn_ending_picture(p.pictures[k]);
}
void openScenePage(uint32_t e, int32_t scene) {
    const EndingPlan& p = kPlans[e];
    // Scenes past the page list open no page, such as scenes 7-12 of ending 5.
    if (scene < p.page_count) effect_9f_spawn_ending_text(p.pages[scene]);
}

// Where a scene shows the ending's picture: the scene's window of the layer.
void scenePlace(BgLayer& l, uint32_t e, int32_t scene, int32_t layerNo) {
    const EndingWindow w = endingSceneWindow(e, uint32_t(scene), uint32_t(layerNo));
    l.pos_x = fix(endingWindowPosX(w));
    l.pos_y = fix(endingWindowPosY(w));
    // This fixed value becomes a plane scroll of 320 in ending_layer_disp_sync, whatever window
    // the scene shows.
    l.disp_x_copy = 512;
    l.disp_y_copy = 0;
}

// sub_step is the routine's place within the scene and goes back to 0 on a scene change, so the
// window, pictures and page are set up once per scene and not every frame.
void genericLayer0(uint32_t e, int32_t scene) {
    BgLayer& l = current();
    EndingLayerWork& w = currentWork();
    const SceneKind kind = sceneKind(e, scene);
    const bool white = kind == kFlashOut || kind == kFlashIn;
    const uint32_t colour = white ? kWhite : kBlack;
    auto place = [&] {
        scenePlace(l, e, scene, 0);
        layerShow(gs().ending_layer_current);
        spawnScenePictures(e, scene);
    };
    switch (kind) {
        case kPlace:
            if (l.sub_step != 0) return;
            place();
            openScenePage(e, scene);
            l.sub_step = 1;
            return;
        case kFlashOut:
        case kBlackOut:
            switch (l.sub_step) {
                case 0:
                    place();
                    openScenePage(e, scene);
                    l.sub_step = 1;
                    return;
                case 1:
                    if (gs().ending_scene_timer > kFlashStart) return;
                    // If the fade is not accepted, the step stays as it is and the start is tried
                    // again next frame.
                    if (!fade_program_start(white ? 3 : 1)) return;
                    gs().ending_skip_blocked = 1;
                    l.sub_step = 2;
                    return;
                case 2:
                    if (!ending_fade_wait()) return;
                    // The fall-through fills the screen in the same frame in which the fade ends,
                    // so the picture cannot show through for a frame. Counting 40 down below zero
                    // fills 41 frames.
                    w.count[0] = kFlashHold;
                    l.sub_step = 3;
                    [[fallthrough]];
                case 3:
                    scrn_fill_color(colour, 23);
                    if (--w.count[0] >= 0) return;
                    // characterScenes counts below zero on its next call and moves to the next
                    // scene, however much of the length was left.
                    gs().ending_scene_timer = 0;
                    l.sub_step = 4;
                    return;
                default:
                    scrn_fill_color(colour, 23);
                    return;
            }
        case kFlashIn:
        case kBlackIn:
            switch (l.sub_step) {
                case 0:
                    // Covers the screen on each frame until the fade-in is accepted, so the new
                    // picture does not appear before the fade can uncover it.
                    scrn_fill_color(colour, 23);
                    // A flash-out cut short by its scene's length is played out first.
                    if (!ending_fade_wait() || !fade_program_start(white ? 2 : 0)) return;
                    place();
                    gs().ending_skip_blocked = 1;
                    l.sub_step = 1;
                    return;
                case 1:
                    if (!ending_fade_wait()) return;
                    // Skipping is allowed again and the page opened only when the picture has
                    // fully come in.
                    gs().ending_skip_blocked = 0;
                    openScenePage(e, scene);
                    l.sub_step = 2;
                    return;
                default:
                    return;
            }
    }
}

// Ending 19's rippling picture: the background's picture drawn by itself as strips one pixel
// high, each shifted by the sine of its row and the phase. Strips below the screen are not drawn.
void rippleStep(uint32_t e, int32_t scene) {
    BgLayer& l = current();
    if (l.sub_step == 0) {
        const EndingWindow w = endingSceneWindow(e, uint32_t(scene), gs().ending_layer_current);
        l.pos_x = fix(endingWindowPosX(w));
        l.pos_y = fix(endingWindowPosY(w));
        l.disp_x_copy = 512;
        l.disp_y_copy = 0;
        l.sub_step = 1;
    }
    // Drawing stops while the display is off, but the phase below moves on.
    if (!gs().disp_off) {
        ppg_set_current_group(&gs().bg_picture_group);
        // The group's first texture (its list starts at the texture's number).
        const TextureList* list = gs().bg_picture_group.textures;
        const int32_t texture = list ? list->first : 0;
        const float z = gs().depth_table[kRippleDepth];
        // The strips would reach far below the screen; the second test ends the loop at row 224,
        // after 192 of the 512.
        for (int32_t k = 0; k < kRippleStrips && kRippleTop + k < kRippleScreenFoot; ++k) {
            const float shift = float(ending_ripple_shift(k, gs().ending_ripple_phase));
            const float y0 = float(kRippleTop + k), y1 = y0 + 1.0f;
            const float v0 = float(k) / kRippleStrips, v1 = float(k + 1) / kRippleStrips;
            // Four corners of x, y, z, u and v. The strip is 512 pixels wide, from shift - 64 to
            // shift + 448, and takes one 512th of the texture's height.
            const float block[20] = {shift - 64, y0, z, 0, v0, shift + 448, y0, z, 1, v0,
                                     shift - 64, y1, z, 0, v1, shift + 448, y1, z, 1, v1};
            ppg_draw_quad(block, kWhite, &gs().bg_picture_group, texture, 0);
        }
    }
    // The sine index uses the phase modulo 256, so a step of 2 brings the wave round every 128
    // frames. The modulo keeps the value well inside 16 bits.
    gs().ending_ripple_phase = int16_t((gs().ending_ripple_phase + 2) % 512);
}

void genericUpper(uint32_t e, int32_t scene) {
    BgLayer& l = current();
    // Tested before the mask, because this layer draws its picture itself in that scene and must
    // neither be hidden nor placed the usual way.
    if (e == 19 && scene == 3 && gs().ending_layer_current == 1) return rippleStep(e, scene);
    if (!(kPlans[e].upper_scenes >> scene & 1)) return ending_layer_hide();
    if (l.sub_step != 0) return;
    scenePlace(l, e, scene, int32_t(gs().ending_layer_current));
    layerShow(gs().ending_layer_current);
    l.sub_step = 1;
}

// ---- The particulars of endings 1-19 -----------------------------------------------------

// Cue steps of a scene, run in order on layer 0: after `delay` frames raise or clear
// `ending_cue`, or wait until the pictures have raised it and take it down.
enum class Cue : uint8_t { raise, clear, wait };
struct CueStep {
    uint8_t ending, scene;
    int16_t delay;
    Cue what;
};
// The steps of one scene must stand next to each other and in running order, since sceneCues
// returns just the first one and a count. In ending 3, scene 4 raises the cue after 240 frames and
// clears it 120 later.
constexpr CueStep kCueSteps[] = {
    {3, 4, 240, Cue::raise}, {3, 4, 120, Cue::clear}, {5, 8, 300, Cue::raise},
    {11, 1, 0, Cue::wait},   {11, 1, 60, Cue::raise}, {13, 6, 180, Cue::raise},
    {14, 6, 120, Cue::raise},
};

// The scene's cue steps: the first one and how many.
std::pair<const CueStep*, int16_t> sceneCues(uint32_t e, int32_t scene) {
    const CueStep* first = nullptr;
    int16_t n = 0;
    for (const CueStep& c : kCueSteps) {
        if (c.ending != e || c.scene != scene) continue;
        if (!first) first = &c;
        ++n;
    }
    return {first, n};
}

void cueSteps(uint32_t e, int32_t scene, EndingLayerWork& w) {
    const auto [steps, count] = sceneCues(e, scene);
    // Also covers scenes without cues, where count is 0 and `steps` is null. part_step and
    // part_timer are shared with the zoom and tile routines, so a scene can have cue steps or one
    // of those, not both.
    if (w.part_step >= count) return;
    const CueStep& c = steps[w.part_step];
    if (c.what == Cue::wait) {
        if (!gs().ending_cue) return;
        // Taking the cue down lets the next step raise it anew: in ending 11, scene 1 waits for
        // the pictures' cue, clears it and raises its own 60 frames later.
        gs().ending_cue = 0;
    } else {
        if (w.part_timer++ < c.delay) return;
        gs().ending_cue = c.what == Cue::raise ? 1 : 0;
    }
    ++w.part_step;
    w.part_timer = 0;
}

// A zoom in and back out around the screen's middle: 16 steps one every 4 frames, a hold, and
// the way back; ending 14 turns within a white flash instead of the hold.
constexpr int16_t kZoomSteps = 16, kZoomEvery = 4, kZoomHold = 120;
constexpr int16_t kZoomCentreX = 192, kZoomCentreY = 112;
enum ZoomStep : int16_t { kZoomIn, kZoomHolding, kFlashOutStart, kFlashOutWait, kFlashInWait, kZoomOut, kZoomDone };

// True on every fourth call, which paces the zoom in both directions.
bool zoomTick(EndingLayerWork& w) {
    if (++w.part_timer < kZoomEvery) return false;
    w.part_timer = 0;
    return true;
}

// part_count climbs to 16 on the way in and falls back to 0 on the way out, so both ways take the
// same steps. Each takes 64 frames, and with the hold of 120 the plain zoom lasts 248.
void zoomInOut(EndingLayerWork& w, bool flash) {
    switch (w.part_step) {
        case kZoomIn:
            if (!zoomTick(w)) return;
            bg_zoom_in_step(kZoomCentreX, kZoomCentreY, 1);
            if (++w.part_count < kZoomSteps) return;
            w.part_step = flash ? kFlashOutStart : kZoomHolding;
            return;
        case kZoomHolding:
            if (++w.part_timer < kZoomHold) return;
            w.part_timer = 0;
            w.part_step = kZoomOut;
            return;
        case kFlashOutStart:
            // A refused fade leaves part_step alone, so the start is tried again next frame. From
            // here until the flash is over, skipping is blocked.
            if (!fade_program_start(3)) return;
            gs().ending_skip_blocked = 1;
            w.part_step = kFlashOutWait;
            return;
        case kFlashOutWait:
            if (!ending_fade_wait()) return;
            fade_program_start(2);
            w.part_step = kFlashInWait;
            return;
        case kFlashInWait:
            if (!ending_fade_wait()) return;
            gs().ending_skip_blocked = 0;
            w.part_step = kZoomOut;
            return;
        case kZoomOut:
            if (!zoomTick(w)) return;
            bg_zoom_out_step(kZoomCentreX, kZoomCentreY, 1);
            if (--w.part_count > 0) return;
            bg_zoom_reset();
            w.part_step = kZoomDone;
            return;
        default:
            return;
    }
}

// Ending 14's tile animation: one of its two groups steps its row selector through a table, a
// step every 7 or 8 frames, 12 steps.
constexpr uint8_t kEnding14SelA[12] = {1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1, 0};
constexpr uint8_t kEnding14SelB[12] = {1, 2, 3, 4, 5, 6, 6, 6, 5, 4, 2, 0};
constexpr int16_t kTileSteps = 12;

void tileSelectorSteps(EndingLayerWork& w, bool groupB) {
    uint8_t& group = groupB ? gs().tile_anim_group_b : gs().tile_anim_group_a;
    uint8_t& sel = groupB ? gs().tile_anim_sel_b : gs().tile_anim_sel_a;
    group = 1;
    // Once the 12 steps are done the first test stops the timer too, and the selector stays at the
    // table's last value, 0. Group A takes 12 * 7 = 84 frames, group B 96.
    if (w.part_count >= kTileSteps || ++w.part_timer < (groupB ? 8 : 7)) return;
    w.part_timer = 0;
    sel = (groupB ? kEnding14SelB : kEnding14SelA)[w.part_count++];
}

// Ending 15's scenes 3-5: the animated tiles switch rows every 30 frames.
constexpr int16_t kRowToggle = 30;
void tileRowToggle(EndingLayerWork& w) {
    gs().tile_anim_sel = 1;
    // Row 0 is where the setup leaves it; the first call moves it to 1, and from then on it goes
    // back and forth between 1 and 2.
    if (gs().tile_anim_row == 0) gs().tile_anim_row = 1;
    if (++w.part_timer < kRowToggle) return;
    w.part_timer = 0;
    gs().tile_anim_row = uint8_t(gs().tile_anim_row == 1 ? 2 : 1);
}

// Ending 5's scenes 7-10 on layer 1: a fast pan across the picture's windows that wraps round,
// under a quake that every 4 frames adds the next offset to the layer's y. Scene 9 waits for
// scene 8's cue before it moves. Work: count 0 the quake's frames, 1 its index, 2 the base y.
constexpr int16_t kQuake[8] = {2, 4, -2, -4, -2, -4, 2, 4};

void panStep(BgLayer& l, EndingLayerWork& w, int32_t scene) {
    if (l.sub_step == 0) {
        if (scene == 9) {
            if (!gs().ending_cue) return;
            gs().ending_cue = 0;
        }
        scenePlace(l, 5, scene, 1);
        layerShow(1);
        w.count[0] = w.count[1] = 0;
        w.count[2] = int16_t(pixel(l.pos_y));
        w.acc = 0;
        l.sub_step = 1;
    }
    // y comes from the stored base and not from pos_y, which has the quake added. The tests below
    // compare it with exactly 768 and would miss with the quake in it.
    int32_t x = pixel(l.pos_x), y = w.count[2];
    if (scene == 10) {
        x += 24;
        // The row at 768 runs to x 704 and the row at 512 to 448. Past its end the pan restarts at
        // 192 in the other row.
        if (x >= (y == 768 ? 704 : 448)) {
            x = 192;
            y = y == 768 ? 512 : 768;
        }
    } else {
        x -= scene == 7 ? 10 : scene == 8 ? 6 : 16;
        if (x <= 192) {
            // Going left, the pan enters the other row at that row's right end: leaving 768 it
            // starts at 448 in row 512, and leaving 512 at 704 in row 768.
            x = y == 768 ? 448 : 704;
            y = y == 768 ? 512 : 768;
        }
    }
    if (++w.count[0] >= 4) {
        w.count[0] = 0;
        // The eight offsets add up to 0, so the sum returns to where it began every 32 frames and
        // the picture does not drift.
        w.acc += kQuake[w.count[1]];
        w.count[1] = int16_t((w.count[1] + 1) % 8);
    }
    w.count[2] = int16_t(y);
    l.pos_x = fix(x);
    l.pos_y = fix(y + w.acc);
    l.disp_x_copy = int16_t(x);
}

// Ending 10's layer 5: the plane of the pictures of scenes 1 and 2, placed on the scene's window
// and drifting left in scene 2, kept in step by the layer's own sync.
void layer5Step(uint32_t e, int32_t scene) {
    BgLayer& l = layerRec(5);
    if (scene != 1 && scene != 2) {
        // ending_layer_hide acts on ending_layer_current, which sceneParticulars has set to 5
        // before the call.
        if (scene > 2) ending_layer_hide();
        return;
    }
    if (l.sub_step == 0) {
        scenePlace(l, e, scene, 0);
        layerShow(5);
        l.sub_step = 1;
    } else if (scene == 2) {
        --l.disp_x_copy;
    }
    // Layer 5 lies beyond the script's layer count, so ending_layers_sync does not reach it and it
    // has to pass on its own position.
    ending_layer_disp_sync(5);
    ending_layer_plane_sync(5);
}

// The scene's own steps beyond the generic routines.
void sceneParticulars(uint32_t e, int32_t scene) {
    EndingLayerWork& w0 = gs().ending_layer_work[0];
    cueSteps(e, scene, w0);
    // part_step is cleared on each scene change, so ending 4 runs a whole zoom in each of scenes
    // 2, 3 and 4.
    if (e == 4 && scene >= 2) zoomInOut(w0, false);
    if (e == 14 && scene == 3) zoomInOut(w0, true);
    if (e == 14 && (scene == 0 || scene == 2)) tileSelectorSteps(w0, scene == 2);
    if (e == 15 && scene >= 3) tileRowToggle(w0);
    if (e == 10) {
        gs().ending_layer_current = 5;
        layer5Step(e, scene);
    }
}

bool panScene(uint32_t e, int32_t scene, uint32_t n) {
    return e == 5 && n == 1 && scene >= 7 && scene <= 10;
}

void genericScenes(uint32_t e) {
    const int32_t scene = gs().ending_scene;
    // The extra scene pieces of three endings.
    if (gs().ending_scene_timer == scriptOf(e).length[scene] - 1 && layerRec(0).sub_step == 0) {
        if (e == 4 && scene == 0) effect_ab_spawn();
        if (e == 7 && scene == 1) effect_6e_spawn();
        if (e == 12 && scene == 0) effect_98_spawn();
    }
    for (uint32_t n = 0; n < scriptOf(e).layers; ++n) {
        // Must be set before the layer's routine, because current(), currentWork() and
        // ending_layer_hide all go by it.
        gs().ending_layer_current = uint8_t(n);
        if (n == 0) genericLayer0(e, scene);
        else if (panScene(e, scene, n)) panStep(current(), currentWork(), scene);
        else genericUpper(e, scene);
    }
    sceneParticulars(e, scene);
}

// ---- Ending 0 ----------------------------------------------------------------------------


void e0Place(BgLayer& l, int32_t scene) {
    l.pos_x = fix(kEnding0ScenePos[scene][0]);
    l.pos_y = fix(kEnding0ScenePos[scene][1]);
    // Unlike scenePlace, the display copy takes the scene's own x here.
    l.disp_x_copy = kEnding0ScenePos[scene][0];
    l.disp_y_copy = 0;
}

// One bob step: the wait counts down; at 0 the index advances and its duration is the new wait.
// The offset of the index of the step (0 when the index did not move).
int16_t bobStep(uint32_t n) {
    int16_t& wait = gs().ending_bob_wait[n];
    int16_t& index = gs().ending_bob_index[n];
    if (--wait > 0) return 0;
    // With index 0 and wait 1, the wait reaches 0, the index becomes 1, the new wait is 4 and the
    // call returns -1. The next three calls return 0.
    index = int16_t((index + 1) % 32);
    wait = ending_bob_durations[index];
    return ending_bob_offsets[index];
}

// The waits bring the flash to the 1085th call of a scene scripted for 1140 frames. Lengthening
// them leaves the fade less room before the scene timer runs out, so the script's length has to
// grow with them.
void e0Scene1(BgLayer& l, EndingLayerWork&) {
    switch (l.sub_step) {
        case 0:
            e0Place(l, 1);
            layerShow(0);
            effect_92_spawn_ending_picture(169);
            effect_92_spawn_ending_picture(171);
            effect_9f_spawn_ending_text(2);
            l.timer = 360;
            l.sub_step = 1;
            return;
        case 1:
            if (--l.timer > 0) return;
            effect_92_spawn_ending_picture(170);
            l.timer = 120;
            l.sub_step = 2;
            return;
        case 2:
            // Testing before the decrement waits one call longer than the `--l.timer` form above:
            // 120 gives 121 calls here.
            if (l.timer-- > 0) return;
            gs().ending_skip_blocked = 1;
            l.timer = 180;
            l.sub_step = 3;
            return;
        case 3:
            if (--l.timer > 0) return;
            l.timer = 120;
            l.sub_step = 4;
            return;
        case 4:
            gs().ending_cue = 1;
            l.sub_step = 5;
            return;
        case 5:
            if (l.timer-- > 0) return;
            gs().fade_running = 0;
            l.timer = 300;
            l.sub_step = 6;
            return;
        case 6:
            if (l.timer-- > 0) return;
            if (!fade_program_start(3)) return;
            gs().ending_skip_blocked = 1;
            l.sub_step = 7;
            return;
        case 7:
            if (!ending_fade_wait()) return;
            l.timer = 40;
            l.sub_step = 8;
            [[fallthrough]];
        case 8:
            scrn_fill_color(kWhite, 23);
            if (l.timer-- > 0) return;
            gs().ending_scene_timer = 0;
            l.sub_step = 9;
            return;
        default:
            scrn_fill_color(kWhite, 23);
            return;
    }
}

// Ending 0's fourth scene: each layer starts at (256, y), then climbs for 301 frames at `rate`.
void e0Scene4Start(BgLayer& l, uint32_t n, int16_t y) {
    l.pos_x = fix(256);
    l.pos_y = fix(y);
    l.disp_x_copy = 256;
    l.disp_y_copy = y;
    layerShow(n);
}
// The rate is in 16.16 pixels a frame. Layer 0's 0x3A06 is about 0.227, which over 301 frames
// lifts it by some 68 pixels, from 112 to 180.
void e0Scene4Climb(BgLayer& l, EndingLayerWork& w, int32_t rate) {
    l.rate_y = rate;
    w.count[0] = 301;
    l.sub_step = 1;
}
// True while the climb lasts.
bool e0Scene4Climbing(BgLayer& l, EndingLayerWork& w) {
    // Returns true for 301 calls and false on the next one, which does not move the layer.
    if (w.count[0]-- <= 0) return false;
    l.pos_y += l.rate_y;
    l.disp_y_copy = int16_t(pixel(l.pos_y));
    return true;
}

void e0Scene4Layer0(BgLayer& l, EndingLayerWork& w) {
    switch (l.sub_step) {
        case 0:
            e0Scene4Start(l, 0, 112);
            effect_9f_spawn_ending_text(5);
            e0Scene4Climb(l, w, 0x3A06);
            return;
        case 1:
            if (e0Scene4Climbing(l, w)) return;
            effect_92_spawn_ending_picture(176);
            gs().ending_cue = 2;
            fade_start();
            // The second climb goes on from the 180 that the first one reached. It is summed in
            // w.acc and not in pos_y, so that the bob offset added to pos_y each frame does not
            // pile up.
            w.acc = fix(180);
            l.rate_y = 0x2BE2;
            w.count[1] = 420;
            gs().ending_bob_index[0] = 1;
            gs().ending_bob_wait[0] = 3;  // 2 once this frame's bob step has run
            l.sub_step = 2;
            [[fallthrough]];
        case 2: {
            w.acc += l.rate_y;
            l.pos_y = w.acc;
            // Tested before the count goes down, so the fade step runs on the last 30 calls of
            // this climb.
            if (w.count[1] < 30) fade_out(1, 8, 8);
            if (w.count[1]-- <= 0) {
                fade_fill(255, 8);
                fade_start();
                l.sub_step = 3;
            }
            l.pos_y += fix(bobStep(0));
            l.disp_y_copy = int16_t(pixel(l.pos_y));
            return;
        }
        default:
            fade_fill(255, 8);
            // The scene is over as soon as the screen is filled; the next characterScenes call
            // moves on to the finish.
            gs().ending_scene_timer = 0;
            l.pos_y = fix(248 + bobStep(0));
            l.disp_y_copy = int16_t(pixel(l.pos_y));
            return;
    }
}

void e0Scene4Layer1(BgLayer& l, EndingLayerWork& w) {
    switch (l.sub_step) {
        case 0:
            e0Scene4Start(l, 1, 0);
            effect_92_spawn_ending_picture(174);
            effect_92_spawn_ending_picture(175);
            e0Scene4Climb(l, w, 0x2C5F);
            return;
        case 1:
            if (e0Scene4Climbing(l, w)) return;
            gs().ending_bob_index[1] = 0;
            w.count[1] = 2;
            l.sub_step = 2;
            return;
        case 2:
            if (--w.count[1] > 0) return;
            gs().ending_bob_wait[1] = 30;
            l.sub_step = 3;
            return;
        default: {
            int16_t& wait = gs().ending_bob_wait[1];
            int16_t& index = gs().ending_bob_index[1];
            // The position is written only when the index moves and stays until the next move, so
            // each offset holds for its whole duration: index 2 keeps y at 46 for 4 frames.
            if (--wait > 0) return;
            index = int16_t((index + 1) % 32);
            wait = ending_bob_durations[index];
            l.pos_x = fix(256);
            l.pos_y = fix(48 + ending_bob_offsets[index]);
            l.disp_x_copy = 256;
            l.disp_y_copy = int16_t(48 + ending_bob_offsets[index]);
            return;
        }
    }
}

void ending0Layer0(int32_t scene) {
    BgLayer& l = current();
    EndingLayerWork& w = currentWork();
    switch (scene) {
        case 0:
        case 3:
            if (l.sub_step) return;
            e0Place(l, scene);
            layerShow(0);
            effect_92_spawn_ending_picture(scene == 0 ? 168 : 173);
            effect_9f_spawn_ending_text(scene == 0 ? 1 : 4);
            l.sub_step = 1;
            return;
        case 1:
            return e0Scene1(l, w);
        case 2:
            if (l.sub_step == 0) {
                // The scene before ended in white, so white is filled until the fade-in is
                // accepted; only then are the picture and layer set.
                scrn_fill_color(kWhite, 23);
                if (!fade_program_start(2)) return;
                e0Place(l, 2);
                layerShow(0);
                effect_92_spawn_ending_picture(172);
                gs().ending_skip_blocked = 1;
                l.sub_step = 1;
            } else if (l.sub_step == 1 && ending_fade_wait()) {
                gs().ending_skip_blocked = 0;
                effect_9f_spawn_ending_text(3);
                l.sub_step = 2;
            }
            return;
        default:
            return e0Scene4Layer0(l, w);
    }
}

void ending0Scenes() {
    const int32_t scene = gs().ending_scene;
    gs().ending_layer_current = 0;
    ending0Layer0(scene);
    gs().ending_layer_current = 1;
    // Hiding marks layer 1 with sub_step 1. The scene change clears that again, which lets the
    // fourth scene's routine begin at its step 0.
    if (scene < 4) ending_layer_hide();
    else e0Scene4Layer1(current(), currentWork());
}

// ---- The character routine ----------------------------------------------------------------

void characterSetUp(uint32_t e) {
    gs().ending_phase = 1;
    gs().ending_scene = 0;
    // Must come before ending_start: it zeroes the layer positions that ending_start then places,
    // and would wipe them if run after it.
    ending_bg_setup(e);
    gs().ending_scene_timer = scriptOf(e).length[0];
    ending_start();
    sound_request(scriptOf(e).music);
    if (e == 0) bg_enable_clear(2);
    if (e == 3) data_bank_load_for(0, 2);
}

void characterFinish(uint32_t e) {
    gs().ending_phase = 2;
    gs().ending_finished = 1;
    // Ending 0 has already faded in its last scene, so it fills and switches the layers off at
    // once. The others start a fade that ending_main waits for in step 5.
    if (e == 0) {
        fade_fill(255, 0);
        fade_start();
        ending_layers_sync();
        bg_enable_clear(0xF);
        return;
    }
    ending_fade_out();
    ending_layers_sync();
}

void characterScenes(uint32_t e) {
    const EndingScript& s = scriptOf(e);
    if (--gs().ending_scene_timer < 0) {
        // Leaves before the length is read, since the scene number is then one past the last
        // entry.
        if (++gs().ending_scene >= s.scene_count) return characterFinish(e);
        gs().ending_scene_timer = s.length[gs().ending_scene];
        for (uint32_t n = 0; n < kBgLayers; ++n) {
            layerRec(n).sub_step = 0;
            EndingLayerWork& w = gs().ending_layer_work[n % kEndingLayers];
            // count and acc are not cleared here, so a routine that uses them has to set them in
            // its own first step, as panStep does.
            w.part_step = w.part_timer = w.part_count = 0;
        }
        if (e == 14 && gs().bg_zoom != 64) bg_zoom_reset();  // a zoom cut short by a skip
        // Ending 4 starts zooming in this scene. Nothing in its remaining scenes lifts the block,
        // so a skip cannot cut a zoom short.
        if (e == 4 && gs().ending_scene == 2) gs().ending_skip_blocked = 1;
        if (e == 13 && gs().ending_scene == 1) {
            effect_92_spawn_ending_picture(50);
            effect_92_spawn_ending_picture(51);
        }
    }
    gs().ending_bg_phase = int16_t(endingSceneLight(e, uint32_t(gs().ending_scene)));
    if (e == 0) ending0Scenes();
    else genericScenes(e);
    ending_layers_sync();
}

void ending_table(uint32_t e) {
    switch (gs().ending_phase) {
        case 0: return characterSetUp(e);
        case 1: return characterScenes(e);
        default:
            if (e == 0) fade_fill(255, 0);
            else ending_layers_sync();
            return;
    }
}

void endingTextEnd() {
    effect_layer_request_end(4, 0x9f);
}

}  // namespace

// Puts the step and phase back to 0, where ending_run begins. It has to run before another ending,
// since the last step keeps ending_done at 1.
void ending_reset() {
    gs().ending_step = gs().ending_phase = gs().ending_scene = gs().ending_number = 0;
    gs().ending_finished = 0;
    gs().battle_frame_counter = 0;
    gs().ending_done = 0;
    gs().ending_skip_blocked = 0;
    gs().roll_step = 0;
    gs().roll_arg = 0;
}

int32_t ending_run(uint32_t ending) {
    ++gs().battle_frame_counter;
    // Clamped because the field has 16 bits: 65539 would otherwise be cut to 3 and play ending 3
    // instead of counting as outside the table.
    gs().ending_number = uint16_t(ending < 0xFFFF ? ending : 0xFFFF);
    ending_main();
    return gs().ending_done;
}

// An ending number outside the table has no character routine: its ending is over before any
// scene, and the frame goes on to the staff roll.
void ending_dispatch(uint32_t ending) {
    if (ending < kEndings) return ending_table(ending);
    gs().ending_phase = 2;
    gs().ending_finished = 1;
}

void ending_main() {
    const uint32_t e = gs().ending_number;
    if (gs().ending_step != 9) gs().pause_byte = 0xFF;
    switch (gs().ending_step) {
        case 0:
            gs().ending_step = 1;
            wipe_out_wait(0);
            bg_enable_clear(0x7);
            screen_reset();
            gs().screen_wait = 29;
            // Phase 0: the setup and loading are done while the screen is cleared.
            ending_dispatch(e);
            return;
        case 1:
            wipe_out_wait(0);
            // The first test keeps a wait of 0 from wrapping below zero. Starting from 29, the
            // 29th call goes on.
            if (gs().screen_wait && --gs().screen_wait) return;
            gs().ending_step = 2;
            wipe_start(0);
            // Runs the first scene once before the wipe opens, so its picture is in place. Step 2
            // does not call the scenes, so their timer stands still until the wipe is done.
            ending_dispatch(e);
            return;
        case 2:
            if (!wipe_in_wait(0)) return;
            gs().ending_step = 3;
            gs().side_end[gs().player_side & 1] = 0;
            return;
        case 3:
            ending_dispatch(e);
            if (gs().ending_finished) {
                gs().ending_step = 4;
                gs().ending_skip_blocked = 1;
                endingTextEnd();
                bgm_fade_out(273);
            } else if (ending_skip_pressed()) {
                // The second dispatch in this frame takes the timer below zero and changes the
                // scene at once. The end request for the old text goes first, ahead of the page
                // the new scene may open. A skip out of the last scene sets ending_finished, which
                // the next frame picks up.
                gs().ending_scene_timer = 0;
                endingTextEnd();
                ending_dispatch(e);
            }
            return;
        case 4:
            gs().ending_step = 5;
            return;
        case 5:
            // This call also drives the fade that characterFinish started, so the step has to be
            // run every frame until it returns 1.
            if (!ending_fade_wait()) return;
            ++gs().ending_scene;
            scrn_fill_color(kBlack, 18);
            if (e == 4) bg_zoom_reset();
            // There is no step 6; that value would fall to the default and end everything at once.
            gs().ending_step = 7;
            gs().ending_skip_blocked = 1;
            layerRec(0).pos_x = fix(256);
            layerRec(0).pos_y = 0;
            layerRec(0).disp_x_copy = 512;
            layerRec(0).disp_y_copy = 0;
            ending_layers_sync();
            bg_enable_clear(0xF);
            return;
        case 7:
            gs().ending_step = 8;
            scrn_fill_color(kBlack, 18);
            fade_program_start(6);
            gs().ending_skip_blocked = 1;
            return;
        case 8:
            if (!ending_fade_wait()) return;
            gs().ending_step = 9;
            gs().ending_skip_blocked = 0;
            // The layers are given up only after the fade is over, just before the staff roll
            // takes the screen.
            bg_layers_release();
            return;
        case 9:
            bg_layer_matrix(5);
            gs().pause_byte = 0;
            if (staff_roll(0)) gs().ending_step = 10;
            return;
        case 10: {
            gs().ending_step = 11;
            const uint32_t side = gs().deciding_side & 1;
            NameEntryWork& w = gs().name_entry_work[side];
            if (w.cursor > 0) {
                gs().ending_entry_seen[side] = 1;
                w.cursor = 0;
                // The scene timer is used again as the closing wait: 180 here, 60 when the cursor
                // is at 0. The music fade is started only if none is under way.
                gs().ending_scene_timer = 180;
                if (bgm_fading() != 1) bgm_fade_out(182);
            } else {
                gs().ending_scene_timer = 60;
                if (bgm_fading() != 1) bgm_fade_out(546);
            }
            return;
        }
        case 11:
            if (--gs().ending_scene_timer >= 0) return;
            gs().ending_step = 12;
            gs().ending_done = 1;
            return;
        default:
            // Keeps reporting the end on every further call until ending_reset.
            gs().ending_done = 1;
            return;
    }
}

void ending_bg_setup(uint32_t ending) {
    const uint32_t e = ending % kEndings;
    bg_plane_scroll_clear_all();
    bg_layer_pos_clear_all();
    bg_zoom_reset();
    gs().bg_enable = gs().bg_enable_shown = 0;
    gs().ending_number = uint16_t(e);
    gs().ending_char = uint8_t(e);
    gs().bg_layer_count = scriptOf(e).layers;
    gs().bg_gfx_layer_count = scriptOf(e).gfx_layers;
    gs().bg_tiles_off = 0;
    gs().tile_anim_group_a = gs().tile_anim_group_b = gs().tile_anim_sel_a = gs().tile_anim_sel_b = 0;
    gs().tile_anim_row = gs().tile_anim_sel = 0;
    gs().bg_ending_picture = uint8_t(e);
    bg_gfx_load_ending(e);
    ending_gfx_load();
    gs().bg_half_width = 192;
    gs().stage_disp_offset_y = 40;
    // Clears every layer and not just those of the script, because ending 10 also uses layer 5 and
    // ending_start places layer 3.
    for (uint32_t n = 0; n < kBgLayers; ++n) {
        BgLayer& l = layerRec(n);
        l.step = l.sub_step = 0;
        l.start_x = l.start_y = 0;
        l.shift = 0;
        l.pos_x = l.pos_y = l.scroll_x = l.scroll_y = 0;
        l.disp_x = l.disp_y = 0;
        l.disp_x_copy = l.disp_y_copy = 0;
        gs().ending_layer_work[n] = EndingLayerWork{};
    }
    for (uint32_t n = 0; n < scriptOf(e).layers; ++n) layerRec(n).layer_no = uint16_t(n);
}

void ending_start() {
    gs().bg_zoom_active = 0;
    gs().bg_scroll_limit = 6;
    gs().bg_quake_x = gs().bg_quake_y = 0;
    gs().ending_cue = 0;
    gs().ending_bg_phase = gs().ending_bg_count_a = gs().ending_bg_count_b = 0;
    gs().ending_ripple_phase = 0;
    for (uint32_t n = 0; n < scriptOf(gs().ending_number).layers; ++n) {
        BgLayer& l = layerRec(n);
        l.pos_x = fix(512);
        l.pos_y = 0;
        l.disp_x_copy = 512;
        l.disp_y_copy = 0;
    }
    // Layer 3 is beyond the script's layers, so its scroll is set here by hand, with the values
    // the sync would give: 512 - 192 = 320 across, and 0 + 16 down on plane 4.
    BgLayer& l3 = layerRec(3);
    l3.pos_x = fix(512);
    l3.pos_y = 0;
    l3.disp_x = 320;
    l3.disp_y = 0;
    bg_set_plane_scroll(4, 320, 16);
    bg_set_layer_pos(3, 320, 0);
    effect_95_spawn();
    ending_text_select(int16_t(gs().ending_number));
}

void ending_layers_sync() {
    for (uint32_t n = 0; n < scriptOf(gs().ending_number).layers; ++n) {
        BgLayer& l = layerRec(n);
        // pos_x is the middle of the view and the layer wants its left edge, half of 384 pixels
        // away: 512 becomes 320.
        bg_set_layer_pos(n, pixel(l.pos_x) - 192, pixel(l.pos_y));
        l.scroll_x = l.pos_x;
        l.scroll_y = l.pos_y;
        ending_layer_disp_sync(n);
        ending_layer_plane_sync(n);
    }
}

void ending_layer_disp_sync(uint32_t n) {
    BgLayer& l = layerRec(n);
    // Works from the copies and not from pos_x, so a scene can scroll the plane apart from the
    // layer's position.
    l.disp_x = int16_t(l.disp_x_copy - 192);
    l.disp_y = l.disp_y_copy;
}

void ending_layer_plane_sync(uint32_t n) {
    const BgLayer& l = layerRec(n);
    bg_set_plane_scroll(n + 1, l.disp_x, l.disp_y + 16);
}

void ending_layer_hide() {
    BgLayer& l = current();
    // sub_step serves as a mark that the layer was hidden, so the bit is cleared once per scene. A
    // layer that has already begun its scene is left alone.
    if (l.sub_step) return;
    l.sub_step = 1;
    bg_enable_clear(uint16_t(1u << gs().ending_layer_current));
}

void ending_fade_out() {
    fade_program_start(7);
    gs().pause_byte = 1;
    gs().ending_skip_blocked = 1;
}

// Besides testing the fade, each call moves a running one on by a step, so it should be called
// once a frame; a second call would run the fade faster. With no fade running it returns 1
// straight away.
int32_t ending_fade_wait() {
    if (!gs().fade_running) return 1;
    fade_preset_step();
    gs().pause_byte = 1;
    return 0;
}

int32_t ending_skip_pressed() {
    if (gs().ending_skip_blocked) return 0;
    const bool second = (gs().deciding_side & 1) != 0;
    const uint16_t now = second ? gs().p2sw : gs().p1sw;
    const uint16_t before = second ? gs().p2sw_prev : gs().p1sw_prev;
    // Takes only buttons that are down now and were up before, so holding one skips a single
    // scene: 0x0010 in both words gives 0. Just the deciding side's buttons are read.
    return (now & 0x0770 & ~before) ? 1 : 0;
}
