#include "game/logic/flow/result_screens.h"

#include <cstring>

#include "game/host/game_logic.h"
#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_frames.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/results_glyphs.h"
#include "game/logic/effects/screen_pictures.h"
#include "game/logic/effects/screen_pictures_small.h"
#include "game/logic/effects/title_effects.h"
#include "game/logic/flow/char_select.h"
#include "game/logic/flow/entry.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/flow/flow_helpers.h"
#include "game/logic/flow/game_task.h"
#include "game/logic/flow/grade_stats.h"
#include "game/logic/flow/records.h"
#include "game/logic/flow/screen_bytes.h"
#include "game/logic/runtime/fade.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_runtime.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/palette.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/stage/bg_gfx.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

const uint8_t result_background[20] = {1, 2, 3, 4, 5, 6, 1, 2, 3, 4,
                                       5, 6, 1, 2, 3, 4, 5, 6, 1, 2};

namespace {

constexpr int32_t kResultSlideSpeed = 0xE0000;
constexpr uint32_t kScreenClosingMark = 3;  // the flow mark of a closing screen
constexpr uint32_t kPicturesMark = 2;        // the flow mark of the screen pictures by default
constexpr int32_t kResultFadeHold = 4096;
constexpr int32_t kResultMusicFade = 546;
constexpr uint16_t kResultBackgroundWord = 40;
constexpr int32_t kContinueX = 458;  // the continue and game-over pictures' places from the view
constexpr int32_t kGameOverX = 466;
constexpr int32_t kEndPictureY = 458;

HostPlayBlock& resPlay() {
    return game_host().play;
}

uint32_t resWinner() {
    return gs().deciding_side & 1;
}

uint8_t resWinnerChar() {
    const uint8_t c = gs().side_char[resWinner()];
    return c < 20 ? c : 0;
}

// A screen piece with its mode (state), attribute (delay) and extra (variant) bytes.
void resPiece(int16_t picture, uint8_t mode, uint8_t attribute, uint8_t extra = 0) {
    gs().screen_part_state[picture] = mode;
    gs().screen_part_delay[picture] = attribute;
    gs().screen_part_variant[picture] = extra;
    effect_4c_spawn_screen_piece(picture);
}

bool resCount(uint16_t& timer) {
    if (timer) --timer;
    return timer == 0;
}

// The pictures slide in; the screen waits for their arrival, at most kResultFxWaitLimit frames.
bool resFxReady() {
    if (gs().screen_flow_flags & 1) return true;
    return ++gs().result_fx_wait >= kResultFxWaitLimit;
}

void resFxStart() {
    // The screen's pictures stand at their own places on slot 3: the shift that the between-match
    // choice left for its panels would put them half a screen off the view they slide into, where
    // they are dropped as out of sight (the game over after an ending showed a black screen).
    gs().picture_shift_x = 0;
    gs().slot_slide_speed = kResultSlideSpeed;
    gs().slot_slide_accel = 0;
    gs().screen_flow_flags = 0;
    gs().result_fx_wait = 0;
}

// The screens' pictures stand on screen slots 0-3, and slot n is seen through background layer
// n: a slot whose layer is active takes the layer's view along, its x the middle of the view, so
// the view tests and the drawing of its pictures follow the slot as it slides.
void resLayersFollowSlots() {
    for (uint32_t n = 0; n < 4; ++n) {
        if (!gs().bg_layer_active[n]) continue;
        BgLayer& l = gs().bg_layer_set[n];
        l.pos_x = l.scroll_x = gs().screen_slot[n].pos_x;
        l.pos_y = l.scroll_y = gs().screen_slot[n].pos_y;
    }
}

// Places slot n at (x, y), the goal of its slides, with its layer's view on it.
void resSlotPlace(int16_t n, int32_t x, int32_t y) {
    screen_slot_set_pos(n, x, y);
    gs().screen_slot_goal_x[n] = int16_t(x);
    gs().screen_slot_goal_dx[n] = 0;
    gs().bg_layer_active[n] = 1;
    resLayersFollowSlots();
}

// Slot 0 is the background's own layer: the background's set-up puts its view in the middle of
// the screen's picture, and slot 0's pictures stand there.
void resBackgroundOfWinner() {
    resSlotPlace(0, 512, 0);
    const uint8_t screen = result_background[resWinnerChar()];
    bg_screen_file_load(screen);  // the screen's tile pack, which the set-up uploads
    bg_setup(screen);
    resSlotPlace(0, gs().bg_layer_set[0].scroll_x >> 16, gs().bg_layer_set[0].scroll_y >> 16);
}

// After a finished game the winner's screen takes the place of the game over once the screen
// is black: the banner and its translucent backdrop go with the view they stood in. Their slots
// carry their views along, so the new background alone would leave them standing over the
// winner's words.
void resGameOverLeaves() {
    constexpr int16_t kBannerSprite = 32, kBackdropPicture = 56;
    for (EffectWork& e : gs().effect_pool) {
        if (!e.active) continue;
        const bool banner = e.number == 0x6d && e.anim_col == kBannerSprite;
        const bool backdrop = e.number == 0x4c && e.work2[1] == kBackdropPicture;
        if (banner || backdrop) effect_free(&e);
    }
}

// The screens' pictures are the select bank's (figures, name plates, captions and digits) in the
// select palette row; the pieces drawn in the winner's colours take the same inks in that
// character's row, and the winner's quote (text row 0x37) takes them too.
void resPicturesLoad() {
    constexpr uint8_t kResultPicturesKey = 6;
    constexpr uint32_t kQuoteRow = 0x37;
    select_pictures_load();
    for (const uint32_t row : {uint32_t(piece_attr_by_char() & 0x1FF), kQuoteRow}) {
        const int16_t block = file_load_to_block(game_file::kSelectRows, kResultPicturesKey, 0);
        if (block >= 1) pal_load_file(0, block, 2, row);
    }
}

// The continue and game-over pictures stand on slots 1 and 3, placed x pixels left of the view
// and 458 below it; the slots' slides to the view's x bring them in, their layers' views with
// them.
void resEndPicturePlace(int32_t x) {
    const int32_t to = bg_scroll_x(), y = bg_scroll_y() - kEndPictureY;
    for (const int16_t n : {int16_t(1), int16_t(3)}) {
        screen_slot_set_pos(n, to - x, y);
        gs().screen_slot_goal_x[n] = int16_t(to);
        gs().screen_slot_goal_dx[n] = 0;
    }
}

void resSetup() {
    wipe_out_wait(0);
    gs().result_step = 1;
    sound_request(55);
    gs().result_sub = 0;
    gs().demo_flag = 0;
    gs().screen_fx_end = 0;
    gs().screen_wait = 23;
    // The result bytes: the flow marks that earlier screens left set would send the screen's
    // pictures away as they appear.
    std::memset(gs().flow_marks, 0, sizeof gs().flow_marks);
    presentation_clear();
    gs().result_bg_word = kResultBackgroundWord;
    for (uint8_t& b : gs().bg_layer_active) b = 0;
    screen_reset();
    gfx_groups_release_char(4);
    gfx_groups_load_char(4);
    data_bank_load_for(0x7F30, 12);
    resPicturesLoad();
    resBackgroundOfWinner();
    resSlotPlace(2, 768, 0);
    resSlotPlace(1, 512, 0);
    resSlotPlace(3, 704, 0);
    if (!gs().versus_flag) gs().win_screen_seen[resWinner()] = 1;
}

void resWinPieces() {
    resPiece(0x37, 1, 1);
    for (int16_t p : {0x35, 0x34, 0x2B, 0x3A, 0x2C}) resPiece(p, 3, 1);
    resPiece(0x2D, 1, 30, 4);
    resPiece(0x38, 6, 1);
    const uint32_t w = resWinner();
    gs().score_shown = gs().score_work[w][gs().versus_flag & 1] + gs().continue_used[w];
    gs().wins_shown = gs().win_streak[w];
    for (int16_t sub = 1; sub <= 6; ++sub) effect_d3_spawn(sub);
    if (gs().wins_shown != 0) {
        if (gs().play_type != 2) effect_d3_spawn(0);  // the count's digits
        const bool many = gs().wins_shown > 1;
        resPiece(many ? 0x2F : 0x2E, 3, 1);
        resPiece(many ? 0x31 : 0x30, 3, 1);
    }
    effect_76_spawn(int16_t(w), 60);
}

void resLosePieces() {
    resPiece(0x37, 1, 1);
    for (int16_t p : {0x40, 0x36, 0x39}) resPiece(p, 3, 1);
    resPiece(0x2D, 1, 30, 4);
    effect_76_spawn(int16_t(resWinner()), 60);
}

int32_t resTask(bool win) {
    resLayersFollowSlots();
    gs().result_button = uint8_t(win ? human_button_pressed() : round_human_button_pressed());
    switch (gs().result_step) {
        case 0:
            resSetup();
            break;
        case 1:
            wipe_out_wait(0);
            gs().result_step = 2;
            if (win)
                resWinPieces();
            else
                resLosePieces();
            break;
        case 2:
            if (gs().result_sub == 0) {
                wipe_out_wait(0);
                gs().result_sub = 1;
                message_words_clear();
                wipe_start(0);
                break;
            }
            if (!wipe_in_wait(0)) break;
            gs().result_step = 3;
            gs().result_sub = 0;
            gs().result_timer = 90;
            gs().side_end[gs().player_side & 1] = 0;
            gs().pause_byte = 0xFF;
            if (win) {
                // Slot 2 slides to its layer's x scroll - 384, the view with it: the winner's
                // pictures leave to the right and the results (placed 384 pixels left of the
                // slot) come in from the left.
                gs().screen_slot_goal_x[2] = int16_t((gs().bg_layer_set[2].scroll_x >> 16) - 384);
                gs().screen_slot_goal_dx[2] = 0;
                resFxStart();
                gs().slot_slide_speed = -kResultSlideSpeed;
                effect_3a_spawn_delayed_action(14, 20, 2);
                file_queue_request_set(gs().side_stage[resWinner()]);
            }
            break;
        case 3:
            if (!resCount(gs().result_timer)) break;
            host_play_end_state_raise(resPlay());
            gs().result_step = 4;
            gs().result_sub = 0;
            gs().result_timer = kResultHoldFrames;
            gs().pause_byte = 0;
            break;
        case 4:
            if (gs().result_sub == 0 && (gs().result_button || gs().result_timer < 10)) {
                gs().result_sub = 1;
                gs().result_timer = 9;
                bgm_fade_out(kResultFadeHold);
            }
            if (!resCount(gs().result_timer)) break;
            host_play_end_state_clear(resPlay());
            gs().result_step = 5;
            gs().result_done = 1;
            gs().screen_fx_end = 1;  // the screen closes: its quote and result glyphs leave
            // The won match's pictures (the score's backing among them) leave with its glyphs:
            // the between-match screen that follows shows none of them.
            if (win) gs().flow_marks[kPicturesMark] = gs().flow_marks[kScreenClosingMark] = 1;
            break;
        default:
            host_play_end_state_clear(resPlay());
            gs().result_done = 1;
            break;
    }
    if (gs().round_suspend) return 0;
    if (!gs().result_done) return 0;
    gs().result_step = gs().result_sub = gs().result_done = 0;
    return 1;
}

}  // namespace

void result_view_reset() {
    for (int16_t n = 0; n < 4; ++n) resSlotPlace(n, 512, 0);
}

void result_pictures_load() {
    resPicturesLoad();
}

void result_screens_reset() {
    gs().result_step = gs().result_sub = gs().result_done = 0;
    gs().result_timer = 0;
    gs().continue_step = gs().continue_sub = 0;
    gs().continue_timer = 0;
    gs().continue_shown = 0;
    gs().play_end_step = gs().play_end_sub = gs().play_end_done = 0;
    gs().result_fx_wait = 0;
}

int32_t win_screen_task() {
    return resTask(true);
}

int32_t lose_screen_task() {
    return resTask(false);
}

int32_t continue_screen_run() {
    resLayersFollowSlots();
    const uint32_t player = gs().player_side & 1, other = player ^ 1;
    switch (gs().continue_step) {
        case 0:
            if (gs().continue_sub == 0) {
                gs().continue_sub = 1;
                resEndPicturePlace(kContinueX);
                resFxStart();
                // The count's digits show the player side's; its rolling digits wait until
                // the pictures have come in.
                gs().continue_side = uint8_t(player);
                gs().continue_start[player] = 1;
                // The lose screen's winner, name and plate leave: the continue pictures take the
                // middle of the screen.
                for (const int16_t p : {0x37, 0x40, 0x36, 0x2D}) {
                    gs().screen_part_state[p] = 4;
                    gs().screen_part_delay[p] = 1;
                }
                effect_31_spawn(4);
                effect_31_spawn(8);
                effect_5f_spawn(4);
                effect_5f_spawn(8);
                effect_5f_spawn(1);
                effect_5f_spawn(2);
                for (int16_t p = 0x3B; p <= 0x3F; ++p) resPiece(p, 3, 1);
                effect_6d_spawn_screen_sprite(0x37, 5, 19, 0);
                sound_request(58);
                resPiece(0x38, 3, 1);
                effect_3a_spawn_delayed_action(12, 1, 3);
                effect_3a_spawn_delayed_action(12, 1, 1);
                effect_3a_spawn_delayed_action(16, 5, 2);
                gs().continue_shown = 1;
            } else if (gs().continue_sub == 1) {
                if (!resFxReady()) break;
                gs().continue_sub = 2;
                gs().continue_timer = 20;
            } else {
                if (round_human_button_pressed() && gs().continue_timer > 1)
                    gs().continue_timer = 1;
                if (!resCount(gs().continue_timer)) break;
                gs().continue_step = 1;
                gs().continue_sub = 0;
                gs().continue_start[player] = 0;
            }
            break;
        case 1:
            if (gs().continue_count[player] < 0) gs().continue_step = 2;
            break;
        case 2: {
            const uint8_t mine = gs().entry_state[player].state,
                          theirs = gs().entry_state[other].state;
            uint16_t wait = 0;
            if (mine == 2 || theirs == 2)
                wait = 0;
            else if (theirs == 0)
                wait = 60;
            else if (theirs == 3 && (mine == 3 || mine == 0))
                wait = 1;
            if (wait) {
                gs().continue_timer = wait;
                gs().continue_step = 3;
            }
            break;
        }
        case 3:
            if (resCount(gs().continue_timer)) gs().continue_step = 4;
            break;
        default:
            gs().continue_step = 4;
            break;
    }
    if (gs().continue_step < 4) return 0;
    gs().continue_step = gs().continue_sub = 0;
    gs().continue_shown = 0;
    gs().flow_marks[kScreenClosingMark] = 1;  // its banner and pictures leave
    return 1;
}

int32_t play_end_sequence() {
    resLayersFollowSlots();
    const bool event = game_host().settings.cfg_event_mode != 0;
    if (!(event && host_reporting_play_end(resPlay()) == 1))
        gs().result_button = uint8_t(round_human_button_pressed());
    const uint32_t deciding = gs().deciding_side & 1;
    const bool cleared = gs().beaten_stage[deciding][0] != 0;
    switch (gs().play_end_step) {
        case 0:
            if (gs().play_end_sub == 0) {
                gs().play_end_sub = 1;
                gs().flow_marks[kScreenClosingMark] = 0;  // the continue screen's have left
                resEndPicturePlace(kGameOverX);
                gs().game_over_fx_display = 1;
                resFxStart();
                effect_6d_spawn_screen_sprite(32, 5, 18, 0);
                sound_request(59);
                effect_3a_spawn_delayed_action(12, 1, 3);
                effect_3a_spawn_delayed_action(12, 1, 1);
                effect_3a_spawn_delayed_action(15, 5, 2);
                effect_3a_spawn_delayed_action(16, 5, 2);
                if (cleared || game_host().settings.cfg_no_continue || event) resPiece(0x38, 3, 1);
            } else if (gs().play_end_sub == 1) {
                if (!resFxReady()) break;
                gs().play_end_sub = 2;
                gs().result_timer = kGameOverFrames;
                host_result_show_on(resPlay());
            } else {
                if (gs().result_button && gs().result_timer > 1) gs().result_timer = 1;
                if (!resCount(gs().result_timer)) break;
                gs().play_end_step = 1;
                gs().play_end_sub = 0;
                host_result_show_off(resPlay());
            }
            break;
        case 1:
            switch (gs().play_end_sub) {
                case 0:
                    if (host_reporting_play_end(resPlay()) == 1) break;
                    if (event) {
                        bgm_fade_out(kResultMusicFade);
                        gs().play_end_step = 2;
                        gs().play_end_done = 1;
                        break;
                    }
                    gs().play_end_sub = 1;
                    break;
                case 1:
                    gs().play_end_sub = 2;
                    gs().pause_byte = 0;
                    fade_start();
                    break;
                case 2:
                    if (!fade_out(1, 8, 8)) break;
                    gs().play_end_sub = 3;
                    gs().screen_wait = 5;
                    gs().play_end_display[0] = 0;
                    gs().play_end_display[1] = 1;
                    if (cleared) {
                        resGameOverLeaves();
                        resBackgroundOfWinner();
                        resPiece(0x32, 3, 1);
                        resPiece(0x33, 3, 1);
                        for (int16_t sub = 7; sub <= 14; ++sub) effect_d3_spawn(sub);
                    }
                    resPiece(0x41, 3, 1);
                    break;
                case 3:
                    fade_step_or_idle();
                    if (gs().screen_wait) --gs().screen_wait;
                    if (gs().screen_wait) break;
                    gs().play_end_sub = 4;
                    gs().pause_byte = 0xFF;
                    fade_start();
                    break;
                case 4:
                    if (!fade_in(1, 8, 8)) break;
                    gs().pause_byte = 0;
                    sound_request(54);
                    gs().side_end[gs().player_side & 1] = 0;
                    gs().play_end_sub =
                        gs().entry_state[0].state == 2 || gs().entry_state[1].state == 2 ? 5 : 6;
                    gs().result_timer = 60;
                    break;
                case 5:
                    if (gs().entry_state[0].state == 2 || gs().entry_state[1].state == 2) break;
                    gs().play_end_sub = 6;
                    gs().result_timer = 60;
                    break;
                case 6:
                    if (!resCount(gs().result_timer)) break;
                    gs().play_end_sub = 7;
                    gs().result_timer =
                        gs().entry_frames[deciding] ? gs().entry_frames[deciding] : 1;
                    break;
                default:
                    if (gs().result_button && gs().result_timer > 1) gs().result_timer = 1;
                    if (!resCount(gs().result_timer)) break;
                    gs().play_end_step = 2;
                    bgm_fade_out(kResultMusicFade);
                    gs().play_end_done = 1;
                    break;
            }
            break;
        default:
            gs().play_end_done = 1;
            break;
    }
    if (gs().round_suspend || !gs().play_end_done) return 0;
    gs().play_end_step = gs().play_end_sub = gs().play_end_done = 0;
    return 1;
}

int32_t records_screen_run() {
    switch (gs().G_No[3]) {
        case 0:
            wipe_start(0);
            sound_request(57);
            gs().G_No[3] = 1;
            return 0;
        case 1:
            if (!wipe_out_wait(0)) return 0;
            gs().screen_wait = 24;
            gs().D_No[0] = 1;
            gs().D_No[1] = gs().D_No[2] = 0;
            for (uint32_t side = 0; side < 2; ++side) {
                side_state_reset(side);
                grade_stats_reset(side, 0);
                grade_stats_reset(side, 1);
            }
            gs().G_No[3] = 2;
            return 0;
        case 2:
            wipe_out_wait(0);
            records_display_run();
            if (gs().screen_wait) --gs().screen_wait;
            if (gs().screen_wait) return 0;
            wipe_start(0);
            gs().G_No[3] = 3;
            return 0;
        case 3:
            records_display_run();
            if (!wipe_in_wait(0)) return 0;
            gs().pause_byte = 0;
            gs().G_No[3] = 4;
            return 0;
        default:
            if (!records_display_run()) return 0;
            bgm_stop();
            return 1;
    }
}
