// The stage background routines: one per background (backgrounds 1 and 11 share one, as do 17 and
// 18), run once a frame by the background step. Each drives its layers through small step
// machines (place, optionally pan, wait or rise in, then run), spawns the stage's scenery when
// its layers are placed, and ends with the shared tail: zoom control, quake and the hand-over
// to the render planes. Game thread only.
#pragma once

#include <cstdint>

// The routine of `bg_no`.
void bg_routine_run();

// Scenery of a placement: a stage set of an effect (argument: the set's count or row), a single
// effect (argument), a stage object of effect 0x5e (sub-kind) or an overlay of effect 0x23
// (delay, sub-kind).
enum BgSpawnKind : uint8_t { kBgSpawnSet, kBgSpawnSingle, kBgSpawnObject, kBgSpawnOverlay };
struct BgSpawn {
    uint8_t kind;
    uint8_t effect;
    int16_t arg;
    int16_t arg2;
};
// Spawns one entry through the effect pool; -1 when no record was free.
int32_t bg_scenery_spawn(const BgSpawn& spawn);
