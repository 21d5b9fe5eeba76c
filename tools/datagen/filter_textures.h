// The screen filters' default textures under system\filter: "TVNoise_LIN", 256 x 256 texels of
// seeded noise (independent bytes per channel), and "TVMask_LIN", the 6 x 4 three-stripe
// scanline mask (columns of red, green and blue, each two texels wide, the last row darker),
// and "VolumeNoise_LIN", a 32 x 32 x 32 volume of smooth seeded noise that tiles on every axis
// (four independent channels, each the sum of three octaves of value noise on periodic lattices
// of 4, 8 and 16 cells, smoothstep-interpolated and stretched to 0..255): 32-bit ARGB texture
// files, generated with the data set (our own data). Pure functions of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

inline constexpr uint32_t kTVNoiseSeed = 0x7C3A91u;
inline constexpr uint32_t kVolumeNoiseSeed = 0x51D0E3u;
inline constexpr uint32_t kVolumeNoiseSize = 32;

// A volume of texels: width x height x depth, 0xAARRGGBB, slice by slice, row by row.
struct VolumeImage {
    uint32_t width = 0, height = 0, depth = 0;
    std::vector<uint32_t> texels;
};

TextureImage makeTVNoiseImage();
TextureImage makeTVMaskImage();
VolumeImage makeVolumeNoiseImage();
// The texture file of a one-level volume (kind 3).
std::vector<uint8_t> buildVolumeTextureFile(const VolumeImage& image, uint32_t version);
bool generateFilterTextures(DataSet& set);

}  // namespace datagen
