/*
 * Draws one picture over the screen, either still or with a short zoom kept by a small state
 * machine that moves on with each mode 0 draw. title_load fills the texture group that title_draw
 * selects, so it has to run first, and it sets `opening_phase` back to 0, which restarts the zoom.
 * The scale comes from the shared background zoom, so a mode 0 draw changes that zoom too.
 */
#include "game/logic/flow/title.h"

#include "game/logic/flow/opening.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/stage/bg_plane.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

namespace {

constexpr uint8_t kTitleScreenKey = 30;

// The title's sprite-list record drawn at `scale` from the centre (192, 96).
void titleScreenQuad(float scale) {
    // The window starts one texel step in and spans 768/1024 by 384/512 of the texture: 1/1024 +
    // 768/1024 = 0.75098.
    constexpr float kU0 = 1.0f / 1024, kV0 = 1.0f / 512, kU1 = 0.75098f, kV1 = 0.75195f;
    const float sx = gs().screen_scale_x, sy = gs().screen_scale_y;
    // The vertical anchor is 102, not 96, so at scale 1 the quad runs from y -6 to 186 while x
    // runs from 0 to 384.
    const float x0 = (192.0f - 192.0f * scale) * sx, y0 = (96.0f - 102.0f * scale) * sy;
    const float x1 = x0 + 384.0f * scale * sx, y1 = y0 + 192.0f * scale * sy;
    const float z = gs().depth_table[9];
    const float block[20] = {x0, y0, z, kU0, kV0, x1, y0, z, kU1, kV0,
                             x0, y1, z, kU0, kV1, x1, y1, z, kU1, kV1};
    ppg_draw_sprite(block, 0xFFFFFFFFu, &gs().title_screen_group, kTitleTextureId, 0);
}

}  // namespace

void title_load() {
    ppg_lists_register(&gs().title_screen_textures, &gs().title_screen_palettes);
    ppg_set_current_group(&gs().title_screen_group);
    const int16_t block = file_load_to_block(stage_file::kTitle, kTitleScreenKey, 0);
    uint8_t* pack = block > 0 ? ramcnt_get_ptr(block) : nullptr;
    if (!pack) {
        game_stop("title picture not loaded");
        return;
    }
    // A list still open from an earlier load gives up its textures before it is opened again over
    // the new pack.
    if (gs().title_screen_textures.open) ppg_texture_release(&gs().title_screen_textures, -1);
    if (ppg_texlist_open(&gs().title_screen_textures, pack, ramcnt_get_size(block), kTitleTextureId,
                         1)) {
        ppg_texlist_assign(&gs().title_screen_textures, kTitleTextureId);
        ppg_texture_load(&gs().title_screen_textures, kTitleTextureId, kTitleScreenKey);
    }
    ramcnt_release(block);
    ppg_group_close(&gs().title_screen_group);
    gs().title_loaded = 1;
    gs().opening_phase = 0;
}

void title_draw(int32_t mode) {
    ppg_set_current_group(&gs().title_screen_group);
    if (mode != 0) {
        titleScreenQuad(1.0f);
        return;
    }
    switch (gs().opening_phase) {
        case 0:
            bg_zoom_reset();
            bg_zoom_set(64);
            bg_zoom_in_step(192, 112, 19);
            gs().title_timer = 10;
            gs().opening_phase = 1;
            break;
        case 1:
            // Set to 10, the timer reaches 0 on the tenth call; the 19 loaded next matches the 19
            // units zoomed in.
            if (--gs().title_timer == 0) {
                gs().title_timer = 19;
                gs().opening_phase = 2;
            }
            break;
        case 2:
            // Tested after the decrement, 19 gives 19 single steps out (18 down to 0), and the
            // call after them moves to phase 3.
            if (int16_t(--gs().title_timer) >= 0)
                bg_zoom_out_step(192, 112, 1);
            else
                gs().opening_phase = 3;
            break;
        default:
            bg_zoom_reset();
            break;
    }
    titleScreenQuad(gs().bg_zoom_factor);
}

void attract_group_release(int32_t group) {
    TextureGroup* g = group == 601   ? &gs().title_screen_group
                      : group == 600 ? &gs().attract_logo_texture_group
                      : group == 590 ? &gs().startup_group
                                     : nullptr;
    // An id other than the three known ones does nothing.
    if (!g) return;
    if (g->textures && g->textures->open) ppg_texture_release(g->textures, -1);
    if (g->palettes && g->palettes->open) ppg_palette_release(g->palettes, -1);
    if (group == 601) gs().title_loaded = 0;
}
