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
// ModelSkin1VS, ModelSkin2VS, ModelSkin4VS, ModelSkin8VS: skinned model vertices blending 1, 2,
// 4 or 8 joints (a weight of 0 skips its joint, so the four-weight program serves three weights
// and the eight-weight one five to eight).
// The joints' skinning matrices come three registers each from c8 ("SkinMatrices", the
// joint-matrix store's block: per joint the columns 0, 1, 2 of its matrix, so each register is
// a world row); the model-space point decodes from c7 as above. Inputs as the device lays out
// the figure's 40-byte vertex: Position0 (x, y, z, nx), Normal0 (ny, nz, u, v), Tangent0 the
// four joint indices, Binormal0 the four weights. ModelSkin8VS reads the eight-weight layout: the
// same, then TexCoord0 joints 4-7 and TexCoord1 weights 4-7. Outputs as ModelRigidVS.
//
// The GPU vertex update (positions and normals rendered into float textures once a frame, then
// fetched by the vertex programs of later passes). A texel number travels in a second stream as
// four bytes (UByte4, low byte first); texel t is (t mod W, t div W) of a W x H texture.
//   ModelUpdateRigidVS, ModelUpdateSkin1VS ... ModelUpdateSkin8VS: model vertices drawn as
//     points onto their texels: inputs as ModelRigidVS/ModelSkin<N>VS (the rigid one as the
//     four-weight one), then the texel number (TexCoord0; TexCoord2 after the eight-weight
//     layout); c0 ("ScreenTarget") the target's width and height. TEXCOORD0 the world point
//     (w 1), TEXCOORD1 the skinned, unnormalised normal (w 0).
//   ModelUpdatePositionPS: two targets, TEXCOORD0 to target 0 and TEXCOORD1 to target 1.
//   ModelUpdateNormal0VS, 1, 2: one vertex per triangle, its three texel numbers in Position0,
//     Normal0 and Tangent0; the triangle's unit normal (cross product of b - a and c - a of the
//     world points read from vertex sampler 0, zero when degenerate) as TEXCOORD0, on the texel
//     of corner 0, 1 or 2. Drawn as points with additive blending, each texel sums the normals
//     of the triangles that use it.
//   ModelUpdateNormalPS: TEXCOORD0.
//   ModelUpdatedVS, ModelUpdated8VS: model vertices from the textures: inputs as
//     ModelUpdateSkin4VS / ModelUpdateSkin8VS; the world point from vertex sampler 0 and the
//     normal from sampler 1, or from sampler 2 (the skinned normal) where sampler 1 holds a
//     zero normal; c0-c3 the view-projection rows. Outputs as ModelRigidVS.
//
// ModelShadowReceiveHardPS, ...Pcf1PS, ...Pcf2PS, ...WidePS, ...VsmPS, behind the model vertex
// programs: a model receiving a shadow. Each runs the shadow receiver program of its filter
// (gpu_shadow_programs.h: c0 the shadow-kind block, c1-c23 the receiver block, s0 the map) with
// COLOR0 times the material's base colour (c24) and, where the material binds a generated tint
// to s1 (read once at its centre, as the material colour programs read it), times the tint's
// rgb: the shadow's light added over the camera pass takes the material's colour.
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
inline constexpr std::string_view kModelSkin8VS = "ModelSkin8VS";
inline constexpr std::string_view kModelUpdateRigidVS = "ModelUpdateRigidVS";
inline constexpr std::string_view kModelUpdateSkin1VS = "ModelUpdateSkin1VS";
inline constexpr std::string_view kModelUpdateSkin2VS = "ModelUpdateSkin2VS";
inline constexpr std::string_view kModelUpdateSkin4VS = "ModelUpdateSkin4VS";
inline constexpr std::string_view kModelUpdateSkin8VS = "ModelUpdateSkin8VS";
inline constexpr std::string_view kModelUpdatePositionPS = "ModelUpdatePositionPS";
inline constexpr std::string_view kModelUpdateNormal0VS = "ModelUpdateNormal0VS";
inline constexpr std::string_view kModelUpdateNormal1VS = "ModelUpdateNormal1VS";
inline constexpr std::string_view kModelUpdateNormal2VS = "ModelUpdateNormal2VS";
inline constexpr std::string_view kModelUpdateNormalPS = "ModelUpdateNormalPS";
inline constexpr std::string_view kModelUpdatedVS = "ModelUpdatedVS";
inline constexpr std::string_view kModelUpdated8VS = "ModelUpdated8VS";
inline constexpr uint32_t kUpdateTargetRegister = 0;
inline constexpr uint32_t kSkinMatrixRegister = 8;
inline constexpr std::string_view kModelShadowReceiveHardPS = "ModelShadowReceiveHardPS";
inline constexpr std::string_view kModelShadowReceivePcf1PS = "ModelShadowReceivePcf1PS";
inline constexpr std::string_view kModelShadowReceivePcf2PS = "ModelShadowReceivePcf2PS";
inline constexpr std::string_view kModelShadowReceiveWidePS = "ModelShadowReceiveWidePS";
inline constexpr std::string_view kModelShadowReceiveVsmPS = "ModelShadowReceiveVsmPS";
inline constexpr uint32_t kModelShadowColourRegister = 24;
inline constexpr uint32_t kModelShadowTintSampler = 1;
// Joints the skinned programs can read: three registers each after c8, within the 256.
inline constexpr uint32_t kSkinMatrixJoints = 72;

std::span<const BuiltinProgram> modelPrograms();
// Adds the constant table of a model program to a writer; false for other names.
bool addModelProgramConstants(std::string_view name, ShaderBlobWriter& writer);
// For tests: while `portable` holds, the skinning programs take the path of processors without
// AVX2 (the same sums, a vertex at a time); false gives back the fastest path this one runs.
void forcePortableSkinning(bool portable);

}  // namespace gpu
