// Files of the game data file that hold the background pictures, shared by the game logic and
// the data generator: per stage a tile pack (memory key 18) and a picture pack (key 31), per
// screen background a tile pack (key 24), the ending pictures, the maker logo, the opening's pictures and the title.
#pragma once

#include <cstdint>

namespace stage_file {
inline constexpr uint16_t kStagePack = 1344;    // + stage 0-21
inline constexpr uint16_t kPicturePack = 1366;  // + stage 0-21
inline constexpr uint16_t kScreenPack = 1388;   // + screen 0-6
inline constexpr uint16_t kEndingPack = 54;     // + ending 0-19
inline constexpr uint16_t kLogo = 75;
inline constexpr uint16_t kTitle = 79;
inline constexpr uint16_t kOpening = 77;  // the opening's 91 pictures (memory key 29)
inline constexpr uint32_t kStages = 22;
inline constexpr uint32_t kScreens = 7;
inline constexpr uint32_t kEndings = 20;
}  // namespace stage_file

// What a stage's tile pack holds, in chunk order: the tiles of each loaded graphics layer from
// `first_layer` on (a set bit of the layer's mask, most significant first, is one tile of
// 132 + 64 n onward), then `extras` animation textures; stage 7 adds three panels and their
// palettes. `layers` flags the graphics layers the stage enables (bit n = layer n).
struct StageGfx {
    uint8_t layers;
    uint8_t first_layer;
    uint8_t loaded;  // graphics layers with tiles
    uint8_t priority[3];
    uint32_t mask[3];
    uint16_t extras;
};

inline constexpr StageGfx kStageGfx[22] = {
    {0x3, 0, 2, {94, 84, 104}, {0xf0f0f0f0, 0x7f7fffff, 0}, 0},
    {0x2, 1, 1, {94, 84, 0}, {0xffffffff, 0, 0}, 0},
    {0x7, 0, 3, {94, 84, 104}, {0x3078fcff, 0x000000ff, 0x7e7e7e7e}, 0},
    {0x3, 0, 2, {94, 84, 0}, {0xffffffff, 0xc0e0f1ff, 0}, 25},
    {0x2, 1, 1, {94, 84, 0}, {0xffffffff, 0, 0}, 0},
    {0x3, 0, 2, {94, 84, 0}, {0x7e7e7e7e, 0x424fefff, 0}, 0},
    {0x2, 1, 1, {94, 84, 0}, {0xffffffff, 0, 0}, 0},
    {0x3, 0, 2, {104, 84, 116}, {0x7e00007e, 0xf0fff2ff, 0}, 12},
    {0x3, 0, 2, {104, 84, 94}, {0x3c3c3c3c, 0x000000ff, 0}, 24},
    {0x3, 0, 2, {94, 84, 0}, {0x7f7f7f3f, 0x0080f4ff, 0}, 0},
    {0x3, 0, 2, {94, 20, 0}, {0xffffffff, 0xffffffff, 0}, 96},
    {0x2, 1, 1, {94, 84, 0}, {0xffffffff, 0, 0}, 0},
    {0x3, 0, 2, {94, 84, 0}, {0x7f7f7f3f, 0x098fffff, 0}, 0},
    {0x3, 0, 2, {94, 84, 0}, {0xffffff38, 0x3fffffff, 0}, 0},
    {0x7, 0, 3, {94, 84, 98}, {0xffffffff, 0x6fefefff, 0x18181818}, 1},
    {0x3, 0, 2, {94, 84, 0}, {0xffffffff, 0x80e6ffff, 0}, 0},
    {0x3, 0, 2, {94, 84, 0}, {0x7e7e0000, 0x077fffff, 0}, 0},
    {0x3, 0, 1, {94, 84, 0}, {0x7e7e0000, 0, 0}, 0},
    {0x3, 0, 2, {94, 84, 0}, {0x7e7e7e7e, 0x424fefff, 0}, 10},
    {0x2, 1, 1, {94, 84, 0}, {0xffffffff, 0, 0}, 18},
    {0x3, 0, 2, {94, 84, 0}, {0x3c3c3c1c, 0x20343c3c, 0}, 0},
    {0x2, 1, 1, {94, 84, 0}, {0x3e3e3e3e, 0, 0}, 0},
};

// Screen backgrounds 0-6: one layer (graphics layer 0) of tiles from 132 + the mask's bits.
struct ScreenGfx {
    uint32_t mask;
    uint8_t priority;
    uint8_t palette[16];
    int16_t palette_base;
};

inline constexpr ScreenGfx kScreenGfx[7] = {
    {0x0000ffff, 84, {16, 17, 18, 19, 8, 9, 10, 11, 20, 21, 22, 23, 12, 13, 14, 15}, 144},
    {0x0000f0f0, 94, {0, 1, 2, 3, 4, 5, 6, 7}, 187},
    {0x0000ffff, 84, {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15}, 144},
    {0x0000ffff, 84, {16, 17, 18, 19, 8, 9, 10, 11, 20, 21, 22, 23, 12, 13, 14, 15}, 177},
    {0x0000ffff, 84, {16, 17, 18, 19, 8, 9, 10, 11, 20, 21, 22, 23, 12, 13, 14, 15}, 131},
    {0x0000ffff, 84, {16, 17, 18, 19, 8, 9, 10, 11, 20, 21, 22, 23, 12, 13, 14, 15}, 181},
    {0x0000f0f0, 94, {0, 1, 2, 3, 4, 5, 6, 7}, 188},
};

// Ending pictures: per layer two mask words (tiles 100 + 64 n, first bit, to 163 + 64 n), the
// layers with tiles, and the animation textures after them.
struct EndingGfx {
    uint8_t layers;
    uint32_t mask[3][2];
    uint16_t extras;
};

inline constexpr EndingGfx kEndingGfx[20] = {
    {1, {{0xffffffff, 0xf0f0f0f0}}, 0},
    {1, {{0xf8f8ffff, 0xffff0000}}, 0},
    {2, {{0xf0f0f0f0, 0xf0f00000}, {0x00000000, 0xf0f00000}}, 96},
    {1, {{0xffffffff, 0xffff0000}}, 0},
    {2, {{0x7c7c007c, 0x7c7c0000}, {0x7e7e7e7e, 0x7e7e0000}}, 0},
    {2, {{0xffffffff, 0xffff0000}, {0xfffffcfc, 0xf0f0f0f0}}, 0},
    {2, {{0xffffff0f, 0xf0f03070}, {0xf0f00000, 0x0000f0f0}}, 16},
    {2, {{0xfeffffff, 0xe0f00000}, {0x0f0f0000, 0xf0f00000}}, 0},
    {1, {{0xf8f8f6f6, 0xf000f0f0}}, 0},
    {1, {{0xf0f0f0f0, 0xf000f0f0}}, 0},
    {1, {{0xf0f0f0f0, 0xf0f0f0f0}}, 48},
    {2, {{0xffffffff, 0x00000000}, {0x0f0f0000, 0xffffffff}}, 0},
    {2, {{0x0f0f0f6f, 0x6f6f7020}, {0x000000f0, 0xf0f0f0f0}}, 0},
    {1, {{0xf0f0f0f0, 0xf0f0f0f0}}, 0},
    {3, {{0x0f0f0000, 0xf0f0ffff}, {0xf0f0f0f0, 0x00000000}, {0x00000f0f, 0x0f0f0f0f}}, 120},
    {1, {{0xfcfc000f, 0xffffffff}}, 16},
    {3, {{0xffff0f0f, 0xffffffff}, {0x00000000, 0x00000000}, {0x60606060, 0x60606060}}, 0},
    {1, {{0xffffffff, 0xffff0000}}, 0},
    {1, {{0x7c7cffff, 0xf0f00000}}, 0},
    {2, {{0x0000f0f0, 0xf0f00000}, {0xf0f0f0f0, 0x00000000}}, 0},
};

// The tile that animation texture `extra` of a stage stands in for (graphics layer and tile
// number, the tile's own picture changed), and which change it shows (1 onward); false for a
// stage without animation textures.
struct ExtraSource {
    uint8_t layer;
    int16_t tile;
    uint8_t phase;
};

inline constexpr bool stageExtraSource(uint32_t stage, uint32_t extra, ExtraSource* out) {
    constexpr int16_t kShared3[13] = {196, 197, 204, 205, 206, 212, 213, 214, 215, 220, 221, 222, 223};
    constexpr int16_t kShared19[4] = {217, 218, 225, 226};
    constexpr int16_t kTiles8[8] = {150, 151, 152, 153, 158, 159, 160, 161};
    const uint8_t e = uint8_t(extra);
    switch (stage) {
    case 3:
        *out = e < 13 ? ExtraSource{1, kShared3[e], 1} : ExtraSource{0, int16_t(159 + (e - 13) % 4), uint8_t(1 + (e - 13) / 4)};
        return true;
    case 7: *out = {0, int16_t(158 + e % 4), uint8_t(1 + e / 4)}; return true;
    case 8: *out = {0, kTiles8[e % 8], uint8_t(1 + e / 8)}; return true;
    case 10: *out = {1, int16_t(196 + e % 32), uint8_t(1 + e / 32)}; return true;
    case 14: *out = {0, 149, 1}; return true;
    case 18: *out = {0, int16_t(e < 5 ? 143 : 153), uint8_t(1 + e % 5)}; return true;
    case 19: *out = e < 16 ? ExtraSource{1, kShared19[e % 4], uint8_t(1 + e / 4)} : ExtraSource{1, 214, uint8_t(e - 15)}; return true;
    default: return false;
    }
}

// The same for the animation textures of an ending (tiles 100 + 64 x layers on, as the ending's
// tile scripts step through them) and, for ending 14, its pictures (extra 1000 + n for picture
// n, tiles 416 on): the tile of the scene each stands in for and which change it shows.
inline constexpr bool endingExtraSource(uint32_t ending, uint32_t extra, ExtraSource* out) {
    constexpr int16_t kPictureOf14[16] = {100, 101, 102, 103, 108, 109, 110, 111, 116, 117, 118, 119, 124, 125, 126, 127};
    constexpr int16_t kOwn14[8] = {152, 153, 154, 155, 160, 161, 162, 163};
    constexpr int16_t kOwn15[16] = {132, 133, 134, 135, 140, 141, 142, 143, 148, 149, 150, 151, 156, 157, 158, 159};
    constexpr int16_t kRow2[8] = {132, 133, 134, 135, 140, 141, 142, 143};
    constexpr int16_t kRow1b[8] = {196, 197, 198, 199, 204, 205, 206, 207};
    constexpr int16_t kTop10[8] = {100, 101, 102, 103, 108, 109, 110, 111};
    constexpr int16_t kFoot10[8] = {148, 149, 150, 151, 156, 157, 158, 159};
    const uint32_t x = extra;
    switch (ending) {
    case 2:
        if (x >= 96) return false;
        *out = x < 72 ? ExtraSource{1, kRow1b[x % 8], uint8_t(1 + x / 8)} : ExtraSource{0, kRow2[(x - 72) % 8], uint8_t(1 + (x - 72) / 8)};
        return true;
    case 6:
        if (x >= 16) return false;
        *out = {0, int16_t((x < 8 ? 120 : 128) + x % 4), uint8_t(1 + (x % 8) / 4)};
        return true;
    case 10:
        if (x >= 48) return false;
        *out = x < 16 ? ExtraSource{0, kTop10[x % 8], uint8_t(1 + x / 8)} : ExtraSource{0, kFoot10[(x - 16) % 8], uint8_t(1 + (x - 16) / 8)};
        return true;
    case 14:
        if (x >= 1000 && x < 1024) {
            *out = {0, kPictureOf14[(x - 1000) % 16], uint8_t(1 + (x - 1000) / 16)};
            return true;
        }
        if (x >= 120) return false;
        *out = x < 72 ? ExtraSource{0, kPictureOf14[x % 12], uint8_t(3 + x / 12)} : ExtraSource{0, kOwn14[(x - 72) % 8], uint8_t(1 + (x - 72) / 8)};
        return true;
    case 15:
        if (x >= 16) return false;
        *out = {0, kOwn15[x], 1};
        return true;
    default: return false;
    }
}
