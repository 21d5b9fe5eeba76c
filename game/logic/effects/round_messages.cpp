/*
 * Runs round-flow texts and timers as small state machines over pooled ObjWork records, with R_No
 * as the phase, work[] as counters and game_state as the link to the round flow. A request makes
 * the round-message effect spawn a text effect and count down; it then raises a message_done flag,
 * which the text effect polls to free itself. Texts go through the drawing services near the end,
 * which centre a string and print it afresh every frame. The spawn functions fill in the counters
 * that the first run of an effect relies on, so a record must be taken through them.
 */
#include "game/logic/effects/round_messages.h"

#include <array>
#include <cstring>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/fighters/bonus_opponent.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/character_names.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/text.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

constexpr uint8_t kEnd = 0xFF;

// Brightness scripts: (colour row, frames) pairs; a frame count of 0xFF ends a message script.
constexpr uint8_t kScriptA[] = {22, 2, 21, 2, 20, 2, 21, 2, 22, 2, 21, 2,
                                20, 2, 21, 2, 22, 2, 21, 2, 20, 2, 20, kEnd};
// Lasts as long as kScriptA when started as effect_38 does: 12 frames of the seed count plus 12 of
// pair 0 make 24, against 2 plus eleven pairs of 2.
constexpr uint8_t kScriptB[] = {20, 12, 20, kEnd};
constexpr uint8_t kBannerScript[] = {22, 1, 21, 2, 20, 18, 21, 2, 22, 1, 21, 2, 20, 32, 21, 2,  //
                                     22, 1, 21, 2, 20, 4,  21, 2, 22, 1, 21, 2, 20, 4,  21, 2,  //
                                     22, 1, 21, 2, 20, 4,  21, 2, 22, 1, 21, 2, 20, 4,  21, 2,  //
                                     22, 1, 21, 2, 20, 4,  21, 2, 22, 1, 21, 2, 20, 4,  21, 2,  //
                                     22, 1, 21, 2, 20, 4,  21, 2, 22, 1, 21, 2, 20, 4,  21, 2,  //
                                     22, 1, 21, 2, 20, 255};
// Win-mark blink: (mark value, frames).
constexpr uint8_t kBlinkScript[] = {0xFF, 2, 0, 2,    0xFF, 2, 0, 2,    0xFF, 2, 0, 2,    0xFF,
                                    2,    0, 2, 0xFF, 2,    0, 2, 0xFF, 2,    0, 3, 0xFF, 99};
// Frames a message is held, indexed by the request value: request 1 holds for 90 frames, request 2
// for 50.
constexpr uint16_t kMessageDelays[5] = {80, 90, 50, 50, 50};
// Text columns by side and mark. Marks are two cells wide, so the columns step by two, outwards
// from the middle of the screen: leftwards for side 0, rightwards for side 1.
constexpr int16_t kMarkColumns[2][kWinMarks] = {{19, 17, 15, 13}, {27, 29, 31, 33}};
constexpr uint8_t kMarkKinds = 8;  // glyph columns 0-15 of row 26

// Twelve characters is exactly "DOUBLE K.O." and its terminator; a longer text needs a wider
// array.
constexpr char kMessages[kMessageTexts][12] = {
    "K.O.", "DOUBLE K.O.", "TIME OVER", "DRAW GAME", "PERFECT", "YOU WIN", "YOU LOSE",
};
// "<name> WINS" for every character, from the names the select, the HUD and the panels show.
static_assert(kMessageChars == int16_t(kCharacterNames));
struct CharMessage {
    char text[16];  // five letters at most, " WINS" and the end
};
// Built at compile time into zeroed entries, so the byte after the final S is already the
// terminator. A write past the end of text would not compile.
constexpr std::array<CharMessage, kMessageChars> kCharMessages = [] {
    std::array<CharMessage, kMessageChars> out{};
    for (uint32_t c = 0; c < kMessageChars; ++c) {
        uint32_t n = 0;
        for (const char* name = kCharacterName[c]; *name; ++name) out[c].text[n++] = *name;
        for (const char* wins = " WINS"; *wins; ++wins) out[c].text[n++] = *wins;
    }
    return out;
}();
constexpr const char kBannerText[kBannerLetters + 1] = "CONTINUE?  INSERT COIN!";

constexpr float kMessageScale = 3.0f;
constexpr float kMessageY = 72.0f;
// Above the fixed messages and the tally: the perfect shows while the winner's caption is up.
constexpr float kCharMessageY = 48.0f;
// Messages 5 and 6, the one-player match's result for a human and for a computer winner.
constexpr int16_t kFirstCaptionMessage = 5;
constexpr float kBannerY = 96.0f;

// Messages and banners are drawn over whatever the stage shows. Scaled up, a glyph's one-texel
// strokes are filtered into thin lines, so the letters are drawn bold, four times half a texel
// apart, over a dark outline, the same four times in black half a texel further out (colour
// set 4, one depth index further back): the letters keep their dark rim on a light stage and
// their own light ink on a dark one.
constexpr uint32_t kOutlineColours = 4;
// Offsets in halves of a texel, which centred() multiplies by scale / 2. At scale 3 the bold
// copies lie 0 and 1.5 pixels off, the outline copies -1.5 and 3.
constexpr float kBold[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
constexpr float kOutline[4][2] = {{-1, -1}, {2, -1}, {-1, 2}, {2, 2}};

// Prints the first letters characters of text, centred on the 384-pixel screen. The count is cut
// to the text's length, and zero or less draws nothing. The width includes the half texel the bold
// copies add: "K.O." at scale 3 is 8 * 3 * 4 + 1.5 = 97.5 wide, so x is 143.25.
void centred(const char* text, int32_t letters, float y, float scale, uint32_t colour_row) {
    char line[kBannerLetters + 8] = {};
    const int32_t n = int32_t(std::strlen(text));
    if (letters > n) letters = n;
    if (letters <= 0) return;
    std::memcpy(line, text, size_t(letters));
    const float half = scale / 2;
    const float width = 8.0f * scale * float(letters) + half;
    const float x = (384.0f - width) / 2;
    for (const auto& d : kOutline)
        print_text_scaled(x + d[0] * half, y + d[1] * half, colour_row, line, scale,
                          kOutlineColours, 3);
    for (const auto& d : kBold)
        print_text_scaled(x + d[0] * half, y + d[1] * half, colour_row, line, scale, 0, 2);
}

// Advances a script held as (pair position work[1], value work[3], count work[4]); true when a
// message script reaches its end pair.
bool scriptAdvance(ObjWork* e, const uint8_t* script, uint32_t pairs) {
    // A count of n shows its value for n frames: the call that loads the pair comes first, n - 1
    // calls count down to 1, and the next call loads the following pair.
    if (e->work[4] >= 2) {
        --e->work[4];
        return false;
    }
    // Past the last pair nothing is read and work[3] keeps its last value, so calling on after the
    // end is harmless.
    if (uint32_t(e->work[1]) >= pairs) return true;
    e->work[3] = script[2 * e->work[1]];
    e->work[4] = script[2 * e->work[1] + 1];
    ++e->work[1];
    return e->work[4] == kEnd;
}

ObjWork* takeRecord(int16_t number, uint16_t kind) {
    return screen_fx::take(number, kind);
}

// ---- Round message (0x54) -----------------------------------------------------------------------

void effect_54(ObjWork* e) {
    // Checked before the phases, so the flag ends the effect whether it is idle or holding a
    // message.
    if (gs().flow_marks[0]) {
        effect_free(e);
        return;
    }
    if (e->R_No[0] == 0) {
        if (!gs().round_message_req) return;
        // The request value comes from round flow: values past the table take the last delay.
        const uint8_t req = gs().round_message_req < 5 ? gs().round_message_req : 4;
        e->work[0] = int16_t(kMessageDelays[req]);
        e->R_No[0] = 1;
        e->R_No[1] = 0;
    }
    if (e->R_No[1] == 0) {
        e->work[1] = gs().round_message_kind;
        switch (gs().round_message_kind) {
            case 0:
            case 1:
                gs().play_stop = 1;
                effect_38_spawn(gs().round_message_kind, 0);
                break;
            case 2:
                gs().play_stop = 1;
                // Replaces the delay picked from the request; the spawn below does not depend on
                // it.
                if (gs().battle_kind == 20 && gs().stage_no == 20) e->work[0] = 90;
                effect_38_spawn(2, 0);
                break;
            case 3:
                effect_38_spawn(3, 3);
                break;
            default:
                effect_38_spawn(4, 2);
                break;
        }
        e->R_No[1] = 1;
        return;
    }
    if (--e->work[0] > 0) return;
    // The index must match the done index given to effect_38_spawn above: kinds 0-2 use 0, kind 3
    // uses 3 and the others use 2. With a different index the text would not see its flag and
    // would stay up.
    gs().message_done[e->work[1] == 3 ? 3 : e->work[1] > 3 ? 2 : 0] = 1;
    hit_voice_flush();
    // Clearing the request before going back to phase 0 keeps the same message from being served
    // again on the next run; the record stays and waits for a new one.
    gs().round_message_req = 0;
    gs().play_stop = 0;
    e->R_No[0] = e->R_No[1] = 0;
}

// ---- Message text (0x38) ------------------------------------------------------------------------

void messageShow(const ObjWork* e, uint32_t colour_row) {
    if (e->sub_kind < 7)
        message_draw(e->sub_kind, colour_row);
    else
        message_draw_char(int16_t(e->sub_kind - 7), colour_row);
}

void effect_38(ObjWork* e) {
    // Read before case 0 sets work[0], so on the first run it does not yet reflect the choice made
    // there. The script does not matter on that run: the count is seeded with 12 or 2, and
    // scriptAdvance only lowers it.
    const bool b = e->work[0] == 1;
    switch (e->R_No[0]) {
        case 0:
            e->work[0] = gs().battle_kind != 0 && gs().stage_no == 20 ? 1 : 0;
            e->work[1] = 0;
            e->work[3] = e->work[0] ? 20 : 21;
            e->work[4] = e->work[0] ? 12 : 2;
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
            messageShow(e, uint32_t(e->work[3]));
            if (b ? scriptAdvance(e, kScriptB, sizeof kScriptB / 2)
                  : scriptAdvance(e, kScriptA, sizeof kScriptA / 2))
                e->R_No[0] = 2;
            break;
        default:
            // Polled only once the script has ended, so a message stays up for its 24 script
            // frames even if the flag rises earlier. After that it holds at row 20 until the flag
            // is set.
            if (gs().message_done[e->data_no & 3]) {
                effect_free(e);
                return;
            }
            messageShow(e, 20);
            break;
    }
}

// ---- Round banner (0x51) ------------------------------------------------------------------------

void bannerDraw(ObjWork* e) {
    // Positions are 16.16 fixed point; the shift keeps the whole pixels.
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t((e->y >> 16) + gs().stage_disp_offset_y - 1);
    if (e->disp_mode && !disp_suppressed()) disp_obj_screen(e);
}

void effect_51(ObjWork* e) {
    switch (e->R_No[0]) {
        case 0:
            if (--e->work[0] > 0) return;
            // Starts 416 pixels left of the slot's placed x and stops 16 left of it, so the banner
            // travels 400 pixels, starting at speed 14 with acceleration 1.
            e->x = gs().screen_slot[1].placed_x - (416 << 16);
            e->y = gs().screen_slot[1].placed_y - (24 << 16);
            e->work2[0] = int16_t((gs().screen_slot[1].placed_x >> 16) - 16);
            e->vx = 14 << 16;
            e->ax = 1 << 16;
            e->disp_mode = 1;
            e->R_No[0] = 1;
            break;
        case 1:
            obj_move_x(e);
            // The banner is not snapped to the target: it rests where the step that reached it
            // ended, possibly some pixels beyond.
            if ((e->x >> 16) >= e->work2[0]) {
                e->work[1] = 39;
                e->R_No[0] = 2;
            }
            break;
        case 2:
            if (--e->work[1] <= 0) e->R_No[0] = 3;
            break;
        default:
            // Speed and acceleration were left alone during the 39-frame hold, so the banner
            // leaves with the speed it came in with and goes on accelerating.
            obj_move_x(e);
            if (bg_obj_far_from_layer(e, 1, 240)) {
                e->disp_mode = 0;
                effect_free(e);
                return;
            }
            break;
    }
    bannerDraw(e);
}

// ---- Win mark (0x5c) ----------------------------------------------------------------------------

void effect_5c(ObjWork* e) {
    const int16_t side = e->side & 1, mark = e->work[0] & 3;
    if (e->R_No[0] != 0) {
        effect_free(e);
        return;
    }
    // The spawn sets this count to 1, so the first run loads pair 0 and the mark is drawn at once.
    if (--e->work2[3] <= 0) {
        const uint32_t at = uint32_t(e->work[1]);
        if (at < sizeof kBlinkScript / 2) {
            e->work[2] = kBlinkScript[2 * at];
            e->work2[3] = kBlinkScript[2 * at + 1];
            ++e->work[1];
        }
    }
    if (e->work[2] == 0xFF) {
        // The kind comes from the flow's bytes: kinds past the glyph row draw the last one.
        uint8_t kind = gs().win_mark_kind[side][mark];
        // Glyphs are two columns wide, so kind 7 takes columns 14 and 15, the last of the row.
        // Only the local copy is limited; game_state keeps the raw kind.
        if (kind >= kMarkKinds) kind = kMarkKinds - 1;
        print_cell_block(kMarkColumns[side][mark], 4, 0, 0, 2u * kind, 26, 2, 2, 2);
    }
    // The 99 of the last script pair is an end marker, not a wait. The mark has just been drawn on
    // this run, and win_mark_shown is set before the record goes, so no frame passes without one
    // or the other.
    if (e->work2[3] == 99) {
        gs().win_mark_shown[side][mark] = gs().win_mark_kind[side][mark];
        effect_free(e);
    }
}

// ---- Continue banner (0x66) ---------------------------------------------------------------------

void effect_66(ObjWork* e) {
    // Counts frames from the first run, across the phases; phase 3 compares it with 142.
    ++e->work[5];
    if (e->R_No[0] >= 2) {
        const bool ended = scriptAdvance(e, kBannerScript, sizeof kBannerScript / 2);
        (void)ended;  // the banner script outlasts the banner
    }
    // Read after the script has advanced, so a new row shows on the same frame. Phase 1 draws with
    // the fixed row 20 and does not need it.
    const uint32_t row = uint32_t(e->work[3]);
    switch (e->R_No[0]) {
        case 0:
            gs().banner_flag = 0;
            e->R_No[0] = 1;
            [[fallthrough]];
        case 1:
            banner_draw(e->work[6], 20);
            if (e->work[6] < kBannerLetters) ++e->work[6];
            // Brightness starts changing while the last letters still appear. Run 17 draws 17
            // letters and seeds the script here, runs 18-23 draw 18 to 23 letters, and phase 3
            // then holds the full banner.
            if (e->work[6] >= 18) {
                e->work[1] = 0;
                e->work[3] = 21;
                e->work[4] = 2;
                e->R_No[0] = 2;
            }
            break;
        case 2:
            banner_draw(e->work[6], row);
            if (e->work[6] < kBannerLetters)
                ++e->work[6];
            else
                e->R_No[0] = 3;
            break;
        case 3:
            banner_draw(e->work[6], row);
            if (e->work[5] > 142) e->R_No[0] = 4;
            break;
        case 4:
            banner_break_start(row);
            e->R_No[0] = 5;
            break;
        default:
            if (banner_break_draw(row)) effect_free(e);
            break;
    }
}

// ---- Select countdown (0x69) --------------------------------------------------------------------

void effect_69(ObjWork* e) {
    // Returning before the switch freezes everything, the tick and the 30-frame grace included,
    // and counting resumes where it stopped.
    if (gs().settings_set == 4 || gs().settings_set == 5 || gs().flow_hold || gs().select_pause)
        return;
    switch (e->R_No[0]) {
        case 0:
            if (gs().select_timer_state == 0) e->R_No[0] = 1;
            return;
        case 1:
            if (gs().select_timer_state == 2) {
                e->R_No[0] = 0;
                return;
            }
            // A tick already at 0 counts at once; afterwards the timer drops by one every 50 runs.
            if (gs().select_timer_tick > 0) --gs().select_timer_tick;
            if (gs().select_timer_tick == 0) {
                gs().select_timer_tick = 50;
                // The timer is binary-coded decimal, so 0x10 is followed by 0x09. The borrow is
                // cleared first so that one left by an earlier subtraction cannot take off an
                // extra unit.
                gs().bcd_borrow = 0;
                gs().select_timer = uint8_t(bcd_sub(1, gs().select_timer));
                if (gs().select_timer == 0) {
                    e->work[0] = 30;
                    e->R_No[0] = 2;
                }
            }
            return;
        case 2:
            if (gs().select_timer_state == 2) {
                e->R_No[0] = 0;
                return;
            }
            // A timer refilled during the 30-frame grace cancels the forced selection and starts a
            // full 50-frame tick.
            if (gs().select_timer != 0) {
                gs().select_timer_tick = 50;
                e->R_No[0] = 1;
                return;
            }
            if (--e->work[0] <= 0) {
                gs().select_force = 1;
                e->R_No[0] = 3;
            }
            return;
        case 3:
            if (gs().select_timer_state == 2) {
                e->R_No[0] = 0;
                return;
            }
            // Set again on every run while the timer stays at 0, and withdrawn as soon as the
            // timer is refilled.
            gs().select_force = 1;
            if (gs().select_timer != 0) {
                gs().select_force = 0;
                gs().select_timer_tick = 50;
                e->R_No[0] = 1;
            }
            return;
        default:
            effect_free(e);
            return;
    }
}

int32_t spawn54(ObjWork*, int16_t) {
    return effect_54_spawn();
}
int32_t spawn38(ObjWork*, int16_t variant) {
    // The variant is the message number; texts started this way wait on done flag 0.
    return effect_38_spawn(variant, 0);
}
int32_t spawn51(ObjWork*, int16_t variant) {
    return effect_51_spawn(variant);
}
int32_t spawn5c(ObjWork* obj, int16_t variant) {
    return effect_5c_spawn(obj ? obj->side : 0, variant);
}
int32_t spawn66(ObjWork*, int16_t) {
    return effect_66_spawn();
}
int32_t spawn69(ObjWork*, int16_t) {
    return effect_69_spawn();
}

}  // namespace

int32_t effect_54_spawn() {
    return takeRecord(0x54, 0) ? 0 : -1;
}

int32_t effect_38_spawn(int16_t message, int16_t done_index) {
    ObjWork* e = takeRecord(kMessageTextEffect, kKindEffect);
    if (!e) return -1;
    // Limited before the narrowing cast, which would otherwise wrap 256 to message 0. A value of
    // 255 stands for character 248, which is outside the table and draws nothing.
    e->sub_kind = uint8_t(message < 0 ? 0 : message > 255 ? 255 : message);
    e->data_no = uint8_t(done_index & 3);
    return 0;
}

int32_t effect_51_spawn(int16_t delay) {
    ObjWork* e = takeRecord(0x51, kKindEffect);
    if (!e) return -1;
    e->bg_layer = 1;
    e->base_attr = 0x2090;
    e->act_col = 16;
    e->work2[2] = 7;
    e->prio = e->def_prio = 8;
    e->gfx_group = 14;
    e->render_kind = int16_t(gfx_group_kind(14));
    e->zoom_on = 1;
    e->zoom_x = e->zoom_y = 127;
    e->work[0] = delay;
    // Raised at spawn, so it is already set while the delay runs and nothing is drawn yet.
    gs().round_banner_on = 1;
    return 0;
}

int32_t effect_5c_spawn(int16_t side, int16_t mark) {
    ObjWork* e = takeRecord(0x5C, 0);
    if (!e) return -1;
    // Side and mark are masked here because the next lines use them as array indexes.
    e->side = side & 1;
    e->work[0] = mark & 3;
    e->work2[3] = 1;
    gs().win_mark_pending[e->side][e->work[0]] = gs().win_mark_kind[e->side][e->work[0]];
    return 0;
}

int32_t effect_66_spawn() {
    ObjWork* e = takeRecord(0x66, kKindEffect);
    if (!e) return -1;
    e->work[6] = 1;
    e->work[5] = 0;
    // Reached only when a record was obtained, so a failed spawn does not open the box.
    continue_box_open();
    return 0;
}

int32_t effect_69_spawn() {
    return takeRecord(0x69, 0) ? 0 : -1;
}

// ---- Drawing services ---------------------------------------------------------------------------

const char* message_text(int16_t message) {
    return message >= 0 && message < kMessageTexts ? kMessages[message] : nullptr;
}

const char* message_char_text(int16_t character) {
    return character >= 0 && character < kMessageChars ? kCharMessages[size_t(character)].text
                                                       : nullptr;
}

void message_draw(int16_t message, uint32_t colour_row) {
    const char* text = message_text(message);
    if (!text) return;
    // The one-player match result is the winner's caption, on the caption's row: the perfect
    // may still be up on the messages' row.
    if (message >= kFirstCaptionMessage)
        centred(text, int32_t(std::strlen(text)), kCharMessageY, 2.0f, colour_row);
    else
        centred(text, int32_t(std::strlen(text)), kMessageY, kMessageScale, colour_row);
}

void message_draw_char(int16_t character, uint32_t colour_row) {
    if (const char* text = message_char_text(character))
        centred(text, int32_t(std::strlen(text)), kCharMessageY, 2.0f, colour_row);
}

void banner_draw(int16_t letters, uint32_t colour_row) {
    // Centring is redone for the current count, so the banner opens outwards from the middle: one
    // letter starts at x 183.5, all 23 at 7.5.
    centred(kBannerText, letters, kBannerY, 2.0f, colour_row);
}

void banner_break_start(uint32_t colour_row) {
    // Must run before the first banner_break_draw, which raises the count before using it. This
    // frame still shows the whole banner.
    gs().banner_break_count = 0;
    centred(kBannerText, kBannerLetters, kBannerY, 2.0f, colour_row);
}

int32_t banner_break_draw(uint32_t colour_row) {
    // The banner falls apart from both ends, two letters a frame.
    ++gs().banner_break_count;
    const int32_t gone = 2 * gs().banner_break_count;
    if (gone >= kBannerLetters) return 1;
    char line[kBannerLetters + 1];
    std::memcpy(line, kBannerText, sizeof line);
    // Letters become spaces instead of being cut off, so the remaining ones keep their x while the
    // line sinks one pixel a frame.
    for (int32_t i = 0; i < gone / 2; ++i) line[i] = line[kBannerLetters - 1 - i] = ' ';
    const float y = kBannerY + float(gs().banner_break_count);
    print_text_scaled((384.0f - 16.0f * kBannerLetters) / 2, y, colour_row, line, 2.0f, 0, 2);
    return 0;
}

namespace screen_fx {

void registerRoundMessages() {
    // Pairs an effect number with its run function and a spawn adapter; the number must match the
    // one the spawn function takes its record with.
    effect_kind_register(0x54, effect_54, spawn54);
    effect_kind_register(kMessageTextEffect, effect_38, spawn38);
    effect_kind_register(0x51, effect_51, spawn51);
    effect_kind_register(0x5C, effect_5c, spawn5c);
    effect_kind_register(0x66, effect_66, spawn66);
    effect_kind_register(0x69, effect_69, spawn69);
}

}  // namespace screen_fx
