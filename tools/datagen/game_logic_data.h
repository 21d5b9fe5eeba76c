// The game logic's files of the game data file, at the numbers and in the layouts of the game's
// manifest (game/logic/runtime/game_manifest.h): the sprite banks with their test sprites, the
// palette files, the 8 x 8 font and the texture packs ("pTEX", "pPAL", "pCMP" chunks, big-endian)
// in every compression and colour format. The packs' layer codec has its encoder here.
//
// Pure functions; the output is the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/logic/effects/bonus_object_data.h"

namespace datagen {

// The pack codec (compression 1): fills, ramps, literal runs and back-copies with an addend.
std::vector<uint8_t> ppgEncode(const uint8_t* data, size_t size);
// The sprite-cell code: 6-bit pixels as single pixels, back-copies and nibble pairs.
std::vector<uint8_t> cellEncode(const uint8_t* pixels, size_t count);

// The test packs' picture: an RGBA (0xAARRGGBB) image of quadrants, a diagonal and a disc that
// a wrong byte order, a swapped channel or a mirrored row breaks visibly; and its indexed
// forms (8-bit: 256 colours; 4-bit: 16).
uint32_t packPictureColour(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
uint8_t packPictureIndex(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t colours);
uint32_t packPaletteColour(uint32_t index, uint32_t colours);
// One colour in a pack colour format (0x0565, 0x1555, 0x4444, 0x8888).
uint32_t packColourValue(uint32_t argb, uint16_t format);

// What the test packs hold, in chunk order per pack.
struct PackTexture {
    uint32_t pack;
    uint32_t width, height;
    uint8_t format;  // byte 11: texel size in bits 0-1, bit 2 machine order, bit 5 the 4-bit word
    uint16_t colour;
    uint8_t compression;
};
struct PackPalette {
    uint32_t pack;
    uint8_t code;  // 0: 16, 1: 64, 2: 256 colours
    uint16_t colour;
    uint8_t compression;
    uint16_t count;
};
struct PackBlock {
    uint32_t pack;
    uint8_t compression;
    uint32_t size;
};
const std::vector<PackTexture>& packTextures();
const std::vector<PackPalette>& packPalettes();
const std::vector<PackBlock>& packBlocks();
uint8_t packBlockByte(uint32_t block, uint32_t i);

// Pack building blocks: a chunk (tag, eight field bytes, payload), appended 4-byte aligned, and a
// payload compressed by compression type (1 the pack codec, 2 zlib, else stored).
std::vector<uint8_t> packChunk(const char tag[4], const uint8_t fields[8], const std::vector<uint8_t>& payload);
void packAppend(std::vector<uint8_t>& pack, const std::vector<uint8_t>& chunk);
std::vector<uint8_t> packCompress(const std::vector<uint8_t>& raw, uint8_t compression);
// An opaque colour (0xAARRGGBB) of a hue in degrees at a level 0-255.
uint32_t packHueColour(uint32_t hue, uint32_t level);

// The background packs of the stages, screens and endings, the maker logo and the title
// (game_stage_data.cpp).
void addGameStageImages(std::vector<std::vector<uint8_t>>& images);
// The 384 x 224 pixels (0xAARRGGBB) an ending's scene shows of its picture's first layer.
std::vector<uint32_t> endingSceneView(uint32_t ending, uint32_t scene);
// Every texture of an ending's pack, 128 x 128 pixels (0xAARRGGBB) each, in pack order: the
// tiles of its layers, its animation tiles and its pictures.
std::vector<std::vector<uint32_t>> endingPackPictures(uint32_t ending);
// Puts one file of the data set; a file number written twice (two tables naming one file) throws.
void putImage(std::vector<std::vector<uint8_t>>& images, uint32_t file, std::vector<uint8_t> image);

// The texture packs, in file order from game_file::kTestPacks.
std::vector<std::vector<uint8_t>> makeTestPacks();

// The 6-bit pixels of the test sprites' cells, by cell edge: for tests of the renderers.
std::vector<uint8_t> testCellPixels(uint32_t bank, uint32_t cell);

// The system graphics pack (game data file 10): six 256 x 256 8-bit pages carrying the font at
// texel (128 + 8 (c mod 16), 8 (c div 16)) and framed cells elsewhere, and four palette sets
// (set 0: one 64-colour palette per page number 0-63).
std::vector<uint8_t> makeSystemGraphicsPack();
// Texel (x, y) of page t of the system graphics pack.
uint8_t systemGraphicsTexel(uint32_t t, uint32_t x, uint32_t y);
// The round-win mark emblems on cell rows 26-27; -1 outside them.
int32_t winMarkTexel(uint32_t x, uint32_t y);
// The button pictures of the UI sprite and icon tables on cell rows 28-31; -1 outside them.
int32_t uiPictureTexel(uint32_t x, uint32_t y);
// The battle HUD's pictures on page t (gauges, plates, portraits, the super-art gauge's pieces);
// -1 outside them.
int32_t hudTexel(uint32_t t, uint32_t x, uint32_t y);
// The name character c's HUD name plate shows (the initial on its portrait's chest).
const char* hudCharName(uint32_t c);

// The stage bank's scenery pictures (one cell each, 6-bit pixels of an edge of 8 x (class + 1)),
// from the bank's first sprite; and the scenery script file (game_file::kSceneryScripts) whose
// frames show them.
struct BankPicture {
    uint32_t size_class, w, h;
    std::vector<uint8_t> pixels;
};
uint16_t sceneryFirstSprite();
std::vector<BankPicture> sceneryPictures();
// The round announcement's pictures in the stage bank after the scenery pictures: each of one or
// more 32 x 32 cells laid side by side.
struct AnnouncePicture {
    std::vector<BankPicture> cells;
};
std::vector<AnnouncePicture> announcePictures();
std::vector<uint8_t> sceneryScripts();

// The intro pieces' pictures (cells of the stage bank after the scenery's) and their sprites from
// kIntroPictureBase on: each a cell list (dx, dy, 0, cell number among the intro pictures); and
// the intro script file (game_file::kIntroScripts).
inline constexpr uint16_t kIntroPictureBase = 48;  // after the scenery (32) and the announcement (10)
std::vector<BankPicture> introPictures();
std::vector<std::vector<int16_t>> introSpriteCells();
std::vector<uint8_t> introScripts();

// The glyph pictures of the menu texts in the language and system banks (none for other banks).
struct MenuGlyph {
    uint16_t sprite;
    BankPicture picture;
};
std::vector<MenuGlyph> menuGlyphs(uint32_t bank);
// The round-end tally digits (language bank) and the staff roll's fonts and pictures (its bank).
std::vector<MenuGlyph> roundEndGlyphs(uint32_t bank);
// The bonus stages' pictures (the bonus bank; none for other banks).
std::vector<MenuGlyph> bonusGlyphs(uint32_t bank);
// The round-end tally's label pictures (language bank), each one line of text whose origin is its
// top right corner.
struct SelectPicture;
std::vector<SelectPicture> roundEndLabels();
// The breakable bonus object's pictures in the bonus bank: body frames, pieces by level, the
// wreck's stages, its collapse and flight, debris and sparks.
std::vector<SelectPicture> bonusObjectPictures();
// The pieces' looks by piece, level and body frame (the looks section of data record 17).
std::vector<bonus_object_data::PieceLook> bonusPieceLooks();
// Data record 17's file (game_file::kBonusObjectData, layout in bonus_object_data.h): the body's,
// the pieces' and the debris table's columns, the debris rows, their velocity rows and the pieces'
// looks.
std::vector<uint8_t> bonusObjectData();
// The name entry's letters and place badges on cell rows 22-25 of the first system page; -1
// outside them.
int32_t nameEntryTexel(uint32_t x, uint32_t y);
// The menu script file (game_file::kMenuScripts): table 0 the menu and select pictures, 1 the
// overlays, 2 the opening's pieces and title sets.
std::vector<uint8_t> menuScripts();
// The menu panel's three-band picture in the language bank (kPanelBandSprite and the two after).
std::vector<SelectPicture> panelBandPictures();

// The fight effects' script file (game_file::kFightFxScripts): table 0 the hit marks' animations,
// kHitMarkColumns columns; table 1 the fighters' attached pieces and props, kAttachedColumns
// columns (kPieceColumns on: the body pieces, which end); tables 2-9 the stage bystanders'
// animations, columns 0-2; tables 10-13 the move-bound sprites' and trails' (move_fx_data.h).
inline constexpr uint32_t kHitMarkColumns = 81;
inline constexpr uint32_t kAttachedColumns = 64;
inline constexpr uint32_t kPieceColumns = 20;
inline constexpr uint32_t kBystanderTables = 8;
std::vector<uint8_t> fightEffectScripts();

// The thrown objects' pictures (shared bank, from thrown_data::kFirstSprite) and data record 11's
// file (game_file::kThrownData, layout in thrown_data.h).
std::vector<BankPicture> thrownPictures();
// The move-bound sprites' and trails' pictures (shared bank, from move_fx_data::kFirstSprite).
std::vector<BankPicture> moveFxPictures();
// The hit marks' pictures (shared bank, from hit_mark_data::kFirstSprite).
std::vector<BankPicture> hitMarkPictures();
std::vector<uint8_t> thrownObjectData();

// Places the game logic's files into the game data file's images (kGameDataFileCount of them).
void addGameLogicImages(std::vector<std::vector<uint8_t>>& images);

}  // namespace datagen
