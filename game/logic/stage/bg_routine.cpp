/*
 * Runs one frame of the background chosen by bg_no, as small state machines kept in the layer
 * records: step 0 places a layer, later steps run it, and sub_step counts inside an entrance. The
 * shared step calls take no layer, so use() has to select one before them. Most backgrounds are
 * rows of data that plainRoutine interprets; 0, 9, 20 and 21 have code of their own. Layer 1 is
 * stepped first, since others can depend on what it set, and each routine ends by handing the
 * layers to the render planes.
 */
#include "game/logic/stage/bg_routine.h"

#include "game/logic/flow/services.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr int32_t fix(double v) {
    // Truncates toward zero; 0.875 becomes 57344.
    return int32_t(v * 65536.0);
}

int16_t pixel(int32_t v) {
    return int16_t(v >> 16);
}

int32_t whole(int32_t px) {
    return int32_t(uint32_t(px) << 16);
}

void setPixel(int32_t& v, int32_t px) {
    // Replaces the pixel but keeps the fraction: 464 written over 1.5 gives 464.5.
    v = int32_t((uint32_t(px) << 16) | (uint32_t(v) & 0xFFFF));
}

BgLayer& use(uint32_t n) {
    gs().bg_current_layer = &gs().bg_layer_set[n];
    return *gs().bg_current_layer;
}

// The plain place step at x.
void place(BgLayer& l, int16_t x) {
    // Leaving step 0 makes the placement happen once; a caller that wants to skip a state
    // overwrites step afterwards. Heights, sub_step and rates stay as they were.
    ++l.step;
    l.start_x = x;
    setPixel(l.pos_x, x);
    l.scroll_x = l.pos_x;
    l.shift = 0;
}

void setHeight(BgLayer& l, int16_t y) {
    l.start_y = y;
    l.pos_y = l.scroll_y = whole(y);
}

void spawnAll(const BgSpawn* list, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bg_scenery_spawn(list[i]);
}

void tail(bool zoom) {
    // Zoom control reads layer 1's scroll_x for its centre, so it runs while that still holds what
    // the layer steps left, before the quake call.
    if (zoom) bg_zoom_control();
    bg_layers_apply_quake();
    bg_planes_update();
}

// An extra layer: rates and height limit of its own, shown by itself.
struct Extra {
    uint8_t layer;
    int32_t rate_x, rate_y;
    int16_t max_y;
};

void extraPlace(const Extra& e, int16_t x) {
    // Rates and height limit are stored in the record here, once, because the parallax calls in
    // extraRun get no arguments and later frames do not store them again.
    BgLayer& l = gs().bg_layer_set[e.layer];
    ++l.step;
    l.start_x = x;
    setPixel(l.pos_x, x);
    l.scroll_x = l.pos_x;
    l.shift = 0;
    l.start_y = 0;
    setPixel(l.pos_y, 0);
    l.layer_no = e.layer;
    l.max_y = e.max_y;
    l.rate_x = e.rate_x;
    l.rate_y = e.rate_y;
    bg_layer_show(e.layer);
}

void extraRun(const Extra& e) {
    use(e.layer);
    bg_parallax_x();
    bg_parallax_y();
    bg_layer_show(e.layer);
}

void extraStep(const Extra& e, int16_t x) {
    BgLayer& l = use(e.layer);
    if (l.step == 0) extraPlace(e, x);
    else extraRun(e);
}

// ---- The family of plain backgrounds -----------------------------------------------------------

enum Flag : uint32_t {
    kWait = 1,           // layers 1 and 0 wait one frame after placing
    kLowTail = 2,        // the tail hands over 8 lines lower
    kSplitTail = 4,      // the tail hands over layer 1, layer 0 low, then layer 2
    kClearBoth = 8,      // both placements clear sub_step and the heights
    kClearSub = 16,      // both placements clear sub_step, layer 1's also the heights
    kHigh = 32,          // layers 0 and 2 placed at height 16, layer 0 shifted
    kClearHold = 64,     // the main placement clears bg_hold
    kLayer2Far = 128,    // layer 2 runs as a far layer with the layer rows' rates
    kAllAt464 = 256,     // every layer starts at x 464
    kSpawnAtFar = 512,   // the scenery comes with layer 0's placement
};

// The counts, not the array sizes, decide how many entries are used, so they must match the lists.
struct Plain {
    uint32_t flags;
    BgSpawn main[10];
    uint8_t mainCount;
    BgSpawn far[4];
    uint8_t farCount;
    Extra extra[3];
    uint8_t extraCount;
};

constexpr BgSpawn set(uint8_t e, int16_t arg = 0) {
    return {kBgSpawnSet, e, arg, 0};
}
constexpr BgSpawn one(uint8_t e, int16_t arg = 0) {
    return {kBgSpawnSingle, e, arg, 0};
}
constexpr BgSpawn object(int16_t sub) {
    return {kBgSpawnObject, 0x5e, sub, 0};
}
constexpr Extra extra(uint8_t layer, double rx, double ry, int16_t maxY) {
    return {layer, fix(rx), fix(ry), maxY};
}

// The main list is empty and the spawns sit in the far list, so the scenery appears when layer 0
// is placed, after layer 1.
const Plain kPlain1 = {kSpawnAtFar, {}, 0, {one(0x07), set(0x05), set(0x06), one(0x0b)}, 4,
                       {extra(2, 0.6875, 0.875, 240)}, 1};
// kLayer2Far already drives layer 2, so the extra takes layer 5. An extra on layer 2 would find
// step past 0 and never store its rates.
const Plain kPlain2 = {kLayer2Far | kSplitTail, {set(0x06), one(0x4e)}, 2, {}, 0,
                       {extra(5, 0.875, 0.875, 240)}, 1};
const Plain kPlain3 = {0, {set(0x05), set(0x06), one(0x47), one(0xd4)}, 4, {}, 0, {}, 0};
const Plain kPlain4 = {kWait | kLowTail | kSpawnAtFar, {}, 0,
                       {set(0x0c, 1), set(0x06), set(0x2c, 3), one(0x35)}, 4, {}, 0};
const Plain kPlain5 = {0, {set(0x05), set(0x06)}, 2, {}, 0, {extra(2, 0.875, 0.875, 240)}, 1};
const Plain kPlain6 = {kClearBoth, {set(0x05), one(0x3c, 0), one(0x3c, 1), set(0x2c, 1), one(0x18)}, 5, {}, 0,
                       {extra(2, 1.03125, 1.0, 240)}, 1};
const Plain kPlain7 = {kLayer2Far | kHigh, {set(0x06), object(3), one(0xc6)}, 3, {}, 0,
                       {extra(5, 0.875, 0.96875, 192)}, 1};
const Plain kPlain8 = {0, {set(0x05), set(0x06), set(0x2c, 0), one(0x15, 0)}, 4, {}, 0,
                       {extra(2, 0.75, 0.984375, 240), extra(5, 0.6875, 0.984375, 240),
                        extra(6, 0.4375, 0.94140625, 240)}, 3};
const Plain kPlain10 = {kClearSub, {set(0x05), set(0x06), set(0x2c, 5)}, 3, {one(0x1d)}, 1, {}, 0};
const Plain kPlain12 = {0, {set(0x05), set(0x06), one(0x37), set(0x0c, 2)}, 4, {}, 0,
                        {extra(2, 0.75, 1.0, 240), extra(6, 0.5625, 1.0, 240), extra(5, 1.125, 1.0, 240)}, 3};
const Plain kPlain13 = {0, {set(0x05)}, 1, {}, 0, {extra(2, 0.875, 0.875, 208)}, 1};
const Plain kPlain14 = {kClearHold, {set(0x06), set(0x0c, 0)}, 2, {}, 0, {extra(2, 0.625, 0.875, 240)}, 1};
const Plain kPlain15 = {0,
                        {set(0x05), set(0x0c, 5), set(0x06), set(0x2c, 8), one(0x19, 0), object(0), object(1),
                         one(0xb8), one(0x55)},
                        9, {}, 0, {extra(2, 0.9375, 0.9375, 240)}, 1};
const Plain kPlain16 = {0, {set(0x05), set(0x06), set(0x2c, 2), one(0x13), object(2)}, 5, {}, 0,
                        {extra(2, 1.125, 1.0, 240)}, 1};
const Plain kPlain17 = {0, {set(0x05), set(0x06), one(0x16), set(0x2c, 4)}, 4, {}, 0,
                        {extra(2, 0.875, 0.875, 240)}, 1};
const Plain kPlain19 = {kAllAt464, {set(0x05), set(0x06), one(0xd6), set(0x2c, 6), set(0x0c, 3)}, 4 + 1, {}, 0,
                        {extra(2, 0.8125, 0.875, 240)}, 1};

void plainPlace(const Plain& p, BgLayer& l, bool main) {
    const int16_t x = (p.flags & kAllAt464) ? 464 : 512;
    place(l, x);
    if (p.flags & kClearBoth) {
        l.sub_step = 0;
        l.pos_y = l.scroll_y = 0;
    }
    if (p.flags & kClearSub) {
        l.sub_step = 0;
        if (main) l.pos_y = l.scroll_y = 0;
    }
    if (!main && (p.flags & kHigh)) {
        // Has to follow place, which sets shift to 0.
        setHeight(l, 16);
        l.shift = 1;
    }
    if (main && (p.flags & kClearHold)) gs().bg_hold = 0;
    if (main) spawnAll(p.main, p.mainCount);
    else spawnAll(p.far, p.farCount);
}

// Steps of layers 1 and 0: place, (wait,) run.
void plainLayer(const Plain& p, uint32_t n) {
    BgLayer& l = use(n);
    const bool main = n == 1;
    // Without kWait a layer runs from step 1. With it, step 1 only counts on and running starts at
    // step 2, one frame later.
    const uint16_t run = (p.flags & kWait) ? 2 : 1;
    if (l.step == 0) {
        plainPlace(p, l, main);
    } else if (l.step < run) {
        ++l.step;
    } else if (main) {
        bg_main_layer_step();
    } else {
        bg_far_layer_step();
    }
}

void plainRoutine(const Plain& p) {
    plainLayer(p, 1);
    plainLayer(p, 0);
    if (p.flags & kLayer2Far) {
        BgLayer& l = use(2);
        if (l.step == 0) {
            place(l, 512);
            if (p.flags & kHigh) setHeight(l, 16);
        } else {
            bg_far_layer_step();
        }
    }
    for (uint32_t i = 0; i < p.extraCount; ++i) extraStep(p.extra[i], (p.flags & kAllAt464) ? 464 : 512);
    // Wins over kLowTail if both are set. All three tails keep the same order: zoom control,
    // quake, planes.
    if (p.flags & kSplitTail) {
        bg_zoom_control();
        bg_layers_apply_quake();
        bg_plane_update(1);
        bg_plane_update_low(0);
        bg_plane_update(2);
    } else if (p.flags & kLowTail) {
        bg_zoom_control();
        bg_layers_apply_quake();
        bg_planes_update_low();
    } else {
        tail(true);
    }
}

// ---- Background 0: the opening pan ------------------------------------------------------------

void panOffset(BgLayer& l) {
    // The offset scales with the layer's own rate, so layers of different speed come back
    // together: at rate 0.5 it is 112 pixels, which 224 frames of 0.5 bring back to 464. rate_x
    // must be set beforehand, as place does not set it.
    if (gs().player_work[0].char_id == 0) {
        l.pan_dir = 0;
        l.pos_x += l.rate_x * 224;
    } else {
        l.pan_dir = 1;
        l.pos_x -= l.rate_x * 192;
    }
    l.scroll_x = l.pos_x;
}

void bg0SetupMain(BgLayer& l) {
    place(l, 464);
    // Kept for bg0SetupFar, which reads it later in the same frame, so layer 1 must be set up
    // first.
    gs().stage_flow_hold = flow_hold_active() ? 1 : 0;
    if (!gs().stage_flow_hold) gfx_group_load(16);
    static const BgSpawn kSpawn[] = {set(0x06), set(0x2c, 7), one(0x3c, 2)};
    spawnAll(kSpawn, 3);
    if (gs().bg_stage_variant != 0 || gs().stage_flow_hold) {
        l.step = 2;
        return;
    }
    panOffset(l);
}

void bg0SetupFar(BgLayer& l) {
    place(l, 464);
    if (gs().stage_flow_hold) {
        l.step = 2;
        gs().bg_hold = 0;
        return;
    }
    // Makes bg_zoom_control return early, so no zoom starts during the pan. bg0Pan clears it at
    // the end.
    gs().bg_hold = 1;
    panOffset(l);
}

void bg0Pan(BgLayer& l) {
    // sub_step must be 0 on entry, and place does not clear it. One frame sets the timer, 30 count
    // it down, and then the layer moves by rate_x a frame. The frame after arrival releases the
    // hold and selects the normal run.
    switch (l.sub_step) {
    case 0:
        l.timer = 30;
        l.sub_step = 1;
        break;
    case 1:
        if (--l.timer <= 0) l.sub_step = 2;
        break;
    case 2: {
        bool arrived;
        if (l.pan_dir == 1) {
            l.scroll_x += l.rate_x;
            arrived = pixel(l.scroll_x) > 464;
        } else {
            l.scroll_x -= l.rate_x;
            arrived = pixel(l.scroll_x) < 464;
        }
        // Only the shown x moves; the position keeps the start until the layer arrives.
        if (arrived) {
            // The arrival test is strict, so the layer goes past 464 and is set back: from 688 at
            // rate 1, the 224th move reaches 464, the 225th reaches 463 and ends the pan.
            l.scroll_x = whole(464);
            l.sub_step = 3;
            l.pos_x = l.scroll_x;
        }
        break;
    }
    default:
        gs().bg_hold = 0;
        l.step = 2;
        break;
    }
}

void bg0() {
    BgLayer& main = use(1);
    switch (main.step) {
    case 0: bg0SetupMain(main); break;
    case 1: bg0Pan(main); break;
    default: bg_main_layer_step(); break;
    }
    BgLayer& far = use(0);
    switch (far.step) {
    case 0: bg0SetupFar(far); break;
    case 1: bg0Pan(far); break;
    default: bg_far_layer_step(); break;
    }
    tail(true);
}

// ---- Background 9: the vertical entrance -------------------------------------------------------

const Extra kBg9Extra[3] = {extra(2, 0.75, 1.0, 240), extra(6, 0.5625, 1.0, 240), extra(5, 1.125, 1.0, 240)};

bool motionStopped() {
    return gs().ko_slow_count != 0 || gs().scene_freeze != 0;
}

void bg9EntranceSetup(BgLayer& l) {
    // Runs after the placement and needs rate_y, since the start height is derived from it: 192
    // pixels at rate 1. Without char_id 9 on either side, or with a nonzero variant, the layer
    // goes straight to its normal run.
    const bool nine = gs().player_work[0].char_id == 9 || gs().player_work[1].char_id == 9;
    if (!nine || gs().bg_stage_variant != 0) {
        l.step = 2;
        return;
    }
    l.step = 1;
    l.pos_y = l.scroll_y = l.rate_y * 192;
}

uint32_t bg9Side() {
    // Picks whose intro signal starts the entrance. If both players have char_id 9, side 0 counts
    // unless intro_mirror[0] is set.
    const bool first = gs().player_work[0].char_id == 9, second = gs().player_work[1].char_id == 9;
    if (second && (!first || gs().intro_mirror[0])) return 1;
    return 0;
}

void bg9Entrance(BgLayer& l) {
    if (motionStopped()) return;
    switch (l.sub_step) {
    case 0:
        if (gs().intro_signal[bg9Side()]) l.sub_step = 1;
        break;
    case 1:
        // Start height and speed both scale with rate_y, which keeps the layers in step. At rate
        // 1, 19 moves bring 192 down to 2, and the 20th gives -8, which is set to 0.
        l.pos_y -= 10 * l.rate_y;
        l.scroll_y = l.pos_y;
        if (pixel(l.pos_y) <= 0) {
            l.pos_y = l.scroll_y = 0;
            l.sub_step = 2;
        }
        break;
    default:
        if (gs().intro_progress == 2) {
            l.step = 2;
            // bg9Rise moves the layers only while layer 1's sub_step is 0, so it is cleared before
            // the normal run.
            l.sub_step = 0;
            l.pos_y = l.scroll_y = 0;
        }
        break;
    }
}

void bg9Layer(uint32_t n) {
    BgLayer& l = use(n);
    switch (l.step) {
    case 0:
        place(l, 512);
        if (n == 1) {
            static const BgSpawn kSpawn[] = {set(0x05), set(0x06), one(0x44)};
            spawnAll(kSpawn, 3);
        }
        bg9EntranceSetup(l);
        break;
    case 1: bg9Entrance(l); break;
    default:
        if (n == 1) bg_main_layer_step();
        else bg_far_layer_step();
        break;
    }
}

void bg9Rise(uint32_t n, bool main) {
    BgLayer& l = gs().bg_layer_set[n];
    if (main) {
        // Only state 2 moves the layers; other nonzero states hold them still. Starting from 0,
        // layer 1 climbs 10 pixels a frame, passes 176 at 180 on the 18th move, and sets state 3,
        // which ends the rise for every layer.
        if (l.sub_step == 0 && gs().bg9_rise_state == 2 && !motionStopped()) {
            l.pos_y += whole(10);
            l.scroll_y = l.pos_y;
            if (pixel(l.pos_y) > 176) {
                l.sub_step = 1;
                gs().bg9_rise_state = 3;
            }
        }
    } else if (gs().bg9_rise_state == 2 && !motionStopped() && gs().bg_layer_set[1].sub_step == 0) {
        // Climbs in proportion to the layer's own rate, 5 pixels a frame at rate 0.5. It stops
        // when layer 1 does, so layer 1 has to be stepped earlier in the frame.
        l.pos_y += 10 * l.rate_y;
        l.scroll_y = l.pos_y;
    }
}

void bg9() {
    if (gs().bg9_rise_state)
        bg9Rise(1, true);
    else bg9Layer(1);
    if (gs().bg9_rise_state)
        bg9Rise(0, false);
    else bg9Layer(0);
    for (const Extra& e : kBg9Extra) {
        BgLayer& l = use(e.layer);
        if (gs().bg9_rise_state) {
            bg9Rise(e.layer, false);
            bg_layer_show(e.layer);
        } else if (l.step == 0) {
            // extraPlace stores rate_y, which the entrance setup multiplies, so this order is
            // fixed.
            extraPlace(e, 512);
            bg9EntranceSetup(l);
        } else if (l.step == 1) {
            bg9Entrance(l);
            bg_layer_show(e.layer);
        } else {
            extraRun(e);
        }
    }
    tail(true);
}

// ---- Backgrounds 20 and 21: the last stages ----------------------------------------------------

void followRun() {
    bg_follow_players();
    bg_vertical_follow();
}

void lastTail() {
    // Layer 2 has no run step in backgrounds 20 and 21, so it is placed and handed over here each
    // frame, before the quake call. Zoom control is not called.
    bg_layer_place(2);
    bg_plane_update(2);
    bg_layers_apply_quake();
    bg_planes_update();
}

void bg20() {
    const bool side = gs().flow_side_byte != 0;
    // Layer 1 takes the far step here and layer 0 follows the players, the reverse of background
    // 21.
    BgLayer& l1 = use(1);
    if (l1.step == 0) place(l1, side ? 521 : 453);
    else bg_far_layer_step();
    BgLayer& l0 = use(0);
    if (l0.step == 0) {
        place(l0, side ? 521 : 453);
        gs().bg_hold = 0;
        bg_scenery_spawn(set(0x05));
    } else {
        followRun();
    }
    BgLayer& l2 = use(2);
    if (l2.step == 0) place(l2, side ? 525 : 452);
    lastTail();
}

void bg21() {
    const bool side = gs().flow_side_byte != 0;
    BgLayer& l1 = use(1);
    if (l1.step == 0) {
        place(l1, 512);
        // start_x keeps the 512 that place stored; only the position and the scroll begin away
        // from it.
        setPixel(l1.pos_x, side ? 491 : 547);
        l1.scroll_x = l1.pos_x;
        gs().bg_hold = 0;
        // Built on the spot rather than static, because one entry depends on whether player 0 is
        // human at this moment.
        const BgSpawn spawn[] = {
            set(0x05),
            set(0x0c, 4),
            {kBgSpawnOverlay, 0x23, 2, int16_t(gs().player_work[0].human ? 0 : 1)},
            {kBgSpawnOverlay, 0x23, 12, 2},
            {kBgSpawnOverlay, 0x23, 18, 3},
            {kBgSpawnOverlay, 0x23, 2, 4}};
        spawnAll(spawn, 6);
    } else {
        followRun();
    }
    BgLayer& l0 = use(0);
    if (l0.step == 0) {
        place(l0, 512);
        setPixel(l0.pos_x, side ? 501 : 529);
        l0.scroll_x = l0.pos_x;
    } else {
        bg_far_layer_step();
    }
    BgLayer& l2 = use(2);
    if (l2.step == 0) place(l2, 512);
    lastTail();
}

void bg1() { plainRoutine(kPlain1); }
void bg2() { plainRoutine(kPlain2); }
void bg3() { plainRoutine(kPlain3); }
void bg4() { plainRoutine(kPlain4); }
void bg5() { plainRoutine(kPlain5); }
void bg6() { plainRoutine(kPlain6); }
void bg7() { plainRoutine(kPlain7); }
void bg8() { plainRoutine(kPlain8); }
void bg10() { plainRoutine(kPlain10); }
void bg12() { plainRoutine(kPlain12); }
void bg13() { plainRoutine(kPlain13); }
void bg14() { plainRoutine(kPlain14); }
void bg15() { plainRoutine(kPlain15); }
void bg16() { plainRoutine(kPlain16); }
void bg17() { plainRoutine(kPlain17); }
void bg19() { plainRoutine(kPlain19); }

}  // namespace

void bg_routine_run() {
    // The remainder folds larger numbers back into range: 23 runs background 1.
    switch (gs().bg_no % 22) {
        case 0:
            return bg0();
        case 1:
            return bg1();
        case 2:
            return bg2();
        case 3:
            return bg3();
        case 4:
            return bg4();
        case 5:
            return bg5();
        case 6:
            return bg6();
        case 7:
            return bg7();
        case 8:
            return bg8();
        case 9:
            return bg9();
        case 10:
            return bg10();
        // Shares background 1's routine, so a change to kPlain1 shows in both.
        case 11:
            return bg1();
        case 12:
            return bg12();
        case 13:
            return bg13();
        case 14:
            return bg14();
        case 15:
            return bg15();
        case 16:
            return bg16();
        case 17:
            return bg17();
        case 18:
            return bg17();
        case 19:
            return bg19();
        case 20:
            return bg20();
        case 21:
            return bg21();
        default:
            return;
    }
}
