// The viewer's scene documents of the second family of screen filters (viewer_scenes.h), unit
// documents under the native folder: a god-rays filter whose point light sits at the white
// sphere, a bloom filter, an edge anti-aliasing filter; a chromatic-aberration filter and two
// ambient-occlusion filters. Pure functions of the code.
#pragma once

#include <string>

#include "tools/datagen/data_set.h"

namespace datagen {

std::string viewerGodRaysDocument();
std::string viewerFilters2BloomDocument();
std::string viewerEdgeAADocument();
std::string viewerAberrationDocument();
std::string viewerOcclusionDocument();
// The occlusion scene's filter: stronger and wider creases, the picture's left half shaded by it.
std::string viewerOcclusionSplitDocument();

bool generateViewerFilter2Data(DataSet& set);

}  // namespace datagen
