/*
 * Runs the objects that fighters and other effects throw, from spawn to removal. effect_0d_spawn
 * copies the thrower's data into a pool record and picks a row of the constant table; the first
 * call of effect_0d_routine sets the object up from that row, and later calls move it by the row's
 * behaviour, show it and enter it in the hit list. Hits come back through the low byte of the
 * record's hit result code, which thrownBehave turns into the struck phase. R_No[0] holds the life
 * stage, R_No[1] the phase (0 flying, 1 struck, 2 ending), and R_No[2] and R_No[3] the steps
 * inside them. The data file has to be installed in record 11 before the first object is set up.
 */
#include "game/logic/effects/thrown_objects.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/intro_extras.h"
#include "game/logic/effects/thrown_data.h"
#include "game/logic/effects/trails.h"
#include "game/logic/fighters/box_overlap.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/file_queue.h"
#include "game/logic/runtime/game_manifest.h"
#include "game/logic/runtime/gfx_group.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

namespace {

// The five columns of a look follow each other, so the first one gives them all. A negative dx
// lies ahead of the thrower, because thrownFirstFrame negates it for facing 1: -64 starts the
// object 64 pixels in front.
constexpr ThrownRow thrownBase(uint8_t behaviour, uint8_t first_col, int16_t durability,
                               int16_t lifetime) {
    ThrownRow r{};
    r.kind = 4;
    r.obj_no = 29;
    r.behaviour = behaviour;
    r.shadow = 1;
    r.col_fly = first_col;
    r.col_end = uint8_t(first_col + 1);
    r.col_weak = uint8_t(first_col + 2);
    r.col_strong = uint8_t(first_col + 3);
    r.col_land = uint8_t(first_col + 4);
    r.move_row = 1;
    r.visible = 1;
    r.durability = durability;
    r.lifetime = lifetime;
    r.dx = -64;
    r.dy = 66;
    return r;
}

// The table's rows: the telling rows as they are, the rest in families by behaviour over the
// 16 column groups of record 11.
constexpr ThrownTable makeThrownTable() {
    // Later assignments override earlier ones, so the order of the blocks matters. Row 15, for
    // example, keeps shadow 4 and lifetime 120 from the loop over rows 12-19 and then gets its own
    // behaviour, param and durability.
    ThrownTable t{};
    ThrownRow* rows = t.rows;
    for (uint32_t i = 0; i < kThrownRows; ++i)
        rows[i] = thrownBase(0, uint8_t(5 * (i % 15)), 384, 999);
    for (uint32_t i = 0; i < 3; ++i) rows[i] = thrownBase(0, 0, 384, 999);
    rows[3] = thrownBase(0, 74, 640, 999);
    constexpr int16_t kLives[8] = {60, 80, 100, 120, 150, 180, 210, 240};
    for (uint32_t i = 12; i < 20; ++i) {
        rows[i].shadow = 4;
        rows[i].lifetime = kLives[i - 12];
    }
    rows[15].behaviour = 6;
    rows[15].param = 64;
    rows[15].durability = 640;
    for (uint32_t i = 20; i < 24; ++i) {
        rows[i].behaviour = 1;
        rows[i].durability = 128;
        rows[i].lifetime = 0;
    }
    // Behaviour 2 reads several of these fields as frame counts: move_row for the way in (20 for
    // row 24 up to 31 for row 35, so they arrive one after another), param for flying off,
    // lifetime for the move into the thrower's hands, dx for the way back from there and dy for
    // the way back after being struck.
    for (uint32_t i = 24; i < 36; ++i) {
        rows[i].kind = 2;
        rows[i].behaviour = 2;
        rows[i].move_row = uint8_t(20 + i - 24);
        rows[i].param = 24;
        rows[i].lifetime = 16;
        rows[i].dx = 20;
        rows[i].dy = 24;
    }
    for (uint32_t i = 36; i < 44; ++i) rows[i].behaviour = 8;
    for (uint32_t i = 44; i < 48; ++i) {
        rows[i].behaviour = 9;
        rows[i].visible = 2;
    }
    for (uint32_t i = 48; i < 52; ++i) rows[i].behaviour = 3;
    for (uint32_t i = 52; i < 57; ++i) rows[i].behaviour = 12;
    for (uint32_t i = 57; i < 60; ++i) rows[i].behaviour = 3;
    // Seekers that turn toward the opponent on their frame codes (60-63), and floor runners
    // that live through their thrower's move (64-67, the last one left where it was thrown).
    for (uint32_t i = 60; i < 64; ++i) rows[i].behaviour = 7;
    for (uint32_t i = 64; i < 68; ++i) rows[i].behaviour = 13;
    rows[67].move_row = 0;
    constexpr int16_t kCircle[10][2] = {{-255, 0}, {-170, 85}, {-85, 170}, {0, 255},   {85, 170},
                                        {170, 85}, {255, 0},   {170, -85}, {85, -170}, {0, -255}};
    // Here dx and dy are offsets from the opponent, not from the thrower, and dx is not mirrored
    // by the facing.
    for (uint32_t i = 230; i < 240; ++i) {
        rows[i].behaviour = 15;
        rows[i].durability = 32639;
        rows[i].lifetime = 180;
        rows[i].dx = kCircle[i - 230][0];
        rows[i].dy = kCircle[i - 230][1];
    }
    for (uint32_t i = 240; i < kThrownRows; ++i) rows[i].behaviour = 16;
    return t;
}

// Work words of an object.
enum ThrownWord {
    tw_row = 0,
    tw_reflect,
    tw_life,
    tw_count,
    tw_attr,
    tw_angle,
    tw_change,
    tw_timing
};

int16_t& thrownWord(EffectWork* e, ThrownWord w) {
    return e->work[w];
}
// Positions and speeds are 16.16 fixed point. The shift rounds down, so half a pixel below zero
// gives -1.
int32_t thrownIpart(int32_t v) {
    return v >> 16;
}
bool thrownFrozen() {
    return gs().ko_slow_skip || gs().play_stop;
}
PlayerWork* thrownThrower(EffectWork* e) {
    return player_of(e->owner);
}
uint8_t thrownHitByte(const EffectWork* e) {
    return uint8_t(e->hit_result.hit_result_code & 0xff);
}
// The high byte of the code is kept; the object's own phases use just the low one.
void thrownHitClear(EffectWork* e) {
    e->hit_result.hit_result_code = int16_t(e->hit_result.hit_result_code & 0xff00);
}
// Hides the object and leaves the removal to effect_0d_routine: its next call unlinks the record
// and the one after that frees it.
void thrownEnd(EffectWork* e) {
    e->disp_mode = 0;
    e->R_No[0] = 2;
}
void thrownSpeedsClear(EffectWork* e) {
    e->vx = e->vy = e->ax = e->ay = 0;
}
// With `stays` 0 the object keeps moving while the ending column plays; otherwise thrownEnding
// holds it in place.
void thrownToEnding(EffectWork* e, int16_t column, int16_t stays) {
    anim_set(e, 0, column);
    e->R_No[1] = 2;
    e->R_No[2] = stays;
}

// Out of the view: the normal window, or the wide one (behaviour 15); x only for behaviour 5.
bool thrownOutOfView(const EffectWork* e, bool wide, bool x_only) {
    int32_t left = bg_scroll_x() - (wide ? 512 : 256);
    int32_t x = thrownIpart(e->x);
    if (left < 0) {
        x -= left;
        left = 0;
    }
    const int32_t span = wide ? 1024 : 512;
    if (x < left || x > left + span) return true;
    if (x_only) return false;
    const int32_t y = thrownIpart(e->y);
    if (wide) return y < bg_scroll_y() - 288 || y > bg_scroll_y() + 512;
    return y > bg_scroll_y() + 288;
}

void thrownShow(EffectWork* e) {
    obj_shake_step(e);
    e->disp_x = int16_t(thrownIpart(e->x) + e->disp_dx);
    e->disp_y = int16_t(thrownIpart(e->y));
    disp_obj(e);
}

// Directions run 0-255 per turn from straight up (0) through ahead in +x (64), down (128) and
// -x (192), the way the direction table reads them.
int16_t thrownPointAngle(int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return 0;
    const double turn = std::atan2(double(dx), double(dy)) / (2.0 * std::numbers::pi);
    return int16_t(int32_t(std::lround(turn * 256.0)) & 255);
}

// The direction table's pair for a direction: the sine at full scale (65536 at 64) and 7/9 of
// the cosine (50972 at 0).
void thrownDirPair(int16_t dir, int32_t* a, int32_t* b) {
    const double rad = double(dir & 255) * 2.0 * std::numbers::pi / 256.0;
    *a = int32_t(std::lround(std::sin(rad) * 65536.0));
    *b = int32_t(std::lround(std::cos(rad) * 65536.0 * 7.0 / 9.0));
}

// Behaviour 6's steering, run before the frame's move so that new speeds count at once. R_No[3]
// steps from set-up through a short straight flight to steering, and at 3 the object flies on with
// its last speeds.
void thrownHoming(EffectWork* e) {
    int16_t& count = thrownWord(e, tw_count);
    int16_t& angle = thrownWord(e, tw_angle);
    const ThrownRow& row = thrown_row_of(e);
    switch (e->R_No[3]) {
        case 0:
            e->R_No[3] = 1;
            count = 6;
            // Param is the starting direction for facing 1 and is mirrored for facing 0: 64 stays
            // 64 (+x) or becomes 192 (-x).
            angle = int16_t(e->facing ? row.param : (256 - row.param) & 255);
            effect_bd_spawn(e, 2, 3, 119);  // two afterimages 3 and 6 frames behind
            break;
        case 1:
            // The test is for below zero, so a count of 6 lasts seven calls, and the 112 set here
            // allows at most 113 steering steps.
            if (--count < 0) {
                e->R_No[3] = 2;
                count = 112;
            }
            break;
        case 2: {
            PlayerWork* t = thrownThrower(e);
            ObjWork* opp = t ? t->target : e->target;
            // Without an opponent the speeds stay as they are and the steering count does not run.
            if (!opp) break;
            const uint32_t c = t ? uint32_t(t->char_id) : 0;
            const int16_t* off = thrown_aim_offsets[c < 20 ? c : 0];
            const int32_t ox = (t && !t->facing) ? -off[0] : off[0];
            const int32_t ax = thrownIpart(opp->x) + ox - thrownIpart(e->x);
            const int32_t ay = thrownIpart(opp->y) + off[1] - thrownIpart(e->y);
            // The angle is a direction on the stage; the speeds run along the facing.
            const int16_t dir = thrownPointAngle(ax, ay);
            // Picks the shorter way round. For direction 80 and angle 64, d is (16 - 128) & 255 =
            // 144, so the angle grows to 68. When both are equal d is 128 and the angle drops by
            // 4, so an object on course swings by one step around it.
            const int32_t d = (dir - angle - 128) & 255;
            angle = int16_t((angle + (d > 128 ? 4 : -4)) & 255);
            int32_t a = 0, b = 0;
            thrownDirPair(angle, &a, &b);
            // At most 122880, or 1.875 pixels a frame, along x and 101944, about 1.56, along y.
            // For facing 0 the sign flips because the x speed counts along the facing.
            e->vx = e->facing ? a * 480 / 256 : -(a * 480 / 256);
            e->vy = b * 2;
            // A negative x speed means the object has turned back past the vertical; it then stops
            // steering and does not circle the opponent.
            if (e->vx < 0 || --count < 0) e->R_No[3] = 3;
            break;
        }
        default:
            break;
    }
}

// The thrower's opponent (an effect thrower's is the one it passed on).
ObjWork* thrownOpponent(EffectWork* e) {
    PlayerWork* t = thrownThrower(e);
    return t ? t->target : e->target;
}

// Behaviour 7 in flight: a frame code of 20 adds the next movement row and turns the x speed
// and acceleration toward the opponent; the lifetime runs down to the ending column.
void thrownSeeker(EffectWork* e) {
    const ThrownRow& row = thrown_row_of(e);
    obj_move_facing(e);
    obj_vel_accel(e);
    anim_step(e);
    if (e->frame.anim_event == 20) {
        // The code is cleared once used, so that a frame lasting several steps does not add
        // another movement row each time.
        e->frame.anim_event = 0;
        const int16_t n = e->move_row;
        obj_vel_add(e, n);
        e->move_row = int16_t(n + 1);
        if (const ObjWork* opp = thrownOpponent(e)) {
            // Speeds run along the facing: ahead is +x when facing 1.
            const int32_t ahead = e->facing ? opp->x - e->x : e->x - opp->x;
            const int32_t sign = ahead < 0 ? -1 : 1;
            // The size of the speed is kept and just its sign chosen, so a seeker that has passed
            // the opponent turns round without changing its facing.
            e->vx = sign * (e->vx < 0 ? -e->vx : e->vx);
            e->ax = sign * (e->ax < 0 ? -e->ax : e->ax);
        }
    }
    if (--thrown_life(e) < 0) thrownToEnding(e, row.col_end, 0);
}

// Behaviour 13 in flight: on its first frame it is put on the floor (and, with a movement row,
// 32 pixels before the opponent along the opponent's facing); it ends at its animation's end
// or out of the view.
void thrownGroundRunner(EffectWork* e) {
    const ThrownRow& row = thrown_row_of(e);
    if (e->R_No[3] == 0) {
        e->R_No[3] = 1;
        e->y = 0;
        const ObjWork* opp = thrownOpponent(e);
        if (row.move_row && opp) e->x = opp->x + (opp->facing ? (32 << 16) : -(32 << 16));
    }
    obj_move_facing(e);
    obj_vel_accel(e);
    anim_step(e);
    if (e->frame.anim_event == 255 || thrownOutOfView(e, false, false)) thrownEnd(e);
}

// Behaviours that make one move divided by 2 on the frame their hit stop runs out; the others
// stand still on that frame too.
bool thrownHalfSpeed(uint32_t b) {
    return b == 0 || b == 12 || b == 16;
}
bool thrownReflects(uint32_t b) {
    return b != 5 && b != 3;
}

// The flying phase of the common behaviours.
void thrownFly(EffectWork* e, uint32_t b) {
    const ThrownRow& row = thrown_row_of(e);
    if (e->hitstop != 0) {
        if (--e->hitstop == 0 && thrownHalfSpeed(b)) obj_move_div(e, 2);
        return;
    }
    if (b == 5 && e->R_No[3] == 0) {
        e->R_No[3] = 1;
        // Behaviour 5 starts 256 pixels above the scroll position, whatever height it was thrown
        // from.
        e->y = int32_t(bg_scroll_y() + 256) << 16;
    }
    if (b == 7) {
        thrownSeeker(e);
        return;
    }
    if (b == 13) {
        thrownGroundRunner(e);
        return;
    }
    if (b == 6) thrownHoming(e);
    obj_move_facing(e);
    // Added on top of the object's own speed: 3.5 pixels a frame along the facing.
    if (b == 16) e->x += e->facing ? 0x38000 : -0x38000;
    obj_vel_accel(e);
    anim_step(e);
    if (b == 12 && e->frame.anim_event == 10) {
        e->frame.anim_event = 0;
        obj_vel_load(e, row.param);
    }
    if (e->frame.anim_event == 255) {
        thrownToEnding(e, row.col_end, 0);
        return;
    }
    // The picture's offset counts toward the floor test: at y 10 with frame_dy -12 the sum is -2,
    // so the object has landed and is put at y 12, where the sum is 0. That is done after the
    // column change, with the frame_dy then in the record.
    if (thrownIpart(e->y) + e->frame_dy <= 0) {
        thrownSpeedsClear(e);
        if (b == 3) {
            thrownToEnding(e, row.col_end, 1);
        } else {
            thrownToEnding(e, row.col_land, 1);
        }
        e->y = int32_t(-e->frame_dy) << 16;
        return;
    }
    int16_t& life = thrown_life(e);
    --life;
    // A lifetime of 60 gives 60 full frames and ends on the 61st. The view test is wide for
    // behaviour 15 and looks at x alone for behaviour 5.
    if (life < 0 || thrownOutOfView(e, b == 15, b == 5)) {
        if (b == 3) {
            thrownEnd(e);
            return;
        }
        // An expired behaviour 15 stops dead; other objects glide on at a quarter of their speed
        // while the ending column plays.
        if (b == 15 && life < 0) {
            thrownSpeedsClear(e);
        } else {
            e->vx /= 4;
            e->vy /= 4;
        }
        thrownToEnding(e, row.col_end, 0);
    }
}

// A debris piece of `column`, shown the way the object is (steady or blinking).
void thrownDebris(EffectWork* e, int16_t column) {
    effect_60_spawn(e, uint8_t(column), uint8_t(e->disp_mode));
}

// The struck phase of the common behaviours.
void thrownStruck(EffectWork* e, uint32_t b) {
    const ThrownRow& row = thrown_row_of(e);
    const uint8_t h = thrownHitByte(e);
    int16_t& reflect = thrown_reflect(e);
    // For seekers the damage depends on the striker's move type, not on the blow. With a
    // durability of 384, a blow of 96 leaves 288 and the seeker survives, a second leaves 192 and
    // it breaks; a single 240 or 384 breaks it at once.
    if (b == 7 && e->hit.damage != 0) {
        PlayerWork* striker = player_of(e->target3);
        if (striker) {
            const uint8_t s = striker->anim_hdr_b;
            e->hit.damage = s < 2 ? 96 : s < 4 ? 240 : 384;
        } else {
            e->hit.damage = 384;
        }
    }
    e->vitality = int16_t(e->vitality - e->hit.damage);
    e->hit.damage = 0;
    // A bit in the high half of the hit byte selects the strong column, one in the low half alone
    // the weak one, and no hit the landing one.
    const int16_t column = (h & 0xf0) ? row.col_strong : h ? row.col_weak : row.col_land;
    if (e->vitality >= 256) {
        // Flight is resumed first, because behaviour 9 may still go to its ending below, which
        // sets the phase to 2.
        e->R_No[1] = 0;
        if (b == 9) {
            if (h) {
                thrownToEnding(e, column, 1);
            } else {
                thrownDebris(e, row.col_land);
            }
        } else if (b == 8) {
            thrownDebris(e, h ? column : row.col_land);
        } else if (b != 3 && b != 15) {
            thrownDebris(e, column);
        }
        // A reflected object changes sides. Its x speed runs along the facing, so flipping the
        // facing is enough to send it back. The request is cleared so that it turns once.
        if (reflect && thrownReflects(b)) {
            e->side = int16_t(1 - e->side);
            e->facing ^= 1;
            reflect = 0;
        }
    } else if (b == 3) {
        if (h && !(h & 0xf0)) {
            thrownSpeedsClear(e);
            thrownToEnding(e, row.col_weak, 1);
        } else {
            // Bounces off: a third of the x speed, reversed, while the y acceleration is left to
            // act on it during the ending.
            e->disp_mode = 2;
            e->vy = e->ax = 0;
            e->vx = e->vx / -3;
            thrownToEnding(e, column, 0);
        }
    } else {
        anim_set(e, 0, column);
        e->shadow_on = 0;
        e->R_No[1] = 2;
        e->R_No[2] = 1;
        e->hitstop = 0;
        if (b == 13) e->hit.atk_armed = 0;
    }
    // Has to be cleared here: thrownBehave enters the struck phase again for as long as the byte
    // is not 0.
    thrownHitClear(e);
    e->shake_count = 0;
}

void thrownEnding(EffectWork* e) {
    if (e->R_No[2] == 0) {
        obj_move_facing(e);
        obj_vel_accel(e);
    }
    anim_step(e);
    if (e->frame.anim_event == 255) thrownEnd(e);
}

// Behaviour 2: the orbiter of a super art. It comes in from off the view to its place at the
// thrower, keeps heading for a near or far place beside the thrower while the art runs (a
// thrower holding its catch word takes it into its hands), and flies off once the art is over.
// Its own words: the art's activation count at the start, its first place, its near and far
// places, its depth above the thrower and its start height (from the orbiters' places). A
// countdown of n frames of moving ends on the n-th, where the aimed move arrives.
enum OrbitWord {
    ow_count = 0,
    ow_first_x,
    ow_first_y,
    ow_near_x,
    ow_near_y,
    ow_far_x,
    ow_far_y,
    ow_depth,
    ow_height
};

// Kept in work2, apart from the common words in `work`, whose countdown the orbiter uses as well.
int16_t& orbitWord(EffectWork* e, OrbitWord w) {
    return e->work2[w];
}

// The places of the orbiter rows, entry 0 for a row outside them.
const ThrownOrbitPlace& orbitPlaceOf(const EffectWork* e) {
    // The subtraction is unsigned, so a row below the first orbiter row wraps to a huge number and
    // also falls to entry 0.
    const uint32_t n = uint32_t(uint16_t(e->work[tw_row]) - kThrownOrbitFirstRow);
    return thrown_orbit_places[n < kThrownOrbitRows ? n : 0];
}

// The point beside the thrower the orbiter heads for: near while the thrower's move type is 32
// or more, far otherwise.
void orbitAimPoint(EffectWork* e, int16_t* x, int16_t* y) {
    const ObjWork* t = e->owner;
    const bool near = t && t->anim_hdr_b >= 32;
    const int32_t ox = t ? thrownIpart(t->x) : thrownIpart(e->x);
    const int32_t oy = t ? thrownIpart(t->y) : thrownIpart(e->y);
    *x = int16_t(ox + orbitWord(e, near ? ow_near_x : ow_far_x));
    *y = int16_t(oy + orbitWord(e, near ? ow_near_y : ow_far_y));
}

// The thrower's catch: the orbiter heads for the centre of the thrower's first box and may hit.
bool orbitCatch(EffectWork* e) {
    PlayerWork* t = thrownThrower(e);
    if (!t || t->ball_caught == 0) return false;
    const ThrownRow& row = thrown_row_of(e);
    e->R_No[1] = 0;
    e->R_No[2] = 3;
    e->hit.atk_armed = 1;
    e->facing = t->facing;
    int16_t& count = thrownWord(e, tw_count);
    count = row.lifetime;
    grade_count_attack(t);
    int16_t cx = 0, cy = 0;
    obj_box_centre(t, &cx, &cy);
    const bool floor = t->y < (1 << 16);
    obj_move_to(e, count, cx, cy, floor ? 1 : 2, floor ? 2 : 1);
    return true;
}

// The art still runs: its use flag reads -1 and no new stock came since the orbiter started.
bool orbitArtOn(EffectWork* e) {
    PlayerWork* t = thrownThrower(e);
    if (!t || !t->sa_gauge) return false;
    return int8_t(t->sa_gauge->ready_flag) == -1 &&
           t->sa_gauge->ready_count == orbitWord(e, ow_count);
}

// R_No[1] is 0 in service, 1 struck and 2 leaving. In service R_No[2] runs 0 coming in, 1 moving
// to a place, 2 waiting there, 3 carried into the thrower's hands, 4 returning, 5 starting back
// after a blow. Step 2 is where the end of the art is noticed, so an orbiter under way first
// finishes its move.
void thrownOrbiter(EffectWork* e) {
    const ThrownRow& row = thrown_row_of(e);
    int16_t& count = thrownWord(e, tw_count);
    ObjWork* t = e->owner;
    if (e->R_No[1] == 1) {  // struck: back to its place, after the hit's stop
        e->R_No[1] = 0;
        e->R_No[2] = 5;
        e->frame.frame_box = 0;
        // The stop that the hit set for the struck object is taken over here and counted down
        // before step 5 begins.
        e->hitstop = e->hit.hitstop_next;
        e->hit.hitstop_next = 0;
        thrownHitClear(e);
        return;
    }
    if (e->R_No[1] == 2) {
        obj_move_xy(e);
        obj_vel_accel(e);
        // This countdown ends below zero, one frame later than those of the steps, which end at
        // zero: a param of 24 gives 25 frames of leaving.
        if (--count < 0) thrownEnd(e);
        e->frame.frame_box = 0;
        return;
    }
    if (e->hitstop != 0) {
        --e->hitstop;
        return;
    }
    anim_step(e);
    int16_t ax = 0, ay = 0;
    switch (e->R_No[2]) {
        case 0: {
            e->disp_mode = 1;
            count = row.move_row;
            // The acceleration is set before the aiming call: a downward 0x7000 is 0.4375 pixels a
            // frame, each frame, so the path is a curve.
            e->ax = 0;
            e->ay = -0x7000;
            const int16_t tx =
                int16_t((t ? thrownIpart(t->x) : thrownIpart(e->x)) + orbitWord(e, ow_first_x));
            const int16_t ty =
                int16_t((t ? thrownIpart(t->y) : thrownIpart(e->y)) + orbitWord(e, ow_first_y));
            obj_aim_to(e, count, tx, ty);
            e->R_No[2] = 1;
            break;
        }
        case 1:
            obj_move_xy(e);
            obj_vel_accel(e);
            // A catch skips the countdown through the short-circuit, which matters because
            // orbitCatch has just put a new value in it.
            if (!orbitCatch(e) && --count <= 0) e->R_No[2] = 2;
            break;
        case 2:
            e->prio = int16_t((t ? t->prio : e->prio) + orbitWord(e, ow_depth));
            if (orbitArtOn(e)) {
                if (orbitCatch(e)) break;
                orbitAimPoint(e, &ax, &ay);
                // Distances up to 8 are ignored, so small steps of the thrower do not start a new
                // move; a larger one is covered in 8 frames.
                if (get_distance(int16_t(thrownIpart(e->x)), int16_t(thrownIpart(e->y)), ax, ay) >=
                    9) {
                    count = 8;
                    obj_move_to(e, count, ax, ay, 2, 2);
                    e->R_No[2] = 1;
                }
                break;
            }
            e->R_No[1] = 2;
            e->frame.frame_box = 0;
            e->ax = 0;
            e->ay = -0x7000;
            count = row.param;
            // It leaves toward the side the thrower faces, 320 pixels from the scroll position.
            obj_aim_to(e, count, int16_t(bg_scroll_x() + (t && t->facing ? 320 : -320)),
                       orbitWord(e, ow_height));
            break;
        case 3:
            obj_move_xy(e);
            obj_vel_accel(e);
            if (--count <= 0) {
                e->R_No[2] = 4;
                // Armed by orbitCatch and disarmed when that move ends, so the attack covers the
                // carried move alone.
                e->hit.atk_armed = 0;
                count = row.dx;
                orbitAimPoint(e, &ax, &ay);
                obj_move_to(e, count, ax, ay, 2, 2);
            }
            break;
        case 4:
            obj_move_xy(e);
            obj_vel_accel(e);
            e->frame.frame_box = 0;
            if (--count <= 0) e->R_No[2] = 2;
            break;
        default:
            orbitAimPoint(e, &ax, &ay);
            e->frame.frame_box = 0;
            e->R_No[2] = 4;
            count = row.dy;
            e->ax = 0;
            e->ay = -0x4000;
            obj_aim_to(e, count, ax, ay);
            break;
    }
}

// One frame of an object in life stage 1. Behaviours with a course of their own are handled first
// and return; the rest share the flying, struck and ending phases at the bottom. A behaviour
// number outside the range runs as 0.
void thrownBehave(EffectWork* e) {
    const ThrownRow& row = thrown_row_of(e);
    const uint32_t b = row.behaviour < kThrownBehaviours ? row.behaviour : 0;
    if (b == 2) {
        if (thrownHitByte(e)) e->R_No[1] = 1;
        thrownOrbiter(e);
        return;
    }
    if (b == 4) {
        thrownEnd(e);
        return;
    }
    if (b == 10 || b == 14) {
        anim_step(e);
        if (b == 14) {
            // Behaviour 14 hands its hit to the thrower: the low byte replaces the thrower's,
            // whose high byte is kept.
            if (PlayerWork* t = thrownThrower(e))
                t->hit_result.hit_result_code =
                    int16_t((t->hit_result.hit_result_code & 0xff00) | thrownHitByte(e));
            thrownHitClear(e);
        }
        if (e->frame.anim_event == 255) thrownEnd(e);
        return;
    }
    if (b == 13) {
        PlayerWork* t = thrownThrower(e);
        // Floor runners last just as long as the thrower's R_No[1] is 4.
        if (!t || t->R_No[1] != 4) {
            thrownEnd(e);
            return;
        }
    }
    if (b == 11) {
        PlayerWork* t = thrownThrower(e);
        // Switches between 71 and the default priority from frame to frame, also while the object
        // is held or ending.
        e->prio = (e->prio == 71) ? e->def_prio : 71;
        if (e->R_No[1] == 2) {
            anim_step(e);
            if (e->frame.anim_event == 255) thrownEnd(e);
            return;
        }
        // Held by the thrower, it neither animates nor moves; once let go it falls until it
        // reaches the floor.
        if (t && t->hold == 1) return;
        anim_step(e);
        obj_move_xy(e);
        obj_vel_accel(e);
        if (e->y <= 0) {
            e->y = 0;
            thrownSpeedsClear(e);
            thrownToEnding(e, row.col_land, 1);
        }
        return;
    }
    // Tested ahead of the phases, so a hit that arrives during the ending also leads to the struck
    // phase.
    if (thrownHitByte(e) != 0) e->R_No[1] = 1;
    if (b == 1) {
        // Behaviour 1 does not move, and one blow ends it, whatever durability is left.
        if (e->R_No[1] == 1) {
            e->vitality = int16_t(e->vitality - e->hit.damage);
            e->hit.damage = 0;
            const uint8_t h = thrownHitByte(e);
            thrownToEnding(e, (h & 0xf0) ? row.col_strong : h ? row.col_weak : row.col_land, 1);
            thrownHitClear(e);
            return;
        }
        if (e->R_No[1] == 2) {
            thrownEnding(e);
            return;
        }
        anim_step(e);
        if (e->frame.anim_event == 255)
            thrownToEnding(e, row.col_end, 1);
        else if (thrownOutOfView(e, false, false))
            thrownEnd(e);
        return;
    }
    switch (e->R_No[1]) {
        case 0:
            thrownFly(e, b);
            break;
        case 1:
            thrownStruck(e, b);
            break;
        default:
            thrownEnding(e);
            break;
    }
}

// Sets the object up from its row and shows it. It is not entered in the hit list on this frame,
// so it can strike from the next one at the earliest.
void thrownFirstFrame(EffectWork* e) {
    const ThrownRow& row = thrown_row_of(e);
    e->R_No[0] = 1;
    e->gfx_group = kThrownGroup;
    data_bank_load_for(thrown_data::kFirstSprite, 15);  // the pictures' bank, when not in yet
    e->data_no = kThrownDataNo;
    obj_load_char_data(e);
    thrownHitClear(e);
    e->kind = row.kind;
    thrown_life(e) = row.lifetime;
    e->blink_phase = uint8_t(e->side & 1);
    e->disp_mode = row.visible;
    thrownWord(e, tw_timing) = int16_t(row.timing);
    e->vitality = row.durability;
    e->hit.damage = 0;
    e->thrown_no = row.obj_no;
    e->hit.atk_targets = uint16_t(kKindPlayer | 2 | 4);
    // The row has one selector per side. 0 or a number outside the table keeps the thrower's
    // attribute saved at the spawn; 3, for example, gives 8208.
    const uint8_t sel = row.attr_sel[e->side & 1];
    e->base_attr = sel == 0 || sel >= kThrownAttrSelects ? uint16_t(thrownWord(e, tw_attr))
                                                         : thrown_attr_select[sel];
    const uint8_t sh = row.shadow < kThrownShadows ? row.shadow : 0;
    e->shadow_on = sh != 0;
    e->shadow_dx = 0;
    e->shadow_y = 0;
    e->shadow_prio = 71;
    e->shadow_size = thrown_shadow_sizes[sh];
    const uint32_t b = row.behaviour < kThrownBehaviours ? row.behaviour : 0;
    PlayerWork* t = thrownThrower(e);
    if (b == 2) {
        const ThrownOrbitPlace& place = orbitPlaceOf(e);
        // Remembered so that orbitArtOn can tell a newer stock of the gauge from the one this
        // orbiter belongs to.
        orbitWord(e, ow_count) = t && t->sa_gauge ? t->sa_gauge->ready_count : 0;
        orbitWord(e, ow_first_x) = place.first[0];
        orbitWord(e, ow_first_y) = place.first[1];
        orbitWord(e, ow_near_x) = place.near[0];
        orbitWord(e, ow_near_y) = place.near[1];
        orbitWord(e, ow_far_x) = place.far[0];
        orbitWord(e, ow_far_y) = place.far[1];
        orbitWord(e, ow_depth) = place.depth;
        orbitWord(e, ow_height) = place.height;
        // Starts hidden, 320 pixels from the scroll position on the side behind its facing; step 0
        // of thrownOrbiter shows it and aims it. The random start frame, 0 to 7, keeps a group of
        // orbiters from animating in step.
        e->x = int32_t(bg_scroll_x() + (e->facing ? -320 : 320)) << 16;
        e->y = int32_t(place.height) << 16;
        e->disp_mode = 0;
        anim_set_frame(e, 0, row.col_fly, int16_t(random_64() & 7), 0);
    } else if (b == 15) {
        ObjWork* opp = t ? t->target : nullptr;
        // With a param the object goes on from the spawn point with its owner's speeds, falling at
        // 8 pixels a frame if the owner has no y speed. Otherwise it is placed around the opponent
        // and faces it: row 230 starts 255 pixels to the left and 16 below.
        if (row.param && e->owner) {
            e->vx = e->owner->vx;
            e->vy = e->owner->vy == 0 ? -(8 << 16) : e->owner->vy;
            e->ax = e->owner->ax;
            e->ay = e->owner->ay;
            e->stop_y = 0;
        } else if (opp) {
            e->x = opp->x + (int32_t(row.dx) << 16);
            e->y = opp->y + (int32_t(row.dy - 16) << 16);
            e->facing = e->x <= opp->x ? 1 : 0;
            obj_vel_load(e, row.move_row);
        }
        anim_set(e, 0, row.col_fly);
    } else {
        e->x += int32_t(e->facing ? -row.dx : row.dx) << 16;
        e->y += int32_t(row.dy) << 16;
        e->prio = int16_t(e->def_prio + (b == 7 ? 2 : 0));
        obj_vel_load(e, row.move_row);
        anim_set(e, 0, row.col_fly);
    }
    if (b == 11) {
        e->shadow_prio = 71;
        e->zoom_on = 1;
        e->zoom_x = e->zoom_y = 127;
    }
    if (b == 10 && e->owner) e->facing = e->owner->facing_wanted;
    thrownShow(e);
}

}  // namespace

// Worked out at compile time, so the rows are ready before any set-up code runs.
constexpr ThrownTable thrown_rows = makeThrownTable();
// thrownFirstFrame takes selector 0 as the thrower's own attribute, so it does not read entry 0.
const uint16_t thrown_attr_select[kThrownAttrSelects] = {
    8192, 8192, 8192, 8208, 8192, 8192, 8192, 8208, 8192, 8208, 8192, 8196,
    8212, 8196, 8212, 8196, 8212, 8196, 8212, 8196, 8212, 8196, 8212, 8196,
    8212, 8196, 8212, 8192, 8196, 8212, 8198, 8214, 8196, 8212, 8196, 8212};
// Around a point 80 above the thrower, a twelfth of a turn apart: the first place 64 away,
// the near places 40 and the far ones 80; depths alternate in front of and behind the thrower.
const ThrownOrbitPlace thrown_orbit_places[kThrownOrbitRows] = {
    {{64, 80}, {40, 80}, {80, 80}, -1, 96},       {{55, 112}, {35, 100}, {69, 120}, 1, 104},
    {{32, 135}, {20, 115}, {40, 149}, -1, 112},   {{0, 144}, {0, 120}, {0, 160}, 1, 120},
    {{-32, 135}, {-20, 115}, {-40, 149}, -1, 96}, {{-55, 112}, {-35, 100}, {-69, 120}, 1, 104},
    {{-64, 80}, {-40, 80}, {-80, 80}, -1, 112},   {{-55, 48}, {-35, 60}, {-69, 40}, 1, 120},
    {{-32, 25}, {-20, 45}, {-40, 11}, -1, 96},    {{0, 16}, {0, 40}, {0, 0}, 1, 104},
    {{32, 25}, {20, 45}, {40, 11}, -1, 112},      {{55, 48}, {35, 60}, {69, 40}, 1, 120}};
// Indexed by a row's shadow field: the common 1 gives size 3, the 4 of rows 12-19 gives size 1,
// and 0 means no shadow.
const int16_t thrown_shadow_sizes[kThrownShadows] = {0, 3, 4, 9, 1, 0};
// Pixels added to the opponent's position for homing, by the thrower's character. The x part is
// mirrored when the thrower has facing 0: character 0 then aims at -12, 76.
const int16_t thrown_aim_offsets[20][2] = {
    {12, 76}, {0, 72}, {6, 66}, {2, 52},  {2, 74}, {2, 66}, {4, 82}, {6, 60},  {6, 58}, {6, 48},
    {2, 52},  {6, 66}, {6, 66}, {12, 76}, {6, 66}, {6, 66}, {6, 66}, {12, 76}, {2, 66}, {6, 66}};

const ThrownRow& thrown_row_of(const EffectWork* e) {
    // A negative row number turns into a large unsigned one and so falls to row 0 as well.
    const uint32_t n = uint16_t(e->work[tw_row]);
    return thrown_rows[n < kThrownRows ? n : 0];
}
int16_t& thrown_reflect(EffectWork* e) {
    return thrownWord(e, tw_reflect);
}
int16_t& thrown_life(EffectWork* e) {
    return thrownWord(e, tw_life);
}

// Fills in what has to be taken from the thrower at this moment; the row's values follow on the
// object's first routine call. Returns -1 for a full pool, before anything is linked to the
// thrower.
int32_t effect_0d_spawn(ObjWork* thrower, int16_t sub_kind) {
    const int16_t index = effect_alloc(kThrownLayer);
    if (index < 0) return -1;
    effect_link_push(thrower, index);
    EffectWork& e = gs().effect_pool[index];
    PlayerWork* p = player_of(thrower);
    int32_t n = sub_kind;
    // Character 0 uses the next row when it has facing 1. This comes before the range test, so the
    // added 1 cannot lead past the table.
    if (p && p->facing == 1 && p->char_id == 0) ++n;
    if (n < 0 || n >= int32_t(kThrownRows)) n = 0;  // a sub-kind outside the table
    e.work[tw_row] = int16_t(n);
    e.sub_kind = uint8_t(n);
    e.active = 1;
    e.number = kThrownNumber;
    e.human = thrower->human;
    e.facing = thrower->facing;
    e.bg_layer = thrower->bg_layer;
    e.draw_flag = thrower->draw_flag;
    e.attr_flags = thrower->attr_flags;
    e.work[tw_attr] = int16_t(thrower->base_attr);
    e.owner = thrower;
    if (p) {
        e.owner_char = p->char_id;
        e.side = int16_t(p->number & 1);
        e.owner_kind = int16_t(p->kind);
        e.target = p->target;
        for (int i = 0; i < 3; ++i) e.hit.atk_bonus[i] = p->atk_bonus[i];
        e.hit.owner_category = p->R_No[1];
        e.work[tw_change] = p->char_change;
    } else {
        // An effect as thrower passes on the owner data it holds itself, so an object thrown by
        // another object still knows its side and its opponent.
        e.owner_char = thrower->owner_char;
        e.side = thrower->side;
        e.owner_kind = thrower->owner_kind;
        e.target = thrower->target;
    }
    e.x = thrower->x;
    e.y = thrower->y;
    return 0;
}

// Life stages: 0 set-up, 1 in play, 2 unlinking from the thrower, then freeing. While the game is
// frozen an object in play does not move, but it is still shown and entered in the hit list.
void effect_0d_routine(EffectWork* e) {
    switch (e->R_No[0]) {
        case 0:
            thrownFirstFrame(e);
            break;
        case 1:
            if (e->end_req == 1 || gs().battle_fx_end) {
                thrownEnd(e);
                break;
            }
            // A negative hit stop is made positive here, because the countdowns in the behaviours
            // step down toward 0.
            if (e->hitstop < 0) e->hitstop = int16_t(-e->hitstop);
            if (!thrownFrozen()) thrownBehave(e);
            // thrownBehave may have ended the object; it must then be neither shown nor able to
            // hit.
            if (e->R_No[0] != 1) break;
            if (gs().stage_no == 20 && thrown_row_of(e).behaviour == 7) e->hit.atk_targets = 7;
            thrownShow(e);
            // Done after the behaviour and again on each frame, so that it also holds after a step
            // of the animation. The word is the thrower's `char_change` at the time of the throw.
            if (e->work[tw_change]) {
                e->anim_hdr_b |= 0x20;
                thrownWord(e, tw_timing) = 128;
            }
            hit_list_add(e);
            break;
        case 2:
            // The link goes one call before the record is freed, so the thrower's list does not
            // name a record that may be taken again.
            if (e->owner) effect_link_remove(e->owner, e->own_no);
            e->R_No[0] = 3;
            break;
        default:
            effect_free(e);
            break;
    }
}

// Checks the file's header and offsets and then points record 11 at the sections. The pointers
// lead into the file image itself, so it has to stay loaded as long as the record is used. On
// false the record is as it was before.
bool thrown_data_install(const uint8_t* file, uint32_t size) {
    using namespace thrown_data;
    const uint8_t* at[kSections];
    uint32_t count = 0;
    // A count word and six offsets make 28 bytes at least. The words are copied out with memcpy,
    // so the image needs no alignment.
    if (!file || size < 4 + 4 * kSections) return false;
    std::memcpy(&count, file, 4);
    // A file with more sections than these is accepted; the extra ones are ignored.
    if (count < kSections) return false;
    for (uint32_t k = 0; k < kSections; ++k) {
        uint32_t offset;
        std::memcpy(&offset, file + 4 + 4 * k, 4);
        if (offset >= size) return false;
        at[k] = file + offset;
    }
    // The animation section is a data file of its own: row 0's table from its first offset.
    const uint32_t anim_room = uint32_t(file + size - at[kSecAnim]);
    uint32_t rows = 0, row0 = 0;
    if (anim_room < 8) return false;
    std::memcpy(&rows, at[kSecAnim], 4);
    std::memcpy(&row0, at[kSecAnim] + 4, 4);
    if (rows < 1 || row0 >= anim_room) return false;
    // row0 counts from the start of the animation section, not of the file, so it is added to the
    // section's address.
    at[kSecAnim] += row0;
    // Runs after the last check, so a rejected file cannot leave the record half filled.
    for (uint32_t k = 0; k < kSections; ++k)
        gs().char_data_records[kThrownDataNo][kRecordSlot[k]] = at[k];
    return true;
}

void thrown_data_install() {
    thrown_data_install(file_image_of(game_file::kThrownData),
                        file_size_of(game_file::kThrownData));
}

void thrown_objects_register() {
    // The spawner takes the variant of effect_spawn as its sub-kind, that is, as the row number.
    effect_kind_register(kThrownNumber, effect_0d_routine, effect_0d_spawn);
}
