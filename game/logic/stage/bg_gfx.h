// Background graphics: a layer is a 1024 x 1024 area cut into 8 x 8 tiles of 128 x 128, each
// one texture of a texture pack; tile (column c, row r) of graphics layer n is texture
// 100 + 64 n + 8 r + c. The loaders fill the layer groups from a battle stage's pack (memory
// key 18, with its picture pack under key 31), a screen's pack (key 24) or an ending's file;
// timed scripts swap the textures of animated tiles; the draw step submits one quad per
// visible tile through the layer's transform. A missing pack or block loads and draws nothing.
// Game thread only.
#pragma once

#include <cstdint>

#include "game/logic/state/stage_records.h"

void bg_layers_link();
void bg_layers_release();
void bg_gfx_load_stage();
void bg_gfx_load_screen(uint32_t screen);
void bg_gfx_load_ending(uint32_t ending);
void tile_anim_setup_stage();
void tile_anim_setup_ending(uint32_t ending);
void tile_anim_step();
void bg_draw_layer(uint32_t n);
// The draw step's background part: the transforms, then each enabled layer 0-3.
void bg_draw();
uint8_t bg_random_64();

// The flow's loads of the background packs (file into a memory block under the pack's key,
// replacing an earlier one); false when the file is absent.
bool bg_stage_files_load(uint32_t stage);
bool bg_screen_file_load(uint32_t screen);
// Lets the loaded screen pack go: a screen set up after it draws no tiles on its first layer.
void bg_screen_file_release();
