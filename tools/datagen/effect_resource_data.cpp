/*
 * Builds seven small effect resource files in memory and hands each to a DataSet under its native
 * path. The put helpers append little-endian fields, which the builders string together into
 * headers and records. Animation and vertex builders fill a body first, because the header in
 * front of it holds the body's size; the null point file has no size field and is written straight
 * through. The texture builders paint 32-bit texels into a TextureImage and leave the file format
 * to buildTextureFile. The sheet's animation and its texture share the cell constants and the
 * row-by-row numbering, so a change to either layout must reach both.
 */
#include "tools/datagen/effect_resource_data.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/render/texture_resource.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

// Lowest byte first: 0x004E4145 goes out as 45 41 4E 00, the letters EAN and a zero. Shifting the
// value instead of copying its memory gives the same bytes on any host.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void putFloat(std::vector<uint8_t>& out, float v) {
    // The bit pattern is stored, not the converted number: 1.0f goes out as 0x3F800000.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(out, bits);
}

// 4 cells of 64 texels give a side of 256, and 4 x 4 cells give 16 frames.
constexpr uint32_t kSheetSize = kEffectSheetCells * kEffectSheetCellSize;
constexpr uint32_t kSheetFrames = kEffectSheetCells * kEffectSheetCells;

// Colours of the cells: a ring of hues, dark enough for white digits.
uint32_t cellColour(uint32_t frame) {
    static constexpr uint32_t kColours[8] = {0xFF9C2A2A, 0xFF9C6A2A, 0xFF7A8A20, 0xFF2A8A3A,
                                             0xFF2A7A8A, 0xFF2A4A9C, 0xFF6A2A9C, 0xFF8A2A6A};
    // The ring has eight colours, so frames 1 and 9 share one and the digits tell them apart. The
    // modulo also keeps any frame number inside the table.
    return kColours[frame % 8];
}

}  // namespace

namespace {

// An animation entry (32 bytes): its pattern records at `patterns`, `frames` of them, and the
// grid fields: frames of w x h texels from (x, y), `columns` to a row.
void putAnimEntry(std::vector<uint8_t>& body, uint32_t patterns, uint32_t frames, uint32_t x, uint32_t y,
                  uint32_t columns, uint32_t w, uint32_t h) {
    const size_t start = body.size();
    // The offset counts from the start of the body, without the 16 header bytes that animFile puts
    // in front.
    put32(body, patterns);
    put16(body, uint16_t(frames));
    // Zeroes bytes 6 to 15 of the entry, so that the grid fields begin at byte 16. The target is
    // relative to `start`, which keeps the layout right wherever in the body the entry begins.
    body.resize(start + 16, 0);
    put32(body, x);
    put32(body, y);
    put16(body, uint16_t(columns));
    // The frame count is stored a second time, now as part of the grid fields.
    put16(body, uint16_t(frames));
    put16(body, uint16_t(w));
    put16(body, uint16_t(h));
}

// A pattern record: the frame's texel rectangle and its rectangle normalised to a texture of
// tw x th texels.
void putPattern(std::vector<uint8_t>& body, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t tw,
                uint32_t th) {
    // A record takes 24 bytes: four 16-bit texel values, then four floats for the left, top, right
    // and bottom edges. Cell (64, 64) of 64 x 64 on a 256 x 256 texture gives 0.25, 0.25, 0.5,
    // 0.5. `tw` and `th` must not be zero.
    put16(body, uint16_t(x));
    put16(body, uint16_t(y));
    put16(body, uint16_t(w));
    put16(body, uint16_t(h));
    putFloat(body, float(x) / float(tw));
    putFloat(body, float(y) / float(th));
    putFloat(body, float(x + w) / float(tw));
    putFloat(body, float(y + h) / float(th));
}

// Puts the 16-byte header in front of a finished body. The size field counts the body alone, so
// the body must be complete before this call.
std::vector<uint8_t> animFile(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> file;
    put32(file, 0x004E4145);  // "EAN\0"
    put32(file, 0x20120224);
    put32(file, uint32_t(body.size()));
    put32(file, 0);  // 24-bit value 0, flag 0
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace

std::vector<uint8_t> buildNumberedSheetAnim() {
    std::vector<uint8_t> body;
    // Entry 0: pattern records right after the entry.
    putAnimEntry(body, 32, kSheetFrames, 0, 0, kEffectSheetCells, kEffectSheetCellSize, kEffectSheetCellSize);
    // The remainder picks the column and the quotient the row: frame 6 is column 2 of row 1, so
    // its cell starts at (128, 64). The body ends up 32 + 16 * 24 = 416 bytes long.
    for (uint32_t f = 0; f < kSheetFrames; ++f)
        putPattern(body, (f % kEffectSheetCells) * kEffectSheetCellSize, (f / kEffectSheetCells) * kEffectSheetCellSize,
                   kEffectSheetCellSize, kEffectSheetCellSize, kSheetSize, kSheetSize);
    return animFile(body);
}

std::vector<uint8_t> buildLineStripAnim() {
    std::vector<uint8_t> body;
    putAnimEntry(body, 32, 1, 0, 0, 1, kEffectLineStripWidth, kEffectLineStripHeight);
    // The frame size is passed as the texture size too, so the normalised rectangle runs from
    // exactly 0 to exactly 1.
    putPattern(body, 0, 0, kEffectLineStripWidth, kEffectLineStripHeight, kEffectLineStripWidth,
               kEffectLineStripHeight);
    return animFile(body);
}

std::vector<uint8_t> buildLineStripTexture() {
    TextureImage image;
    image.width = kEffectLineStripWidth;
    image.height = kEffectLineStripHeight;
    image.images.assign(1, std::vector<uint32_t>(size_t(image.width) * image.height, 0));
    // White, through yellow, to a fading orange: the same along every row.
    for (uint32_t y = 0; y < image.height; ++y) {
        // Runs from 0 on the first row to 1 on the last, hence the division by height - 1; the
        // height must be at least 2.
        const float t = float(y) / float(image.height - 1);
        const auto channel = [&](float top, float middle, float bottom) {
            // Two linear pieces that meet at `middle` when t = 0.5. Green on row 21 has t = 1/3,
            // so 255 + (224 - 255) * 2/3 = 234.3, stored as 234. Adding 0.5 before the cast rounds
            // to nearest instead of cutting down.
            const float c = t < 0.5f ? top + (middle - top) * 2 * t : middle + (bottom - middle) * (2 * t - 1);
            return uint32_t(c + 0.5f);
        };
        // Alpha is in the top byte, then red, green and blue. The stops all lie within 0 to 255,
        // so no channel spills into its neighbour.
        const uint32_t argb = channel(255, 255, 96) << 24 | channel(255, 255, 255) << 16 |
                              channel(255, 224, 96) << 8 | channel(255, 64, 32);
        for (uint32_t x = 0; x < image.width; ++x) image.images[0][size_t(y) * image.width + x] = argb;
    }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

std::vector<uint8_t> buildNumberedSheetTexture() {
    TextureImage image;
    image.width = image.height = kSheetSize;
    image.images.assign(1, std::vector<uint32_t>(size_t(kSheetSize) * kSheetSize, 0));
    std::vector<uint32_t>& texels = image.images[0];
    // The centring below relies on two digits fitting in a cell: at this scale they take 44 of its
    // 64 texels.
    constexpr uint32_t kScale = 4;  // glyphs of 5 x 7 become 20 x 28
    for (uint32_t f = 0; f < kSheetFrames; ++f) {
        const uint32_t x0 = (f % kEffectSheetCells) * kEffectSheetCellSize;
        const uint32_t y0 = (f / kEffectSheetCells) * kEffectSheetCellSize;
        for (uint32_t y = 0; y < kEffectSheetCellSize; ++y) {
            for (uint32_t x = 0; x < kEffectSheetCellSize; ++x) {
                // A black outline one texel wide marks the edge of each cell, so neighbouring
                // cells stay distinct.
                const bool rim = x == 0 || y == 0 || x == kEffectSheetCellSize - 1 || y == kEffectSheetCellSize - 1;
                texels[size_t(y0 + y) * kSheetSize + x0 + x] = rim ? 0xFF000000u : cellColour(f);
            }
        }
        const std::string digits = std::to_string(f);
        // A digit advances 6 font columns, 5 of glyph and 1 of gap, and the gap after the last
        // digit is taken off. One digit is 20 texels wide and starts 22 into the cell; two are 44
        // wide and start 10 in.
        const uint32_t width = uint32_t(digits.size()) * 6 * kScale - kScale;
        const uint32_t left = x0 + (kEffectSheetCellSize - width) / 2;
        const uint32_t top = y0 + (kEffectSheetCellSize - 7 * kScale) / 2;
        for (size_t d = 0; d < digits.size(); ++d) {
            // Each row byte holds five columns with the leftmost in bit 4. Dividing by the scale
            // maps a 4 x 4 block of texels to one font pixel. The digits go in after the fill,
            // which would otherwise cover them.
            const uint8_t* rows = fontGlyph(digits[d]);
            for (uint32_t gy = 0; gy < 7 * kScale; ++gy)
                for (uint32_t gx = 0; gx < 5 * kScale; ++gx)
                    if ((rows[gy / kScale] >> (4 - gx / kScale)) & 1)
                        texels[size_t(top + gy) * kSheetSize + left + uint32_t(d) * 6 * kScale + gx] = 0xFFFFFFFFu;
        }
    }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

std::vector<uint8_t> buildAdhesionSpotTexture() {
    constexpr uint32_t kSize = 64;
    TextureImage image;
    image.width = image.height = kSize;
    image.levels = 4;
    image.images.assign(1, std::vector<uint32_t>(size_t(kSize) * kSize, 0));
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            // Sampling at texel centres keeps the spot symmetric: texel 0 maps to -0.984 and texel
            // 63 to +0.984.
            const float dx = (float(x) + 0.5f) / kSize * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / kSize * 2.0f - 1.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // Solid to r = 0.7, fading out by r = 0.95.
            float a = r <= 0.7f ? 1.0f : r >= 0.95f ? 0.0f : (0.95f - r) / 0.25f;
            // `a` stays within 0 to 1, so the result fits the alpha byte. At r = 0.75 it is 0.2 /
            // 0.25 = 0.8, stored as 204.
            const uint32_t alpha = uint32_t(a * 255.0f + 0.5f);
            // The colour stays white even where alpha is 0, so filtering across the rim blends in
            // no dark texels.
            image.images[0][size_t(y) * kSize + x] = (alpha << 24) | 0x00FFFFFFu;
        }
    }
    return buildTextureFile(image, rTexture::kVersionSrgb);
}

std::vector<uint8_t> buildGridVertices() {
    std::vector<uint8_t> body;
    // Half of the grid's full extent, 9 gaps of 10 units, is 45; subtracting it centres the grid
    // on the origin.
    const float half = (kEffectGridSide - 1) * kEffectGridSpacing * 0.5f;
    for (uint32_t row = 0; row < kEffectGridSide; ++row) {
        for (uint32_t column = 0; column < kEffectGridSide; ++column) {
            putFloat(body, float(column) * kEffectGridSpacing - half);
            putFloat(body, 0.0f);
            putFloat(body, float(row) * kEffectGridSpacing - half);
            // An integer in a record whose other words are floats. Row 3, column 4 gives (-5, 0,
            // -15) and number 34.
            put32(body, row * kEffectGridSide + column);
        }
    }
    std::vector<uint8_t> file;
    put32(file, 0x00535456);  // "VTS\0"
    put32(file, 0x20080811);
    put32(file, uint32_t(body.size()));
    // The vertex count must match the 16-byte records in the body: 100 of them make 1600 bytes.
    put32(file, kEffectGridSide * kEffectGridSide);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

std::vector<uint8_t> buildNullPoints() {
    constexpr uint32_t kRecordSize = 240;
    std::vector<uint8_t> file;
    put32(file, 0x00534C4E);  // "NLS\0"
    put16(file, 5);
    put16(file, uint16_t(kEffectNullPoints));
    put32(file, 1);
    // Points on the corners of a square 40 units wide, 10 units up.
    static constexpr float kCorners[kEffectNullPoints][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
    for (const auto& c : kCorners) {
        const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, c[0], 10.0f, c[1], 1};
        for (const float v : matrix) putFloat(file, v);
        // The matrix fills 64 bytes and zeros fill the other 176, so that records stay 240 bytes
        // apart. With the 12-byte header the file is 972 bytes.
        file.resize(file.size() + kRecordSize - sizeof(matrix), 0);
    }
    return file;
}

bool generateEffectResourceData(DataSet& set) {
    struct File {
        const char* path;
        std::vector<uint8_t> (*build)();
    };
    // Pairs each path with its builder, and a builder runs only when its turn comes.
    for (const File& f : {File{kEffectSheetAnimPath, &buildNumberedSheetAnim},
                          File{kEffectSheetTexturePath, &buildNumberedSheetTexture},
                          File{kEffectLineStripAnimPath, &buildLineStripAnim},
                          File{kEffectLineStripTexturePath, &buildLineStripTexture},
                          File{kAdhesionSpotTexturePath, &buildAdhesionSpotTexture},
                          File{kEffectGridPath, &buildGridVertices},
                          File{kEffectNullsPath, &buildNullPoints}}) {
        // The first failed write ends the run, and the files after it are neither built nor
        // written.
        if (!set.write(f.path, f.build())) return false;
    }
    return true;
}

}  // namespace datagen
