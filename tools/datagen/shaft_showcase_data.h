// The light-shaft and point showcase of the default data set:
// - "nativePC\effect\list\shafts.efl": four generators on four joints of the effect, drawn with
//   the billboard showcase's sheet (its soft disc, pattern entry 0):
//   - a fan of warm light shafts hanging from a joint high on the left, each a column of
//     camera-facing slices that widen and fade towards the ground, sweeping slowly to and fro;
//   - the same fan on the right, drawn with the draw-parameter fade (thinned by its distance
//     from the eye);
//   - a cloud of GPU points (motes of dust) rising through the left shafts;
//   - a stream of GPU points on the right drifting away from the camera, each faded by its own
//     distance from the eye;
// - the viewer's unit document of the `shafts` scene, an effect unit playing that list.
// Point colours keep red and blue alike. Every value is ours; everything is a pure function of
// the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kShaftShowcasePath = "nativePC\\effect\\list\\shafts.efl";
inline constexpr const char* kShaftShowcaseList = "effect\\list\\shafts";
// The entries of the list, in order.
inline constexpr uint32_t kShaftEntryPlain = 0;
inline constexpr uint32_t kShaftEntryFaded = 1;
inline constexpr uint32_t kPointEntryPlain = 2;
inline constexpr uint32_t kPointEntryFaded = 3;

std::vector<uint8_t> buildShaftShowcaseList();
std::string viewerShaftScene();

bool generateShaftShowcaseData(DataSet& set);

}  // namespace datagen
