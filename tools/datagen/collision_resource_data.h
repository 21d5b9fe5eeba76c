// The collision resources' samples: convex hulls ("collision\hull_*.hul": a box, a triangular
// prism, an octahedron, an icosahedron and the hull of 200 random points on an ellipsoid), a
// two-bone bending tube ("collision\bending_tube.dsc", its bones on joints 1 and 2 of the
// two-joint rig model written beside it as "collision\bending_tube.mod") and a collision object
// with one shape of every accepted type ("collision\shapes.obc"), and a hit sound table
// ("collision\hit_sounds.spsr") that plays the common bank's hit sounds for soft-body hits.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/collision/resource/collision_object.h"
#include "engine/collision/resource/convex_hull.h"
#include "engine/collision/resource/dynamic_sbc.h"
#include "engine/sound/sound_physics.h"

namespace datagen {
class DataSet;

inline constexpr const char* kHullPaths[5] = {"collision\\hull_box.hul", "collision\\hull_prism.hul",
                                              "collision\\hull_octahedron.hul", "collision\\hull_icosahedron.hul",
                                              "collision\\hull_random200.hul"};
inline constexpr const char* kBendingTubeDscPath = "collision\\bending_tube.dsc";
inline constexpr const char* kBendingTubeModelPath = "collision\\bending_tube.mod";
inline constexpr const char* kShapesObcPath = "collision\\shapes.obc";
inline constexpr const char* kHitSoundTablePath = "collision\\hit_sounds.spsr";
// The request the hit sound table names, and its entries: a hit of attribute number
// `attribute` at least as strong as `threshold` plays sound `number` of that request (the
// common bank's hit sounds, light to heavy, 256-263).
inline constexpr const char* kHitSoundRequestPath = "sound\\se\\se";
struct HitSoundSample {
    uint32_t attribute;
    float threshold;
    uint32_t number;
};
inline constexpr HitSoundSample kHitSoundSamples[] = {
    {1, 0.5f, 256}, {1, 3.0f, 258}, {1, 8.0f, 261},  // floor: light, medium, heavy
    {2, 0.5f, 257}, {2, 4.0f, 260},                  // slope
    {4, 1.0f, 259}, {4, 6.0f, 263},                  // wall
    {8, 2.0f, 262},                                  // ceiling
};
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
// The table's entries, each naming `request` (not referenced: the caller keeps it alive and
// clears the entries' pointers before it goes).
void buildHitSoundTable(rSoundPhysicsSoftBody* out, rSoundRequest* request);
std::vector<uint8_t> buildHitSoundTableBytes();
std::vector<uint8_t> buildBendingTubeModel();
// Any of the three resources' file form.
template <class R>
std::vector<uint8_t> resourceBytes(R& r);
bool generateCollisionResourceData(DataSet& set);
}  // namespace datagen
