// The collision resources' samples: convex hulls ("collision\hull_*.hul": a box, a triangular
// prism, an octahedron, an icosahedron and the hull of 200 random points on an ellipsoid), a
// two-bone bending tube ("collision\bending_tube.dsc", its bones on joints 1 and 2 of the
// two-joint rig model written beside it as "collision\bending_tube.mod") and a collision object
// with one shape of every accepted type ("collision\shapes.obc").
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/resource/collision_object.h"
#include "engine/collision/resource/convex_hull.h"
#include "engine/collision/resource/dynamic_sbc.h"

namespace datagen {
class DataSet;

inline constexpr const char* kHullPaths[5] = {"collision\\hull_box.hul", "collision\\hull_prism.hul",
                                              "collision\\hull_octahedron.hul", "collision\\hull_icosahedron.hul",
                                              "collision\\hull_random200.hul"};
inline constexpr const char* kBendingTubeDscPath = "collision\\bending_tube.dsc";
inline constexpr const char* kBendingTubeModelPath = "collision\\bending_tube.mod";
inline constexpr const char* kShapesObcPath = "collision\\shapes.obc";
// The tube: rings along +y from 0 to kTubeLength, the lower bone (joint number 1) at the
// origin, the upper one (joint 2) at half the length; lower half part 0, upper half part 1.
inline constexpr uint32_t kTubeRings = 13;
inline constexpr uint32_t kTubeSides = 12;
inline constexpr float kTubeLength = 4.0f;
inline constexpr float kTubeRadius = 0.5f;

// The point clouds of the hulls, in the order of kHullPaths.
std::vector<JxVector3> hullCloud(uint32_t index);
bool buildHull(uint32_t index, rConvexHull* out);
bool buildBendingTube(rDynamicSbc* out);
bool buildShapesObject(rCollisionObj* out);
std::vector<uint8_t> buildBendingTubeModel();
// Any of the three resources' file form.
template <class R>
std::vector<uint8_t> resourceBytes(R& r);
bool generateCollisionResourceData(DataSet& set);
}  // namespace datagen
