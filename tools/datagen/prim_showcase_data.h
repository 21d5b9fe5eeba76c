// The primitive-model showcase of the default data set:
// - "nativePC\effect\list\primmodels.efl": nine prim-model generators on nine joints of the
//   effect, in three rows across the viewer's picture (300 units back, 70 up), each keeping one
//   slowly turning mesh alive at its joint, a new one fading in as the last fades out (each entry's meshes
//   live a little longer than the one's before, so that the changes spread out):
//   - top row, ring bands: a flat annulus fading from gold to red across its rows (format 0); a
//     checker-textured cylinder (format 1); a cone whose surface fades where it is seen edge on
//     (the view fade), drawn with the draw-parameter fade of its distance (format 31);
//   - middle row: a partial arc of a thick ring with faded borders (format 0); a dome over the
//     top half of a sphere with a faded rim (format 2); a textured band round a sphere's middle
//     (format 3, the checker repeated round it);
//   - bottom row: a wedge of a sphere with the checker projected down its axis (format 3 with a
//     model variant); a fan of plain trapezoid panels fading along their length (format 4); a
//     textured panel (format 5);
//   the textured ones drawn with the polygon showcase's checker (no pattern: the whole texture
//   on every mesh, or on every repeat of it);
// - the viewer's unit document of the `primmodels` scene, an effect unit playing that list.
// Every value is ours; everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kPrimShowcasePath = "nativePC\\effect\\list\\primmodels.efl";
inline constexpr const char* kPrimShowcaseList = "effect\\list\\primmodels";
// The entries of the list, in order.
inline constexpr uint32_t kPrimEntryAnnulus = 0;
inline constexpr uint32_t kPrimEntryCylinder = 1;
inline constexpr uint32_t kPrimEntryCone = 2;
inline constexpr uint32_t kPrimEntryArc = 3;
inline constexpr uint32_t kPrimEntryDome = 4;
inline constexpr uint32_t kPrimEntryBand = 5;
inline constexpr uint32_t kPrimEntryWedge = 6;
inline constexpr uint32_t kPrimEntryPanels = 7;
inline constexpr uint32_t kPrimEntryTexturedPanel = 8;
inline constexpr uint32_t kPrimEntryCount = 9;

std::vector<uint8_t> buildPrimShowcaseList();
std::string viewerPrimScene();

bool generatePrimShowcaseData(DataSet& set);

}  // namespace datagen
