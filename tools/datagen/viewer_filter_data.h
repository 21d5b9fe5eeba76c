// The viewer's screen-filter scene documents (viewer_scenes.h), unit documents under the native
// folder: a bloom filter making the bright shapes glow, a tone-map control measuring the
// picture, a blur filter softening the whole frame and a fish-eye filter bending it. Pure functions
// of the code.
#pragma once

#include <string>

#include "tools/datagen/data_set.h"

namespace datagen {

std::string viewerBloomFilterDocument();
std::string viewerToneMapDocument();
std::string viewerBlurFilterDocument();
std::string viewerFishEyeDocument();
// The radial blur, and units that build their work textures without drawing: motion blur,
// chromatic aberration, god rays, ambient occlusion, edge anti-aliasing.
std::string viewerRadialBlurDocument();
std::string viewerMotionBlurUnitDocument();
std::string viewerAberrationUnitDocument();
std::string viewerGodRaysUnitDocument();
std::string viewerOcclusionUnitDocument();
std::string viewerEdgeAAUnitDocument();
std::string viewerColourFogUnitDocument();
std::string viewerScatteringUnitDocument();
std::string viewerTVNoiseUnitDocument();
std::string viewerVolumeNoiseUnitDocument();
std::string viewerNoiseFogUnitDocument();
std::string viewerHazeUnitDocument();
// The haze (from the scene's depth) and the volume noise drawn over the shapes.
std::string viewerHazeDocument();
std::string viewerVolumeNoiseDocument();
// The screen outline drawn over the shapes (depth steps).
std::string viewerOutlineDocument();
std::string viewerCrossFadeUnitDocument();
std::string viewerOutlineUnitDocument();

bool generateViewerFilterData(DataSet& set);

}  // namespace datagen
