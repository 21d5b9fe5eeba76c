// Built-in pixel programs of the software graphics device for the engine's materials: the
// colour passes of the standard material and its variants, the constant material and the
// subsurface-scattering material. They run behind LitMeshVS (COLOR0 the vertex colour,
// TEXCOORD0 the world position, TEXCOORD1 the world normal).
//
// Registers: c0-c11 the light block of light 0 (an infinite light), c12-c20 the ambient block
// (as the light programs), c21 the material's base colour, c22 the tone-map block. The albedo
// is the vertex colour times the base colour; alpha is the albedo's.
//   MaterialStdPS       albedo x (light + ambient).
//   MaterialStdDMPS     the same with a detail pattern over world space darkening the albedo
//                       by up to a quarter.
//   MaterialStdPNPS     the same with the normal bent by a wave over world space.
//   MaterialStdEstPS    albedo x (half the light + ambient): the estimated term in place of
//                       most of the direct light.
//   MaterialConstantPS  the albedo, unlit.
//   MaterialSSSPS       albedo x (light + ambient) plus the light seen through the surface
//                       (the light of the reversed normal, tinted red) at a third of its strength.
// Each colour program then applies the tone map of c22 (gpu_tone_operators.h): the exposure
// alone, or in the forms <Name>Tone<N>PS (materialProgram) the operator N.
//   PackedDepthMaterialPS  For a readable depth texture: the albedo's alpha (every variant's,
//                       and the sky's) with the packed depth of the pixel in rgb
//                       (gpu_packed_depth.h). Reads c21 alone.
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
inline constexpr std::string_view kPackedDepthMaterialPS = "PackedDepthMaterialPS";
inline constexpr uint32_t kMaterialColourRegister = 21;
inline constexpr uint32_t kMaterialToneMapRegister = 22;

// A colour program's form for a tone-map operator: "MaterialStdPS" -> "MaterialStdTone2PS".
std::string materialProgram(std::string_view name, ToneOperator op);

std::span<const BuiltinProgram> materialPrograms();
// Adds the constant table of a material program to a writer; false for other names.
bool addMaterialProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
