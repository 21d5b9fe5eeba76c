// The custom-particle showcase of the default data set:
// - "nativePC\effect\list\custom.efl": two custom generators (kind 16) whose particles the
//   viewer's rose effect (uViewerRoseEffect) runs along rose curves and draws as discs from the
//   particle sheet through a GPU billboard context: a large eight-petal rose of soft discs,
//   crimson at the centre turning pale pink at the tips, and in front of it a small five-petal
//   rose of additive gold sparks turning the other way. Fixed seeds; sized for the viewer's
//   camera (300 units back, 70 up).
// - the viewer's custom scene document: a rose effect playing that list.
// Everything is a pure function of the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kCustomShowcasePath = "nativePC\\effect\\list\\custom.efl";
inline constexpr const char* kCustomShowcaseList = "effect\\list\\custom";

std::vector<uint8_t> buildCustomShowcaseList();
std::string viewerCustomScene();

bool generateCustomShowcaseData(DataSet& set);

}  // namespace datagen
