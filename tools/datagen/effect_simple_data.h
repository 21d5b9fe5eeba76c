// The simple-effect list of the default data set, "nativePC\effect\list\simple_grid.efl", whose
// entries a simple effect plays over the vertex grid (kEffectGridPath), one particle per vertex,
// all with the numbered 4 x 4 sheet (texture and animation):
// - entry 0, billboards: random start frames, playing at a quarter frame a step, random screen
//   rotation;
// - entry 1, polygons: squares of half size 4 lying in the plane y = 0 (plane 2), random turn
//   about y, colours blended between orange and blue;
// - entry 2, size billboards: 8 x 8 units, pivot in the centre, frame by vertex order;
// - entry 3, billboards faded by distance: invisible within 60 units of the camera, full from
//   120 to 250 units, gone from 400.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kEffectSimpleGridPath = "nativePC\\effect\\list\\simple_grid.efl";
inline constexpr uint32_t kEffectSimpleEntries = 4;
inline constexpr float kEffectSimpleFade[4] = {60.0f, 120.0f, 380.0f, 580.0f};

std::vector<uint8_t> buildSimpleGridList();

bool generateEffectSimpleData(DataSet& set);

}  // namespace datagen
