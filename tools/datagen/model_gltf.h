// The default figure's glTF 2.0 twin ("model\figure.gltf"): the same 24 joints as nodes (rest
// rotation as a quaternion, offset as the translation) under one scene root, a skin listing
// them in joint index order with their inverse bind matrices, and one small triangle per joint
// weighted wholly to it. Built from figure_shape.h like the model file, so a glTF reader's
// node transforms and bone offset matrices can be set beside the engine's joints.
//
// Buffers are embedded as a base64 data URI. Pure functions; any thread.
#pragma once

#include <string>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr const char* kFigureTwinPath = "model\\figure";

std::string figureGltf();
bool writeFigureGltf(DataSet& set);

}  // namespace datagen
