// Built-in vertex programs of the software graphics device for particles drawn in bulk (the
// engine's GPU particle contexts). Their pixels are shaded by TexturedPS or VertexColourPS.
//
// Shared-buffer vertices (32 bytes): POSITION0 (x, y, z world), NORMAL0 the colour word's bytes
// (UBYTE4N; billboards, points and lines read them in memory order, red first), TANGENT0
// (SHORT4: four 16-bit values stored biased by 0x8000 — an 8.8 value, the pattern frame, an 8.8
// size, the rotation in 4096ths of a turn), BINORMAL0 (SHORT2: the corner code, -32767 or +32767
// per axis). Constants: c0-c3 the view matrix rows, c4-c7 the projection
// rows (row vectors), c8-c10 the texture block (texture width, height, 1/width, 1/height; the
// pattern pair and the three counts of the context's draw parameters).
//
//   GpuBillboardVS  As the billboard generator fills the record: TANGENT0 = (scale x 256, pattern
//                   frame, 8.8 size, rotation). The corner (±1, ±1, +1 up) × 4 trunc(W / 8) ×
//                   scale world units (W = c9.z, the frame width in texels; a world unit a
//                   texel, as the primitive billboards' corner codes give it), turned by the
//                   rotation, is added to the centre in view space; COLOR0 = the colour word's
//                   bytes in memory order (red, green, blue, alpha), alpha × the size (at most
//                   1), as a primitive vertex's alpha word scales it; TEXCOORD0 is the corner's
//                   place in square cell (frame mod c10.x, c10.x 0 counting as 1) of a grid of
//                   W-texel cells from the origin (c9.x, c9.y), c9.w cells a row (0 as 1), v
//                   downwards, over the texture's size (c8.zw).
//   GpuPointVS      The centre alone; the point size is the 8.8 size in pixels; COLOR0 = the
//                   colour word's bytes in memory order (red, green, blue, alpha).
//   GpuLineVS       World positions as they are (generator-built strips; the line context's
//                   segments have GpuSegmentVS, gpu_line_programs.h); COLOR0 = the colour
//                   word's bytes in memory order (red, green, blue, alpha);
//                   TEXCOORD0 = (first value, second value) / 4096.
//
// Polyline ribbon vertices (32 bytes, two on each point of a ribbon): POSITION0 (x, y, z world),
// NORMAL0 the colour bytes in memory order (red, green, blue, alpha), TANGENT0 (SHORT4: the 8.8
// size biased by 0x8000, the width - 32768, u and v in texels), BINORMAL0 (UBYTE4: the unit
// tangent as (t + 1) x 127.5), TEXCOORD0 (the side, -16 or +16).
//
//   GpuPolylineVS   Each vertex moves by width x side / 16 along the unit vector of tangent x
//                   (eye - position), the eye taken from the view rows: the two vertices of a point
//                   span the ribbon facing the eye. COLOR0 = the colour, alpha times the size
//                   (at most 1); TEXCOORD0 = (u, v) x (1 / texture width, 1 / texture height).
//
// Node vertices (32 bytes): POSITION0 (SHORT4: x, y, z in 1/32767 of the node's space, 0),
// NORMAL0 the colour word's bytes in memory order (red, green, blue, alpha), TANGENT0 (SHORT4:
// corner offset x, y, word0, word1), BINORMAL0 (UBYTE4: cell, rotation byte, 0, flag), TEXCOORD0
// (SHORT2: the biased words 2 and 3). Constants: c0-c3 view rows, c4-c7 projection rows, c8-c24
// the node block (node matrix rows, key rows, node values (c16: x unused, y unused, z the corner
// scale), size rows, colour rows), c25-c27 the pattern block (texture size and inverses; pattern
// rectangle u0, v0, u1, v1; columns, rows, frame count, extra word as raw integers).
//
//   GpuNodeVS       The position through the node matrix into the world, the corner offset ×
//                   the corner scale (world units) turned by (rotation byte / 127.5 - 1) turns
//                   added in view space; COLOR0 = the vertex colour's red, green and blue ×
//                   the colour keys' curve (0-255, clamped, / 255), alpha the curve's alone;
//                   TEXCOORD0 the corner's place in pattern cell
//                   `cell` of a columns × rows grid over the pattern rectangle.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kGpuBillboardVS = "GpuBillboardVS";
inline constexpr std::string_view kGpuPointVS = "GpuPointVS";
inline constexpr std::string_view kGpuLineVS = "GpuLineVS";
inline constexpr std::string_view kGpuNodeVS = "GpuNodeVS";
inline constexpr std::string_view kGpuPolylineVS = "GpuPolylineVS";

// Registers of the constants above.
inline constexpr uint32_t kGpuParticleViewRegister = 0;
inline constexpr uint32_t kGpuParticleProjRegister = 4;
inline constexpr uint32_t kGpuParticleTextureRegister = 8;
inline constexpr uint32_t kGpuNodeBlockRegister = 8;
inline constexpr uint32_t kGpuNodePatternRegister = 25;

// A biased 16-bit value read through a SHORT element: v - 0x8000 as a signed number.
inline float unbias16(float s) { return s < 0.0f ? s + 32768.0f : s - 32768.0f; }

// The programs, registered with the built-in ones.
std::span<const BuiltinProgram> gpuParticlePrograms();
// Adds the usual constant table of a particle program to a writer; false for other names.
bool addGpuParticleProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
