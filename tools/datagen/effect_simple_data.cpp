/*
 * Describes four simple-effect entries as parameter values and has simple_effect_list::build turn
 * them into one list file. sheetEntry supplies what the entries share, and buildSimpleGridList
 * then sets what differs.
 */
#include "tools/datagen/effect_simple_data.h"

#include <cstring>

#include "engine/effect/simple_effect_list_builder.h"

namespace datagen {

namespace {

using S = uSimpleEffect;
using simple_effect_list::Entry;

// Resource names leave out the "nativePC\" folder and the extension, and must otherwise match
// kEffectSheetTexturePath and kEffectSheetAnimPath.
constexpr const char* kSimpleSheetTexture = "effect\\texture\\numbered_4x4";
constexpr const char* kSimpleSheetAnim = "effect\\anim\\numbered_4x4";

Entry sheetEntry(uint8_t kind) {
    Entry e;
    e.kind = kind;
    e.texture = kSimpleSheetTexture;
    e.anim = kSimpleSheetAnim;
    // The seed follows from the kind alone, so the two billboard entries get the same one.
    e.seeds = {int32_t(40 + kind)};
    e.floats[S::kParamShaderValue] = 1.0f;  // full alpha factor
    return e;
}

}  // namespace

std::vector<uint8_t> buildSimpleGridList() {
    Entry billboard = sheetEntry(S::kTypeBillboard);
    // 15 is the last frame of the 16-frame sheet.
    billboard.halves[S::kParamStartFrame + 2] = 15;
    billboard.floats[S::kParamPatternSpeed] = 0.25f;
    billboard.floats[S::kParamScale] = 0.15f;
    // A full turn in radians; the polygon entry below uses a quarter turn.
    billboard.floats[S::kParamRotation0 + 4] = 6.2831853f;

    Entry polygon = sheetEntry(S::kTypePolygon);
    polygon.words[S::kParamOrientation] = 2;  // plane 2 (x-z), anchor 0, order 0
    polygon.floats[S::kParamHalfWidth] = 4.0f;
    polygon.floats[S::kParamHalfHeight] = 4.0f;
    polygon.floats[S::kParamRotation1 + 4] = 1.5707964f;
    polygon.bytes[S::kParamColorMode] = 0x01;
    polygon.words[S::kParamColorA] = 0xFF2090FFu;
    polygon.words[S::kParamColorB] = 0xFFFF6020u;

    Entry size = sheetEntry(S::kTypeSizeBillboard);
    size.words[S::kParamFlags] = S::kPivotVariant;
    size.floats[S::kParamValue2] = 8.0f;
    size.floats[S::kParamHeight] = 8.0f;
    size.floats[S::kParamPivotFraction] = 0.5f;
    size.floats[S::kParamPivotFraction + 4] = 0.5f;
    size.halves[S::kParamStartFrame + 2] = 15;

    Entry faded = sheetEntry(S::kTypeBillboard);
    faded.floats[S::kParamScale] = 0.15f;
    faded.fadeBlock = true;
    // The size comes from the destination, so kEffectSimpleFade must hold at least that many
    // bytes.
    std::memcpy(faded.fade, kEffectSimpleFade, sizeof(faded.fade));
    // The order here sets the entry numbers, and the count must equal kEffectSimpleEntries.
    return simple_effect_list::build({billboard, polygon, size, faded}, 30.0f);
}

bool generateEffectSimpleData(DataSet& set) { return set.write(kEffectSimpleGridPath, buildSimpleGridList()); }

}  // namespace datagen
