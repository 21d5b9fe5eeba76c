/*
 * Checks the texture files and the bitmap font without a device. Texture files are built in memory
 * and their bytes decoded again by hand, so header fields, offsets and sizes are tested against
 * the documented layout rather than against the writer's own code. The font is tested first as raw
 * glyph rows, then as pixels of the finished grid, where the rows serve as the expected coverage.
 */
#include "tools/datagen/system_textures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/render/texture_resource.h"

namespace datagen {
namespace {

// Copies bytes in host order, so the result is little-endian only on a little-endian machine; at +
// 4 must stay within b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The file as the texture loader reads it: header fields, offset table, level sizes.
TEST(TextureFile, HeaderOffsetsAndLevelsMatchTheImage) {
    struct Case {
        const char* what;
        TextureImage image;
    };
    TextureImage cube;
    cube.width = cube.height = 8;
    cube.kind = 6;
    cube.levels = 4;
    for (uint32_t f = 0; f < 6; ++f) cube.images.push_back(std::vector<uint32_t>(64, 0xFF000000u | f));
    TextureImage flat;
    flat.width = 4;
    flat.height = 2;
    flat.levels = 3;
    flat.images = {{0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF}};
    const Case cases[] = {{"cube", cube}, {"2D with levels", flat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TextureImage& img = c.image;
        const std::vector<uint8_t> b = buildTextureFile(img, rTexture::kVersionSrgb);
        EXPECT_EQ(le32(b, 0), rTexture::kMagic);
        EXPECT_EQ(le32(b, 4) & 0xFFFF, rTexture::kVersionSrgb);
        EXPECT_EQ(le32(b, 4) >> 28, img.kind);
        EXPECT_EQ(le32(b, 8) & 0x3F, img.levels);
        EXPECT_EQ((le32(b, 8) >> 6) & 0x1FFF, img.width);
        EXPECT_EQ(le32(b, 8) >> 19, img.height);
        const uint32_t faces = le32(b, 12) & 0xFF;
        EXPECT_EQ(faces, img.images.size());
        EXPECT_EQ((le32(b, 12) >> 8) & 0xFF, kTextureFormatArgb);
        // For the cube the table starts at 16 + 108 = 124 and holds 6 x 4 offsets, so texels begin
        // at 220.
        const size_t table = 16 + (img.kind == 6 ? 4 * rTexture::kExtraWords : 0);
        size_t expected = table + 4 * faces * img.levels;
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < img.levels; ++l) {
                EXPECT_EQ(le32(b, table + 4 * (f * img.levels + l)), expected);
                // The clamp to 1 matters for the 4 x 2 image: its level 2 would otherwise have
                // height 2 >> 2 = 0.
                expected += 4 * std::max(1u, img.width >> l) * std::max(1u, img.height >> l);
            }
        EXPECT_EQ(b.size(), expected);
        // The first texel of face 0 as written, ARGB little-endian.
        EXPECT_EQ(le32(b, le32(b, table)), img.images[0][0]);
    }
    // Level 1 of the 2D case averages each 2 x 2 block: blue and white columns stay apart.
    const std::vector<uint8_t> b = buildTextureFile(flat, rTexture::kVersionSrgb);
    // With the table at 16, bytes 20 and 24 hold the offsets of levels 1 and 2, here 60 and 68.
    EXPECT_EQ(le32(b, le32(b, 20)), 0xFF0000FFu);
    EXPECT_EQ(le32(b, le32(b, 20) + 4), 0xFFFFFFFFu);
    // Blue and white average to 127.5 in red and green, so 0x80 pins rounding up.
    EXPECT_EQ(le32(b, le32(b, 24)), 0xFF8080FFu);
}

TEST(SystemFont, EveryPrintableCharacterHasItsOwnVisibleGlyph) {
    std::set<std::vector<uint8_t>> seen;
    // Starts after the space, whose blank rows would fail the visibility check.
    for (char c = 0x21; c <= 0x7E; ++c) {
        const uint8_t* g = fontGlyph(c);
        ASSERT_NE(g, nullptr) << c;
        std::vector<uint8_t> rows(g, g + 7);
        EXPECT_NE(rows, std::vector<uint8_t>(7, 0)) << c;
        EXPECT_TRUE(seen.insert(rows).second) << c << " looks like another character";
        for (uint8_t r : rows) EXPECT_LT(r, 0x20) << c;
    }
    EXPECT_EQ(fontGlyph(' ')[3], 0);
    EXPECT_EQ(fontGlyph('\x7F'), nullptr);
    EXPECT_EQ(fontGlyph('\x1F'), nullptr);
}

TEST(SystemFont, GlyphsLandInTheirCellsScaled) {
    const TextureImage font = makeFontTexture(16, 2);
    ASSERT_EQ(font.width, 256u);
    ASSERT_EQ(font.height, 128u);
    const std::vector<uint32_t>& t = font.images[0];
    auto cellCoverage = [&](char c) {
        uint32_t n = 0;
        const uint32_t x0 = (uint8_t(c) % 16) * 16, y0 = (uint8_t(c) / 16) * 16;
        // Counts only full coverage; a partly transparent texel adds nothing.
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) n += t[(y0 + y) * 256 + x0 + x] >> 24 == 0xFF;
        return n;
    };
    uint32_t bits = 0;
    for (int r = 0; r < 7; ++r) bits += __builtin_popcount(fontGlyph('A')[r]);
    // Scale 2 turns each set bit into 2 x 2 texels.
    EXPECT_EQ(cellCoverage('A'), 4 * bits);
    EXPECT_EQ(cellCoverage(' '), 0u);
    // 'I' top row ".###." scaled by 2 inside the cell, centred: columns 3+2 .. 3+7.
    const uint32_t x0 = ('I' % 16) * 16, y0 = ('I' / 16) * 16 + 1;
    // 'I' is 0x49, cell column 9 and row 4, so x0 is 144 and y0 is 65, including the one-pixel
    // margin above a 14-pixel glyph.
    EXPECT_EQ(t[y0 * 256 + x0 + 4] >> 24, 0u);
    EXPECT_EQ(t[y0 * 256 + x0 + 5] >> 24, 0xFFu);
    EXPECT_EQ(t[y0 * 256 + x0 + 10] >> 24, 0xFFu);
    EXPECT_EQ(t[y0 * 256 + x0 + 11] >> 24, 0u);
}

}  // namespace
}  // namespace datagen
