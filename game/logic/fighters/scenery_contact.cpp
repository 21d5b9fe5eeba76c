/*
 * Tests scenery boxes against the two players' boxes and keeps running touch totals in the shared
 * game state. The counting functions find the counter for the piece's sub-kind, run the box test
 * for both players if counting is on, and return the total so far. Totals grow with each call that
 * finds contact, until the clear function zeroes them. The slide functions at the end share only
 * the game state with the rest.
 */
#include "game/logic/fighters/scenery_contact.h"

#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"
#include "game/logic/state/runtime_records.h"

namespace {

// Distinct boxes, shared by several characters through kFallenRow: character 8 maps to row 2, so
// it uses {-13, 47, 50, 38}.
constexpr int16_t kFallen[8][4] = {{-11, 56, 33, 38}, {-11, 56, 35, 53}, {-13, 47, 50, 38},
                                   {-18, 42, 36, 32}, {-24, 48, 40, 48}, {-21, 48, 37, 42},
                                   {-22, 38, 36, 36}, {-28, 50, 28, 34}};
// Row of kFallen by character.
constexpr uint8_t kFallenRow[20] = {0, 1, 2, 3, 4, 5, 2, 6, 2, 7, 3, 2, 2, 0, 2, 2, 2, 2, 5, 0};

// Left edge of a box of an owner at pixel x: mirrored for an owner facing -x.
int32_t leftEdge(int32_t x, const int16_t* box, uint8_t facing) {
    // With x 100 and box {-11, 56}, the left edge is 89 when facing is nonzero and 100 + 11 - 56 =
    // 55 when it is zero.
    return facing ? x + box[0] : x - box[0] - box[1];
}

const int16_t* effectBox(const ObjWork* effect) {
    return effect->sub_kind < 4 ? effect_box_table[effect->sub_kind] : nullptr;
}

int16_t* counterOf(const ObjWork* effect) {
    return effect->sub_kind < kTouchCounters ? &gs().effect_touch_count[effect->sub_kind] : nullptr;
}

// Whether contacts count this frame: not while the scenery holds, and with the flag only once
// the round is decided.
bool counting(int32_t flag) {
    return !gs().scenery_hold && (!flag || gs().round_decided);
}

}  // namespace

const int16_t fallen_box_table[20][4] = {
#define JX_FALLEN(c)                                                                     \
    {                                                                                    \
        kFallen[kFallenRow[c]][0], kFallen[kFallenRow[c]][1], kFallen[kFallenRow[c]][2], \
            kFallen[kFallenRow[c]][3]                                                    \
    }
    JX_FALLEN(0),  JX_FALLEN(1),  JX_FALLEN(2),  JX_FALLEN(3),  JX_FALLEN(4),
    JX_FALLEN(5),  JX_FALLEN(6),  JX_FALLEN(7),  JX_FALLEN(8),  JX_FALLEN(9),
    JX_FALLEN(10), JX_FALLEN(11), JX_FALLEN(12), JX_FALLEN(13), JX_FALLEN(14),
    JX_FALLEN(15), JX_FALLEN(16), JX_FALLEN(17), JX_FALLEN(18), JX_FALLEN(19),
#undef JX_FALLEN
};

const int16_t effect_box_table[4][4] = {
    {-67, 59, 13, 29}, {31, 95, 24, 15}, {4, 123, 28, 15}, {20, 15, 67, 37}};

void effect_hit_counts_clear() {
    for (int16_t& c : gs().effect_touch_count) c = 0;
}

// Returns the horizontal overlap in pixels, or 0 for no contact.
int32_t effect_box_contact(const int16_t* b, const ObjWork* effect, uint32_t player,
                           const int16_t* p) {
    if (!b || !p || player > 1 || b[1] == 0 || p[1] == 0) return 0;  // width 0: no box
    const PlayerWork& pw = gs().player_work[player];
    const int32_t le = leftEdge(effect->x >> 16, b, effect->facing);
    const int32_t lp = leftEdge(pw.x >> 16, p, pw.facing);
    // A negative distance wraps to a large unsigned value, so the single comparison below rejects
    // a gap on either side.
    const uint16_t across = uint16_t(le + b[1] - lp);
    if (across >= uint32_t(b[1] + p[1])) return 0;
    // The same wraparound test vertically, with the player's box shifted by +40 in y relative to
    // the scenery.
    const uint16_t down = uint16_t((pw.y >> 16) - (effect->y >> 16) - b[2] + p[2] + p[3] + 40);
    if (down >= uint32_t(b[3] + p[3])) return 0;
    // Measures from the side the player is on. With le 100, widths 59 and 56: lp 140 gives across
    // 19, returned as is; lp 80 gives across 79, so 115 - 79 = 36.
    return lp < le ? b[1] + p[1] - across : across;
}

int32_t effect_hit_by_player(const ObjWork* effect, uint32_t player) {
    if (player > 1) return 0;
    const PlayerWork& c = gs().player_work[player];
    // Only R_No[1] equal to 1 with R_No[2] from 14 to 23 can touch.
    if (c.R_No[1] != 1 || c.R_No[2] < 14 || c.R_No[2] > 23) return 0;
    const int16_t character = gs().player_work[player].char_id;
    if (character < 0 || character >= 20) return 0;
    // Reduces the overlap to 1, so the caller's sum adds one per player, not pixels.
    return effect_box_contact(effectBox(effect), effect, player, fallen_box_table[character]) ? 1
                                                                                              : 0;
}

int32_t effect_hit_by_players(const ObjWork* effect, int32_t flag) {
    int16_t* counter = counterOf(effect);
    if (!counter) return 0;
    // When counting is off, the earlier total is still returned.
    if (counting(flag))
        *counter =
            int16_t(*counter + effect_hit_by_player(effect, 0) + effect_hit_by_player(effect, 1));
    return *counter;
}

int32_t effect_hit_by_players_box(const ObjWork* effect, int32_t flag, uint32_t n) {
    int16_t* counter = counterOf(effect);
    if (!counter) return 0;
    // An n of 4 or more would index past the hurt boxes, so it adds nothing.
    if (counting(flag) && n < 4)
        for (uint32_t p = 0; p < 2; ++p)
            if (effect_box_contact(effectBox(effect), effect, p,
                                   gs().player_contact[p].hurt_box[n]))
                ++*counter;
    return *counter;
}

bool effect_end_requested(const ObjWork* obj) {
    return gs().scenery_end_on && obj->end_req;
}

void screen_slot_aim_x(int16_t s, int32_t n) {
    if (s < 0 || s >= int16_t(kMenuSlots)) return;
    // Speed and acceleration are single fields, not per slot, so aiming another slot replaces the
    // previous x slide.
    gs().slot_slide_speed = gs().slot_slide_accel =
        slide_aim(gs().screen_slot[s].pos_x, gs().camera_target_x, n);
    gs().slot_slide_step_x = 0;
}

void screen_slot_aim_y(int16_t s, int32_t n) {
    if (s < 0 || s >= int16_t(kMenuSlots)) return;
    // The y fields are separate, so this leaves an x slide untouched.
    gs().slot_slide_speed_y = gs().slot_slide_accel_y =
        slide_aim(gs().screen_slot[s].pos_y, gs().camera_target_y, n);
    gs().slot_slide_step_y = 0;
}
