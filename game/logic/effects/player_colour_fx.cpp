// Player state effects that change the fighter's colours: 0xc5 cycles character 0's palette rows
// from two colour scripts, 0xda swaps 12 colours of character 16 and raises its attack while its
// super art runs.
#include <array>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/player_state_fx.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint32_t kCycleColours = 48;
constexpr uint32_t kCycleSteps = 5;  // step 0 the base colours, 1-4 the cycle (4 loops back)
constexpr uint32_t kCycleScripts = 4;
constexpr uint32_t kSwapColours = 12;
constexpr uint32_t kSwapFirst = 1;  // first colour of the row the swap replaces

struct ColourStep {
    uint16_t duration;
    uint16_t loop;
    const uint16_t* colours;
};

// Stored colours: red in bits 0-4, green 5-9, blue 10-14 and the drawn flag in bit 15 (a colour
// without it is clear: the fighter's pixels of that colour would vanish).
constexpr uint16_t kDrawnFlag = 0x8000;
constexpr uint16_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t(kDrawnFlag | (r > 31 ? 31 : r) | (g > 31 ? 31 : g) << 5 | (b > 31 ? 31 : b) << 10);
}

// Script v, step s, colour i: a ramp, brightened by step in one channel per script.
constexpr uint16_t cycleColour(uint32_t v, uint32_t s, uint32_t i) {
    if (i == 0) return 0;  // colour 0 stays the row's clear colour
    const uint32_t r = (i * 2) & 31, g = (i / 2) & 31, b = 31 - (i & 31) / 2;
    const uint32_t lift = 3 * s;
    switch (v) {
    case 0: return rgb(r + lift, g, b);
    case 1: return rgb(r, g + lift, b);
    case 2: return rgb(r, g, b + lift);
    default: return rgb(r + lift, g + lift, b);
    }
}

using CycleBlock = std::array<std::array<std::array<uint16_t, kCycleColours>, kCycleSteps>, kCycleScripts>;
constexpr CycleBlock buildCycles() {
    CycleBlock c{};
    for (uint32_t v = 0; v < kCycleScripts; ++v)
        for (uint32_t s = 0; s < kCycleSteps; ++s)
            for (uint32_t i = 0; i < kCycleColours; ++i) c[v][s][i] = cycleColour(v, s, i);
    return c;
}
constexpr CycleBlock kCycleColourData = buildCycles();

constexpr std::array<uint16_t, kSwapColours> kSwapBlock = {
    rgb(31, 4, 4),  rgb(28, 6, 4),  rgb(25, 8, 4),  rgb(22, 10, 4), rgb(19, 12, 4), rgb(16, 14, 4),
    rgb(31, 20, 8), rgb(31, 24, 8), rgb(31, 28, 8), rgb(31, 31, 12), rgb(31, 31, 20), rgb(31, 31, 31),
};

ColourStep cycleStep(uint32_t script, uint32_t step) {
    static const uint16_t kDurations[kCycleSteps] = {0, 6, 4, 6, 4};
    script %= kCycleScripts;
    if (step >= kCycleSteps) step = 1;
    return {kDurations[step], uint16_t(step == kCycleSteps - 1), kCycleColourData[script][step].data()};
}

// The script pair (A, B) of each colour choice.
constexpr uint8_t kCyclePairs[20][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}, {2, 0}, {3, 1}, {0, 3}, {1, 0},
                                        {2, 1}, {3, 2}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}, {2, 0}, {3, 1}};

bool colourFrozen() {
    return gs().play_stop || gs().ko_slow_skip;
}

uint16_t* bufferRow(int32_t side, uint32_t buffer) {
    return gs().pal_ram_b[(side & 1) * 16 + (buffer ? 8 : 0)];
}

void writeColours(int32_t side, uint32_t buffer, uint32_t first, const uint16_t* colours, uint32_t n) {
    uint16_t* row = bufferRow(side, buffer);
    for (uint32_t i = 0; i < n && first + i < 64; ++i) row[first + i] = pal_convert(colours[i]);
    pal_upload_b(uint32_t((side & 1) * 16 + (buffer ? 8 : 0)), 1);
}

// 0xc5 words: work2[0] step index, [1] duration left, [2] loop flag of the step shown.
enum : uint32_t { kStepIndex = 0, kDuration = 1, kLoop = 2 };

void cycleTake(ObjWork* e, uint32_t index) {
    const uint8_t* pair = kCyclePairs[e->sub_kind < 20 ? e->sub_kind : 0];
    const ColourStep a = cycleStep(pair[0], index), b = cycleStep(pair[1], index);
    e->work2[kStepIndex] = int16_t(index);
    e->work2[kDuration] = int16_t(a.duration);
    e->work2[kLoop] = int16_t(a.loop);
    if (e->facing) {
        writeColours(e->side, 0, 0, a.colours, kCycleColours);
        writeColours(e->side, 1, 0, b.colours, kCycleColours);
    } else {
        writeColours(e->side, 1, 0, b.colours, kCycleColours);
        writeColours(e->side, 0, 0, a.colours, kCycleColours);
    }
}

void cycleStepOnce(ObjWork* e) {
    if (--e->work2[kDuration] >= 0) return;
    cycleTake(e, e->work2[kLoop] ? 1u : uint32_t(e->work2[kStepIndex] + 1));
}

void routineC5(ObjWork* e) {
    PlayerWork* p = player_fx_owner(e);
    if (!p) return;
    switch (e->R_No[0]) {
    case 0:
        if (!p->fx_c5_state && !(p->R_No[1] == 0 && p->R_No[2] == 1)) return;
        e->R_No[0] = 1;
        e->work2[kStepIndex] = 0;
        e->work2[kDuration] = 0;
        e->work2[kLoop] = 1;
        e->facing = p->facing;
        cycleStepOnce(e);
        return;
    case 1:
        e->facing = p->facing;
        if (e->end_req) {
            e->R_No[0] = 3;
            return;
        }
        if (p->vitality < 0) {
            e->R_No[0] = 2;
            e->R_No[1] = 0;
            return;
        }
        if (!colourFrozen()) cycleStepOnce(e);
        return;
    case 2:  // knocked out: the base colours until a new round's pose has passed
        switch (e->R_No[1]) {
        case 0:
            cycleTake(e, 0);
            e->R_No[1] = 1;
            return;
        case 1:
            if (p->R_No[1] == 4 && p->R_No[2] == 21) e->R_No[1] = 2;
            return;
        default:
            if (p->R_No[1] == 4 && p->R_No[2] == 21) return;
            e->R_No[0] = 1;
            e->work2[kDuration] = 0;
            e->work2[kLoop] = 1;
            return;
        }
    default:
        cycleTake(e, 0);
        effect_free(e);
        return;
    }
}

// 0xda: work2[0..11] the colours it replaced.
void routineDa(ObjWork* e) {
    PlayerWork* p = player_fx_owner(e);
    if (!p) return;
    const int32_t side = p->number & 1;
    if (e->R_No[0] == 0) {
        e->R_No[0] = 1;
        const uint16_t* row = bufferRow(side, 0);
        for (uint32_t i = 0; i < kSwapColours; ++i) e->work2[i] = int16_t(row[kSwapFirst + i]);
        writeColours(side, 0, kSwapFirst, kSwapBlock.data(), kSwapColours);
        writeColours(side, 1, kSwapFirst, kSwapBlock.data(), kSwapColours);
        p->atk_factor = 14;
        gs().colour_fx_saved_rules[side] = p->rules_a;
        p->rules_a |= 0x30;
        return;
    }
    if (gs().sa_gauge_work[side].ready_flag == 0xff && !e->end_req) return;
    uint16_t saved[kSwapColours];
    for (uint32_t i = 0; i < kSwapColours; ++i) saved[i] = uint16_t(e->work2[i]);
    for (uint32_t b = 0; b < 2; ++b) {
        uint16_t* row = bufferRow(side, b);
        for (uint32_t i = 0; i < kSwapColours; ++i) row[kSwapFirst + i] = saved[i];
        pal_upload_b(uint32_t(side * 16 + (b ? 8 : 0)), 1);
    }
    p->atk_factor = 8;
    p->rules_a = gs().colour_fx_saved_rules[side];
    effect_free(e);
}

}  // namespace

int32_t effect_c5_spawn(ObjWork* player) {
    PlayerWork* p = player_of(player);
    if (!p || p->char_id != 0 || gs().side_char[p->number & 1] != 0) return 0;
    ObjWork* e = player_fx_take(0xc5, 6, player);
    if (!e) return -1;
    e->sub_kind = gs().side_colour[p->number & 1];
    return 0;
}

int32_t effect_da_spawn(ObjWork* player) {
    PlayerWork* p = player_of(player);
    if (!p || p->char_id != 16) return 0;
    return player_fx_take(0xda, 6, player) ? 0 : -1;
}

void player_colour_fx_register() {
    effect_kind_register(0xc5, routineC5, [](ObjWork* o, int16_t) { return effect_c5_spawn(o); });
    effect_kind_register(0xda, routineDa, [](ObjWork* o, int16_t) { return effect_da_spawn(o); });
}
