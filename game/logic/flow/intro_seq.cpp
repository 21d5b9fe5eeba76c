/*
 * Picks the entrance each fighter makes before a round and plays it frame by frame. intro_reset
 * clears the state the two sides share. It has to run before intro_seq_select, which maps own
 * character, opponent and stage to a placement record and has intro_place write position, facing
 * and sequence number. intro_seq_run is then called once per frame and moves the chosen sequence
 * on by its step counter, which lives in the player's R_No[3]. The sides wait for one another
 * through the per-side flag, signal, cue and wait bytes, and intro_progress counts the fighters
 * that report ready. intro_react is a separate small animation driver with its own step counter.
 */
#include "game/logic/flow/intro_seq.h"

#include <array>
#include <initializer_list>

#include "game/logic/effects/effect_pool.h"
#include "game/logic/effects/intro_effects.h"
#include "game/logic/effects/intro_extras.h"
#include "game/logic/effects/move_props.h"
#include "game/logic/flow/flow_bytes.h"
#include "game/logic/runtime/anim.h"
#include "game/logic/runtime/obj_motion.h"
#include "game/logic/runtime/random_stream.h"
#include "game/logic/runtime/sound.h"
#include "game/logic/state/game_state.h"

// Offsets are written for side 0, where negative means left of the centre, and intro_place mirrors
// them for side 1. The selection functions return plain indexes into this table, so inserting a
// record in the middle would shift them. Index 0 is the fallback, and index 24 is placed by
// introPlaceAside. Index 9, for example, starts 200 up and runs sequence 9.
const IntroRecord intro_record[kIntroRecords] = {
    {-88, 0, 0, 1, 0, 0},    {-88, 0, 0, 1, 1, 0},    {-88, 0, 0, 1, 2, 0},
    {-124, 0, 0, 1, 3, 12},  {-256, 144, 0, 1, 4, 0}, {288, 0, 1, 0, 5, 0},
    {-248, 0, 0, 1, 6, 0},   {-88, 0, 0, 1, 7, 0},    {-62, 0, 0, 1, 8, 0},
    {-88, 200, 0, 1, 9, 16}, {-216, 0, 0, 1, 10, 16}, {-102, 0, 0, 1, 1, 0},
    {-88, 0, 0, 1, 11, 0},   {-17, 0, 0, 1, 1, 0},    {-88, 384, 0, 1, 13, 0},
    {-88, 0, 0, 1, 14, 0},   {-128, 0, 0, 1, 15, 0},  {-272, 0, 0, 1, 12, 0},
    {-88, 0, 0, 1, 16, 0},   {-88, 0, 0, 1, 17, 0},   {-88, 0, 0, 1, 21, 0},
    {-48, 0, 0, 1, 18, 0},   {-120, 0, 0, 1, 1, 0},   {-88, 0, 0, 1, 3, 23},
    {256, 0, 0, 1, 20, 0},   {-88, 0, 0, 1, 22, 0},   {-88, 0, 0, 1, 23, 0},
    {-96, 0, 0, 1, 24, 0},   {-96, 0, 0, 1, 25, 0},   {168, 80, 0, 0, 26, 0},
    {248, 0, 0, 0, 27, 0},   {-112, 0, 0, 1, 28, 0},  {-111, 0, 0, 1, 1, 0},
    {-48, 0, 0, 1, 3, 18},   {-96, 0, 0, 1, 3, 23},   {-53, 0, 0, 1, 3, 21},
    {-53, 0, 0, 1, 3, 22},   {-72, 0, 0, 1, 38, 20},  {-84, 0, 0, 1, 3, 22},
    {-84, 0, 0, 1, 3, 22},   {-256, 0, 0, 1, 29, 0},  {-88, 0, 0, 1, 30, 0},
    {-64, 0, 0, 1, 31, 0},   {-258, 0, 0, 1, 32, 0},  {-256, 0, 0, 1, 33, 0},
    {-88, 0, 0, 1, 34, 0},   {-88, 0, 0, 1, 35, 0},   {-88, 0, 0, 1, 3, 16},
    {-24, 0, 0, 1, 36, 0},   {-24, 0, 0, 1, 37, 0},   {-448, 0, 0, 1, 39, 0},
    {-72, 0, 0, 1, 3, 17},   {-248, 0, 0, 1, 40, 0},  {-88, 0, 0, 1, 41, 0},
    {-88, 0, 0, 1, 3, 17},
};

namespace {

// ---- Selection tables --------------------------------------------------------------------------

constexpr bool introIn(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
constexpr bool introOneOf(int v, std::initializer_list<int> set) {
    for (int x : set)
        if (x == v) return true;
    return false;
}
// A namespace-scope list keeps its backing array for the whole program, so both selection
// functions can share it.
constexpr std::initializer_list<int> kIntroPropStages = {4, 7, 9, 12, 13, 16};

// Returns the record index for character c against opponent o on stage s. A default is taken first
// and later tests overwrite earlier ones, so the order of the lines is the priority. For c = 3, o
// = 3, s = 3 the value goes 20, then 4, then 23, and 23 is returned.
constexpr uint8_t introNormal(int c, int o, int s) {
    constexpr uint8_t kByChar[20] = {0,  22, 1,  20, 7,  17, 26, 18, 21, 2,
                                     20, 46, 46, 1,  13, 43, 32, 44, 42, 45};
    uint8_t r = kByChar[c];
    // Stage 0 replaces the per-character default: facing character 0 gives record 50, anyone else
    // record 0. Character 0 is left out here and gets record 19 in the switch.
    if (s == 0 && c != 0) r = o == 0 ? 50 : 0;
    // The two ranges differ by stage 0 alone: early includes it and late does not. Stages 20 and
    // 21 are in neither and are settled by the last lines.
    const bool early = introIn(s, 0, 19), late = introIn(s, 1, 19);
    switch (c) {
        case 0:
            if (s == 0) r = 19;
            break;
        case 1:
            if (o == 6 && late) r = 48;
            break;
        case 2:
            if (o == 11 && late) r = 51;
            break;
        case 3:
            if (s == 3) r = 4;
            if (early && o == 3) r = 23;
            if (early && o == 10) r = 24;
            if (early && o == 16) r = 38;
            break;
        case 4:
            // Character 4 against 16 on one of these stages gets record 30 (sequence 27), while
            // character 16 against 4 gets record 31 (sequence 28). Sequence 28 waits for the other
            // side, so the two choices must change together.
            if (introOneOf(s, kIntroPropStages)) r = o == 4 ? 52 : o == 16 ? 30 : 6;
            break;
        case 5:
            if (s == 5) r = 11;
            if (o == 18 && late) r = 54;
            break;
        case 6:
            if (late && introOneOf(s, {2, 3, 7, 9, 10, 12, 14, 15, 16})) r = 25;
            if (late && o == 1) r = 49;
            break;
        case 7:
            // The stage 7 choice comes first so that opponent 16 can override it. Characters 7 and
            // 16 then both get record 29 and run sequence 26 side by side.
            if (s == 7) r = 16;
            if (o == 16 && early) r = 29;
            break;
        case 9:
            if (s == 9) r = 9;
            break;
        case 10:
            if (early && o == 3) r = 24;
            if (early && o == 16) r = 39;
            if (late && o == 10) r = 5;
            break;
        case 11:
            if (late && o == 2) r = 51;
            if (late && introOneOf(o, {11, 12, 14, 15})) r = 47;
            break;
        case 16:
            if (early && o == 3) r = 35;
            if (early && o == 7) r = 29;
            if (early && o == 10) r = 36;
            if (early && o == 14) r = 34;
            if (early && o == 16) r = 37;
            if (late && o == 2) r = 33;
            if (introOneOf(s, kIntroPropStages) && o == 4) r = 31;
            break;
        case 17:
            if (introOneOf(s, {3, 4, 9, 19})) r = 40;
            break;
        case 18:
            if (o == 5 && late) r = 53;
            if (s == 9 && o == 9) r = 0;
            if (s == 12 && introIn(o, 13, 19)) r = 15;
            break;
        default:
            break;
    }
    // On stage 12 the opponent of character 12 gets record 15 and character 12 itself gets record
    // 8. The second line must follow the first, because with c = 12 and o = 12 both match and 8
    // has to win.
    if (s == 12 && o == 12) r = 15;
    if (c == 12 && s == 12) r = 8;
    if (s == 20) r = 28;
    if (s == 21) r = 27;
    return r;
}

// The counterpart of introNormal for the mirror table, again with later tests winning. Its default
// is record 0, so a character without a line of its own falls back to the plain placement.
constexpr uint8_t introMirror(int c, int o, int s) {
    uint8_t r = 0;
    if (c == 6) r = 2;
    if (c == 9) r = s == 0 || s == 6 ? 0 : 10;
    if (c == 5 && s == 5) r = 17;
    const bool early = introIn(s, 0, 19), late = introIn(s, 1, 19);
    if (c == 16 && late) r = introOneOf(o, {1, 5, 6, 11, 13, 17, 19}) ? 32 : 0;
    // This comes after the line that gives 32 or 0, since opponent 0 is not in that list and would
    // otherwise keep 0. It also covers stage 0, which the line above leaves out.
    if (c == 16 && o == 0 && early) r = 33;
    switch (c) {
        case 1:
            if (o == 6 && late) r = 48;
            break;
        case 2:
        case 11:
            // One test serves both directions of the pair: character 2 against 11 and character 11
            // against 2 both give 51.
            if (o == (c == 2 ? 11 : 2) && late) r = 51;
            break;
        case 3:
            if (early && o == 3) r = 23;
            if (early && o == 10) r = 24;
            if (early && o == 16) r = 38;
            break;
        case 4:
            if (introOneOf(s, kIntroPropStages) && o == 4) r = 6;
            if (introOneOf(s, kIntroPropStages) && o == 16) r = 30;
            break;
        case 6:
            if (o == 1 && late) r = 49;
            if (o == 1 && s == 0) r = 0;
            break;
        case 7:
            if (o == 16 && early) r = 29;
            break;
        case 10:
            if (early && o == 3) r = 24;
            if (early && o == 16) r = 39;
            if (late && o == 10) r = 5;
            break;
        case 14:
            if (o == 16 && late) r = 13;
            break;
        case 16:
            if (early && o == 3) r = 35;
            if (early && o == 7) r = 29;
            if (early && o == 10) r = 36;
            if (early && o == 14) r = 34;
            if (early && o == 16) r = 37;
            if (introOneOf(s, kIntroPropStages) && o == 4) r = 31;
            break;
        default:
            break;
    }
    if (s == 12 && o == 12) r = 15;
    // Character 17 against 12 keeps record 0 on stages 20 and 21, where other pairs get 28 and 27.
    const bool exempt = c == 17 && o == 12;
    if (s == 20) r = exempt ? 0 : 28;
    if (s == 21) r = exempt ? 0 : 27;
    return r;
}

// Fills the table by calling the rule function for every character, opponent and stage in range.
// As this runs in constant evaluation, an index past the end of kByChar would stop the build
// rather than read stray memory.
constexpr IntroTable introBuildTable(uint8_t (*record)(int c, int o, int s)) {
    IntroTable t{};
    for (int c = 0; c < int(kIntroChars); ++c)
        for (int o = 0; o < int(kIntroChars); ++o)
            for (int s = 0; s < int(kIntroStages); ++s) t.record[c][o][s] = record(c, o, s);
    return t;
}

}  // namespace

// Each table is computed at compile time on its own (both in one evaluation would take more steps
// than a compiler allows).
constexpr IntroTable intro_table_normal = introBuildTable(introNormal);
constexpr IntroTable intro_table_mirror = introBuildTable(introMirror);

// ---- Placement ---------------------------------------------------------------------------------

void intro_reset() {
    gs().intro_progress = 0;
    for (int s = 0; s < 2; ++s) {
        // The sequences read these bytes as messages from the other side or from effects. One left
        // over from an earlier intro would release a waiting fighter too soon, so both sides are
        // cleared together.
        gs().intro_flag[s] = gs().intro_signal[s] = gs().intro_appear[s] = gs().intro_wait[s] = 0;
        gs().intro_timer_a[s] = gs().intro_timer_b[s] = 0;
        gs().intro_cue[s] = gs().intro_arrived[s] = gs().intro_react_step[s] = 0;
    }
    gs().bg_shared_camera = 0;
    gs().bg_intro_active = 0;
    gs().intro_centre_x = gs().bg_layer_set[1].start_x;
}

// Puts a player at a record's start and loads its sequence number; a record out of range becomes
// record 0. It leaves the step counter alone, so a sequence that calls it midway must set the step
// itself or finish. With the centre at 512, an offset of -256 gives x = 256 on side 0 and x = 768
// on side 1.
void intro_place(PlayerWork* pw, uint32_t record) {
    const IntroRecord& r = intro_record[record < kIntroRecords ? record : 0];
    const int32_t side = pw->number & 1;
    const int16_t c = gs().bg_layer_set[1].start_x;
    if (side == 0) {
        pw->x = int32_t(uint32_t(uint16_t(c + r.dx)) << 16);
        pw->facing = r.facing & 1;
        // The flag goes to the other side's slot, while the parameter at the end goes to the
        // player's own. A sequence that finds its own flag set was therefore told so by its
        // partner's record.
        gs().intro_flag[1] = r.partner_flag;
    } else {
        pw->x = int32_t(uint32_t(uint16_t(c - r.dx)) << 16);
        // Flips the low bit for side 1: a record value of 1 becomes 0, and 0 becomes 1, because -1
        // & 1 is 1.
        pw->facing = uint8_t((r.facing - 1) & 1);
        gs().intro_flag[0] = r.partner_flag;
    }
    pw->facing_wanted = pw->facing;
    pw->y = int32_t(uint32_t(uint16_t(r.y)) << 16);
    pw->intro_no = int16_t(r.seq);
    gs().intro_param[side] = r.param;
}

// Chooses the record for one player and places them. The opponent's character must already be set,
// since it is half of the key.
void intro_seq_select(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    const int32_t own = pw->char_id, opp = gs().player_work[side ^ 1].char_id;
    // In versus play just the side named by the low bit of menu_side_byte may use the mirror
    // table; otherwise a human player may. In a versus match of two equal characters the sides can
    // therefore get different entrances.
    const bool chosen = gs().versus_flag ? side == (gs().menu_side_byte & 1) : pw->human != 0;
    // Character 8 is kept on the normal table even against itself. That table gives record 21 on
    // most stages, and its sequence 18 has a branch of its own for two of them.
    const bool mirror = chosen && own == opp && own != 8;
    gs().intro_mirror[side] = mirror ? 1 : 0;
    uint32_t record = 0;
    // All three indexes are checked before the lookup. An unknown character, a stage past the
    // table or a nonzero stage variant leaves record 0.
    const bool known = own >= 0 && own < int32_t(kIntroChars) && opp >= 0 &&
                       opp < int32_t(kIntroChars) && gs().bg_stage < kIntroStages;
    if (gs().bg_stage_variant == 0 && known)
        record = (mirror ? intro_table_mirror : intro_table_normal)[own][opp][gs().bg_stage];
    intro_place(pw, record);
}

// ---- Sequences ---------------------------------------------------------------------------------

namespace {

constexpr int32_t kIntroFall = -0x8000;  // 0.5 downward

// A view of one player for a single frame, rebuilt on each call. step refers to the player's
// R_No[3], so assigning to it is what carries a sequence over to the next frame; c is a copy of
// the centre.
struct IntroCtx {
    PlayerWork& pw;
    PlayerWork& opp;
    int32_t side;
    int16_t c;
    int16_t& step;

    int16_t spot() const { return int16_t(c + (side ? kIntroSpot : -kIntroSpot)); }
    // A positive distance points away from the centre on the player's own side: 96 means c - 96 on
    // side 0 and c + 96 on side 1.
    int16_t around(int16_t d) const { return int16_t(c + (side ? d : -d)); }
    uint8_t event() const { return pw.frame.anim_event; }
    int16_t x() const { return int16_t(pw.x >> 16); }
    int16_t y() const { return int16_t(pw.y >> 16); }
    // Positions are 16.16 fixed point. Going through the unsigned types lets a negative coordinate
    // be shifted, and the fraction becomes zero.
    void setX(int16_t v) { pw.x = int32_t(uint32_t(uint16_t(v)) << 16); }
    void setY(int16_t v) { pw.y = int32_t(uint32_t(uint16_t(v)) << 16); }
    void show() {
        pw.disp_mode = 1;
        gs().bg_intro_active = 1;
    }
    void col(int16_t column) { anim_set(&pw, kIntroRow, column); }
    // A sequence's first frame: step 1, shown, its first column.
    void begin(int16_t column) {
        step = 1;
        show();
        col(column);
    }
    void frame(int16_t column, int16_t n) { anim_set_frame(&pw, kIntroRow, column, n, 0); }
    // The intro ends in the standing action; `count` adds its ready signal.
    void done(bool count = true) {
        pw.R_No[2] = 1;
        // step refers to this same field, so after done() the step reads 0. A sequence must return
        // without writing step again, or it would hand a stray value to the standing action.
        pw.R_No[3] = 0;
        // Sequences that raised the progress count earlier, for instance on landing, pass false so
        // that the same fighter is not counted twice.
        if (count) ++gs().intro_progress;
    }
    // Steps the animation; at its end the intro is over.
    void untilEnd(bool count = true) {
        anim_step(&pw);
        // Event 255 is what these sequences take as the end of a column. It is read after the
        // animation step, so it belongs to the current frame.
        if (event() == 255) done(count);
    }
    // Stands on the spot at rest.
    void settle() {
        setX(spot());
        pw.y = 0;
        pw.vx = pw.vy = pw.ax = pw.ay = 0;
    }
    void move() {
        obj_move_x(&pw);
        obj_move_y(&pw);
    }
    // Counts timer a down; true on the frame it reaches 0.
    bool tick() { return --gs().intro_timer_a[side] <= 0; }
    // Fires one call later than tick(): a timer of 28 makes tick() true on the 28th call and
    // below() true on the 29th. Swapping one for the other shifts the timing by a frame.
    bool below(int16_t& timer) { return --timer < 0; }
    // Whether x has reached the spot walking toward the centre.
    bool reached(int16_t target) const { return side ? x() <= target : x() >= target; }
    int32_t toCentre(int32_t speed) const { return side ? -speed : speed; }
    bool stage12Pair() const { return gs().bg_stage == 12 && gs().bg_stage_variant == 0; }
};

// Sequences 1, 2 and 35 (and the ones that continue as them): a random pose, then the pose of
// the record's column, or the partner's scene while the intro flag is set.
void introPose(IntroCtx& k, int16_t first) {
    switch (k.step) {
        case 0:
            k.step = 1;
            k.show();
            k.col(first);
            return;
        case 1:
            // The flag was set by the partner's placement and holds this fighter in the opening
            // pose. introFromAfar clears it when its fighter lands.
            if (gs().intro_flag[k.side]) {
                k.step = 2;
                anim_step(&k.pw);
            } else {
                k.step = 3;
                k.col(int16_t(gs().intro_param[k.side] + 8));
            }
            return;
        case 2:
            anim_step(&k.pw);
            // Both conditions must hold in the same frame, so the change of column waits for the
            // next event 9 even when the flag was cleared earlier.
            if (k.event() == 9 && !gs().intro_flag[k.side]) {
                k.step = 3;
                k.col(int16_t(gs().intro_param[k.side] + 8));
            }
            return;
        default:
            k.untilEnd();
            return;
    }
}

// A column played to its end.
void introPlay(IntroCtx& k, int16_t column, bool show = true) {
    if (k.step == 0) {
        k.step = 1;
        if (show) k.show();
        gs().bg_intro_active = 1;
        k.col(column);
        return;
    }
    k.untilEnd();
}

// A fall under gravity that reaches the spot after n frames.
void introAimStart(IntroCtx& k, int16_t n) {
    k.pw.ax = 0;
    k.pw.ay = kIntroFall;
    // The accelerations are in place before the aim is taken, and the timer gets the same n.
    // introAimStep ends the fall on that count and not by testing the height, so the two values
    // must stay equal.
    obj_aim_to(&k.pw, n, k.spot(), 0);
    gs().intro_timer_a[k.side] = n;
}

// One frame of the fall; true on the frame it lands on the spot.
bool introAimStep(IntroCtx& k) {
    k.move();
    anim_step(&k.pw);
    if (!k.tick()) return false;
    k.settle();
    return true;
}

// Keeps the fighter hidden while a spawned effect brings them in, then drops them onto the spot in
// n frames. Shared by sequences 6, 27 and 40, which differ in the effect, the frame count and the
// ending.
void introSummoned(IntroCtx& k, int16_t n) {
    const int16_t seq = k.pw.intro_no;
    switch (k.step) {
        case 0:
            k.step = 1;
            k.pw.disp_mode = 0;
            gs().bg_intro_active = 1;
            // Cleared before the spawn, so an old value cannot release the fighter and one raised
            // by the new effect is not lost.
            gs().intro_appear[k.side] = 0;
            if (seq == 40)
                effect_e1_spawn(&k.pw);
            else
                effect_7d_spawn(&k.pw, seq == 27 ? 1 : 0);
            return;
        case 1:
            // The vehicle's cue lets the fighter out.
            if (!gs().intro_appear[k.side] && !gs().intro_cue[k.side]) return;
            gs().intro_arrived[k.side] = 0;
            k.show();
            k.pw.zoom_on = 0;
            k.pw.prio = 110;
            k.col(19);
            introAimStart(k, n);
            k.step = 2;
            return;
        case 2:
            if (!introAimStep(k)) return;
            k.col(16);
            // The fighter counts as ready on landing, which is why the endings below pass false.
            ++gs().intro_progress;
            k.step = 3;
            return;
        case 3:
            if (seq == 27) {
                // Record 30 starts this fighter across the centre, so they turn after landing.
                // facing_wanted is updated too, so that the two agree.
                k.pw.facing ^= 1;
                k.pw.facing_wanted = k.pw.facing;
                anim_set(&k.pw, 0, 1);
                k.step = 4;
                return;
            }
            anim_step(&k.pw);
            // Here the first nonzero event ends the intro, not just 255.
            if (k.event() != 0) k.done(false);
            return;
        default:
            k.untilEnd(false);
            return;
    }
}

void introHop(IntroCtx& k) {
    switch (k.step) {
        case 0:
            // Against character 12 on stage 12 the fighter switches to sequence 1 at step 3. From
            // the next frame introPose therefore plays column 17 to its end.
            if (k.opp.char_id == 12 && k.stage12Pair()) {
                k.pw.intro_no = 1;
                k.step = 3;
                k.show();
                k.col(17);
                return;
            }
            k.step = 1;
            k.show();
            k.col(8);
            effect_80_spawn(&k.pw);
            return;
        case 1:
            // The animation is not stepped here, so the pose is held until the partner's flag is
            // clear.
            if (!gs().intro_flag[k.side]) k.step = 2;
            return;
        case 2:
            anim_step(&k.pw);
            if (k.event() == 9) k.step = 3;
            return;
        case 3:
            anim_step(&k.pw);
            switch (k.event()) {
                case 1:
                    // Starts at 3.0 upward and loses 0.375 per move, so the upward speed is used
                    // up after 8 moves. The height changes just on frames whose event is 2 or 3.
                    k.pw.vy = 0x30000;
                    k.pw.ay = -0x6000;
                    break;
                case 2:
                case 3:
                    obj_move_y(&k.pw);
                    if (k.pw.y < 0) {
                        // Clearing the speed and the acceleration along with the height keeps the
                        // fighter on the floor if more frames with event 2 or 3 follow.
                        k.pw.y = 0;
                        k.pw.vy = k.pw.ay = 0;
                    }
                    break;
                case 4:
                    k.step = 4;
                    break;
                case 255:
                    k.done();
                    break;
                default:
                    break;
            }
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introDropIn(IntroCtx& k) {  // sequence 4
    switch (k.step) {
        case 0:
            return k.begin(16);
        case 1:
            anim_step(&k.pw);
            if (k.event() != 9) return;
            obj_move_to(&k.pw, 28, k.spot(), 0, 0, 1);
            // The timer repeats the 28 frames given to the move, and tick() ends it; change both
            // together.
            gs().intro_timer_a[k.side] = 28;
            k.step = 2;
            return;
        case 2:
            k.move();
            if (!k.tick()) return;
            k.settle();
            k.col(17);
            k.step = 3;
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introSlideIn(IntroCtx& k) {  // sequence 5
    switch (k.step) {
        case 0:
            k.begin(23);
            gs().intro_timer_a[k.side] = 28;
            return;
        case 1:
            if (!k.below(gs().intro_timer_a[k.side])) return;
            // The record starts this fighter beyond the centre, so the slide crosses it to 96 on
            // the fighter's own side. The final snap to the spot comes with the change to another
            // frame of the column.
            obj_move_to(&k.pw, 27, k.around(96), 0, 2, 0);
            gs().intro_timer_a[k.side] = 27;
            k.step = 2;
            return;
        case 2:
            k.move();
            if (!k.tick()) return;
            k.pw.vx = k.pw.vy = k.pw.ax = k.pw.ay = 0;
            k.pw.y = 0;
            k.frame(23, 9);
            k.setX(k.spot());
            k.step = 3;
            return;
        default:
            anim_step(&k.pw);
            // The turn happens on each frame that reports event 9, so that event has to last a
            // single frame.
            if (k.event() == 9) k.pw.facing ^= 1;
            if (k.event() == 255) k.done();
            return;
    }
}

// Walks toward the centre until the spot is reached or passed, then snaps to it. With count_early
// the fighter is counted on arrival and plays the next column afterwards; without it the intro
// ends there.
void introWalkIn(IntroCtx& k, int16_t column, int16_t next, int32_t speed, bool count_early) {
    switch (k.step) {
        case 0:
            k.step = 1;
            k.show();
            k.col(column);
            k.pw.vx = k.toCentre(speed);
            k.pw.ax = 0;
            return;
        case 1:
            obj_move_x(&k.pw);
            anim_step(&k.pw);
            if (!k.reached(k.spot())) return;
            k.setX(k.spot());
            k.pw.vx = 0;
            if (!count_early) {
                k.done();
                return;
            }
            ++gs().intro_progress;
            k.col(next);
            k.step = 2;
            return;
        default:
            k.untilEnd(false);
            return;
    }
}

void introLeap(IntroCtx& k) {  // sequence 9
    switch (k.step) {
        case 0:
            return k.begin(16);
        case 1:
            anim_step(&k.pw);
            if (k.event() != 255) return;
            gs().intro_signal[k.side] = 1;
            gs().intro_timer_a[k.side] = 32;
            k.step = 2;
            return;
        case 2:
            if (!k.below(gs().intro_timer_a[k.side])) return;
            k.col(17);
            // Falls at 11.0 a frame, gaining 0.375 each time. From the height of 200 in record 9
            // that takes 15 moves to reach the floor.
            k.pw.vy = -0xB0000;
            k.pw.ay = -0x6000;
            k.step = 3;
            return;
        case 3:
            anim_step(&k.pw);
            obj_move_y(&k.pw);
            if (k.pw.y > 0) return;
            k.pw.y = 0;
            k.pw.vy = k.pw.ay = 0;
            k.col(18);
            ++gs().intro_progress;
            k.step = 4;
            return;
        default:
            k.untilEnd(false);
            return;
    }
}

// Sequences 12, 13 and 33: a fall onto the spot, then the landing pose.
void introFall(IntroCtx& k) {
    const int16_t seq = k.pw.intro_no;
    if (k.step == 0) {
        k.step = 1;
        // Sequence 33 skips show(), so the display mode stays as it was; the intro-active byte is
        // still set on the next line.
        if (seq != 33) k.show();
        gs().bg_intro_active = 1;
        if (seq == 13) {
            k.frame(61, 4);
            k.pw.vy = 0x78000;
            k.pw.ay = -0x3000;
            return;
        }
        k.col(12);
        if (seq == 12) effect_2e_spawn(&k.pw);
        if (seq == 33) {
            k.setY(80);
            if (k.opp.char_id == 7) effect_dc_spawn(k.pw.facing, 6);
        }
        introAimStart(k, seq == 12 ? 48 : 42);
        return;
    }
    if (k.step >= 3) {
        k.untilEnd(false);
        return;
    }
    // Sequence 13 has no timer. It rises at 7.5 against 0.1875 per move, which takes 40 moves to
    // the top, and lands when the height drops below 0. Sequences 12 and 33 land by frame count.
    if (seq == 13) {
        anim_step(&k.pw);
        obj_move_y(&k.pw);
        if (k.pw.y >= 0) return;
        k.pw.y = 0;
        k.pw.vy = k.pw.ay = 0;
        k.col(62);
    } else {
        if (!introAimStep(k)) return;
        k.frame(12, seq == 12 ? 19 : 2);
    }
    ++gs().intro_progress;
    k.step = 3;
}

void introPartnerScene(IntroCtx& k) {  // sequence 14
    if (k.step == 0) {
        // Raised even when the scene is not played, because introAwaitPartner on the other side
        // may be waiting for this cue.
        gs().intro_cue[k.side] = 1;
        if (!(k.opp.char_id == 12 && k.stage12Pair())) {
            k.done();
            return;
        }
        k.step = 1;
        k.show();
        k.col(60);
        return;
    }
    if (k.step == 1) {
        anim_step(&k.pw);
        uint8_t signal = gs().intro_signal[k.side ^ 1];
        // The opponent's intro over without a signal (its stage intro gives none): the scene
        // plays to its own end instead of waiting for ever.
        if (signal == 0 && (k.opp.R_No[0] > 2 || (k.opp.R_No[0] == 2 && k.opp.R_No[2] != 0))) signal = 2;
        // Signal 1 cuts the scene short. The fields are set by hand because the standing action is
        // entered with R_No[3] at 1, where done() would leave 0. Signal 2 lets the column finish
        // and counts the fighter then.
        if (signal == 1) {
            anim_set(&k.pw, 0, 0);
            ++gs().intro_progress;
            k.pw.R_No[2] = 1;
            k.pw.R_No[3] = 1;
        } else if (signal == 2) {
            k.step = 2;
        }
        return;
    }
    k.untilEnd();
}

void introStageCue(IntroCtx& k) {  // sequence 17
    switch (k.step) {
        case 0:
            // While the stage flow is held the scene is skipped: the fighter goes to the plain
            // placement and is counted at once.
            if (gs().stage_flow_hold) {
                intro_place(&k.pw, 0);
                k.done();
                return;
            }
            k.step = 1;
            k.show();
            sound_request(60);
            k.col(8);
            return;
        case 1:
            if (!gs().bg_hold) k.step = 2;
            return;
        default:
            anim_step(&k.pw);
            if (k.event() == 2) gs().intro_cue[k.side] = 1;
            // Timer b serves as a once-only mark here, so an event 3 that lasts several frames
            // starts a single music fade.
            if (k.event() == 3 && gs().intro_timer_b[k.side] == 0) {
                gs().intro_timer_b[k.side] = 1;
                bgm_fade_out(170);
            }
            if (k.event() == 255) {
                k.done();
                sound_request_prepare(46);
            }
            return;
    }
}

void introJump(IntroCtx& k) {  // sequence 18
    const auto jump = [&k] {
        k.pw.vx = 0;
        k.pw.vy = 0x80000;
        obj_move_to_from_vel(&k.pw, 31, k.spot(), 0, 0, 0);
        gs().intro_timer_a[k.side] = 31;
        k.step = 2;
    };
    switch (k.step) {
        case 0:
            k.show();
            if (k.pw.char_id == 8 && k.opp.char_id == 8) {
                gs().intro_signal[k.side] = 0;
                // Two of character 8 start swapped, side 0 at c + 59 and side 1 at c - 59, and
                // jump across each other to their own spots. The signal is 0 in this case and 1
                // otherwise.
                k.setX(int16_t(k.c + (k.side ? -59 : 59)));
                k.col(16);
                k.step = 1;
                return;
            }
            gs().intro_signal[k.side] = 1;
            k.col(int16_t(8 + (random_64() & 3)));
            jump();
            return;
        case 1:
            anim_step(&k.pw);
            if (k.event() == 9) jump();
            return;
        case 2:
            k.move();
            anim_step(&k.pw);
            if (!k.tick()) return;
            k.settle();
            k.step = 3;
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introFromAfar(IntroCtx& k) {  // sequence 19
    switch (k.step) {
        case 0:
            k.begin(0);
            // The distant position is in absolute coordinates and the same for both sides; it does
            // not follow the centre.
            k.setX(629);
            k.setY(340);
            k.pw.prio = 86;
            k.pw.facing = 0;
            k.pw.zoom_on = 1;
            k.pw.zoom_x = k.pw.zoom_y = 53;
            gs().intro_timer_a[k.side] = 130;
            return;
        case 1:
            anim_step(&k.pw);
            if (!k.tick()) return;
            k.pw.zoom_on = 0;
            k.pw.zoom_x = k.pw.zoom_y = 63;
            k.frame(61, 4);
            obj_move_to(&k.pw, 32, k.spot(), 0, 1, 1);
            gs().intro_timer_a[k.side] = 32;
            // Step 0 set facing to 0 for either side, so side 0 alone needs a change to face the
            // centre.
            if (k.side == 0) k.pw.facing = 1;
            k.pw.facing_wanted = k.pw.facing;
            k.pw.prio = k.pw.def_prio;
            for (int16_t n = 0; n < 3; ++n) effect_spawn(0x0f, &k.pw, n);
            k.step = 2;
            return;
        case 2:
            k.move();
            anim_step(&k.pw);
            if (!k.tick()) return;
            k.settle();
            k.col(62);
            // Releases a partner whose introPose or introHop is waiting on its own flag.
            gs().intro_flag[k.side ^ 1] = 0;
            k.step = 3;
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introPlaceAside(IntroCtx& k) {  // sequences 21 and 30 continue as 20
    // This also changes the sequence number to 20. Step 1, set last, makes introPlay run column 14
    // to its end instead of starting column 21.
    intro_place(&k.pw, 24);
    k.show();
    k.col(14);
    k.step = 1;
}

void introFallPause(IntroCtx& k) {  // sequence 26
    switch (k.step) {
        case 0:
            k.begin(16);
            gs().intro_signal[k.side] = 0;
            gs().intro_timer_a[k.side] = 20;
            return;
        case 1:
            anim_step(&k.pw);
            if (!k.tick()) return;
            obj_move_to(&k.pw, 20, k.spot(), 0, 0, 1);
            // Timer b counts the frames left of the 20-frame move and is kept through the pause.
            // If the fighter gets down to 64 after 6 moves, 14 remain, and step 4 makes exactly
            // those.
            gs().intro_timer_b[k.side] = 20;
            k.step = 2;
            return;
        case 2:
            anim_step(&k.pw);
            k.move();
            --gs().intro_timer_b[k.side];
            if (k.y() > 64) return;
            // Characters 7 and 16 run this sequence at the same time, so side 0 alone spawns the
            // effect to avoid a second copy.
            if (k.side == 0) effect_56_spawn(0);
            sound_play(265);
            gs().intro_timer_a[k.side] = 24;
            k.step = 3;
            return;
        case 3:
            anim_step(&k.pw);
            if (!k.tick()) return;
            gs().intro_signal[k.side] = 1;
            k.step = 4;
            return;
        case 4:
            anim_step(&k.pw);
            if (gs().intro_timer_b[k.side]-- > 0) {
                k.move();
                return;
            }
            k.pw.vx = k.pw.vy = k.pw.ax = k.pw.ay = 0;
            k.frame(16, 3);
            k.pw.y = 0;
            k.setX(k.spot());
            k.step = 5;
            return;
        default:
            anim_step(&k.pw);
            if (k.event() == 9) k.pw.facing ^= 1;
            if (k.event() == 255) k.done();
            return;
    }
}

void introAwaitPartner(IntroCtx& k) {  // sequence 28
    switch (k.step) {
        case 0:
            k.begin(17);
            gs().intro_wait[k.side ^ 1] = 0;
            return;
        case 1:
            // The opponent's effects raise its wait byte; its vehicle's cue does as well.
            if (!gs().intro_wait[k.side ^ 1] && !gs().intro_cue[k.side ^ 1]) return;
            k.frame(17, 2);
            k.step = 2;
            return;
        case 2:
            anim_step(&k.pw);
            if (k.event() == 9) k.step = 3;
            return;
        case 3:
            // Waits until the opponent is past step 2, which in introSummoned means landed. The
            // second test is needed because done() puts the step back to 0, and a finished
            // opponent would otherwise look as if they had not begun.
            if (k.opp.R_No[3] <= 2 && k.opp.R_No[2] == 0) return;
            gs().intro_timer_a[k.side] = 20;
            k.step = 4;
            return;
        case 4:
            if (!k.tick()) return;
            k.frame(17, 15);
            k.step = 5;
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introCrowd(IntroCtx& k) {  // sequence 29
    PlayerWork& pw = k.pw;
    switch (k.step) {
        case 0: {
            k.step = 1;
            k.show();
            // The low two bits choose the arrival later on: 0 or 1 walks in, 2 appears 216 out, 3
            // falls from a height of 176.
            pw.anim_book.anim_var[2] = int16_t(random_64() & 3);
            pw.anim_book.anim_var[1] = 0;
            k.col(0);
            const uint8_t b = random_64();
            // The two effects are decided separately from one draw: 9 spawns both, 8 spawns
            // neither, and 1 spawns just the first.
            if (b & 1) effect_09_spawn(&pw, 25);
            if (b > 8) effect_09_spawn(&pw, 27);
            // Repeated entries weight the draw. Kind 0 fills 5 of the 16 places and spawns
            // nothing, kind 2 fills 3, and the others fill 2 each. Kind 1 spawns two figures,
            // numbers 0 and 1.
            static const uint8_t kKinds[16] = {0, 1, 2, 3, 4, 5, 0, 2, 0, 1, 2, 3, 4, 5, 0, 0};
            const uint8_t kind = kKinds[random_64() & 15];
            if (k.opp.char_id == 7) effect_dc_spawn(pw.facing, 6);
            if (kind == 1) {
                effect_dc_spawn(pw.facing, 0);
                effect_dc_spawn(pw.facing, 1);
            } else if (kind >= 2) {
                effect_dc_spawn(pw.facing, kind);
            }
            return;
        }
        case 1:
            anim_step(&pw);
            // The script raises variable 1; a script that never does goes on at its midway cue.
            if (!pw.anim_book.anim_var[1] && k.event() != 9) return;
            switch (pw.anim_book.anim_var[2] & 3) {
                case 2:
                    k.setX(k.around(216));
                    k.col(10);
                    k.step = 5;
                    return;
                case 3:
                    k.col(11);
                    k.setY(176);
                    introAimStart(k, 32);
                    k.step = 3;
                    return;
                default:
                    k.col(8);
                    pw.vx = k.toCentre(0x10000);
                    pw.ax = 0;
                    k.step = 4;
                    return;
            }
        case 3:
            if (!introAimStep(k)) return;
            k.frame(11, 5);
            k.step = 5;
            return;
        case 4:
            obj_move_x(&pw);
            anim_step(&pw);
            if (!k.reached(k.spot())) return;
            k.setX(k.spot());
            pw.vx = 0;
            k.done();
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introNeighbour(IntroCtx& k) {  // sequence 36
    switch (k.step) {
        case 0:
            return k.begin(16);
        case 1:
            anim_step(&k.pw);
            // introCompanion on the other side writes this 3 when its column 19 reaches event 9,
            // so the two sequences have to run as a pair.
            if (k.opp.anim_book.anim_var[0] != 3) return;
            k.col(17);
            k.pw.prio = k.opp.def_prio;
            gs().intro_timer_a[k.side] = 16;
            k.step = 2;
            return;
        case 2:
            anim_step(&k.pw);
            if (!k.tick()) return;
            obj_move_to(&k.pw, 22, k.spot(), 0, 2, 0);
            gs().intro_timer_a[k.side] = 22;
            k.step = 3;
            return;
        case 3:
            anim_step(&k.pw);
            k.move();
            if (!k.tick()) return;
            k.settle();
            k.frame(17, 10);
            // The fighter borrowed the opponent's default priority for the approach and gets their
            // own back on arrival.
            k.pw.prio = k.pw.def_prio;
            k.step = 4;
            return;
        default:
            k.untilEnd();
            return;
    }
}

void introCompanion(IntroCtx& k) {  // sequence 37
    // This variable is the handshake for the scene. The sequence writes 0 at the start and 1 after
    // its first column, then stops until something else writes 2. Its own 3 releases
    // introNeighbour on the other side.
    int16_t& cue = k.pw.anim_book.anim_var[0];
    switch (k.step) {
        case 0:
            k.begin(17);
            effect_dd_spawn(&k.pw);
            cue = 0;
            return;
        case 1:
            anim_step(&k.pw);
            if (k.event() != 255) return;
            cue = 1;
            k.step = 2;
            return;
        case 2:
            if (cue != 2) return;
            k.col(18);
            k.step = 3;
            return;
        case 3:
            anim_step(&k.pw);
            if (k.event() != 255) return;
            k.col(19);
            k.step = 4;
            return;
        case 4:
            anim_step(&k.pw);
            if (k.event() != 9) return;
            cue = 3;
            k.pw.prio = k.opp.def_prio;
            k.step = 5;
            return;
        case 5:
            k.pw.prio = k.opp.def_prio;
            anim_step(&k.pw);
            if (k.event() != 255) return;
            anim_set(&k.pw, 0, 3);
            k.pw.prio = k.pw.def_prio;
            {
                // The height is saved and put back because the last step moves x alone; a leftover
                // vertical speed or acceleration would stay in the player's state.
                const int32_t y = k.pw.y;
                obj_move_to(&k.pw, 42, k.spot(), k.y(), 0, 0);
                k.pw.y = y;  // only x is stepped
                k.pw.vy = k.pw.ay = 0;
            }
            gs().intro_timer_a[k.side] = 42;
            k.step = 6;
            return;
        default:
            obj_move_x(&k.pw);
            anim_step(&k.pw);
            if (!k.tick()) return;
            k.pw.vx = k.pw.ax = 0;
            k.done();
            return;
    }
}

void introRunIn(IntroCtx& k) {  // sequence 39
    if (k.step == 0) {
        if (gs().stage_flow_hold) {
            intro_place(&k.pw, 0);
            k.done();
            return;
        }
        k.step = 1;
        k.show();
        anim_set(&k.pw, 0, 2);
        // Side 1 starts 512 from the centre instead of the mirrored 448 of the record, so it has a
        // longer run.
        if (k.side) k.setX(int16_t(k.c + 512));
        k.pw.facing = k.side ? 0 : 1;
        // The first move covers 2 units and the later ones 4 per frame. From 448 out, side 0
        // stands at 446 after this frame and at 442 after the next.
        k.pw.vx = k.toCentre(0x20000);  // the first step at half speed
        k.pw.ax = 0;
        obj_move_x(&k.pw);
        k.pw.vx = k.toCentre(0x40000);
        return;
    }
    obj_move_x(&k.pw);
    anim_step(&k.pw);
    if (!k.reached(k.spot())) return;
    k.setX(k.spot());
    k.pw.vx = 0;
    k.done();
}

void introRushFigures(IntroCtx& k) {  // sequence 41
    if (k.step == 0) {
        k.step = 1;
        k.show();
        anim_set(&k.pw, 0, 0);
        effect_e3_spawn(&k.pw);
        gs().intro_timer_a[k.side] = 120;
        return;
    }
    anim_step(&k.pw);
    // A count of 120 tested with below() ends the intro on the 121st frame after the setup.
    if (k.below(gs().intro_timer_a[k.side])) k.done();
}

void introRun(IntroCtx& k) {
    PlayerWork& pw = k.pw;
    switch (pw.intro_no) {
        case 0:
            k.done();
            return;
        case 1:
            // The random number is drawn at step 0 alone, so later frames do not advance the
            // stream. Sequence 1 gets columns 0 to 3, sequence 2 gets 4 to 7 and sequence 35 gets
            // 0 to 7.
            introPose(k, k.step ? 0 : int16_t(random_64() & 3));
            return;
        case 2:
            introPose(k, k.step ? 0 : int16_t((random_64() & 3) | 4));
            return;
        case 35:
            introPose(k, k.step ? 0 : int16_t(random_64() & 7));
            return;
        case 3:
            introPlay(k, int16_t(gs().intro_param[k.side]));
            return;
        case 4:
            introDropIn(k);
            return;
        case 5:
            introSlideIn(k);
            return;
        case 6:
            introSummoned(k, 42);
            return;
        case 27:
            introSummoned(k, 52);
            return;
        case 40:
            introSummoned(k, 42);
            return;
        case 7:
            introHop(k);
            return;
        case 8:
            if (pw.char_id == 12 && k.stage12Pair()) {
                // Clears the signal that introPartnerScene on the other side reads, before column
                // 17 starts.
                if (k.step == 0) gs().intro_signal[k.side] = 0;
                introPlay(k, 17);
                return;
            }
            intro_place(&pw, 0);
            // Must follow intro_place, which has just written record 0's sequence number. Step 1
            // then skips the opening pose, so introPose goes on to the flag test in this same
            // frame.
            pw.intro_no = 2;
            k.step = 1;
            introPose(k, 0);
            return;
        case 9:
            introLeap(k);
            return;
        case 10:
            introWalkIn(k, 19, 20, 0x18000, true);
            return;
        case 11:
            if (k.step == 0) {
                anim_set(&pw, 0, 0);
                gs().bg_intro_active = 1;
                gs().intro_timer_a[k.side] = 80;
                if (gs().game_on) sound_request_pan(681, 64);
                k.step = 1;
                return;
            }
            anim_step(&pw);
            if (k.below(gs().intro_timer_a[k.side])) {
                ++gs().intro_progress;
                pw.R_No[2] = 1;
                pw.R_No[3] = 1;
            }
            return;
        case 12:
        case 13:
        case 33:
            introFall(k);
            return;
        case 14:
            introPartnerScene(k);
            return;
        case 15:
            if (k.step == 0) {
                introPlay(k, 8);
                effect_61_spawn(&pw);
                return;
            }
            anim_step(&pw);
            // Timer b holds the last event, so a sound plays on a change of event only. Events 2,
            // 2, 3, 3 give sound 266 once and sound 267 once.
            if (k.event() != gs().intro_timer_b[k.side]) {
                if (k.event() == 2) sound_play(266);
                if (k.event() == 3) sound_play(267);
            }
            gs().intro_timer_b[k.side] = k.event();
            if (k.event() == 255) k.done();
            return;
        case 16:
            introPlay(k, introOneOf(gs().bg_no, {2, 3, 4, 7, 9, 12, 13, 17, 18}) ? 14 : 12);
            return;
        case 17:
            introStageCue(k);
            return;
        case 18:
            introJump(k);
            return;
        case 19:
            introFromAfar(k);
            return;
        case 20:
            introPlay(k, 21);
            return;
        case 21:
            if (k.step == 0) {
                const uint8_t r = random_64() & 7;
                // Draws 6 and 7 go to the side placement and continue as sequence 20; draws 0 to 5
                // play columns 8 to 13.
                if (r >= 6) {
                    introPlaceAside(k);
                    return;
                }
                introPlay(k, int16_t(r + 8));
                return;
            }
            k.untilEnd();
            return;
        case 22:
            if (k.step == 0) {
                introPlay(k, 0);
                pw.anim_book.anim_var[1] = 0;
                return;
            }
            if (k.step == 1) {
                k.col(8);
                k.step = 2;
                return;
            }
            k.untilEnd();
            return;
        case 23:
            if (k.step == 0) {
                introPlay(k, int16_t(4 + (random_64() & 3)));
                pw.anim_book.anim_var[1] = 0;
                return;
            }
            if (k.step == 1) {
                anim_step(&pw);
                // Needs both the variable raised by the script and event 9 to go on to the second
                // column. If the first column ends before that, the intro finishes there.
                if (pw.anim_book.anim_var[1] && k.event() == 9) {
                    k.col(int16_t(gs().intro_param[k.side] + 8));
                    k.step = 2;
                } else if (k.event() == 255) {
                    k.done();
                }
                return;
            }
            k.untilEnd();
            return;
        case 24:
        case 25:
            // Human players keep the x from their record. Others are moved to the centre in
            // sequence 25, or to c - 144 on side 0 and c + 168 on side 1 in sequence 24. Neither
            // sequence raises the progress count.
            if (!pw.human) k.setX(pw.intro_no == 25 ? k.c : int16_t(k.c + (k.side ? 168 : -144)));
            k.done(false);
            return;
        case 26:
            introFallPause(k);
            return;
        case 28:
            introAwaitPartner(k);
            return;
        case 29:
            introCrowd(k);
            return;
        case 30:
            // The value is dropped, but the draw still advances the random stream, so removing it
            // would change the numbers drawn later.
            random_64();
            introPlaceAside(k);
            return;
        case 31:
            if (k.step == 0 && gs().intro_flag[k.side]) {
                intro_place(&pw, 0);
                k.done();
                return;
            }
            introPlay(k, 8);
            return;
        case 32:
            if (k.step == 0) {
                introPlay(k, int16_t(8 + (random_64() & 7)));
                return;
            }
            k.untilEnd();
            return;
        case 34: {
            const int16_t column = int16_t(random_64() & 7);
            if (introOneOf(column, {0, 2, 6, 7})) k.setX(k.around(113));
            k.show();
            k.col(column);
            // Continues as sequence 1 from step 1, so introPose does not pick a pose of its own
            // over this column.
            pw.intro_no = 1;
            k.step = 1;
            return;
        }
        case 36:
            introNeighbour(k);
            return;
        case 37:
            introCompanion(k);
            return;
        case 38:
            introPlay(k, k.side ? 20 : 19);
            return;
        case 39:
            introRunIn(k);
            return;
        case 41:
            introRushFigures(k);
            return;
        default:
            k.done();
            return;
    }
}

}  // namespace

// Runs one frame of a player's intro. A sequence number out of range becomes 0, which ends the
// intro at once and counts the fighter.
void intro_seq_run(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    IntroCtx k{*pw, gs().player_work[side ^ 1], side, gs().bg_layer_set[1].start_x, pw->R_No[3]};
    if (pw->intro_no < 0 || pw->intro_no >= int16_t(kIntroSeqs)) pw->intro_no = 0;
    introRun(k);
}

// Steps the current animation until variable 0 becomes nonzero, then plays column 60 of row 1
// once. After event 255 the last step no longer advances the animation, so the final frame stays.
// Its counter is separate from R_No and is cleared by intro_reset.
void intro_react(PlayerWork* pw) {
    const int32_t side = pw->number & 1;
    if (pw->anim_book.anim_var[0] == 0) {
        anim_step(pw);
        return;
    }
    switch (gs().intro_react_step[side]) {
        case 0:
            anim_set(pw, 1, 60);
            anim_step(pw);
            pw->y = int32_t(uint32_t(uint16_t(-6)) << 16);
            gs().intro_react_step[side] = 1;
            return;
        case 1:
            anim_step(pw);
            if (pw->frame.anim_event == 255) gs().intro_react_step[side] = 2;
            return;
        default:
            return;
    }
}
