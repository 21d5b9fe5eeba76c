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
//
// ModelSkin1VS, ModelSkin2VS, ModelSkin4VS: skinned model vertices blending 1, 2 or 4 joints.
// The joints' skinning matrices come three registers each from c8 ("SkinMatrices", the
// joint-matrix store's block: per joint the columns 0, 1, 2 of its matrix, so each register is
// a world row); the model-space point decodes from c7 as above. Inputs as the device lays out
// the figure's 40-byte vertex: Position0 (x, y, z, nx), Normal0 (ny, nz, u, v), Tangent0 the
// four joint indices, Binormal0 the four weights. Outputs as ModelRigidVS.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kModelSkyPS = "ModelSkyPS";
inline constexpr uint32_t kSkyFogRegister = 22;
inline constexpr std::string_view kModelRigidVS = "ModelRigidVS";
inline constexpr uint32_t kModelVolumeRegister = 7;
inline constexpr std::string_view kModelSkin1VS = "ModelSkin1VS";
inline constexpr std::string_view kModelSkin2VS = "ModelSkin2VS";
inline constexpr std::string_view kModelSkin4VS = "ModelSkin4VS";
inline constexpr uint32_t kSkinMatrixRegister = 8;
// Joints the skinned programs can read: three registers each after c8, within the 256.
inline constexpr uint32_t kSkinMatrixJoints = 72;

std::span<const BuiltinProgram> modelPrograms();
// Adds the constant table of a model program to a writer; false for other names.
bool addModelProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
