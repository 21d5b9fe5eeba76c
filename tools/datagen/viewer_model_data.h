// The viewer's "models" scene documents (viewer_scenes.h), unit documents under the native
// folder: the sky dome (a uModelSky of "model\sky") and three crates (uBaseModel of
// "model\crate") in a row going away from the camera, near enough for the near detail level,
// beyond 800 (mid) and beyond 2000 (far), and the figure (a uViewerFigure of "model\figure",
// walking a circle) beside the near crate; under the figure's circle the static collision its
// feet stand on ("collision\viewer_ground"): a floor plate, a low platform and a ramp; and the
// "vertexupdate" scene's two figures, one of "model\figure" and one of "model\figure_vu"
// (skinned through the GPU vertex update). Pure
// functions of the code.
#pragma once

#include <string>

#include "engine/collision/scroll/sbc_writer.h"
#include "tools/datagen/data_set.h"

namespace datagen {

// The sky's document, and the crate's of `index` 0 (near) to 2 (far).
std::string viewerSkyDocument();
std::string viewerCrateDocument(uint32_t index);
std::string viewerFigureDocument();
// The "vertexupdate" scene's figures: the plain one, or (`vertexUpdate`) the one of the model with
// the vertex-update block.
std::string viewerUpdateFigureDocument(bool vertexUpdate);

// The ground under the figure's walk circle (centimetres, y up): part 0 a floor plate at y = 0
// over x -160..100, z -400..-125; part 1 a platform kViewerPlatformHeight high over x 5..110,
// z -250..-130 (its top a floor, its sides walls); part 2 a ramp rising along -x from x = -60
// (y = 0) to x = -150 (y = kViewerRampHeight) over z -320..-190, closed by a wall at its end.
// Attribute words: 0x1 for what feet may stand on, 0x4 for walls.
inline constexpr const char* kViewerGroundPath = "collision\\viewer_ground";
inline constexpr float kViewerPlatformHeight = 10.0f;
inline constexpr float kViewerRampHeight = 18.0f;
SbcWriterMesh viewerGroundMesh();

bool generateViewerModelData(DataSet& set);

}  // namespace datagen
