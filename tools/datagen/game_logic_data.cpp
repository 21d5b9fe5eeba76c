/*
 * Builds the images of a game data set in memory: sprite banks, palette rows, the font, test
 * packs, and slots filled by the other generators. addGameLogicImages drives it all and hands each
 * finished image to putImage, which keeps one writer per file number. A sprite bank goes from
 * bankContents, which gathers uncompressed cells and sprite lists, to buildBank, which lays out
 * offset tables and codes the cells with cellEncode. A test pack is a run of padded chunks whose
 * payloads pass through compress, and so through ppgEncode or zlib. The pictures are computed from
 * coordinates and indices, so the pixel and byte functions here can be called again to get the
 * same content.
 */
#include "tools/datagen/game_logic_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <zlib.h>

#include "game/host/game_data_file.h"
#include "game/logic/effects/move_fx_data.h"
#include "game/logic/effects/thrown_data.h"
#include "game/logic/runtime/game_manifest.h"
#include "tools/datagen/game_ending_data.h"
#include "tools/datagen/game_fighter_data.h"
#include "tools/datagen/game_fighter_set.h"
#include "tools/datagen/game_opening_data.h"
#include "tools/datagen/game_select_data.h"
#include "tools/datagen/game_result_data.h"
#include "tools/datagen/system_textures.h"

namespace datagen {

namespace {

void put8(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
}
// Chunk headers and pack colours are written high byte first, while the banks, palette rows and
// sprite lists use the low-byte-first helpers below. Mixing the two in one structure would swap
// its bytes.
void putBe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}
void putLe16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Overwrites four bytes that already exist, so the caller must have grown the vector past at + 3
// first. The bank builder uses it to fill in offsets once the data they point to has been placed.
void setLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// ---- Colours ---------------------------------------------------------------------------------

// An opaque colour of a hue (degrees) at a level (0-255).
uint32_t hueColour(uint32_t hue, uint32_t level) {
    // Callers add offsets freely, so hues above 359 arrive here and wrap round the circle.
    hue %= 360;
    // Each sector of 60 degrees moves one channel between 0 and 255, with f as its progress. Hue
    // 90 gives sector 1 and f = 30 * 255 / 60 = 127, so r = 128, g = 255, b = 0.
    const uint32_t sector = hue / 60, f = (hue % 60) * 255 / 60;
    uint32_t r, g, b;
    switch (sector) {
    case 0: r = 255, g = f, b = 0; break;
    case 1: r = 255 - f, g = 255, b = 0; break;
    case 2: r = 0, g = 255, b = f; break;
    case 3: r = 0, g = 255 - f, b = 255; break;
    case 4: r = f, g = 0, b = 255; break;
    default: r = 255, g = 0, b = 255 - f; break;
    }
    return 0xFF000000u | (r * level / 255) << 16 | (g * level / 255) << 8 | (b * level / 255);
}

// A data colour (red bits 0-4, green 5-9, blue 10-14, bit 15 opaque).
uint16_t dataColour(uint32_t argb) {
    // A colour with zero alpha becomes 0 whatever its channels hold; with any other alpha the
    // opaque bit is set. The channels keep their top five bits: 0xFFFFE040 has red 31, green 28
    // and blue 8, which gives 0xA39F.
    if (!(argb >> 24)) return 0;
    return uint16_t(0x8000 | ((argb >> 19) & 31) | ((argb >> 11) & 31) << 5 | ((argb >> 3) & 31) << 10);
}

// Colour i (0 clear) of a 64-colour row: a ramp from dark to full through a hue band.
uint16_t rowColour(uint32_t hue, uint32_t i) {
    if (i == 0) return 0;
    // The hue moves one degree every two colours, 31 degrees over the row, while the level climbs
    // from 72 at i = 1 to 255 at i = 63.
    return dataColour(hueColour(hue + i / 2, 70 + i * 185 / 63));
}

// ---- Packs -------------------------------------------------------------------------------------

std::vector<uint8_t> chunk(const char tag[4], const uint8_t fields[8], const std::vector<uint8_t>& payload) {
    // The header is 16 bytes: tag, length, then eight bytes whose meaning depends on the tag. The
    // length counts header and payload but not the padding added by append, so an empty chunk says
    // 16.
    std::vector<uint8_t> out(tag, tag + 4);
    putBe32(out, uint32_t(16 + payload.size()));
    out.insert(out.end(), fields, fields + 8);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Pads the whole pack with zeros, so the next chunk starts on a multiple of four as long as the
// pack began empty or was built through here.
void append(std::vector<uint8_t>& pack, const std::vector<uint8_t>& c) {
    pack.insert(pack.end(), c.begin(), c.end());
    while (pack.size() % 4) pack.push_back(0);
}

// Code 1 selects ppgEncode and 2 selects zlib; any other code, not just 0, stores the bytes as
// they are.
std::vector<uint8_t> compress(const std::vector<uint8_t>& raw, uint8_t compression) {
    if (compression == 1) return ppgEncode(raw.data(), raw.size());
    if (compression == 2) {
        // compressBound gives the largest size zlib may need. compress2 then replaces size with
        // the length really written, and the resize drops the unused tail.
        uLongf size = compressBound(uLong(raw.size()));
        std::vector<uint8_t> out(size);
        compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
        out.resize(size);
        return out;
    }
    return raw;
}

// Format 0x8888 takes four bytes and every other format two. Machine order puts the low byte
// first; otherwise the high byte leads.
void putColour(std::vector<uint8_t>& out, uint32_t value, uint16_t format, bool machineOrder) {
    const bool wide = format == 0x8888;
    if (machineOrder) {
        for (uint32_t i = 0; i < (wide ? 4u : 2u); ++i) out.push_back(uint8_t(value >> (8 * i)));
    } else if (wide) {
        putBe32(out, value);
    } else {
        putBe16(out, value);
    }
}

std::vector<uint8_t> texturePixels(const PackTexture& t) {
    std::vector<uint8_t> out;
    // The low two bits of the format choose the pixel size: 0 for two pixels a byte, 1 for one
    // byte a pixel, 2 or 3 for direct colours. Bit 2 matters for direct colours alone, where it
    // selects machine byte order.
    const uint32_t size = t.format & 3;
    for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x) {
            if (size == 0) {
                const uint8_t v = packPictureIndex(x, y, t.width, t.height, 16);
                // The even pixel opens a byte in its low half and the odd one fills the high half,
                // so pixels 3 and 10 make 0xA3. Indices stay below 16 here because the picture is
                // asked for with 16 colours.
                if (x & 1) out.back() |= uint8_t(v << 4);
                else out.push_back(v);
            } else if (size == 1) {
                out.push_back(packPictureIndex(x, y, t.width, t.height, 256));
            } else {
                putColour(out, packColourValue(packPictureColour(x, y, t.width, t.height), t.colour), t.colour,
                          t.format & 4);
            }
        }
    return out;
}

// Cell entries of the cell-mapped test texture (64 x 32: four columns, two rows of 16 x 16).
const uint8_t kCellEntries[2][3] = {{0, 0, 0x11}, {1, 2, 0x11}};

std::vector<uint8_t> textureChunk(const PackTexture& t) {
    const uint8_t cells = t.pack == 3 && (t.format & 3) == 1 ? 2 : 0;
    // Sizes are stored in units of 16 pixels, so width and height must be multiples of 16 and fit
    // a byte after the division. The last field is the number of cell entries, zero for a plain
    // texture.
    const uint8_t fields[8] = {uint8_t(t.width / 16), uint8_t(t.height / 16), t.compression, t.format,
                               uint8_t(t.colour >> 8), uint8_t(t.colour), 0, cells};
    std::vector<uint8_t> payload;
    // The three-byte cell entries go in front of the pixels and are not compressed; the compressed
    // stream starts right after them.
    for (uint32_t i = 0; i < cells; ++i) payload.insert(payload.end(), kCellEntries[i], kCellEntries[i] + 3);
    const std::vector<uint8_t> packed = compress(texturePixels(t), t.compression);
    payload.insert(payload.end(), packed.begin(), packed.end());
    return chunk("pTEX", fields, payload);
}

std::vector<uint8_t> paletteChunk(const PackPalette& p) {
    // The palette code indexes this table, so it must be 0, 1 or 2.
    static constexpr uint32_t kColours[3] = {16, 64, 256};
    const uint32_t colours = kColours[p.code];
    std::vector<uint8_t> raw;
    for (uint32_t k = 0; k < p.count; ++k)
        for (uint32_t i = 0; i < colours; ++i)
            putColour(raw, packColourValue(packPaletteColour(i + 7 * k, colours), p.colour), p.colour, false);
    const uint8_t fields[8] = {0, 0, p.compression, p.code, uint8_t(p.colour >> 8), uint8_t(p.colour),
                               uint8_t(p.count >> 8), uint8_t(p.count)};
    return chunk("pPAL", fields, compress(raw, p.compression));
}

std::vector<uint8_t> blockChunk(uint32_t index, const PackBlock& b) {
    std::vector<uint8_t> raw(b.size);
    for (uint32_t i = 0; i < b.size; ++i) raw[i] = packBlockByte(index, i);
    // The last four bytes hold the size before compression, which a reader could not take from the
    // chunk length of a compressed block.
    const uint8_t fields[8] = {0, 0, b.compression, 0, uint8_t(b.size >> 24), uint8_t(b.size >> 16),
                               uint8_t(b.size >> 8), uint8_t(b.size)};
    return chunk("pCMP", fields, compress(raw, b.compression));
}

// ---- Sprite banks ------------------------------------------------------------------------------

struct GenCell {
    uint32_t sizeClass;  // edge 8 x (class + 1)
    uint32_t w, h;       // drawn size
    std::vector<uint8_t> pixels;
};

struct GenSprite {
    uint16_t sprite;
    // Each entry's dx and dy count from the previous entry's place, the first from the sprite's
    // origin. A positive dx moves left and a positive dy moves up. The cell is an index into the
    // bank's cell list.
    std::vector<int16_t> cells;  // dx, dy, attribute, cell per entry
};

GenCell makeCell(uint32_t sizeClass, uint32_t w, uint32_t h) {
    const uint32_t edge = 8 * (sizeClass + 1);
    return {sizeClass, w, h, std::vector<uint8_t>(edge * edge, 0)};
}

// Cells of the test banks; `bank` 1, 2, 24 (shadow n = cell), 25, or any other for a block.
GenCell testCell(uint32_t bank, uint32_t cell) {
    if (bank == 1 && cell == 0) {  // arrow body: a gradient bar with a dark outline
        GenCell c = makeCell(3, 32, 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                c.pixels[y * 32 + x] = uint8_t(y == 0 || y == 15 || x == 0 ? 63 : 1 + x);
        return c;
    }
    if (bank == 1 && cell == 1) {  // arrow head: a triangle pointing right
        GenCell c = makeCell(1, 16, 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                // The expression reduces to 15 - |2y - 15|, so row 0 has one pixel, rows 7 and 8
                // have fifteen, and row 15 is back to one.
                const int32_t reach = 15 - 2 * std::abs(int32_t(2 * y) - 15) / 2;
                if (int32_t(x) <= reach) c.pixels[y * 16 + x] = uint8_t(40 + y / 2);
            }
        return c;
    }
    if (bank == 1 && cell == 2) {  // a dot above the arrow's tail
        GenCell c = makeCell(0, 8, 8);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                if ((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) <= 13) c.pixels[y * 8 + x] = 60;
        return c;
    }
    if (bank == 1 && cell == 3) {  // ring of the row's colours by angle
        GenCell c = makeCell(3, 32, 32);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
                if (r < 8.5 || r > 15.5) continue;
                const double angle = std::atan2(dy, dx) + M_PI;
                // The angle runs from 0 to 2 pi, starting at the left of the ring. The cap of 61
                // keeps the index at 62 when the angle is exactly 2 pi, so indices run from 1 to
                // 62 and the ring is never clear.
                c.pixels[y * 32 + x] = uint8_t(1 + std::min(61.0, angle / (2 * M_PI) * 62));
            }
        return c;
    }
    if (bank == 1 && cell == 4) {  // a 24 x 24 cell: never drawn
        GenCell c = makeCell(2, 24, 24);
        std::fill(c.pixels.begin(), c.pixels.end(), 63);
        return c;
    }
    if (bank == 1 && cell == 5) {  // checker of 4 x 4 squares
        GenCell c = makeCell(1, 16, 16);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) c.pixels[y * 16 + x] = ((x / 4 + y / 4) & 1) ? 50 : 10;
        return c;
    }
    if (bank == 2 && cell == 0) {  // diamond with a hole in its upper right
        GenCell c = makeCell(3, 32, 32);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                if (std::abs(x - 15.5) + std::abs(y - 15.5) > 15.5) continue;
                if (x >= 20 && x <= 26 && y >= 5 && y <= 11) continue;
                // The remainder plus one stays within 1 to 63, so the only clear pixels are those
                // skipped above.
                c.pixels[y * 32 + x] = uint8_t(1 + (x + y) % 63);
            }
        return c;
    }
    if (bank == game_bank::kShadow) {  // shadow n: an ellipse that grows with n
        GenCell c = makeCell(3, 32, 8);
        // The half width goes from 4 at n = 0 to 16 at n = 28, where the ellipse spans the whole
        // 32 pixels; the height stays the same.
        const double half = 4 + cell * 12.0 / 28;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                const double ex = (x - 15.5) / half, ey = (y - 3.5) / 3.8;
                if (ex * ex + ey * ey <= 1) c.pixels[y * 32 + x] = 1;
            }
        return c;
    }
    if (bank == game_bank::kShared && cell == 0) {  // framed panel
        GenCell c = makeCell(3, 32, 32);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                c.pixels[y * 32 + x] = uint8_t(x < 3 || y < 3 || x > 28 || y > 28 ? 63 : 4 + y * 2 - (x > y ? 3 : 0));
        return c;
    }
    // Reached by every pair of bank and cell not handled above, so an unknown number yields this
    // block and no error.
    GenCell c = makeCell(1, 16, 16);  // a plain block with a corner mark
    for (uint32_t i = 0; i < 256; ++i) c.pixels[i] = uint8_t(i % 16 < 4 && i / 16 < 4 ? 63 : 20);
    return c;
}

// The pose pictures of character `ch` as sprites from first + kFighterSpriteBase: each picture cut
// into 32 x 32 cells (clear ones left out, equal ones shared), the hips' column at the sprite's
// origin and the lowest row on it. Sprites face -x (the renderer mirrors them for facing +x), so
// the pictures, which face +x, are mirrored.
void fighterSprites(uint32_t ch, uint16_t first, std::vector<GenCell>* cells, std::vector<GenSprite>* sprites) {
    // The grid covers the picture only if kFigureEdge is a multiple of 32.
    constexpr uint32_t kCellEdge = 32, kGrid = kFigureEdge / kCellEdge;
    // Maps a cell's pixels to its index in the bank, which lets poses share equal cells. It lives
    // for one call and does not know the cells that were in the list before.
    std::map<std::vector<uint8_t>, int16_t> known;
    for (uint32_t p = 0; p < kFighterPoses; ++p) {
        const std::vector<uint8_t> picture = fighterPicture(ch, fighterPose(p));
        GenSprite sprite{uint16_t(first + kFighterSpriteBase + p), {}};
        int32_t atX = 0, atY = 0;
        for (uint32_t gy = 0; gy < kGrid; ++gy)
            for (uint32_t gx = 0; gx < kGrid; ++gx) {
                GenCell cell = makeCell(3, kCellEdge, kCellEdge);
                bool any = false;
                for (uint32_t y = 0; y < kCellEdge; ++y)
                    for (uint32_t x = 0; x < kCellEdge; ++x) {
                        const uint8_t v =
                            picture[(gy * kCellEdge + y) * kFigureEdge + kFigureEdge - 1 - (gx * kCellEdge + x)];
                        // Figure values 0 to 4 are translated to row colours, and larger ones use
                        // entry 0. Whether the cell counts as clear is decided on the figure
                        // value, not on the translated colour.
                        cell.pixels[y * kCellEdge + x] = kFigurePalette[v < 5 ? v : 0];
                        any |= v != 0;
                    }
                // Skipping before atX and atY change is essential: the next drawn cell must
                // measure its step from the last entry in the list, not from a cell that was left
                // out.
                if (!any) continue;
                auto it = known.find(cell.pixels);
                if (it == known.end()) {
                    // The index is taken before the push, so it names the cell about to be added.
                    // The map keeps its own copy of the pixels as the key, so the cell can be
                    // moved away afterwards.
                    it = known.emplace(cell.pixels, int16_t(cells->size())).first;
                    cells->push_back(std::move(cell));
                }
                // Cell places run on from the previous cell's: x to the left by dx, y up by dy.
                const int32_t x = int32_t(gx * kCellEdge) - int32_t(kFigureEdge / 2 - 1);
                const int32_t y = int32_t(kFigureEdge - gy * kCellEdge);
                // A neighbour on the right in the same row gives dx = -32 and dy = 0. Going from
                // column 1 to column 0 of the next row gives dx = 32 and dy = -32.
                sprite.cells.insert(sprite.cells.end(), {int16_t(atX - x), int16_t(y - atY), 0, it->second});
                atX = x;
                atY = y;
            }
        sprites->push_back(std::move(sprite));
    }
}

// A picture as one sprite of 32 x 32 cells (clear ones left out) around its origin.
void pictureSprite(const SelectPicture& p, std::vector<GenCell>* cells, std::vector<GenSprite>* sprites) {
    constexpr uint32_t kEdge = 32;
    GenSprite sprite{p.sprite, {}};
    int32_t atX = 0, atY = 0;
    for (uint32_t ty = 0; ty < p.h; ty += kEdge)
        for (uint32_t tx = 0; tx < p.w; tx += kEdge) {
            GenCell cell = makeCell(3, kEdge, kEdge);
            bool any = false;
            // Both loops stop at the picture's edge, so a tile that hangs over the right or bottom
            // side keeps zeros there. Its drawn size remains 32 x 32.
            for (uint32_t y = 0; y < kEdge && ty + y < p.h; ++y)
                for (uint32_t x = 0; x < kEdge && tx + x < p.w; ++x) {
                    const uint8_t v = p.pixels[(ty + y) * p.w + tx + x];
                    cell.pixels[y * kEdge + x] = v;
                    any |= v != 0;
                }
            if (!any) continue;
            // Cell places run on from the previous cell's: x to the left by dx, y up by dy.
            const int32_t x = int32_t(tx) - p.origin_x, y = p.origin_y - int32_t(ty);
            // Unlike the fighter cells, equal tiles are not shared: each tile that isn't clear
            // adds a cell, whose index is the list's size just before the push.
            sprite.cells.insert(sprite.cells.end(), {int16_t(atX - x), int16_t(y - atY), 0, int16_t(cells->size())});
            cells->push_back(std::move(cell));
            atX = x;
            atY = y;
        }
    sprites->push_back(std::move(sprite));
}

// Both lists must be empty on entry, because several branches name cells by fixed numbers from 0.
// The later blocks add to what the branch put in and take cells->size() as the next index. If two
// entries give the same sprite number, buildBank keeps the offset of the later one.
void bankContents(uint32_t bank, std::vector<GenCell>* cells, std::vector<GenSprite>* sprites) {
    const uint16_t first = bank_descriptor[bank].first_sprite;
    if (bank == 1) {
        for (uint32_t c = 0; c < 6; ++c) cells->push_back(testCell(1, c));
        // The body sits at the origin, the head 32 to its right, and the dot comes back 32 to the
        // left and 8 up, all as steps from the entry before.
        sprites->push_back({1, {0, 0, 0, 0, -32, 0, 0, 1, 32, 8, 0, 2}});
        sprites->push_back({2, {16, 16, 0, 3}});
        sprites->push_back({3, {0, 0, 0, 4, 8, 8, 0, 5}});
    } else if (bank == game_bank::kShadow) {
        for (uint32_t n = 0; n <= 28; ++n) {
            cells->push_back(testCell(bank, n));
            sprites->push_back({uint16_t(29448 + n), {16, 4, 0, int16_t(n)}});
        }
    } else if (bank == game_bank::kStage) {
        const std::vector<BankPicture> pictures = sceneryPictures();
        for (uint32_t k = 0; k < pictures.size(); ++k) {
            const BankPicture& p = pictures[k];
            cells->push_back({p.size_class, p.w, p.h, p.pixels});
            sprites->push_back({uint16_t(first + k), {16, 16, 0, int16_t(k)}});
        }
        // The announcement's pictures: cells side by side, the picture centred on its position.
        const std::vector<AnnouncePicture> words = announcePictures();
        for (uint32_t k = 0; k < words.size(); ++k) {
            GenSprite sprite{uint16_t(first + pictures.size() + k), {}};
            // The first cell starts half the word's width to the left of the position. A word of
            // three cells gives 48, and each later cell steps 32 to the right through dx = -32.
            const int16_t half = int16_t(16 * words[k].cells.size());
            for (uint32_t c = 0; c < words[k].cells.size(); ++c) {
                const BankPicture& p = words[k].cells[c];
                const int16_t dx = c == 0 ? half : -32, dy = c == 0 ? 16 : 0;
                for (int16_t v : {dx, dy, int16_t(0), int16_t(cells->size())}) sprite.cells.push_back(v);
                cells->push_back({p.size_class, p.w, p.h, p.pixels});
            }
            sprites->push_back(sprite);
        }
        // The intro lists count cells from the first intro picture, so the cells already in the
        // bank are added to every fourth value. With base 40, an entry for cell 2 becomes 42. The
        // base must be read before the intro cells are pushed.
        const int16_t base = int16_t(cells->size());
        for (BankPicture& p : introPictures()) cells->push_back({p.size_class, p.w, p.h, std::move(p.pixels)});
        const std::vector<std::vector<int16_t>> intro = introSpriteCells();
        for (uint32_t k = 0; k < intro.size(); ++k) {
            std::vector<int16_t> list = intro[k];
            for (size_t i = 3; i < list.size(); i += 4) list[i] = int16_t(list[i] + base);
            // The intro sprites have a fixed base, so the scenery pictures and announcement words
            // together must number no more than kIntroPictureBase. Otherwise the intro entries
            // would take over their offsets.
            sprites->push_back({uint16_t(first + kIntroPictureBase + k), list});
        }
    } else if (bank == 2 || bank == game_bank::kShared) {
        cells->push_back(testCell(bank, 0));
        sprites->push_back({first, {16, 16, 0, 0}});
        if (bank == game_bank::kShared) {
            // Sprite numbers run on from a fixed first number in the order the pictures are
            // returned, so reordering the pictures changes which sprite shows which.
            for (uint16_t sprite = thrown_data::kFirstSprite; const BankPicture& p : thrownPictures()) {
                sprites->push_back({sprite++, {16, 16, 0, int16_t(cells->size())}});
                cells->push_back({p.size_class, p.w, p.h, p.pixels});
            }
            for (uint16_t sprite = move_fx_data::kFirstSprite; const BankPicture& p : moveFxPictures()) {
                sprites->push_back({sprite++, {16, 16, 0, int16_t(cells->size())}});
                cells->push_back({p.size_class, p.w, p.h, p.pixels});
            }
        }
    } else {
        cells->push_back(testCell(bank, 0));
        sprites->push_back({first, {8, 8, 0, 0}});
    }
    // Character n lives in bank n + 1. The pose sprites come after the bank's test contents and
    // start at kFighterSpriteBase from its first sprite.
    if (bank_descriptor[bank].type == kBankCharacter) fighterSprites(bank - 1, first, cells, sprites);
    for (const MenuGlyph& g : menuGlyphs(bank)) {
        sprites->push_back({g.sprite, {0, 0, 0, int16_t(cells->size())}});
        cells->push_back({g.picture.size_class, g.picture.w, g.picture.h, g.picture.pixels});
    }
    for (const MenuGlyph& g : roundEndGlyphs(bank)) {
        const int16_t half = int16_t(g.picture.w / 2);  // pictures centred, glyphs at their corner
        sprites->push_back({g.sprite, {g.picture.w > 8 ? half : int16_t(0), g.picture.w > 8 ? half : int16_t(0), 0,
                                       int16_t(cells->size())}});
        cells->push_back({g.picture.size_class, g.picture.w, g.picture.h, g.picture.pixels});
    }
    for (const MenuGlyph& g : bonusGlyphs(bank)) {
        const int16_t half = int16_t(g.picture.w / 2), halfH = int16_t(g.picture.h / 2);  // centred
        sprites->push_back({g.sprite, {half, halfH, 0, int16_t(cells->size())}});
        cells->push_back({g.picture.size_class, g.picture.w, g.picture.h, g.picture.pixels});
    }
    if (bank == game_bank::kBonus)
        for (const SelectPicture& p : bonusObjectPictures()) pictureSprite(p, cells, sprites);
    if (bank == game_bank::kSelect) {
        for (const SelectPicture& p : selectPictures()) pictureSprite(p, cells, sprites);
        for (const SelectPicture& p : resultPictures()) pictureSprite(p, cells, sprites);
    }
    if (bank == game_bank::kLanguage) {
        for (const SelectPicture& p : roundEndLabels()) pictureSprite(p, cells, sprites);
        for (const SelectPicture& p : panelBandPictures()) pictureSprite(p, cells, sprites);
    }
    if (bank == game_bank::kOpening)
        for (const SelectPicture& p : openingPiecePictures()) pictureSprite(p, cells, sprites);
    if (bank == game_bank::kEnding)
        for (const SelectPicture& p : endingPictures()) pictureSprite(p, cells, sprites);
}

// The image holds, in order, one 32-bit offset per sprite, a shared empty sprite, the sprite
// lists, zeros up to cell_offset, a 32-bit offset per cell, and the coded cells. A character bank
// also has a record at char_offset and its data tables at the end.
std::vector<uint8_t> buildBank(uint32_t bank) {
    const BankDescriptor& d = bank_descriptor[bank];
    std::vector<GenCell> cells;
    std::vector<GenSprite> sprites;
    bankContents(bank, &cells, &sprites);
    std::vector<uint8_t> out(d.sprite_count * 4u, 0);
    const uint32_t empty = uint32_t(out.size());
    putLe16(out, 0);  // the empty sprite that absent sprites name
    // All slots first point at the empty sprite, an entry count of zero, so a sprite number
    // without a picture draws nothing and needs no special value.
    for (uint32_t s = 0; s < d.sprite_count; ++s) setLe32(out, 4 * s, empty);
    for (const GenSprite& sprite : sprites) {
        // The slot is found by subtracting the bank's first sprite, so each sprite number must lie
        // within the sprite_count numbers that start there.
        setLe32(out, 4u * (sprite.sprite - d.first_sprite), uint32_t(out.size()));
        putLe16(out, uint32_t(sprite.cells.size() / 4));
        for (int16_t w : sprite.cells) putLe16(out, uint16_t(w));
    }
    // In a character bank the sprite lists must end before the record at char_offset, in others
    // before the cells. The resize below then fills the rest with zeros, so the cell table begins
    // exactly at cell_offset.
    const uint32_t limit = d.type == kBankCharacter ? d.char_offset : d.cell_offset;
    if (out.size() > limit) out.resize(limit);  // the manifest's layout has room for the test banks
    out.resize(d.cell_offset, 0);
    FighterTables fighter{};
    if (d.type == kBankCharacter) fighter = fighterTables(bank - 1, uint16_t(d.first_sprite + kFighterSpriteBase));
    const size_t table = out.size();
    out.resize(table + 4 * cells.size(), 0);
    for (size_t c = 0; c < cells.size(); ++c) {
        // Cell offsets count from the start of this table, not from the start of the file as the
        // sprite offsets do. With two cells the first offset is 8, just past the table itself.
        setLe32(out, table + 4 * c, uint32_t(out.size() - table));
        const GenCell& cell = cells[c];
        // The header byte holds the size class in bits 0-1, the height in eighths in bits 2-4 and
        // the width in eighths in bits 5-7. The 32 x 16 arrow body in class 3 gives 3 + 8 + 128 =
        // 0x8B.
        put8(out, cell.sizeClass | (cell.h / 8) << 2 | (cell.w / 8) << 5);
        // Cells are coded in Z order: bit 2k + 1 of a pixel's place is bit k of x, bit 2k of y.
        const uint32_t edge = 8 * (cell.sizeClass + 1);
        std::vector<uint8_t> z(cell.pixels.size(), 0);
        for (uint32_t y = 0; y < edge; ++y)
            for (uint32_t x = 0; x < edge; ++x) {
                uint32_t at = 0;
                // For x = 3, y = 1 the bits of x give 2 + 8 and the bit of y gives 1, so the place
                // is 11. Five bits a coordinate cover edges up to 32.
                for (uint32_t k = 0; k < 5; ++k) at |= ((x >> k) & 1) << (2 * k + 1) | ((y >> k) & 1) << (2 * k);
                // With edges of 8, 16 and 32 the order fills the buffer exactly. An edge of 24 has
                // 576 places, but pixel (16, 16) maps to 768, so such pixels are left out.
                if (at < z.size()) z[at] = cell.pixels[y * edge + x];
            }
        const std::vector<uint8_t> code = cellEncode(z.data(), z.size());
        out.insert(out.end(), code.begin(), code.end());
    }
    // A character bank's data tables follow the cells; the record's offsets count from itself.
    if (d.type == kBankCharacter) {
        // Coded cells end at any byte, so the tables are moved up to a multiple of four.
        out.resize((out.size() + 3) & ~size_t(3), 0);
        const uint32_t at = uint32_t(out.size());
        out.insert(out.end(), fighter.bytes.begin(), fighter.bytes.end());
        for (uint32_t i = 0; i < kFighterRecordSlots; ++i)
            setLe32(out, d.char_offset + 4 * i, at + fighter.record[i] - d.char_offset);
    }
    return out;
}

// ---- Palette files -----------------------------------------------------------------------------

uint32_t characterHue(uint32_t c) {
    return c == 0 ? 0 : c == 1 ? 200 : c * 18;
}

// A row is 64 colours of two bytes, or 128 bytes, so the block order fixes the offsets noted on
// the right: 16 rows reach 2048, 6 more 2816, 4 more 3328 and 2 more 3584. The file ends at 6400
// bytes. Adding or dropping a row shifts every block after it.
std::vector<uint8_t> characterPaletteFile(uint32_t c) {
    std::vector<uint8_t> out;
    auto row = [&](uint32_t hue) {
        for (uint32_t i = 0; i < 64; ++i) putLe16(out, rowColour(hue, i));
    };
    for (uint32_t choice = 0; choice < 16; ++choice) row(characterHue(c) + choice * 22);  // 0: row 0
    for (uint32_t k = 0; k < 6; ++k) row(characterHue(c) + 60 * (k + 1));                 // 2048: rows 1-6
    for (uint32_t k = 0; k < 4; ++k) row(characterHue(c) + 30 + 90 * k);                  // 2816: extras
    for (uint32_t k = 0; k < 2; ++k) row(characterHue(c));                                 // 3328: unused
    for (uint32_t choice = 0; choice < 16; ++choice) row(characterHue(c) + 120 + choice * 22);  // 3584
    for (uint32_t k = 0; k < 6; ++k) row(characterHue(c) + 150 + 40 * k);                 // 5632
    return out;
}

// A character's side colour rows as another side takes them over: the 16 colour choices' row 0
// of its palette file, then at byte 2048 the mirrored ones (character 0's own, the same rows for
// every other character).
std::vector<uint8_t> copyRowsFile(uint32_t c) {
    std::vector<uint8_t> out;
    for (uint32_t choice = 0; choice < 16; ++choice)
        for (uint32_t i = 0; i < 64; ++i) putLe16(out, rowColour(characterHue(c) + choice * 22, i));
    // For character 0 the second half equals the rows at byte 3584 of its palette file. For the
    // others a shift of 0 repeats the first half, so it does not match their own rows at 3584.
    const uint32_t mirrored = c == 0 ? 120 : 0;
    for (uint32_t choice = 0; choice < 16; ++choice)
        for (uint32_t i = 0; i < 64; ++i)
            putLe16(out, rowColour(characterHue(c) + mirrored + choice * 22, i));
    return out;
}

std::vector<uint8_t> rowsFile(uint32_t rows, uint32_t hueBase) {
    std::vector<uint8_t> out;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t i = 0; i < 64; ++i) putLe16(out, rowColour(hueBase + r * 45, i));
    return out;
}

// The endings' rows: the staff roll's font row (ink 1 pale blue, shade 2 deep blue), ramps, then
// the text window's row (ink 1 cream, edge 2 deep blue).
std::vector<uint8_t> endingRowsFile() {
    // Colours 1 and 2 are given in data form already; the rest, with clear colour 0, come from the
    // ramp of hue 220.
    auto inkRow = [](std::vector<uint8_t>& out, uint32_t ink, uint32_t edge) {
        for (uint32_t i = 0; i < 64; ++i) putLe16(out, i == 1 ? ink : i == 2 ? edge : rowColour(220, i));
    };
    std::vector<uint8_t> out;
    inkRow(out, 0x8000 | 28 | 30 << 5 | 31 << 10, 0x8000 | 2 << 5 | 10 << 10);
    // The ramps fill the rows strictly between the two ink rows, so the last one lands on
    // kEndingTextRow when the file is loaded from kEndingPaletteRow. kEndingTextRow must be the
    // larger of the two.
    const std::vector<uint8_t> ramps = rowsFile(kEndingTextRow - kEndingPaletteRow - 1, 220);
    out.insert(out.end(), ramps.begin(), ramps.end());
    inkRow(out, 0x8000 | 30 | 29 << 5 | 26 << 10, 0x8000 | 2 << 5 | 10 << 10);
    return out;
}

// The bonus counters' row: ink 1 a bright gold, shade 2 a dark brown, the rest a warm ramp.
std::vector<uint8_t> bonusRowFile() {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < 64; ++i)
        putLe16(out, i == 1 ? dataColour(0xFFFFE040) : i == 2 ? dataColour(0xFF502808) : rowColour(30, i));
    return out;
}

std::vector<uint8_t> fontFile() {
    std::vector<uint8_t> out;
    for (uint32_t code = kFontFirstChar; code < kFontFirstChar + kFontGlyphs; ++code) {
        const uint8_t* rows = fontGlyph(char(code));
        // Each character takes eight bytes: seven glyph rows moved two bits left and a clear
        // eighth row. A character without a glyph still writes eight zeros, which keeps every
        // later one at eight times its distance from kFontFirstChar.
        for (uint32_t y = 0; y < 8; ++y) out.push_back(rows && y < 7 ? uint8_t(rows[y] << 2) : 0);
    }
    return out;
}

}  // namespace

// This and the three functions after it give other generators access to the local helpers, so
// their chunks share the same header, padding and codecs.
std::vector<uint8_t> packChunk(const char tag[4], const uint8_t fields[8], const std::vector<uint8_t>& payload) {
    return chunk(tag, fields, payload);
}

void packAppend(std::vector<uint8_t>& pack, const std::vector<uint8_t>& c) {
    append(pack, c);
}

std::vector<uint8_t> packCompress(const std::vector<uint8_t>& raw, uint8_t compression) {
    return compress(raw, compression);
}

uint32_t packHueColour(uint32_t hue, uint32_t level) {
    return hueColour(hue, level);
}

// ---- Codecs ------------------------------------------------------------------------------------

std::vector<uint8_t> ppgEncode(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> literal;
    auto flush = [&] {
        size_t at = 0;
        while (at < literal.size()) {
            // A count of 256 in one byte, or 65536 in two, wraps to 0. A literal block is never
            // empty, so 0 is free to mean the full count.
            const size_t n = std::min<size_t>(literal.size() - at, 65536);
            if (n <= 256) {
                out.push_back(0x81);
                out.push_back(uint8_t(n));
            } else {
                out.push_back(0x82);
                out.push_back(uint8_t(n >> 8));
                out.push_back(uint8_t(n));
            }
            out.insert(out.end(), literal.begin() + long(at), literal.begin() + long(at + n));
            at += n;
        }
        literal.clear();
    };
    // Last positions of each 2-byte prefix, for back-copy candidates.
    std::vector<int32_t> head(65536, -1), prev(size, -1);
    auto insert = [&](size_t p) {
        // The last byte starts no pair, so it is not entered.
        if (p + 1 >= size) return;
        const uint32_t h = uint32_t(data[p]) << 8 | data[p + 1];
        prev[p] = head[h];
        head[h] = int32_t(p);
    };
    size_t p = 0;
    while (p < size) {
        // Fill and ramp.
        size_t fill = 1;
        while (p + fill < size && data[p + fill] == data[p] && fill < 65536) ++fill;
        size_t ramp = 1;
        // The subtraction wraps at 8 bits, so falling ramps work too: 5, 4, 3 has step 255.
        const uint8_t step = p + 1 < size ? uint8_t(data[p + 1] - data[p]) : 0;
        while (p + ramp < size && uint8_t(data[p + ramp] - data[p + ramp - 1]) == step && ramp < 65536) ++ramp;
        // Back-copies: exact (short or long form) and with an addend (long form).
        size_t bestLen = 0, bestDist = 0;
        uint8_t bestAdd = 0;
        int32_t tries = 0;
        if (p + 1 < size)
            for (int32_t c = head[uint32_t(data[p]) << 8 | data[p + 1]]; c >= 0 && tries < 48; c = prev[c], ++tries) {
                const size_t dist = p - size_t(c);
                // The chain runs towards older positions, so the distances only grow and the first
                // one past the 14-bit reach ends the search. The limit of 48 tries bounds the time
                // on data with many equal pairs.
                if (dist > 16384) break;
                size_t len = 0;
                const size_t cap = dist <= 2048 ? 128 : 128;
                while (p + len < size && len < cap && data[p + len] == data[c + len]) ++len;
                if (len > bestLen) bestLen = len, bestDist = dist, bestAdd = 0;
            }
        // Copies with an addend are tried at a few fixed distances, in rising order, so the first
        // one beyond the start of the data ends the loop. An addend of 0 is an exact copy, which
        // the chain has covered already.
        for (size_t dist : {size_t(1), size_t(2), size_t(4), size_t(16), size_t(64)}) {
            if (dist > p) break;
            const uint8_t add = uint8_t(data[p] - data[p - dist]);
            if (add == 0) continue;
            size_t len = 0;
            while (p + len < size && len < 128 && uint8_t(data[p + len] - data[p + len - dist]) == add) ++len;
            // The addend costs a byte of its own, so the match must be longer than the best exact
            // copy by at least two.
            if (len > bestLen + 1) bestLen = len, bestDist = dist, bestAdd = add;
        }
        const size_t runBest = std::max(fill, ramp);
        size_t used = 0;
        // Runs need four bytes to be worth a token and win ties against copies. The bytes 10, 12,
        // 14, 16 at the start of the data become 85 0A 02 04.
        if (runBest >= 4 && runBest >= bestLen) {
            // Waiting literals come earlier in the data, so they must be written before any other
            // token.
            flush();
            // A run of equal bytes is also a ramp with step 0. Preferring the fill on a tie saves
            // the step byte.
            const bool isFill = fill >= ramp;
            const size_t n = isFill ? fill : ramp;
            if (isFill) {
                if (n <= 256) out.insert(out.end(), {0x83, data[p], uint8_t(n)});
                else out.insert(out.end(), {0x84, data[p], uint8_t(n >> 8), uint8_t(n)});
            } else {
                if (n <= 256) out.insert(out.end(), {0x85, data[p], step, uint8_t(n)});
                else out.insert(out.end(), {0x86, data[p], step, uint8_t(n >> 8), uint8_t(n)});
            }
            used = n;
        } else if (bestLen >= 3) {
            flush();
            if (bestAdd == 0 && bestDist <= 2048 && bestLen >= 3) {
                // The short form carries at most 16 bytes; the rest of a longer match is found
                // again on the next pass. Distance 5 with length 7 gives 00 57. Length 16 is
                // stored as 0 and distance 2048 as 0, and the first byte stays below 0x80, apart
                // from all other tokens.
                const size_t n = std::min<size_t>(bestLen, 16);
                const uint32_t w = uint32_t(bestDist & 0x7FF) << 4 | uint32_t(n & 15);
                out.push_back(uint8_t(w >> 8));
                out.push_back(uint8_t(w));
                used = n;
            } else {
                const size_t n = std::min<size_t>(bestLen, 128);
                // The long form holds 14 bits of distance, then the length with 128 stored as 0,
                // its top bit telling whether an addend follows. An exact copy at distance 3000
                // with length 20 gives CB B8 14.
                const uint32_t d = uint32_t(bestDist & 0x3FFF);
                out.push_back(uint8_t(0xC0 | d >> 8));
                out.push_back(uint8_t(d));
                out.push_back(uint8_t((n & 0x7F) | (bestAdd ? 0x80 : 0)));
                if (bestAdd) out.push_back(bestAdd);
                used = n;
            }
        } else {
            literal.push_back(data[p]);
            used = 1;
        }
        // Every position consumed is entered, not only the token's first, so later matches can
        // begin in the middle of this one.
        for (size_t i = 0; i < used; ++i) insert(p + i);
        p += used;
    }
    flush();
    return out;
}

// Codes six-bit pixels, so values must be below 64: the top two bits of a token's first byte
// select its kind. 00 is a single pixel, 01 a short copy, 10 a long copy and 11 a group of pixel
// pairs. Each step takes the longest copy or group that starts at p.
std::vector<uint8_t> cellEncode(const uint8_t* px, size_t count) {
    std::vector<uint8_t> out;
    size_t p = 0;
    while (p < count) {
        size_t bestLen = 0, bestDist = 0;
        for (size_t dist = 1; dist <= 256 && dist <= p; ++dist) {
            size_t len = 0;
            while (p + len < count && len < 65 && px[p + len] == px[p + len - dist]) ++len;
            // Only a strictly longer match replaces the best, so among equal ones the nearest
            // distance wins, and that has the best chance of fitting the one-byte form.
            if (len > bestLen) bestLen = len, bestDist = dist;
            if (bestLen == 65) break;  // no longer copy exists
        }
        size_t pairs = 0;
        // A pair group covers pixels that share their top two bits, which are stored once; each
        // pair then needs one byte for its two low halves.
        const uint32_t high = px[p] >> 4;
        while (pairs < 17 && p + 2 * pairs + 1 < count && px[p + 2 * pairs] >> 4 == high &&
               px[p + 2 * pairs + 1] >> 4 == high)
            ++pairs;
        if (bestLen >= 2 && bestLen >= 2 * pairs) {
            if (bestDist <= 16 && bestLen <= 5) {
                // Distances 1 to 16 and lengths 2 to 5 fit one byte: distance 3 with length 4
                // gives 0x4A.
                out.push_back(uint8_t(0x40 | (bestDist - 1) << 2 | (bestLen - 2)));
            } else {
                bestLen = std::min<size_t>(bestLen, 65);
                // The long form has eight bits of distance and six of length, for lengths 2 to 65.
                // Distance 32 with length 20 gives 0x7D2, written as 87 D2.
                const uint32_t v = uint32_t(bestDist - 1) << 6 | uint32_t(bestLen - 2);
                out.push_back(uint8_t(0x80 | v >> 8));
                out.push_back(uint8_t(v));
            }
            p += bestLen;
        } else if (pairs >= 2) {
            // Two to seventeen pairs fit the low four bits. Pixels 0x15, 0x16, 0x17, 0x18 share
            // the high part 1 and become D0 56 78.
            out.push_back(uint8_t(0xC0 | high << 4 | (pairs - 2)));
            for (size_t i = 0; i < pairs; ++i) out.push_back(uint8_t((px[p + 2 * i] & 15) << 4 | (px[p + 2 * i + 1] & 15)));
            p += 2 * pairs;
        } else {
            out.push_back(uint8_t(px[p] & 0x3F));
            ++p;
        }
    }
    return out;
}

// ---- Pictures ----------------------------------------------------------------------------------

uint32_t packPictureColour(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
    if (x == y) return 0xFFFFFFFFu;                                      // diagonal
    if (dx * dx + dy * dy < (h / 6.0) * (h / 6.0)) return 0xFFFF00FFu;  // disc
    if (x < 4 && y < 4) return 0x00000000u;                              // clear corner
    const uint32_t level = 96 + (x * 159) / (w - 1);
    const uint32_t alpha = y >= h - 4 ? 0x80u : 0xFFu;  // half-clear bottom stripe
    uint32_t rgb;
    if (x < w / 2 && y < h / 2) rgb = level << 16;                // red
    else if (y < h / 2) rgb = level << 8;                         // green
    else if (x < w / 2) rgb = level;                              // blue
    else rgb = level << 16 | (level / 2) << 8;                    // orange
    return alpha << 24 | rgb;
}

uint8_t packPictureIndex(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t colours) {
    if (x == y) return uint8_t(colours - 1);
    const uint32_t quadrant = (x >= w / 2) + 2 * (y >= h / 2);
    // Each quadrant starts a quarter further into the palette. With 16 colours the last quadrant
    // reaches 12 + 7 = 19, so the remainder is needed to wrap it to 3.
    return uint8_t((quadrant * colours / 4 + (x % 8) + (y % 4) * (colours >= 64 ? 8 : 0)) % colours);
}

uint32_t packPaletteColour(uint32_t index, uint32_t colours) {
    if (index % colours == 0) return 0;
    // Every entry whose index leaves 4 when divided by 5 loses its top alpha bit, leaving 0x7F. In
    // format 0x1555, which keeps only that bit, such an entry turns clear.
    return hueColour(index * 360 / colours, 128 + (index * 37) % 128) & (index % 5 == 4 ? 0x7FFFFFFFu : ~0u);
}

// Channels are cut to their top bits without rounding: 0xFF8040C0 in format 0x0565 gives 0x8218.
// Any format not listed returns the 32-bit colour as it is.
uint32_t packColourValue(uint32_t argb, uint16_t format) {
    const uint32_t a = argb >> 24, r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
    switch (format) {
    case 0x0565: return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    case 0x1555: return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    case 0x4444: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
    default: return argb;
    }
}

const std::vector<PackTexture>& packTextures() {
    static const std::vector<PackTexture> t = {
        {0, 64, 32, 1, 0x1555, 0},    {0, 32, 32, 0x20, 0x1555, 3}, {1, 64, 64, 2, 0x0565, 1},
        {1, 64, 64, 2, 0x1555, 1},    {1, 32, 32, 1, 0x1555, 1},    {2, 32, 32, 3, 0x8888, 2},
        {2, 64, 32, 2, 0x4444, 2},    {3, 64, 32, 6, 0x1555, 0},    {3, 64, 32, 1, 0x1555, 0},
    };
    return t;
}

const std::vector<PackPalette>& packPalettes() {
    static const std::vector<PackPalette> p = {
        {0, 2, 0x1555, 0, 1}, {0, 0, 0x4444, 3, 2}, {1, 1, 0x8888, 1, 2},
        {2, 2, 0x0565, 2, 1}, {3, 0, 0x1555, 0, 3},
    };
    return p;
}

const std::vector<PackBlock>& packBlocks() {
    static const std::vector<PackBlock> b = {{1, 1, 3000}, {2, 2, 5000}, {3, 0, 100}};
    return b;
}

uint8_t packBlockByte(uint32_t block, uint32_t i) {
    static const char kText[] = "THE PACK HOLDS A BLOCK OF DATA. ";
    // Block 0 repeats a 32-byte text for 300 of every 700 bytes, then climbs in steps of 3, which
    // gives the coders both copies and ramps to find. The other blocks mix runs of one byte with
    // scattered values.
    if (block == 0) return uint8_t(i % 700 < 300 ? kText[i % 32] : i * 3 + (i >> 8));
    return uint8_t(block * 41 + (i % 250 < 100 ? 7 : i * i % 251));
}

std::vector<std::vector<uint8_t>> makeTestPacks() {
    std::vector<std::vector<uint8_t>> packs(game_file::kTestPackCount);
    for (uint32_t k = 0; k < packs.size(); ++k) {
        std::vector<uint8_t>& pack = packs[k];
        for (const PackTexture& t : packTextures())
            if (t.pack == k) append(pack, textureChunk(t));
        for (const PackPalette& p : packPalettes())
            if (p.pack == k) append(pack, paletteChunk(p));
        for (uint32_t i = 0; i < packBlocks().size(); ++i)
            if (packBlocks()[i].pack == k) append(pack, blockChunk(i, packBlocks()[i]));
        const uint8_t none[8] = {};
        // Each pack ends with a 16-byte end chunk, so a pack with nothing assigned to it still
        // holds that one.
        append(pack, chunk("pEND", none, {}));
    }
    return packs;
}

std::vector<uint8_t> testCellPixels(uint32_t bank, uint32_t cell) {
    return testCell(bank, cell).pixels;
}

// Takes over an image for a file number and throws std::logic_error if the number is out of range
// or the slot holds data. An empty image leaves its slot looking unwritten, so a second writer
// would not be noticed after it.
void putImage(std::vector<std::vector<uint8_t>>& images, uint32_t file, std::vector<uint8_t> image) {
    if (file >= images.size()) throw std::logic_error("data file " + std::to_string(file) + " is past the data set");
    if (!images[file].empty()) throw std::logic_error("data file " + std::to_string(file) + " has two writers");
    images[file] = std::move(image);
}

void addGameLogicImages(std::vector<std::vector<uint8_t>>& images) {
    // The list grows if it is short but never shrinks, and slots filled by the caller beforehand
    // count as written.
    if (images.size() < kGameDataFileCount) images.resize(kGameDataFileCount);
    // Bank 0 is skipped, and so is a bank whose file number lies outside the data set.
    for (uint32_t b = 1; b < kBankCount; ++b)
        if (bank_descriptor[b].file < kGameDataFileCount) putImage(images, bank_descriptor[b].file, buildBank(b));
    for (uint32_t c = 0; c < 20; ++c) putImage(images, game_file::kCharacterPalette + c, characterPaletteFile(c));
    for (uint32_t c = 0; c < 20; ++c) putImage(images, game_file::kCopyRows + c, copyRowsFile(c));
    for (uint32_t s = 0; s < 22; ++s) putImage(images, game_file::kStageRows + s, rowsFile(8, 20 + s * 15));
    putImage(images, game_file::kSharedRows, rowsFile(4, 100));
    putImage(images, game_file::kBonusRows, bonusRowFile());
    // The opening pieces' rows go on with the shared rows' hues.
    putImage(images, game_file::kOpeningRows, rowsFile(kOpeningPaletteRows, 100 + 4 * 45));
    putImage(images, game_file::kSideRows, rowsFile(20, 300));
    putImage(images, game_file::kEndingRows, endingRowsFile());
    putImage(images, game_file::kSelectRows, selectPaletteFile());
    putImage(images, game_file::kFont, fontFile());
    putImage(images, game_file::kSystemGraphics, makeSystemGraphicsPack());
    putImage(images, game_file::kSceneryScripts, sceneryScripts());
    putImage(images, game_file::kMenuScripts, menuScripts());
    putImage(images, game_file::kFightFxScripts, fightEffectScripts());
    putImage(images, game_file::kIntroScripts, introScripts());
    putImage(images, game_file::kThrownData, thrownObjectData());
    putImage(images, game_file::kBonusObjectData, bonusObjectData());
    std::vector<std::vector<uint8_t>> packs = makeTestPacks();
    for (uint32_t k = 0; k < packs.size(); ++k) putImage(images, game_file::kTestPacks + k, std::move(packs[k]));
    addGameStageImages(images);
}

}  // namespace datagen
