/*
 * Drives a fighter through the reaction to a hit, from the contact until it lies, recovers or is
 * knocked out. damage_react_link hooks it into the fight; damage_category then resets the flags,
 * picks a reaction row on step 0 and hands over to drAction, which dispatches on R_No[2] while
 * R_No[3] counts the steps of that action. R_No[2] arrives as a reaction row number and is
 * replaced by the row's action number, so the selection must run before any action. The actions
 * share the row pointer, the slide pointer, react_timer and the pending damage in the PlayerWork,
 * and drApply empties that damage once it is counted.
 */
#include "game/logic/fighters/damage_react.h"

#include <cstring>

#include "game/logic/effects/services.h"
#include "game/logic/fighters/action_triggers.h"
#include "game/logic/fighters/hit_check.h"
#include "game/logic/fighters/input_decisions.h"
#include "game/logic/fighters/player_control.h"
#include "game/logic/fighters/player_frame.h"
#include "game/logic/fighters/player_motion.h"
#include "game/logic/fighters/player_setup.h"
#include "game/logic/fighters/sa_gauge.h"
#include "game/logic/fighters/scenery_contact.h"
#include "game/logic/flow/services.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/state/game_state.h"

// Row by the opponent's side_combo_protect setting, column by combo_count, which juggle_protect
// keeps within 0 to 15. With setting 0 a count of 5 gives 41; with setting 2 the same count gives
// 171. The empty last row gives 0 for any count.
const int16_t juggle_protect_table[4][16] = {
    {0, 161, 121, 91, 61, 41, 21, 11, 7, 3, 1, 1, 1, 1, 1, 1},
    {0, 241, 201, 161, 121, 81, 41, 21, 9, 3, 1, 1, 1, 1, 1, 1},
    {0, 321, 281, 241, 201, 171, 141, 111, 81, 61, 41, 21, 11, 7, 5, 3},
    {},
};

// Every fighter recovers in the air into the fall of the jump that free action 23 plays.
const int16_t air_recovery_columns[20] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                          16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

namespace {

// Thrown positions, the same rows for every fighter: 0 in front facing the thrower, 1 lifted in
// front, 2 behind with its back to the thrower, 3 held high in front.
constexpr ThrownPosTable drBuildThrownPos() {
    ThrownPosTable t{};
    const ThrownPos rows[kThrownPosRows] = {
        {-40, 0, 1, 0, 0}, {-32, 48, 1, 0, 0}, {24, 0, 0, 0, 0}, {-16, 72, 1, 0, 0}};
    for (auto& ch : t.row)
        for (int32_t i = 0; i < kThrownPosRows; ++i) ch[i] = rows[i];
    return t;
}

// Dizzy durations: group 0 for the blows of normal move types, group 1 for the others; the
// table in a group rises with (type / 2) AND 3, each entry by the random draw.
constexpr DizzyTable drBuildDizzy() {
    // The draw spreads each base by 0 to 33. Draw 37 in group 0, table 1 gives 135 + 2 * 5 + 2 =
    // 147, since 37 AND 15 is 5 and 37 >> 4 is 2.
    DizzyTable t{};
    const int16_t base[kDizzyGroups][4] = {{120, 135, 150, 165}, {150, 165, 180, 195}};
    for (int32_t g = 0; g < kDizzyGroups; ++g)
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t i = 0; i < 64; ++i)
                t.time[g][k][i] = int16_t(base[g][k] + 2 * (i & 15) + (i >> 4));
    return t;
}

}  // namespace

// A const at namespace scope has internal linkage by default, so extern is what lets other units
// link to the table; with its initializer this is still the definition.
extern const ThrownPosTable thrown_pos_rows = drBuildThrownPos();
extern const DizzyTable dizzy_durations = drBuildDizzy();

// An index out of range falls back to character 0 or row 0 instead of reading past the table, so
// the reference is valid for any arguments.
const ThrownPos& thrown_pos_of(int32_t character, int32_t row) {
    const int32_t c = character >= 0 && character < 20 ? character : 0;
    const int32_t r = row >= 0 && row < kThrownPosRows ? row : 0;
    return thrown_pos_rows.row[c][r];
}

int16_t dizzy_duration(int32_t last_hit_move, int32_t draw) {
    // The group follows the move-type class of type / 8.
    const int32_t group = move_type_is_normal(last_hit_move) ? 0 : 1;
    // The masks keep both indexes inside the table. A normal move type 13 with draw 20 takes table
    // (13 / 2) AND 3 = 2, hence 150 + 2 * 4 + 1 = 159.
    return dizzy_durations.time[group][(last_hit_move / 2) & 3][draw & 63];
}

namespace {

constexpr ReactRowTable drBuildRows() {
    // Rows that are not set below, such as 14, 15 and 45 to 63, stay zero and therefore mean
    // action 0 with column 0, the knock-down.
    ReactRowTable t{};
    auto set = [&t](int32_t n, int16_t action, int16_t col, int16_t extra) {
        // Entry 0 is the action drAction runs, entry 1 the animation column, and entry 2 an extra
        // that only some actions read: the follow-up action in drThrownPos, the relaunch column in
        // drWallBounce.
        t.row[n][0] = action;
        t.row[n][1] = col;
        t.row[n][2] = extra;
    };
    set(1, 1, 64, 0);
    set(2, 2, 64, 15);
    set(3, 3, 64, 16);
    for (int16_t n = 4; n <= 11; ++n)
        set(n, n, int16_t(n - 4), (n == 8 || n == 9) ? 17 : n == 10 ? 18 : 0);
    set(12, 2, 71, 19);
    set(13, 3, 72, 20);
    set(16, 0, 67, 0);
    set(17, 24, 68, 0);
    set(18, 24, 69, 0);
    for (int32_t n = 19; n <= 31; ++n) set(n, 25, 70, 0);
    // The columns lie four apart because drPieceSlide adds the hit level 0 to 3. Row 34 starts at
    // column 16, so level 2 shows column 18.
    for (int32_t n = 32; n <= 38; ++n) set(n, 12, int16_t(8 + 4 * (n - 32)), 0);
    set(39, 14, 36, 0);
    set(40, 21, 40, 0);
    set(41, 12, 44, 0);
    set(42, 12, 92, 0);
    set(43, 12, 82, 0);
    set(44, 12, 74, 0);
    set(64, 13, 48, 0);
    set(65, 15, 52, 0);
    set(66, 22, 56, 0);
    set(67, 13, 48, 0);
    set(68, 13, 86, 0);
    set(69, 13, 78, 0);
    set(70, 27, 60, 0);
    const int16_t tail[18][2] = {{17, 0},  {16, 1},  {18, 2},  {18, 8}, {18, 3},  {19, 4},
                                 {19, 5},  {18, 6},  {18, 7},  {20, 9}, {23, 10}, {26, 11},
                                 {18, 12}, {18, 13}, {18, 14}, {18, 8}, {18, 15}, {18, 19}};
    // Rows 88 to 105 are mostly the launches. Row 100, for example, is entry 12 and means action
    // 18 with column 12; ko_reaction returns numbers in this range, so the order of the entries
    // matters.
    for (int32_t i = 0; i < 18; ++i) set(88 + i, tail[i][0], tail[i][1], 0);
    return t;
}

}  // namespace

extern const ReactRowTable react_rows = drBuildRows();

namespace {

// Slide patterns: pattern k moves k pixels a frame for four frames, then one less, and so on.
constexpr SlidePatternTable drBuildSlides() {
    SlidePatternTable t{};
    // Pattern 3 reads 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1 and then zeros, 24 pixels in total. Even
    // pattern 7 is down to 0 after 28 frames, so the last entry is 0 in each pattern and a pointer
    // resting there moves nobody.
    for (int32_t k = 0; k < 8; ++k)
        for (int32_t i = 0; i < 32; ++i) t.pattern[k][i] = int8_t(k - i / 4 > 0 ? k - i / 4 : 0);
    return t;
}

}  // namespace

extern const SlidePatternTable slide_patterns = drBuildSlides();

// Pattern by `hit_slide` row and depth column: the first table for the ground and air slides,
// the second for the slides with pieces and the slide into the knock-down.
const uint8_t slide_select[2][8][8] = {
    {{1, 1, 1, 1, 0, 0, 0, 0},
     {2, 2, 2, 2, 1, 1, 1, 1},
     {3, 3, 3, 3, 2, 2, 2, 2},
     {4, 4, 4, 4, 3, 3, 3, 3},
     {5, 5, 5, 5, 4, 4, 4, 4},
     {6, 6, 6, 6, 5, 5, 5, 5},
     {7, 7, 7, 7, 6, 6, 6, 6},
     {7, 7, 7, 7, 7, 7, 7, 7}},
    {{2, 2, 2, 2, 1, 1, 1, 1},
     {3, 3, 3, 3, 2, 2, 2, 2},
     {4, 4, 4, 4, 3, 3, 3, 3},
     {5, 5, 5, 5, 4, 4, 4, 4},
     {6, 6, 6, 6, 5, 5, 5, 5},
     {7, 7, 7, 7, 6, 6, 6, 6},
     {7, 7, 7, 7, 7, 7, 7, 7},
     {7, 7, 7, 7, 7, 7, 7, 7}},
};

namespace {

constexpr int16_t kDrRowFree = 0;
constexpr int16_t kDrRowStand = 1;
constexpr int16_t kDrRowAir = 6;

// Falls back to row 0 while no row has been set, so column and extra can be read at any time.
const int16_t* drRow(const PlayerWork* pw) {
    return pw->move_row_ptr ? pw->move_row_ptr : react_rows.row[0];
}
int16_t drCol(const PlayerWork* pw) {
    return drRow(pw)[1];
}
// The mask keeps the level within 0 to 3, which the four-entry length, height and aim tables rely
// on.
int32_t drLevel(const PlayerWork* pw) {
    return pw->hit_level & 3;
}
// Whole pixels of a 16.16 value. The shift rounds down, not towards zero: half a pixel below the
// floor (-32768) reads as -1.
int32_t drIpart(int32_t v) {
    return v >> 16;
}
PlayerWork& drOpp(PlayerWork* pw) {
    return gs().player_work[(pw->number & 1) ^ 1];
}
bool drDizzy(const PlayerWork* pw) {
    return pw->stun && pw->stun->dizzy;
}

// Turns the fighter against the push: hit_dir 1, which slides it towards +x, gives facing 0, and
// hit_dir 0 gives facing 1.
void drFacingFromHitDir(PlayerWork* pw) {
    pw->facing = uint8_t((pw->hit_dir - 1) & 1);
}

// Takes the push direction from the attacker's present facing. Without an attacker object the
// hit_dir already stored is kept and only the facing is derived from it.
void drHitDirFromAttacker(PlayerWork* pw) {
    if (pw->target3) pw->hit_dir = pw->target3->facing;
    drFacingFromHitDir(pw);
}

// Reactions that stay on the ground call this at their start; the launches call juggle_protect
// instead, so the count grows only over hits that keep the fighter in the air.
void drProtectReset(PlayerWork* pw) {
    pw->juggle_timer = pw->combo_count = 0;
}

// Halves the pending shake with a floor of 4: 20 becomes 10, while 6 would become 3 and is raised
// to 4. A pending 0 also comes out as 4.
void drHalveShake(PlayerWork* pw) {
    pw->shake_next = int16_t(pw->shake_next / 2);
    if (pw->shake_next < 4) pw->shake_next = 4;
}

// Moves the pending stop and shake into the running counters and clears them, so each is applied
// once. A pending 0 leaves a counter that is already running untouched.
void drPendingStopApply(ObjWork* o, PlayerWork* pw) {
    if (pw->hitstop_next) {
        o->hitstop = pw->hitstop_next;
        pw->hitstop_next = 0;
    }
    if (pw->shake_next) {
        o->shake_count = pw->shake_next;
        pw->shake_next = 0;
    }
}

// ---- Slides -------------------------------------------------------------------------------------

void drSlideStart(PlayerWork* pw, int32_t table) {
    // Chooses the pattern from slide strength and depth. Strength 2 with depth difference 5 gives
    // pattern 2 in table 0, which is 12 pixels, and pattern 3 in table 1, which is 24. Rows above
    // 7 share the last row, and a depth outside 0 to 7 takes the nearest column.
    int32_t row = pw->hit_slide, col = anim_depth_diff(pw);
    if (row > 7) row = 7;
    if (col < 0) col = 0;
    if (col > 7) col = 7;
    pw->slide_ptr = slide_patterns.pattern[slide_select[table][row][col]];
}

// Offset of the slide pointer within the whole pattern block, or -1 for a null pointer or one that
// lies elsewhere. The low five bits are the frame within a pattern and the rest selects the
// pattern.
int32_t drSlideIndex(const PlayerWork* pw) {
    if (!pw->slide_ptr) return -1;
    const int8_t* base = &slide_patterns.pattern[0][0];
    const std::ptrdiff_t i = pw->slide_ptr - base;
    return i >= 0 && i < std::ptrdiff_t(sizeof slide_patterns.pattern) ? int32_t(i) : -1;
}

// The step under the pattern pointer, then the pointer moves on (it stays on the last step).
int32_t drSlideNext(PlayerWork* pw) {
    const int32_t i = drSlideIndex(pw);
    if (i < 0) return 0;
    const int32_t v = pw->slide_ptr[0];
    // Stops at entry 31 of the present pattern; one more step would run into the first and fastest
    // entry of the next pattern.
    if ((i & 31) != 31) ++pw->slide_ptr;
    return v;
}

void drSlideStep(PlayerWork* pw) {
    const int32_t v = drSlideNext(pw);
    pw->x += (pw->hit_dir ? v : -v) * 65536;
}

void drSlideDust(PlayerWork* pw) {
    const int32_t i = drSlideIndex(pw);
    if (i < 0) return;
    // Goes back to the start of the pattern, so the dust follows the strength of the whole slide
    // and not what is left of it. Pattern 3 adds up to 24 and raises none, pattern 4 (40) gives
    // row 0, pattern 5 (60) row 1, and patterns 6 and 7 (84 and 112) row 3.
    const int8_t* p = &slide_patterns.pattern[0][0] + (i & ~31);
    int32_t sum = 0;
    for (int32_t k = 0; k < 32; ++k) sum += p[k];
    if (sum < 0) sum = -sum;
    if (sum < 32) return;
    const int16_t row = int16_t(sum >= 80 ? 3 : (sum - 32) / 16);
    effect_a6_spawn(pw, row);
}

// ---- Pushes, lying, landing ---------------------------------------------------------------------

void drPushNear(PlayerWork* pw, bool air) {
    // Turns push_on on when the opponent is near enough and never turns it off.
    // damage_action_reset clears it at the start of the frame, so an action has to call this on
    // each frame that should push.
    const PlayerWork& o = drOpp(pw);
    int32_t d = drIpart(pw->x) - drIpart(o.x);
    if (d < 0) d = -d;
    const bool rising = pw->vy > 0;
    bool on = false;
    if (pw->hit_flags & 8) {
        // With flag 8 the distance counts on the ground as well: up to 128 pixels there, and in
        // the air 160 while rising but 96 once falling.
        on = !air ? d <= 128 : d <= (rising ? 160 : 96);
    } else if ((pw->hit_flags & 1) && !(o.char_id == 0 && o.anim_row == 5 && o.anim_col == 59)) {
        // With flag 1 alone a grounded fighter is pushed at any distance, while one in the air
        // needs 128 pixels when rising and 80 otherwise.
        on = !air || d <= (rising ? 128 : 80);
    }
    if (on) pw->push_on = 1;
}

// Speeds are relative to the facing, so the sign is mirrored for facing 0: a positive vx gives +1
// with facing 1 and -1 with facing 0. No speed gives 0 and hence no drift.
int32_t drMotionSign(const PlayerWork* pw) {
    if (pw->vx == 0) return 0;
    const int32_t s = pw->vx > 0 ? 1 : -1;
    return pw->facing ? s : -s;
}

// Lets the animation steer the lying fighter: event 1 moves it by its speed, event 2 drifts it
// half a pixel along its motion, and event 5 a quarter pixel and opens the quick stand. It acts on
// the current frame's event, so it is called after the animation has been stepped.
void drLyingEvents(PlayerWork* pw) {
    switch (pw->frame.anim_event) {
        case 1:
            obj_move_facing(pw);
            break;
        case 2:
            pw->x += drMotionSign(pw) * 32768;
            break;
        case 5: {
            // The quick stand needs recover_ok, life left, no knock-out, no dizziness and an
            // undecided round, and rule bit 9 turns it off altogether.
            if (!(pw->rules_b & (1u << 9)) && pw->recover_ok && !pw->ko && !drDizzy(pw) &&
                pw->vitality > 0 && !gs().round_decided) {
                static const int16_t kQuick[4] = {13, 12, 12, 13};
                // Equal facings (index 0 or 3) select action 13, and differing ones (index 1 or 2)
                // select action 12.
                pw->R_No[2] = kQuick[(pw->facing_wanted + 2 * pw->facing) & 3];
                pw->R_No[3] = 0;
                sa_gauge_add_3(pw);
                if (gs().damage_hooks.count_quick_stand) gs().damage_hooks.count_quick_stand(pw);
            }
            pw->x += drMotionSign(pw) * 16384;
            break;
        }
        default:
            break;
    }
}

// Runs once, on the frame the fighter touches down: it stops the fall, keeps a part of the x speed
// for the slide and applies the damage held back for the landing. A divisor of 3 turns 6 pixels a
// frame into 2; a divisor below 1 counts as 1.
void drLanded(PlayerWork* pw, int16_t divisor) {
    pw->ax = pw->ay = 0;
    pw->stop_x = pw->stop_y = 0;
    pw->vy = 0;
    pw->vx /= divisor > 0 ? divisor : 1;
    if (pw->recover_timer) pw->recover_on = 1;
    damage_apply_land(pw);
    effect_spawn(0x6b, pw, 0);
    drLyingEvents(pw);
}

// Holds recover_on up for as long as the recovery window is set and no recovery has been accepted
// yet.
void drRecoverOnKeep(PlayerWork* pw) {
    if (pw->recover_timer && !pw->recover_ok) pw->recover_on = 1;
}

void drAnimLying(PlayerWork* pw) {
    anim_step(pw);
    drLyingEvents(pw);
}

// Events 64 and 255 release act_state. damage_action_reset puts it back to 3 each frame, so it is
// 0 only on frames that still show one of these events.
void drAnimEnd(PlayerWork* pw) {
    anim_step(pw);
    if (pw->frame.anim_event == 64 || pw->frame.anim_event == 255) pw->act_state = 0;
}

// ---- Launches -----------------------------------------------------------------------------------

constexpr int32_t kDrLaunchCols = 20;

int16_t drMinHeight(const PlayerWork* pw) {
    static const int16_t kMin[4] = {16, 24, 32, 40};
    (void)pw;
    return kMin[drLevel(pw)];
}

// Frames the flight is aimed to last, by launch column and hit level. Column 1 is the short one,
// with 12 frames at level 2 where the others take 30; a column outside the table uses column 0.
int16_t drAimFrames(const PlayerWork* pw) {
    static const int16_t kAim[kDrLaunchCols][4] = {
        {22, 26, 30, 34}, {8, 10, 12, 14},  {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34},
        {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34},
        {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34},
        {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}, {22, 26, 30, 34}};
    const int32_t c = drCol(pw);
    return kAim[c >= 0 && c < kDrLaunchCols ? c : 0][drLevel(pw)];
}

enum DrAim { kDrNoAim, kDrAimFloor, kDrAimBack };

void drRaiseToMin(PlayerWork* pw) {
    if (drIpart(pw->y) < drMinHeight(pw)) pw->y = int32_t(drMinHeight(pw)) << 16;
}

void drLaunch(PlayerWork* pw, int16_t col, DrAim aim) {
    // The height has to be read before drRaiseToMin changes it. A fighter hit at height 5 with
    // level 1 is lifted to 24, and kDrAimBack still aims the flight back to 5.
    const int16_t present = int16_t(drIpart(pw->y));
    anim_set(pw, kDrRowAir, col);
    drRaiseToMin(pw);
    obj_vel_load_received(pw);
    if (aim != kDrNoAim) obj_aim_to_y(pw, drAimFrames(pw), aim == kDrAimFloor ? 0 : present);
}

// A new airborne animation with the attacker's movement, aimed back to the present height.
void drRelaunch(PlayerWork* pw, int16_t col) {
    const int16_t present = int16_t(drIpart(pw->y));
    anim_set(pw, kDrRowAir, col);
    obj_vel_load_received(pw);
    obj_aim_to_y(pw, drAimFrames(pw), present);
}

// Needs both a parts number from the hit and an installed hook; otherwise nothing is shown.
void drParts(PlayerWork* pw) {
    if (pw->hit_parts && gs().damage_hooks.parts)
        gs().damage_hooks.parts(pw, pw->hit_parts, pw->anim_hdr_a);
}

// ---- Air knock-back -----------------------------------------------------------------------------

bool drAirKnockback(PlayerWork* pw) {
    // Gives an airborne fighter the speeds of the hit while keeping a share of its own vertical
    // motion. It returns true when the fighter is so close to the floor that drAirSlide should
    // turn the reaction into a ground slide; the old speeds are saved first because the load
    // replaces them.
    const int32_t vy0 = pw->vy, ay0 = pw->ay;
    if (drIpart(pw->y) < 8 && vy0 <= 0) return true;
    obj_vel_load_received(pw);
    const int32_t level = drLevel(pw);
    const int16_t present = int16_t(drIpart(pw->y));
    if (level == 0) {
        // The weakest level pushes x at 120 per cent and leaves the fighter's own jump alone,
        // except that a fall is slowed to 60 per cent. Dividing before multiplying keeps the
        // product small and gives up only the remainder.
        pw->vx = pw->vx / 100 * 120;
        pw->ay = ay0;
        pw->vy = vy0 < 0 ? vy0 / 100 * 60 : vy0;
    } else {
        // By direction class: x and y speed in per cent, the aim's frame-count row (-1 none),
        // the per cent of the kept y speed added and a constant added.
        struct Adjust {
            int16_t vx, vy, aim, keep;
            int32_t add;
        };
        static const Adjust kAdjust[5] = {{80, 120, 0, 60, 0},
                                          {75, 100, 1, 35, 0},
                                          {70, 80, 2, 20, 0},
                                          {80, 100, -1, 10, -65536},
                                          {90, 100, -1, 0, -2 * 65536}};
        static const uint8_t kClass[32] = {0, 0, 0, 1, 1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                                           4, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 0, 0};
        static const int16_t kAim[3][3] = {{19, 23, 27}, {15, 18, 21}, {12, 14, 16}};
        // The direction the loaded speeds lead to within 5 frames picks one of five classes; the
        // mask keeps the direction inside the 32 entries.
        const Adjust& a = kAdjust[kClass[obj_predict_dir(pw, 5) & 31]];
        pw->vx = pw->vx / 100 * a.vx;
        if (a.vy != 100) pw->vy = pw->vy / 100 * a.vy;
        // Level is 1 to 3 here because level 0 was handled above, hence the minus one. Class 1 at
        // level 2 aims for 18 frames.
        if (a.aim >= 0) obj_aim_to_y(pw, kAim[a.aim][level - 1], present);
        // Comes after the aim, so the old motion bends the aimed arc and is not replaced by it. In
        // class 1 an old fall of 2 pixels a frame adds about 0.7 downwards.
        pw->vy += vy0 / 100 * a.keep + a.add;
    }
    return drIpart(pw->y) < 12 && obj_predict_y(pw, 3) <= 0;
}

// ---- Damage actions -----------------------------------------------------------------------------

void drAction(PlayerWork* pw);

// Step 0 starts the fall, step 1 plays it up to event 255 and step 2 waits. ko_fall_trigger and
// drSlideDown enter at step 1 with an animation of their own.
void drKnockDown(PlayerWork* pw) {
    pw->base_prio = 30;
    switch (pw->R_No[3]) {
        case 0:
            drProtectReset(pw);
            anim_set(pw, kDrRowStand, drCol(pw));
            pw->R_No[3] = 1;
            break;
        case 1:
            anim_step(pw);
            if (pw->frame.anim_event == 255) pw->R_No[3] = 2;
            break;
        case 2:
            break;  // the input decisions choose revival or lying
        default:
            drAnimLying(pw);
            break;
    }
}

void drFlinch(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            drProtectReset(pw);
            obj_vel_clear(pw);
            anim_set(pw, kDrRowStand, drCol(pw));
            pw->R_No[3] = 1;
            break;
        case 1:
            anim_step(pw);
            if (pw->frame.anim_event == 1) {
                obj_move_facing(pw);
                obj_vel_accel(pw);
            }
            break;
        case 2:
            anim_step(pw);
            if (pw->frame.anim_event == 1) {
                obj_move_facing(pw);
                // The event is cleared as the step changes, so the fall does not begin with a used
                // event still set; obj_fall_and_land then leads to step 4 on landing.
                pw->frame.anim_event = 0;
                pw->R_No[3] = 3;
            }
            break;
        case 3:
            obj_fall_and_land(pw, 4);
            break;
        default:
            drAnimEnd(pw);
            break;
    }
}

// The first slide frame: the length, the loop, the first step; then the slide frames.
void drSlideBegin(PlayerWork* pw, int16_t length, bool dust) {
    if (dust) drSlideDust(pw);
    pw->react_timer = length;
    anim_loop_back_now(pw);
    drSlideStep(pw);
    pw->R_No[3] = 2;
}

// Counts the slide length down; at its end the animation loops back and the slide is over.
void drSlideCount(PlayerWork* pw) {
    if (--pw->react_timer > 0) return;
    anim_loop_back_now(pw);
    pw->R_No[3] = 3;
}

void drSlideFrames(PlayerWork* pw) {
    drSlideStep(pw);
    anim_step(pw);
    drSlideCount(pw);
}

void drGroundSlide(PlayerWork* pw) {
    static const uint8_t kClass[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    static const int16_t kLen[4] = {8, 11, 14, 16};
    pw->act_state = 0;
    // Indexed by the action number: action 4 gives 1, action 5 gives 2 and action 10 gives 7. The
    // gaps at 7 and 11 match the 4 and 8 that drAirSlide sets itself.
    pw->react_class = kClass[pw->R_No[2]];
    drPushNear(pw, false);
    switch (pw->R_No[3]) {
        case 0:
            drFacingFromHitDir(pw);
            drHalveShake(pw);
            anim_set(pw, kDrRowStand, drCol(pw));
            drSlideStart(pw, 0);
            drProtectReset(pw);
            pw->R_No[3] = 1;
            break;
        case 1:
            drSlideBegin(pw, kLen[drLevel(pw)], true);
            break;
        case 2:
            drSlideFrames(pw);
            break;
        default:
            anim_step(pw);
            break;
    }
}

void drAirSlide(PlayerWork* pw) {
    static const int16_t kLen[4] = {12, 15, 18, 20};
    pw->act_state = 0;
    pw->react_class = pw->R_No[2] == 7 ? 4 : 8;
    switch (pw->R_No[3]) {
        case 0:
            drFacingFromHitDir(pw);
            if (drAirKnockback(pw)) {
                pw->R_No[2] = 5;
                // The row must change together with the action, because the ground slide reads its
                // column from the row. R_No[3] is still 0, so drAction starts action 5 from its
                // first step in this same frame.
                react_row_set(pw, 5);
                pw->y = 0;
                drAction(pw);
                return;
            }
            drHalveShake(pw);
            anim_set(pw, kDrRowStand, drCol(pw));
            drProtectReset(pw);
            pw->R_No[3] = 1;
            break;
        case 1:
            pw->react_timer = kLen[drLevel(pw)];
            drSlideStart(pw, 0);
            anim_loop_back_now(pw);
            pw->R_No[3] = 2;
            break;
        case 2:
            obj_fall_and_land(pw, 3);
            if (pw->R_No[3] == 3) {
                // Landing continues as ground slide 5 in its step 2, skipping the start, with the
                // time and the pattern position that are left. The timer is kept at 1 or more so
                // that the slide gets at least one frame.
                if (pw->react_timer < 1) pw->react_timer = 1;
                pw->R_No[2] = 5;
                pw->R_No[3] = 2;
                drSlideDust(pw);
                break;
            }
            drPushNear(pw, true);
            // The value is thrown away on purpose: the flight moves by its speeds, but the pattern
            // has to advance so that a landing picks the slide up at the right, slower entry.
            drSlideNext(pw);
            if (--pw->react_timer <= 0) {
                // When the time runs out in the air the fighter leaves the damage category for
                // free action 38, entered at step 1; event and frame jump are cleared so nothing
                // from the reaction carries over.
                pw->R_No[1] = 0;
                pw->R_No[2] = 38;
                pw->R_No[3] = 1;
                pw->frame.anim_event = 0;
                pw->frame.frame_jump = 0;
                anim_loop_back_now(pw);
            }
            break;
        default:
            anim_step(pw);
            break;
    }
}

void drPieceSlide(PlayerWork* pw) {
    drPushNear(pw, false);
    switch (pw->R_No[3]) {
        case 0:
            drFacingFromHitDir(pw);
            pw->react_col = int16_t(drCol(pw) + drLevel(pw));
            anim_set(pw, kDrRowStand, pw->react_col);
            drSlideStart(pw, 1);
            drProtectReset(pw);
            drParts(pw);
            pw->R_No[3] = 1;
            break;
        case 1: {
            static const int16_t kLen[3][4] = {{8, 12, 16, 32}, {8, 13, 18, 32}, {8, 11, 14, 18}};
            // hit_extra takes precedence over the animation header. At level 3 the first two rows
            // last 32 frames, longer than any pattern moves, so the fighter stands still at the
            // end.
            const int32_t t = pw->hit_extra ? 2 : pw->anim_hdr_a == 32 ? 1 : 0;
            drSlideBegin(pw, kLen[t][drLevel(pw)], true);
            break;
        }
        case 2:
            drSlideFrames(pw);
            break;
        default:
            drAnimEnd(pw);
            break;
    }
}

// Pushes the fighter along the floor while the animation runs and ends at its first event, where
// down_land_slide divides the speed: by 4 for actions 14 and 15, by 2 for 21 and 22.
void drGroundKnockBack(PlayerWork* pw, int16_t divisor) {
    switch (pw->R_No[3]) {
        case 0:
            drHitDirFromAttacker(pw);
            pw->react_col = int16_t(drCol(pw) + drLevel(pw));
            anim_set(pw, kDrRowStand, pw->react_col);
            // Along the floor: the attacker's row gives the x motion only; nothing here lands a
            // rise again.
            obj_vel_load_received(pw);
            pw->vy = pw->ay = 0;
            pw->stop_y = 0;
            drProtectReset(pw);
            pw->R_No[3] = 1;
            break;
        case 1:
            anim_loop_back_now(pw);
            pw->R_No[3] = 2;
            [[fallthrough]];
        case 2:
            pw->push_on = 1;
            down_land_slide(pw, 3, divisor);
            break;
        default:
            drAnimLying(pw);
            break;
    }
}

// The air phase shared by the launches: step 1 loops back once, step 2 falls and lands.
void drLaunchAir(PlayerWork* pw, int16_t divisor, bool push_air, bool end_clears) {
    switch (pw->R_No[3]) {
        case 1:
            anim_loop_back_now(pw);
            pw->R_No[3] = 2;
            [[fallthrough]];
        case 2:
            if (push_air)
                drPushNear(pw, true);
            else
                pw->push_on = 1;
            down_land(pw, 3, divisor);
            break;
        default:
            if (end_clears)
                drAnimEnd(pw);
            else
                anim_step(pw);
            drLyingEvents(pw);
            break;
    }
}

void drLaunch16(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        drFacingFromHitDir(pw);
        drLaunch(pw, drCol(pw), kDrAimFloor);
        juggle_protect(pw);
        pw->R_No[3] = 1;
        return;
    }
    drLaunchAir(pw, 3, false, true);
}

void drAirSpin(PlayerWork* pw) {
    static const int16_t kHold[4] = {4, 6, 8, 10};
    switch (pw->R_No[3]) {
        case 0:
            drFacingFromHitDir(pw);
            drLaunch(pw, drCol(pw), kDrAimBack);
            juggle_protect(pw);
            pw->R_No[3] = 1;
            break;
        case 1:
            anim_loop_back_now(pw);
            pw->react_timer = kHold[drLevel(pw)];
            pw->R_No[3] = 2;
            [[fallthrough]];
        case 2:
            obj_fall_and_land(pw, 3);
            drPushNear(pw, true);
            // Frames whose first box entry is 0 also release act_state, although the fighter is
            // still in the air.
            if (pw->box[0] == 0) pw->act_state = 0;
            if (pw->R_No[3] == 3) {
                pw->act_state = 0;
                pw->air_wait = 7;
                if (pw->bonus) std::memset(pw->bonus, 0, sizeof *pw->bonus);
                break;
            }
            // Compares with exactly 0, so the animation loops back once; afterwards the timer runs
            // on below zero without effect.
            if (--pw->react_timer == 0) anim_loop_back_now(pw);
            // Recovers in the air once the fall is faster than 2 pixels a frame: -2.0 still reads
            // as -2, anything below it as -3. The fighter enters free action 23 at step 1 and
            // keeps its frame; bit 21 of rules_a prevents this.
            if (!(pw->rules_a & (1u << 21)) && drIpart(pw->vy) < -2) {
                const int32_t c = pw->char_id >= 0 && pw->char_id < 20 ? pw->char_id : 0;
                pw->R_No[1] = 0;
                pw->R_No[2] = 23;
                pw->R_No[3] = 1;
                anim_switch_keep_frame(pw, kDrRowFree, air_recovery_columns[c]);
            }
            pw->air_wait = 7;
            break;
        default:
            pw->act_state = 0;
            anim_step(pw);
            break;
    }
}

// The first air frame of the launches 18 and 19 and of the wall bounce: a player still standing
// whose opponent is knocked out spins in the air (action 17) instead of falling down.
bool drSpinWhenOpponentOut(PlayerWork* pw) {
    // Only step 1 qualifies, the first frame after the launch. The step stays 1, so on its next
    // frame drAirSpin begins with its own step 1 and sets its hold time.
    if (pw->R_No[3] != 1 || pw->ko || !drOpp(pw).ko) return false;
    pw->R_No[2] = 17;
    drRelaunch(pw, 0);
    return true;
}

// With pieces, the launch uses the hit direction already stored and aims back to the starting
// height; without them it takes the attacker's facing and aims at the floor.
void drLaunchPieces(PlayerWork* pw, bool pieces) {
    if (pw->R_No[3] == 0) {
        if (!pieces)
            drHitDirFromAttacker(pw);
        else
            drFacingFromHitDir(pw);
        drLaunch(pw, drCol(pw), pieces ? kDrAimBack : kDrAimFloor);
        juggle_protect(pw);
        if (pieces) drParts(pw);
        pw->R_No[3] = 1;
        return;
    }
    if (drSpinWhenOpponentOut(pw)) return;
    drLaunchAir(pw, 3, true, false);
}

// The flight is not aimed: the loaded speeds alone decide how long it lasts, after the fighter was
// lifted to the minimum height for its level.
void drShortLaunch(PlayerWork* pw, int16_t divisor) {
    if (pw->R_No[3] == 0) {
        drHitDirFromAttacker(pw);
        obj_vel_load_received(pw);
        drRaiseToMin(pw);
        anim_set(pw, kDrRowAir, drCol(pw));
        juggle_protect(pw);
        pw->R_No[3] = 1;
        return;
    }
    drLaunchAir(pw, divisor, true, false);
}

void drSlideDown(PlayerWork* pw) {
    static const int16_t kLen[4] = {8, 12, 16, 32};
    switch (pw->R_No[3]) {
        case 0: {
            drFacingFromHitDir(pw);
            drSlideStart(pw, 1);
            int16_t col = drCol(pw);
            // Column 68 switches to 69 when the fighter was caught in hurt slot 2 or 3, and in
            // that case the juggle count and timer are kept.
            if (col == 68 && (pw->hurt_slot == 2 || pw->hurt_slot == 3)) {
                col = 69;
            } else {
                drProtectReset(pw);
            }
            anim_set(pw, kDrRowStand, col);
            pw->R_No[3] = 1;
            break;
        }
        case 1:
            drSlideBegin(pw, kLen[drLevel(pw)], false);
            break;
        case 2:
            drSlideStep(pw);
            drSlideCount(pw);
            break;
        default:
            anim_step(pw);
            if (pw->frame.anim_event == 1) {
                // Event 1 passes on to the knock-down at step 1, which plays the running animation
                // to its end without starting a new one.
                pw->R_No[2] = 0;
                pw->R_No[3] = 1;
            }
            break;
    }
}

int16_t drDizzyTime(const PlayerWork* pw) {
    return dizzy_duration(pw->last_hit_move, random_64());
}

void drDizzyAction(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        anim_set(pw, kDrRowStand, drCol(pw));
        if (pw->stun) {
            // The flag only requested this action; from here dizzy_time measures the state, and
            // with the flag down drApply can gather stun again.
            pw->stun->dizzy = 0;
            pw->stun->dizzy_time = drDizzyTime(pw);
        }
        drProtectReset(pw);
        if (pw->bonus) std::memset(pw->bonus, 0, sizeof *pw->bonus);
        attack_bonus_refund(&drOpp(pw), pw);
        if (gs().damage_hooks.count_dizzy) gs().damage_hooks.count_dizzy(&drOpp(pw));
        pw->R_No[3] = 1;
        return;
    }
    if (pw->stun) {
        // Once the round is decided, at most 48 frames of dizziness remain.
        if (gs().round_decided && pw->stun->dizzy_time > 48) pw->stun->dizzy_time = 48;
        pw->stun->dizzy_time = int16_t(pw->stun->dizzy_time - pw->press_weight / 2);
    }
    static const uint8_t kSpeed[7] = {1, 2, 3, 3, 4, 4, 5};
    const int32_t w = pw->press_weight / 2;
    const int32_t n = w < 0 ? 1 : w < 7 ? kSpeed[w] : 5;
    // Button presses shorten the dizziness and speed the animation up together: a press_weight of
    // 6 gives w = 3, which takes 3 off the time and steps the animation 3 times. A weight of 14 or
    // more gives 5 steps.
    for (int32_t i = 0; i < n; ++i) anim_step(pw);
    ko_fall_trigger(pw);
    pw->frame.frame_sound = 0;
}

void drFlyingLaunch(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        drLaunch(pw, drCol(pw), kDrAimFloor);
        pw->ay = pw->ay / 10 * 8;
        // An x_speed8 of 2 gives 1.5 pixels a frame. A value of 1 would give 0.75, whose whole
        // part is 0, and is raised to 1.
        int32_t vx = int32_t(pw->x_speed8) * 65536 / 4 * 3;  // pixels a frame, in 16.16
        if (drIpart(vx) < 1) vx = 1 << 16;
        if (drIpart(vx) > 4) vx = 4 << 16;
        pw->vx = vx;
        pw->ax = 0;
        juggle_protect(pw);
        // Starts at step 2 and so passes over the loop-back that drLaunchAir does in step 1.
        pw->R_No[3] = 2;
        return;
    }
    const int16_t before = pw->R_No[3];
    drLaunchAir(pw, 3, true, false);
    // Comparing the step before and after catches the landing frame alone, so character 8 turns
    // round once.
    if (before == 2 && pw->R_No[3] == 3 && pw->char_id == 8) pw->facing ^= 1;
}

void drFloorStagger(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        pw->react_col = int16_t(drCol(pw) + drLevel(pw));
        anim_set(pw, kDrRowStand, pw->react_col);
        obj_vel_load_received(pw);
        pw->vy = pw->ay = 0;
        pw->stop_y = 0;
        drProtectReset(pw);
        pw->R_No[3] = 1;
        return;
    }
    drAnimLying(pw);
    // Tested after drAnimLying because a quick stand sets the step to 0 there, and this must not
    // overwrite it.
    if (pw->R_No[3] == 1) {
        anim_loop_back_now(pw);
        pw->R_No[3] = 2;
    }
}

void drPopUp(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            drLaunch(pw, drCol(pw), kDrAimBack);
            juggle_protect(pw);
            pw->R_No[3] = 1;
            break;
        case 1:
            drPushNear(pw, true);
            down_land(pw, 2, 3);
            break;
        default:
            drAnimLying(pw);
            break;
    }
}

// Box index n with box row n of the player's box table, the box pointers refreshed.
void drShowBoxRow(PlayerWork* pw, uint16_t n) {
    pw->frame.frame_box = n;
    // Without a box row the old boxes stay, yet the frame's box index has changed and the pointers
    // are refreshed all the same.
    if (const uint8_t* row = anim_table_row(pw->box_table, n * uint32_t(sizeof pw->box),
                                            sizeof pw->box))
        std::memcpy(pw->box, row, sizeof pw->box);
    obj_update_data_ptrs(pw);
}

// The still frame of a player put into position: the row's part row and picture (0 keeps the
// picture shown), box index 0 with the first box row, no event, held 250 frames.
void drThrownFrame(PlayerWork* pw) {
    const ThrownPos& t = thrown_pos_of(pw->char_id, pw->throw_pos_row);
    pw->frame.frame_part = t.part;
    if (t.sprite) pw->frame.sprite = t.sprite;
    pw->frame.anim_event = 0;
    pw->frame.anim_wait_b = 250;
    drShowBoxRow(pw, 0);
}

void drThrownPos(PlayerWork* pw) {
    // The third entry of the row names the action that follows the hold; it is read first, since
    // drAction may change the row.
    const int16_t next = drRow(pw)[2];
    if (pw->R_No[3] == 0) {
        if (pw->target3) pw->hit_dir = pw->target3->facing;
        if (pw->hurt_slot > 2) {
            pw->R_No[2] = next;
            // Skips the hold and starts the next action from its step 0 at once. The test for 29
            // keeps this action from calling itself without end.
            if (next != 29) drAction(pw);
            return;
        }
        if (const ObjWork* a = pw->target3) {
            const ThrownPos& t = thrown_pos_of(pw->char_id, pw->throw_pos_row);
            const int32_t dx = int32_t(t.x) << 16;
            // The offset is mirrored with the thrower: an x of -40 puts the fighter 40 pixels to
            // the +x side of a thrower with facing 1 and to the -x side for facing 0.
            pw->x = a->facing ? a->x - dx : a->x + dx;
            pw->y = a->y + (int32_t(t.y) << 16);
            pw->facing = uint8_t((t.facing + a->facing) & 1);
        }
        drThrownFrame(pw);
        pw->R_No[3] = 1;
        return;
    }
    pw->R_No[2] = next;
    // Enters the next action at step 2, past its start, so the lines below do that work
    // themselves: animation, speeds, minimum height and juggle count.
    pw->R_No[3] = 2;
    anim_set(pw, kDrRowAir, drCol(pw));
    anim_loop_back_now(pw);
    drRaiseToMin(pw);
    obj_vel_load_received(pw);
    if (next == 18) obj_aim_to_y(pw, drAimFrames(pw), int16_t(drIpart(pw->y)));
    juggle_protect(pw);
    if (next != 29) drAction(pw);
}

void drWallBounce(PlayerWork* pw) {
    if (pw->R_No[3] == 0) {
        drHitDirFromAttacker(pw);
        drLaunch(pw, drCol(pw), kDrAimFloor);
        pw->R_No[3] = 1;
        return;
    }
    if (drSpinWhenOpponentOut(pw)) return;
    const int16_t before = pw->R_No[3];
    drLaunchAir(pw, 3, true, false);
    // Bounces only if the flight was still going on before this frame and goes on after it, the
    // fighter is above the floor and an edge has pushed it back.
    if (before > 2 || pw->R_No[3] != 2 || drIpart(pw->y) <= 0 || !pw->edge_pushed) return;
    pw->R_No[2] = 18;
    pw->R_No[3] = 1;
    pw->hit_row = int16_t(pw->hit_row + 1);
    pw->recv_row = pw->hit_row;
    // The bounce continues as action 18 in the column given by the row's third entry. hit_row and
    // recv_row are moved on one row beforehand because drRelaunch loads the received motion.
    drRelaunch(pw, drRow(pw)[2]);
    juggle_protect(pw);
    drParts(pw);
    pw->hitstop = 3;
    pw->shake_count = 0;
    gs().screen_shake = 6;
    effect_b7_spawn(pw, 1);
    damage_apply_land(pw);
}

void drGroundBounce(PlayerWork* pw) {
    switch (pw->R_No[3]) {
        case 0:
            drHitDirFromAttacker(pw);
            // Lifts a fighter on the floor by one pixel, so that the fall starts above the ground.
            if (drIpart(pw->y) < 1) pw->y = 1 << 16;
            anim_set(pw, kDrRowAir, 10);
            obj_vel_load_received(pw);
            juggle_protect(pw);
            pw->R_No[3] = 1;
            break;
        case 1:
            anim_loop_back_now(pw);
            pw->R_No[3] = 2;
            [[fallthrough]];
        case 2:
            drPushNear(pw, true);
            down_land(pw, 3, 3);
            if (pw->R_No[3] == 3) {
                pw->end_wait = 10;
                drShowBoxRow(pw, 1);
            }
            break;
        default:
            // Steps the animation on odd counts only, which is half speed. From 10 the wait lasts
            // 11 frames with 5 animation steps, and the last of them launches the fighter again.
            if (pw->end_wait & 1) anim_step(pw);
            drShowBoxRow(pw, 1);
            if (--pw->end_wait < 0) {
                drRelaunch(pw, 17);
                ++pw->loop_mark;  // the loop starts one entry on
                anim_loop_back_now(pw);
                pw->R_No[2] = 18;
                pw->R_No[3] = 2;
                juggle_protect(pw);
            }
            break;
    }
}

// Expects an action number, not a reaction row. Some actions change R_No[2] and call back in here
// to start the next action within the same frame.
void drAction(PlayerWork* pw) {
    switch (pw->R_No[2]) {
        case 0:
            drKnockDown(pw);
            break;
        case 1:
        case 2:
        case 3:
            drFlinch(pw);
            break;
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 10:
            drGroundSlide(pw);
            break;
        case 7:
        case 11:
            drAirSlide(pw);
            break;
        case 12:
        case 13:
            drPieceSlide(pw);
            break;
        case 14:
        case 15:
            drGroundKnockBack(pw, 4);
            break;
        case 16:
            drLaunch16(pw);
            break;
        case 17:
            drAirSpin(pw);
            break;
        case 18:
            drLaunchPieces(pw, true);
            break;
        case 19:
            drLaunchPieces(pw, false);
            break;
        case 20:
            drShortLaunch(pw, 4);
            break;
        case 21:
        case 22:
            drGroundKnockBack(pw, 2);
            break;
        case 23:
            drShortLaunch(pw, 2);
            break;
        case 24:
            drSlideDown(pw);
            break;
        case 25:
            drDizzyAction(pw);
            break;
        case 26:
            drFlyingLaunch(pw);
            break;
        case 27:
            drFloorStagger(pw);
            break;
        case 28:
            drPopUp(pw);
            break;
        case 29:
            drThrownPos(pw);
            break;
        case 30:
            drWallBounce(pw);
            break;
        case 31:
            drGroundBounce(pw);
            break;
        default:
            break;  // not a damage action: the player stays where it is
    }
}

void drReactionSelect(PlayerWork* pw) {
    // Mode 2 drops the damage altogether and resumes the interrupted action; mode 1 below counts
    // the damage first and resumes only if the blow did not make the fighter dizzy.
    if (pw->dmg_mode == 2) {
        pw->damage = 0;
        counter_switch(pw, pw->target3);
        return;
    }
    // Has to come before the choice of the row, because it decides whether this blow knocks the
    // fighter out or makes it dizzy.
    damage_apply_react(pw);
    int16_t r = pw->R_No[2];
    if (r == 88) r = obj_vel_load_dir_a(pw);
    // Row 88 survives only if the fighter is not dizzy and the opponent has bit 25 of rules_a;
    // otherwise it becomes row 91.
    if (r == 88 && (drDizzy(pw) || !(drOpp(pw).rules_a & (1u << 25)))) r = 91;
    if (pw->ko) {
        r = ko_reaction(r, pw->hit_level);
        // Of the rows ko_reaction returns, 36, 39, 40, 65 and 66 fall in this range and are
        // replaced by one chosen from the direction; row 70 stays.
        if (r >= 20 && r <= 87 && r != 70) r = obj_vel_load_dir_b(pw);
    }
    if (pw->dmg_mode == 1) {
        if (!drDizzy(pw)) {
            counter_switch(pw, pw->target3);
            return;
        }
        pw->dmg_mode = 0;
    }
    react_row_set(pw, r);
    pw->R_No[2] = drRow(pw)[0];
    // Brings the pending stop one frame nearer to zero from either side: 8 becomes 7 and -8
    // becomes -7.
    if (pw->hitstop_next > 0)
        --pw->hitstop_next;
    else if (pw->hitstop_next < 0)
        ++pw->hitstop_next;
}

enum DrApply { kDrPlain, kDrReact, kDrLand };

// Counts the pending damage and stun once. A fighter already knocked out takes nothing more, and
// the landing variant acts only if damage is pending; both values are cleared at the end whatever
// happened, so a second call in the same frame adds nothing.
void drApply(PlayerWork* pw, DrApply how) {
    const int32_t side = pw->number & 1;
    const bool land = how == kDrLand;
    if (!pw->ko && (!land || pw->damage)) {
        const bool first_frame =
            pw->R_No[1] == 1 && pw->R_No[3] == 0 && pw->R_No[2] >= 0 && pw->R_No[2] <= 11;
        if (pw->damage && (land || !first_frame) && pw->target3)
            score_add(pw->target3, pw->score_no);
        if (how != kDrPlain) sa_gauge_add_on_guard(pw);
        if (!land) {
            pw->dmg_last = pw->dmg_mode ? pw->damage : 0;
            pw->dmg_add_mode = 0;
        }
        // Placed after score and gauge, so in this mode the blow still earns both while the
        // vitality stays as it is.
        if (gs().side_vital_mode[side] == 5) pw->damage = 0;
        const int16_t before = pw->vitality;
        pw->vitality = int16_t(pw->vitality - pw->damage);
        // For a blow with hit_from -1, missing by one or two points does not knock out: vitality
        // 10 less 11 is -1 and becomes 0, whereas 10 less 13 is -3 and does.
        if (!land && pw->hit_from == -1 && before > 0 && (pw->vitality == -1 || pw->vitality == -2))
            pw->vitality = 0;
        if (pw->no_ko && pw->vitality < 0) pw->vitality = 0;
        if (pw->vitality < 0) {
            // A knock-out is a vitality below zero, stored as -1; a fighter with exactly 0 is
            // still in the fight. ko_fall_trigger relies on the same sign.
            pw->vitality = -1;
            pw->ko = 1;
            gs().ko_happened = 1;
            if (!land && pw->hit_from != -1) pw->ko_mark = 1;
            if (!gs().ko_slow_started) {
                ko_slow_start();
                gs().ko_slow_started = 1;
            }
        } else if (pw->stun && !pw->stun->dizzy) {
            pw->stun->value += int32_t(pw->stun_add) << 16;
            // The stun builds up in 16.16, but only its whole part is compared with the limit. A
            // blow that knocks out adds no stun, and neither does one against a fighter whose
            // dizzy flag is set.
            if ((pw->stun->value >> 16) >= pw->stun->limit) {
                pw->stun->value = 0;
                pw->stun->dizzy = 1;
            }
        }
    }
    if (gs().play_type == 3 && side == gs().dummy_side && gs().damage_hooks.damage_display)
        gs().damage_hooks.damage_display(pw->damage, pw->stun_add, pw->combo_flag);
    pw->damage = 0;
    pw->stun_add = 0;
}

}  // namespace

// Installs the damage category, the per-frame damage step and the knock-out decision in the game
// state; before this call the hooks do not lead here.
void damage_react_link() {
    gs().fighter_hooks.category[1] = damage_category;
    // The frame's damage step runs only after the hit check reported a contact.
    gs().fighter_hooks.damage_apply = [](PlayerWork* pw) {
        const uint8_t bit = uint8_t(1u << (pw->number & 1));
        if (!(gs().hit_reported & bit)) return;
        // Clears this side's bit only, so each reported contact is counted once and the other
        // fighter's report remains.
        gs().hit_reported = uint8_t(gs().hit_reported & ~bit);
        damage_apply(pw);
    };
    gs().decision_fn[size_t(Decide::KoFall)] = [](PlayerWork& pw, int) {
        return int(ko_fall_trigger(&pw));
    };
}

void damage_category(PlayerWork* pw) {
    damage_action_reset(pw);
    if (pw->R_No[3] == 0) {
        drReactionSelect(pw);
        // Opens the recovery window with 6 unless one of the 0x980 bits is set; with 0, the
        // landing code never raises recover_on.
        pw->recover_timer = (pw->ko_flags & 0x980) ? 0 : 6;
        pw->recover_on = pw->recover_ok = 0;
        action_scratch_clear(pw->number & 1);
    }
    // counter_switch left mode 9 and put the interrupted action back into R_No, so no damage
    // action may run on this frame. Otherwise the category is checked again, since the selection
    // may have changed it.
    if (pw->dmg_mode == 9)
        pw->dmg_mode = 0;
    else if (pw->R_No[1] == 1)
        damage_action(pw);
    // Comes after the action, because a slide halves the pending shake in its step 0 and the
    // halved value should be the one that starts.
    drPendingStopApply(pw, pw);
}

void damage_action(PlayerWork* pw) {
    drAction(pw);
}

// Sets the defaults for the frame, which the action then overrides where it needs to, as with
// act_state, base_prio and push_on. The hold flag survives step 0 and is cleared from the next
// step on.
void damage_action_reset(PlayerWork* pw) {
    pw->base_prio = pw->def_prio;
    pw->jump_kind = 0;
    pw->act_state = 3;
    pw->react_class = 0;
    pw->pushing = pw->push_pass = 0;
    pw->collide = 1;
    pw->push_on = 0;
    pw->special_first = 0;
    if (pw->sa_gauge) pw->sa_gauge->use_signal = pw->sa_gauge->full_signal = 0;
    pw->special_air = pw->special_lock_on = pw->throw_escaped = 0;
    pw->freeze_end_call = pw->high_cancel = pw->push_immune = 0;
    if (pw->R_No[3] != 0) pw->hold = 0;
}

void damage_apply(PlayerWork* pw) {
    drApply(pw, kDrPlain);
}
void damage_apply_react(PlayerWork* pw) {
    drApply(pw, kDrReact);
}
void damage_apply_land(PlayerWork* pw) {
    drApply(pw, kDrLand);
}

// Returns the fighter to the action it was in before the hit, free of stop and shake, and gives
// the stop to the attacker instead. An atk_hitstop of 12 freezes the attacker for 12 with a shake
// of 6.
void counter_switch(PlayerWork* pw, ObjWork* attacker) {
    pw->R_No[1] = pw->R_No_save[0];
    pw->R_No[2] = pw->R_No_save[1];
    pw->R_No[3] = pw->R_No_save[2];
    anim_resume_saved_b(pw);
    pw->hitstop = pw->shake_count = pw->hitstop_next = pw->shake_next = 0;
    pw->dmg_mode = 9;
    if (PlayerWork* a = player_of(attacker)) {
        a->hitstop_next = a->shake_next = 0;
        a->hitstop = pw->atk_hitstop;
        a->shake_count = int16_t(pw->atk_hitstop / 2);
    }
}

// Gives a fighter the motion, slide or pieces that belong to the start of its action without
// restarting the animation. R_No[2] must already be an action number, and the cases follow step 0
// of each action, such as the aim to the floor for 16, 19 and 30.
void damage_release_setup(PlayerWork* pw) {
    const int16_t present = int16_t(drIpart(pw->y));
    switch (pw->R_No[2]) {
        case 12:
        case 13:
            drSlideStart(pw, 1);
            drParts(pw);
            break;
        case 14:
        case 15:
        case 21:
        case 22:
        case 27:
            obj_vel_load_received(pw);
            pw->vy = pw->ay = 0;
            pw->stop_y = 0;
            break;
        case 16:
        case 19:
        case 30:
            obj_vel_load_received(pw);
            obj_aim_to_y(pw, drAimFrames(pw), 0);
            break;
        case 17:
        case 28:
        case 18:
            obj_vel_load_received(pw);
            obj_aim_to_y(pw, drAimFrames(pw), present);
            if (pw->R_No[2] == 18) drParts(pw);
            break;
        case 20:
        case 26:
        case 31: obj_vel_load_received(pw); break;
        case 23:
            if (pw->y < 0) pw->y = 0;
            obj_vel_load_received(pw);
            break;
        case 24:
            // The slide down is not resumed; the fighter goes on in the knock-down from step 1.
            pw->R_No[2] = 0;
            pw->R_No[3] = 1;
            break;
        default: break;
    }
}

// The pointer is valid afterwards in either case: a number outside the table selects row 0 and
// returns false.
bool react_row_set(PlayerWork* pw, int32_t n) {
    if (n < 0 || n >= kReactRows) {
        pw->move_row_ptr = react_rows.row[0];
        return false;
    }
    pw->move_row_ptr = react_rows.row[n];
    return true;
}

int32_t ko_fall_trigger(PlayerWork* pw) {
    if (pw->vitality >= 0) return 0;
    const bool winner =
        gs().round_decided && gs().round_result != 1 && gs().round_winner == (pw->number & 1);
    // The winner of a decided round is not made to fall: its vitality goes back to 0 and the
    // function reports that nothing started. Result 1 never counts as a win here.
    if (winner) {
        pw->vitality = 0;
        return 0;
    }
    pw->R_No[1] = 1;
    pw->R_No[2] = 0;
    // Enters the knock-down at step 1 because the animation in column 73 is set here; step 0 would
    // replace it with the column of the current row.
    pw->R_No[3] = 1;
    anim_set(pw, kDrRowStand, 73);
    drProtectReset(pw);
    pw->hitstop = pw->shake_count = pw->hitstop_next = pw->shake_next = 0;
    return 1;
}

void down_land(PlayerWork* pw, int16_t step, int16_t divisor) {
    obj_fall_and_land(pw, step);
    // The step equals the target only once the fall has ended, and callers stop calling after
    // that, so the landing work happens a single time.
    if (pw->R_No[3] == step) drLanded(pw, divisor);
    drRecoverOnKeep(pw);
}

void down_land_slide(PlayerWork* pw, int16_t step, int16_t divisor) {
    anim_step(pw);
    // There is no height to test on the floor, so the first animation event ends the push; until
    // then speed and acceleration carry the fighter on.
    if (pw->frame.anim_event == 0) {
        obj_move_facing(pw);
        obj_vel_accel(pw);
        return;
    }
    pw->R_No[3] = step;
    pw->stop_x = 0;
    pw->ax = 0;
    pw->vx /= divisor > 0 ? divisor : 1;
    if (pw->recover_timer) pw->recover_on = 1;
    damage_apply_land(pw);
    effect_spawn(0x6b, pw, 0);
    drLyingEvents(pw);
    drRecoverOnKeep(pw);
}

// Raises the count by the weight of the hit and looks the timer up. A count of 5 with hit kind 4
// becomes 5 + 7 = 12, which gives 1 under setting 0 and 11 under setting 2. Kind 7 starts again
// from 0, and kinds outside 0 to 7 leave the count as it is.
void juggle_protect(PlayerWork* pw) {
    static const uint8_t kAdd[7] = {1, 2, 3, 5, 7, 10, 15};
    if (pw->hit_kind == 7) {
        pw->combo_count = 0;
    } else if (pw->hit_kind >= 0 && pw->hit_kind < 7) {
        pw->combo_count = int16_t(pw->combo_count + kAdd[pw->hit_kind]);
    }
    // Keeps the count a valid column of the 16-entry rows.
    if (pw->combo_count > 15) pw->combo_count = 15;
    if (pw->combo_count < 0) pw->combo_count = 0;
    // The setting belongs to the opponent's side, not to the fighter being hit.
    const int32_t setting = gs().side_combo_protect[(pw->number & 1) ^ 1] & 3;
    pw->juggle_timer = juggle_protect_table[setting][pw->combo_count];
}

// Translates a reaction row into the one used for a knock-out. Level 0 mostly falls in place
// through row 17 or 18, and higher levels are thrown: row 34 gives 17 at level 0, 100 at level 1
// and 94 above. Fixed offsets move 42 to 103 and 69 to 105. Rows not listed give 0, the plain
// knock-down.
int16_t ko_reaction(int32_t r, int32_t level) {
    const bool l0 = (level & 3) == 0;
    if (r >= 16 && r <= 18) return int16_t(r);
    if (r == 19 || r == 88) return 91;
    if (r == 32 || r == 33) return l0 ? 17 : 100;
    if (r == 34 || r == 35) {
        if (l0) return 17;
        if ((level & 3) == 1) return 100;
        return r == 34 ? 94 : 95;
    }
    if (r == 36 || r == 39 || r == 40) return l0 ? 17 : int16_t(r);
    if (r == 37 || r == 41) return l0 ? 17 : 91;
    if (r == 38) return l0 ? 17 : 96;
    if (r >= 42 && r <= 44) return int16_t(r + 61);
    if (r == 64) return l0 ? 18 : 91;
    if (r == 65 || r == 66) return l0 ? 18 : int16_t(r);
    if (r >= 67 && r <= 69) return int16_t(r + 36);
    if (r == 70) return 70;
    if (r == 89 || r == 90) return int16_t(r + 12);
    if (r >= 91 && r <= 105) return int16_t(r);
    return 0;
}
