/*
 * Moves fighters and effects in fixed point and turns lever state into the next action. A movement
 * row fills an object's velocity fields, a position step adds them to x and y, and obj_vel_accel
 * changes them for the following step. Action starters write the category, action and step into
 * R_No[1..3]. Several functions find the opponent by flipping the lowest bit of a player's index,
 * so their argument must be an element of gs().player_work. The edge contact that
 * screen_edge_limit stores later decides who can be pushed and who can jump off a wall.
 */
#include "game/logic/fighters/player_motion.h"

#include <cstdlib>
#include <cstring>

#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

// Codes 0-2 and 4-6 give single button bits, 3 and 7 a whole group of three, 8-10 one bit from
// each group, and 11 all six.
const uint16_t button_code_mask_table[12] = {0x10,  0x20,  0x40,  0x70,  0x100, 0x200,
                                             0x400, 0x700, 0x110, 0x220, 0x440, 0x770};
const int16_t char_box_rows[20] = {29, 45, 1, 5, 49, 13, 9, 21, 17, 25,
                                   5,  1,  1, 29, 1, 33, 37, 41, 57, 53};
// Pixels from a fighter's x to the side of the body: character 1, with 32, touches a right edge at
// 400 when x is 368.
const int16_t char_half_width[20] = {32, 32, 28, 24, 32, 36, 40, 24, 28, 28,
                                     24, 28, 28, 32, 30, 28, 28, 24, 36, 24};
// Not in rising order: class 18 gives 3500 points although class 17 gives 10000.
const int32_t score_table[21] = {0,    100,  200,  300,  400,  500,   1000,
                                 1500, 2000, 2500, 3000, 4000, 5000,  6000,
                                 7000, 8000, 9000, 10000, 3500, 12000, 14000};

namespace {

// Six 16-bit words: speed, acceleration and stop mode for x, then the same three for y.
constexpr uint32_t kMoveRowSize = 12;
constexpr uint32_t kVelRowsSlot = 11;  // the character record's movement rows

// Copies the bytes because a row pointer into raw data need not be aligned for int16_t; i counts
// words, not bytes.
int16_t word(const uint8_t* p, uint32_t i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, sizeof v);
    return v;
}

int32_t ipart(int32_t v) { return v >> 16; }

// Row n of the character's movement rows, or null when it lies outside the data.
const uint8_t* moveRow(const ObjWork* obj, int16_t n) {
    // A negative n has to stop here, since the cast to uint32_t would turn it into a huge offset.
    if (n < 0) return nullptr;
    return anim_table_row(obj->tables[kTabVelRows], uint32_t(n) * kMoveRowSize, kMoveRowSize);
}

// The factor 256 takes a row's 1/256 pixel to 16.16, so a word of 256 becomes 0x10000, one pixel
// per step.
void loadRow(ObjWork* obj, const uint8_t* r) {
    obj->vx = int32_t(word(r, 0)) * 256;
    obj->ax = int32_t(word(r, 1)) * 256;
    obj->stop_x = word(r, 2);
    obj->vy = int32_t(word(r, 3)) * 256;
    obj->ay = int32_t(word(r, 4)) * 256;
    obj->stop_y = word(r, 5);
}

// Character numbers outside 0-19 fall back to entry 0, which keeps the per-character tables in
// range.
int32_t charIndex(int16_t c) { return c >= 0 && c < 20 ? c : 0; }

// One axis of obj_vel_accel.
void accelAxis(int32_t& v, int32_t& a, int16_t mode) {
    if (mode == 0) {
        v += a;
    } else if (mode == 1) {
        // The sign is taken before the addition and zero counts as positive. A speed of 0x8000
        // with acceleration -0x10000 would turn negative, so both become 0 and the axis stays at
        // rest on later calls.
        const bool was_neg = v < 0;
        v += a;
        if ((v < 0) != was_neg) v = a = 0;
    }
}

}  // namespace

// Takes a short row of four words without stop modes, which come as arguments instead; move_row
// keeps its old value.
void obj_vel_set(ObjWork* obj, const int16_t* row, int16_t stop_x, int16_t stop_y) {
    obj->vx = int32_t(row[0]) * 256;
    obj->ax = int32_t(row[1]) * 256;
    obj->vy = int32_t(row[2]) * 256;
    obj->ay = int32_t(row[3]) * 256;
    obj->stop_x = stop_x;
    obj->stop_y = stop_y;
}

// move_row takes n even when no such row exists, while the velocity fields then keep their values.
void obj_vel_load(ObjWork* obj, int16_t n) {
    obj->move_row = n;
    const uint8_t* r = moveRow(obj, n);
    if (r) loadRow(obj, r);  // rows outside the character's data move nothing
}

// Speeds and accelerations add to the current ones, but the stop modes are replaced: a speed word
// of 256 followed by one of -128 leaves 128 * 256.
void obj_vel_add(ObjWork* obj, int16_t n) {
    obj->move_row = n;
    const uint8_t* r = moveRow(obj, n);
    if (!r) return;
    obj->vx += int32_t(word(r, 0)) * 256;
    obj->ax += int32_t(word(r, 1)) * 256;
    obj->stop_x = word(r, 2);
    obj->vy += int32_t(word(r, 3)) * 256;
    obj->ay += int32_t(word(r, 4)) * 256;
    obj->stop_y = word(r, 5);
}

void obj_vel_clear(ObjWork* obj) {
    obj->vx = obj->ax = obj->vy = obj->ay = 0;
    obj->stop_x = obj->stop_y = 0;
}

void obj_vel_accel(ObjWork* obj) {
    accelAxis(obj->vx, obj->ax, obj->stop_x);
    accelAxis(obj->vy, obj->ay, obj->stop_y);
}

// Speeds are stored relative to the facing: a positive vx moves toward larger x with facing 1 and
// toward smaller x with facing 0.
void obj_move_facing(ObjWork* obj) {
    obj->x += obj->facing ? obj->vx : -obj->vx;
    obj->y += obj->vy;
}

// Only the horizontal step is divided; y takes the full vy, and a divisor of 0 counts as 1.
void obj_move_div(ObjWork* obj, int32_t n) {
    if (n == 0) n = 1;
    obj->x += obj->facing ? obj->vx / n : -(obj->vx / n);
    obj->y += obj->vy;
}

void obj_move_xy(ObjWork* obj) {
    obj->x += obj->vx;
    obj->y += obj->vy;
}

// The offsets are in 1/256 pixel, so dx 4 moves x by 1024, and only dx is mirrored by the facing.
void obj_shift(ObjWork* obj, int16_t dx, int16_t dy) {
    const int32_t d = int32_t(dx) * 256;
    obj->x += obj->facing ? d : -d;
    obj->y += int32_t(dy) * 256;
}

void obj_bounce_y(ObjWork* obj) {
    // Keeps 30 percent of a falling speed and turns it upward, so -100 becomes 30. The product is
    // formed in 64 bits because it can exceed int32_t.
    if (obj->vy < 0) obj->vy = int32_t(-int64_t(obj->vy) * 30 / 100);
}

int32_t obj_falling_low(const ObjWork* obj) { return obj->vy < 0 && ipart(obj->y) < 16; }

// One step of a fall, to be called until it lands. The position moves with the old speed before
// the acceleration applies, and the floor test reads frame_dy after anim_step. Until the object
// reaches the floor R_No[3] is left alone; landing puts y on the floor, clears vy and sets
// next_step, but leaves vx as it is.
void obj_fall_and_land(ObjWork* obj, int16_t next_step) {
    obj_move_facing(obj);
    obj_vel_accel(obj);
    anim_step(obj);
    PlayerWork* pw = player_of(obj);
    // A result of 0 from platform_support_check makes the platform's top the floor for a human
    // player. This branch returns in both outcomes, so the test against height 0 below is not
    // reached.
    if (gs().battle_kind == 20 && pw && pw->human && platform_support_check(pw) == 0) {
        const int16_t top = gs().platform_floor.top;
        if (ipart(obj->y) + obj->frame_dy > top) return;
        obj->y = int32_t(top) * 65536;
        obj->disp_y = top;
        obj->vy = 0;
        obj->R_No[3] = next_step;
        pw->raised = 1;
        anim_switch_saved(obj);
        return;
    }
    if (ipart(obj->y) + obj->frame_dy > 0) return;
    obj->disp_y = 0;
    obj->y = 0;
    obj->vy = 0;
    obj->R_No[3] = next_step;
    anim_switch_saved(obj);
}

// Returns 1 while the body is clear of the edge and 0 on contact. At x 380 with half width 32 and
// a right edge of 400, d is 12: x goes back to 368 and push_done becomes -12. Contact is 1 for the
// right edge and 2 for the left, values that the push and the wall jump rely on.
int32_t screen_edge_limit(PlayerWork* pw, int16_t edge, int32_t right) {
    const int32_t w = char_half_width[charIndex(pw->char_id)];
    const int32_t x = ipart(pw->x);
    const int32_t d = right ? x + w - edge : x - w - edge;
    const bool past = right ? d > 0 : d < 0;
    if (d == 0) {
        pw->edge_touch = right ? 1 : 2;
        pw->edge_pushed = 0;
        pw->push_done = 0;
        return 0;
    }
    if (past) {
        // Takes off whole pixels only, so the fraction of x survives.
        pw->x -= d * 65536;
        pw->edge_touch = pw->edge_pushed = right ? 1 : 2;
        pw->push_done = int16_t(-d);
        return 0;
    }
    pw->edge_touch = 0;
    pw->edge_pushed = 0;
    return 1;
}

int32_t obj_right_of(const ObjWork* obj, int16_t x) {
    const int32_t ox = ipart(obj->x);
    if (ox != x) return ox > x;
    return obj->facing == 0;
}

// With equal x and different facings, a is in front if its facing is 0. With equal facings, the
// one standing on the floor decides by its own facing; if both or neither stand there, the answer
// is 0.
int32_t obj_in_front_of(const ObjWork* a, const ObjWork* b) {
    const int32_t ax = ipart(a->x), bx = ipart(b->x);
    if (ax != bx) return ax > bx;
    if (a->facing != b->facing) return a->facing == 0;
    const bool a_floor = ipart(a->y) == 0, b_floor = ipart(b->y) == 0;
    if (a_floor && !b_floor) return a->facing == 0;
    if (b_floor && !a_floor) return b->facing == 1;
    return 0;
}

int32_t facing_settled(const ObjWork* p) { return p->facing == p->facing_wanted; }

// Stores only the wish; facing itself does not change here. At equal x the player takes the
// opposite of the opponent's wish, so the two do not end up wanting the same side.
void facing_wanted_update(PlayerWork* pw) {
    const PlayerWork& opp = gs().player_work[(pw - gs().player_work) ^ 1];
    const int32_t x = ipart(pw->x), ox = ipart(opp.x);
    // On the raised floor's lever range the lever turns a human player; no lever, or up or down
    // with it, keeps the facing.
    if (gs().battle_kind == 20 && pw->human && x >= gs().platform_floor.face_left &&
        x <= gs().platform_floor.face_right) {
        const uint16_t lever = uint16_t(pw->lever_now) & 0xf;
        if (lever & 0x3) pw->facing_wanted = pw->facing;
        else if (lever & 0x8) pw->facing_wanted = 1;
        else if (lever & 0x4) pw->facing_wanted = 0;
        else pw->facing_wanted = pw->facing;
        return;
    }
    if (x < ox) pw->facing_wanted = 1;
    else if (x > ox) pw->facing_wanted = 0;
    else pw->facing_wanted = opp.facing_wanted ? 0 : 1;
}

// A positive n is a least height, a negative n a greatest height and 0 no limit: with n -10,
// height 10 passes and 11 fails.
int32_t height_test(int16_t h, int16_t n) {
    if (n == 0) return 1;
    if (n > 0) return h >= n;
    return h + n <= 0;
}

int16_t char_box_row(int16_t character) { return char_box_rows[charIndex(character)]; }

uint16_t button_code_mask(const uint8_t* codes, uint32_t i) {
    const uint32_t c = codes[i] & 15u;
    return c < 12 ? button_code_mask_table[c] : 0;
}

// A later match overwrites an earlier one, so the order of kPairs is the priority: 0x40 beats
// everything and 0x100 counts only when alone.
int32_t button_index(uint16_t word) {
    static const uint16_t kPairs[6][2] = {{0x100, 3}, {0x10, 0},  {0x200, 4},
                                          {0x20, 1},  {0x400, 5}, {0x40, 2}};
    int32_t index = -1;
    for (const auto& p : kPairs)
        if (word & p[0]) index = p[1];
    return index;
}

// Closes the gap at bit 7: bits 8-10 move down to 7-9 and the low seven stay, so 0x77f becomes
// 0x3ff.
uint16_t input_pack10(uint16_t w) { return uint16_t((w & 0x7f) | ((w >> 1) & 0x380)); }

uint16_t input_buttons7(uint16_t w) { return uint16_t((w & 0x70) + ((w >> 1) & 0x380)); }

int16_t lever_dir_code(uint16_t w) {
    static const int16_t kCodes[16] = {0, 6, 2, 10, 4, 0, 8, 5, 1, 9, 0, 0, 4, 8, 4, 8};
    return kCodes[w & 15];
}

// Bits 1, 2, 4 and 8 are up, down, left and right. Neutral gives 5, right with down (10) gives 3,
// and opposite directions held together give 0.
int16_t lever_keypad(uint16_t w) {
    static const int16_t kKeypad[16] = {5, 8, 2, 0, 4, 7, 1, 0, 6, 9, 3, 0, 0, 0, 0, 0};
    return kKeypad[w & 15];
}

int32_t either_player_held() {
    return gs().player_work[0].hold || gs().player_work[1].hold;
}

// The share of the overlap that each fighter gives way, rounded down: 3 gives 1, 10 gives 210 / 64
// = 3, and 20 gives 260 / 32 = 8. An overlap of 1 gives 0.
int16_t push_amount(int16_t w) {
    if (w < 4) return int16_t(w / 2);
    if (w < 8) return int16_t(w / 4);
    if (w < 16) return int16_t(w * 21 / 64);
    return int16_t(w * 13 / 32);
}

// The push boxes of both players overlap by the returned width (0 none): both axes must meet, so
// a fighter passing above the other does not push it; a hidden fighter (waiting off the picture
// in an intro) has no body to push with.
static int32_t pushOverlap() {
    if (gs().player_work[0].disp_mode == 0 || gs().player_work[1].disp_mode == 0) return 0;
    const int16_t* a =
        obj_box(&gs().player_work[0], kBoxPush, 0);  // x offset, width, y offset, height
    const int16_t* b = obj_box(&gs().player_work[1], kBoxPush, 0);
    if (!a || !b || a[1] == 0 || b[1] == 0) return 0;
    const int32_t w = box_overlap(&gs().player_work[0], &gs().player_work[1], a, b);
    return w > 0 ? w : 0;
}

void players_push_apart() {
    const int32_t w = pushOverlap();
    if (w == 0) {
        gs().push_side[0] = gs().push_side[1] = 0;
        return;
    }
    const int32_t a = push_amount(int16_t(w));
    PlayerWork& p1 = gs().player_work[0];
    PlayerWork& p2 = gs().player_work[1];
    const bool grounded = p1.pos_old[1] <= 0 && p2.pos_old[1] <= 0;
    // Player 1 counts as left if either test says so; p1_in_front has a say only when neither old
    // height is above the floor.
    const bool p1_left = (grounded && gs().p1_in_front == 0) || obj_in_front_of(&p1, &p2) == 0;
    PlayerWork& left = p1_left ? p1 : p2;
    PlayerWork& right = p1_left ? p2 : p1;
    // A fighter against the edge behind it stays, and the other still moves only its own share, so
    // a deep overlap takes several calls to clear.
    if (left.edge_touch != 2) left.x -= a * 65536;
    if (right.edge_touch != 1) right.x += a * 65536;
    gs().push_side[&left - gs().player_work] = 1;
    gs().push_side[&right - gs().player_work] = 2;
}

// An object that is not a player scores for its direct owner, if that is a player; an owner's
// owner is not looked up.
void score_add(const ObjWork* obj, int16_t k) {
    if (k < 0 || k > 20) return;  // damage classes outside the score table score nothing
    int32_t side;
    if (obj->kind == kKindPlayer) side = obj->number;
    else if (obj->owner && obj->owner->kind == kKindPlayer) side = obj->owner->number;
    else return;
    if (side < 0 || side > 1) return;
    // Summed in 64 bits so that the limit is applied before the value is narrowed.
    const int64_t total = int64_t(gs().score_total[side]) + score_table[k];
    gs().score_total[side] = int32_t(total > kScoreLimit ? kScoreLimit : total);
    // The score of the current match kind, the one the HUD shows: in the single-player play types
    // and for human players.
    if (gs().play_type == 1 || gs().play_type == 5 || gs().player_work[side].human) {
        uint32_t& shown = gs().score_work[side][gs().versus_flag & 1];
        const uint64_t sum = uint64_t(shown) + uint32_t(score_table[k]);
        shown = uint32_t(sum > uint64_t(kScoreLimit) ? uint64_t(kScoreLimit) : sum);
    }
}

// The row comes from the attacker's record, not from the object's own tables. Each recv_row covers
// four rows and row_ofs selects within them: 1 and 1 give row 5.
void obj_vel_load_received(PlayerWork* pw) {
    pw->move_row = pw->recv_row;
    if (pw->hit_char < 0 || pw->hit_char >= 20) return;  // an attacker outside the tables
    const uint32_t k = char_data_no[pw->hit_char];
    if (k >= kCharDataRecords) return;
    const uint8_t* rows = gs().char_data_records[k][kVelRowsSlot];
    const int32_t n = int32_t(pw->recv_row) * 4 + pw->row_ofs;
    if (n < 0) return;
    const uint8_t* r = anim_table_row(rows, uint32_t(n) * kMoveRowSize, kMoveRowSize);
    if (r) loadRow(pw, r);
}

void obj_stop_halve(PlayerWork* pw) {
    if (pw->R_No_old[1] != 4 || pw->R_No_old[2] <= 15) return;
    // The speeds are saved first because row 10 overwrites them. Its y acceleration and stop modes
    // stay in force, while ax is cleared.
    const int32_t vx = pw->vx, vy = pw->vy;
    obj_vel_load(pw, 10);
    pw->vx = vx / 2;
    pw->ax = 0;
    pw->vy = vy / 2;
}

void obj_rebound_launch(ObjWork* obj, int16_t side_code) {
    if (side_code == 1) obj->facing = 0;
    else if (side_code == 2) obj->facing = 1;
    else obj->facing = obj->disp_x <= bg_scroll_x();
    // vx is made positive so that the facing alone gives the direction; ax flips with it to keep
    // the same effect on the speed.
    if (obj->vx < 0) {
        obj->vx = -obj->vx;
        obj->ax = -obj->ax;
    }
    obj->vx = (ipart(obj->vx) * 5 / 4) * 65536;
    const int32_t vy = ipart(obj->vy);
    // Works on whole pixels: a rise of 3 becomes 3 * 4 / 3 + 2 = 6, a rise of 1 would give 3 and
    // is lifted to 4, and a fall also gives 4.
    int32_t up = vy > 0 ? vy * 4 / 3 + 2 : 4;
    if (up < 4) up = 4;
    obj->vy = up * 65536;
    obj->ay = -0x8800;
}

int16_t anim_depth_diff(const PlayerWork* pw) { return int16_t(pw->recv_depth - pw->row_ofs + 3); }

int32_t cpu_player_ready() {
    const PlayerWork& cpu = gs().player_work[gs().player_work[0].human ? 1 : 0];
    if (gs().round_running && cpu.R_No[0] >= 1 && cpu.links[0] == 0) return 0;
    return 1;
}

// From the second hit on, the value shrinks by 2/32 per hit: at 5 hits 10 becomes 10 * 24 / 32 =
// 7. The factor stops at 1/32 and the result at 1.
int32_t stun_scale_by_hits(const PlayerWork* pw, int32_t a) {
    const int32_t n = pw->side_rec ? pw->side_rec->hits : 0;
    if (n <= 1) return a;
    int32_t f = 34 - 2 * n;
    if (f < 1) f = 1;
    const int32_t v = a * f / 32;
    return v < 1 ? 1 : v;
}

void attack_bonus_clear(PlayerWork* pw) {
    if (pw->R_No_old[1] == 1 && (pw->R_No_old[2] < 4 || pw->R_No_old[2] > 7))
        std::memset(pw->atk_bonus, 0, sizeof pw->atk_bonus);
}

// Takes back what the victim was charged when the old category was 1 or 3, not below 0. Clearing
// bonus_taken keeps a second call from deducting it again.
void attack_bonus_refund(PlayerWork* pw, PlayerWork* victim) {
    static const uint8_t kCategory[5] = {0, 1, 2, 1, 2};
    const int16_t c = pw->R_No_old[1];
    if (c < 0 || c >= 5 || kCategory[c] != 1) return;
    for (uint32_t i = 0; i < 3; ++i) {
        const int32_t v = pw->atk_bonus[i] - victim->bonus_taken[i];
        pw->atk_bonus[i] = int16_t(v < 0 ? 0 : v);
        victim->bonus_taken[i] = 0;
    }
}

void guard_lever_set(PlayerWork* pw, uint8_t value) {
    const uint16_t lever = pw->hold == 1 ? uint16_t(pw->hold_lever) : uint16_t(pw->lever_now);
    const uint16_t toward = pw->facing ? 8 : 4, away = pw->facing ? 4 : 8;
    pw->guard_lever = (lever & toward) ? 1 : (lever & away) ? 2 : 0;
    // Within these four frames the caller's value replaces the lever's side, unless rule bit
    // 0x2000 is set.
    if (!(pw->rules_a & 0x2000) && pw->parry_window >= 1 && pw->parry_window <= 4)
        pw->guard_lever = value;
}

void guard_lever_set_obj(ObjWork* obj, uint8_t value) {
    for (PlayerWork& p : gs().player_work)
        if (obj->owner == &p) guard_lever_set(&p, value);
}

// ---- Action triggers -----------------------------------------------------------------------------

namespace {

constexpr uint16_t kUp = 1, kDown = 2;

void startAction(PlayerWork* pw, int16_t category, int16_t action) {
    pw->R_No[1] = category;
    pw->R_No[2] = action;
    pw->R_No[3] = 0;
}

}  // namespace

// The result is 1 toward the facing, 2 away from it and 0 for neither; it is stored even when the
// caller then starts nothing.
uint8_t lever_side_of(PlayerWork* pw) {
    const uint16_t lever = uint16_t(pw->lever_now);
    const uint16_t fwd = pw->facing ? 8 : 4, back = pw->facing ? 4 : 8;
    pw->lever_side = (lever & fwd) ? 1 : (lever & back) ? 2 : 0;
    return pw->lever_side;
}

int32_t trigger_walk(PlayerWork* pw) {
    const uint8_t side = lever_side_of(pw);
    if (side == 0) return 0;
    startAction(pw, 0, side == 1 ? 3 : 4);
    return 1;
}

// Returns 0 while the lever still matches the walk. Reversing the lever ends the walk as well; the
// opposite walk needs a trigger_walk call afterwards.
int32_t walk_stop(PlayerWork* pw) {
    const uint8_t side = lever_side_of(pw);
    if ((side == 1 && pw->R_No[2] == 3) || (side == 2 && pw->R_No[2] == 4)) return 0;
    startAction(pw, 0, pw->anim_hdr_a >= 32 ? 9 : 1);
    return 1;
}

int32_t trigger_crouch(PlayerWork* pw) {
    if (!(pw->lever_now & kDown)) return 0;
    startAction(pw, 0, 8);
    return 1;
}

int32_t trigger_stand_up(PlayerWork* pw) {
    if (pw->lever_now & kDown) return 0;
    startAction(pw, 0, 7);
    return 1;
}

int32_t trigger_turn(PlayerWork* pw) {
    if (pw->turn_done) return 0;
    const PlayerWork& opp = gs().player_work[(pw - gs().player_work) ^ 1];
    bool away;
    if (gs().battle_kind == 20) {
        away = pw->facing != pw->facing_wanted;
    } else {
        const int32_t x = ipart(pw->x), ox = opp.pos_old[0];
        // Outside battle kind 20 the opponent's old x is compared, and an equal x does not count
        // as behind.
        away = x != ox && (pw->facing ? ox < x : ox > x);
    }
    if (!away) return 0;
    startAction(pw, 0, (pw->lever_now & kDown) ? 10 : 2);
    pw->frame.anim_event = 0;
    pw->turn_done = 1;
    return 1;
}

int32_t trigger_air_jump(PlayerWork* pw) {
    if ((pw->rules_a & 0x80000) || pw->air_jump_used || pw->air_jump_lock) return 0;
    if (pw->anim_hdr_a < 20 || pw->anim_hdr_a > 30 || pw->disp_y < 48) return 0;
    if (!(pw->lever_press & kUp)) return 0;
    startAction(pw, 0, 53);
    return 1;
}

int32_t trigger_wall_jump(PlayerWork* pw) {
    if ((pw->rules_a & 0x40000) || pw->air_jump_used) return 0;
    const uint8_t m = pw->anim_hdr_a;
    if (m != 20 && m != 24 && m != 26 && m != 30) return 0;
    if (pw->wall_frames < 1 || pw->wall_frames > 7) return 0;
    // Left and right (4 and 8) shift down to 1 and 2, the codes for right and left contact, so the
    // lever has to point away from the wall.
    if (!((uint16_t(pw->lever_now) >> 2) & pw->edge_touch)) return 0;
    startAction(pw, 0, 52);
    return 1;
}

void wall_contact_count(PlayerWork* pw) {
    if (pw->air_jump_lock) --pw->air_jump_lock;
    if (ipart(pw->y) > 48 && pw->edge_touch) {
        if (pw->R_No[1] == 1) pw->wall_frames = 0;
        // Stops at 8, one past the last count a wall jump accepts, so a long contact cannot wrap
        // round into the valid range. In category 1 the count is held at 1.
        if (pw->wall_frames < 8) ++pw->wall_frames;
    } else {
        pw->wall_frames = 0;
    }
}

void attack_start(PlayerWork* pw, int16_t n) {
    startAction(pw, 4, n);
    pw->special_cancel = 0;
    pw->frame.anim_event = 0;
    pw->hit_result.hit_result_code = 0;
    pw->atk_armed = 0;
    pw->attack.atk_landed = 0;
    pw->chain_pending = 0;
}

// Unlike attack_start, this clears only the animation event and leaves the cancel, hit and chain
// fields alone.
int32_t attack_start_from_ptr(PlayerWork* pw) {
    if (!pw->move_row_ptr) return 0;
    startAction(pw, 4, pw->move_row_ptr[0]);
    pw->frame.anim_event = 0;
    return 1;
}

// ---- Attack conditions -------------------------------------------------------------------------

int16_t opponent_distance(const PlayerWork* pw) {
    const PlayerWork& opp = gs().player_work[(pw - gs().player_work) ^ 1];
    // In the bonus stage a human player measures to the edge of the opponent's bonus object.
    if (gs().battle_kind == 20 && pw->human && opp.bonus_obj) {
        const ObjWork* l = opp.bonus_obj;
        const int16_t* b = obj_box(l, kBoxPush, 0);  // x offset, width, y offset, height
        if (b) {
            // d runs to the middle of the box and half the width then comes off. With the object
            // at 100, offset -10 and width 20, a player at 130 is 30 from the middle and 20 from
            // the edge; inside the box the result is negative.
            const int32_t d = ipart(pw->x) - ipart(l->x) - b[0] - b[1] / 2;
            return int16_t((d < 0 ? -d : d) - b[1] / 2);
        }
    }
    const int32_t d = ipart(pw->x) - ipart(opp.x);
    return int16_t((d < 0 ? -d : d) + opp.box[4]);  // plus the x offset of its second body box
}

int32_t attack_condition_test(const PlayerWork* pw, uint16_t code, int16_t h) {
    if (code == 0) return 0;
    const uint16_t lever = uint16_t(pw->lever_now) & 15, want = code & 15;
    // A vertical speed of exactly 0 counts as not rising, so codes for falling also match a
    // fighter on the ground.
    const bool rising = pw->vy > 0;
    const bool height = height_test(int16_t(ipart(pw->y)), h);
    switch (code & 0xf000) {
    case 0x1000: return !rising && height;
    case 0x2000: return rising && height;
    case 0x3000: return height;
    case 0x4000: return (lever & want) != 0;
    case 0x5000: return !rising && height && (lever & want);
    case 0x6000: return rising && height && (lever & want);
    case 0x7000: return (lever & want) && height;
    case 0x8000: return lever == want;
    case 0x9000: return !rising && lever == want && height;
    case 0xa000: return rising && lever == want && height;
    case 0xb000: return lever == want && height;
    // Codes 1 to 0xfff arrive here too and are distances in pixels: 0x50 asks for at least 80.
    // From 0xc000 up the value exceeds what an int16_t distance can reach, so the answer is 0.
    default: return opponent_distance(pw) >= int32_t(code);
    }
}

// The first word is tried first and wins with 2, the second gives 1. The second word is also
// passed as the height limit of both tests.
int32_t attack_condition_pick(const PlayerWork* pw, int32_t b, const int16_t (*table)[6][2]) {
    if (b < 0 || b >= 6 || pw->char_id < 0 || pw->char_id >= 20) return 0;
    const int16_t* w = table[pw->char_id][b];
    if (attack_condition_test(pw, uint16_t(w[0]), w[1])) return 2;
    if (attack_condition_test(pw, uint16_t(w[1]), w[1])) return 1;
    return 0;
}
