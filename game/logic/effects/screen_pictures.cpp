/*
 * Runs pictures 43-85 as effect 0x4C, and the timed captions that go with pictures 67 and 68 as
 * effect 0x6A. Spawning checks the picture number, takes a record, lets the set-up choose art,
 * slot and flow mark, and then works out the place from that slot. From there the picture follows
 * its byte in screen_part_state: the other game code writes a state, effect_4c plays it and puts
 * the byte back to 0 when the picture comes to rest. A set flow mark sends a resting picture away.
 * The caption finds its picture by pool index, copies the picture's position into caption_anchor
 * and reports the end of its text through bit 0x80 of screen_flow_flags.
 */
#include "game/logic/effects/screen_pictures.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/menu_text.h"
#include "game/logic/effects/round_end_tally_data.h"
#include "game/logic/effects/screen_fx_common.h"
#include "game/logic/effects/screen_parts.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// Palette row of each character's pictures.
constexpr uint8_t kCharPaletteRow[kPictureChars] = {
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B,
    0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27,
};

// Side 0's sequence, then side 1's; the odd characters open with a longer first caption.
constexpr CaptionTable makeCaptions() {
    CaptionTable t{};
    // Pairs of caption number and frames to hold it. Number 0 is a blank pause, and a negative
    // frame count ends the sequence.
    constexpr int16_t kSide0[14] = {1, 210, 2, 210, 3, 210, 0, 630, 7, 210, 8, 210, 0, -1};
    constexpr int16_t kSide1[14] = {4, 210, 5, 210, 6, 210, 0, 630, 9, 210, 10, 210, 0, -1};
    for (int16_t c = 0; c < kCaptionChars; ++c)
        for (int16_t i = 0; i < 14; ++i) {
            t.v[c][i] = kSide0[i];
            // Side 1 starts at word 32 of the same row, the position caption_spawn starts from for
            // that side.
            t.v[c][32 + i] = kSide1[i];
            // Word 1 is the hold time of the first caption, so odd characters get 420 frames
            // instead of 210 on both sides.
            if (c & 1 && i == 1) t.v[c][i] = t.v[c][32 + i] = 420;
        }
    return t;
}

}  // namespace

constexpr CaptionTable caption_table = makeCaptions();

// Gives the shift to a variant row or frame, which applies to character 14 in region codes 2 to 4
// and is 0 otherwise. With offset 6, picture 53 then uses frame 14 + 6 = 20.
int16_t region_char_offset(int16_t character, int16_t offset) {
    return character == 14 && gs().region_code >= 2 && gs().region_code <= 4 ? offset : 0;
}

// The result can index the per-character tables without another check, because an out-of-range
// character reads as 0.
int16_t round_winner_char() {
    // round_winner and side_char are written by round flow and select: both bounded here.
    const uint8_t c = gs().side_char[gs().round_winner & 1];
    return c < kPictureChars ? int16_t(c) : 0;
}

// Adds the winner's palette row to a fixed base: character 5 gives 0x2090 + 0x15 = 0x20A5.
uint16_t piece_attr_by_char() {
    return uint16_t(0x2090 + kCharPaletteRow[round_winner_char()]);
}

// Same row as piece_attr_by_char but without the 0x2000 bit: character 5 gives 0xA5.
uint16_t piece_attr_by_char_dark() {
    return uint16_t(0x90 + kCharPaletteRow[round_winner_char()]);
}

// ---- Screen pictures 43-85 (0x4c) ---------------------------------------------------------------

namespace {

using screen_fx::setFrame;

// The place and margin tables are indexed by picture - 43, so changing either bound means adding
// or removing rows there too.
constexpr int16_t kFirstPicture = 43;
constexpr int16_t kLastPicture = 85;
constexpr int16_t kPictureCount = kLastPicture - kFirstPicture + 1;
constexpr int16_t kRecordFrames = 16;  // frames of picture 72
constexpr int16_t kSideCharRows = 48;
constexpr int16_t kRoundEndRows = 12;

// Per picture 43-85: place (x, y from the slot; y runs up the screen) and priority. The win
// screen's slot 2 shows the winner's name first and, once it has slid 384 pixels left, the
// results: their captions stand 384 pixels left of the slot and appear as they come into view.
// The continue screen's dimming box stands in front of the lose screen's pictures, its captions
// in front of the box.
constexpr int16_t kPicturePlace[kPictureCount][3] = {
    {-96, 184, 70},  {-526, 89, 70},  {0, 20, 70},    {166, 114, 72}, {166, 114, 72},  // 43-47
    {166, 102, 73},  {166, 102, 73},  {-80, 112, 71}, {80, 112, 71},  {-93, 145, 73},  // 48-52
    {-96, 148, 72},  {99, 109, 73},   {0, 0, 72},     {0, 0, 30},     {96, 40, 73},    // 53-57
    {-476, 89, 71},  {-48, 152, 20},  {0, 118, 20},   {0, 86, 20},    {0, 54, 20},     // 58-62
    {0, 22, 20},     {96, 112, 72},   {0, 0, 72},     {0, 8, 90},     {-96, 120, 70},  // 63-67
    {96, 120, 70},   {0, 0, 70},      {0, 0, 70},     {0, 0, 70},     {0, 0, 70},      // 68-72
    {0, 0, 69},      {0, 0, 70},      {0, 0, 70},     {0, 0, 70},     {0, 0, 70},      // 73-77
    {0, 0, 70},      {0, 0, 70},      {0, 0, 70},     {0, 0, 70},     {0, 0, 70},      // 78-82
    {0, 0, 70},      {0, 0, 70},      {0, 0, 79}};                                     // 83-85
// Per picture 43-85: the view margin of the visibility tests.
constexpr int16_t kPictureMargin[kPictureCount] = {
    64, 64,  128, 64,  64, 64, 64, 96, 96, 64, 64, 64, 96, 192, 64, 64, 32, 32, 32, 32, 32, 64,
    96, 192, 128, 128, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,  64, 64, 64, 64, 64, 64, 96};
// Per character: the place of pictures 55, 65 and 85 (from slot 0).
constexpr int16_t kCharPlace[kPictureChars][2] = {
    {-60, 40}, {-56, 42}, {-64, 38}, {-60, 44}, {-52, 40}, {-68, 40}, {-60, 36}, {-56, 40},
    {-64, 42}, {-60, 40}, {-52, 38}, {-68, 44}, {-60, 40}, {-56, 36}, {-64, 40}, {-60, 42},
    {-52, 40}, {-68, 38}, {-60, 44}, {-56, 40}, {-60, 40}, {-60, 40}, {-60, 40}, {-60, 40}};
// Per side and character (+ the region variant): the place of pictures 72 and 73 (from slot 2).
struct SideCharRows {
    int16_t v[2][kSideCharRows][2];
};
// Side 1 mirrors side 0: the two x values of a row add up to 384 and y is the same. Row 5 gives
// (50, 144) for side 0 and (334, 144) for side 1.
constexpr SideCharRows makeSideCharRows() {
    SideCharRows r{};
    for (int16_t c = 0; c < kSideCharRows; ++c) {
        r.v[0][c][0] = int16_t(48 + (c % 4) * 2);
        r.v[0][c][1] = int16_t(140 + (c % 3) * 2);
        r.v[1][c][0] = int16_t(336 - (c % 4) * 2);
        r.v[1][c][1] = int16_t(140 + (c % 3) * 2);
    }
    return r;
}
constexpr SideCharRows kSideCharPlace = makeSideCharRows();
// Pictures 74-79: rows by variant (+ 6 with the second layout) in round_end_tally::kLabelRows,
// and priorities by picture.
constexpr int16_t kRoundEndPrio[kRoundEndRows] = {40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};

constexpr int16_t kPicFlowMark = 0;  // work2 words: flow-mark index, picture, frame base, target
constexpr int16_t kPicNumber = 1;
constexpr int16_t kPicFrame = 2;
constexpr int16_t kPicTarget = 4;
// Holds the picture's kPictureMargin value, copied at spawn for pictureFar.
constexpr int16_t kPicMargin = 7;

int16_t pictureOf(const ObjWork* e) {
    return e->work2[kPicNumber];  // set from a checked picture number
}
const int16_t* placeRow(const ObjWork* e) {
    return kPicturePlace[pictureOf(e) - kFirstPicture];
}
// bg_layer holds the slot number plus one, so slot 2 is stored as 3.
uint32_t pictureSlot(const ObjWork* e) {
    return uint32_t(e->bg_layer - 1);  // set from a fixed slot 0-3
}
// Slot positions are 16.16 fixed point; the shift keeps the whole pixels.
int32_t slotX(uint32_t slot) {
    return gs().screen_slot[slot].pos_x >> 16;
}
int32_t slotY(uint32_t slot) {
    return gs().screen_slot[slot].pos_y >> 16;
}
// A side's character from a flow byte, bounded to the picture rows.
int16_t charOfSide(uint8_t side) {
    const uint8_t c = gs().side_char[side & 1];
    return c < kPictureChars ? int16_t(c) : 0;
}
// The character of the ranking entry that the part's variant picks.
int16_t rankingChar() {
    // The variant byte of picture 85 is an index into the ranking table. An index past the end
    // reads entry 0, and the character found there is bounded as well.
    const uint8_t n = gs().screen_part_variant[kLastPicture];
    const uint8_t c = gs().ranking_table[n < kRankingEntries ? n : 0].character;
    return c < kPictureChars ? int16_t(c) : 0;
}

// Takes whole pixels and clears the fraction left by any earlier movement.
void placeAt(ObjWork* e, int32_t x, int32_t y) {
    e->x = x << 16;
    e->y = y << 16;
}

// Overrides the spawner's defaults (slot 2, flow mark 2, base_attr 0x2090) where a picture needs
// something else. It must run before picturePlace, which measures from the slot chosen here.
void pictureSetUp(ObjWork* e, int16_t pic) {
    const int16_t character = round_winner_char();
    auto slot = [e](int16_t s) { e->bg_layer = int16_t(s + 1); };
    auto flat = [e](uint16_t attr) {
        e->base_attr = attr;
        e->alpha = 0x80;
    };
    switch (pic) {
        case 43:
        case 44:
        case 57:
            e->act_col = 4;
            // Pictures 43-49, 57 and 58 share act_col 4: 43 to 49 take frames 0 to 6, 57 takes 7
            // and 58 takes 8.
            e->work2[kPicFrame] = int16_t(pic == 57 ? 7 : pic - 43);
            e->base_attr = piece_attr_by_char();
            break;
        case 45:
        case 48:
        case 49:
            e->attr_flags = 0x4400;
            slot(0);
            flat(pic == 45 ? 0x1FF : 0x1FB);
            e->act_col = 4;
            e->work2[kPicFrame] = int16_t(pic == 45 ? 2 : pic - 43);
            break;
        case 46:
        case 47:
            slot(0);
            e->act_col = 4;
            e->work2[kPicFrame] = int16_t(pic - 43);
            e->base_attr = piece_attr_by_char();
            break;
        case 50:
        case 51:
            slot(0);
            e->act_col = 86;
            e->work2[kPicFrame] = int16_t(pic - 50);
            // Replaces the default mark 2, so these pictures stay up until mark 7 is set.
            e->work2[kPicFlowMark] = 7;
            break;
        case 52:
        case 54:
            if (pic == 54) slot(0);
            flat(0x1FF);
            e->act_col = 9;
            // The frames of this set start at 21: character 0 uses 21, and character 14 uses 35,
            // or 41 in region codes 2 to 4.
            e->work2[kPicFrame] = int16_t(character + 21 + region_char_offset(character, 6));
            break;
        case 53:
        case 64:
            if (pic == 64) slot(0);
            e->act_col = 9;
            e->work2[kPicFrame] = int16_t(character + region_char_offset(character, 6));
            e->base_attr = piece_attr_by_char();
            break;
        case 55:
        case 65:
        case 85:
            slot(0);
            e->base_attr = 0x90;
            e->act_col = 2;
            e->work2[kPicFlowMark] = pic == 55 ? 3 : pic == 65 ? 0 : 7;
            // picturePlace picks the character for these three pictures by the same rule. Change
            // both together, or a portrait would stand at another character's place.
            e->work2[kPicFrame] = pic == 55   ? character
                                  : pic == 65 ? charOfSide(gs().picture_side_b)
                                              : rankingChar();
            break;
        case 56:
        case 66:
            // Pictures 56 and 66 have no frame: effect_4c draws them with disp_obj_box from the
            // box fields set here.
            slot(0);
            e->work2[kPicFlowMark] = 0;
            e->base_attr = 1;
            e->alpha = 0x80;
            e->box_x = -200;
            e->box_w = 402;
            e->box_y = -16;
            e->box_h = 272;
            break;
        case 58:
            flat(0x1FF);
            e->act_col = 4;
            e->work2[kPicFrame] = 8;
            break;
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
            slot(1);
            e->act_col = 83;
            e->work2[kPicFrame] = int16_t(pic - 59);
            e->work2[kPicFlowMark] = 3;
            if (pic == 61) {
                e->zoom_on = 1;
                e->zoom_x = 95;
                e->zoom_y = 63;
            }
            break;
        case 67:
        case 68:
            slot(0);
            flat(0x1FF);
            e->act_col = 4;
            e->work2[kPicFrame] = 2;
            e->work2[kPicFlowMark] = 3;
            break;
        case 72: {
            const uint16_t w = side_record_word(gs().picture_side_c);
            e->act_col = 80;
            // Values of 16 and above show the last frame, so 40 gives frame 15.
            e->work2[kPicFrame] = int16_t(w < kRecordFrames ? w : kRecordFrames - 1);
            break;
        }
        case 73:
            e->act_col = 16;
            e->work2[kPicFrame] = 8;
            break;
        case 74:
        case 75:
        case 76:
        case 77:
        case 78:
        case 79:
            slot(1);
            e->base_attr = 0x2052;
            e->act_col = 61;
            e->work2[kPicFrame] = int16_t(pic - 74);
            e->gfx_group = 14;
            // The render kind is looked up from the group just set, so the two must change
            // together.
            e->render_kind = int16_t(gfx_group_kind(14));
            break;
        default:  // 69-71, 80-84: the spawner's defaults
            break;
    }
}

// Works out the starting place from where the slot is at spawn time, and for sliding pictures also
// the target and speed. The slot's later movement does not change these values.
void picturePlace(ObjWork* e, int16_t pic) {
    const uint32_t s = pictureSlot(e);
    const int16_t* row = placeRow(e);
    const uint8_t variant = gs().screen_part_variant[pic];
    switch (pic) {
        case 45:
        case 67:
        case 68: {
            const int16_t far = pic == 45 ? 32 : 64;
            if (pic == 45) {
                placeAt(e, slotX(s) + 360, slotY(s) + 20);
                e->prio = 70;
            } else {
                placeAt(e, slotX(s) + row[0], slotY(s) + row[1]);
                e->prio = row[2];
            }
            // Variant 4 slides left to a stop right of the slot, other variants slide right to a
            // stop left of it. Picture 68 with variant 4 goes from +96 to +64; picture 67 with
            // another variant goes from -96 to -64.
            e->work2[kPicTarget] = int16_t(slotX(s) + (variant == 4 ? far : -far));
            e->vx = (variant == 4 ? -16 : 16) << 16;
            e->ax = 0;
            break;
        }
        case 55:
        case 85: {
            const int16_t c = pic == 55 ? round_winner_char() : rankingChar();
            e->work2[kPicTarget] = int16_t(kCharPlace[c][0] + slotX(0));
            // Starts 48 pixels left of the target, which picture 55 approaches at a speed of one
            // pixel.
            placeAt(e, e->work2[kPicTarget] - 48, kCharPlace[c][1] + slotY(0));
            if (pic == 55) {
                e->vx = 1 << 16;
                e->prio = 72;
            } else {
                e->y -= 32 << 16;
                // With state 1 already set at spawn, picture 85 starts 384 pixels right of its
                // target and slides left. The state byte therefore has to be written before the
                // spawn for this to take effect.
                if (gs().screen_part_state[pic] == 1) e->x = (e->work2[kPicTarget] + 384) << 16;
                e->vx = -10 << 16;
                e->prio = 79;
            }
            break;
        }
        case 59:
        case 60:
        case 61:
        case 62:
        case 63:
            // The extra 458 pixels put these pictures well to the right of slot 1.
            placeAt(e, row[0] + slotX(1) + 458, row[1] + slotY(1));
            e->prio = row[2];
            break;
        case 65: {
            const int16_t c = charOfSide(gs().picture_side_b);
            placeAt(e, kCharPlace[c][0] + slotX(s), kCharPlace[c][1] + slotY(s));
            e->prio = 72;
            break;
        }
        case 72:
        case 73: {
            const int16_t side = gs().picture_side_c & 1;
            const int16_t c = charOfSide(uint8_t(side));
            // The row stays inside the table: characters are below kPictureChars, and the one
            // shifted row is 14 + 9 = 23.
            const int16_t* r = kSideCharPlace.v[side][c + region_char_offset(c, 9)];
            if (pic == 72) {
                placeAt(e, slotX(s) + r[0] + (side ? -24 : 24), slotY(s) + r[1]);
                e->prio = 70;
            } else {
                // Picture 73 sits one pixel left of picture 72 and two pixels below it on either
                // side, one priority step apart. For side 0, character 5, with the slot at 0, that
                // is (73, 142) against (74, 144).
                placeAt(e, slotX(s) + r[0] + (side ? -25 : 23), slotY(s) + r[1] - 2);
                e->prio = 69;
            }
            break;
        }
        case 74:
        case 75:
        case 76:
        case 77:
        case 78:
        case 79: {
            // The variant byte comes from the round flow: rows beyond the table read as row 0.
            const int16_t n = int16_t(variant < 6 ? variant : 0) + (gs().round_layout_flag ? 6 : 0);
            // Variant 2 reads row 2, or row 8 when the second layout is on.
            const int16_t* place = round_end_tally::kLabelRows[n];
            e->work2[kPicTarget] = int16_t(slotX(s) + place[0]);
            // Starts 416 pixels right of the target, then moves left from a speed of 1.5 pixels
            // that grows by 2.5 a step.
            placeAt(e, e->work2[kPicTarget] + 416, place[1] + slotY(s) + gs().stage_disp_offset_y);
            e->vx = -0x18000;
            e->ax = -0x28000;
            // Priority goes by picture, not by variant: 74 gets 40, and 79 in the second layout
            // gets 51.
            e->prio = kRoundEndPrio[pic - 74 + (gs().round_layout_flag ? 6 : 0)];
            break;
        }
        case 69:
        case 70:
        case 71:
        case 80:
        case 81:
        case 82:
        case 83:
        case 84:
            // These keep the position and priority their record came with.
            break;
        default:
            placeAt(e, slotX(s) + row[0], slotY(s) + row[1]);
            e->prio = row[2];
            break;
    }
}

bool pictureFar(const ObjWork* e) {
    return bg_obj_far_from_layer(e, pictureSlot(e), e->work2[kPicMargin]);
}

// Steps 0 and 6: leave when scrolled out (step 0 only) or when the picture's flow mark is set,
// else follow the state byte.
void pictureSync(ObjWork* e, uint8_t p, bool view_test) {
    // A hidden picture skips this test, so one still waiting to appear outside the view is not
    // sent away. Writing the state byte as well as R_No keeps the shared state in step with the
    // picture.
    if (view_test && e->disp_mode && pictureFar(e)) {
        gs().screen_part_state[p] = 4;
        gs().screen_part_delay[p] = 1;
        e->R_No[0] = 4;
        e->R_No[1] = 0;
        return;
    }
    // work2[0] is a flow-mark index 0-7 from the set-up.
    if (gs().flow_marks[uint16_t(e->work2[kPicFlowMark]) % kFlowMarks]) {
        gs().screen_part_state[p] = 4;
        gs().screen_part_delay[p] = 1;
        // Leaving on a flow mark enters the leave state at sub-step 1 and hides the picture at
        // once, while scrolling out enters at sub-step 0.
        e->R_No[0] = 4;
        e->R_No[1] = 1;
        e->disp_mode = 0;
        return;
    }
    // The new state starts on the next call, from its first sub-step. A byte of 0 keeps the
    // picture resting, and a byte of 6 holds it at rest without the view test.
    e->R_No[0] = gs().screen_part_state[p];
    if (e->R_No[0]) e->R_No[1] = 0;
}

// The end of the appear, drift and appear-on-top steps: the part's state goes back to 0 whatever
// the task wrote meanwhile (only the slide in keeps a new state).
void pictureRest(ObjWork* e, uint8_t p) {
    gs().screen_part_state[p] = 0;
    e->R_No[0] = 0;
    e->R_No[1] = 0;
}

// R_No[0] is the state and R_No[1] the sub-step: 1 slides in, 3 appears once in view, 4 leaves, 5
// drifts left, 7 appears at priority 8, and 0 and 6 rest. Flow marks are read only while resting,
// so a mark set during a slide takes effect after it ends.
void effect_4c(ObjWork* e) {
    const int16_t pic = pictureOf(e);
    const uint8_t p = uint8_t(pic);
    switch (e->R_No[0]) {
        case 0:
            pictureSync(e, p, true);
            break;
        case 6:
            pictureSync(e, p, false);
            break;
        case 1:
            if (e->R_No[1] == 0) {
                if (!screen_part_delay_tick(p)) break;
                e->disp_mode = 1;
                setFrame(e);
                e->R_No[1] = 1;
                // The first visible frame shows the starting place; movement begins on the next
                // call.
                break;
            }
            if (screen_fx::slideTo(e, 1)) {  // the target is work2[4]
                // Clears the byte only if it still asks for the slide. If 4 was written meanwhile,
                // it survives and the next resting step picks it up.
                if (gs().screen_part_state[p] == 1) gs().screen_part_state[p] = 0;
                e->R_No[0] = 0;
                e->R_No[1] = 0;
            }
            break;
        case 3:
            if (e->R_No[1] == 0) {
                if (!screen_part_delay_tick(p)) break;
                e->disp_mode = 0;
                e->R_No[1] = 1;
            }
            // Not an else branch: the view test runs in the same call in which the delay ends.
            // While the picture is out of view it stays hidden and tries again on later calls.
            if (e->R_No[1] == 1) {
                if (pictureFar(e)) break;
                e->disp_mode = 1;
                setFrame(e);
                // Pictures 61 and 66 do not rest yet; they go on to wait for the screen flow
                // flags.
                if (pic != 61 && pic != 66) {
                    pictureRest(e, p);
                    break;
                }
                e->R_No[1] = 2;
                break;
            }
            // Any flag ends the wait, including the 0x80 that the captions set. The picture then
            // moves to another slot, 61 to slot 0 and 66 to slot 3, so layer and coordinates have
            // to change together.
            if (!gs().screen_flow_flags) break;
            if (pic == 61) {
                e->bg_layer = 1;
                placeAt(e, slotX(0), slotY(0) + placeRow(e)[1]);
            } else {
                e->bg_layer = 4;
                placeAt(e, slotX(3) - 8, slotY(3) + placeRow(e)[1]);
            }
            pictureRest(e, p);
            break;
        case 4:
            // When the leave step reports true the call ends here, without touching or drawing the
            // record again.
            if (screen_part_leave(e, p)) return;
            break;
        case 5:
            if (e->R_No[1] == 0) {
                if (!screen_part_delay_tick(p)) break;
                // Drifts at least 160 pixels left, starting at 6 pixels a step and gaining a
                // quarter pixel each time.
                e->work2[kPicTarget] = int16_t((e->x >> 16) - 160);
                e->vx = -6 << 16;
                e->ax = -0x4000;
                e->R_No[1] = 1;
                break;
            }
            e->x += e->vx * button_speedup(3);
            e->vx += e->ax;
            // The position is not snapped to the target. With a speed-up factor of 1 the drift
            // ends on step 20, about 167 pixels from the start.
            if ((e->x >> 16) <= e->work2[kPicTarget]) pictureRest(e, p);
            break;
        case 7:
            if (!screen_part_delay_tick(p)) break;
            e->disp_mode = 1;
            e->prio = 8;
            setFrame(e);
            pictureRest(e, p);
            break;
        default:  // 2 and states that are not the picture's
            break;
    }
    // Updated before the drawing test, so the caption's anchor stays current even when drawing is
    // suppressed.
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    if (!e->active || disp_suppressed()) return;
    if (pic == 56 || pic == 66)
        disp_obj_box(e);
    else
        disp_obj_screen(e);
}

// ---- Caption sequence (0x6a) --------------------------------------------------------------------

constexpr int16_t kCapNext = 1;  // work words: the table position, the wait, the slide stage,
constexpr int16_t kCapWait = 2;  // the owner's pool index and the end count
constexpr int16_t kCapSlide = 3;
constexpr int16_t kCapOwner = 4;
constexpr int16_t kCapEnd = 5;

// Looks the owner up afresh each time instead of keeping a pointer. A bad index, or a record that
// is no longer an active 0x4C, gives null, and the caption frees itself.
ObjWork* captionOwner(const ObjWork* e) {
    const int16_t at = e->work[kCapOwner];
    if (at < 0 || at >= kEffectRecords) return nullptr;
    ObjWork* o = &gs().effect_pool[at];
    return o->active && o->number == 0x4C ? o : nullptr;
}

// A new attack press cuts the wait to the next 210-frame boundary.
int16_t captionCut(int16_t wait) {
    // Returns 1 rather than 0 because effect_6a advances when its countdown reaches 0, which then
    // happens in the same call. A wait of 300 becomes 210, and a wait of 210 becomes 1.
    if (wait < 211) return 1;
    if (wait < 421) return 210;
    if (wait < 631) return 420;
    return 630;
}

// Loads the next pair and moves on two words. Without button presses an even character's captions
// run 60 + 630 + 630 + 420 = 1740 frames before the end flag is set; an odd character's take 210
// more.
void captionNext(ObjWork* e) {
    const int16_t at = e->work[kCapNext];
    const int16_t* table = caption_table.v[e->owner_char];  // owner_char: a bounded character
    // A position outside the table reads as the end pair, so the sequence stops instead of reading
    // past the row.
    const int16_t kind = at >= 0 && at + 1 < kCaptionWords ? table[at] : 0;
    const int16_t frames = at >= 0 && at + 1 < kCaptionWords ? table[at + 1] : -1;
    e->work[kCapNext] = int16_t(at + 2);
    if (frames < 0) {
        gs().screen_flow_flags |= 0x80;
        // A negative wait stops the countdown and also ignores later button presses.
        e->work[kCapWait] = -1;
        return;
    }
    e->work[kCapWait] = frames;
    gs().caption_text = uint16_t(kind);
    // The pause hides the caption but its frames still count down.
    if (kind == 0) {
        e->disp_mode = 0;
        return;
    }
    text_parts_layout(e, 1, uint32_t(e->owner_char), gs().caption_text);
    e->disp_mode = 1;
    // Makes the new caption slide in again from its starting edge.
    e->work[kCapSlide] = 0;
}

// Picture 67's caption comes in from the left and picture 68's from the right. Both travel 192
// pixels at 10 a call, so the twentieth step is cut short to land on the stop.
void captionSlide(ObjWork* e) {
    const bool left = e->work2[1] == 67;
    const int32_t sx = slotX(0);
    if (e->work[kCapSlide] == 0) {
        e->x = (left ? sx - 384 : sx + 72) << 16;
        e->y = ((gs().screen_slot[0].placed_y >> 16) + (left ? 186 : 26)) << 16;
        e->work[kCapSlide] = 1;
        return;
    }
    const int32_t stop = left ? sx - 192 : sx - 120;
    // Runs on every call while the caption is shown. After arrival the clamp holds x at the stop,
    // which follows slot 0 if it moves.
    int32_t x = (e->x >> 16) + (left ? 10 : -10);
    if (left ? x >= stop : x <= stop) x = stop;
    e->x = x << 16;
}

void effect_6a(ObjWork* e) {
    ObjWork* owner = captionOwner(e);
    if (!owner || e->work[kCapEnd] >= 3) {
        effect_free(e);
        return;
    }
    // Once flow mark 3 has set the count to 1, two more calls pass hidden, raising it to 3, and
    // the call after that frees the record.
    if (e->work[kCapEnd] > 0) {
        ++e->work[kCapEnd];
        e->disp_mode = 0;
        return;
    }
    // This pad bit raises the same flag as the end of the table, without waiting for the remaining
    // captions.
    if ((gs().caption_side & 1 ? gs().p2sw : gs().p1sw) & 0x4000) gs().screen_flow_flags |= 0x80;
    if (attack_button_new() && e->work[kCapWait] > 0)
        e->work[kCapWait] = captionCut(e->work[kCapWait]);
    // The cut above comes first, so a press can bring the next caption in this very call.
    if (e->work[kCapWait] > 0 && --e->work[kCapWait] == 0) captionNext(e);
    if (gs().flow_marks[3]) {
        e->work[kCapEnd] = 1;
        return;
    }
    if (e->disp_mode) captionSlide(e);
    // Keeps the text one priority step from its picture, replacing the value of 35 given at spawn.
    e->prio = int16_t(owner->prio - 1);
    // Entry 0 belongs to picture 67 and entry 1 to picture 68. They are filled even while the
    // caption itself is hidden.
    CaptionAnchor& a = gs().caption_anchor[e->work2[1] == 67 ? 0 : 1];
    a.x = owner->disp_x;
    a.y = owner->disp_y;
    a.prio = owner->prio;
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = int16_t(e->y >> 16);
    disp_obj_parts(e);
}

// Needs the owner's picture number to be stored already. With no free record it returns -1, and
// the picture goes on without captions.
int32_t caption_spawn(ObjWork* owner) {
    ObjWork* e = screen_fx::take(0x6A, kKindEffect);
    if (!e) return -1;
    e->attr_flags = 0x4200;
    e->gfx_group = 12;
    e->render_kind = int16_t(gfx_group_kind(12));
    e->base_attr = 0x37;
    e->facing = 0;
    e->bg_layer = 1;
    e->def_prio = e->prio = 35;
    e->work2[1] = owner->work2[kPicNumber];
    // The first caption comes after 60 calls, or sooner on an attack press.
    e->work[kCapWait] = 60;
    e->work[kCapOwner] = owner->own_no;
    const uint8_t c = gs().side_char[gs().caption_side & 1];
    // The character comes from the select screen: one beyond the caption tables reads as 0.
    e->owner_char = c < kCaptionChars ? int16_t(c) : 0;
    e->work[kCapNext] = (gs().caption_side & 1) ? 32 : 0;
    e->x = (slotX(0) + (e->work2[1] == 67 ? -64 : 64)) << 16;
    e->y = 24 << 16;
    e->disp_x = int16_t(e->x >> 16);
    e->disp_y = 24;
    return 0;
}

// Adapts the registry's spawn signature: the variant is the picture number and the owner is not
// used.
int32_t spawn4c(ObjWork*, int16_t variant) {
    return effect_4c_spawn_screen_piece(variant);
}

}  // namespace

// Returns -1 for a number outside 43-85 or when no record is available, and 0 on success. The
// range check is what allows the table lookups elsewhere to go unchecked.
int32_t effect_4c_spawn_screen_piece(int16_t picture) {
    if (picture < kFirstPicture || picture > kLastPicture) return -1;
    ObjWork* e = screen_fx::takeDrawn(0x4C, kKindEffect);
    if (!e) return -1;
    e->tables[0] = menu_anim_table();
    e->base_attr = 0x2090;
    e->bg_layer = 3;  // slot 2
    e->work2[kPicNumber] = picture;
    e->work2[kPicMargin] = kPictureMargin[picture - kFirstPicture];
    e->work2[kPicFlowMark] = 2;
    // Set-up has to come first, since the place depends on the slot it chooses.
    pictureSetUp(e, picture);
    picturePlace(e, picture);
    if (picture == 67 || picture == 68) caption_spawn(e);
    return 0;
}

namespace screen_fx {

void registerScreenPictures() {
    effect_kind_register(0x4C, effect_4c, spawn4c);
    // Registered without a spawn function, because captions are created through caption_spawn
    // together with their picture.
    effect_kind_register(0x6A, effect_6a, nullptr);
}

}  // namespace screen_fx
