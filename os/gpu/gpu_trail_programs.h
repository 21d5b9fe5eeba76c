// Built-in vertex program of the software graphics device for ribbons in world space: the strips
// of the engine's trail particles (primitive layout code 2). Pixels are shaded by TexturedPS or
// VertexColourPS.
//
// Vertices (32 bytes, two a point of the ribbon, both on the point): POSITION0 (x, y, z world),
// NORMAL0 the colour (UBYTE4N r, g, b, a), TANGENT0 (SHORT4: u, v as trunc(256 value) - 32767,
// a tag, the 8.8 intensity - 32768), BINORMAL0 (SHORT2: the signed half width x 16, unused),
// TEXCOORD0 (UBYTE4: the ribbon's unit direction x, y, z as (d + 1) x 127.5, a variation byte).
// Constants: c0-c3 the rows of the view-projection matrix (row vectors), c4.xyz the eye.
//
//   RibbonVS  Each vertex moves its signed half width across the ribbon: along the unit vector
//             of direction x (eye - position), so that the two vertices of a point span the
//             ribbon facing the eye; a ribbon seen along its direction has no width.
//             TEXCOORD0 = (u, v); COLOR0 = the colour, alpha times the intensity (at most 1).
//   RibbonTexelVS  The same ribbon whose u and v are texel coordinates of the texture (the
//             polylines that stretch a pattern frame along their length): TEXCOORD0 = (u, v) x
//             c5.xy, the texture's 1 / width and 1 / height.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kRibbonVS = "RibbonVS";
inline constexpr std::string_view kRibbonTexelVS = "RibbonTexelVS";
inline constexpr uint32_t kRibbonViewProjRegister = 0;
inline constexpr uint32_t kRibbonEyeRegister = 4;
inline constexpr uint32_t kRibbonTexelSizeRegister = 5;

std::span<const BuiltinProgram> trailPrograms();
// Adds the constant table of a ribbon program to a writer; false for other names.
bool addTrailProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
