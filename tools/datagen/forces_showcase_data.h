// The unit-feeding showcase of the default data set:
// - "nativePC\effect\list\forces.efl": two fountains of spinning checker cards thrown up and out
//   and bent back down by gravity, on two joints of the effect, from the same blocks and seeds:
//   the left one played by the polygon kind, the right one by the adhesion kind. Adhesion
//   particles lay their quads onto collision surfaces as decals through units of the grass
//   system; while those units (and the collision triangles) are not part of the engine, the
//   right fountain's particles get no unit and end at their first pass, so only the left one
//   shows what they carry. Fixed seeds; sized for the viewer's camera (300 units back, 70 up).
// The force kind is not in the list: its entries name a wind parameter resource of the grass
// system, and a list naming one is not set up until that resource type exists.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kForcesShowcasePath = "nativePC\\effect\\list\\forces.efl";
inline constexpr const char* kForcesShowcaseList = "effect\\list\\forces";
// Lengths in world units, sized for the viewer's camera 300 units away.
inline constexpr float kForcesScale = 12.0f;
inline constexpr float kForcesFountainOffset = 60.0f;
// How far below an adhesion card its decal range reaches.
inline constexpr float kForcesDecalDepth = 40.0f;

std::vector<uint8_t> buildForcesShowcaseList();

bool generateForcesShowcaseData(DataSet& set);

}  // namespace datagen
