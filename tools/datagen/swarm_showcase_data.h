// The swarm showcase of the default data set, drawn with the billboard showcase's sheet (its
// soft disc, pattern entry 0), all through GPU particle contexts:
// - "nativePC\effect\list\swarm.efl": four generators on four joints:
//   - a swarm of mass billboards drifting round a joint in the middle, warm discs between amber
//     and rose that fade in and out;
//   - a second swarm on the right, cooler, drawn with the draw-parameter fade (each particle
//     thinned by its own distance from the eye);
//   - a particle node on the left: a ring of sparks rising and widening along its curves
//     (Bezier basis, ellipsoid spread), looping without end;
//   - a particle node low in the middle: a fountain of motes in a box spread with the Lagrange
//     basis, greenish, turning as they rise;
// - "nativePC\effect\list\swarm_burst.efl": a unit-generator list whose root sends out eight
//   child effects every second and a half, each flying outward and falling under its own
//   motion while it plays a puff of mass billboards;
// - the viewer's unit documents of the `swarm` scene, one effect playing each list.
// The nodes' records carry their rotation offset where the device's billboard program reads the
// alpha scale of a record, so the node blocks give it 1.0. Every value is ours; everything is a
// pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kSwarmShowcasePath = "nativePC\\effect\\list\\swarm.efl";
inline constexpr const char* kSwarmShowcaseList = "effect\\list\\swarm";
inline constexpr const char* kSwarmBurstPath = "nativePC\\effect\\list\\swarm_burst.efl";
inline constexpr const char* kSwarmBurstList = "effect\\list\\swarm_burst";
// The entries of the swarm list, in order.
inline constexpr uint32_t kSwarmEntryPlain = 0;
inline constexpr uint32_t kSwarmEntryFaded = 1;
inline constexpr uint32_t kSwarmEntryRing = 2;
inline constexpr uint32_t kSwarmEntryFountain = 3;
inline constexpr uint32_t kSwarmEntryEndless = 4;

std::vector<uint8_t> buildSwarmShowcaseList();
std::vector<uint8_t> buildSwarmBurstList();
std::string viewerSwarmScene(const char* list, const char* name);

bool generateSwarmShowcaseData(DataSet& set);

}  // namespace datagen
