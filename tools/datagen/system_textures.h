// The system textures the scene system loads at start: the font, the default cube map, the
// compare texture and the detail font, written as texture files ("tex").
//
// Texture file (little-endian): magic "TEX\0"; the version (bits 0-15), size shift (24-27) and
// kind (28-31: 2 a 2D texture, 6 a cube); level count (0-5), width (6-18) and height (19-31);
// image count (0-7), engine format (8-15) and depth (16-28); for cubes a 108-byte extra block;
// the offsets of every level of every image; then the texels image by image, level by level.
// All textures here are 32-bit ARGB (engine format 39, bytes B, G, R, A in memory).
//
// The font is drawn from a built-in 5 x 7 bitmap of ASCII 0x20-0x7E, so the output does not
// depend on the fonts of the machine: character c sits in cell (c mod 16, c div 16) of a 16 x 8
// grid, white with its coverage in alpha.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datagen/data_set.h"

namespace datagen {

inline constexpr uint32_t kTextureFormatArgb = 39;

struct TextureImage {
    uint32_t width = 0, height = 0;
    uint32_t kind = 2;  // 2 2D, 6 cube
    uint32_t levels = 1;
    // Per image (1, or 6 cube faces) the texels of level 0, 0xAARRGGBB, row by row.
    std::vector<std::vector<uint32_t>> images;
};

// The texture file of an image; smaller levels are 2 x 2 box-filtered from the one above.
std::vector<uint8_t> buildTextureFile(const TextureImage& image, uint32_t version);

// Glyph rows of a character (bit 4 the leftmost column), null outside 0x20-0x7E.
const uint8_t* fontGlyph(char c);
// A 16 x 8 grid of cells of `cell` pixels, each glyph scaled by `scale`.
TextureImage makeFontTexture(uint32_t cell, uint32_t scale);

// Generator: writes the four system textures under "nativePC\system\texture\" (textures are
// native resources).
bool generateSystemTextures(DataSet& set);

}  // namespace datagen
