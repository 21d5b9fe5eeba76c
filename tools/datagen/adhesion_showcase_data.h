// The adhesion decals' showcase: an effect list whose particles lay the bordered checker onto
// the collision ground of the viewer's figure (the stone plate, the wooden platform and the
// mossy ramp, viewer_model_data.h), and the viewer's adhesion scene that plays it beside the
// figure that places that ground.
//
// One entry above the plate beside the platform's corner: every twelve frames a square decal
// drifts out and up from there, turning slowly, projected straight down onto whatever lies below
// it at every pass, so the marks slide across the plate and onto the platform, bending over its
// edge; each lives kAdhesionLife frames, fading in and out. Fixed seed.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kAdhesionShowcasePath = "nativePC\\effect\\list\\adhesion.efl";
inline constexpr const char* kAdhesionShowcaseList = "effect\\list\\adhesion";
inline constexpr uint16_t kAdhesionLife = 90;
// Where the decals start and how far down they project.
inline constexpr float kAdhesionOrigin[3] = {0.0f, 40.0f, -215.0f};
inline constexpr float kAdhesionDepth = 200.0f;

std::vector<uint8_t> buildAdhesionShowcaseList();
// The list and the viewer document.
bool generateAdhesionShowcaseData(DataSet& set);

}  // namespace datagen
