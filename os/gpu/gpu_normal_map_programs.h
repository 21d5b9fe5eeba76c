// Built-in pixel programs of the software graphics device for the 2D effect's render targets:
// the normal-map filters and the mip pass.
//
// The normal-map filters each read the intermediate picture s0 (the effect's sprites drawn white over the
// normal map's clear colour) and writes a normal map, the unit normal n encoded as
// n x 0.5 + 0.5 in rgb (x to the right, y up, z out of the picture), alpha as sampled.
//
// The filters that derive a normal from a height take the height h of a texel as the mean of
// its red, green and blue, read at the centres of the neighbouring texels of s0's level 0
// (clamped at the edges), and slopes (dx, dy) of h along x and y (y down the picture):
//   NormalMapHeightPS        central differences (h(x + 1) - h(x - 1)) / 2, and so on for y;
//                            n = normalize(-k dx, k dy, 1): raised where the picture is bright.
//   NormalMapSobelPS         the 3 x 3 Sobel kernels divided by 8, n as NormalMapHeightPS.
//   NormalMapEngravePS       central differences with the height reversed (sunk where bright).
//   NormalMapSobelEngravePS  Sobel with the height reversed.
//   NormalMapRenormalisePS   the texel taken as an encoded vector v = rgb x 2 - 1 and encoded
//                            again normalised ((0, 0, 1) when |v| is below 2^-23): what the
//                            sprites drew over a flat normal map becomes a valid normal map.
// k = c0.x, the filter constant. Table: "Source" sampler2D s0, "NormalMapFilter" float4 c0.
//
// TargetMipPS, the mip pass: s0 read at TEXCOORD0 on level c0.x (the level above the one drawn;
// with linear filtering the texels' 2 x 2 mean), S. With a blend factor t = c2.x above 0 the
// texel is taken as an encoded normal v = S.rgb x 2 - 1, moved towards the vector c1.xyz by t,
// normalised and encoded again ((0, 0, 1) when it has no length), alpha S.a + (c1.w - S.a) t: the
// normal map's smaller levels flatten. Otherwise S as read. Table: "Source" sampler2D s0,
// "MipSourceLevel" float4 c0, "MipBlendColour" float4 c1, "MipBlendFactor" float4 c2.
//
// Stateless; any thread.
#pragma once

#include <span>
#include <string_view>

#include "os/gpu/gpu_builtin_programs.h"

namespace gpu {

inline constexpr std::string_view kNormalMapHeightPS = "NormalMapHeightPS";
inline constexpr std::string_view kNormalMapSobelPS = "NormalMapSobelPS";
inline constexpr std::string_view kNormalMapEngravePS = "NormalMapEngravePS";
inline constexpr std::string_view kNormalMapSobelEngravePS = "NormalMapSobelEngravePS";
inline constexpr std::string_view kNormalMapRenormalisePS = "NormalMapRenormalisePS";
inline constexpr std::string_view kTargetMipPS = "TargetMipPS";
// The filters in the order of the filter kinds 1-4, then the one of every other kind.
inline constexpr std::string_view kNormalMapFilterPrograms[5] = {kNormalMapHeightPS, kNormalMapSobelPS,
                                                                 kNormalMapEngravePS, kNormalMapSobelEngravePS,
                                                                 kNormalMapRenormalisePS};

std::span<const BuiltinProgram> normalMapPrograms();
// Adds the constant table of a normal-map program to w; false for other names.
bool addNormalMapProgramConstants(std::string_view name, ShaderBlobWriter& w);

}  // namespace gpu
