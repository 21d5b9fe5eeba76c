// The viewer's screen-filter scene documents (viewer_scenes.h), unit documents under the native
// folder: a bloom filter making the bright shapes glow, a tone-map control measuring the
// picture, and a blur filter softening the whole frame. Pure functions of the code.
#pragma once

#include <string>

#include "tools/datagen/data_set.h"

namespace datagen {

std::string viewerBloomFilterDocument();
std::string viewerToneMapDocument();
std::string viewerBlurFilterDocument();

bool generateViewerFilterData(DataSet& set);

}  // namespace datagen
