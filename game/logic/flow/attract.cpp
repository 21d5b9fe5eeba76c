/*
 * Runs the loop of screens shown while nobody plays: logo, opening, a demo fight with character
 * select, records, a demo fight without it, records again, then back to the logo. `attract_run`
 * looks for a start first and otherwise gives the frame to the screen named by `G_No[1]`. Each
 * screen keeps its own step in `D_No[1]` and returns nonzero when it is done, upon which
 * `attract_next_step` clears the step bytes and moves on. `G_No[3]` marks a start that waits for
 * the file queue, and the screens stand still while it is set. The demo helpers at the end choose
 * fighters, super art types and stage from small tables, by counters kept in `gs()` and random
 * draws.
 */
#include "game/logic/flow/attract.h"

#include "game/host/game_logic.h"
#include "game/logic/flow/battle_mode.h"
#include "game/logic/flow/coin_task.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/flow_routines.h"
#include "game/logic/flow/game_modes.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/opening.h"
#include "game/logic/flow/rule_flags.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/mem_heap.h"
#include "game/logic/runtime/ppg.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/stage_files.h"
#include "game/logic/state/game_state.h"

// Row by `demo_char_index`, column by side. Row 0 puts character 15 on side 0 against 19 on side
// 1.
const uint8_t demo_char_pairs[kDemoPairs][2] = {{15, 19}, {11, 18}, {2, 16}, {12, 8}};
// Row by `demo_stage_counter`; a random bit picks one of the two columns. The rows match the
// character rows, so 15 against 19 is fought on stage 15 or 19.
const uint8_t demo_stage_pairs[kDemoPairs][2] = {{15, 19}, {11, 18}, {2, 16}, {12, 8}};
// Indexed by three random bits, so types 0 and 1 come up three times in eight and type 2 twice.
const uint8_t demo_sa_types[8] = {0, 0, 0, 1, 1, 1, 2, 2};
// Indexed by the low two bits of `demo_counter`, so the side marked human alternates from one loop
// to the next.
const uint8_t demo_human_side[4] = {0, 1, 0, 1};
// The logo picture is 256 x 128: the growing list shows it at 416 x 208, the still one at its
// size, both centred on the screen.
const LogoSprite logo_sprites_grow[2] = {{0, 0, 1, 1, 0, -72, 416, 208}, {-1, 0, 0, 0, 0, 0, 0, 0}};
// Drawn at 48, 88 the picture starts at 64, 48 and its middle is 192, 112. The growing one, drawn
// at -16, 80, starts at -16, 8 and has the same middle, so the logo does not jump at the change.
// The entry with u0 -1 ends the list.
const LogoSprite logo_sprites_still[2] = {{0, 0, 1, 1, 16, -40, 256, 128},
                                          {-1, 0, 0, 0, 0, 0, 0, 0}};

namespace {

constexpr uint16_t kAttractStartBit = 0x4000;
constexpr uint8_t kAttractLogoKey = 13;
constexpr uint16_t kAttractLogoMusic = 67;
constexpr uint16_t kAttractOpeningMusic = 52;
constexpr uint16_t kAttractRankNoGame = 2048;
constexpr uint16_t kAttractRankGame = 481;
constexpr uint32_t kAttractCharSet = 6;

// The black quad that covers the screen once a start is seen.
void attractBlack() {
    fade_fill(255, 0);
}

// Also runs when no logo is loaded: before the first load, and again when a start is seen on a
// later screen after the logo screen has already released it.
void attractLogoRelease() {
    attract_group_release(600);
    ppg_group_close(&gs().attract_logo_texture_group);
}

}  // namespace

// Overwrites the records without closing the group, so it gives no slots back;
// `attractLogoRelease` does that. The group must point at these two lists in `gs()`, because
// loading and drawing reach them through it.
void attract_logo_forget() {
    gs().attract_logo_textures = TextureList{};
    gs().attract_logo_palettes = PaletteList{};
    gs().attract_logo_texture_group =
        TextureGroup{&gs().attract_logo_textures, &gs().attract_logo_palettes};
}

namespace {

// Loads the logo picture (game data file 75) into the logo's texture group; the file's block is
// freed after the upload. The picture is required: without it the game logic stops.
void attractLogoLoad() {
    attractLogoRelease();  // a logo left by a start during the logo gives its slots back first
    // Block numbers start at 1; anything lower means the file could not be loaded.
    const int16_t block = file_load_to_block(stage_file::kLogo, kAttractLogoKey, 0);
    if (block < 1) {
        game_stop("maker logo picture missing");
        return;
    }
    uint8_t* pack = ramcnt_get_ptr(block);
    const uint32_t size = file_size_of(stage_file::kLogo);
    // The group is made current before the lists are opened, so that the palettes and textures go
    // into the logo's group.
    ppg_set_current_group(&gs().attract_logo_texture_group);
    // A palette that cannot be opened is tolerated and leaves an empty list. A texture list that
    // cannot be opened stops the game logic.
    if (ppg_pallist_open(&gs().attract_logo_palettes, pack, size, 0, 0, 0) < 0)
        gs().attract_logo_palettes = PaletteList{};
    if (ppg_texlist_open(&gs().attract_logo_textures, pack, size, 0, 1) != 1) {
        // The error path has to release the block too, as the normal release further down is not
        // reached.
        ramcnt_release(block);
        game_stop("maker logo picture damaged");
        return;
    }
    ppg_texlist_assign(&gs().attract_logo_textures, 0);
    ppg_texture_load(&gs().attract_logo_textures, 0, 0);
    ramcnt_release(block);
    ppg_group_close(&gs().attract_logo_texture_group);
}

// The logo stands behind the fades of its screen (drawn at depth 6): they bring it in from black
// and take it back to black.
constexpr uint32_t kLogoDepth = 9;

// Draws every entry of a list at the offset x, y; the list must end with an entry whose u0 is -1,
// or the loop runs past it.
void attractLogoDraw(const LogoSprite* list, float x, float y, uint32_t alpha) {
    // Scales 0-31 to 0-255 and puts it above white: 15 gives 123, 31 gives 255. An alpha of 32
    // would give 263, which no longer fits the top byte.
    const uint32_t colour = (alpha * 255 / 31) << 24 | 0xFFFFFF;
    const float z = gs().depth_table[kLogoDepth];
    for (; list->u0 != -1.0f; ++list) {
        const float x0 = x + list->x, y0 = y + list->y, x1 = x0 + list->w, y1 = y0 + list->h;
        // Four corners of x, y, z, u, v: top left, top right, bottom left, bottom right.
        const float block[20] = {x0, y0, z, list->u0, list->v0, x1, y0, z, list->u1, list->v0,
                                 x0, y1, z, list->u0, list->v1, x1, y1, z, list->u1, list->v1};
        ppg_draw_sprite(block, colour, &gs().attract_logo_texture_group, 0, 0);
    }
}

// Called on every frame of logo steps 5 to 7, since the picture has to be drawn anew each frame
// under the fades.
void attractLogoStill() {
    gs().logo_alpha = 31;
    attractLogoDraw(logo_sprites_still, 48, 88, gs().logo_alpha);
}

// Counts the attract timer down; true on the frame it reaches 0.
bool attractTimerDone() {
    // A timer already at 0 is not decremented, so it cannot wrap and the answer stays true on
    // later calls. A timer set to 10 gives true on the tenth call.
    if (gs().attract_timer) --gs().attract_timer;
    return gs().attract_timer == 0;
}

void attractDemoBytesClear() {
    gs().demo_select = 0;
    gs().side_end[0] = gs().side_end[1] = 0;
}

// With `game_on` 0, `demo_mode_reset` takes the computer rank for no running game.
void attractModesClear() {
    gs().game_on = 0;
    gs().settings_set = 0;
    gs().play_mode = 0;
}

}  // namespace

// Clears every step byte, so the next screen begins at step 0. A caller that wants another
// `E_No[1]`, or `D_No[0]` set for the next screen, has to write it after this call. It also clears
// `G_No[3]`, which is why it must not run while a start is pending.
void attract_next_step() {
    ++gs().G_No[1];
    gs().G_No[2] = gs().G_No[3] = 0;
    for (uint8_t& b : gs().D_No) b = 0;
    gs().E_No[1] = 1;
    gs().bg_draw_mode = 0;
}

// Goes straight to the logo, `G_No[1]` 1, and not through the first set-up step 0, so it repeats
// that step's clearing itself. `E_No[1]` 99 keeps the coin task blank until the logo screen is
// over.
void attract_restart() {
    gs().G_No[0] = 1;
    gs().G_No[1] = 1;
    gs().G_No[2] = gs().G_No[3] = 0;
    for (uint8_t& b : gs().D_No) b = 0;
    gs().E_No[0] = 0;
    gs().E_No[1] = 99;
    gs().E_No[2] = gs().E_No[3] = 0;
    attractDemoBytesClear();
    attractModesClear();
    gs().demo_flag = 0;
    screen_reset();
    gfx_groups_release_char(kAttractCharSet);
}

// Answers in two stages. The frame that sees a start records the side, asks for the queue flush,
// sets `G_No[3]` and still returns false; a later call returns true once the flush is through. The
// caller must therefore keep calling it and start the game only on true.
bool attract_start_detect() {
    if (gs().G_No[3]) {
        // The black quad lasts one frame, so it is drawn again on every frame of the wait.
        attractBlack();
        if (file_queue_flush_pending()) return false;
        attractLogoRelease();  // the game leaves the attract screens
        return true;
    }
    int32_t side = -1;
    if (coin_free_play()) {
        // Only a press counts: the bit must be down now and up on the frame before, so a button
        // held from earlier starts nothing. If both sides press on the same frame, side 0 is
        // taken.
        for (uint32_t s = 0; s < 2 && side < 0; ++s) {
            const uint16_t sw = entry_switch(s), prev = entry_switch_prev(s);
            if ((sw & kAttractStartBit) && !(prev & kAttractStartBit)) side = int32_t(s);
        }
    } else if (gs().coin_credits[0] || gs().coin_credits[1] || gs().coin_rec[0].coins ||
               gs().coin_rec[1].coins) {
        // Without free play, credits or coins on either side are enough and no button is read;
        // side 0 becomes the home side.
        side = 0;
    }
    if (side < 0) return false;
    attractBlack();
    file_queue_flush_req();
    gs().G_No[3] = 1;
    // In event mode both sides enter as humans, whichever side was detected.
    if (coin_event_mode()) {
        gs().side_human[0] = gs().side_human[1] = 1;
        gs().side_entry_status[0] = gs().side_entry_status[1] = 1;
        gs().home_side = 0;
        gs().entry_side = 1;
    } else {
        // s ^ 1 is the other side: with s 1, side 1 becomes human and side 0 is cleared.
        const uint32_t s = uint32_t(side);
        gs().side_entry_status[s] = gs().side_human[s] = 1;
        gs().side_entry_status[s ^ 1] = gs().side_human[s ^ 1] = 0;
        gs().home_side = uint8_t(s);
    }
    return false;
}

uint8_t attract_coin_row() {
    // The opening's own step: 0 load, 1 the pictures, 2 and on the title.
    if (gs().G_No[1] == 2) return gs().D_No[3] >= 2 ? kCoinRowTitle : kCoinRowOpening;
    return kCoinRowScreens;
}

// One frame of the loop. The start check comes before the screens so that a seen start freezes
// them at once.
void attract_run() {
    if (attract_start_detect()) {
        // The game's screens print their coin messages where the loop's screens do.
        gs().coin_attract_row = kCoinRowScreens;
        game_start();
        return;
    }
    // A seen start waits for the flush under the black quad; a screen that moved on now would
    // clear the pending start with its step.
    if (gs().G_No[3]) return;
    switch (gs().G_No[1]) {
        case 0:
            // Used on the first entry only; later rounds of the loop come back at 1.
            gs().G_No[1] = 1;
            gs().G_No[2] = gs().G_No[3] = 0;
            for (uint8_t& b : gs().D_No) b = 0;
            gs().E_No[1] = 99;  // the coin task shows nothing until the logo is up
            attractDemoBytesClear();
            gs().screen_timer = 23;
            attractModesClear();
            gs().title_loaded = 0;
            return;
        case 1:
            effect_layers_screen();
            if (!attract_logo_screen()) return;
            attract_next_step();
            // These writes follow `attract_next_step` on purpose, as it has just set `E_No[1]` to
            // 1 and this screen wants 2.
            gs().screen_timer = 23;
            gs().E_No[1] = 2;
            gs().attract_display = 1;
            return;
        case 2:
            effect_layers_screen();
            gs().coin_attract_row = attract_coin_row();
            if (!attract_opening_step()) return;
            attract_next_step();
            // `G_No[1]` is now 3, so this second call moves the coin messages from the title row
            // back to the row of the other screens.
            gs().coin_attract_row = attract_coin_row();
            gs().screen_timer = 17;
            gs().D_No[0] = 1;  // the first demo shows the character select
            return;
        case 3:
        case 5:
            // Both demos share this case. `D_No[0]` is 1 only for the first; the clearing on the
            // way to screen 5 leaves it 0, which selects the demo without character select.
            if (!demo_battle_run()) return;
            wipe_out_wait(0);
            {
                // Read before `attract_next_step` raises `G_No[1]`; afterwards 3 would have become
                // 4. The answer sets up the coming records screen: index 0 with flag 0 after the
                // first demo, index 5 with flag 1 after the second.
                const bool first = gs().G_No[1] == 3;
                attract_next_step();
                gs().records_index = first ? 0 : 5;
                gs().records_flag = first ? 0 : 1;
            }
            sound_stop_all();
            return;
        case 4:
            effect_layers_screen();
            if (!records_display_run()) return;
            wipe_out_wait(0);
            attract_next_step();
            return;
        case 6:
            effect_layers_screen();
            if (!records_display_run()) return;
            wipe_out_wait(0);
            attract_next_step();
            screen_reset();
            gfx_groups_release_char(kAttractCharSet);
            gs().demo_flag = 0;
            // `attract_next_step` has left `G_No[1]` at 7 and `E_No[1]` at 1; both are replaced
            // here to go directly to the logo with the coin task blank.
            gs().G_No[1] = 1;
            gs().E_No[1] = 99;
            return;
        default:  // the wait that restarts the loop
            wipe_out_wait(0);
            // A wait that is already 0 is not decremented and restarts the loop on this same
            // frame.
            if (gs().screen_wait) --gs().screen_wait;
            if (gs().screen_wait == 0) attract_restart();
            return;
    }
}

// Returns 1 on the frame after the fade to black has finished, 0 before that. Music and picture
// are prepared first, and step 3 then starts the music just ahead of the first growing frame.
int32_t attract_logo_screen() {
    switch (gs().D_No[1]) {
        case 0:
            // The sound and text banks follow the language at the game's start; nothing to reload
            // here.
            gs().D_No[1] = 1;
            return 0;
        case 1:
            sound_request_prepare(kAttractLogoMusic);
            attractLogoLoad();
            file_queue_request_group_c2(22);
            fade_start();
            gs().D_No[1] = 2;
            return 0;
        case 2:
            // Holds the logo back until the files requested so far are in, so that loading does
            // not run into the music and the growth.
            if (!file_queue_idle()) return 0;
            gs().attract_timer = 10;
            gs().D_No[1] = 3;
            return 0;
        case 3:
            if (!attractTimerDone()) return 0;
            gs().logo_anim = 0;
            bgm_play_prepared();
            gs().D_No[1] = 4;
            return 0;
        case 4:
            if (gs().logo_anim < kLogoGrowFrames) {
                // Two frames per alpha level: `logo_anim` 0 and 1 give 0, 62 and 63 give 31. As 31
                // is the most `attractLogoDraw` can scale, `kLogoGrowFrames` must not go above 64.
                gs().logo_alpha = uint8_t(gs().logo_anim / 2);
                ++gs().logo_anim;
                attractLogoDraw(logo_sprites_grow, -16, 80, gs().logo_alpha);
            }
            // Tested again after the increment, so the last growing frame also starts the fade and
            // no frame is lost between the two.
            if (gs().logo_anim >= kLogoGrowFrames) {
                file_queue_request_group_c2(23);
                fade_start();
                gs().D_No[1] = 5;
            }
            return 0;
        case 5:
            attractLogoStill();
            if (fade_in(1, 8, 6)) {
                file_queue_request_group_c2(24);
                gs().attract_timer = kLogoHoldFrames;
                gs().D_No[1] = 6;
            }
            return 0;
        case 6:
            attractLogoStill();
            if (attractTimerDone()) {
                fade_start();
                gs().D_No[1] = 7;
            }
            return 0;
        case 7:
            attractLogoStill();
            if (fade_out(1, 8, 6)) gs().D_No[1] = 8;
            return 0;
        default:
            attractLogoRelease();
            return 1;
    }
}

// Step 0 loads, 1 plays the opening, 2 holds the title for 40 frames, 3 closes the wipe, and the
// rest keep it closed until the pictures are released. Returns 1 on that last frame.
int32_t attract_opening_step() {
    switch (gs().D_No[1]) {
        case 0:
            // The logo screen has queued file groups of its own; they must be finished before the
            // opening loads its pack.
            if (!file_queue_idle()) return 0;
            // The opening's pictures (game data file 77); a pack left by a start during the
            // opening is used again.
            if (ramcnt_find_key(kOpeningPackKey) <= 0 &&
                file_load_to_block(stage_file::kOpening, kOpeningPackKey, 0) < 1) {
                // The step stays 0 after this stop, so nothing further of the opening runs without
                // its pictures.
                game_stop("opening pictures missing");
                return 0;
            }
            // And the bank of its scene pieces, which the opening's load places in its group.
            data_bank_load_for(kOpeningDataKey, kOpeningBankKey);
            sound_request_prepare(kAttractOpeningMusic);
            gs().attract_timer = 20;
            gs().D_No[1] = 1;
            return 0;
        case 1:
            // The check comes before the count, so the 20 frames pass completely and the opening
            // first runs on the 21st, one later than `attractTimerDone` would allow.
            if (gs().attract_timer) {
                --gs().attract_timer;
                return 0;
            }
            if (opening_title_run()) {
                gs().attract_timer = 40;
                gs().D_No[1] = 2;
            }
            return 0;
        case 2:
            // Still called after it has reported its end, here and in step 3, so the title keeps
            // running under the wait and the closing wipe.
            opening_title_run();
            if (attractTimerDone()) {
                wipe_start(0);
                gs().D_No[1] = 3;
            }
            return 0;
        case 3:
            opening_title_run();
            if (wipe_out_wait(0)) {
                gs().screen_wait = 20;
                gs().D_No[1] = 4;
            }
            return 0;
        case 4:
            if (wipe_out_wait(0)) {
                gs().attract_timer = 2;
                gs().D_No[1] = 5;
            }
            return 0;
        default:
            // Keeps the wipe closed while the last 2 frames run out, so the release of the
            // pictures is not seen.
            wipe_out_wait(0);
            if (!attractTimerDone()) return 0;
            attract_group_release(601);
            return 1;
    }
}

// Returns 1 from the call after the 30 frame wait, and on every call after that. Its step is
// `G_No[3]`, the byte `attract_start_detect` uses for a pending start, so the two must not be run
// over the same value.
int32_t attract_title_wait() {
    bgm_stop();
    notice_lines_draw();
    switch (gs().G_No[3]) {
        case 0:
            gs().G_No[3] = 1;
            gs().attract_timer = 30;
            if (!gs().title_loaded) title_load();
            return 0;
        case 1:
            title_draw(1);
            if (attractTimerDone()) gs().G_No[3] = 2;
            return 0;
        default:
            title_draw(1);
            return 1;
    }
}

namespace {

constexpr uint16_t kDemoSelectFightFrames = 1200;
constexpr uint16_t kDemoFightFrames = 1800;
constexpr uint16_t kDemoRoundOverFrames = 90;
constexpr uint16_t kDemoEndFrames = 16;
constexpr int32_t kDemoMusicFade = 2048;
constexpr uint8_t kDemoCloseWait = 23;
constexpr uint16_t kDemoFightLevel = 7;
constexpr uint16_t kDemoResetLevel = 3;
constexpr uint32_t kDemoFightCharSet = 3;

// The computer opponent's random side bit of the coming demo.
void demoCpuBit() {
    gs().demo_cpu_bit = uint8_t(random_64() & 1);
}

// One frame of mode 2: both demo fighters are computer sides.
void demoFight() {
    // Written before every dispatch: the select demo marks one side human for its select screen,
    // and the fight must not take that side for a player.
    gs().player_work[0].human = gs().player_work[1].human = 0;
    game_mode_dispatch(game_mode::kFight);
}

// Steps 5-7 of both demos: 16 frames, then the closing wipe with the music fading out; once
// it is drawn, silence and the wait before the next screen (the straight demo also ends the
// play bytes and advances the demo counter); then the wipe is held and the demo is done.
int32_t demoClose(bool straight) {
    // The callers reach this only with `D_No[1]` at 5 or above, so the default case is step 7.
    switch (gs().D_No[1]) {
        case 5:
            demoFight();
            if (!attractTimerDone()) return 0;
            wipe_start(0);
            bgm_fade_out(kDemoMusicFade);
            gs().D_No[1] = 6;
            return 0;
        case 6:
            demoFight();
            if (!wipe_out_wait(0)) return 0;
            // Only the straight demo, the last one of each loop, advances the counter. Both demos
            // of a loop thus see the same value, and 3 is followed by 0.
            if (straight) {
                gs().game_on = 0;
                gs().settings_set = 0;
                gs().demo_counter = uint8_t((gs().demo_counter + 1) & 3);
            }
            gs().screen_wait = kDemoCloseWait;
            bgm_stop();
            gs().D_No[1] = 7;
            return 0;
        default:
            wipe_out_wait(0);
            return 1;
    }
}

// The closing wipe over the fight's set-up; at the end of the screen wait the opening wipe
// starts. True on that frame.
bool demoOpenWhenReady() {
    // The fight already runs behind the closed wipe, so its set-up is not seen. With `screen_wait`
    // at 0 on entry, the first call opens the wipe.
    wipe_out_wait(0);
    demoFight();
    if (gs().screen_wait) --gs().screen_wait;
    if (gs().screen_wait != 0) return false;
    wipe_start(0);
    return true;
}

int32_t demoWithSelect() {
    // The select screen of steps 0 and 1 keeps the mode 0 left by `attract_next_step`; the change
    // comes with the fight.
    if (gs().D_No[1] >= 2) gs().bg_draw_mode = 1;
    switch (gs().D_No[1]) {
        case 0: {
            if (!wipe_out_wait(0)) return 0;
            gs().D_No[1] = 1;
            gs().demo_flag = 0;
            gs().demo_select = 0;
            // Has to come before the side marks and the draws below: it resets both sides and sets
            // the random indexes anew from the frame counter.
            demo_mode_reset();
            gs().side_human[0] = gs().side_human[1] = 0;
            gs().player_work[0].human = gs().player_work[1].human = 0;
            const uint32_t human = demo_human_side[gs().demo_counter & 3];
            gs().side_entry_status[human] = 1;
            gs().side_human[human] = 1;
            gs().player_work[human].human = 1;
            demo_sa_types_set();
            demoCpuBit();
            for (uint32_t side = 0; side < 2; ++side) {
                beaten_stage_clear(side);
                grade_stats_reset(side, 0);
                grade_stats_reset(side, 1);
            }
            game_mode_dispatch(game_mode::kSelect);
            return 0;
        }
        case 1:
            game_mode_dispatch(game_mode::kSelect);
            if (!gs().demo_select) return 0;
            // Mode 2 reads its step here too; what the select left behind would make the fight
            // skip its set-up.
            gs().G_No[2] = 0;
            gs().D_No[1] = 2;
            return 0;
        case 2:
            if (demoOpenWhenReady()) gs().D_No[1] = 3;
            return 0;
        case 3:
            demoFight();
            if (!wipe_in_wait(0)) return 0;
            gs().attract_timer = kDemoSelectFightFrames;
            gs().D_No[1] = 4;
            return 0;
        case 4:
            demoFight();
            if (!attractTimerDone()) {
                // Both side ends are set while one frame is still left: the timer goes from 1200
                // to 1 here, and the next frame finishes the step.
                if (gs().attract_timer == 1) gs().side_end[0] = gs().side_end[1] = 1;
                return 0;
            }
            gs().attract_timer = kDemoEndFrames;
            gs().demo_select = 1;
            gs().demo_flag = 1;
            gs().D_No[1] = 5;
            return 0;
        default:
            return demoClose(false);
    }
}

int32_t demoStraight() {
    gs().bg_draw_mode = 1;
    switch (gs().D_No[1]) {
        case 0:
            if (!wipe_out_wait(0)) return 0;
            gfx_groups_unload_char(kDemoFightCharSet);
            gfx_groups_load_char(kDemoFightCharSet);
            gs().D_No[1] = 1;
            gs().G_No[2] = 0;  // mode 2 starts at its set-up
            gs().demo_flag = 0;
            // A value left from an earlier fight would end step 3 on its first frame.
            gs().round_over = 0;
            gs().fighter_round_mode = 1;
            gs().cpu_rank = kAttractRankNoGame;
            gs().battle_level = kDemoFightLevel;
            demoCpuBit();
            return 0;
        case 1:
            if (demoOpenWhenReady()) gs().D_No[1] = 2;
            return 0;
        case 2:
            demoFight();
            if (!wipe_in_wait(0)) return 0;
            gs().attract_timer = kDemoFightFrames;
            gs().D_No[1] = 3;
            return 0;
        case 3:
            demoFight();
            // Two ways out. A finished round leaves 90 more frames for step 4, while a fight that
            // runs the full 1800 frames goes on with the timer at 1, so step 4 ends on its next
            // frame.
            if (gs().round_over) {
                gs().attract_timer = kDemoRoundOverFrames;
            } else {
                attractTimerDone();
                if (gs().attract_timer != 1) return 0;  // step 4 counts the last frame
            }
            // The side ends are set one after the other here, side 0 now and side 1 when step 4 is
            // over.
            gs().side_end[0] = 1;
            gs().D_No[1] = 4;
            return 0;
        case 4:
            demoFight();
            if (!attractTimerDone()) return 0;
            gs().demo_flag = 1;
            gs().side_end[1] = 1;
            gs().attract_timer = kDemoEndFrames;
            gs().D_No[1] = 5;
            return 0;
        default:
            return demoClose(true);
    }
}

}  // namespace

int32_t demo_battle_run() {
    return gs().D_No[0] ? demoWithSelect() : demoStraight();
}

// Common reset before a demo. The rank depends on `game_on`, so that byte must be settled before
// the call.
void demo_mode_reset() {
    gs().title_start_flag = 0;
    gs().fight_active = 0;
    gs().bonus_stage_kind = 0;
    gs().cpu_rank = gs().game_on ? kAttractRankGame : kAttractRankNoGame;
    gs().side_sa_type[0] = gs().side_sa_type[1] = 0;
    gs().side_sa_memory[0] = gs().side_sa_memory[1] = 0xFF;
    gs().bonus_stage_word = 0;
    for (uint32_t side = 0; side < 2; ++side) {
        side_state_reset(side);
        grade_stats_reset(side, 0);
        grade_stats_reset(side, 1);
    }
    gs().battle_level = kDemoResetLevel;
    gs().rank_frames = kRankFrames;
    // The indexes follow the frame counter, so the draws vary with the moment the demo begins. The
    // masks match tables of 64 and 128 entries: frame 200 gives 8 and 72.
    gs().random_index_64 = uint16_t(gs().frame_counter & 63);
    gs().random_index_128 = uint16_t(gs().frame_counter & 127);
}

void demo_chars_set() {
    const uint32_t index = gs().demo_char_index % kDemoPairs;  // the index wraps after 3
    gs().side_char[0] = demo_char_pairs[index][0];
    gs().side_char[1] = demo_char_pairs[index][1];
    // Called after both characters are stored, so the flags are built with the new pair in place.
    rule_flags_build();
}

void demo_sa_types_set() {
    for (uint32_t side = 0; side < 2; ++side) {
        // One draw for each side, so both can get the same type.
        gs().side_sa_type[side] = demo_sa_types[random_64() & 7];
        gs().side_colour[side] = 0;
    }
}

// Uses the current row and then advances both demo indexes. `demo_chars_set` must therefore run
// before it in the same demo, or the fighters come from the next row and no longer match the
// stage.
void demo_stage_choose() {
    const uint32_t pair = gs().demo_stage_counter % kDemoPairs;  // the counter wraps after 3
    match_stage_store(demo_stage_pairs[pair][random_64() & 1]);
    ++gs().demo_stage_counter;
    // Both indexes return to 0 together: after row 3, with 12 against 8, the next demo is row 0
    // again for characters and stage alike.
    if (++gs().demo_char_index >= kDemoPairs) {
        gs().demo_char_index = 0;
        gs().demo_stage_counter = 0;
    }
}
