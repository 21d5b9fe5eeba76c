#pragma once

#include "game/logic/state/stage_records.h"

// Shared scripts of stages 3 and 19: rows of a duration and one tile per shared tile.
struct BgSharedRow {
    int16_t duration;
    int16_t base;  // 0: the tiles' own pictures, else the first picture of the row
    uint32_t colour;
};

// The shared scripts' progress.
struct BgSharedState {
    const BgSharedRow* script = nullptr;
    const BgSharedRow* row = nullptr;
    int16_t counter = 0;
    uint8_t repeat = 0;
    uint8_t mode = 0;  // stage 3: 1 while flash runs are in progress
    uint8_t runs_left = 0;
};

struct StageState {
    // stage/bg_gfx.cpp
    TextureList bg_layer_textures[3];
    TextureList bg_anim_textures;
    TextureList bg_picture_textures;
    TextureList bg_special_textures;
    PaletteList bg_picture_palettes;
    PaletteList bg_special_palettes;

    // Palette number of each tile of a screen background (layer 0), -1 none.
    int16_t bg_tile_palette[64];

    uint8_t bg_page_phase;
    uint8_t bg_page_counter;
    uint8_t bg_random_index;

    // stage/bg_gfx.h
    TextureGroup bg_layer_group[3];
    TextureGroup bg_anim_group;
    TextureGroup bg_picture_group;
    TextureGroup bg_special_group;
    int32_t bg_layer_attr[8];
    uint8_t bg_layer_depth[4];
    uint8_t bg_layer3_tiles;
    uint8_t tile_anim_type;
    uint8_t tile_anim_layers[8];
    TileAnim tile_anim[kTileAnimEntries];
    uint8_t tile_anim_count;
    uint8_t tile_anim_picture;
    uint8_t tile_anim_group_a;
    uint8_t tile_anim_group_b;
    uint8_t tile_anim_sel_a;
    uint8_t tile_anim_sel_b;
    uint8_t tile_anim_row;
    uint8_t tile_anim_sel;

    // stage/bg_layer.h
    BgLayer bg_layer_set[kBgLayers];
    BgLayer* bg_current_layer = &bg_layer_set[1];
    uint8_t bg_stage_variant;
    uint16_t bg_no;
    uint8_t bg_layer_count;
    uint8_t bg_gfx_layer_count;
    int16_t bg_half_width = 192;
    int16_t bg_scroll_limit = 8;
    uint8_t bg_state;
    int32_t bg_scroll_acc;
    uint8_t bg_cam_flags;
    int16_t bg_cam_target_x;
    int16_t bg_cam_target_y;
    BgCamMotion bg_cam_motion_x;
    BgCamMotion bg_cam_motion_y;
    int16_t bg_offset_x;
    int16_t bg_offset_y;
    uint16_t bg_shared_camera;
    uint8_t bg_intro_active;
    uint8_t bg_hold;
    uint8_t bg_y_override;
    int16_t bg_y_override_height;
    uint16_t bg_quake_x;
    uint16_t bg_quake_y;
    uint8_t bg_freeze[4];  // the display-freeze bytes of the display wrappers
    uint16_t camera_flags;
    uint16_t camera_flags_prev;
    uint8_t camera_hold;  // nonzero: the battle camera does not follow the players
    uint8_t bg_lift;      // 2: the camera rises 10 pixels a frame past 176, then 3
    int16_t camera_target_x;
    int16_t camera_target_y;
    uint16_t camera_zoom_amount;

    // stage/bg_plane.h
    BgPos bg_layer_pos[kBgRenderLayers];
    BgPos bg_plane_scroll[kBgRenderLayers];
    BgDisp bg_layer_disp[kBgRenderLayers];
    BgDisp bg_plane_disp[kBgRenderLayers];
    uint16_t bg_enable;
    uint16_t bg_enable_shown;
    uint16_t bg_zoom = 64;
    float bg_zoom_factor = 1.0f;
    int16_t bg_zoom_offset_x;
    int16_t bg_zoom_offset_y;
    uint8_t bg_zoom_active;
    uint16_t bg_zoom_level = 64;
    uint16_t bg_zoom_limit = 64;
    int16_t bg_zoom_centre_x;
    int16_t bg_zoom_centre_y;
    float bg_base_matrix[16];
    uint8_t bg_tiles_off;

    uint8_t bg_ending_picture;

    // stage/bg_routine.h
    uint8_t bg9_rise_state;   // set to 2 by a fighter's move on background 9
    uint8_t stage_flow_hold;  // background 0: the round opens without the pan

    // stage/bg_gfx.cpp
    BgSharedState bg_shared;
    bool bg_lists_registered = false;  // the stage's texture lists are registered with the store
};
