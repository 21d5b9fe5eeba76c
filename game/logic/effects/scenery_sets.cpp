// Stage scenery sets and scenery objects: the per-set pieces 0x05, 0x06 and 0x0c, the animated
// pieces 0x07, the hopping pieces 0x0b and 0x18 that a quake shakes, the falling pieces 0x13,
// the figure 0x14, the parallax layer 0x15, the falling particles 0x16 and the returning
// animation 0x1d. All live in layer 4 and do nothing in a display-frozen frame.
#include "game/logic/effects/scenery_sets.h"

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/scenery_common.h"
#include "game/logic/effects/scenery_data.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/display.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/stage/bg_layer.h"
#include "game/logic/state/game_state.h"

using namespace scenery;

namespace {

// Runs stage scenery as pool objects: a spawner takes slots and fills in place, animation column
// and work words, and a routine registered under the same effect number then moves and draws the
// object. R_No[0] is the outer step, where 0 sets up the animation, and R_No[1] holds the phase of
// motion in the kinds that have one. The hopping and falling kinds watch the shared quake counter
// bg_quake_y and pick from tables by its strength and a random number. Positions and speeds are
// 16.16 with y growing upwards, so falling means a negative speed. registerSets has to run before
// the pool can find these routines.
constexpr int16_t kLayer = 4;
constexpr int32_t kFall = -0x6000;  // -0.375 pixels per frame per frame

// The quake counter, as a table index 0-23.
uint32_t quake() {
    // Clamps to 23, the last entry of the 24-entry strength tables, so a counter of 40 reads entry
    // 23, which is strength 7 in both.
    return gs().bg_quake_y < 23 ? gs().bg_quake_y : 23;
}

// A top: the y speed turned from rising to falling in this step.
bool topReached(int32_t before, int32_t after) {
    // A speed that steps from 24576 to 0 counts as the top. The next step starts at 0 and no
    // longer passes the first test, so the change of picture comes once per hop.
    return before > 0 && after <= 0;
}

// ---- Sets 0x05, 0x06, 0x0c ----------------------------------------------------------------------

int32_t spawnRows(int16_t number, uint32_t count, SceneryRow (*row)(uint32_t, uint32_t),
                  uint32_t set, int32_t zoomed_row) {
    // Pieces made before the pool ran out stay alive, since a return of -1 undoes nothing. The
    // count is also capped at kSceneryRowsMax.
    for (uint32_t i = 0; i < count && i < kSceneryRowsMax; ++i) {
        ObjWork* e = take(kLayer, number, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        placeRow(e, row(set, i));
        // A zoomed_row of -1 matches no index, which is how the callers ask for no zoom.
        if (int32_t(i) == zoomed_row) {
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 127;
        }
    }
    return 0;
}

// Step 0 of the pieces that start outside pieceSteps: shown with its column.
void startPiece(ObjWork* e) {
    // The callers here return straight afterwards, so a piece is first drawn on its second pass.
    // act_col must have been set by the spawner.
    show(e, true);
    anim_set(e, 0, e->act_col);
    e->R_No[0] = 1;
}

// Tests frozen() where 0x07 and 0x0b test held(), so 0x0c does not stop on the same condition as
// they do.
void stepUnlessFrozen(ObjWork* e) {
    if (!frozen()) anim_step(e);
}

// Gives pieceSteps no step of its own. routine06 differs just in taking the in-view draw.
void routine05(ObjWork* e) {
    if (!disp_suppressed()) pieceSteps(e, nullptr, obj_disp_layer);
}

void routine06(ObjWork* e) {
    if (!disp_suppressed()) pieceSteps(e, nullptr, obj_disp_layer_in_view);
}

void routine0c(ObjWork* e) {
    if (!disp_suppressed()) pieceSteps(e, stepUnlessFrozen, obj_disp_screen_in_view);
}

// ---- 0x07 ---------------------------------------------------------------------------------------

constexpr int16_t k07Rows[2][3] = {{4, 742, 28}, {5, 806, 28}};

// A hold stops the animation but not the drawing, so the piece stays on screen with its last
// picture.
void routine07(ObjWork* e) {
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        startPiece(e);
        return;
    }
    if (!held()) anim_step(e);
    obj_disp_screen_in_view(e);
}

// ---- 0x0b hopping pieces ------------------------------------------------------------------------

struct HopRow {
    // x and y are also the base to which the piece has to return. column is the resting animation;
    // the hop plays column + 1 and the way back column + 3, so a row with column 6 needs 7 and 9
    // as well. kind picks the row of the speed tables.
    uint16_t attr;
    int16_t x, y, prio, column, kind;
};
constexpr HopRow k0bRows[4] = {{8492, 816, 51, 80, 6, 0},
                               {8492, 176, 51, 80, 6, 0},
                               {8492, 720, 55, 80, 12, 1},
                               {8492, 240, 55, 80, 12, 1}};
// Indexed by quake(). A counter of 2 gives strength 0, 11 gives 4 and 12 gives 5, the first
// strength that makes a big hop.
constexpr uint8_t k0bStrength[24] = {0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4,
                                     5, 5, 5, 6, 6, 7, 7, 7, 7, 7, 7, 7};
// Upward speed by kind and strength, in 16.16: 98304 is 1.5 pixels per frame and 622592 is 9.5.
constexpr int32_t k0bHop[2][8] = {{98304, 147456, 196608, 262144, 327680, 491520, 524288, 622592},
                                  {65536, 131072, 131072, 196608, 262144, 360448, 393216, 491520}};
constexpr int32_t k0bSide[2][8] = {{49152, 49152, 40960, 40960, 32768, 24576, 40960, 49152},
                                   {40960, 40960, 49152, 49152, 65536, 40960, 40960, 32768}};
// Upward speeds of the small bounces after a landing, by kind.
constexpr int32_t k0bBounce[2][4] = {{196608, 131072, 98304, 65536}, {163840, 98304, 49152, 40960}};

// Work words of the hopping pieces.
enum : uint32_t { kBaseX, kBaseY, kKind, kStrength, kBounce, kTimer, kLandings, kToggle, kScreen };

// Phases (R_No[1]) of 0x0b.
enum : int16_t { kRest = 0, kSmallHop = 1, kBigHop = 2, kReturn = 3, kBounceInPlace = 4 };

// A step can carry the piece past its base. Snapping it back keeps the overshoot from adding up
// over several bounces.
void landAtBase(ObjWork* e) {
    setPixelY(e, e->work[kBaseY]);
}

// Clears speed and acceleration on both axes, so nothing of the old hop leaks into the next one.
// The default phase ends here too, which puts a piece with an unknown phase back at rest.
void endHop(ObjWork* e) {
    landAtBase(e);
    setPixelX(e, e->work[kBaseX]);
    e->vx = e->vy = e->ax = e->ay = 0;
    anim_set(e, 0, e->act_col);
    e->R_No[1] = kRest;
}

// A weak quake gives a small hop that bounces on the spot and ends at its third landing. A strong
// one gives a big sideways hop, then a 28-frame flight back to the base and bounces there. Both
// end in endHop. The quake is read at rest only, so a change during a hop has no effect, while a
// lasting quake starts the next hop at once.
void hop0b(ObjWork* e) {
    const uint32_t kind = uint32_t(e->work[kKind]) & 1;
    switch (e->R_No[1]) {
        case kRest: {
            // A counter of 2 is enough to hop, though its strength is 0.
            if (gs().bg_quake_y < 2) return;
            e->work[kStrength] = k0bStrength[quake()];
            const uint32_t s = uint32_t(e->work[kStrength]);
            anim_set(e, 0, int16_t(e->act_col + 1));
            e->vy = k0bHop[kind][s];
            e->ay = kFall;
            e->work[kBounce] = 0;
            e->work[kLandings] = 0;
            // For kind 0 a counter of 11 gives strength 4 and a straight hop at 5 pixels per
            // frame. A counter of 12 gives strength 5, 7.5 pixels per frame upwards and 0.375 to a
            // random side.
            if (s < 5) {
                e->R_No[1] = kSmallHop;
            } else {
                e->vx = (random_64() & 1) ? -k0bSide[kind][s] : k0bSide[kind][s];
                e->R_No[1] = kBigHop;
            }
            return;
        }
        case kSmallHop:
        case kBigHop: {
            // Saved first because obj_move_y changes vy, and topReached needs the speed from both
            // sides of the step.
            const int32_t before = e->vy;
            obj_move_x(e);
            obj_move_y(e);
            anim_step(e);
            if (topReached(before, e->vy)) {
                // Sets the hop column again at the top, so the picture follows the arc and not the
                // time, whatever the height of the hop.
                anim_set_frame(e, 0, int16_t(e->act_col + 1), 13, 0);
                e->work[kBounce] = 0;
            }
            // Being exactly at the base still counts as in the air; the piece lands once it is
            // below.
            if (pixel(e->y) >= e->work[kBaseY]) return;
            landAtBase(e);
            if (e->R_No[1] == kBigHop) {
                anim_set(e, 0, int16_t(e->act_col + 3));
                e->ax = 0;
                e->ay = kind == 0 ? -0x8000 : kFall;
                // ax and ay are set before the aim, which gets the same 28 frames that kTimer
                // counts, so flight and timer end together.
                obj_aim_to(e, 28, e->work[kBaseX], e->work[kBaseY]);
                e->work[kTimer] = 28;
                e->R_No[1] = kReturn;
                return;
            }
            // Landings 1 and 2 bounce again and the third ends the hop.
            if (++e->work[kLandings] >= 3) {
                endHop(e);
                return;
            }
            anim_set(e, 0, int16_t(e->act_col + 1));
            // kBounce is 0 here, so entry 1 is read at each bounce: 2 pixels per frame for kind 0
            // and 1.5 for kind 1.
            e->vy = k0bBounce[kind][(e->work[kBounce] + 1) & 3];
            return;
        }
        case kReturn: {
            const int32_t before = e->vy;
            obj_move_x(e);
            obj_move_y(e);
            anim_step(e);
            if (topReached(before, e->vy)) anim_set_frame(e, 0, int16_t(e->act_col + 3), 7, 0);
            // The timer and not the height ends the flight, and the snap that follows removes what
            // rounding has left.
            if (--e->work[kTimer] > 0) return;
            setPixelX(e, e->work[kBaseX]);
            landAtBase(e);
            e->vx = e->ax = 0;
            e->ay = kFall;
            e->vy = k0bBounce[kind][0];
            // Counts the arrival as the first landing, which leaves three bounces before the
            // fourth landing ends the hop.
            e->work[kLandings] = 1;
            e->R_No[1] = kBounceInPlace;
            return;
        }
        case kBounceInPlace: {
            const int32_t before = e->vy;
            obj_move_y(e);
            anim_step(e);
            if (topReached(before, e->vy)) anim_set_frame(e, 0, int16_t(e->act_col + 3), 7, 0);
            if (pixel(e->y) >= e->work[kBaseY]) return;
            landAtBase(e);
            if (++e->work[kLandings] >= 4) {
                endHop(e);
                return;
            }
            // kLandings is 2 or 3 here, so entries 1 and 2 follow the entry 0 used on arrival:
            // kind 0 bounces at 3, 2 and then 1.5 pixels per frame.
            e->vy = k0bBounce[kind][e->work[kLandings] - 1];
            return;
        }
        default:
            endHop(e);
            return;
    }
}

void routine0b(ObjWork* e) {
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        startPiece(e);
        return;
    }
    // A hold stops the hop in mid-air; the piece is still drawn where it is.
    if (!held()) hop0b(e);
    obj_disp_screen_in_view(e);
}

// ---- 0x13 falling pieces ------------------------------------------------------------------------

constexpr int16_t k13Home[7][2] = {{384, 192}, {256, 196}, {416, 240}, {328, 288},
                                   {376, 256}, {452, 252}, {206, 210}};
// Frames between the decision to fall and the fall. The random number that passed k13Chance also
// indexes this table, so in the weakest range, where 4, 7 and 10 pass, the delay is 20, 28 or 18.
constexpr uint8_t k13Delay[16] = {6, 30, 3, 50, 20, 18, 14, 28, 0, 8, 18, 4, 30, 23, 38, 4};
// One row per quake range; 3, 6 and 10 of the 16 draws let the piece fall.
constexpr uint8_t k13Chance[3][16] = {{0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0},
                                      {1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1},
                                      {1, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1}};

// A piece that is let go runs kDelay, kFalling, kVanishing and kFallen before it is armed again; a
// refused one waits in kRearm.
enum : int16_t { kArmed = 0, kDelay = 1, kFalling = 2, kRearm = 3, kVanishing = 4, kFallen = 5 };

// Clears the speed as well, so a piece put back does not go on falling.
void home13(ObjWork* e) {
    const uint32_t n = e->sub_kind < 7 ? e->sub_kind : 0;
    setPixelX(e, k13Home[n][0]);
    setPixelY(e, k13Home[n][1]);
    e->vy = e->ay = 0;
}

void fall13(ObjWork* e) {
    switch (e->R_No[1]) {
        case kArmed: {
            // Needs a counter of 3 or more, a stronger quake than the hopping kinds ask for.
            if (gs().bg_quake_y <= 2) return;
            const uint32_t r = random_64() & 15;
            // Counters 3 to 7 use row 0, 8 to 14 row 1 and 15 upwards row 2.
            const uint32_t range = gs().bg_quake_y < 8 ? 0 : gs().bg_quake_y <= 14 ? 1 : 2;
            if (k13Chance[range][r]) {
                e->work[0] = k13Delay[r];
                e->R_No[1] = kDelay;
            } else {
                // Without this wait a refused piece would draw again on the next frame of the same
                // quake and nearly always fall in the end.
                e->work[0] = 60;
                e->R_No[1] = kRearm;
            }
            return;
        }
        case kDelay:
            // Tests before it counts down, so a delay of 3 waits three passes and lets go on the
            // fourth, and a delay of 0 lets go at once.
            if (e->work[0]-- > 0) return;
            e->vy = 0;
            e->ay = kFall;
            e->R_No[1] = kFalling;
            return;
        case kFalling:
            obj_move_y(e);
            // Below y 66 the piece stops moving and plays its animation out on the spot.
            if (pixel(e->y) < 66) e->R_No[1] = kVanishing;
            return;
        case kVanishing:
            anim_step(e);
            if (code(e)) {
                show(e, false);
                e->R_No[1] = kFallen;
            }
            return;
        case kRearm:
            if (--e->work[0] <= 0) e->R_No[1] = kArmed;
            return;
        case kFallen:
            // The test is made where the piece fell, since home13 runs after it. The hidden piece
            // goes home once that spot has left the view.
            if (obj_in_view(e)) return;
            home13(e);
            show(e, true);
            anim_set(e, 0, e->act_col);
            e->R_No[1] = kArmed;
            return;
        default:
            e->R_No[1] = kArmed;
            return;
    }
}

void routine13(ObjWork* e) {
    if (disp_suppressed()) return;
    pieceSteps(
        e,
        [](ObjWork* p) {
            if (!held()) fall13(p);
        },
        obj_disp_screen_in_view);
}

// ---- 0x14 figure --------------------------------------------------------------------------------

void routine14(ObjWork* e) {
    // Plays one animation and reports to its owner through work[0]: 0 while the figure plays, 1
    // when it has finished. The owner has to leave that word alone and keep its slot until then.
    if (disp_suppressed()) return;
    switch (e->R_No[0]) {
        case 0:
            show(e, true);
            e->zoom_on = 1;
            e->zoom_x = e->zoom_y = 63;
            anim_set(e, 0, e->act_col);
            if (e->owner) e->owner->work[0] = 0;
            e->R_No[0] = 1;
            break;
        case 1:
            anim_step(e);
            // Waits for the code 255 itself, where the falling pieces take any code but 0.
            if (code(e) == 255) {
                show(e, false);
                e->R_No[0] = 2;
                if (e->owner) e->owner->work[0] = 1;
            }
            e->disp_x = pixel(e->x);
            e->disp_y = pixel(e->y);
            disp_obj_screen(e);
            break;
        case 2:
            // Puts a pass between hiding and freeing, so the slot is given back two passes after
            // the figure disappeared.
            e->R_No[0] = 3;
            break;
        default:
            effect_free(e);
            break;
    }
}

// ---- 0x15 parallax ------------------------------------------------------------------------------

struct ParallaxRow {
    // x and y are the home with the camera unshifted, kept in work words because the position is
    // computed anew each frame.
    int16_t stage_draw, bg_layer;
    uint16_t attr;
    int16_t x, y, prio, column, on_layer, factor_row;
};
constexpr ParallaxRow k15Rows[3] = {{1, 2, 8492, 640, 0, 10, 17, 0, 0},
                                    {0, 2, 8492, 192, 0, 10, 18, 0, 0},
                                    {1, 2, 8492, 736, 0, 10, 19, 0, 0}};
// 8192 is one eighth in 16.16, so 64 pixels of camera shift move the layer by 8.
constexpr int32_t k15Factors[1][2] = {{8192, 8192}};

// Starts from the home each time and not from the last position, so no error builds up and a
// camera that comes back puts the piece back exactly.
void routine15(ObjWork* e) {
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        startPiece(e);
        return;
    }
    if (!held()) anim_step(e);
    // A negative row turns into a large unsigned number, so it falls back to row 0 like any other
    // row outside the table.
    const uint32_t row = uint32_t(e->work[2]) < 1 ? uint32_t(e->work[2]) : 0;
    // With home x 640 and a camera shift of 64, x becomes 640 - 8 = 632. The vertical shift is
    // added instead.
    e->x = (int32_t(e->work[0]) << 16) - camera_shift_x() * k15Factors[row][0];
    e->y = (int32_t(e->work[1]) << 16) + camera_shift_y() * k15Factors[row][1];
    if (e->work[3])
        obj_disp_layer_in_view(e);
    else
        obj_disp_layer(e);
}

// ---- 0x16 falling particles ---------------------------------------------------------------------

constexpr int16_t k16Start[12][2] = {{112, 416}, {176, 256}, {216, 384}, {288, 448},
                                     {368, 288}, {448, 384}, {512, 240}, {576, 432},
                                     {640, 328}, {704, 488}, {816, 256}, {880, 384}};
// Sideways drift in 16.16 pixels per frame. Particle 5 has 0 and falls straight in every cycle, as
// sign and scale leave 0 unchanged.
constexpr int32_t k16SpeedX[12] = {512,   1024, 2048, -512, 4608,  0,
                                   -2048, 1024, 2048, -256, -1024, -128};
// -8192 is an eighth of a pixel per frame, so particle 0 takes about 3100 frames from y 416 to the
// restart below 24 in its first cycle.
constexpr int32_t k16SpeedY[12] = {-8192, -6144, -8192, -8704, -8192, -7168,
                                   -8448, -6144, -7680, -8192, -9216, -10240};

// Puts the particle back at its start with the speeds of its current cycle, then stores the next
// cycle, 0 to 3 and round again.
void restart16(ObjWork* e) {
    const uint32_t n = e->sub_kind < 12 ? e->sub_kind : 0, cycle = uint32_t(e->work[0]) & 3;
    // Later cycles drift the other way and fall a little faster.
    const int32_t sign = (cycle & 1) ? -1 : 1;
    // Particle 0 drifts at 512, -512, 1024 and -1024 in cycles 0 to 3, while its fall goes from
    // -8192 to -9728.
    e->vx = sign * k16SpeedX[n] * int32_t(1 + cycle / 2);
    e->vy = k16SpeedY[n] - int32_t(cycle) * 512;
    e->ax = e->ay = 0;
    setPixelX(e, k16Start[n][0]);
    setPixelY(e, k16Start[n][1]);
    e->work[0] = int16_t((cycle + 1) & 3);
}

void routine16(ObjWork* e) {
    if (disp_suppressed()) return;
    // Tested before the freeze, so an end request also frees a particle in a frozen frame.
    if (effect_end_requested(e)) {
        show(e, false);
        effect_free(e);
        return;
    }
    if (e->R_No[0] == 0) {
        e->end_req = 1;
        anim_set(e, 0, 11);
        show(e, true);
        // restart16 reads the cycle from this word, so it must be cleared first.
        e->work[0] = 0;
        restart16(e);
        e->R_No[0] = 1;
    } else if (!frozen()) {
        obj_move_x(e);
        obj_move_y(e);
        if (pixel(e->y) < 24) restart16(e);
    }
    obj_disp_screen(e);
}

// ---- 0x18 hopping pieces, second kind -----------------------------------------------------------

struct Hop18Row {
    // screen picks the draw call in routine18: nonzero takes the in-view one. x, y and kind serve
    // as in the first hopping kind.
    uint16_t attr;
    int16_t x, y, prio, column, kind, screen;
};
constexpr Hop18Row k18Rows[8] = {{8492, 480, 6, 10, 12, 2, 0}, {300, 224, 43, 81, 3, 1, 1},
                                 {300, 288, 44, 80, 4, 2, 1},  {300, 512, 48, 80, 5, 1, 0},
                                 {8492, 512, 48, 80, 6, 2, 0}, {300, 644, 48, 80, 7, 1, 1},
                                 {300, 752, 48, 81, 8, 3, 1},  {300, 800, 32, 80, 9, 3, 1}};
// Indexed by quake(); 1 gives strength 0, 8 gives 3 and 17 upwards 7.
constexpr uint8_t k18Strength[24] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 4,
                                     4, 5, 5, 6, 6, 7, 7, 7, 7, 7, 7, 7};
constexpr int32_t k18HopX[4][8] = {{4608, 4608, 5120, 5120, 4096, 4608, 4608, 5120},
                                   {6144, 6144, 5120, 5120, 4096, 6144, 5120, 5120},
                                   {4096, 4096, 2048, 2048, 2048, 2048, 1024, 1024},
                                   {1024, 1024, 2048, 2048, 1024, 1024, 1024, 1024}};
constexpr int32_t k18HopY[4][8] = {{65536, 131072, 196608, 262144, 327680, 393216, 458752, 786432},
                                   {57344, 65536, 114688, 147456, 196608, 294912, 393216, 524288},
                                   {49152, 57344, 65536, 98304, 131072, 196608, 294912, 393216},
                                   {8192, 32768, 49152, 65536, 98304, 131072, 196608, 393216}};
// Pixels that piece 0 walks after a hop, by strength. The entries below 3 are 0, as no walk starts
// there.
constexpr int16_t k18Walk[8] = {0, 0, 0, 6, 10, 16, 32, 40};
// Acceleration during the 12-frame way back, by strength; -0x2000 is an eighth of a pixel per
// frame per frame.
constexpr int32_t k18BackFall[8] = {-0x2000, -0x2000, -0x4000, -0x4000,
                                    -0x5000, -0x5000, -0x5000, -0x5000};

enum : int16_t { k18Rest = 0, k18Up = 1, k18Back = 2, k18Walking = 3 };

// Hops once to a random side and, as soon as it is below the base, flies back there in 12 frames
// without bouncing. Piece 0 may then walk to a new base.
void hop18(ObjWork* e) {
    const uint32_t kind = uint32_t(e->work[kKind]) & 3, s = uint32_t(e->work[kStrength]) & 7;
    switch (e->R_No[1]) {
        case k18Rest:
            if (gs().bg_quake_y == 0) return;
            // s was taken at entry and still holds the strength of the previous hop, so the lines
            // below index with the word just written.
            e->work[kStrength] = k18Strength[quake()];
            e->vx = (random_64() & 1) ? -k18HopX[kind][e->work[kStrength]]
                                      : k18HopX[kind][e->work[kStrength]];
            e->vy = k18HopY[kind][e->work[kStrength]];
            e->ax = 0;
            e->ay = kFall;
            e->R_No[1] = k18Up;
            return;
        case k18Up:
            obj_move_x(e);
            obj_move_y(e);
            if (pixel(e->y) >= e->work[kBaseY]) return;
            e->ax = 0;
            e->ay = k18BackFall[s];
            // Aims from wherever the hop ended, without landing first; the snap after 12 frames
            // gives the exact base.
            obj_aim_to(e, 12, e->work[kBaseX], e->work[kBaseY]);
            e->work[kTimer] = 12;
            e->R_No[1] = k18Back;
            return;
        case k18Back:
            obj_move_x(e);
            obj_move_y(e);
            if (--e->work[kTimer] > 0) return;
            setPixelX(e, e->work[kBaseX]);
            setPixelY(e, e->work[kBaseY]);
            e->vx = e->vy = e->ax = e->ay = 0;
            if (e->sub_kind == 0 && s >= 3) {
                // Flips on each walk, so walks alternate in direction. At strength 5 the piece
                // goes 16 pixels to the right and the next time 16 back.
                e->work[kToggle] ^= 1;
                const int16_t walk = e->work[kToggle] ? k18Walk[s] : int16_t(-k18Walk[s]);
                obj_move_to(e, 40, e->work[kBaseX] + walk, e->work[kBaseY], 2, 0);
                anim_set(e, 0, int16_t(e->work[kToggle] ? 13 : 14));
                e->work[kTimer] = 40;
                e->R_No[1] = k18Walking;
            } else {
                e->R_No[1] = k18Rest;
            }
            return;
        case k18Walking:
            // Movement ends after 40 frames, while the phase goes on until the animation reports
            // its end.
            if (e->work[kTimer] > 0) {
                --e->work[kTimer];
                obj_move_x(e);
            }
            anim_step(e);
            if (!code(e)) return;
            // Makes the place reached the new base. Without it the next hop would pull the piece
            // back to where it walked from.
            e->work[kBaseX] = pixel(e->x);
            e->vx = e->ax = 0;
            anim_set(e, 0, e->act_col);
            e->R_No[1] = k18Rest;
            return;
        default:
            e->R_No[1] = k18Rest;
            return;
    }
}

void routine18(ObjWork* e) {
    if (disp_suppressed()) return;
    if (e->R_No[0] == 0) {
        startPiece(e);
        return;
    }
    if (!held()) hop18(e);
    if (e->work[kScreen])
        obj_disp_screen_in_view(e);
    else
        obj_disp_screen(e);
}

// ---- 0x1d returning animation -------------------------------------------------------------------

constexpr int16_t k1dPause[8] = {480, 600, 300, 240, 200, 340, 500, 360};

// Alternates between a hidden pause and one run of the animation. A hold stops the pause as well
// as the picture.
void routine1d(ObjWork* e) {
    if (disp_suppressed()) return;
    if (effect_end_requested(e)) {
        show(e, false);
        effect_free(e);
        return;
    }
    if (!held()) {
        if (e->R_No[1] == 0) {
            if (--e->work[0] <= 0) {
                show(e, true);
                anim_set(e, 0, 0);
                e->R_No[1] = 1;
            }
        } else {
            anim_step(e);
            if (code(e)) {
                show(e, false);
                // Later pauses are drawn from 200 to 600 frames; the first is the 120 set by the
                // spawner.
                e->work[0] = k1dPause[random_64() & 7];
                e->R_No[1] = 0;
            }
        }
    }
    obj_disp_screen_in_view(e);
}

}  // namespace

int32_t effect_05_spawn_stage_set() {
    // A background number outside the tables uses set 0, unlike 0x0c, which then creates nothing.
    const uint32_t set = gs().bg_no < kBgSets ? gs().bg_no : 0;
    return spawnRows(0x05, kScenery05Count[set], scenery05Row, set, -1);
}

int32_t effect_06_spawn_stage_set() {
    const uint32_t set = gs().bg_no < kBgSets ? gs().bg_no : 0;
    return spawnRows(0x06, kScenery06Count[set], scenery06Row, set, -1);
}

int32_t effect_0c_spawn_stage_set(uint32_t set) {
    if (set >= kScenery0cCount.size()) return 0;
    // Piece 2 of set 3 is the one that gets the zoom.
    return spawnRows(0x0c, kScenery0cCount[set], scenery0cRow, set, set == 3 ? 2 : -1);
}

int32_t effect_07_spawn() {
    for (uint32_t i = 0; i < 2; ++i) {
        ObjWork* e = take(kLayer, 0x07, 7, table(scenery_table::kStage + 1));
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        // A row holds column, x and y in that order.
        place(e, 3, 0x212C, k07Rows[i][1], k07Rows[i][2], 98);
        e->act_col = k07Rows[i][0];
    }
    return 0;
}

int32_t effect_0b_spawn() {
    for (uint32_t i = 0; i < 4; ++i) {
        const HopRow& r = k0bRows[i];
        ObjWork* e = take(kLayer, 0x0b, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, 2, r.attr, r.x, r.y, r.prio);
        e->act_col = r.column;
        // hop0b measures each landing against these words and returns the piece to them.
        e->work[kBaseX] = r.x;
        e->work[kBaseY] = r.y;
        e->work[kKind] = r.kind;
    }
    return 0;
}

int32_t effect_13_spawn() {
    for (uint32_t i = 0; i < 7; ++i) {
        ObjWork* e = take(kLayer, 0x13, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, 2, 0x212C, k13Home[i][0], k13Home[i][1], 80);
        e->end_req = 1;
        e->act_col = 6;
    }
    return 0;
}

int32_t effect_14_spawn(ObjWork* owner) {
    ObjWork* e = take(kLayer, 0x14, 14, table(scenery_table::kFigure));
    if (!e) return -1;
    place(e, 8, 0x38, 192, 24, 16);
    e->owner = owner;
    e->side = owner ? owner->number : 0;
    // The mask keeps the index to the two fighters.
    e->facing = gs().player_work[gs().round_winner & 1].facing;
    e->act_col = 49;
    return 0;
}

int32_t effect_15_spawn(uint32_t set) {
    // There are rows for set 0 alone.
    if (set != 0) return 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const ParallaxRow& r = k15Rows[i];
        ObjWork* e = take(kLayer, 0x15, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, r.bg_layer, r.attr, r.x, r.y, r.prio);
        e->act_col = r.column;
        e->on_layer = r.on_layer;
        // routine15 reads these four as home x, home y, factor row and choice of draw call.
        e->work[0] = r.x;
        e->work[1] = r.y;
        e->work[2] = r.factor_row;
        e->work[3] = r.stage_draw;
    }
    return 0;
}

int32_t effect_16_spawn() {
    for (uint32_t i = 0; i < 12; ++i) {
        ObjWork* e = take(kLayer, 0x16, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        // The column and speeds come on the first pass of routine16, which also sets the start
        // position again.
        place(e, 2, 0x12C, k16Start[i][0], k16Start[i][1], 10);
    }
    return 0;
}

int32_t effect_18_spawn() {
    for (uint32_t i = 0; i < 8; ++i) {
        const Hop18Row& r = k18Rows[i];
        ObjWork* e = take(kLayer, 0x18, 7, stageTable());
        if (!e) return -1;
        e->sub_kind = uint8_t(i);
        place(e, i == 0 ? 3 : 2, r.attr, r.x, r.y, r.prio);
        e->act_col = r.column;
        e->work[kBaseX] = r.x;
        e->work[kBaseY] = r.y;
        e->work[kKind] = r.kind;
        e->work[kScreen] = r.screen;
    }
    return 0;
}

int32_t effect_1d_spawn() {
    ObjWork* e = take(kLayer, 0x1d, 7, stageTable());
    if (!e) return -1;
    place(e, 2, 0x12C, 512, 0, 82);
    e->end_req = 1;
    e->act_col = 0;
    e->work[0] = 120;
    return 0;
}

int32_t camera_shift_x() {
    // Drops fractions before the factor is applied, so a piece with factor 8192 moves in steps of
    // an eighth of a pixel.
    return pixel(gs().bg_layer_set[1].scroll_x) - gs().bg_layer_set[1].start_x;
}

int32_t camera_shift_y() {
    return pixel(gs().bg_layer_set[1].pos_y) - gs().bg_layer_set[1].start_y;
}

namespace scenery {

void registerSets() {
    effect_kind_register(0x05, routine05,
                         [](ObjWork*, int16_t) { return effect_05_spawn_stage_set(); });
    effect_kind_register(0x06, routine06,
                         [](ObjWork*, int16_t) { return effect_06_spawn_stage_set(); });
    // Going through uint16_t turns a value of -1 into 65535, which the spawner rejects as a set
    // outside its table.
    effect_kind_register(0x0c, routine0c, [](ObjWork*, int16_t v) {
        return effect_0c_spawn_stage_set(uint32_t(uint16_t(v)));
    });
    effect_kind_register(0x07, routine07, [](ObjWork*, int16_t) { return effect_07_spawn(); });
    effect_kind_register(0x0b, routine0b, [](ObjWork*, int16_t) { return effect_0b_spawn(); });
    effect_kind_register(0x13, routine13, [](ObjWork*, int16_t) { return effect_13_spawn(); });
    effect_kind_register(0x14, routine14, [](ObjWork* o, int16_t) { return effect_14_spawn(o); });
    effect_kind_register(0x15, routine15, [](ObjWork*, int16_t v) {
        return effect_15_spawn(uint32_t(uint16_t(v)));
    });
    effect_kind_register(0x16, routine16, [](ObjWork*, int16_t) { return effect_16_spawn(); });
    effect_kind_register(0x18, routine18, [](ObjWork*, int16_t) { return effect_18_spawn(); });
    effect_kind_register(0x1d, routine1d, [](ObjWork*, int16_t) { return effect_1d_spawn(); });
}

}  // namespace scenery
