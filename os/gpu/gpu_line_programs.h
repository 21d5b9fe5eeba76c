// Built-in vertex programs of the software graphics device for the engine's particle lines and
// flares. Pixels are shaded by TexturedPS or VertexColourPS.
//
//   WorldLineVS    World-space line strips (primitive layout code 1: lines and textured
//                  lines): POSITION0 (x, y, z world), NORMAL0 the colour (UBYTE4N, red, green,
//                  blue, alpha in memory order), TANGENT0 (SHORT4: u, v in 1/4096 of the texture,
//                  a tag, the 8.8 width - 32768). clip = (x, y, z, 1) x M with c0-c3 the rows of M;
//                  TEXCOORD0 = (u, v) / 4096; COLOR0 = the colour with alpha times the width (at
//                  most 1): the device draws lines one pixel wide, so a line narrower than a pixel
//                  shows the part of it that it covers. Table: "ViewProj" float4x4 c0-c3.
//   GpuSegmentVS   GPU line segments (the line context's layout): POSITION0 (x, y, z world),
//                  NORMAL0 the colour as WorldLineVS reads it, BINORMAL0 (SHORT4: 0, 0, a marker,
//                  the 8.8 width - 32768); clip = view and projection rows (c0-c3, c4-c7, row vectors);
//                  COLOR0 = the colour with alpha times the width (at most 1), as WorldLineVS, so
//                  that a segment and a CPU line of the same colours draw the same pixels.
//                  TEXCOORD0 = (0, 0). Table: "View" float4x4 c0-c3, "Proj" float4x4 c4-c7.
//   SpriteScreenVS Screen sprites (primitive layout code 13: lens-flare elements): as
//                  PrimitiveScreenVS (x, y in pixels from the viewport's top-left corner, c0.x =
//                  1 / width, c0.y = -1 / height; u, v in texels times c4.xy; alpha times the 8.8
//                  value of TANGENT0.w, at most 1), with BINORMAL0 (SHORT2: scale x 256 - 32768,
//                  rotation in 1/4096 turns - 32768) and TEXCOORD0 (UBYTE4: corner x + 128, corner
//                  y + 128 in units of 4 texels): the vertex moves by the corner x 4 x scale pixels
//                  turned by the rotation, so that the four corners of a sprite given on one point
//                  span its quad. Corner bytes of 128 leave the vertex where it is (the 2D effects'
//                  sprites, whose corners are already spread). Table: "Viewport" float4 c0,
//                  "TexelSize" float4 c4.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kWorldLineVS = "WorldLineVS";
inline constexpr std::string_view kGpuSegmentVS = "GpuSegmentVS";
inline constexpr std::string_view kSpriteScreenVS = "SpriteScreenVS";

std::span<const BuiltinProgram> linePrograms();
// Adds the constant table of a line or sprite program to a writer; false for other names.
bool addLineProgramConstants(std::string_view name, ShaderBlobWriter& writer);

}  // namespace gpu
