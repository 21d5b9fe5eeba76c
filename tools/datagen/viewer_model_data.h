// The viewer's "models" scene documents (viewer_scenes.h), unit documents under the native
// folder: the sky dome (a uModelSky of "model\sky") and three crates (uBaseModel of
// "model\crate") in a row going away from the camera, near enough for the near detail level,
// beyond 800 (mid) and beyond 2000 (far), and the figure (a uViewerFigure of "model\figure",
// walking a circle) beside the near crate; and the "vertexupdate" scene's two figures, one of
// "model\figure" and one of "model\figure_vu" (skinned through the GPU vertex update). Pure
// functions of the code.
#pragma once

#include <string>

#include "tools/datagen/data_set.h"

namespace datagen {

// The sky's document, and the crate's of `index` 0 (near) to 2 (far).
std::string viewerSkyDocument();
std::string viewerCrateDocument(uint32_t index);
std::string viewerFigureDocument();
// The "vertexupdate" scene's figures: the plain one, or (`vertexUpdate`) the one of the model with
// the vertex-update block.
std::string viewerUpdateFigureDocument(bool vertexUpdate);

bool generateViewerModelData(DataSet& set);

}  // namespace datagen
