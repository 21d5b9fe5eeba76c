// Where the scenes of an ending show its background picture: per scene and layer a window of
// three by two tiles, chosen among the windows whose tiles the ending's picture has (the most
// complete ones when none is whole). The ending scripts place their layers on these windows and
// the data generator draws each scene's figure and number into them, so the two agree.
#pragma once

#include <cstdint>

#include "game/logic/stage/stage_files.h"

struct EndingWindow {
    int16_t col, row;  // the tile column and row of its top-left tile
};

inline constexpr int32_t kEndingWindowCols = 6, kEndingWindowRows = 7;
// The number of scenes of each ending.
inline constexpr uint8_t kEndingSceneCounts[stage_file::kEndings] = {5, 5, 5, 6, 5, 13, 6, 4, 4, 6,
                                                                     6, 7, 7, 8, 8, 6, 7, 11, 6, 6};

// The light of an ending's scenes, a story from its first light on: 0 dawn, 1 day, 2 dusk, 3 night,
// round. The generator paints each scene's sky by it, and the ending keeps it as its background's
// phase for the pictures that take their colours by it.
inline constexpr uint8_t kEndingFirstLight[stage_file::kEndings] = {1, 0, 2, 1, 0, 3, 1, 2, 0, 1,
                                                                    2, 3, 0, 1, 2, 0, 1, 3, 2, 1};
constexpr uint8_t endingSceneLight(uint32_t ending, uint32_t scene) {
    return uint8_t((kEndingFirstLight[ending % stage_file::kEndings] + scene) % 4);
}

constexpr bool endingTileShown(uint32_t ending, uint32_t layer, int32_t col, int32_t row) {
    const EndingGfx& g = kEndingGfx[ending % stage_file::kEndings];
    const uint32_t l = layer < g.layers ? layer : 0;
    const uint64_t mask = uint64_t(g.mask[l][0]) << 32 | g.mask[l][1];
    return (mask >> (63 - (row * 8 + col))) & 1;
}

constexpr int32_t endingWindowScore(uint32_t ending, uint32_t layer, int32_t col, int32_t row) {
    int32_t n = 0;
    for (int32_t r = row; r < row + 2; ++r)
        for (int32_t c = col; c < col + 3; ++c) n += endingTileShown(ending, layer, c, r) ? 1 : 0;
    return n;
}

// The best-covered windows, taken in reading order where they do not overlap one taken before;
// scene k of layer n shows window (k + n) of them, round.
constexpr EndingWindow endingSceneWindow(uint32_t ending, uint32_t scene, uint32_t layer) {
    int32_t best = 0;
    for (int32_t r = 0; r < kEndingWindowRows; ++r)
        for (int32_t c = 0; c < kEndingWindowCols; ++c) {
            const int32_t s = endingWindowScore(ending, layer, c, r);
            if (s > best) best = s;
        }
    EndingWindow taken[kEndingWindowRows * kEndingWindowCols] = {};
    int32_t count = 0;
    for (int32_t r = 0; r < kEndingWindowRows; ++r)
        for (int32_t c = 0; c < kEndingWindowCols; ++c) {
            if (endingWindowScore(ending, layer, c, r) != best) continue;
            bool apart = true;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t dc = c - taken[k].col, dr = r - taken[k].row;
                if (dc > -3 && dc < 3 && dr > -2 && dr < 2) apart = false;
            }
            if (apart) taken[count++] = {int16_t(c), int16_t(r)};
        }
    return count ? taken[(scene + layer) % uint32_t(count)] : EndingWindow{0, 0};
}

// The layer's position for a window: x the view's middle, y its height above the picture's foot.
constexpr int32_t endingWindowPosX(EndingWindow w) {
    return 128 * w.col + 192;
}
constexpr int32_t endingWindowPosY(EndingWindow w) {
    return 768 - 128 * w.row;
}
// The window's top-left pixel of the picture (y down from the picture's top): the view shows
// 384 x 224 pixels from there.
constexpr int32_t endingWindowLeft(EndingWindow w) {
    return 128 * w.col;
}
constexpr int32_t endingWindowTop(EndingWindow w) {
    return 128 * w.row + 16;
}

// Ending 0 places its layer itself, scene by scene (x, y as for a window), and its last scene
// climbs from there up to kEnding0ClimbRows rows higher in the picture.
inline constexpr int16_t kEnding0ScenePos[5][2] = {{256, 768}, {768, 768}, {256, 512}, {768, 512}, {256, 112}};
inline constexpr int32_t kEnding0ClimbRows = 148;

// The picture pixel (x right, y down from the picture's top) at the top left of the view a
// scene of an ending starts on.
struct EndingView {
    int32_t left, top;
};
constexpr EndingView endingSceneOrigin(uint32_t ending, uint32_t scene) {
    if (ending % stage_file::kEndings == 0) {
        const int16_t* p = kEnding0ScenePos[scene % 5];
        return {p[0] - 192, 784 - p[1]};
    }
    const EndingWindow w = endingSceneWindow(ending, scene, 0);
    return {endingWindowLeft(w), endingWindowTop(w)};
}
