// Built-in programs of the software graphics device for the engine's models.
//
// ModelSkyPS, behind LitMeshVS (COLOR0 the vertex colour): the sky dome's colour with its two
// fog rates. Registers: c21 the material's base colour, c22 the fog rates (x multiplying,
// y adding). The colour is COLOR0 x the base colour x the multiplying rate, plus a pale haze
// (0.85, 0.88, 0.92) x (the adding rate - 1), each channel kept within 0..1; alpha is the
// vertex colour's times the base colour's. Rates 1 and 1 leave the colour as it is.
//
// ModelRigidVS: the rigid transform of model vertices stored relative to the model's corner
// over its extent. v0 = POSITION0 (x, y, z), v1 = NORMAL0. c0-c3 the rows of the
// view-projection matrix, c4-c6 the world rows, c7 (corner x, y, z, extent): the model-space
// point is corner + v0 x extent. Outputs as LitMeshVS: COLOR0 white (the material gives the
// colour), TEXCOORD0 the world position, TEXCOORD1 the world normal, TEXCOORD2 the clip
// position. Table: "CameraViewProj" c0-c3, "WorldRows" c4-c6, "ModelVolume" c7.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kModelSkyPS = "ModelSkyPS";
inline constexpr uint32_t kSkyFogRegister = 22;
inline constexpr std::string_view kModelRigidVS = "ModelRigidVS";
inline constexpr uint32_t kModelVolumeRegister = 7;

std::span<const BuiltinProgram> modelPrograms();
// Adds the constant table of a model program to a writer; false for other names.
bool addModelProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
