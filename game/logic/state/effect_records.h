// The effects' records, constants and type names: the effect pool's routine types and the
// records of the effects that keep some. The code that works on them is declared in effects/.
#pragma once

#include <cstdint>

#include "game/logic/state/fighter_records.h"

// effects/effect_pool.h
inline constexpr int16_t kEffectRecords = 128;
inline constexpr int16_t kEffectLayers = 8;
inline constexpr int16_t kEffectNumbers = 229;
inline constexpr uint32_t kAnimCallbacks = 59;  // entries 1-58; entry 0 unused

using EffectRoutine = void (*)(EffectWork* effect);
// Spawn by number: (the spawning object, the caller's variant); -1 when no record was free.
using EffectSpawner = int32_t (*)(ObjWork* obj, int16_t variant);
// The routine an animation callback entry runs (effects/effect_pool.h); `Spawn` entries spawn
// their effect number, `Unused` ones and `Nothing` do nothing.
enum class AnimRoutine : uint8_t {
    Unused,
    Spawn,
    StageProp,
    ImageSwitchOn,
    ImageSwitchOff,
    Nothing,
    SetAtkLanded,
    ShiftByRow,
    SetAlpha,
    SetBlendSub,
    SetHdrA,
    Turn,
    QuakeX,
    QuakeY,
    SetDispMode,
    SpecialFirstSet,
    SpecialFirstClear,
    SetThrowPos,
    SetDmgAddMode,
};
struct AnimCallbackEntry {
    AnimRoutine routine;
    uint8_t effect;  // the number a `Spawn` entry spawns
};

// effects/player_state_fx.h
struct ObjWork;

struct PlayerWork;

// Box interpolation (0xcd): moves a fighter's four hurt and four attack boxes smoothly from one
// animation frame's boxes to the next frame's, where the frame's box flags ask for it, and
// points the fighter's current hurt and attack boxes at the side's interpolated arrays.
inline constexpr uint32_t kInterpBoxes = 4;
enum class FighterBoxes { Hurt, Attack };

// effects/results_glyphs.h
struct ObjWork;

inline constexpr uint32_t kD3SubKinds = 20;
inline constexpr uint32_t kGradeRows = 32;
inline constexpr uint32_t kStageRecordEntries = 11;

// A side's per-stage record of a versus kind, read by the records displays.
struct StageRecordEntry {
    uint8_t glyph;      // added to the per-stage glyph base
    uint8_t pair[2];    // added to the two glyph bases of the pair
    uint8_t shown;      // the entry's mark cycles
};
struct SideStageRecord {
    int16_t marker;  // -1: a ten-entry list
    int16_t grade;   // row 0-31 of the grade table
    int16_t flag;
    int16_t number[2];  // two-digit values
    int16_t count;      // pairs shown = 2 x count
    StageRecordEntry entry[kStageRecordEntries];
};

// effects/thrown_objects.h
// One row of the thrown-object table (28 bytes).
struct ThrownRow {
    uint16_t kind;        // record class given to the object (4 or 2)
    uint8_t obj_no;       // object number for the linked-effect queries
    uint8_t strength;     // attack strength byte
    uint16_t timing;      // hit-check timing word
    uint8_t behaviour;    // 0-16
    uint8_t shadow;       // 0 none, 1-5 shadow entry
    uint8_t col_fly;      // animation columns of row 0
    uint8_t col_end;      // lifetime over, out of view, animation over
    uint8_t col_weak;     // struck by a weak hit
    uint8_t col_strong;   // struck by a strong hit
    uint8_t col_land;     // landing or breaking without a hit
    uint8_t attr_sel[2];  // attribute select by side (0 = the thrower's)
    uint8_t move_row;     // movement row, or a frame count (behaviour 2)
    uint8_t param;        // behaviour parameter
    uint8_t visible;      // visible byte at start
    int16_t durability;   // 256 = broken
    int16_t lifetime;     // frames
    int16_t dx;           // start offset (by facing)
    int16_t dy;
    uint16_t unused;
};
static_assert(sizeof(ThrownRow) == 28);

inline constexpr uint32_t kThrownRows = 243;
inline constexpr uint32_t kThrownBehaviours = 17;
inline constexpr uint32_t kThrownAttrSelects = 36;
inline constexpr uint32_t kThrownShadows = 6;
inline constexpr int16_t kThrownLayer = 3;
inline constexpr int16_t kThrownGroup = 14;
inline constexpr uint8_t kThrownDataNo = 11;
inline constexpr int16_t kThrownNumber = 0x0d;
// Animation columns of data record 11's row 0 that the rows use.
inline constexpr uint32_t kThrownColumns = 80;
