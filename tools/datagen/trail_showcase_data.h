// The trail showcase of the default data set:
// - "nativePC\effect\texture\trail_ribbon.tex": a gradient ribbon, deep blue at u = 0 heating
//   through ember red and gold to white-hot at u = 1, its edges soft across v, with a tick mark
//   every eighth of u (a bold one at u = 0), so that u running along a trail shows;
// - "nativePC\effect\list\trails.efl": two fountains of trails on two joints of the effect, each
//   shooting a trail every few frames up and out on a cone that gravity bends back down; the
//   left one plain, the right one faded by its distance from the eye (the draw-parameter
//   variant), as the viewer's camera sees them. Fixed seeds; sized for the viewer's camera (300
//   units back, 70 up).
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kTrailRibbonTexturePath = "nativePC\\effect\\texture\\trail_ribbon.tex";
inline constexpr const char* kTrailRibbonTexture = "effect\\texture\\trail_ribbon";
inline constexpr const char* kTrailShowcasePath = "nativePC\\effect\\list\\trails.efl";
inline constexpr const char* kTrailShowcaseList = "effect\\list\\trails";
inline constexpr uint32_t kTrailRibbonWidth = 128;
inline constexpr uint32_t kTrailRibbonHeight = 32;
// Lengths of the fountains (speed, gravity, ribbon width) in world units, sized for the viewer's
// camera 300 units away: each fountain rises about 90 units.
inline constexpr float kTrailScale = 12.0f;
// The fountains stand this far left and right of the list's origin.
inline constexpr float kTrailFountainOffset = 60.0f;
// The faded fountain is fully shown up to this distance from the eye and gone from the second.
inline constexpr float kTrailFadeNear = 200.0f;
inline constexpr float kTrailFadeFar = 560.0f;

std::vector<uint8_t> buildTrailRibbonTexture();
// The showcase list; `fadedOnly` keeps only the distance-faded fountain (for its golden).
std::vector<uint8_t> buildTrailShowcaseList(bool fadedOnly = false);

bool generateTrailShowcaseData(DataSet& set);

}  // namespace datagen
