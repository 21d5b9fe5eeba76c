// The effect resources of the default data set that carry no effect list of their own, written
// under the native folder (effect resources are native resources):
// - "nativePC\effect\anim\numbered_4x4.ean": one animation entry of 16 frames, the cells of a
//   4 x 4 grid of 64 x 64 texels on a 256 x 256 texture, row after row, as pattern records and as
//   grid fields;
// - "nativePC\effect\texture\numbered_4x4.tex": that texture, each cell a colour of its own with
//   its frame number in large digits, so a person sees which frame is drawn;
// - "nativePC\effect\anim\line_strip.ean" and "nativePC\effect\texture\line_strip.tex": one
//   frame of 16 x 64 texels whose colour runs down it from white through yellow to a fading
//   orange, the same along every row, for lines textured along their length;
// - "nativePC\effect\texture\adhesion_spot.tex": a round white spot with a soft rim (alpha), the
//   default picture of adhesion marks;
// - "nativePC\effect\vertices\grid_10x10.vts": 100 vertices on a 10 x 10 grid in the plane
//   y = 0, 10 units apart and centred on the origin, the fourth word the vertex number;
// - "nativePC\effect\nulls\points.nls": four null points, each record a 4 x 4 row-vector matrix
//   (translation in row 3) followed by zeros, type word 1.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr uint32_t kEffectSheetCells = 4;
inline constexpr uint32_t kEffectSheetCellSize = 64;
inline constexpr uint32_t kEffectLineStripWidth = 16;
inline constexpr uint32_t kEffectLineStripHeight = 64;
inline constexpr uint32_t kEffectGridSide = 10;
inline constexpr float kEffectGridSpacing = 10.0f;
inline constexpr uint32_t kEffectNullPoints = 4;

inline constexpr const char* kEffectSheetAnimPath = "nativePC\\effect\\anim\\numbered_4x4.ean";
inline constexpr const char* kEffectSheetTexturePath = "nativePC\\effect\\texture\\numbered_4x4.tex";
inline constexpr const char* kEffectLineStripAnimPath = "nativePC\\effect\\anim\\line_strip.ean";
inline constexpr const char* kEffectLineStripTexturePath = "nativePC\\effect\\texture\\line_strip.tex";
inline constexpr const char* kAdhesionSpotTexturePath = "nativePC\\effect\\texture\\adhesion_spot.tex";
inline constexpr const char* kEffectGridPath = "nativePC\\effect\\vertices\\grid_10x10.vts";
inline constexpr const char* kEffectNullsPath = "nativePC\\effect\\nulls\\points.nls";

std::vector<uint8_t> buildNumberedSheetAnim();
std::vector<uint8_t> buildNumberedSheetTexture();
std::vector<uint8_t> buildLineStripAnim();
std::vector<uint8_t> buildLineStripTexture();
std::vector<uint8_t> buildAdhesionSpotTexture();
std::vector<uint8_t> buildGridVertices();
std::vector<uint8_t> buildNullPoints();

bool generateEffectResourceData(DataSet& set);

}  // namespace datagen
