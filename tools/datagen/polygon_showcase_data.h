// The polygon showcase of the default data set:
// - "nativePC\effect\texture\polygon_checker.tex": a bordered checker, cream and teal cells in a
//   dark frame, with an orange corner mark at the top-left (u 0, v 0), so that a mirrored or
//   turned quad shows;
// - "nativePC\effect\list\polygons.efl": two fountains of flat spinning cards on two joints of
//   the effect, each throwing a card every few frames up and out on a cone that gravity bends
//   back down; the left one plain, the right one faded by its distance from the eye (the
//   draw-parameter variant) and cut into a grid of cells. Fixed seeds; sized for the viewer's
//   camera (300 units back, 70 up);
// - "nativePC\effect\list\polygon_axes.efl": two rows of axis-scaled cards drifting out from
//   the middle along the bottom of the picture, turning slowly: each card starts stretched along
//   its own x axis, narrows to a sliver and widens again mirrored (its corner mark on the other
//   side); the left row plain, the right one faded by its distance from the eye;
// - "nativePC\effect\list\polygon_lite.efl": a column of lite cards rising from the bottom
//   middle, spinning, each keeping the size and tint it was born with.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kPolygonCheckerTexturePath = "nativePC\\effect\\texture\\polygon_checker.tex";
inline constexpr const char* kPolygonCheckerTexture = "effect\\texture\\polygon_checker";
inline constexpr const char* kPolygonShowcasePath = "nativePC\\effect\\list\\polygons.efl";
inline constexpr const char* kPolygonShowcaseList = "effect\\list\\polygons";
inline constexpr uint32_t kPolygonCheckerSize = 64;
// Lengths in world units, sized for the viewer's camera 300 units away.
inline constexpr float kPolygonScale = 12.0f;
inline constexpr float kPolygonFountainOffset = 60.0f;
// The faded fountain is fully shown up to this distance from the eye and gone from the second.
inline constexpr float kPolygonFadeNear = 200.0f;
inline constexpr float kPolygonFadeFar = 560.0f;

inline constexpr const char* kPolygonAxesPath = "nativePC\\effect\\list\\polygon_axes.efl";
inline constexpr const char* kPolygonAxesList = "effect\\list\\polygon_axes";
inline constexpr const char* kPolygonLitePath = "nativePC\\effect\\list\\polygon_lite.efl";
inline constexpr const char* kPolygonLiteList = "effect\\list\\polygon_lite";
// Where the rows and the column start (world units; the rows at +-x of the middle).
inline constexpr float kPolygonRowHeight = -28.0f;
inline constexpr float kPolygonRowStart = 34.0f;
inline constexpr float kPolygonColumnBase = -40.0f;

std::vector<uint8_t> buildPolygonCheckerTexture();
std::vector<uint8_t> buildPolygonShowcaseList();
std::vector<uint8_t> buildPolygonAxesList();
std::vector<uint8_t> buildPolygonLiteList();

bool generatePolygonShowcaseData(DataSet& set);

}  // namespace datagen
