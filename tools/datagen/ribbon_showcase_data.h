// The ribbon showcase of the default data set:
// - "nativePC\effect\list\ribbons.efl": four fountains of ribbons on four joints of the effect,
//   each shooting a particle every few frames up and out on a cone that gravity bends back down.
//   The two on the left are polygon strips: every particle drags a band of its last edge points,
//   smoothed, white-hot at its head cooling through gold to a blue tail (the trail ribbon's
//   gradient stretched along it), its width shrinking until the particle ends. The two on the
//   right are polylines: every particle's path drawn as a ribbon widening from a hot orange head
//   to a violet tail, the trail ribbon running once along it. The inner one of each pair is
//   faded by its distance from the eye (the draw-parameter variant).
// - the viewer's unit document viewer_scenes::kRibbons, an effect unit playing that list.
// Fixed seeds; sized for the viewer's camera (300 units back, 70 up). Every value is ours; a pure
// function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kRibbonShowcasePath = "nativePC\\effect\\list\\ribbons.efl";
inline constexpr const char* kRibbonShowcaseList = "effect\\list\\ribbons";
// Where the fountains stand, in world units left and right of the effect's origin.
inline constexpr float kRibbonOuterOffset = 100.0f;
inline constexpr float kRibbonInnerOffset = 35.0f;
// The faded fountains are fully shown up to this distance from the eye and gone from the second.
inline constexpr float kRibbonFadeNear = 200.0f;
inline constexpr float kRibbonFadeFar = 560.0f;

// The showcase list; `only` >= 0 keeps that one fountain alone at the origin (0 polygon strip,
// 1 faded polygon strip, 2 polyline, 3 faded polyline), for the goldens.
std::vector<uint8_t> buildRibbonShowcaseList(int only = -1);
// One fountain at the origin drawing polyline vertex format `format` (1, 12, 15, 19, 24, 26, 36,
// 39, 43 or 48): the pattern formats the particle sheet's spark streak stretched along each
// ribbon, the scroll formats the trail ribbon; formats 15, 19, 39 and 43 (kind 12) straight
// chains from every particle down to the fountain's foot. For the goldens of each format.
std::vector<uint8_t> buildRibbonFormatList(uint8_t format);
std::string viewerRibbonScene();

bool generateRibbonShowcaseData(DataSet& set);

}  // namespace datagen
