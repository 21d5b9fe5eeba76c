// The billboard strip showcase of the default data set:
// - "nativePC\effect\list\strips.efl": two billboard-strip generators drawing their chains of
//   points as rows of soft discs (the particle sheet's disc, additive): on the left a helix of 32
//   points that turns about the vertical, orange at its foot running to blue at its top, a disc
//   between every two points; on the right a turning wheel of spokes, straight chains of 14
//   points born upright every few frames and turning at one rate, white at the hub and the rim
//   and cyan in between, faded by their distance from the eye (the draw-parameter variant);
// - the viewer's unit document viewer_scenes::kStrips, an effect unit playing that list.
// Fixed seeds; sized for the viewer's camera (300 units back, 70 up). Every value is ours; a pure
// function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kStripShowcasePath = "nativePC\\effect\\list\\strips.efl";
inline constexpr const char* kStripShowcaseList = "effect\\list\\strips";
// Where the two chains stand, in world units from the effect's origin.
inline constexpr float kStripOffset = 60.0f;
inline constexpr float kStripHeight = 55.0f;
// The spokes are fully shown up to this distance from the eye and gone from the second.
inline constexpr float kStripFadeNear = 200.0f;
inline constexpr float kStripFadeFar = 560.0f;

std::vector<uint8_t> buildStripShowcaseList();
std::string viewerStripScene();

bool generateStripShowcaseData(DataSet& set);

}  // namespace datagen
