// The stage's records, constants and type names: the background layers and their camera
// moves, the planes and the tile animation. The code that works on them is declared in stage/.
#pragma once

#include <array>
#include <cstdint>

#include "game/logic/state/runtime_records.h"

// stage/bg_gfx.h
inline constexpr uint32_t kTileAnimEntries = 20;

// Memory keys of the background packs.
inline constexpr uint8_t kBgStageKey = 18;
inline constexpr uint8_t kBgPictureKey = 31;
inline constexpr uint8_t kBgScreenKey = 24;

struct TileAnim {
    uint8_t layer;
    const int16_t* cursor;  // (duration, tile) pairs ended by a duration of -1
    const int16_t* start;
    int16_t counter;
    int16_t tile;     // the tile replaced
    int16_t current;  // its replacement now
    const int16_t* list;  // endings 14 and 15: the replacements by selector
};

// stage/bg_layer.h
struct ObjWork;

inline constexpr uint32_t kBgLayers = 7;
inline constexpr uint32_t kBgStages = 22;

struct BgLayer {
    uint16_t layer_no;
    uint16_t step;
    uint16_t sub_step;
    int16_t disp_x;
    int16_t disp_y;
    int32_t rate_x;
    int32_t rate_y;
    int32_t pos_x;
    int32_t pos_y;
    int32_t scroll_x;
    int32_t scroll_y;
    int32_t shift;
    uint16_t pan_dir;
    int16_t start_x;
    int16_t start_y;
    int32_t cam_x;
    int32_t cam_y;
    int16_t timer;
    int16_t max_x;
    int16_t min_x;
    int16_t max_y;
    int16_t disp_x_copy;
    int16_t disp_y_copy;
};

// Camera motion of one axis: frames left, 16.16 speed and acceleration.
struct BgCamMotion {
    int16_t count;
    int32_t speed;
    int32_t accel;
};

// Rates (16.16) and limits of layers 0-2 of a background, by background x 3 + layer.
struct BgLayerRow {
    int32_t rate_x, rate_y;
    int16_t min_x, max_x, max_y;
};

// stage/bg_plane.h
inline constexpr uint32_t kBgRenderLayers = 8;

struct BgPos {
    int32_t x;
    int32_t latched_x;
    int32_t y;
    int32_t latched_y;
};

struct BgDisp {
    int16_t x;
    int16_t y;
};
