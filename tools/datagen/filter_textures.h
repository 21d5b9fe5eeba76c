// The screen filters' default textures under system\filter: "TVNoise_LIN", 256 x 256 texels of
// seeded noise (independent bytes per channel), and "TVMask_LIN", the 6 x 4 three-stripe
// scanline mask (columns of red, green and blue, each two texels wide, the last row darker),
// 32-bit ARGB texture files. Pure functions of the code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

inline constexpr uint32_t kTVNoiseSeed = 0x7C3A91u;

TextureImage makeTVNoiseImage();
TextureImage makeTVMaskImage();
bool generateFilterTextures(DataSet& set);

}  // namespace datagen
