// Built-in pixel programs of the software graphics device for the engine's materials: the
// colour passes of the standard material and its variants, the constant material and the
// subsurface-scattering material. They run behind LitMeshVS (COLOR0 the vertex colour,
// TEXCOORD0 the world position, TEXCOORD1 the world normal).
//
// Registers: c0-c11 the light block of light 0 (an infinite light), c12-c20 the ambient block
// (as the light programs), c21 the material's base colour, c22 the tone-map block. The albedo
// is the vertex colour times the base colour; alpha is the albedo's. Where the material binds a
// generated tint to s0 ("GeneratedTint", read once at its centre, (0.5, 0.5) of level 0), the
// albedo's rgb is further multiplied by the tint's rgb; with nothing bound there the albedo is
// as above, bit for bit.
//   MaterialStdPS       albedo x (light + ambient).
//   MaterialStdDMPS     the same with a detail pattern over world space darkening the albedo
//                       by up to a quarter.
//   MaterialStdPNPS     the same with the normal bent by a wave over world space.
//   MaterialStdEstPS    albedo x (half the light + ambient): the estimated term in place of
//                       most of the direct light.
//   MaterialConstantPS  the albedo, unlit.
//   MaterialSSSPS       albedo x (light + ambient) plus the light seen through the surface
//                       (the light of the reversed normal, tinted red) at a third of its strength.
//   MaterialStdCombinePS  The standard material's colour pass over deferred light: albedo x (s0
//                       read at the pixel's centre + ambient), s0 the accumulated light (the
//                       target covering the texture, as LightCombinePS reads it); no light block.
// Each colour program then applies the tone map of c22 (gpu_tone_operators.h): the exposure
// alone, or in the forms <Name>Tone<N>PS (materialProgram) the operator N.
//   PackedDepthMaterialPS  For a readable depth texture: the albedo's alpha (every variant's,
//                       and the sky's) with the packed depth of the pixel in rgb
//                       (gpu_packed_depth.h). Reads c21 alone.
//
// The subsurface-scattering material's blur, behind ScreenQuadVS: s0 read at level 0 at five
// taps TEXCOORD0 + k d (k = -2 .. 2) along one axis, weighted 1, 4, 6, 4, 1 over 16 (all four
// channels), d = the tap spacing in texels of s0's level 0 over its size along that axis.
//   ScatterBlurFirstXPS, ScatterBlurFirstYPS  spacing 1, along u and along v (the first stage).
//   ScatterBlurXPS, ScatterBlurYPS            spacing 2 (the later stages, each wider).
// Table: "Source" sampler2D s0.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"
#include "os/gpu/gpu_tone_operators.h"

namespace gpu {

inline constexpr std::string_view kMaterialStdPS = "MaterialStdPS";
inline constexpr std::string_view kMaterialStdDMPS = "MaterialStdDMPS";
inline constexpr std::string_view kMaterialStdPNPS = "MaterialStdPNPS";
inline constexpr std::string_view kMaterialStdEstPS = "MaterialStdEstPS";
inline constexpr std::string_view kMaterialConstantPS = "MaterialConstantPS";
inline constexpr std::string_view kMaterialSSSPS = "MaterialSSSPS";
inline constexpr std::string_view kMaterialStdCombinePS = "MaterialStdCombinePS";
inline constexpr std::string_view kPackedDepthMaterialPS = "PackedDepthMaterialPS";
inline constexpr std::string_view kScatterBlurFirstXPS = "ScatterBlurFirstXPS";
inline constexpr std::string_view kScatterBlurFirstYPS = "ScatterBlurFirstYPS";
inline constexpr std::string_view kScatterBlurXPS = "ScatterBlurXPS";
inline constexpr std::string_view kScatterBlurYPS = "ScatterBlurYPS";
// The blur's tap weights (over kScatterBlurWeightSum) and the programs in the order first along u,
// first along v, later along u, later along v.
inline constexpr float kScatterBlurWeights[5] = {1, 4, 6, 4, 1};
inline constexpr float kScatterBlurWeightSum = 16;
inline constexpr std::string_view kScatterBlurPrograms[4] = {kScatterBlurFirstXPS, kScatterBlurFirstYPS,
                                                             kScatterBlurXPS, kScatterBlurYPS};
inline constexpr uint32_t kMaterialColourRegister = 21;
inline constexpr uint32_t kMaterialToneMapRegister = 22;
inline constexpr uint32_t kMaterialTintSampler = 0;

// A colour program's form for a tone-map operator: "MaterialStdPS" -> "MaterialStdTone2PS".
std::string materialProgram(std::string_view name, ToneOperator op);

std::span<const BuiltinProgram> materialPrograms();
// Adds the constant table of a material program to a writer; false for other names.
bool addMaterialProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
